// Contact within one integration step (see contact_step.h).
#include "sim/contact_step.h"

#include <algorithm>
#include <cstring>

#include "sim/collider_geometry.h"
#include "sim/moving_layers.h"
#include "sim/sliding_contact.h"
#include "sim/vec3.h"

namespace {

constexpr int32_t kMostPasses = 162;
// Outward acceleration that pulls a particle off a surface.
constexpr float kReleaseAcceleration = 0.001f;
// Below this a drag rate counts as none, below kLeastAcceleration an
// acceleration.
constexpr float kLeastDrag = 1e-4f;
constexpr float kLeastAcceleration = 1e-6f;
// The random streams of the responses repeat after this many counted ones.
constexpr int32_t kResponseStreamCycle = 16;
// A collider left behind is forgotten once the particle is this far clear
// of it (or half its grid's cell, when larger).
constexpr float kLeastForgetClearance = 0.5f;

bool SameMotion(const MotionParams& a, const MotionParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ClearCaches(ParticleSimState* s, double start)
{
    for (ImpactSearchCache& cache : s->impact_cache) cache = ImpactSearchCache{start, 0, 0, 0.0f};
}

void LogEvent(EventLog* log, const CollisionEvent& event)
{
    if (log && log->count < kEventLogSize) log->events[log->count++] = event;
}

// The segment becomes free at t from the world state (p, v) under `m`; the
// crossings and searches start afresh.
void FreeSegmentAt(ParticleSimState* s, double t, const float p[3], const float v[3], const MotionParams& m)
{
    PathSegment& seg = s->segment;
    seg = PathSegment{};
    seg.state = SegmentFree;
    seg.collider = -1;
    seg.start = t;
    Copy3(p, seg.position);
    Copy3(v, seg.velocity);
    seg.motion = m;
    s->step_params = m;
    ClearCaches(s, t);
    s->passed_mask = 0;
}

// The particle's own acceleration k·(w − v) + 2·g along n.
float NormalPull(const MotionParams& m, const float n[3], const float v[3])
{
    const float k = m.drag_rate > 0.0f ? m.drag_rate : 0.0f;
    float a[3];
    for (int i = 0; i < 3; ++i) a[i] = k * (m.target_velocity[i] - v[i]) + 2.0f * m.half_acceleration[i];
    return Dot3(n, a);
}

// Whether new forces pull the particle on its surface off it at c; the
// contact there, with the segment's own normal carried into the world, in
// `contact`. Asked on every kind of surface: a particle pushed straight off a
// sphere or a layer leaves it as it leaves a plane.
bool PulledOffSurface(const SimContext& ctx, const ParticleSimState& s, const ColliderRecord& K,
                      const MotionParams& m, double c, ContactRecord* contact)
{
    SlidingContactAt(K, s.segment, ctx.time_offset, c, contact);
    TransformVector(contact->transform, s.segment.contact_normal, contact->normal);
    return NormalPull(m, contact->normal, contact->velocity) >= kReleaseAcceleration;
}

// A resting particle starts to slide when the projected motion drives it
// (without drag) or would carry it (with drag) faster than the rest
// threshold.
bool DriveStartsSliding(const MotionParams& local, float rest_threshold)
{
    const float* a = local.half_acceleration;
    if (local.drag_rate < kLeastDrag) return 2.0f * Length3(a) >= kLeastAcceleration;
    float terminal[3];
    for (int i = 0; i < 3; ++i) terminal[i] = local.target_velocity[i] + 2.0f * a[i] / local.drag_rate;
    return Length3(terminal) >= rest_threshold;
}

// The first time after c, up to `end`, at which a moving rigid collider
// throws off the particle on it (its world state there in p, v), or −1. The
// search starts from the segment as it stands at c, so that samples the
// earlier steps have passed are not looked at again under new forces.
double RigidSeparationTime(const SimContext& ctx, const ColliderRecord& K, const PathSegment& seg,
                           const MotionParams& m, double c, double end, float p[3], float v[3])
{
    if (!ColliderHasSpeed(K) || !ColliderTrackMoves(K)) return -1.0;
    PathSegment from = seg;
    if (seg.state == SegmentSliding) SlidingSegmentLocalState(seg, 0.0, c, from.position, from.velocity);
    from.start = c;
    return RigidCarrySeparationTime(K, m, from, ctx.time_offset, end, p, v);
}

// The first time after c, up to `end`, at which the collider throws off the
// particle on it: a layer whose content moves where its surface (rigid motion
// and shape change together) pulls away or vanishes, measured from the
// segment's start with its lift; any other collider by its rigid motion.
double SeparationTime(const SimContext& ctx, const ColliderRecord& K, const PathSegment& seg, const MotionParams& m,
                      double c, double end, float p[3], float v[3])
{
    if (ColliderAnimatedSequence(K))
        return AnimatedLayerSeparationTime(K, m, seg, ctx.time_offset, c, end, p, v);
    return RigidSeparationTime(ctx, K, seg, m, c, end, p, v);
}

// Sliding starts again at the contact, placed at the clearance.
void SlideAgain(ParticleSimState* s, const ColliderRecord& K, int32_t index, const ContactRecord& contact,
                const MotionParams& m)
{
    ResponseResult r{};
    PlaceAtClearance(contact, m.radius, r.position_out);
    Copy3(contact.velocity, r.velocity_out);
    r.state = SegmentSliding;
    BeginSliding(s, K, index, contact, r, m);
}

// A resting particle: driven off into a slide by new forces, or carried to
// the end of the step unless its collider throws it off. False when the step
// is done.
bool StepCarried(const SimContext& ctx, ParticleSimState* s, const ColliderRecord& K, const MotionParams& m,
                 double* c, double end)
{
    PathSegment& seg = s->segment;
    MotionParams local;
    float drive[3];
    ProjectMotionOntoContactAt(m, K, ctx.time_offset + *c, seg.position, seg.contact_normal, &local, drive);
    s->step_params = m;
    if (DriveStartsSliding(local, K.rest_threshold)) {
        // On a layer whose content moves, the slide starts where the surface
        // has carried the particle since it came to rest, on the plane there.
        if (ColliderAnimatedSequence(K)) {
            float lifted[3], rate[3];
            SlidingLocalState(K, seg, ctx.time_offset, *c, lifted, rate);
            Copy3(lifted, seg.position);
            seg.plane_offset = Dot3(seg.contact_normal, lifted);
        }
        seg.state = SegmentSliding;
        seg.start = *c;
        seg.velocity[0] = seg.velocity[1] = seg.velocity[2] = 0.0f;
        Copy3(seg.position, s->slide_start_local);
        seg.motion = local;
        Copy3(drive, seg.local_force);
        s->slide_search_time = *c;
        return true;
    }
    float p[3], v[3];
    const double leave = SeparationTime(ctx, K, seg, m, *c, end, p, v);
    if (leave < 0.0) return false;
    FreeSegmentAt(s, leave, p, v, m);
    *c = leave;
    return true;
}

// The slide's start moved to c under new forces: its state there on the
// contact plane, the forces projected there.
void ReanchorSlide(const SimContext& ctx, ParticleSimState* s, const ColliderRecord& K, const MotionParams& m,
                   double c)
{
    PathSegment& seg = s->segment;
    // The position with a moving layer's lift so far, but the slide's own
    // velocity: the surface's rate along the normal is not the slide's, and
    // every later read of the segment adds it again.
    float lp[3], lv[3], ignored[3];
    SlidingLocalState(K, seg, ctx.time_offset, c, lp, ignored);
    SlidingSegmentLocalState(seg, 0.0, c, ignored, lv);
    seg.start = c;
    Copy3(lp, seg.position);
    Copy3(lv, seg.velocity);
    // A moving layer's lift so far stays in the new start: the plane moves with it.
    if (ColliderAnimatedSequence(K)) seg.plane_offset = Dot3(seg.contact_normal, lp);
    ProjectMotionOntoContactAt(m, K, ctx.time_offset + c, lp, seg.contact_normal, &seg.motion, seg.local_force);
    s->step_params = m;
    s->slide_search_time = c;
}

// A sliding particle over [c, end]: where it leaves the surface, runs into
// it, turns, comes to rest or is thrown off. False when it slides to the end.
bool StepSliding(const SimContext& ctx, ParticleSimState* s, EventLog* log, int32_t index, const MotionParams& m,
                 double* c, double end)
{
    const ColliderRecord& K = ctx.colliders[index];
    PathSegment& seg = s->segment;
    float leave_p[3], leave_v[3];
    const double leave = SeparationTime(ctx, K, seg, m, *c, end, leave_p, leave_v);
    if (leave >= 0.0) end = leave;
    const double L = TimeToReachSpeed(seg.motion, seg.velocity, K.rest_threshold);

    if (!ColliderIsInfinitePlane(K)) {
        const double to = L < 0.0 ? end : std::min(end, seg.start + L);
        double at = 0.0;
        const int32_t found =
            SlidingSurfaceSearch(K, seg, ctx.time_offset, s->slide_search_time, to, &at, &s->slide_search_time);
        if (found != SlidingNothing) {
            *c = at;
            ContactRecord contact;
            SlidingContactAt(K, seg, ctx.time_offset, at, &contact);
            if (found == SlidingLeaves) {
                FreeSegmentAt(s, at, contact.position, contact.velocity, m);
            } else if (found == SlidingDriveReverses) {
                SlideAgain(s, K, index, contact, m);
            } else {
                float lp[3], lv[3];
                SlidingLocalState(K, seg, ctx.time_offset, at, lp, lv);
                const float travel[3] = {lp[0] - s->slide_start_local[0], lp[1] - s->slide_start_local[1],
                                         lp[2] - s->slide_start_local[2]};
                switch (DecideContact(K, m, contact, Length3(travel))) {
                    case ContactSlide: SlideAgain(s, K, index, contact, m); break;
                    case ContactRelease: ReleaseContact(s, index, contact, m); break;
                    default: ApplyCollisionResponse(ctx, s, log, index, contact, m); break;
                }
            }
            return true;
        }
    }

    // Coming to rest before the step (or the throw) ends.
    if (L >= 0.0 && end > seg.start + L) {
        const double rest = seg.start + L;
        float lp[3], lv[3];
        SlidingLocalState(K, seg, ctx.time_offset, rest, lp, lv);
        seg.state = SegmentCarried;
        seg.start = rest;
        Copy3(lp, seg.position);
        seg.velocity[0] = seg.velocity[1] = seg.velocity[2] = 0.0f;
        return true;
    }
    if (leave >= 0.0) {
        FreeSegmentAt(s, leave, leave_p, leave_v, m);
        *c = leave;
        return true;
    }
    return false;
}

// A free particle over [c, end]: the earliest contact with a collider that
// responds, after the crossings before it. False when it flies to the end.
bool StepFree(const SimContext& ctx, ParticleSimState* s, EventLog* log, const MotionParams& m, bool fresh,
              double* c, double end)
{
    PathSegment& seg = s->segment;
    if (fresh) {
        float p[3], v[3];
        PathSegmentStateAt(seg, ctx.colliders, ctx.time_offset, *c, p, v);
        seg.start = *c;
        Copy3(p, seg.position);
        Copy3(v, seg.velocity);
        seg.motion = m;
        s->step_params = m;
        for (ImpactSearchCache& cache : s->impact_cache) cache.search_start = *c;
    }
    const int32_t count = std::min(ctx.collider_count, kSteppedColliders);
    int32_t hit = -1;
    ContactRecord contact{}, found;
    for (int32_t i = 0; i < count; ++i) {
        if (ctx.colliders[i].response == ResponsePassThrough) continue;
        if (!ColliderTimeOfImpact(ctx.colliders[i], seg.motion, seg.position, seg.velocity, seg.start, end,
                                  ctx.time_offset, &s->impact_cache[i], &found))
            continue;
        if (hit < 0 || found.time < contact.time) {
            hit = i;
            contact = found;
        }
    }
    PassThroughCrossings(ctx, s, log, seg.motion, seg.position, seg.velocity, seg.start,
                         hit >= 0 ? contact.time : end);
    if (hit < 0) return false;
    ApplyCollisionResponse(ctx, s, log, hit, contact, m);
    *c = contact.time;
    return true;
}

// After a free flight to `end`: the collider left behind is forgotten once
// the particle has been clear of it.
void TrackClearance(const SimContext& ctx, ParticleSimState* s, double end)
{
    const int32_t last = s->last_collider;
    if (last < 0 || last >= std::min(ctx.collider_count, kSteppedColliders)) return;
    const ColliderRecord& K = ctx.colliders[last];
    float p[3], v[3];
    PathSegmentStateAt(s->segment, ctx.colliders, ctx.time_offset, end, p, v);
    int32_t side;
    const float gap = ColliderDistanceAt(K, p, ctx.time_offset + end, &side) - s->segment.motion.radius;
    s->clearance_since_release = std::max(s->clearance_since_release, gap);
    const DistanceGrid* grid = ColliderLayerGrid(K);
    const float forget = std::max(kLeastForgetClearance, grid ? 0.5f * grid->cell_size : 0.0f);
    if (s->clearance_since_release > forget) s->last_collider = -1;
}

}  // namespace

// --- 1. The collision-aware step ----------------------------------------------------

void CollisionAwareStep(const SimContext& ctx, ParticleSimState* s, EventLog* log, const MotionParams& m, double t0,
                        double t1)
{
    PathSegment& seg = s->segment;
    double c = t0;
    for (int32_t pass = 0; pass < kMostPasses; ++pass) {
        const double end = t1;
        if (seg.state == SegmentStuck || seg.state == SegmentDead) return;
        const bool fresh = !SameMotion(m, s->step_params);

        if (seg.state == SegmentSliding || seg.state == SegmentCarried) {
            const int32_t index = seg.collider;
            if (index < 0 || index >= ctx.collider_count) return;
            const ColliderRecord& K = ctx.colliders[index];
            ContactRecord here;
            if (pass == 0 && fresh && PulledOffSurface(ctx, *s, K, m, c, &here)) {
                ReleaseContact(s, index, here, m);
                continue;
            }
            if (seg.state == SegmentCarried) {
                if (!StepCarried(ctx, s, K, m, &c, end)) return;
                if (seg.state != SegmentSliding) continue;
            } else if (fresh) {
                ReanchorSlide(ctx, s, K, m, c);
            }
            if (!StepSliding(ctx, s, log, index, m, &c, end)) return;
            continue;
        }

        if (!StepFree(ctx, s, log, m, fresh, &c, end)) {
            TrackClearance(ctx, s, end);
            return;
        }
    }
}

void PassThroughCrossings(const SimContext& ctx, ParticleSimState* s, EventLog* log, const MotionParams& m,
                          const float p0[3], const float v0[3], double t0, double t1)
{
    const int32_t count = std::min(ctx.collider_count, kSteppedColliders);
    for (int32_t i = 0; i < count; ++i) {
        if (ctx.colliders[i].response != ResponsePassThrough || (s->passed_mask >> i & 1u)) continue;
        ContactRecord hit;
        if (!ColliderTimeOfImpact(ctx.colliders[i], m, p0, v0, t0, t1, ctx.time_offset, &s->impact_cache[i], &hit))
            continue;
        LogEvent(log, ContactEvent(hit, hit.velocity, i, ResponsePassThrough));
        s->passed_mask |= 1u << i;
    }
}

// --- 2. Responses and contact changes --------------------------------------------------

void ApplyCollisionResponse(const SimContext& ctx, ParticleSimState* s, EventLog* log, int32_t index,
                            const ContactRecord& contact, const MotionParams& m)
{
    const ColliderRecord& K = ctx.colliders[index];
    ResponseResult r;
    ColliderResponse(K, m, contact, s->hit_total % kResponseStreamCycle, ctx.random, ctx.random_state, &r);

    // A quiet repeat contact with the collider last left (no bounce, no stick,
    // no kill) is neither logged nor counted.
    const bool logged = index != s->last_collider || r.restitution_used > 0.0f || r.state == SegmentStuck ||
                        r.state == SegmentDead;
    if (logged) {
        LogEvent(log, ContactEvent(contact, r.velocity_out, index, K.response));
        ++s->hit_total;
        ++s->hits[index];
        if (K.kill_after_hits > 0 && s->hits[index] >= K.kill_after_hits) r.state = SegmentDead;
    }

    s->last_collider = -1;
    PathSegment& seg = s->segment;
    switch (r.state) {
        case SegmentSliding:
            BeginSliding(s, K, index, contact, r, m);
            break;
        case SegmentStuck:
            seg = PathSegment{};
            seg.state = SegmentStuck;
            seg.collider = index;
            seg.start = contact.time;
            InverseTransformPoint(contact.transform, r.position_out, seg.position);
            seg.motion = m;
            break;
        case SegmentDead:
            seg = PathSegment{};
            seg.state = SegmentDead;
            seg.collider = -1;
            seg.start = contact.time;
            Copy3(r.position_out, seg.position);
            Copy3(r.velocity_out, seg.velocity);
            seg.motion = m;
            if (log) {
                log->killed = 1;
                log->kill_time = contact.time;
            }
            break;
        default:
            FreeSegmentAt(s, contact.time, r.position_out, r.velocity_out, m);
            if (!logged) s->last_collider = index;
            break;
    }
}

void BeginSliding(ParticleSimState* s, const ColliderRecord& K, int32_t index, const ContactRecord& contact,
                  const ResponseResult& r, const MotionParams& m)
{
    PathSegment& seg = s->segment;
    seg = PathSegment{};
    float surface[3];
    for (int i = 0; i < 3; ++i) surface[i] = contact.surface_velocity[i] * K.surface_velocity_factor;
    MakeSliding(m, K, index, contact, r.position_out, r.velocity_out, surface, &seg);
    seg.start = contact.time;
    s->step_params = m;
    s->slide_search_time = contact.time;
    Copy3(seg.position, s->slide_start_local);
}

void ReleaseContact(ParticleSimState* s, int32_t index, const ContactRecord& contact, const MotionParams& m)
{
    float p[3], v[3];
    ReleasedState(contact, m.radius, p, v);
    FreeSegmentAt(s, contact.time, p, v, m);
    s->last_collider = index;
    s->clearance_since_release = 0.0f;
}
