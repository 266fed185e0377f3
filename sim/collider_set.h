// The colliders that act on one emitter in one frame, as the simulation reads
// them. Built in place by the renderer on its stack, one per emitter.
//
// For now the set carries what the motion and offspring code read: the
// collider copies with their count and the emitter's drag target in world
// axes, with the flow-around references. The world-space samples, grid and
// sequence copies come with the collider geometry.
#pragma once

#include <cstdint>

#include "scene/zones.h"

struct ColliderQuery;

// One emitter's colliders for the frame.
struct EmitterColliderSet {
    ColliderRecord colliders[kColliderRecords];  // only the first `count` are valid
    float emitter_vector[3];        // the emitter's drag target velocity in world axes
    int32_t count;                  // 0..5
    const ColliderQuery* flow_query;  // set by the renderer when the fluid flows around colliders
    const float* flow_context;        // the flow-around set's vector, or null
};
