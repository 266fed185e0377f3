// Distance sequence sampling over hand-made grids: distances at and between
// samples, the switch where the collider appears or vanishes, the rates of
// surface motion and the marks where the content jumps.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/distance_sequence.h"
#include "test_sequence.h"

namespace {

// Edges at y = 10 and y = 6, two samples half a second apart from 2 s.
struct RisingEdge : ::testing::Test {
    TestSequence t;
    void SetUp() override
    {
        t.AddGrid(EdgeAt(10.0f));
        t.AddGrid(EdgeAt(6.0f));
        t.Map({0, 1}, 2.0, 0.5);
    }
};

TEST_F(RisingEdge, DistanceAtAndBetweenSamplesWithItsRate)
{
    struct Case {
        const char* name;
        double time;
        float distance, rate;
    } cases[] = {
        {"before the first sample: sample 0", 1.0, -10.0f, -8.0f},
        {"on sample 0: its distance, the rate to the next", 2.0, -10.0f, -8.0f},
        {"half-way", 2.25, -12.0f, -8.0f},
        {"on the last sample", 2.5, -14.0f, 0.0f},
        {"after the last sample: no extrapolation", 9.0, -14.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float rate = 99.0f;
        EXPECT_NEAR(SequenceDistanceAt(t.sequence, 5.0f, 20.0f, c.time, &rate), c.distance, 1e-4f);
        EXPECT_NEAR(rate, c.rate, 1e-4f);
    }
    // Far outside every grid: the grid's border distance (its least border
    // value, 10 − 63) plus the distance to its cell centres.
    EXPECT_FLOAT_EQ(t.grids[0].border_distance, -53.0f);
    EXPECT_NEAR(SequenceDistanceAt(t.sequence, 5.0f, -100.0f, 2.0, nullptr), -53.0f + 100.0f, 1e-3f);
}

TEST_F(RisingEdge, RatesGradientAndCentroidVelocity)
{
    EXPECT_FLOAT_EQ(MaxDistanceChange(t.sequence, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(MaxDistanceChange(t.sequence, -1, -1), 0.0f);
    EXPECT_FLOAT_EQ(MaxDistanceChange(t.sequence, 0, -1), -1.0f);
    EXPECT_NEAR(MaxDistanceChange(t.sequence, 0, 1), 8.0f, 1e-4f);  // 4 units in half a second
    EXPECT_NEAR(SequenceMaxRate(t.sequence, 0.0, 10.0), 8.0f, 1e-4f);

    // A flat layer: the gradient has no z part in its plane.
    float direction[3];
    SequenceGradient(t.sequence, 5.0f, 20.0f, 0.0f, 2.25, direction);
    EXPECT_NEAR(direction[1], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(direction[2], 0.0f);

    // The inside grows upwards: forward difference at sample 0, backward at 1.
    float v0[2], v1[2];
    SequenceCentroidVelocity(t.sequence, 0, v0);
    SequenceCentroidVelocity(t.sequence, 1, v1);
    EXPECT_LT(v0[1], 0.0f);
    EXPECT_FLOAT_EQ(v0[1], v1[1]);
    EXPECT_FLOAT_EQ(v0[0], 0.0f);
}

TEST(DistanceSequence, AppearingAndVanishingSwitchAtTheMidTime)
{
    TestSequence t;
    t.AddGrid(EdgeAt(10.0f));
    // Absent, present, present, absent: samples at 0, 1, 2, 3 s.
    t.Map({-1, 0, 0, -1}, 0.0, 1.0);
    EXPECT_FLOAT_EQ(t.rates[0], -1.0f);
    EXPECT_FLOAT_EQ(t.rates[1], 0.0f);
    EXPECT_FLOAT_EQ(t.rates[2], -1.0f);
    struct Case {
        double time;
        float distance;
    } cases[] = {{0.0, kGridNoOutline}, {0.49, kGridNoOutline}, {0.5, -10.0f}, {2.49, -10.0f}, {2.5, kGridNoOutline}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_FLOAT_EQ(SequenceDistanceAt(t.sequence, 5.0f, 20.0f, c.time, nullptr), c.distance);
    }
    float value, gradient[2], second[3];
    EXPECT_EQ(SequenceSampleAt(t.sequence, 5.0f, 20.0f, 0.2, &value, gradient, second), 0);

    // Marks: the mid times 0.5 and 2.5; never at or before `from`, none beyond `to`.
    EXPECT_DOUBLE_EQ(NextMarkedFrameTime(t.sequence, 0.0, 3.0), 0.5);
    EXPECT_DOUBLE_EQ(NextMarkedFrameTime(t.sequence, 0.5, 3.0), 2.5);
    EXPECT_DOUBLE_EQ(NextMarkedFrameTime(t.sequence, 0.6, 2.4), -1.0);
    // Only marks in range: no rate.
    EXPECT_FLOAT_EQ(SequenceMaxRate(t.sequence, 0.0, 0.9), 0.0f);
    // No neighbour with an inside: no centroid velocity.
    TestSequence lone;
    lone.AddGrid(EdgeAt(10.0f));
    lone.Map({-1, 0, -1}, 0.0, 1.0);
    float v[2];
    SequenceCentroidVelocity(lone.sequence, 1, v);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
}

TEST(DistanceSequence, OnASampleBetweenTwoGridsTheProbeTakesThatSample)
{
    TestSequence t;
    t.AddGrid(EdgeAt(30.0f));
    t.AddGrid(EdgeAt(20.0f));
    t.Map({0, 1, 1}, 0.0, 1.0);
    float a, b, g[2], h[3];
    ASSERT_EQ(SequenceSampleAt(t.sequence, 32.0f, 36.0f, 0.0, &a, g, h), 1);
    EXPECT_NEAR(a, -6.0f, 1e-3f);
    ASSERT_EQ(SequenceSampleAt(t.sequence, 32.0f, 36.0f, 0.5, &b, g, h), 1);
    EXPECT_NEAR(b, -11.0f, 1e-3f);
    EXPECT_NEAR(g[1], -1.0f, 1e-4f);
}

}  // namespace
