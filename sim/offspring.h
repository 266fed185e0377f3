// Offspring: particles of a child emitter emitted by each particle of its
// parent emitter, under one of five triggers (Continuous, Burst, At Death,
// At Cycle, At Collision). Stateless like the rest of the simulation: for
// every frame and born parent, the children that can be alive in the shutter
// are rebuilt and handed to the renderer one by one, through the evaluation
// the frame walk supplies, and nothing is kept.
//
// Sections:
//   1. OffspringSource
//   2. Limits per parent (frame preparation)
//   3. Emission
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"
#include "sim/child_limits.h"
#include "sim/ballistic.h"
#include "sim/particle_identity.h"
#include "sim/particle_request.h"

struct BirthRecord;
struct EmitterColliderSet;
struct FrameState;
struct ZoneRecord;

// --- 1. OffspringSource --------------------------------------------------------

// One born parent particle, as its birth gave it.
struct OffspringSource {
    const EmitterSummary* parent_summary;
    int32_t parent_index;
    ParticleId parent_id;
    int32_t parent_look;           // the look it is drawn with, −1 when its emitter has none in use
    float path_start[3];
    float launch_velocity[3];
    float birth_position[3];
    double birth_time;             // host units
    double age;                    // at the frame time, host units
    double lifetime;
    double life_cycles;
    const EmitterStepRecord* step_k;
    const EmitterStepRecord* step_k1;
    float step_fraction;
    const PathView* path_view;     // null for a plain closed-form parent
};

// The source of a born particle of `summary`'s emitter.
OffspringSource MakeOffspringSource(const EmitterSummary& summary, int32_t index, ParticleId id, int32_t look,
                                    const BirthRecord& birth);

// --- 2. Limits per parent ------------------------------------------------------

// kMaxChildrenPerParent and ChildParticleLimits, which frame preparation
// calls, are in sim/child_limits.h.

// --- 3. Emission ----------------------------------------------------------------

// The renderer's per-particle evaluation, called with the context the frame
// walk gave along with it. The simulation hands every child through it and
// never calls the renderer by name.
using EvaluateParticleFn = void (*)(const void* context, const ParticleRequest& request);

// What the emission needs of the frame walk, and where it hands each child.
struct OffspringWalk {
    const FrameState* frame_state;
    double shutter_lo;                        // host time units relative to the frame time
    double shutter_hi;
    double time_scale;                        // host time units per second
    const EmitterColliderSet* collider_sets;  // the four emitters' sets, or null
    EvaluateParticleFn evaluate;
    const void* evaluate_context;
    const ZoneRecord* zone_lists;             // per emitter up to three zones (4 × 3 records), or null
    const int32_t* zone_counts;               // per emitter the length of its list, or null
    const double* shutter_times;              // shutter open, frame time, shutter close, seconds
};

// Emits every child of one parent that may be alive in the shutter, for each
// of its emitter's child emitters, handing each to the walk's evaluation.
void EmitFromParents(const OffspringWalk& walk, const OffspringSource& source);

// Gives one child (born `birth` host units into its parent's life, at the
// collision `event` or null) its state and path and hands it to the walk's
// evaluation; children outside the shutter are dropped.
void SpawnChildParticle(const OffspringWalk& walk, const OffspringSource& source,
                        const EmitterSummary& child_summary, const OffspringRecord& offspring, ParticleId child_id,
                        double birth, const CollisionEvent* event);
