// Sliding contact: the surface operations of a particle that slides along a
// collider or rests on it. A sliding or resting piece of a path lives in the
// collider's own frame (its motion projected onto the contact plane), so that
// it follows a moving collider.
//
// Sections:
//   1. Deciding at a contact
//   2. Coming to rest
//   3. Following the surface
//   4. A piece's world state
//
// Used by the closed-form path tracer and the stepped integration's per-step
// contact handling. The motion relative to a surface (projection, local
// drive, friction as drag) is in sim/contact_basics.h, shared with the
// collision response.
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/contact_basics.h"
#include "sim/impact.h"

// --- 1. Deciding at a contact -----------------------------------------------------------

enum ContactDecision : int32_t {
    ContactRespond = 0,   // bounce (or the collider's other response)
    ContactSlide = 1,
    ContactRelease = 2,
};

// What a sliding particle that runs into the surface does after sliding
// `travel` units: bounce, keep sliding, or leave the surface.
int32_t DecideContact(const ColliderRecord& collider, const MotionParams& motion, const ContactRecord& contact,
                      float travel);

// --- 2. Coming to rest -------------------------------------------------------------

// Seconds after which the speed of the local motion from `velocity` is
// certainly at most `speed`: 0 at once, −1 never.
double TimeToReachSpeed(const MotionParams& local_motion, const float velocity[3], float speed);

// --- 3. Following the surface ------------------------------------------------------------

// What SlidingSurfaceSearch finds.
enum SlidingEvent : int32_t {
    SlidingNothing = 0,
    SlidingLeaves = 1,       // the particle leaves the surface
    SlidingRunsInto = 2,     // it runs into the surface
    SlidingDriveReverses = 3,
};

// The piece's state in the collider's frame at path time t (sliding: its
// closed form projected onto the contact plane; resting: its place).
void SlidingLocalState(const ColliderRecord& collider, const PathSegment& segment, double time_offset, double t,
                       float local_position[3], float local_velocity[3]);

// The piece's world state at path time t (the collider evaluated at
// time_offset + t).
void SlidingStateAt(const ColliderRecord& collider, const PathSegment& segment, double time_offset, double t,
                    float position[3], float velocity[3]);

// The contact of the sliding piece with its surface at path time t: its
// world state, the collider's distance, normal and transform there and the
// surface's velocity.
void SlidingContactAt(const ColliderRecord& collider, const PathSegment& segment, double time_offset, double t,
                      ContactRecord* out);

// The drive along the surface at t: the drive's component along the motion
// within the surface; `pressing` is how hard the drive presses into the
// surface, `speed` the local speed.
float SlideDriveMeasure(const ColliderRecord& collider, const PathSegment& segment, double time_offset, double t,
                        float* pressing, float* speed);

// Marches the sliding piece from `from` to `to` for the first time it leaves
// the surface, runs into it or its drive reverses (SlidingEvent), reporting
// the time in `event_time`; `searched_to`, when given, receives how far the
// search went. Bounded to 4096 steps and 48 halvings.
int32_t SlidingSurfaceSearch(const ColliderRecord& collider, const PathSegment& segment, double time_offset,
                             double from, double to, double* event_time, double* searched_to = nullptr);

// --- 4. A piece's world state -------------------------------------------------------

// The world state on one piece at age t; false for a dead piece.
bool PathSegmentStateAt(const PathSegment& segment, const ColliderRecord* colliders, double time_origin, double age,
                        float out_position[3], float out_velocity[3]);
