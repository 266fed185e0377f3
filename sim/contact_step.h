// Contact within one integration step of a stepped path: the particle moves
// in closed form with the step's parameters, and everything that happens
// inside the step is followed here: impacts and their responses, the start
// and end of sliding along a surface, coming to rest on it, being carried by
// a moving collider, leaving a surface, sticking and dying. Pass Through
// colliders only record their crossings.
//
// Sections:
//   1. The collision-aware step
//   2. Responses and contact changes
//
// The motion between such events is always the state's one segment; a
// sliding or resting particle's segment lives in the collider's frame, so it
// follows a moving collider. The surface operations themselves are in
// sim/sliding_contact.h, the responses in sim/collision_response.h.
#pragma once

#include <cstdint>

#include "sim/ballistic.h"
#include "sim/collision_response.h"
#include "sim/impact.h"
#include "sim/stepped_state.h"

// --- 1. The collision-aware step ----------------------------------------------------

// Advances the state's segment over [t₀, t₁] (path time) under `motion`; the
// caller then reads the segment at t₁. At most 162 passes.
void CollisionAwareStep(const SimContext& context, ParticleSimState* state, EventLog* log, const MotionParams& motion,
                        double t0, double t1);

// Records the first crossing of each Pass Through collider by the trajectory
// (p₀, v₀ at t₀ under `motion`) within [t₀, t₁], once per collider until the
// segment is restarted.
void PassThroughCrossings(const SimContext& context, ParticleSimState* state, EventLog* log,
                          const MotionParams& motion, const float p0[3], const float v0[3], double t0, double t1);

// --- 2. Responses and contact changes --------------------------------------------------

// The response of collider `index` at `contact`: counted and logged unless it
// is a quiet repeat contact with the collider last left, then the segment
// becomes what the response makes of the particle.
void ApplyCollisionResponse(const SimContext& context, ParticleSimState* state, EventLog* log, int32_t index,
                            const ContactRecord& contact, const MotionParams& motion);

// The segment starts sliding on collider `index` from the response's
// placement and velocity.
void BeginSliding(ParticleSimState* state, const ColliderRecord& collider, int32_t index,
                  const ContactRecord& contact, const ResponseResult& response, const MotionParams& motion);

// The segment becomes free at the contact's time, placed at the clearance off
// the surface without an inward velocity; the collider is remembered as the
// one last left.
void ReleaseContact(ParticleSimState* state, int32_t index, const ContactRecord& contact,
                    const MotionParams& motion);
