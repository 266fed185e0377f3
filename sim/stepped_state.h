// The records of a stepped path: the complete state of a stepped particle,
// its event log and the context it is integrated in. Below both the stepped
// integration (sim/stepped_path.h) and the contact handling within one of its
// steps (sim/contact_step.h), which both work on them.
//
// Times inside a context are seconds since birth (path time); forces and
// colliders are evaluated at path time plus the context's time offset (the
// birth time in seconds). A context lives on its caller's stack and is
// overwritten for every particle.
#pragma once

#include <cstdint>

#include "flow/flow_colliders.h"
#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/impact.h"
#include "sim/particle_identity.h"
#include "sim/zone_effects.h"

struct FrameState;

// Only the first colliders of a set take part in stepped paths.
constexpr int32_t kSteppedColliders = 8;
constexpr int32_t kSteppedSnapshots = 12;
constexpr int32_t kEventLogSize = 16;

// A force sampled at a point (comp pixels) and time (seconds, the collider
// clock): the fluid's velocity or the zones' acceleration.
using ForceCallbackFn = void (*)(const void* data, const float point[3], double time, float out[3]);

// What the fluid's velocity callback needs of one particle.
struct FluidCallbackData {
    const FrameState* frame;            // its fluid block: model, strength, jitter, field
    ParticleId particle_id;             // keys the jitter offset
    const float* pin_centre;            // the particle's birth position, or null
    float pin_inverse_radius;           // 1 / Pin Radius; 0 when pinning is off
    float pin_field_inverse_radius;     // 1 / (Pin Radius × the field's base frequency)
    uint8_t pinned;                     // Pin Emitter with a positive radius
    const ColliderQuery* flow_query;    // the colliders the fluid flows around, or null
    const float* flow_vector;           // Flow X, Y, Z in world axes when the fluid carries it, or null
    uint8_t no_jitter;                  // 0 in every stepped path
};

// The complete state of a stepped particle; copied whole into snapshots and
// back.
struct ParticleSimState {
    double time;                        // path time
    float position[3];                  // world
    float velocity[3];
    PathSegment segment;                // the motion since the last step boundary or contact; its
                                        // state is the contact state (PathSegmentState)
    MotionParams step_params;           // the last step's parameters (last word −1 at birth)
    double slide_search_time;           // how far the sliding surface search has run
    float slide_start_local[3];         // where the current slide began, collider frame
    int32_t hit_total;                  // counted responses so far
    int32_t hits[kSteppedColliders];    // counted responses per collider
    ImpactSearchCache impact_cache[kSteppedColliders];
    uint32_t passed_mask;               // Pass Through crossings recorded since the segment restarted
    int32_t last_collider;              // the collider of the last release or unlogged contact, −1 none
    float clearance_since_release;      // the largest gap to last_collider seen since
};

// The collisions and the kill of a stepped path, in time order.
struct EventLog {
    int32_t count;                      // 0..16; later events are dropped, their responses still act
    int32_t killed;
    double kill_time;                   // path time of the kill, −1 until then
    CollisionEvent events[kEventLogSize];
};

// One stepped particle. It refers into itself (base_motion, velocity_data,
// zone_data, random_state), so it is filled where it lives and never copied.
struct SimContext {
    const MotionParams* base_motion;    // &base_params
    ForceCallbackFn velocity_callback;  // FluidVelocityCallback when the fluid drives the particle
    const void* velocity_data;          // &fluid_data
    ForceCallbackFn zone_callback;      // ZoneForceCallback when Force zones act
    const void* zone_data;              // &zone_force
    const ColliderRecord* colliders;    // the emitter's set
    int32_t collider_count;
    double time_offset;                 // birth time, seconds
    double max_step;                    // seconds, the frame's single-precision step widened
    int32_t order;                      // 2 (Draft) or 4
    ParticleRandomFn random;
    const RandomState* random_state;    // &random_pair
    MotionParams base_params;
    FluidCallbackData fluid_data;
    ZoneForceContext zone_force;
    RandomState random_pair;
    ParticleSimState initial;           // at birth
    ParticleSimState current;           // the working state of later evaluations
    ParticleSimState snapshots[kSteppedSnapshots];
    int32_t snapshot_count;
    EventLog events;
};
