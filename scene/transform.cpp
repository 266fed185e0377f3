/*
 * Blends, nests and differentiates rigid samples, and condenses the WORLD group's angles and
 * positions into axes and rates. A lookup at a time goes through SampleTrackTransform, which
 * clamps to the ends of the track and restores a rotation after blending; TrackTransformAt does
 * this for the track and its parent and composes the two. Velocities are differences of two such
 * lookups, while the speed limits and the stillness test walk the stored samples directly.
 * TrackMoves guards the divisions by the interval. No state is kept between calls.
 */
#include "scene/transform.h"

#include <algorithm>
#include <cmath>

#include "scene/camera.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

// Row-major 3×3 product a·b.
void MultiplyBasis(const float a[9], const float b[9], float out[9])
{
    // The product is built in a local array so that `out` may be the same array as `a` or `b`.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3 + 0] * b[0 * 3 + j] + a[i * 3 + 1] * b[1 * 3 + j] + a[i * 3 + 2] * b[2 * 3 + j];
    std::copy(r, r + 9, out);
}

void MultiplyBasisVector(const float b[9], const float v[3], float out[3])
{
    // All three sums are finished before the first write, so TransformPoint and TransformVector
    // also work in place, with `out` the same array as the input.
    const float x = b[0] * v[0] + b[1] * v[1] + b[2] * v[2];
    const float y = b[3] * v[0] + b[4] * v[1] + b[5] * v[2];
    const float z = b[6] * v[0] + b[7] * v[1] + b[8] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// `v` minus its part along the unit vector `axis`, normalised; false when
// nothing is left.
bool OrthogonalUnit(const float v[3], const float axis[3], float out[3])
{
    const float along = Dot3(v, axis);
    out[0] = v[0] - along * axis[0];
    out[1] = v[1] - along * axis[1];
    out[2] = v[2] - along * axis[2];
    return Normalize3(out) > 0.0f;
}

// Turns a blended basis back into a rotation: Gram-Schmidt on the first two
// columns, the third their cross product. A column that vanishes in the blend
// (samples turned by a half turn) falls back to the unit axis it stands for,
// taken orthogonal to the columns before it.
void OrthonormaliseBasis(float basis[9])
{
    float c0[3] = {basis[0], basis[3], basis[6]};
    float c1[3] = {basis[1], basis[4], basis[7]};
    // Written as a negated comparison so that a length that is not a number also takes the
    // fallback. Halfway between the identity and a half turn about z, the first two columns cancel
    // to zero; the fallbacks then give x = (1, 0, 0), y = (0, 1, 0) and the cross product z = (0,
    // 0, 1).
    if (!(Normalize3(c0) > 0.0f)) {
        c0[0] = 1.0f;
        c0[1] = 0.0f;
        c0[2] = 0.0f;
    }
    float u1[3];
    if (!OrthogonalUnit(c1, c0, u1)) {
        const float unit_y[3] = {0.0f, 1.0f, 0.0f};
        const float unit_z[3] = {0.0f, 0.0f, 1.0f};
        // The y axis leaves nothing only when c0 lies along it, and then the z axis is already
        // orthogonal to c0, so the second result needs no check.
        if (!OrthogonalUnit(unit_y, c0, u1)) OrthogonalUnit(unit_z, c0, u1);
    }
    float c2[3];
    // The blended third column is never read. Taking c0 × u1 keeps the basis right-handed, so the
    // result is a rotation and not a mirror image.
    Cross3(c0, u1, c2);
    for (int r = 0; r < 3; ++r) {
        basis[r * 3 + 0] = c0[r];
        basis[r * 3 + 1] = u1[r];
        basis[r * 3 + 2] = c2[r];
    }
}

// False for an interval that is zero, negative or not a number. Only the track itself is examined,
// not its parent.
bool TrackMoves(const TransformTrack& track) { return track.samples && track.count > 1 && track.interval > 0.0; }

}  // namespace

TransformSample IdentityTransform()
{
    return TransformSample{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

void TransformPoint(const TransformSample& s, const float q[3], float out[3])
{
    MultiplyBasisVector(s.basis, q, out);
    for (int k = 0; k < 3; ++k) out[k] += s.translation[k];
}

void TransformVector(const TransformSample& s, const float v[3], float out[3])
{
    MultiplyBasisVector(s.basis, v, out);
}

void SampleTrackTransform(const TransformTrack& track, double t, TransformSample* out)
{
    if (!track.samples || track.count < 1) {
        *out = IdentityTransform();
        return;
    }
    if (!TrackMoves(track)) {
        *out = track.samples[0];
        return;
    }

    double s = TimeToSampleIndex(t, track.start, track.interval);
    const double last = double(track.count - 1);
    // Both clamps must come before the conversion to int32_t, since converting a value that is out
    // of range or not a number is undefined.
    if (!(s >= 0.0)) s = 0.0;  // also a time that is not a number
    if (s > last) s = last;
    const int32_t i = int32_t(std::floor(s));
    const float f = float(s - double(i));
    const TransformSample& a = track.samples[i];
    // At the last sample there is no successor, so it is blended with itself. With four samples, s
    // = 2.25 blends samples 2 and 3 with f = 0.25, and s = 3 uses sample 3 twice.
    const TransformSample& b = track.samples[i + 1 < track.count ? i + 1 : i];

    TransformSample r;
    for (int k = 0; k < 3; ++k) r.translation[k] = a.translation[k] + (b.translation[k] - a.translation[k]) * f;
    for (int k = 0; k < 9; ++k) r.basis[k] = a.basis[k] + (b.basis[k] - a.basis[k]) * f;
    // An element-wise blend of two rotations is in general not a rotation. The inverse transforms
    // use the transpose as the inverse, which holds only for an orthonormal basis.
    OrthonormaliseBasis(r.basis);
    *out = r;
}

void TrackTransformAt(const TransformTrack& track, double t, TransformSample* out)
{
    TransformSample own;
    SampleTrackTransform(track, t, &own);
    if (!track.parent) {
        *out = own;
        return;
    }

    // The parent's rotation acts about the pivot c:
    // T' = c + P.T + P.B·(T − c), B' = P.B·B.
    TransformSample parent;
    // SampleTrackTransform ignores the parent's own parent, which is what limits nesting to one
    // level.
    SampleTrackTransform(*track.parent, t, &parent);
    const float* c = track.pivot;
    // The pivot comes from the child track. For a pivot (10, 0, 0), an own translation (12, 0, 0)
    // and a parent that makes a quarter turn about z without moving, the offset (2, 0, 0) turns
    // into (0, 2, 0) and the result is (10, 2, 0).
    const float offset[3] = {own.translation[0] - c[0], own.translation[1] - c[1], own.translation[2] - c[2]};
    float turned[3];
    MultiplyBasisVector(parent.basis, offset, turned);
    TransformSample r;
    for (int k = 0; k < 3; ++k) r.translation[k] = c[k] + parent.translation[k] + turned[k];
    MultiplyBasis(parent.basis, own.basis, r.basis);
    *out = r;
}

namespace {

bool SamplesAreEqual(const TransformTrack& track)
{
    if (!TrackMoves(track)) return true;
    const TransformSample& first = track.samples[0];
    for (int32_t i = 1; i < track.count; ++i) {
        const TransformSample& s = track.samples[i];
        // The comparison is exact, without a tolerance, and a component that is not a number
        // counts as a difference, so such a track is never reported as still.
        for (int k = 0; k < 3; ++k)
            if (!(s.translation[k] == first.translation[k])) return false;
        for (int k = 0; k < 9; ++k)
            if (!(s.basis[k] == first.basis[k])) return false;
    }
    return true;
}

}  // namespace

bool TrackHoldsStill(const TransformTrack& track)
{
    return SamplesAreEqual(track) && (!track.parent || SamplesAreEqual(*track.parent));
}

void TrackPointVelocity(const TransformTrack& track, double t, const float q[3], float velocity[3],
                        const TransformSample* still)
{
    velocity[0] = velocity[1] = velocity[2] = 0.0f;
    if (!TrackMoves(track)) return;

    const double h = track.interval / 2.0;
    TransformSample a, b;
    // Both ends share one transform here, so the difference below comes out as zero without any
    // sampling.
    if (still) {
        a = b = *still;
    } else {
        TrackTransformAt(track, t - h, &a);
        TrackTransformAt(track, t + h, &b);
    }
    float pa[3], pb[3];
    TransformPoint(a, q, pa);
    TransformPoint(b, q, pb);
    const float span = float(2.0 * h);
    for (int k = 0; k < 3; ++k) velocity[k] = (pb[k] - pa[k]) / span;
}

void TrackMaxSpeeds(const TransformTrack& track, float* linear_speed, float* angular_speed)
{
    *linear_speed = 0.0f;
    *angular_speed = 0.0f;
    if (!TrackMoves(track)) return;

    // A turn by θ changes the basis by ‖ΔB‖ = 2√2·sin(θ/2).
    const double chord_limit = 2.0 * std::sqrt(2.0);
    double linear = 0.0, angular = 0.0;
    for (int32_t i = 0; i + 1 < track.count; ++i) {
        const TransformSample& a = track.samples[i];
        const TransformSample& b = track.samples[i + 1];
        double moved = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Widened to double before subtracting, so the small change between two neighbouring
            // samples is not rounded again. Only the track's own samples are measured; a parent's
            // motion is not included.
            const double d = double(b.translation[k]) - double(a.translation[k]);
            moved += d * d;
        }
        double turned = 0.0;
        for (int k = 0; k < 9; ++k) {
            const double d = double(b.basis[k]) - double(a.basis[k]);
            turned += d * d;
        }
        const double l = std::sqrt(moved) / track.interval;
        // The factor 2.5 is 2, for the half angle, times the 1.25 margin. A quarter turn gives
        // ‖ΔB‖ = 2, so asin(0.7071) = 0.785, and over 0.5 s the result is 3.93 rad/s against 3.14
        // for an even turn. Rounding can push the ratio for a half turn just above 1, where asin
        // has no value, hence the min.
        const double w = 2.5 * std::asin(std::min(1.0, std::sqrt(turned) / chord_limit)) / track.interval;
        linear = std::max(linear, l);
        angular = std::max(angular, w);
    }
    *linear_speed = float(linear);
    *angular_speed = float(angular);
}

namespace {

// The three axes of R = Rz·Ry·Rx, x, y, z in order.
void AxesFromAngles(const float angles[3], float axes[9])
{
    EulerToBasis(angles[0], angles[1], angles[2], axes, axes + 3);
    Cross3(axes, axes + 3, axes + 6);
}

}  // namespace

void WorldGroupBasis(const WorldGroupInputs& world, WorldTransform* out)
{
    WorldTransform w{};
    w.active = world.world_active;
    w.moving = world.world_moves;

    float axes[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    if (w.active) AxesFromAngles(world.world_rotation, axes);
    std::copy(axes, axes + 3, w.x_axis);
    std::copy(axes + 3, axes + 6, w.y_axis);
    std::copy(axes + 6, axes + 9, w.z_axis);
    // The axes are stored one after another, x then y then z, unlike TransformSample::basis, which
    // is stored by rows. Open and close start as copies of the frame time so that they hold usable
    // values when nothing moves.
    std::copy(axes, axes + 9, w.axes_open);
    std::copy(axes, axes + 9, w.axes_close);
    for (int k = 0; k < 3; ++k) {
        w.position[k] = float(world.world_position[k]);
        w.position_open[k] = w.position[k];
        w.position_close[k] = w.position[k];
    }

    if (w.moving) {
        AxesFromAngles(world.world_rotation_open, w.axes_open);
        AxesFromAngles(world.world_rotation_close, w.axes_close);
        for (int k = 0; k < 3; ++k) {
            w.position_open[k] = float(world.world_position_open[k]);
            w.position_close[k] = float(world.world_position_close[k]);
            // Summed from the angles and not from the axes, because a full turn within the shutter
            // brings the axes back to where they began but still counts here as about 6.28.
            w.rotation_change += std::fabs(world.world_rotation_close[k] - world.world_rotation_open[k]);
        }
        // Rates per second over the shutter; a shutter of no length has none.
        if (world.shutter_duration > 0.0) {
            // Host units cancel, leaving one over the shutter length in seconds: a time scale of
            // 600 with a shutter of 10 units gives 60 per second.
            const double r = world.time_scale / world.shutter_duration;
            for (int k = 0; k < 9; ++k) w.axis_rates[k] = float((w.axes_close[k] - w.axes_open[k]) * r);
            // The positions are subtracted as doubles and narrowed afterwards, which keeps small
            // movements far from the origin that the float copies could round away.
            for (int k = 0; k < 3; ++k)
                w.origin_velocity[k] = float((world.world_position_close[k] - world.world_position_open[k]) * r);
        }
    }
    *out = w;
}
