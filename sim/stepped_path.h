// Stepped integration: the path of a particle that the fluid or a Force zone
// drives. Its drag target and acceleration change with position and time, so
// there is no closed form: the particle is integrated in fixed steps from its
// birth, at every render, up to the times the frame needs.
//
// Sections:
//   1. Records: FluidCallbackData, ParticleSimState, EventLog, SimContext, in
//      sim/stepped_state.h
//   2. Tracing: TraceSteppedPath
//   3. Evaluation and the restart protocol
//   4. One step: AdvanceSimState, IntegrateStep, SampleForces
//   5. The exponential Runge-Kutta scheme: ExponentialRk4Step, PhiFunctions,
//      FitMotionParamsToStep
//   6. The force callbacks: FluidVelocityCallback, ZoneForceCallback
//
// The equation of motion is the closed form's (sim/ballistic.h): dp/dt = v,
// dv/dt = k·(w − v) + 2·g, with w = the base target velocity plus the fluid
// velocity and g = the base half acceleration plus half the Force-zone
// acceleration, both sampled where the particle is. Times inside a context
// are seconds since birth (path time); forces and colliders are evaluated at
// path time plus the context's time offset (the birth time in seconds).
// Nothing is allocated: a context lives on its caller's stack and is
// overwritten for every particle.
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/particle_identity.h"
#include "sim/stepped_state.h"

struct FrameState;
struct EmitterSummary;
struct EmitterColliderSet;

// --- 1. Records: sim/stepped_state.h ----------------------------------------------------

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
    double birth_time;
    double earliest_age;                // the earliest age the frame evaluates
    double latest_age;                  // the latest
    double time_scale;
    uint8_t keep_snapshots;             // the emitter has child emitters
};

// Fills the context and integrates the particle (pinned as the summary's
// emitter pins it): snapshots up to the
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

// The fluid data of particle `id` of the summary's emitter, pinned (when the
// emitter pins) at `pin_centre`, with the flow-around query and world flow of
// the emitter's colliders (or none); jitter on.
FluidCallbackData ParticleFluidData(const FrameState& frame, const EmitterSummary& summary,
                                    const EmitterColliderSet* colliders, ParticleId id, const float* pin_centre);

// The fluid's velocity as the simulation sees it, `data` a FluidCallbackData:
// a pinned Curl fluid held still at the pin centre; any other sampled when
// the fluid has strength or carries the uniform flow, faded in away from a
// pin; a Curl fluid pushed out of the colliders it flows around, any other
// with the world flow added and turned around them.
void FluidVelocityCallback(const void* data, const float point[3], double time, float velocity[3]);

// The Force zones' acceleration, `data` a ZoneForceContext.
void ZoneForceCallback(const void* data, const float point[3], double time, float acceleration[3]);
