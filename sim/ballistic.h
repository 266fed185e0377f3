// Closed-form motion: the records of a path and the exact solution they rest on.
//
// Between collisions a particle moves under a constant acceleration and a
// linear drag towards a target velocity, which has an exact solution. A path
// chains such pieces from birth to the latest age the shutter needs, with the
// collision events that joined them. This file is the floor of the motion
// files of sim/: it includes none of them. The tracer that builds a path is
// sim/path_trace.h.
//
// Sections:
//   1. Records: MotionParams, PathSegment, CollisionEvent, PathRecord, PathView
//   2. The closed form
//   3. Mass and life-cycle phase
//   4. Path records: events, views and a piece's local state
//
// Times inside a path are ages in seconds since the particle's birth; the
// absolute time of an age is the path's time origin (the birth time in
// seconds) plus the age.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "scene/zones.h"
#include "sim/particle_identity.h"

struct FrameState;
struct EmitterSummary;
struct EmitterColliderSet;
struct SimContext;

// --- 1. Records --------------------------------------------------------------

// The motion of one piece of a path.
struct MotionParams {
    float drag_rate;            // k, per second; 0 or below: no drag
    float target_velocity[3];   // w, the velocity the drag pulls towards
    float half_acceleration[3]; // g: positions grow by g·t²
    float radius;               // contact radius; 0 in every record built here
    float mass;                 // 1 in every record built here
};
static_assert(sizeof(MotionParams) == 36);

// What a piece of a path does.
enum PathSegmentState : int32_t {
    SegmentFree = 0,
    SegmentSliding = 1,
    SegmentCarried = 2,  // resting on a collider that carries it
    SegmentStuck = 3,
    SegmentDead = 4,
};

// One piece of a closed-form path, from `start` to the next piece's start.
struct PathSegment {
    int32_t state;              // PathSegmentState
    int32_t collider;           // index into the emitter's colliders, −1 for none
    double start;               // age at which the piece begins, seconds
    float position[3];          // world space when free or dead, else the collider's frame
    float velocity[3];
    MotionParams motion;
    float contact_normal[3];    // collider frame (sliding and carried pieces)
    float plane_offset;         // the contact plane is normal · x = offset
    float local_force[3];       // sliding: collider-frame k·(w − surface velocity) + 2·g
};
static_assert(sizeof(PathSegment) == 104);
static_assert(offsetof(PathSegment, start) == 8);
static_assert(offsetof(PathSegment, motion) == 40);

// One contact of a path with a collider.
struct CollisionEvent {
    double time;                // age, seconds
    float position[3];          // world
    float normal[3];            // world
    float velocity_in[3];
    float velocity_out[3];
    int32_t collider;
    int32_t response;           // ColliderResponse
};
static_assert(sizeof(CollisionEvent) == 64);

constexpr int32_t kPathMaxSegments = 162;
constexpr int32_t kPathMaxEvents = 16;

// One particle's closed-form path. Segments are in time order, each beginning
// where the previous one ends; the last runs to the end of the path. Events
// are kept in time order, Pass Through crossings included.
struct PathRecord {
    int32_t segment_count;      // 1..162
    int32_t event_count;        // 0..16
    int32_t killed;             // a Kill response ended the path
    double kill_time;           // age of the kill, −1 when not killed
    int32_t limit_reached;      // tracing stopped at the event or segment limit
    PathSegment segments[kPathMaxSegments];
    CollisionEvent events[kPathMaxEvents];
};

// How the renderer and the offspring code see a particle's stored path,
// closed-form or stepped. Copied from the path's header and events once the
// path is traced.
struct PathSummary {
    const PathRecord* path;     // closed-form path, or null
    SimContext* context;        // stepped path, or null
    int32_t event_count;
    int32_t killed;
    double kill_time;           // age in seconds, −1 when not killed
    const CollisionEvent* events;  // in time order
};
using PathView = PathSummary;

static_assert(std::is_standard_layout_v<PathRecord> && std::is_trivially_copyable_v<PathRecord>);

// --- 2. The closed form ------------------------------------------------------

// (1 − e^(−x)) / x, with its limit 1 at 0.
double DragVelocityFactor(double x);
// (e^(−x) + x − 1) / x², with its limit 1/2 at 0 (a series below 0.1).
double DragPositionFactor(double x);

// The state after t seconds of dv/dt = k·(w − v) + 2·g, from (p, v). Inline:
// collider searches evaluate it at every step.
inline void BallisticMotion(const MotionParams& motion, const float position[3], const float velocity[3], double t,
                            float out_position[3], float out_velocity[3])
{
    const float* g = motion.half_acceleration;
    const float tf = float(t);
    if (!(motion.drag_rate > 0.0f)) {
        const float t2 = float(t * t);
        for (int i = 0; i < 3; ++i) {
            const float p = position[i] + velocity[i] * tf + g[i] * t2;
            const float v = velocity[i] + 2.0f * g[i] * tf;
            out_position[i] = p;
            out_velocity[i] = v;
        }
        return;
    }
    // F = k·(w − v) + 2·g drives the velocity towards w + 2·g / k.
    const double k = motion.drag_rate;
    const float fp = float(DragPositionFactor(k * t) * t * t);
    const float fv = float(DragVelocityFactor(k * t) * t);
    for (int i = 0; i < 3; ++i) {
        const float f = motion.drag_rate * (motion.target_velocity[i] - velocity[i]) + 2.0f * g[i];
        const float p = position[i] + velocity[i] * tf + f * fp;
        const float v = velocity[i] + f * fv;
        out_position[i] = p;
        out_velocity[i] = v;
    }
}

// --- 3. Mass and life-cycle phase -------------------------------------------

// The particle's mass: its look's mass, spread by the look's mass variation
// symmetrically in ratio (100 % spreads it between half and twice).
float ParticleMass(const FrameState& frame, ParticleId id);

// The motion of a particle of the emitter: drag rate over mass, the set's
// target velocity, the emitter's half acceleration.
void BuildMotionParams(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                       ParticleId id, MotionParams* out);

// The phase 0..1 within the life cycles at age `age` (host units or seconds,
// as `lifetime`). A particle at the end of a whole number of cycles shows 1.
float LifeCyclePhase(double age, double lifetime, double life_cycles, double cycle_offset);

// --- 4. Path records --------------------------------------------------------

// Inserts an event keeping the list in time order (an equal time goes after
// the events already there). False when the list is full.
bool InsertCollisionEvent(PathRecord* path, const CollisionEvent& event);

// The view of a traced closed-form path.
PathView ClosedFormPathView(const PathRecord& path);

// A piece's state in its collider's frame at absolute time τ (seconds).
void SlidingSegmentLocalState(const PathSegment& segment, double time_origin, double time, float out_position[3],
                              float out_velocity[3]);
