// Contact basics: what both the collision response and sliding contact need
// of a particle at a surface: the clearance it is placed at, the friction
// factor of the response, and its motion projected onto the contact plane
// with the drive relative to the surface. Below sim/collision_response.h and
// sim/sliding_contact.h, above the time of impact (whose ContactRecord it
// reads).
//
// Sections:
//   1. Clearance and friction
//   2. Motion relative to a surface
#pragma once

#include <cstdint>

#include "scene/transform.h"
#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/impact.h"

// --- 1. Clearance and friction ------------------------------------------------------

// After every response the particle's centre is placed this far beyond its
// radius from the surface, along the contact normal.
constexpr float kContactClearance = 0.05f;

// The factor friction leaves of the tangential velocity at an approach speed
// and restitution: Coulomb takes at most μ times the normal impulse, Simple
// scales by 1 − μ.
float FrictionFactor(const ColliderRecord& collider, float approach_speed, float restitution,
                     const float tangential_velocity[3]);

// --- 2. Motion relative to a surface ------------------------------------------------

// Friction on a sliding particle acts as this much extra drag per unit of
// the collider's friction.
constexpr float kSlidingDragPerFriction = 8.0f;

// The motion relative to the surface at the contact, in the collider's frame,
// with its normal parts removed and friction added as drag towards the
// surface's own motion.
void ProjectMotionOntoContact(const MotionParams& motion, const ColliderRecord& collider,
                              const ContactRecord& contact, MotionParams* out);

// The same at `time` for a local point and local normal, the surface velocity
// being the collider's motion of that point; also returns the local drive.
void ProjectMotionOntoContactAt(const MotionParams& motion, const ColliderRecord& collider, double time,
                                const float local_point[3], const float local_normal[3], MotionParams* out,
                                float local_drive[3]);

// Rᵀ·(k·(w − surface velocity) + 2·g): the particle's acceleration relative
// to the surface in the collider's frame (R the basis of `transform`).
void LocalDriveAcceleration(const MotionParams& motion, const TransformSample& transform,
                            const float surface_velocity[3], float out[3]);
