// Transform samples, tracks sampled over time, and the WORLD group summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "scene/camera.h"
#include "scene/transform.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TransformSample Sample(float tx, float ty, float tz, float rx = 0, float ry = 0, float rz = 0)
{
    TransformSample s{{tx, ty, tz}, {}};
    EulerToRotation(rx, ry, rz, s.basis);
    return s;
}

void ExpectSample(const TransformSample& got, const TransformSample& want, float tolerance, const char* what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.translation[k], want.translation[k], tolerance) << what << " T" << k;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(got.basis[k], want.basis[k], tolerance) << what << " B" << k;
}

TransformTrack Track(const TransformSample* samples, int32_t count, double start, double interval)
{
    return TransformTrack{samples, count, start, interval, nullptr, {0, 0, 0}};
}

// --- Samples -----------------------------------------------------------------

TEST(TransformSample, MapsLocalToWorldAndBack)
{
    // A quarter turn about z: local x is world y, local y is world −x.
    const TransformSample s = Sample(10, 20, 30, 0, 0, kPi / 2);
    const float q[3] = {1, 2, 3};
    float p[3], back[3], v[3], v_back[3];
    TransformPoint(s, q, p);
    EXPECT_NEAR(p[0], 8.0f, 1e-5f);
    EXPECT_NEAR(p[1], 21.0f, 1e-5f);
    EXPECT_NEAR(p[2], 33.0f, 1e-5f);
    InverseTransformPoint(s, p, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], q[k], 1e-5f);

    TransformVector(s, q, v);
    EXPECT_NEAR(v[0], -2.0f, 1e-6f);
    EXPECT_NEAR(v[1], 1.0f, 1e-6f);
    EXPECT_NEAR(v[2], 3.0f, 1e-6f);
    InverseTransformVector(s, v, v_back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v_back[k], q[k], 1e-6f);

    // A general rotation round trips too.
    const TransformSample g = Sample(-4, 5, 6, 0.4f, -1.2f, 2.3f);
    TransformPoint(g, q, p);
    InverseTransformPoint(g, p, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], q[k], 1e-5f);
}

// --- Tracks --------------------------------------------------------------------

TEST(TransformTrack, OneSampleHoldsAtEveryTime)
{
    const TransformSample only = Sample(1, 2, 3, 0.1f, 0.2f, 0.3f);
    for (double interval : {0.04, 0.0}) {
        const TransformTrack track = Track(&only, 1, 0.5, interval);
        for (double t : {-10.0, 0.5, 0.77, 1e6}) {
            TransformSample out;
            SampleTrackTransform(track, t, &out);
            ExpectSample(out, only, 0.0f, "one sample");
        }
        float velocity[3] = {9, 9, 9};
        const float q[3] = {4, 5, 6};
        TrackPointVelocity(track, 0.6, q, velocity);
        for (float v : velocity) EXPECT_EQ(v, 0.0f);
        float linear = 9, angular = 9;
        TrackMaxSpeeds(track, &linear, &angular);
        EXPECT_EQ(linear, 0.0f);
        EXPECT_EQ(angular, 0.0f);
    }
}

TEST(TransformTrack, BlendsBetweenSamplesAndHoldsAtTheEnds)
{
    const TransformSample samples[3] = {Sample(0, 0, 0), Sample(10, 0, 0), Sample(10, 20, 0)};
    const TransformTrack track = Track(samples, 3, 1.0, 0.5);
    const struct {
        double t;
        float x, y;
    } cases[] = {{-4.0, 0, 0}, {1.0, 0, 0}, {1.25, 5, 0}, {1.5, 10, 0}, {1.875, 10, 15}, {2.0, 10, 20},
                 {99.0, 10, 20}, {std::nan(""), 0, 0}};
    for (auto& c : cases) {
        TransformSample out;
        SampleTrackTransform(track, c.t, &out);
        ExpectSample(out, Sample(c.x, c.y, 0), 1e-5f, "blend");
    }
}

TEST(TransformTrack, BlendedBasesAreRotations)
{
    // Halfway through a quarter turn about z: an eighth turn.
    const TransformSample quarter[2] = {Sample(0, 0, 0), Sample(0, 0, 0, 0, 0, kPi / 2)};
    TransformSample out;
    SampleTrackTransform(Track(quarter, 2, 0.0, 1.0), 0.5, &out);
    ExpectSample(out, Sample(0, 0, 0, 0, 0, kPi / 4), 1e-6f, "eighth turn");

    // Halfway through an exact half turn about z the blended x and y columns
    // vanish: the basis falls back to the identity.
    TransformSample half_z = Sample(0, 0, 0);
    half_z.basis[0] = -1.0f;
    half_z.basis[4] = -1.0f;
    const TransformSample half[2] = {Sample(0, 0, 0), half_z};
    SampleTrackTransform(Track(half, 2, 0.0, 1.0), 0.5, &out);
    ExpectSample(out, Sample(0, 0, 0), 0.0f, "half turn about z");

    // An exact half turn about y keeps y but loses x and z: x falls back to
    // (1, 0, 0), and the basis is again the identity.
    TransformSample half_y = Sample(0, 0, 0);
    half_y.basis[0] = -1.0f;
    half_y.basis[8] = -1.0f;
    const TransformSample halves_y[2] = {Sample(0, 0, 0), half_y};
    SampleTrackTransform(Track(halves_y, 2, 0.0, 1.0), 0.5, &out);
    ExpectSample(out, Sample(0, 0, 0), 0.0f, "half turn about y");
}

TEST(TransformTrack, DegenerateSecondColumnStaysARotation)
{
    // The x column survives as world y while the y column vanishes: the
    // fallback second axis is taken orthogonal to the first, so the basis
    // keeps three unit axes instead of collapsing.
    TransformSample a = Sample(0, 0, 0);
    TransformSample b = Sample(0, 0, 0);
    const float a_basis[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};   // x → y, y → x, z → −z
    const float b_basis[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};   // x → y, y → −x, z → z
    std::copy(a_basis, a_basis + 9, a.basis);
    std::copy(b_basis, b_basis + 9, b.basis);
    const TransformSample samples[2] = {a, b};
    TransformSample out;
    SampleTrackTransform(Track(samples, 2, 0.0, 1.0), 0.5, &out);
    // x axis world y; y axis orthogonal to it; z = x × y.
    EXPECT_NEAR(out.basis[3], 1.0f, 1e-6f);
    for (int c = 0; c < 3; ++c) {
        const float len = std::sqrt(out.basis[c] * out.basis[c] + out.basis[3 + c] * out.basis[3 + c] +
                                    out.basis[6 + c] * out.basis[6 + c]);
        EXPECT_NEAR(len, 1.0f, 1e-6f) << "column " << c;
    }
    const float dot01 = out.basis[0] * out.basis[1] + out.basis[3] * out.basis[4] + out.basis[6] * out.basis[7];
    EXPECT_NEAR(dot01, 0.0f, 1e-6f);
}

TEST(TransformTrack, ParentTurnsAboutThePivot)
{
    const TransformSample parent_sample = Sample(1, 2, 3, 0, 0, kPi / 2);
    const TransformSample grandparent_sample = Sample(1000, 1000, 1000);
    const TransformTrack grandparent = Track(&grandparent_sample, 1, 0.0, 1.0);
    TransformTrack parent = Track(&parent_sample, 1, 0.0, 1.0);
    parent.parent = &grandparent;  // not followed

    const TransformSample child_sample = Sample(10, 0, 0, 0.3f, 0, 0);
    TransformTrack child = Track(&child_sample, 1, 0.0, 1.0);
    child.parent = &parent;

    const struct {
        float pivot[3];
        float translation[3];
    } cases[] = {
        // c + P.T + P.B·(T − c): a quarter turn of (10, 0, 0) − c about c.
        {{0, 0, 0}, {1, 12, 3}},
        {{5, 0, 0}, {6, 7, 3}},
        {{10, 0, 0}, {11, 2, 3}},
    };
    for (auto& c : cases) {
        std::copy(c.pivot, c.pivot + 3, child.pivot);
        TransformSample out;
        TrackTransformAt(child, 0.0, &out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.translation[k], c.translation[k], 1e-5f) << "pivot " << c.pivot[0];
        // Basis P.B·T.B: the child's x turn, then the parent's z turn.
        const TransformSample rotation = Sample(0, 0, 0, 0.3f, 0, kPi / 2);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(out.basis[k], rotation.basis[k], 1e-6f);
    }
}

// A track holds still when every sample of it and of its parent is equal:
// then TrackTransformAt gives one transform at every time.
TEST(TransformTrack, HoldsStillOnlyWhenItAndItsParentHaveEqualSamples)
{
    const TransformSample a = Sample(10, 20, 30, 0.3f, 0.2f, 0.1f), b = Sample(10, 20, 31, 0.3f, 0.2f, 0.1f);
    const TransformSample same[3] = {a, a, a}, moved_last[3] = {a, a, b}, turned[3] = {a, a, Sample(10, 20, 30)};
    const TransformTrack still_parent = Track(same, 3, 0.0, 0.5), moving_parent = Track(moved_last, 3, 0.0, 0.5);
    const struct {
        const char* what;
        const TransformSample* samples;
        int32_t count;
        const TransformTrack* parent;
        bool still;
    } cases[] = {
        {"one sample", &a, 1, nullptr, true},
        {"no samples", nullptr, 0, nullptr, true},
        {"three equal samples", same, 3, nullptr, true},
        {"the last sample moved", moved_last, 3, nullptr, false},
        {"the last sample turned", turned, 3, nullptr, false},
        {"equal samples in a still parent", same, 3, &still_parent, true},
        {"one sample in a moving parent", &a, 1, &moving_parent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransformTrack track = Track(c.samples, c.count, 0.0, 0.5);
        track.parent = c.parent;
        track.pivot[0] = 7.0f;
        EXPECT_EQ(TrackHoldsStill(track), c.still);
        if (!c.still) continue;
        TransformSample first, later;
        TrackTransformAt(track, -1.0, &first);
        for (const double t : {0.0, 0.2, 0.5, 0.77, 1.0, 5.0}) {
            TrackTransformAt(track, t, &later);
            EXPECT_EQ(std::memcmp(&first, &later, sizeof first), 0) << t;
        }
    }
}

TEST(TransformTrack, PointVelocityIsTheCentralDifference)
{
    // Moving 10 units per second along x and 4 along z; samples one second apart.
    const TransformSample samples[3] = {Sample(0, 0, 0), Sample(10, 0, 4), Sample(20, 0, 8)};
    const TransformTrack track = Track(samples, 3, 0.0, 1.0);
    const float q[3] = {3, 4, 5};
    for (double t : {0.5, 1.0, 1.5}) {
        float v[3];
        TrackPointVelocity(track, t, q, v);
        EXPECT_NEAR(v[0], 10.0f, 1e-5f) << t;
        EXPECT_NEAR(v[1], 0.0f, 1e-5f) << t;
        EXPECT_NEAR(v[2], 4.0f, 1e-5f) << t;
    }

    // Carried by a parent that turns a quarter turn per second about z.
    const TransformSample turn[2] = {Sample(0, 0, 0), Sample(0, 0, 0, 0, 0, kPi / 2)};
    const TransformTrack parent = Track(turn, 2, 0.0, 1.0);
    const TransformSample still[2] = {Sample(0, 0, 0), Sample(0, 0, 0)};
    TransformTrack child = Track(still, 2, 0.0, 1.0);
    child.parent = &parent;
    // Over [0, 1] the point (1, 0, 0) goes from (1, 0, 0) to (0, 1, 0).
    float v[3];
    const float unit_x[3] = {1, 0, 0};
    TrackPointVelocity(child, 0.5, unit_x, v);
    EXPECT_NEAR(v[0], -1.0f, 1e-5f);
    EXPECT_NEAR(v[1], 1.0f, 1e-5f);
    EXPECT_NEAR(v[2], 0.0f, 1e-5f);
}

TEST(TransformTrack, MaxSpeedsBoundTheFastestInterval)
{
    // A quarter turn per interval about each axis, translation fixed:
    // linear 0, angular 2.5·(π/4)/interval.
    const double interval = 0.25;
    const float quarter = kPi / 2;
    const float axes[3][3] = {{quarter, 0, 0}, {0, quarter, 0}, {0, 0, quarter}};
    for (const auto& a : axes) {
        const TransformSample samples[3] = {Sample(5, 5, 5), Sample(5, 5, 5, a[0], a[1], a[2]),
                                            Sample(5, 5, 5, 2 * a[0], 2 * a[1], 2 * a[2])};
        float linear = -1, angular = -1;
        TrackMaxSpeeds(Track(samples, 3, 0.0, interval), &linear, &angular);
        EXPECT_EQ(linear, 0.0f);
        EXPECT_NEAR(angular, 2.5 * (std::numbers::pi / 4) / interval, 1e-4);
    }

    // The fastest of several moves; a half turn and more saturates at 2.5·π/2.
    const TransformSample moves[4] = {Sample(0, 0, 0), Sample(3, 4, 0), Sample(3, 4, 12, 0, 0, kPi),
                                      Sample(3, 4, 12, 0, 0, kPi)};
    float linear = -1, angular = -1;
    TrackMaxSpeeds(Track(moves, 4, 0.0, 0.5), &linear, &angular);
    EXPECT_NEAR(linear, 12.0f / 0.5f, 1e-5f);
    EXPECT_NEAR(angular, 2.5 * (std::numbers::pi / 2) / 0.5, 5e-3);

    // No positive interval: nothing moves.
    TrackMaxSpeeds(Track(moves, 4, 0.0, 0.0), &linear, &angular);
    EXPECT_EQ(linear, 0.0f);
    EXPECT_EQ(angular, 0.0f);
}

// --- The WORLD group -------------------------------------------------------

void ExpectAxes(const float got[9], const float want[9], const char* what)
{
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << what << " " << k;
}

// The frame-time x, y and z axes, one after the other.
void FrameAxes(const WorldTransform& w, float axes[9])
{
    std::copy(w.x_axis, w.x_axis + 3, axes);
    std::copy(w.y_axis, w.y_axis + 3, axes + 3);
    std::copy(w.z_axis, w.z_axis + 3, axes + 6);
}

TEST(WorldGroupBasis, IdleWorldIsTheIdentity)
{
    WorldGroupInputs in{};
    in.world_position[0] = 7;
    in.world_position[1] = -8;
    in.world_position[2] = 9;
    in.world_rotation[2] = 1.0f;  // ignored while not active
    in.time_scale = 30;
    in.shutter_duration = 15;
    WorldTransform w;
    WorldGroupBasis(in, &w);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(w.moving, 0);
    float frame[9];
    FrameAxes(w, frame);
    ExpectAxes(frame, identity, "frame");
    ExpectAxes(w.axes_open, identity, "open");
    ExpectAxes(w.axes_close, identity, "close");
    for (float r : w.axis_rates) EXPECT_EQ(r, 0.0f);
    for (float v : w.origin_velocity) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(w.rotation_change, 0.0f);
    const float position[3] = {7, -8, 9};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.position[k], position[k]);
        EXPECT_EQ(w.position_open[k], position[k]);
        EXPECT_EQ(w.position_close[k], position[k]);
    }
}

TEST(WorldGroupBasis, MovingWorldRatesPerSecond)
{
    WorldGroupInputs in{};
    in.world_active = 1;
    in.world_moves = 1;
    in.world_rotation[2] = kPi / 4;  // frame time
    in.world_rotation_close[2] = kPi / 2;
    in.world_rotation_close[0] = -0.25f;
    in.world_position[0] = 5;
    in.world_position_close[0] = 10;
    in.world_position_close[1] = 20;
    in.world_position_close[2] = 30;
    in.time_scale = 30;        // units per second
    in.shutter_duration = 15;  // half a second
    WorldTransform w;
    WorldGroupBasis(in, &w);

    EXPECT_EQ(w.active, 1);
    EXPECT_EQ(w.moving, 1);
    // Frame-time axes: an eighth turn about z.
    const float c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    const float frame_axes[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    float frame[9];
    FrameAxes(w, frame);
    ExpectAxes(frame, frame_axes, "frame");
    const float open_axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ExpectAxes(w.axes_open, open_axes, "open");
    float close_axes[9];
    EulerToBasis(-0.25f, 0, kPi / 2, close_axes, close_axes + 3);
    close_axes[6] = close_axes[1] * close_axes[5] - close_axes[2] * close_axes[4];
    close_axes[7] = close_axes[2] * close_axes[3] - close_axes[0] * close_axes[5];
    close_axes[8] = close_axes[0] * close_axes[4] - close_axes[1] * close_axes[3];
    ExpectAxes(w.axes_close, close_axes, "close");
    // Rates: (close − open) × 30/15.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(w.axis_rates[k], (close_axes[k] - open_axes[k]) * 2.0f, 1e-5f) << k;
    EXPECT_FLOAT_EQ(w.origin_velocity[0], 20.0f);
    EXPECT_FLOAT_EQ(w.origin_velocity[1], 40.0f);
    EXPECT_FLOAT_EQ(w.origin_velocity[2], 60.0f);
    EXPECT_FLOAT_EQ(w.rotation_change, 0.25f + kPi / 2);
    EXPECT_EQ(w.position[0], 5.0f);
    EXPECT_EQ(w.position_open[0], 0.0f);
    EXPECT_EQ(w.position_close[2], 30.0f);

    // A shutter of no length has no rates.
    in.shutter_duration = 0;
    WorldGroupBasis(in, &w);
    for (float r : w.axis_rates) EXPECT_EQ(r, 0.0f);
    for (float v : w.origin_velocity) EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(w.rotation_change, 0.25f + kPi / 2);
}

TEST(WorldGroupBasis, ReadsTheFieldsOfAFrameState)
{
    // Any record with the frame state's field names.
    struct Frame {
        uint8_t world_active = 1;
        double world_position[3] = {1, 2, 3};
        float world_rotation[3] = {0, 0, std::numbers::pi_v<float> / 2};
        uint8_t world_moves = 0;
        float world_rotation_open[3] = {};
        float world_rotation_close[3] = {};
        double world_position_open[3] = {};
        double world_position_close[3] = {};
        double time_scale = 24;
        double shutter_duration = 12;
    } frame;
    WorldTransform w;
    WorldGroupBasis(frame, &w);
    const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    float frame_axes[9];
    FrameAxes(w, frame_axes);
    ExpectAxes(frame_axes, axes, "frame");
    ExpectAxes(w.axes_close, axes, "close");
    EXPECT_EQ(w.position_close[1], 2.0f);
}

}  // namespace
