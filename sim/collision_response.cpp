// Collision response (see collision_response.h).
#include "sim/collision_response.h"

#include <algorithm>
#include <cmath>

#include "sim/collider_geometry.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

// Decides how a particle leaves a contact, bouncing, sliding, sticking, dying or passing through,
// and writes the result into its path. RecordCollisionEvent drives a hit: ColliderResponse works
// out velocity, placement and next state, then the event and a new segment are appended.
// StartSlideSegment appends a slide without a response. Sliding and stuck segments are stored in
// the collider's own frame so they follow its motion, while free and dead ones stay in world
// space. RigidCarrySeparationTime later tests a riding segment against the collider's track and
// reports when the surface drops away from the particle.
constexpr float kTwoPi = 6.28318530717959f;

// A bounce that would rise less than this ends in sliding.
constexpr float kLeastBounceHeight = 0.2f;
// Outward normal acceleration that pulls a particle off a surface.
constexpr float kReleaseAcceleration = 0.001f;
// Below this squared speed a tangential motion has no direction.
constexpr float kLeastTangentialSpeed2 = 1e-6f;

// The random draws of one response.
enum ResponseDraw : uint32_t {
    // These values are passed as the callback's first number, and each collision advances the
    // stream by three. They must stay within 0..2: a fourth draw with value 3 at collision 0 would
    // share its stream with the restitution draw of collision 1.
    DrawRestitution = 0,
    DrawScatterCone = 1,
    DrawScatterAzimuth = 2,
};

// Gates the curvature probing, so other shapes are treated as flat and cost no extra distance
// query.
bool IsCurved(const ColliderRecord& c) { return c.type == ColliderTypeSphere || c.type == ColliderTypeLayer; }

// The height a rebound must reach on this collider: half a grid cell on a
// layer with a grid, at least 0.2.
float BounceHeight(const ColliderRecord& c)
{
    const DistanceGrid* grid = ColliderLayerGrid(c);
    // A cell size of 1 gives 0.5, while a cell of 0.3 would give 0.15 and is raised to 0.2.
    return grid ? std::max(0.5f * grid->cell_size, kLeastBounceHeight) : kLeastBounceHeight;
}

// The particle's own acceleration k·(w − v) + 2·g at velocity v.
void OwnAcceleration(const MotionParams& m, const float v[3], float out[3])
{
    // A negative drag rate counts as no drag, so it cannot push the particle away from its target
    // velocity.
    const float k = m.drag_rate > 0.0f ? m.drag_rate : 0.0f;
    // The motion stores half the constant acceleration, hence the factor 2.
    for (int i = 0; i < 3; ++i) out[i] = k * (m.target_velocity[i] - v[i]) + 2.0f * m.half_acceleration[i];
}

// The rebound direction scattered in a cone of half angle `scatter` about n,
// uniform over the cone's solid angle.
void ScatterDirection(const float n[3], float scatter, float u1, float u2, float d[3])
{
    const float c = std::cos(scatter);
    // Drawing the cosine evenly between cos(scatter) and 1 is what makes the directions uniform
    // over solid angle. With a half angle of 60 degrees and u1 = 0.5 the cosine is 0.75, about 41
    // degrees from the normal.
    const float cos_theta = c + u1 * (1.0f - c);
    // Rounding can push the squared cosine just above 1; the clamp keeps the square root real.
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    // The helper axis is y unless the normal is nearly along y, then x. A nearly parallel axis
    // would give a cross product too short to normalize reliably.
    const float axis[3] = {std::fabs(n[1]) < 0.9f ? 0.0f : 1.0f, std::fabs(n[1]) < 0.9f ? 1.0f : 0.0f, 0.0f};
    float t1[3], t2[3];
    Cross3(axis, n, t1);
    Normalize3(t1);
    Cross3(n, t1, t2);
    const float phi = kTwoPi * u2;
    const float cp = std::cos(phi), sp = std::sin(phi);
    for (int i = 0; i < 3; ++i) d[i] = cos_theta * n[i] + sin_theta * (cp * t1[i] + sp * t2[i]);
}

// The contact's placement, velocity and normal in the collider's frame.
void ToColliderFrame(const ContactRecord& contact, const float world_point[3], float local[3])
{
    InverseTransformPoint(contact.transform, world_point, local);
}

}  // namespace

// --- 1. The response -----------------------------------------------------------------

float CurvedSurfaceNormalAcceleration(const ColliderRecord& c, const ContactRecord& contact, const float u[3],
                                      float b, float a)
{
    // The speed test also protects the divisions by s below.
    if (!IsCurved(c) || !(Dot3(u, u) > kLeastTangentialSpeed2)) return a;
    const float s = Length3(u);
    const DistanceGrid* grid = ColliderLayerGrid(c);
    const float tau = grid ? grid->cell_size : 0.0f;
    const float h = grid ? std::max(0.5f * tau, kLeastBounceHeight) : kLeastBounceHeight;
    // Without a grid the look-ahead starts at 64 and its floor is 1; with a cell size of 10 they
    // are 80 and 20.
    float L = std::max(8.0f * tau, 64.0f);
    const float m = std::max(2.0f * tau, 1.0f);
    if (b > 0.0f && L * b > 2.0f * h * s) {
        // Limits the look-ahead to the path covered in time 2h/b, so the probe stays within a low
        // rebound. With s = 10, h = 0.2 and b = 2 the length drops from 64 to 2.
        L = 2.0f * h * s / b;
    } else if (a < 0.0f) {
        // A negative value points away from the surface, so the look-ahead ends where that
        // acceleration alone has lifted the particle by h. With s = 10, h = 0.2 and a = -0.4 this
        // takes one second, giving a length of 10.
        L = std::min(L, s * std::sqrt(2.0f * h / -a));
    }
    // The floor is applied last, so neither shortening can bring the probe closer than m.
    const float step = std::max(m, L);
    // How far the surface bends towards the particle's tangential path.
    float probe[3];
    for (int i = 0; i < 3; ++i) probe[i] = contact.position[i] + u[i] * step / s;
    int32_t side;
    // Positive when the surface is nearer at the probe than at the contact, meaning it rises into
    // the straight tangential path.
    const float g = contact.distance - ColliderDistanceAt(c, probe, contact.abs_time, &side);
    const float threshold = c.type == ColliderTypeLayer ? h : 0.0f;
    // Closing a gap g in the time step / s takes an acceleration of 2·g·s²/step². With s = 10,
    // step = 2 and g = 0.5 this adds 25.
    if (g > threshold) return a + 2.0f * s * s * g / (step * step);
    return a;
}

// Reads the outgoing velocity from the result, so velocity_out must be filled before the call.
void SlideOrFree(const ColliderRecord& c, const MotionParams& m, const ContactRecord& contact, const float vt[3],
                 ResponseResult* r)
{
    const float* n = contact.normal;
    float acc[3];
    OwnAcceleration(m, r->velocity_out, acc);
    const float a = Dot3(n, acc);
    float vs[3];
    for (int i = 0; i < 3; ++i) vs[i] = contact.surface_velocity[i] * c.surface_velocity_factor;
    // The particle stays when nothing pulls it outward by at least the release acceleration, or
    // when the surface itself moves outward and pushes it along.
    bool slides = a < kReleaseAcceleration || Dot3(n, vs) > 0.0f;
    // The sign flips because the curvature function counts acceleration into the surface as
    // positive. A surface rising ahead can thus hold a particle that its own acceleration would
    // lift off.
    if (!slides && IsCurved(c)) slides = CurvedSurfaceNormalAcceleration(c, contact, vt, 0.0f, -a) > -kReleaseAcceleration;
    r->state = slides ? SegmentSliding : SegmentFree;
}

void ColliderResponse(const ColliderRecord& c, const MotionParams& m, const ContactRecord& contact, int32_t n_hits,
                      ParticleRandomFn random, const RandomState* random_state, ResponseResult* out)
{
    const float* n = contact.normal;
    const float* v = contact.velocity;
    float vs[3];
    for (int i = 0; i < 3; ++i) vs[i] = contact.surface_velocity[i] * c.surface_velocity_factor;
    // The number of earlier collisions keys the draws, so repeated evaluation of the same hit
    // gives the same values.
    const uint32_t hits = uint32_t(std::max(n_hits, 0));
    auto draw = [&](ResponseDraw a) { return random(random_state, uint32_t(a), hits); };

    // 1. Placement just clear of the surface.
    PlaceAtClearance(contact, m.radius, out->position_out);
    // The early returns below rely on this zero; only the full bounce calculation overwrites it.
    out->restitution_used = 0.0f;

    // 2. The responses that keep or take the surface's velocity.
    if (c.response == ResponseKill || c.response == ResponsePassThrough) {
        // Both responses leave the velocity untouched and differ only in state.
        Copy3(v, out->velocity_out);
        out->state = c.response == ResponseKill ? SegmentDead : SegmentFree;
        return;
    }
    if (c.response == ResponseStick) {
        // Stick takes the full surface velocity, without the collider's surface velocity factor.
        Copy3(contact.surface_velocity, out->velocity_out);
        out->state = SegmentStuck;
        return;
    }

    // 3. Reflect and Slide, relative to the surface.
    float vr[3];
    for (int i = 0; i < 3; ++i) vr[i] = v[i] - vs[i];
    const float vn = Dot3(n, vr);
    // Reflecting a particle that already separates would turn it back into the surface, so it
    // keeps its velocity.
    if (vn >= 0.0f) {
        // Already leaving the surface.
        Copy3(v, out->velocity_out);
        out->state = SegmentFree;
        return;
    }
    float vt[3];
    for (int i = 0; i < 3; ++i) vt[i] = vr[i] - n[i] * vn;
    const float q = -vn;

    float e = c.restitution;
    if (c.restitution_variation > 0.0f && random)
        e = e * (1.0f + (2.0f * draw(DrawRestitution) - 1.0f) * c.restitution_variation);
    e = std::max(e, 0.0f);
    // The rest threshold compares with the impact speed, not the rebound speed. The clamps matter
    // with variation: restitution 0.8 varied by 0.5 spans 0.4 to 1.2, and the top is cut to 1 so
    // that the normal speed cannot grow.
    e = c.rest_threshold > q ? 0.0f : std::min(e, 1.0f);
    if (c.response == ResponseSlide) e = 0.0f;

    // A bounce too low to matter, flat or along a curved surface, ends in sliding.
    if (e > 0.0f) {
        const float b = e * q;
        float acc[3];
        OwnAcceleration(m, v, acc);
        const float a_in = -Dot3(n, acc);
        // Rebound height is b²/(2·a_in), compared without dividing. With b = 1 and a_in = 9.8 the
        // particle would rise about 0.05, below 0.2, so it slides.
        if (a_in > 0.0f && b * b < 2.0f * a_in * kLeastBounceHeight) {
            e = 0.0f;
        } else if (IsCurved(c)) {
            float vt_after[3];
            // The curvature test needs the tangential speed after friction, so friction is tried
            // on a copy and vt stays intact.
            const float f = FrictionFactor(c, q, e, vt);
            for (int i = 0; i < 3; ++i) vt_after[i] = vt[i] * f;
            const float a_c = CurvedSurfaceNormalAcceleration(c, contact, vt_after, b, a_in);
            // Only a surface that bends towards the path, making a_c exceed a_in, can cancel a
            // bounce here; otherwise the flat test above has already decided.
            if (a_c > a_in && b * b < 2.0f * a_c * BounceHeight(c)) e = 0.0f;
        }
    }
    if (c.friction > 0.0f) {
        // Computed afresh, because the tests above may have set e to 0 since the trial.
        const float f = FrictionFactor(c, q, e, vt);
        for (int i = 0; i < 3; ++i) vt[i] *= f;
    }

    float d[3] = {n[0], n[1], n[2]};
    if (c.scatter > 0.0f && random && e > 0.0f) {
        const float u1 = draw(DrawScatterCone);
        const float u2 = draw(DrawScatterAzimuth);
        ScatterDirection(n, c.scatter, u1, u2, d);
    }
    // Scatter redirects only the rebound part, whose speed stays e·q. The surface velocity is
    // added back because vt and q are relative to the surface.
    for (int i = 0; i < 3; ++i) out->velocity_out[i] = vt[i] + vs[i] + d[i] * (e * q);
    out->restitution_used = e;
    if (e > 0.0f) {
        out->state = SegmentFree;
    } else {
        // Must follow the velocity assignment above, which this call reads.
        SlideOrFree(c, m, contact, vt, out);
    }
}

// --- 2. Recording the contact in a path ---------------------------------------------------

void PlaceAtClearance(const ContactRecord& contact, float radius, float position[3])
{
    // The contact may lie at a distance other than the target, so only the difference is moved.
    // With radius 2 and distance 1.5 the lift is 0.5 plus the clearance.
    const float lift = radius + kContactClearance - contact.distance;
    for (int i = 0; i < 3; ++i) position[i] = contact.position[i] + contact.normal[i] * lift;
}

void ReleasedState(const ContactRecord& contact, float radius, float position[3], float velocity[3])
{
    PlaceAtClearance(contact, radius, position);
    const float* n = contact.normal;
    float relative[3];
    for (int i = 0; i < 3; ++i) relative[i] = contact.velocity[i] - contact.surface_velocity[i];
    // Zero when the particle is already separating, so an outward velocity passes through
    // unchanged.
    const float inward = std::min(0.0f, Dot3(n, relative));
    for (int i = 0; i < 3; ++i) velocity[i] = contact.velocity[i] - n[i] * inward;
}

void MakeSliding(const MotionParams& motion, const ColliderRecord& c, int32_t index, const ContactRecord& contact,
                 const float position[3], const float velocity[3], const float surface_velocity[3],
                 PathSegment* s)
{
    s->state = SegmentSliding;
    s->collider = index;
    ProjectMotionOntoContact(motion, c, contact, &s->motion);
    LocalDriveAcceleration(motion, contact.transform, contact.surface_velocity, s->local_force);
    // Local coordinates let the segment follow the collider's later motion without being
    // rewritten.
    ToColliderFrame(contact, position, s->position);
    InverseTransformVector(contact.transform, contact.normal, s->contact_normal);
    float relative[3], w[3];
    for (int i = 0; i < 3; ++i) relative[i] = velocity[i] - surface_velocity[i];
    InverseTransformVector(contact.transform, relative, w);
    const float along = Dot3(s->contact_normal, w);
    // Removing the normal part makes the slide start within the contact plane, even when the given
    // velocity runs into the surface.
    for (int i = 0; i < 3; ++i) s->velocity[i] = w[i] - s->contact_normal[i] * along;
    // Depends on the local normal and position set above, and describes the plane through the
    // particle's raised position.
    s->plane_offset = Dot3(s->contact_normal, s->position);
}

CollisionEvent ContactEvent(const ContactRecord& contact, const float velocity_out[3], int32_t index,
                            int32_t response)
{
    CollisionEvent event{};
    event.time = contact.time;
    // The event keeps the contact's own position, not the raised placement used by the next
    // segment.
    Copy3(contact.position, event.position);
    Copy3(contact.normal, event.normal);
    Copy3(contact.velocity, event.velocity_in);
    Copy3(velocity_out, event.velocity_out);
    event.collider = index;
    event.response = response;
    return event;
}

PathSegment& AppendPathSegment(const MotionParams& motion, double start, PathRecord* path)
{
    PathSegment& s = path->segments[path->segment_count++];
    // Clears whatever the slot held before, so fields the caller leaves alone start from their
    // defaults.
    s = PathSegment{};
    s.collider = -1;
    s.start = start;
    s.motion = motion;
    return s;
}

int32_t RecordCollisionEvent(const MotionParams& motion, const ColliderRecord* colliders, int32_t index,
                             const ContactRecord& contact, ParticleRandomFn random, const RandomState* random_state,
                             PathRecord* path)
{
    const ColliderRecord& c = colliders[index];
    ResponseResult r;
    // Has to run before the event is appended: event_count is then the number of earlier
    // collisions, which selects the random streams.
    ColliderResponse(c, motion, contact, path->event_count, random, random_state, &r);

    path->events[path->event_count++] = ContactEvent(contact, r.velocity_out, index, c.response);

    // Kill after Hits counts this collider's events, the new one included.
    if (c.kill_after_hits > 0) {
        int32_t hits = 0;
        // Hits on other colliders are skipped. With a limit of 3, two earlier events on this
        // collider and the new one kill the particle, whatever state the response chose.
        for (int32_t k = 0; k < path->event_count; ++k)
            if (path->events[k].collider == index) ++hits;
        if (hits >= c.kill_after_hits) r.state = SegmentDead;
    }

    PathSegment& s = AppendPathSegment(motion, contact.time, path);
    float vs[3];
    // Same scaling as in the response, so the slide's relative velocity is measured against the
    // surface motion that the response used.
    for (int i = 0; i < 3; ++i) vs[i] = contact.surface_velocity[i] * c.surface_velocity_factor;
    switch (r.state) {
        case SegmentSliding:
            MakeSliding(motion, c, index, contact, r.position_out, r.velocity_out, vs, &s);
            return 1;
        case SegmentStuck:
            s.state = SegmentStuck;
            s.collider = index;
            // Kept in the collider's frame, so a stuck particle is carried along.
            ToColliderFrame(contact, r.position_out, s.position);
            return 0;
        case SegmentDead:
            s.state = SegmentDead;
            Copy3(r.position_out, s.position);
            Copy3(r.velocity_out, s.velocity);
            path->killed = 1;
            path->kill_time = contact.time;
            return 0;
        default:
            s.state = SegmentFree;
            Copy3(r.position_out, s.position);
            Copy3(r.velocity_out, s.velocity);
            return 1;
    }
}

void StartSlideSegment(const MotionParams& motion, const ColliderRecord* colliders, int32_t index,
                       const ContactRecord& contact, PathRecord* path)
{
    const ColliderRecord& c = colliders[index];
    float p[3];
    PlaceAtClearance(contact, motion.radius, p);
    float vs[3];
    for (int i = 0; i < 3; ++i) vs[i] = contact.surface_velocity[i] * c.surface_velocity_factor;
    PathSegment& s = AppendPathSegment(motion, contact.time, path);
    // The incoming velocity is passed as it is, since MakeSliding drops its normal part; no
    // friction or restitution is applied.
    MakeSliding(motion, c, index, contact, p, contact.velocity, vs, &s);
}

// --- 3. Release from a moving rigid collider ----------------------------------------------

double RigidCarrySeparationTime(const ColliderRecord& c, const MotionParams& m, const PathSegment& s, double x,
                                double end, float position[3], float velocity[3])
{
    if (!ColliderHasSpeed(c) || !ColliderTrackMoves(c)) return -1.0;
    const TransformTrack& track = c.track;
    const double delta = track.interval;
    // Picks the first sample strictly after the segment's start: index 3.4 and index 3 both give
    // 4. It is at least 1 because the velocity before a sample needs the one preceding it.
    const int32_t first =
        std::max(1, int32_t(std::floor(TimeToSampleIndex(x + s.start, track.start, delta))) + 1);
    if (first > track.count - 1) return -1.0;

    for (int32_t index = first; index <= track.count - 1; ++index) {
        const double t = SampleIndexToTime(double(index), track.start, delta);
        // Track time is path time plus x, so this converts back to path time before comparing with
        // the segment's start and end.
        const double tau = t - x;
        if (tau > end) return -1.0;
        if (!(tau > s.start)) continue;

        // The particle's place on the surface and the surface's motion there.
        float q[3], u[3];
        if (s.state == SegmentSliding) {
            // A sliding particle has moved within the collider's frame since the segment began;
            // any other rider stays at its stored place.
            BallisticMotion(s.motion, s.position, s.velocity, tau - s.start, q, u);
        } else {
            Copy3(s.position, q);
            u[0] = u[1] = u[2] = 0.0f;
        }
        TransformSample before, at, after;
        TrackTransformAt(track, t - delta, &before);
        TrackTransformAt(track, t, &at);
        TrackTransformAt(track, t + delta, &after);
        float xb[3], xa[3], xn[3];
        TransformPoint(before, q, xb);
        TransformPoint(at, q, xa);
        TransformPoint(after, q, xn);
        float v_minus[3], v_plus[3];
        for (int i = 0; i < 3; ++i) {
            // One-sided velocities of the same surface point before and after the sample; their
            // difference over delta is the surface's acceleration there.
            v_minus[i] = float((double(xa[i]) - double(xb[i])) / delta);
            v_plus[i] = float((double(xn[i]) - double(xa[i])) / delta);
        }
        float N[3], own[3];
        TransformVector(at, s.contact_normal, N);
        OwnAcceleration(m, v_minus, own);
        float relative[3];
        // Own acceleration minus the surface's. If the surface's speed along the normal falls from
        // 1 to 0 with delta = 0.1, its acceleration is -10; a particle pulled inward at 9.8 lags
        // by 0.2 outward and separates.
        for (int i = 0; i < 3; ++i) relative[i] = own[i] - float((double(v_plus[i]) - double(v_minus[i])) / delta);
        if (Dot3(N, relative) > kReleaseAcceleration) {
            Copy3(xa, position);
            float turned[3];
            TransformVector(at, u, turned);
            // The particle leaves with the velocity the surface had before the sample, plus its
            // own sliding velocity turned into world axes.
            for (int i = 0; i < 3; ++i) velocity[i] = turned[i] + v_minus[i];
            return tau;
        }
    }
    return -1.0;
}
