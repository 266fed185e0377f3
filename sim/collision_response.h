// Collision response: what happens to a particle at a contact the
// time-of-impact search found, following the collider's Response group and
// the global Friction Model.
//
// Sections:
//   1. ResponseResult and ColliderResponse (bounce, friction, scatter, slide,
//      stick, kill, pass through)
//   2. Recording the contact in a path
//   3. Release from a moving rigid collider
//
// Responses are deterministic per particle: their random values come from the
// particle's random callback with a in 0..2 and b the number of collisions
// before this one (streams 80 + a + 3·b).
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/contact_basics.h"
#include "sim/impact.h"

// --- 1. The response -----------------------------------------------------------------

// What a contact does to the particle.
struct ResponseResult {
    float velocity_out[3];
    float position_out[3];
    float restitution_used;   // 0 unless the particle bounces
    int32_t state;            // PathSegmentState: free, sliding, stuck or dead
};

// The outgoing velocity, the placement and the next state of the particle
// that met `collider` at `contact` after `collisions` earlier collisions.
// Without a random callback neither restitution variation nor scatter acts.
void ColliderResponse(const ColliderRecord& collider, const MotionParams& motion, const ContactRecord& contact,
                      int32_t collisions, ParticleRandomFn random, const RandomState* random_state,
                      ResponseResult* out);

// The normal acceleration a particle moving tangentially at `tangential_velocity`
// needs to follow a sphere's or layer's surface as it curves away, added to
// `normal_acceleration`; other shapes return `normal_acceleration`.
float CurvedSurfaceNormalAcceleration(const ColliderRecord& collider, const ContactRecord& contact,
                                      const float tangential_velocity[3], float rebound_speed,
                                      float normal_acceleration);

// Sets `state` to sliding when the particle stays on the surface, else free.
void SlideOrFree(const ColliderRecord& collider, const MotionParams& motion, const ContactRecord& contact,
                 const float tangential_velocity[3], ResponseResult* result);

// --- 2. Recording the contact in a path ---------------------------------------------------

// The point `radius` + kContactClearance off the surface along the contact's
// normal.
void PlaceAtClearance(const ContactRecord& contact, float radius, float position[3]);

// The state a particle leaves a surface with at a contact: placed at the
// clearance, the part of its velocity running into the surface (relative to
// the surface's motion) removed.
void ReleasedState(const ContactRecord& contact, float radius, float position[3], float velocity[3]);

// Turns `s` into a sliding segment on collider `index` (state, collider,
// projected motion, local drive, local place, normal and in-plane velocity),
// placed at `position` moving at `velocity` (world), its velocity taken
// relative to `surface_velocity`. The caller sets the start.
void MakeSliding(const MotionParams& motion, const ColliderRecord& collider, int32_t index,
                 const ContactRecord& contact, const float position[3], const float velocity[3],
                 const float surface_velocity[3], PathSegment* s);

// The event of a contact with collider `index` leaving at `velocity_out`.
CollisionEvent ContactEvent(const ContactRecord& contact, const float velocity_out[3], int32_t index,
                            int32_t response);

// Appends an empty piece (no collider) from `start` with `motion`; the caller
// leaves room for it and fills in its state.
PathSegment& AppendPathSegment(const MotionParams& motion, double start, PathRecord* path);

// Applies the response of collider `index` of `colliders` at `contact`,
// appends its event (Kill after Hits counting this collider's events) and the
// next segment of the path: 1 when the path goes on (free or sliding), 0 when
// it ends (stuck or dead). The caller leaves room for one event and one segment.
int32_t RecordCollisionEvent(const MotionParams& motion, const ColliderRecord* colliders, int32_t index,
                             const ContactRecord& contact, ParticleRandomFn random, const RandomState* random_state,
                             PathRecord* path);

// Appends a sliding segment on collider `index` from the contact, without a
// response or an event.
void StartSlideSegment(const MotionParams& motion, const ColliderRecord* colliders, int32_t index,
                       const ContactRecord& contact, PathRecord* path);

// --- 3. Release from a moving rigid collider ----------------------------------------------

// The first track sample after the riding segment's start (path time, the
// collider at time_offset + t) at which the surface accelerates away along
// its normal faster than the particle's own acceleration can follow, up to
// `end`: that time with the particle's world state there, or −1.
double RigidCarrySeparationTime(const ColliderRecord& collider, const MotionParams& motion,
                                const PathSegment& segment, double time_offset, double end, float position[3],
                                float velocity[3]);
