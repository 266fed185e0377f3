// The colliders that act on one emitter in one frame, as the simulation reads
// them, and the flow field's view of them.
//
// Index of this header:
//   - EmitterColliderSet: one emitter's colliders, carried into world space,
//     with their grids attached; built in place by the renderer on its stack
//   - BuildEmitterColliderSet: gathers the records of a mask into a set
//   - ColliderDistanceCallback: answers a flow field's flow-around query
//
// A set refers into itself (the records' tracks point at its samples, their
// grid and sequence references at its copies), so it is built where it lives
// and never copied afterwards. It also refers to the frame state's per-frame
// samples and to the grid buffers the renderer keeps locked for the frame.
#pragma once

#include <cstdint>

#include "flow/flow_colliders.h"
#include "scene/distance_grid.h"
#include "scene/transform.h"
#include "scene/zones.h"

struct FrameState;

// One emitter's colliders for the frame (or the colliders the fluid flows
// around).
struct EmitterColliderSet {
    ColliderRecord colliders[kColliderRecords];  // only the first `count` are valid
    TransformSample samples[kColliderRecords][3];  // shutter open, frame time, shutter close; world space
    DistanceGrid grid_headers[kColliderRecords];   // the records' grids with the locked data
    DistanceSequence sequences[kColliderRecords];  // the records' distance sequences, where they have one
    float emitter_vector[3];        // the emitter's drag target velocity in world axes
    int32_t count;                  // 0..5
    TransformSample world_samples[3];  // the world transform at shutter open, frame time, shutter close
    TransformTrack world_track;     // over world_samples; all zero when the world is the identity
    float pivot[3];                 // (pivot x, pivot y, 0): the point the world turns the scene about
    int32_t moving[kColliderRecords];  // 1 when the collider's transform or layer content changes over time
    const ColliderQuery* flow_query;   // set by the renderer when the fluid flows around colliders
    const float* flow_context;         // the flow-around set's vector, or null
};

// Fills `out` with the frame-state collider records whose bit is set in
// `mask` (bits 0..29; only records below the frame's collider count), their
// three shutter samples carried through the world transform, their per-frame
// tracks placed inside the world's track, and their grid headers pointed at
// `grid_buffers[record]` (the locked grid data; the array may be null, and so
// may any entry). `emitter_vector` is turned into world axes. The query and
// flow references are left null for the renderer to fill.
void BuildEmitterColliderSet(const FrameState& frame, const WorldTransform& world, float pivot_x, float pivot_y,
                             const void* const* grid_buffers, int32_t mask, const float emitter_vector[3],
                             EmitterColliderSet* out);

// The flow field's distance callback: zeroes and fills `probe` for collider
// `index` of the set (an EmitterColliderSet) at `point` and `time` (seconds)
// and returns 1 when the point lies within `reach` of it (beyond its
// equivalent radius × kProbeReachScale for shapes with a size), else 0. An
// index outside the set answers 0.
int32_t ColliderDistanceCallback(const void* set, int32_t index, const float point[3], float time, float reach,
                                 ColliderProbe* probe);
