// Transforms read through the headless host at any time: collider, zone and
// WORLD parameters keyframed over time, downsampled checkouts, refused reads,
// and transform tracks built from the samples read.
#include <gtest/gtest.h>

#include <cmath>

#include "../params/params_fixture.h"
#include "params/param_index.h"
#include "scene/camera.h"
#include "scene/transform.h"
#include "scene/transform_reads.h"

namespace {

using headless::ParamValue;

ParamValue Point(double x, double y, double z)
{
    ParamValue p;
    p.v[0] = x, p.v[1] = y, p.v[2] = z;
    return p;
}

// Radians per degree: the rotation keyframes hold degrees, while EulerToRotation takes radians.
constexpr double kDeg = 0.017453292519943295;

// Each test starts from collider 2 keyed at times 0 and 30. The tests divide times by 30 to get
// seconds, so the whole move lasts one second.
class TransformReads : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        AtTime(0);
        // A collider moving 300 px along x and turning 90° about z over 30 units.
        const A_long c = 2;
        auto& p = host.params();
        // Only x and z move, by 10 and 2 px per unit, so time 15 gives (250, 40, 40). The constant
        // y shows up any mix-up of components.
        EXPECT_TRUE(p.AddKeyframe(ColliderParamIndex(c, ColliderPosition), 0, 30, Point(100, 40, 10)));
        EXPECT_TRUE(p.AddKeyframe(ColliderParamIndex(c, ColliderPosition), 30, 30, Point(400, 40, 70)));
        EXPECT_TRUE(p.AddKeyframe(ColliderParamIndex(c, ColliderZRotation), 0, 30, Number(0)));
        EXPECT_TRUE(p.AddKeyframe(ColliderParamIndex(c, ColliderZRotation), 30, 30, Number(90)));
    }
};

TEST_F(TransformReads, ColliderFollowsItsKeyframesInFullResolutionPixels)
{
    struct Case {
        A_long num, den;  // the host's downsample factor, both directions
    } cases[] = {{1, 1}, {1, 2}, {1, 4}};
    // The expected pixels are the same for the three factors: a read that forgot to undo the
    // host's downsampling would give 125 instead of 250 at 1/2.
    for (const Case& c : cases) {
        host.in_data().downsample_x = {c.num, A_u_long(c.den)};
        host.in_data().downsample_y = {c.num, A_u_long(c.den)};
        // The scale handed to the read must match the factor just set in the host, since the read
        // undoes it.
        const float scale = float(c.num) / float(c.den);
        TransformSample s{};
        // Time 15 is halfway between the keys: x = 100 + 300/2 = 250, z = 10 + 60/2 = 40, and the
        // angle is 45°.
        ReadColliderTransformAt(in(), 2, 15, scale, scale, &s);
        EXPECT_NEAR(s.translation[0], 250.0f, 1e-3) << c.den;
        EXPECT_NEAR(s.translation[1], 40.0f, 1e-3) << c.den;
        EXPECT_NEAR(s.translation[2], 40.0f, 1e-3) << c.den;
        float expected[9];
        EulerToRotation(0, 0, float(45 * kDeg), expected);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(s.basis[k], expected[k], 1e-6) << c.den << " " << k;
    }
}

TEST_F(TransformReads, RefusedReadsKeepThePositionAndZeroTheAngle)
{
    host.params().FailCheckout(ColliderParamIndex(2, ColliderPosition), PF_Err_OUT_OF_MEMORY);
    host.params().FailCheckout(ColliderParamIndex(2, ColliderZRotation), PF_Err_OUT_OF_MEMORY);
    TransformSample s{};
    // Marker values: the keyframes at time 30 would give (400, 40, 70) and a quarter turn, so
    // neither 7, 8, 9 nor the identity basis can come from a read that went through.
    s.translation[0] = 7, s.translation[1] = 8, s.translation[2] = 9;
    ReadColliderTransformAt(in(), 2, 30, 1, 1, &s);
    EXPECT_EQ(s.translation[0], 7.0f);
    EXPECT_EQ(s.translation[1], 8.0f);
    EXPECT_EQ(s.translation[2], 9.0f);
    const TransformSample identity = IdentityTransform();
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(s.basis[k], identity.basis[k], 1e-7) << k;
}

TEST_F(TransformReads, TrackOfSamplesReadAtStepsMatchesTheParametersBetweenThem)
{
    // Samples every 10 units from 0 to 30; the track between them follows the
    // linear position exactly and the rotation up to the blend of the bases.
    TransformSample samples[4];
    // Four samples at 0, 10, 20 and 30 units, so the track's interval below is 10/30 of a second
    // and its times are t / 30.
    for (int k = 0; k < 4; ++k) ReadColliderTransformAt(in(), 2, A_long(10 * k), 1, 1, &samples[k]);
    TransformTrack track{samples, 4, 0.0, 10.0 / 30.0, nullptr, {0, 0, 0}};
    // At t = 14 the weight between samples 1 and 2 is 0.4, so x = 200 + 0.4 × 100 = 240, as read.
    // The blended basis turns 11.93° of the 30° step where the keyframes give 12°, about 0.0012
    // rad off, hence the wider tolerance. At the midpoints 5 and 25 the two agree.
    for (A_long t : {0, 5, 14, 25, 30}) {
        TransformSample read{}, sampled{};
        ReadColliderTransformAt(in(), 2, t, 1, 1, &read);
        SampleTrackTransform(track, t / 30.0, &sampled);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sampled.translation[k], read.translation[k], 1e-3) << t;
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(sampled.basis[k], read.basis[k], 2e-3) << t << " " << k;
    }
    float linear = 0, angular = 0;
    TrackMaxSpeeds(track, &linear, &angular);
    // The collider covers 300 px in x and 60 px in z in one second, about 305.9 px per second.
    EXPECT_NEAR(linear, std::sqrt(300.0 * 300.0 + 60.0 * 60.0), 0.5);  // per second
    // Each interval turns π/6 in 1/3 s, which is π/2 per second; the angular bound is 1.25 times
    // that rate.
    EXPECT_NEAR(angular, 1.25 * (M_PI / 2), 0.01);
}

TEST_F(TransformReads, ZoneStateAndItsFallbacks)
{
    const A_long z = 1;
    auto& p = host.params();
    ASSERT_TRUE(p.SetValue(ZoneParamIndex(z, ZonePosition), Point(200, 100, 50)));
    ASSERT_TRUE(p.AddKeyframe(ZoneParamIndex(z, ZoneRadius), 0, 30, Number(100)));
    ASSERT_TRUE(p.AddKeyframe(ZoneParamIndex(z, ZoneRadius), 30, 30, Number(200)));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(z, ZoneFalloff), 25));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(z, ZoneWidth), 40));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(z, ZoneMovementStrength), -80));
    host.in_data().downsample_x = {1, 2};
    host.in_data().downsample_y = {1, 2};

    ZoneSample s{};
    // Radius at time 15 is halfway from 100 to 200, so 150. Falloff 25 % leaves an inner radius of
    // 150 × 0.75 = 112.5 and a box falloff of 20 × 0.25 = 5, where 20 is half the width of 40.
    ReadZoneTransformAt(in(), z, 15, 0.5f, 0.5f, &s);
    EXPECT_NEAR(s.position[0], 200.0f, 1e-3);
    EXPECT_NEAR(s.position[1], 100.0f, 1e-3);
    EXPECT_NEAR(s.position[2], 50.0f, 1e-3);
    EXPECT_FLOAT_EQ(s.radius, 150.0f);
    EXPECT_FLOAT_EQ(s.inner_radius, 112.5f);
    EXPECT_FLOAT_EQ(s.half_width, 20.0f);
    EXPECT_FLOAT_EQ(s.smallest_half_extent, 20.0f);
    EXPECT_FLOAT_EQ(s.box_falloff, 5.0f);
    EXPECT_FLOAT_EQ(s.movement_strength, -0.8f);

    // Refused reads: position untouched, radius 300, falloff 50, movement 50.
    p.FailCheckout(ZoneParamIndex(z, ZonePosition), PF_Err_OUT_OF_MEMORY);
    p.FailCheckout(ZoneParamIndex(z, ZoneRadius), PF_Err_OUT_OF_MEMORY);
    p.FailCheckout(ZoneParamIndex(z, ZoneFalloff), PF_Err_OUT_OF_MEMORY);
    p.FailCheckout(ZoneParamIndex(z, ZoneMovementStrength), PF_Err_OUT_OF_MEMORY);
    // Starts from the good sample so that a position left alone can be told from one that was
    // cleared. The radius keys span 100 to 200, so 300 must be the fallback, and its inner radius
    // is 300 × 0.5 = 150.
    ZoneSample kept = s;
    ReadZoneTransformAt(in(), z, 15, 0.5f, 0.5f, &kept);
    EXPECT_EQ(kept.position[0], s.position[0]);
    EXPECT_FLOAT_EQ(kept.radius, 300.0f);
    EXPECT_FLOAT_EQ(kept.inner_radius, 150.0f);
    EXPECT_FLOAT_EQ(kept.movement_strength, 0.5f);
}

TEST_F(TransformReads, WorldGroupAtTwoTimes)
{
    auto& p = host.params();
    ASSERT_TRUE(p.AddKeyframe(WorldYRotation, 0, 30, Number(0)));
    ASSERT_TRUE(p.AddKeyframe(WorldYRotation, 30, 30, Number(60)));
    ASSERT_TRUE(p.SetNumber(WorldZPosition, -120));
    double position[3] = {0, 0, 0}, rotation[3] = {0, 0, 0};
    // Time 15 is half of the 60° turn. This read returns degrees and the position as set, not
    // radians.
    ReadWorldTransformAt(in(), 15, position, rotation);
    EXPECT_DOUBLE_EQ(position[2], -120.0);
    EXPECT_NEAR(rotation[1], 30.0, 1e-4);
    EXPECT_DOUBLE_EQ(rotation[0], 0.0);

    // A refused component is left as it was.
    p.FailCheckout(WorldYRotation, PF_Err_OUT_OF_MEMORY);
    // A marker again: the unrefused rotation at time 30 would be 60.
    rotation[1] = 5;
    ReadWorldTransformAt(in(), 30, position, rotation);
    EXPECT_DOUBLE_EQ(rotation[1], 5.0);
}

}  // namespace
