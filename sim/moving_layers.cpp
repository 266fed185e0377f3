// Moving layer colliders (see moving_layers.h).
#include "sim/moving_layers.h"

#include <algorithm>
#include <cmath>

#include "scene/distance_sequence.h"
#include "sim/collider_geometry.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

// Outward relative acceleration that throws a riding particle off.
constexpr float kReleaseAcceleration = 0.001f;

double FrameStart(const DistanceSequence& s, int64_t i)
{
    return SampleIndexToTime(double(i), s.start_time, s.frame_interval);
}

// The sample at or before absolute time t, at least 0 (far beyond the last
// sample: the sample count).
int64_t FrameAtOrBefore(const DistanceSequence& s, double t)
{
    const double i = std::floor(TimeToSampleIndex(t, s.start_time, s.frame_interval));
    if (!(i >= 0.0)) return 0;
    return i > double(s.frame_count) ? int64_t(s.frame_count) : int64_t(i);
}

// The riding piece's local point at absolute time m, moved along n by `lift`,
// and its local velocity.
void LiftedLocalState(const PathSegment& segment, double x, double m, float lift, float point[3], float velocity[3])
{
    SlidingSegmentLocalState(segment, x, m, point, velocity);
    for (int k = 0; k < 3; ++k) point[k] += segment.contact_normal[k] * lift;
}

// How fast a rider moves along its contact normal n between sample i and
// the next to stay on the surface at q: the surface's rate along its own
// normal N there. Where a rising surface meets the rider at a slant (a shape
// growing up beside it, 0.5 <= n·N < 1), lifting by the rate alone would
// leave the rider inside the shape: the rate is divided by n·N. Elsewhere
// (N is n, the normals point apart, or the surface recedes) the rate is the
// surface's own, and a receding surface costs no gradient.
double RideRate(const ColliderRecord& c, const DistanceSequence& s, int64_t i, const float q[3], const float n[3])
{
    const double g = SurfaceNormalRate(c, int32_t(i), q);
    if (!(g > 0.0)) return g;
    float N[3];
    SequenceGradient(s, q[0], q[1], q[2], FrameStart(s, i + 1), N);
    const double cosine = (c.invert ? -1.0 : 1.0) * double(Dot3(n, N));
    return cosine >= 0.5 && cosine < 1.0 ? g / cosine : g;
}

}  // namespace

double SurfaceNormalRate(const ColliderRecord& c, int32_t i, const float q[3])
{
    const DistanceSequence* s = ColliderAnimatedSequence(c);
    if (!s || i < 0 || i > s->frame_count - 2) return 0.0;
    const int32_t a = s->frame_grid[i], b = s->frame_grid[i + 1];
    if (a == b || a < 0 || b < 0) return 0.0;
    const float da = SequenceFrameDistanceExtruded(*s, a, q[0], q[1], q[2]);
    const float db = SequenceFrameDistanceExtruded(*s, b, q[0], q[1], q[2]);
    const double sign = c.invert ? 1.0 : -1.0;
    return double(db - da) * sign / s->frame_interval;
}

float IntegratedSurfaceDisplacement(const ColliderRecord& c, const PathSegment& segment, double x, double t,
                                    float* rate)
{
    if (rate) *rate = 0.0f;
    const DistanceSequence* s = ColliderAnimatedSequence(c);
    const double s0 = x + segment.start;
    if (!s || !(t > s0)) return 0.0f;

    // One rate per interval between samples, taken where the particle is at
    // the start of its part of the interval.
    int64_t i = FrameAtOrBefore(*s, s0);
    double sum = 0.0, g = 0.0, f = s0;
    while (i <= s->frame_count - 2) {
        const double m = std::max(FrameStart(*s, i), f);
        if (m >= t) break;
        float q[3], u[3];
        LiftedLocalState(segment, x, m, float(sum), q, u);
        g = RideRate(c, *s, i, q, segment.contact_normal);
        ++i;
        f = std::min(FrameStart(*s, i), t);
        if (m < f) sum += (f - m) * g;
        if (f >= t) break;
    }
    if (rate) *rate = t >= FrameStart(*s, s->frame_count - 1) ? 0.0f : float(g);
    return float(sum);
}

void SegmentStateOnMovingLayer(const ColliderRecord& c, const PathSegment& segment, double x, double t,
                               float position[3], float velocity[3])
{
    SlidingSegmentLocalState(segment, x, t, position, velocity);
    float rate = 0.0f;
    const float lift = IntegratedSurfaceDisplacement(c, segment, x, t, &rate);
    for (int k = 0; k < 3; ++k) {
        position[k] += segment.contact_normal[k] * lift;
        velocity[k] += segment.contact_normal[k] * rate;
    }
}

double AnimatedLayerSeparationTime(const ColliderRecord& c, const MotionParams& motion, const PathSegment& segment,
                                   double x, double lower, double end, float position[3], float velocity[3])
{
    const DistanceSequence* s = ColliderAnimatedSequence(c);
    if (!s) return -1.0;
    const double D = s->frame_interval;
    const int32_t count = s->frame_count;
    const double s0 = x + segment.start;
    int64_t i = FrameAtOrBefore(*s, s0);
    if (i > count - 1) return -1.0;
    const double lower_at = x + lower, end_at = x + end;
    const float* n = segment.contact_normal;
    const float k = motion.drag_rate > 0.0f ? motion.drag_rate : 0.0f;
    double sum = 0.0, previous_rate = 0.0, f = s0;

    for (;;) {
        const double l = FrameStart(*s, i);
        if (l > end_at) return -1.0;
        const double m = std::max(l, f);
        float q[3], u[3];
        LiftedLocalState(segment, x, m, float(sum), q, u);
        const double B = i <= count - 2 ? RideRate(c, *s, i, q, n) : 0.0;

        // At the sample's start: does the surface, rigid motion and shape
        // change together, accelerate away faster than the particle does?
        if (l > lower_at && l > s0) {
            TransformSample M;
            TrackTransformAt(c.track, l, &M);
            float N[3], uw[3], v_minus[3], v_plus[3];
            TransformVector(M, n, N);
            TransformVector(M, u, uw);
            TrackPointVelocity(c.track, l - D / 2.0, q, v_minus);
            TrackPointVelocity(c.track, l + D / 2.0, q, v_plus);
            float Vm[3], Vp[3], relative[3];
            for (int j = 0; j < 3; ++j) {
                Vm[j] = N[j] * float(previous_rate) + uw[j] + v_minus[j];
                Vp[j] = N[j] * float(B) + uw[j] + v_plus[j];
                const float own = k * (motion.target_velocity[j] - Vm[j]) + 2.0f * motion.half_acceleration[j];
                relative[j] = own - float(double(Vp[j] - Vm[j]) / D);
            }
            if (Dot3(N, relative) > kReleaseAcceleration) {
                TransformPoint(M, q, position);
                Copy3(Vm, velocity);
                return l - x;
            }
        }

        // The next sample has no surface: released half a sample later.
        if (i <= count - 2 && s->frame_grid[i] >= 0 && s->frame_grid[i + 1] < 0) {
            const double lh = l + D / 2.0;
            if (lh > lower_at && lh > s0 && lh <= end_at) {
                float p[3], pu[3];
                LiftedLocalState(segment, x, lh, float(sum), p, pu);
                TransformSample M;
                TrackTransformAt(c.track, lh, &M);
                TransformPoint(M, p, position);
                float carried[3], turned[3];
                TrackPointVelocity(c.track, lh, p, carried);
                TransformVector(M, pu, turned);
                for (int j = 0; j < 3; ++j) velocity[j] = carried[j] + turned[j];
                return lh - x;
            }
        }

        if (i == count - 1) {
            f = m;
        } else {
            f = FrameStart(*s, i + 1);
            if (m < f) sum += (f - m) * B;
        }
        previous_rate = B;
        if (++i > count - 1) return -1.0;
    }
}
