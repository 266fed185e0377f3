// Closed-form motion and path tracing (see motion.h).
#include "sim/motion.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "sim/collider_set.h"
#include "sim/vec3.h"

// --- 2. The closed form ------------------------------------------------------

double DragVelocityFactor(double x)
{
    // The factor (1 − e^−x)/x is 0/0 at x = 0, so tiny x takes the first two series terms, which
    // give exactly 1 there. Above that, expm1 keeps the digits that 1 − exp(−x) would lose to
    // rounding.
    if (x < 1e-6) return 1.0 - x * 0.5;
    return -std::expm1(-x) / x;
}

// Tends to 1/2 as x goes to 0, so BallisticMotion's drag branch passes smoothly into the plain
// g·t² of its branch without drag.
double DragPositionFactor(double x)
{
    // For small x the closed form subtracts nearly equal numbers and then divides by a tiny x²,
    // which magnifies the rounding error. At x = 0.1 both branches give about 0.48374; the first
    // term the series leaves out, x⁶/40320, is about 2.5e-11 there.
    if (x < 0.1) {
        // 1/2 − x/6 + x²/24 − x³/120 + x⁴/720 − x⁵/5040, by Horner.
        return 0.5 + x * (-1.0 / 6.0 + x * (1.0 / 24.0 + x * (-1.0 / 120.0 + x * (1.0 / 720.0 + x * (-1.0 / 5040.0)))));
    }
    return (std::exp(-x) + x - 1.0) / (x * x);
}

void BallisticMotion(const MotionParams& motion, const float position[3], const float velocity[3], double t,
                     float out_position[3], float out_velocity[3])
{
    const float* g = motion.half_acceleration;
    const float tf = float(t);
    // Written as a negated comparison so that a NaN drag rate also takes the parabola and never
    // reaches the division by k·t inside the factors.
    if (!(motion.drag_rate > 0.0f)) {
        const float t2 = float(t * t);
        for (int i = 0; i < 3; ++i) {
            // Both results are computed before either is stored, so the output arrays may be the
            // same as the input arrays.
            const float p = position[i] + velocity[i] * tf + g[i] * t2;
            const float v = velocity[i] + 2.0f * g[i] * tf;
            out_position[i] = p;
            out_velocity[i] = v;
        }
        return;
    }
    // F = k·(w − v) + 2·g drives the velocity towards w + 2·g / k.
    const double k = motion.drag_rate;
    // fp and fv are the integrals that turn the starting acceleration f into distance and speed
    // gained while drag fades it. With k = 1, t = 1, v = 0, w = 10 and g = 0, f is 10, fp about
    // 0.368 and fv about 0.632, so the particle has moved 3.68 and reached speed 6.32.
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

float ParticleMass(const FrameState& frame, ParticleId id)
{
    const LookBlock& block = frame.looks[PickParticleLook(frame, id)];
    // BuildMotionParams divides by this mass, so the floor of 0.01 keeps the drag rate finite for
    // a zero or negative setting.
    const float m = std::max(block.mass, 0.01f);
    const float v = block.mass_variation;
    if (!(v > 0.0f)) return m;
    const float c = v * (2.0f * ParticleRandom(frame.seed, id, StreamMass) - 1.0f);
    // The variation works as a ratio, so the mass stays positive however large it is. With m = 2
    // and v = 1, c = 1 gives 4 and c = −1 gives 1: double or half, where m·(1 + c) alone would
    // reach 0.
    return c >= 0.0f ? m * (1.0f + c) : m / (1.0f - c);
}

void BuildMotionParams(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                       ParticleId id, MotionParams* out)
{
    *out = MotionParams{};
    // Mass affects the motion only here: a heavier particle has a lower drag rate and follows the
    // target velocity more slowly, while half_acceleration is copied unscaled. That is why mass
    // can be set to 1 below. Without drag no mass is drawn at all.
    out->drag_rate = summary.drag_rate > 0.0f ? summary.drag_rate / ParticleMass(frame, id) : 0.0f;
    if (colliders) Copy3(colliders->emitter_vector, out->target_velocity);
    Copy3(summary.half_acceleration, out->half_acceleration);
    out->radius = 0.0f;
    out->mass = 1.0f;
}

float LifeCyclePhase(double age, double lifetime, double life_cycles, double cycle_offset)
{
    if (!(lifetime > 0.0)) return 0.0f;
    // clamp would pass a NaN age straight through, so NaN is turned into 0 first.
    const double a = std::clamp(std::isnan(age) ? 0.0 : age, 0.0, lifetime);
    if (cycle_offset == 0.0) {
        // A count of one or less is treated as a single run from 0 to exactly 1, with no wrap at
        // the end.
        if (life_cycles <= 1.0) return float(a / lifetime);
        if (a >= lifetime) {
            // The end of life shows the last cycle's phase: 1 after a whole number of cycles, not 0.
            const double frac = life_cycles - std::floor(life_cycles);
            return frac == 0.0 ? 1.0f : float(frac);
        }
    }
    // Taking the floor also wraps negative offsets into the 0 to 1 range. Two cycles with offset
    // 0.25 give x = 1.25 at half life, so phase 0.25. With a nonzero offset the end of life wraps
    // like any other age.
    const double x = a * life_cycles / lifetime + cycle_offset;
    return float(x - std::floor(x));
}

// --- 4. Tracing a path -------------------------------------------------------

bool TraceClosedFormPath(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                         ParticleId id, const float start_position[3], const float start_velocity[3], double birth_time,
                         double end_age, double time_scale, PathRecord* out)
{
    const int32_t count = colliders ? colliders->count : 0;
    if (!frame.closed_form_needed) return false;
    // Without colliders or drag the path is a plain parabola that the caller can evaluate itself.
    // On false, `out` is left untouched and must not be read.
    if (count <= 0 && !summary.drag_on) return false;
    MotionParams motion;
    BuildMotionParams(frame, summary, colliders, id, &motion);
    const RandomState random_state{frame.seed, id};
    // Path records run in seconds, while birth_time and end_age arrive in host units, so both are
    // divided by the same scale. A reader of the path must pass its time origin and ages divided
    // in the same way.
    const double scale = time_scale > 0.0 ? time_scale : 1.0;
    const double duration = end_age > 0.0 ? end_age / scale : 0.0;
    TracePathWithPassThrough(motion, start_position, start_velocity, birth_time / scale,
                             count > 0 ? colliders->colliders : nullptr, count, duration, ParticleRandomCallback,
                             &random_state, out);
    return true;
}

void TraceCollisions(const MotionParams& motion, const float start_position[3], const float start_velocity[3],
                     double time_origin, const ColliderRecord* colliders, int32_t collider_count, double duration,
                     ParticleRandomFn random, const RandomState* random_state, PathRecord* out)
{
    (void)time_origin;
    (void)colliders;
    (void)collider_count;
    (void)duration;
    (void)random;
    (void)random_state;
    // The caller may hand over an uninitialised record, so every count and flag is set here.
    // Entries beyond segment_count and event_count keep whatever they held, and readers must stay
    // within the counts. A kill_time of −1 means the particle was not killed.
    out->segment_count = 1;
    out->event_count = 0;
    out->killed = 0;
    out->kill_time = -1.0;
    out->limit_reached = 0;
    PathSegment& s = out->segments[0];
    s = PathSegment{};
    s.state = SegmentFree;
    s.collider = -1;
    s.start = 0.0;
    Copy3(start_position, s.position);
    Copy3(start_velocity, s.velocity);
    s.motion = motion;
    // The contact search against the colliders joins further pieces here;
    // until it exists every path is the one free piece.
}

void TracePathWithPassThrough(const MotionParams& motion, const float start_position[3],
                              const float start_velocity[3], double time_origin, const ColliderRecord* colliders,
                              int32_t collider_count, double duration, ParticleRandomFn random,
                              const RandomState* random_state, PathRecord* out)
{
    TraceCollisions(motion, start_position, start_velocity, time_origin, colliders, collider_count, duration, random,
                    random_state, out);
    // Crossings of Pass Through colliders are found by the time-of-impact
    // search over each free piece and merged with InsertCollisionEvent, so
    // the list stays in time order; without that search there are none.
}

bool InsertCollisionEvent(PathRecord* path, const CollisionEvent& event)
{
    // A full list refuses the event and leaves the path unchanged.
    if (path->event_count >= kPathMaxEvents) return false;
    int32_t at = path->event_count;
    // Later events are shifted up from the back until the slot is found. The strict comparison
    // places an event after those with the same time, so ties keep the order they were inserted
    // in. EmitFromParents stops its backward scan early and depends on this time order.
    while (at > 0 && path->events[at - 1].time > event.time) {
        path->events[at] = path->events[at - 1];
        --at;
    }
    path->events[at] = event;
    ++path->event_count;
    return true;
}

PathView ClosedFormPathView(const PathRecord& path)
{
    PathView view{};
    // The view borrows the record, which must outlive it and stay at the same address. The counts
    // and kill data are copied, so make the view only once the path is complete.
    view.path = &path;
    view.context = nullptr;
    view.event_count = path.event_count;
    view.killed = path.killed;
    view.kill_time = path.kill_time;
    view.events = path.events;
    return view;
}

// --- 5. Reading a path -------------------------------------------------------

namespace {

// The sliding piece's closed form with the position kept on its contact plane.
void SlideOnPlane(const PathSegment& segment, double t, float position[3], float velocity[3])
{
    BallisticMotion(segment.motion, segment.position, segment.velocity, t, position, velocity);
    const float* n = segment.contact_normal;
    // The signed distance from the plane n·p = plane_offset. Subtracting it along n lands on the
    // plane only if n has unit length: with n = (0, 1, 0) and offset 2, a y of 2.01 returns to 2.
    // The velocity is not corrected.
    const float above = Dot3(n, position) - segment.plane_offset;
    for (int i = 0; i < 3; ++i) position[i] -= n[i] * above;
}

}  // namespace

void SlidingSegmentLocalState(const PathSegment& segment, double time_origin, double time, float out_position[3],
                              float out_velocity[3])
{
    // `time` is absolute, so the time origin and the piece's start both come off to give the time
    // spent in this piece. Any other state is treated as resting: the stored position with zero
    // velocity, whatever velocity the piece stores.
    if (segment.state == SegmentSliding) {
        SlideOnPlane(segment, time - time_origin - segment.start, out_position, out_velocity);
        return;
    }
    Copy3(segment.position, out_position);
    out_velocity[0] = out_velocity[1] = out_velocity[2] = 0.0f;
}

bool PathSegmentStateAt(const PathSegment& segment, const ColliderRecord* colliders, double time_origin, double age,
                        float out_position[3], float out_velocity[3])
{
    // Free pieces are stored in world space and need no collider, whereas sliding and resting
    // pieces are stored in their collider's frame and go through its track below.
    if (segment.state == SegmentFree) {
        BallisticMotion(segment.motion, segment.position, segment.velocity, age - segment.start, out_position,
                        out_velocity);
        return true;
    }
    // A dead piece still fills both outputs with its stored state; only the return value tells the
    // caller that the particle is gone.
    if (segment.state == SegmentDead || !colliders || segment.collider < 0) {
        Copy3(segment.position, out_position);
        Copy3(segment.velocity, out_velocity);
        return segment.state != SegmentDead;
    }
    // First the state in the collider's frame, then carried by its track.
    float local_p[3], local_v[3];
    if (segment.state == SegmentSliding) {
        SlideOnPlane(segment, age - segment.start, local_p, local_v);
    } else {
        Copy3(segment.position, local_p);
        local_v[0] = local_v[1] = local_v[2] = 0.0f;
    }
    const TransformTrack& track = colliders[segment.collider].track;
    TransformSample at;
    TrackTransformAt(track, time_origin + age, &at);
    TransformPoint(at, local_p, out_position);
    float carried[3], turned[3];
    // The world velocity has two parts: the motion of the collider's own point under the particle,
    // and the particle's sliding velocity turned into world axes. A resting particle has only the
    // first.
    TrackPointVelocity(track, time_origin + age, local_p, carried);
    TransformVector(at, local_v, turned);
    for (int i = 0; i < 3; ++i) out_velocity[i] = carried[i] + turned[i];
    return true;
}

bool ParticlePathAt(const PathView& view, const ColliderRecord* colliders, double time_origin, double age,
                    float out_position[3], float out_velocity[3])
{
    // A stepped path is read by the stepped integration's own evaluator.
    if (!view.path) return false;
    const PathRecord& path = *view.path;
    // Starts must ascend: if the piece three places back begins after `age`, so do the three after
    // it, and all four can be skipped. With ten pieces and the age in piece 2, i goes from 9 to 5
    // in one jump, then 4, 3, 2. An age before the first start reads piece 0.
    const int32_t count = std::clamp(path.segment_count, 1, kPathMaxSegments);
    // Backward scan, four at a time: late ages are asked for most often.
    int32_t i = count - 1;
    while (i >= 4 && path.segments[i - 3].start > age) i -= 4;
    while (i > 0 && path.segments[i].start > age) --i;
    return PathSegmentStateAt(path.segments[i], colliders, time_origin, age, out_position, out_velocity);
}
