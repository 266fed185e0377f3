// Stepped integration: the path of a particle that the fluid or a Force zone
// drives. Its drag target and acceleration change with position and time, so
// there is no closed form: the particle is integrated in fixed steps from its
// birth, at every render, up to the times the frame needs.
//
// Sections:
//   1. Records: FluidCallbackData, ParticleSimState, EventLog, SimContext
//   2. Tracing: TraceSteppedPath
//   3. Evaluation and the restart protocol
//   4. One step: AdvanceSimState, IntegrateStep, SampleForces
//   5. The exponential Runge-Kutta scheme: ExponentialRk4Step, PhiFunctions,
//      FitMotionParamsToStep
//   6. The force callbacks: FluidVelocityCallback, ZoneForceCallback
//
// The equation of motion is the closed form's (sim/motion.h): dp/dt = v,
// dv/dt = k·(w − v) + 2·g, with w = the base target velocity plus the fluid
// velocity and g = the base half acceleration plus half the Force-zone
// acceleration, both sampled where the particle is. Times inside a context
// are seconds since birth (path time); forces and colliders are evaluated at
// path time plus the context's time offset (the birth time in seconds).
// Nothing is allocated: a context lives on its caller's stack and is
// overwritten for every particle.
#pragma once

#include <cstdint>

#include "flow/flow_colliders.h"
#include "scene/zones.h"
#include "sim/impact.h"
#include "sim/motion.h"
#include "sim/particle_identity.h"
#include "sim/zone_effects.h"

struct FrameState;
struct EmitterSummary;
struct EmitterColliderSet;

// --- 1. Records ----------------------------------------------------------------------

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

// --- 2. Tracing ------------------------------------------------------------------------

// What TraceSteppedPath needs of one particle. Times are host units unless
// named seconds.
struct SteppedPathStart {
    const FrameState* frame;
    const EmitterSummary* summary;
    const EmitterColliderSet* colliders;  // the emitter's set, or null
    const ZoneRecord* zones;            // the emitter's zone list
    int32_t zone_count;
    const double* keyed_times;          // shutter open, frame time, shutter close, seconds
    ParticleId id;
    const float* start_position;
    const float* start_velocity;
    const float* pin_centre;            // the birth position; must outlive the context
    uint8_t fluid_drives;               // the fluid acts through stepped paths on this emitter
    uint8_t pinned;
    float pin_inverse_radius;
    float pin_field_inverse_radius;
    double birth_time;
    double earliest_age;                // the earliest age the frame evaluates
    double latest_age;                  // the latest
    double time_scale;
    uint8_t keep_snapshots;             // the emitter has child emitters
};

// Fills the context and integrates the particle: snapshots up to the
// earliest age, events and a kill up to the latest. False, with only
// base_params touched, when neither the fluid (with drag) nor a Force zone
// acts: the caller then traces a closed-form path.
bool TraceSteppedPath(const SteppedPathStart& start, SimContext* out);

// The view of a traced stepped path (its events are the context's log).
PathView SteppedPathView(SimContext& context);

// --- 3. Evaluation ------------------------------------------------------------------------

// Advances `state` in place by whole steps to the last step boundary at or
// before t, takes the remainder as one partial step on a copy, and returns
// the copy's position and velocity; false when the particle is dead at t.
// Without a log, collisions still respond but nothing is recorded.
bool EvaluateSteppedStateAt(const SimContext& context, ParticleSimState* state, EventLog* log, double t,
                            float position[3], float velocity[3]);

// Whole steps up to the last boundary at or before t (1e-9 tolerance).
void AdvanceWholeSteps(const SimContext& context, ParticleSimState* state, EventLog* log, double t);

// The restart protocol: from the last snapshot not after t (the initial
// state when none), unless the working state already lies between it and t,
// then EvaluateSteppedStateAt to t. Successive times continue in place.
bool SteppedPathStateAt(SimContext* context, double t, float position[3], float velocity[3]);

// --- 4. One step -------------------------------------------------------------------------------

// One step of length dt: collision-free when no collider can respond,
// otherwise through the collision-aware step.
void AdvanceSimState(const SimContext& context, ParticleSimState* state, EventLog* log, double dt);

// One collision-free step from (p, v) at path time t; `params` receives the
// closed-form parameters of the step.
void IntegrateStep(const SimContext& context, float position[3], float velocity[3], double t, double dt,
                   MotionParams* params);

// The base parameters with the fluid's velocity added to the target and half
// the zones' acceleration to the half acceleration, at a point and a time on
// the collider clock.
void SampleForces(const SimContext& context, const float point[3], double time, MotionParams* out);

// --- 5. The exponential scheme -----------------------------------------------------------------

// One step of the fourth-order exponential Runge-Kutta scheme (Cox and
// Matthews) from (p₀, v₀) at time t on the collider clock over h, the drag
// integrated exactly. 1 when the four force samples were equal and the exact
// closed form of the first was taken (its parameters in `params`), else 0
// with the second midpoint sample in `params`.
int32_t ExponentialRk4Step(const SimContext& context, const float p0[3], const float v0[3], double t, double h,
                           float p1[3], float v1[3], MotionParams* params);

// e^(−z) and φ₁..φ₄ of z: out[0] = e^(−z), out[j] = (out[j−1] − 1/(j−1)!)/(−z).
void PhiFunctions(double z, double out[5]);

// `motion` with w = 0 and g chosen so that the closed form from (p₀, v₀)
// lands on p₁ after h.
void FitMotionParamsToStep(const MotionParams& motion, const float p0[3], const float v0[3], double h,
                           const float p1[3], MotionParams* out);

// --- 6. The force callbacks -----------------------------------------------------------------------

// The fluid's velocity as the simulation sees it, `data` a FluidCallbackData:
// a pinned Curl fluid held still at the pin centre; any other sampled when
// the fluid has strength or carries the uniform flow, faded in away from a
// pin; a Curl fluid pushed out of the colliders it flows around, any other
// with the world flow added and turned around them.
void FluidVelocityCallback(const void* data, const float point[3], double time, float velocity[3]);

// The Force zones' acceleration, `data` a ZoneForceContext.
void ZoneForceCallback(const void* data, const float point[3], double time, float acceleration[3]);
