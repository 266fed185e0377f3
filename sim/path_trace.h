// Path tracing: the closed-form path of a particle, as free pieces joined at
// its collisions, and reading a stored path (closed-form or stepped) at any
// age. The top of the motion files of sim/: it uses the time of impact, the
// responses, sliding, moving layers and the stepped path.
//
// Sections:
//   1. Tracing a path
//   2. Reading a path
//
// Times inside a path are ages in seconds since the particle's birth (see
// sim/ballistic.h for the records).
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"
#include "sim/particle_identity.h"

struct FrameState;
struct EmitterSummary;
struct EmitterColliderSet;

// --- 1. Tracing a path -------------------------------------------------------

// Traces the closed-form path of a particle from its start state over
// [0, t_end] (host units; birth time t_b in host units too). False, record
// untouched, when the frame needs no closed-form paths or the emitter has
// neither colliders nor drag: the particle then follows the plain closed form.
bool TraceClosedFormPath(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                         ParticleId id, const float start_position[3], const float start_velocity[3], double birth_time,
                         double end_age, double time_scale, PathRecord* out);

// The tracer proper: the path as free pieces joined at collisions.
void TraceCollisions(const MotionParams& motion, const float start_position[3], const float start_velocity[3],
                     double time_origin, const ColliderRecord* colliders, int32_t collider_count, double duration,
                     ParticleRandomFn random, const RandomState* random_state, PathRecord* out);

// TraceCollisions, then the crossings of Pass Through colliders as events
// merged in time order; the path itself does not change.
void TracePathWithPassThrough(const MotionParams& motion, const float start_position[3],
                              const float start_velocity[3], double time_origin, const ColliderRecord* colliders,
                              int32_t collider_count, double duration, ParticleRandomFn random,
                              const RandomState* random_state, PathRecord* out);

// --- 2. Reading a path -------------------------------------------------------

// The state of a stored path at age t: the piece that covers t (the first
// when t precedes all), or for a stepped path its integration to t, which
// moves the context's working state. False when the particle is not alive
// at t.
bool ParticlePathAt(const PathView& view, const ColliderRecord* colliders, double time_origin, double age,
                    float out_position[3], float out_velocity[3]);
