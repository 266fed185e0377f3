// Sliding contact (see sliding_contact.h).
#include "sim/sliding_contact.h"

#include <algorithm>
#include <cmath>

#include "scene/distance_sequence.h"
#include "sim/collider_geometry.h"
#include "sim/moving_layers.h"
#include "sim/vec3.h"

namespace {

// Below this a drag rate counts as none, below kLeastAcceleration an
// acceleration.
constexpr float kLeastDrag = 1e-4f;
constexpr float kLeastAcceleration = 1e-6f;
// Outward normal acceleration that pulls a particle off a surface.
constexpr float kReleaseAcceleration = 0.001f;

constexpr int32_t kSearchSteps = 4096;
constexpr int32_t kSearchHalvings = 48;
constexpr double kTimeResolution = 1e-9;
// A drive reversal counts only after this much travel.
constexpr float kLeastReversalTravel = 0.05f;

// The grid's cell size for a layer collider with a grid, else 0.
float LayerCellSize(const ColliderRecord& c)
{
    const DistanceGrid* grid = ColliderLayerGrid(c);
    return grid ? grid->cell_size : 0.0f;
}

// The surface's height over the sliding particle at path time t: the local
// distance less the radius.
float SurfaceGap(const ColliderRecord& c, const PathSegment& s, double offset, double t)
{
    float p[3], v[3];
    SlidingLocalState(c, s, offset, t, p, v);
    int32_t side;
    return ColliderLocalDistance(c, p, offset + t, &side) - s.motion.radius;
}

}  // namespace

// --- 1. Deciding at a contact -----------------------------------------------------------

int32_t DecideContact(const ColliderRecord& c, const MotionParams& m, const ContactRecord& contact, float travel)
{
    if (c.response != ResponseReflect && c.response != ResponseSlide) return ContactRespond;
    const float* n = contact.normal;
    const float* s = contact.surface_velocity;
    const float k = m.drag_rate > 0.0f ? m.drag_rate : 0.0f;
    float vr[3], u[3], drive[3];
    for (int i = 0; i < 3; ++i) vr[i] = contact.velocity[i] - s[i];
    const float A = -Dot3(n, vr);  // approach speed
    for (int i = 0; i < 3; ++i) {
        u[i] = vr[i] + n[i] * A;
        drive[i] = k * (m.target_velocity[i] - contact.velocity[i]) + 2.0f * m.half_acceleration[i];
    }
    const float E = -Dot3(n, drive);  // how hard the motion presses into the surface

    // The curvature the surface may have over the distance slid, as a factor
    // on speed squared.
    const float e = LayerCellSize(c);
    float G = 0.0f;
    if (travel > 0.0f) G = 2.0f * (std::max(e / 2.0f, 0.5f) / 2.0f + kContactClearance) / (travel * travel);
    const float u2 = Dot3(u, u);

    const float rho = c.restitution;
    if (c.response == ResponseReflect && A > 0.0f && A >= c.rest_threshold && rho > 0.0f) {
        const float I = rho * A;  // rebound speed
        if (!(E > 0.0f && 0.4f * E > I * I)) {
            const float f = FrictionFactor(c, A, rho, u);
            const float K = u2 * f * f * G + E;
            if (E >= K) return ContactRespond;
            const float L = e / 2.0f;
            if (I * I >= 2.0f * K * std::max(L, 0.2f)) return ContactRespond;
        }
    }
    if (E > -kReleaseAcceleration || Dot3(n, s) > 0.0f) return ContactSlide;
    if (u2 * G + E > -kReleaseAcceleration) return ContactSlide;
    return ContactRelease;
}

// --- 2. Coming to rest -------------------------------------------------------------

double TimeToReachSpeed(const MotionParams& m, const float velocity[3], float speed)
{
    const double k = m.drag_rate;
    const double s = speed;
    if (!(k >= kLeastDrag)) {
        const bool unaccelerated = 2.0 * double(Length3(m.half_acceleration)) < kLeastAcceleration;
        return (s > double(Length3(velocity)) && unaccelerated) ? 0.0 : -1.0;
    }
    // From the terminal velocity v∞ the speed falls as |v∞| + D·e^(−k·t).
    double terminal2 = 0.0, gap2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double vi = double(m.target_velocity[i]) + 2.0 * double(m.half_acceleration[i]) / k;
        terminal2 += vi * vi;
        const double d = double(velocity[i]) - vi;
        gap2 += d * d;
    }
    const double terminal = std::sqrt(terminal2);
    if (s <= terminal) return -1.0;
    const double D = std::sqrt(gap2);
    if (s - terminal >= D) return 0.0;
    return std::log(D / (s - terminal)) / k;
}

// --- 3. Following the surface ------------------------------------------------------------

void SlidingLocalState(const ColliderRecord& c, const PathSegment& s, double offset, double t, float p[3], float v[3])
{
    // A layer whose content moves carries its riders along the normal; every
    // other surface keeps them on the contact plane.
    if ((s.state == SegmentSliding || s.state == SegmentCarried) && ColliderAnimatedSequence(c)) {
        SegmentStateOnMovingLayer(c, s, offset, offset + t, p, v);
        return;
    }
    SlidingSegmentLocalState(s, 0.0, t, p, v);
}

void SlidingStateAt(const ColliderRecord& c, const PathSegment& s, double offset, double t, float position[3],
                    float velocity[3])
{
    float lp[3], lv[3];
    SlidingLocalState(c, s, offset, t, lp, lv);
    TransformSample at;
    TrackTransformAt(c.track, offset + t, &at);
    TransformPoint(at, lp, position);
    float carried[3], turned[3];
    TrackPointVelocity(c.track, offset + t, lp, carried);
    TransformVector(at, lv, turned);
    for (int i = 0; i < 3; ++i) velocity[i] = carried[i] + turned[i];
}

void SlidingContactAt(const ColliderRecord& c, const PathSegment& s, double offset, double t, ContactRecord* out)
{
    out->time = t;
    out->abs_time = offset + t;
    SlidingStateAt(c, s, offset, t, out->position, out->velocity);
    out->distance = ColliderWorldDistance(c, out->position, out->abs_time, &out->transform, out->local_point,
                                          out->normal, &out->side);
    ColliderSurfaceVelocity(c, out->abs_time, out->local_point, out->normal, out->surface_velocity);
}

float SlideDriveMeasure(const ColliderRecord& c, const PathSegment& s, double offset, double t, float* pressing,
                        float* speed)
{
    float p[3], v[3], g[3];
    SlidingLocalState(c, s, offset, t, p, v);
    int32_t side;
    ColliderLocalGradient(c, p, offset + t, g, &side);
    const float* D = s.local_force;
    *pressing = -Dot3(g, D);
    *speed = Length3(v);
    return Dot3(v, D) - Dot3(v, g) * Dot3(g, D);
}

int32_t SlidingSurfaceSearch(const ColliderRecord& c, const PathSegment& s, double offset, double from, double to,
                             double* event_time, double* searched_to)
{
    const float e = LayerCellSize(c);
    const float step_gap = std::max(e, 1.0f);
    const float H = std::max(e / 2.0f, 0.5f);  // leaving the surface
    const float below = -H / 2.0f;              // running into it

    // The drive along the surface is watched for a reversal.
    const bool watch = s.motion.drag_rate > kLeastDrag && Length3(s.local_force) != 0.0f;
    const float drive = Length3(s.local_force);
    float remembered = 0.0f, last_speed = 0.0f;
    if (watch) {
        float pressing;
        remembered = SlideDriveMeasure(c, s, offset, from, &pressing, &last_speed) / 1e-20f;
    }

    double b = from, l = from;
    float h = 0.0f;
    bool found = false;
    for (int32_t step = 0; step < kSearchSteps; ++step) {
        if (searched_to) *searched_to = b;
        if (to < b) return SlidingNothing;
        float p[3], v[3];
        SlidingLocalState(c, s, offset, b, p, v);
        l = b + SafeStepBound(s.motion, v, step_gap, 0.0);
        if (const DistanceSequence* sequence = ColliderAnimatedSequence(c)) {
            // The surface's own motion bounds the step too, and a sample
            // where it appears or vanishes is stepped just past.
            const float rate = SequenceMaxRate(*sequence, offset + b, offset + l);
            if (rate > 0.0f) l = std::min(l, b + SafeStepBound(s.motion, v, step_gap, double(rate)));
            const double mark = NextMarkedFrameTime(*sequence, offset + b, offset + l);
            if (mark >= 0.0) l = mark - offset + kStepPastMark;
        }
        h = SurfaceGap(c, s, offset, l);
        if (h > H || h < below) {
            found = true;
            break;
        }
        if (watch) {
            float pressing, speed;
            const float measure = SlideDriveMeasure(c, s, offset, l, &pressing, &speed);
            const float value = measure / (last_speed * drive + 1e-20f);
            if (remembered > 0.001f && value <= 0.0f && pressing > 0.0f) {
                // The first time in [b, l] at which the drive turns.
                double lo = b, hi = l;
                for (int32_t i = 0; i < kSearchHalvings && hi - lo >= kTimeResolution; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    float pm, sm;
                    if (SlideDriveMeasure(c, s, offset, mid, &pm, &sm) <= 0.0f) {
                        hi = mid;
                    } else {
                        lo = mid;
                    }
                }
                if (hi > to) return SlidingNothing;
                float q[3], u[3];
                SlidingLocalState(c, s, offset, hi, q, u);
                const float moved[3] = {q[0] - s.position[0], q[1] - s.position[1], q[2] - s.position[2]};
                if (Length3(moved) >= kLeastReversalTravel) {
                    *event_time = hi;
                    return SlidingDriveReverses;
                }
            }
            remembered = value;
            last_speed = speed;
        }
        b = l;
    }
    if (!found) {
        if (searched_to) *searched_to = b;
        return SlidingNothing;
    }

    // Narrow the event down to the nanosecond.
    int32_t result = h > H ? SlidingLeaves : SlidingRunsInto;
    for (int32_t i = 0; i < kSearchHalvings && l - b >= kTimeResolution; ++i) {
        const double mid = 0.5 * (b + l);
        const float hm = SurfaceGap(c, s, offset, mid);
        if (hm > H) {
            result = SlidingLeaves;
            l = mid;
        } else if (hm < below) {
            result = SlidingRunsInto;
            l = mid;
        } else {
            b = mid;
        }
    }
    if (l > to) return SlidingNothing;
    *event_time = l;
    return result;
}

// --- 4. A piece's world state -------------------------------------------------------

bool PathSegmentStateAt(const PathSegment& segment, const ColliderRecord* colliders, double time_origin, double age,
                        float out_position[3], float out_velocity[3])
{
    if (segment.state == SegmentFree) {
        BallisticMotion(segment.motion, segment.position, segment.velocity, age - segment.start, out_position,
                        out_velocity);
        return true;
    }
    if (segment.state == SegmentDead || !colliders || segment.collider < 0) {
        Copy3(segment.position, out_position);
        Copy3(segment.velocity, out_velocity);
        return segment.state != SegmentDead;
    }
    // The state in the collider's frame, carried by its track.
    SlidingStateAt(colliders[segment.collider], segment, time_origin, age, out_position, out_velocity);
    return true;
}
