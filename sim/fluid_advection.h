// The fluid's legacy advection: with "Legacy Advect" in force the fluid does
// not drive the particles' paths; instead, at evaluation, an offset o(t) is
// carried along by the fluid, do/dt = u(path(t) + o, t), from the particle's
// birth, in fixed sub-steps, each sub-step's move kept clear of colliders.
//
// Sections:
//   1. FluidAdvectContext
//   2. Advection over spans and its sub-steps
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/particle_identity.h"

struct FrameState;

// --- 1. FluidAdvectContext ------------------------------------------------------

// One particle's advection, built by the renderer.
struct FluidAdvectContext {
    const FrameState* frame;           // its fluid block: model, strength, jitter, field
    const float* half_acceleration;    // s: without a path the base is r + q·t + s·t²
    const float* start_position;       // r
    const float* start_velocity;       // q
    double time_offset;                // path time to fluid time (the birth time, seconds)
    ParticleId particle_id;
    const float* pin_centre;
    float pin_inverse_radius;          // 1 / Pin Radius
    uint8_t pinned;
    const PathView* path;              // the particle's path, or null
    const ColliderRecord* colliders;   // each sub-step is kept clear of these when the count is positive
    int32_t collider_count;
    float pin_field_inverse_radius;    // 1 / (Pin Radius × the fluid field's base frequency)
};

// --- 2. Advection ---------------------------------------------------------------

// Integrates the offset from path time 0 (starting at `offset`) to each span
// time T[j], j = first..last (seconds), in sub-steps of `step` (midpoint for
// order 2, classic fourth order otherwise): the whole sub-steps below the
// smallest span once, then for each span the rest and one partial sub-step.
// out[j] receives the offset at T[j] (out has room for last + 1 entries).
void AdvectDisplacementOverSpans(const FluidAdvectContext& context, const float offset[3], const double* times,
                                 int32_t first, int32_t last, double step, int32_t order, float out[][3]);

// One sub-step of the offset from path time t over h.
void AdvectOffsetStep(const FluidAdvectContext& context, float offset[3], double t, double h, int32_t order);

// The fluid's velocity at the particle's base point plus the offset, at path
// time t: no world flow and no flow around colliders in this mode.
void AdvectedFluidVelocity(const FluidAdvectContext& context, const float offset[3], double t, float velocity[3]);

// Keeps the particle's world move over the sub-step [t, t + h] from running
// into the colliders, adjusting the offset after it.
void LimitAdvectedOffset(const FluidAdvectContext& context, const float before[3], float after[3], double t,
                         double h);
