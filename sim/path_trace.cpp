// Path tracing (see path_trace.h).
#include "sim/path_trace.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"
#include "sim/collider_geometry.h"
#include "sim/collider_set.h"
#include "sim/collision_response.h"
#include "sim/impact.h"
#include "sim/moving_layers.h"
#include "sim/sliding_contact.h"
#include "sim/stepped_path.h"
#include "sim/vec3.h"

// --- 1. Tracing a path -------------------------------------------------------

bool TraceClosedFormPath(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                         ParticleId id, const float start_position[3], const float start_velocity[3], double birth_time,
                         double end_age, double time_scale, PathRecord* out)
{
    const int32_t count = colliders ? colliders->count : 0;
    if (!frame.closed_form_needed) return false;
    if (count <= 0 && !summary.drag_on) return false;
    MotionParams motion;
    BuildMotionParams(frame, summary, colliders, id, &motion);
    const RandomState random_state{frame.seed, id};
    const double scale = time_scale > 0.0 ? time_scale : 1.0;
    const double duration = end_age > 0.0 ? end_age / scale : 0.0;
    TracePathWithPassThrough(motion, start_position, start_velocity, birth_time / scale,
                             count > 0 ? colliders->colliders : nullptr, count, duration, ParticleRandomCallback,
                             &random_state, out);
    return true;
}

namespace {

// The tracer stops at these many events or segments (one segment is kept in
// reserve for the limit step's release).
constexpr int32_t kTraceEventLimit = kPathMaxEvents;
constexpr int32_t kTraceSegmentLimit = kPathMaxSegments - 1;

void ResetPath(const MotionParams& motion, const float p0[3], const float v0[3], PathRecord* out)
{
    out->segment_count = 0;
    out->event_count = 0;
    out->killed = 0;
    out->kill_time = -1.0;
    out->limit_reached = 0;
    PathSegment& s = AppendPathSegment(motion, 0.0, out);
    s.state = SegmentFree;
    Copy3(p0, s.position);
    Copy3(v0, s.velocity);
}

// Appends a free piece from age `start` at the world state given.
void AppendFree(const MotionParams& motion, double start, const float p[3], const float v[3], PathRecord* path)
{
    PathSegment& s = AppendPathSegment(motion, start, path);
    s.state = SegmentFree;
    Copy3(p, s.position);
    Copy3(v, s.velocity);
}

// A carried piece can only leave a collider that moves within the frame, or
// a layer whose content moves.
bool CanCarry(const ColliderRecord& c)
{
    return (ColliderHasSpeed(c) && ColliderTrackMoves(c)) || ColliderAnimatedSequence(c);
}

// When the collider lets a riding piece go, from the piece's start to the
// end of the path: its world state then, or −1.
double CarrySeparationTime(const ColliderRecord& c, const MotionParams& motion, const PathSegment& s, double origin,
                           double duration, float position[3], float velocity[3])
{
    if (ColliderAnimatedSequence(c))
        return AnimatedLayerSeparationTime(c, motion, s, origin, s.start, duration, position, velocity);
    return RigidCarrySeparationTime(c, motion, s, origin, duration, position, velocity);
}

// The earliest contact of the free piece S with a collider that responds
// (Pass Through colliders only record crossings): the collider's index, or −1.
int32_t EarliestContact(const PathSegment& S, double origin, const ColliderRecord* colliders, int32_t count,
                        double duration, ContactRecord* contact)
{
    int32_t hit = -1;
    ContactRecord found;
    for (int32_t i = 0; i < count; ++i) {
        if (colliders[i].response == ResponsePassThrough) continue;
        if (!ColliderTimeOfImpact(colliders[i], S.motion, S.position, S.velocity, S.start, duration, origin, nullptr,
                                  &found))
            continue;
        if (hit < 0 || found.time < contact->time) {
            hit = i;
            *contact = found;
        }
    }
    return hit;
}

// One step of a piece sliding on collider C: where it leaves, meets the
// surface again, comes to rest or is thrown off. False when the path ends.
bool ContinueSlide(const MotionParams& motion, const ColliderRecord* colliders, double origin, double duration,
                   ParticleRandomFn random, const RandomState* random_state, PathRecord* path)
{
    const PathSegment S = path->segments[path->segment_count - 1];
    const int32_t ci = S.collider;
    const ColliderRecord& C = colliders[ci];

    float release_p[3], release_v[3];
    const double release = CarrySeparationTime(C, motion, S, origin, duration, release_p, release_v);
    const double L = release >= 0.0 ? release : duration;
    const double sigma = TimeToReachSpeed(S.motion, S.velocity, C.rest_threshold);
    const bool rests = sigma >= 0.0 && S.start + sigma < L;

    if (!ColliderIsInfinitePlane(C)) {
        double v = 0.0;
        const int32_t found = SlidingSurfaceSearch(C, S, origin, S.start, rests ? S.start + sigma : L, &v);
        if (found != SlidingNothing) {
            ContactRecord contact;
            SlidingContactAt(C, S, origin, v, &contact);
            if (found == SlidingLeaves) {
                AppendFree(motion, v, contact.position, contact.velocity, path);
                return true;
            }
            if (found == SlidingDriveReverses) {
                StartSlideSegment(motion, colliders, ci, contact, path);
                return true;
            }
            float local_p[3], local_v[3];
            SlidingLocalState(C, S, origin, v, local_p, local_v);
            const float travel[3] = {local_p[0] - S.position[0], local_p[1] - S.position[1],
                                     local_p[2] - S.position[2]};
            switch (DecideContact(C, motion, contact, Length3(travel))) {
                case ContactSlide:
                    StartSlideSegment(motion, colliders, ci, contact, path);
                    return true;
                case ContactRelease: {
                    // Off the surface, clear of it, without moving into it.
                    float p[3], vel[3];
                    ReleasedState(contact, motion.radius, p, vel);
                    AppendFree(motion, v, p, vel, path);
                    return true;
                }
                default:
                    return RecordCollisionEvent(motion, colliders, ci, contact, random, random_state, path) != 0;
            }
        }
    }

    if (rests) {
        // The slide comes to rest: carried from then on.
        PathSegment& r = path->segments[path->segment_count++];
        r = S;
        r.state = SegmentCarried;
        r.start = S.start + sigma;
        float v[3];
        SlidingLocalState(C, S, origin, r.start, r.position, v);
        r.velocity[0] = r.velocity[1] = r.velocity[2] = 0.0f;
        return true;
    }
    if (release >= 0.0) {
        AppendFree(motion, release, release_p, release_v, path);
        return true;
    }
    return false;
}

// At the event or segment limit the particle freezes against the collider of
// its last event (or comes to rest where it slides); on a layer whose content
// moves it rides instead, and may still be thrown off.
void FreezeAtLimit(const MotionParams& motion, const ColliderRecord* colliders, double origin, double duration,
                   PathRecord* path)
{
    path->limit_reached = 1;
    PathSegment& S = path->segments[path->segment_count - 1];
    if (S.state == SegmentFree && path->event_count > 0) {
        const CollisionEvent& last = path->events[path->event_count - 1];
        const int32_t ci = last.collider;
        TransformSample at;
        TrackTransformAt(colliders[ci].track, origin + S.start, &at);
        float local[3];
        InverseTransformPoint(at, S.position, local);
        S.collider = ci;
        Copy3(local, S.position);
        S.velocity[0] = S.velocity[1] = S.velocity[2] = 0.0f;
        if (ColliderAnimatedSequence(colliders[ci])) {
            S.state = SegmentCarried;
            InverseTransformVector(at, last.normal, S.contact_normal);
            S.plane_offset = Dot3(S.contact_normal, local);
        } else {
            S.state = SegmentStuck;
        }
    } else if (S.state == SegmentSliding) {
        S.state = SegmentCarried;
        S.velocity[0] = S.velocity[1] = S.velocity[2] = 0.0f;
    }
    if (S.state != SegmentCarried || !ColliderAnimatedSequence(colliders[S.collider]) ||
        path->segment_count >= kPathMaxSegments)
        return;
    float p[3], v[3];
    const double release =
        AnimatedLayerSeparationTime(colliders[S.collider], motion, S, origin, S.start, duration, p, v);
    if (release >= 0.0) AppendFree(motion, release, p, v, path);
}

}  // namespace

void TraceCollisions(const MotionParams& motion, const float start_position[3], const float start_velocity[3],
                     double time_origin, const ColliderRecord* colliders, int32_t collider_count, double duration,
                     ParticleRandomFn random, const RandomState* random_state, PathRecord* out)
{
    ResetPath(motion, start_position, start_velocity, out);
    if (!colliders || collider_count <= 0 || !(duration > 0.0)) return;

    for (;;) {
        const PathSegment& S = out->segments[out->segment_count - 1];
        if (S.state == SegmentDead || S.state == SegmentStuck) return;
        if (S.state == SegmentCarried && !CanCarry(colliders[S.collider])) return;  // rests to the end
        if (out->event_count >= kTraceEventLimit || out->segment_count >= kTraceSegmentLimit) {
            FreezeAtLimit(motion, colliders, time_origin, duration, out);
            return;
        }
        if (S.state == SegmentCarried) {
            float p[3], v[3];
            const double release = CarrySeparationTime(colliders[S.collider], motion, S, time_origin, duration, p, v);
            if (release < 0.0) return;
            AppendFree(motion, release, p, v, out);
        } else if (S.state == SegmentFree) {
            ContactRecord contact;
            const int32_t hit = EarliestContact(S, time_origin, colliders, collider_count, duration, &contact);
            if (hit < 0) return;
            if (!RecordCollisionEvent(motion, colliders, hit, contact, random, random_state, out)) return;
        } else if (!ContinueSlide(motion, colliders, time_origin, duration, random, random_state, out)) {
            return;
        }
    }
}

void TracePathWithPassThrough(const MotionParams& motion, const float start_position[3],
                              const float start_velocity[3], double time_origin, const ColliderRecord* colliders,
                              int32_t collider_count, double duration, ParticleRandomFn random,
                              const RandomState* random_state, PathRecord* out)
{
    TraceCollisions(motion, start_position, start_velocity, time_origin, colliders, collider_count, duration, random,
                    random_state, out);
    if (!colliders || collider_count <= 0 || !(duration > 0.0)) return;

    // Crossings of Pass Through colliders by each free piece, merged with the
    // events in time order; the path itself does not change.
    const int32_t pieces = out->segment_count;
    for (int32_t k = 0; k < pieces; ++k) {
        const PathSegment& S = out->segments[k];
        if (S.state != SegmentFree) continue;
        const double end = k + 1 < pieces ? out->segments[k + 1].start : duration;
        for (int32_t i = 0; i < collider_count; ++i) {
            if (colliders[i].response != ResponsePassThrough) continue;
            if (out->event_count >= kPathMaxEvents) return;
            ContactRecord hit;
            if (!ColliderTimeOfImpact(colliders[i], S.motion, S.position, S.velocity, S.start, end, time_origin,
                                      nullptr, &hit))
                continue;
            InsertCollisionEvent(out, ContactEvent(hit, hit.velocity, i, ResponsePassThrough));
        }
    }
}

// --- 2. Reading a path -------------------------------------------------------

bool ParticlePathAt(const PathView& view, const ColliderRecord* colliders, double time_origin, double age,
                    float out_position[3], float out_velocity[3])
{
    // A stepped path restarts from its latest snapshot not after t.
    if (view.context) return SteppedPathStateAt(view.context, age, out_position, out_velocity);
    if (!view.path) return false;
    const PathRecord& path = *view.path;
    const int32_t count = std::clamp(path.segment_count, 1, kPathMaxSegments);
    // Backward scan, four at a time: late ages are asked for most often.
    int32_t i = count - 1;
    while (i >= 4 && path.segments[i - 3].start > age) i -= 4;
    while (i > 0 && path.segments[i].start > age) --i;
    return PathSegmentStateAt(path.segments[i], colliders, time_origin, age, out_position, out_velocity);
}
