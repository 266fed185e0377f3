// Sampling helpers: time ↔ sample index with start snapping, Normalize3, and
// the B-spline probe of a distance grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/sampling.h"

namespace {

// --- Time ↔ sample index ---------------------------------------------------

struct IndexCase {
    double t, start, interval;
    double index;  // expected
};

TEST(TimeToSampleIndex, MatchesTable)
{
    const IndexCase cases[] = {
        // 0.1 / 0.04 = 2.5: not snapped, measured from the start.
        {0.1, 0.1, 0.04, 0.0},
        {0.22, 0.1, 0.04, 3.0},
        {0.02, 0.1, 0.04, -2.0},
        // 0.08 / 0.04 = 2: snapped, measured on the interval grid.
        {0.08, 0.08, 0.04, 0.0},
        {0.12, 0.08, 0.04, 1.0},
        {0.0, 0.08, 0.04, -2.0},
        {0.14, 0.08, 0.04, 1.5},
        // Start a whole number of intervals up to rounding.
        {2.0 / 30.0 + 5.0 / 30.0, 2.0 / 30.0, 1.0 / 30.0, 5.0},
        // No positive interval: no samples to index.
        {1.0, 0.0, 0.0, 0.0},
        {1.0, 0.0, -1.0, 0.0},
    };
    for (const IndexCase& c : cases)
        EXPECT_DOUBLE_EQ(TimeToSampleIndex(c.t, c.start, c.interval), c.index)
            << "t " << c.t << " start " << c.start << " interval " << c.interval;
}

TEST(TimeToSampleIndex, FrameAlignedTimesLandOnWholeIndicesWhenSnapped)
{
    // (0.12 − 0.08) / 0.04 rounds to 0.99999999999999978 and would land in
    // sample 0; the snapped start gives sample 1 exactly.
    EXPECT_EQ(TimeToSampleIndex(3 * 0.04, 0.08, 0.04), 1.0);
    EXPECT_EQ(TimeToSampleIndex(5.0 / 30.0, 2.0 / 30.0, 1.0 / 30.0), 3.0);
    // Frame times of a host time scale stay within rounding of their index.
    const struct {
        int scale, step;
    } rates[] = {{25, 1}, {30, 1}, {24, 1}, {30000, 1001}};
    for (auto r : rates) {
        const double interval = double(r.step) / r.scale;
        for (int k = 0; k < 2000; ++k)
            EXPECT_NEAR(TimeToSampleIndex(double(k * r.step) / r.scale, double(2 * r.step) / r.scale, interval),
                        double(k - 2), 1e-9)
                << "frame " << k << " of " << r.scale << "/" << r.step;
    }
}

TEST(SampleIndexToTime, InvertsTimeToSampleIndex)
{
    // Snapped: time = (n0 + index)·interval, the same double as frame k·interval.
    EXPECT_EQ(SampleIndexToTime(1.0, 0.08, 0.04), 3 * 0.04);
    EXPECT_DOUBLE_EQ(SampleIndexToTime(0.5, 0.08, 0.04), 0.1);
    // Not snapped: time = index·interval + start.
    EXPECT_DOUBLE_EQ(SampleIndexToTime(2.0, 0.1, 0.04), 0.18);
    EXPECT_EQ(SampleIndexToTime(3.0, 1.0, 0.0), 1.0);
    const double starts[] = {0.08, 0.1, -0.3, 7.0 / 30.0};
    for (double start : starts)
        for (double t = -1.0; t < 2.0; t += 0.037)
            EXPECT_NEAR(SampleIndexToTime(TimeToSampleIndex(t, start, 0.04), start, 0.04), t, 1e-12);
}

// --- Normalize3 ---------------------------------------------------------------

TEST(Normalize3, ScalesToUnitLengthAndReturnsFormerLength)
{
    struct {
        float in[3];
        float length;
        float out[3];
    } cases[] = {
        {{3.0f, 4.0f, 0.0f}, 5.0f, {0.6f, 0.8f, 0.0f}},
        {{0.0f, 0.0f, -2.0f}, 2.0f, {0.0f, 0.0f, -1.0f}},
        {{1.0f, 2.0f, 2.0f}, 3.0f, {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}},
        {{0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (auto& c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_FLOAT_EQ(Normalize3(v), c.length);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[k], c.out[k]);
    }
}

// --- B-spline ---------------------------------------------------------------

TEST(BSplineWeights, PartitionOfUnityAndKnownValues)
{
    float w[4], d[4], s[4];
    BSplineWeights(0.0f, w, d, s);
    EXPECT_FLOAT_EQ(w[0], 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(w[1], 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(w[2], 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(w[3], 0.0f);
    EXPECT_FLOAT_EQ(d[0], -0.5f);
    EXPECT_FLOAT_EQ(d[1], 0.0f);
    EXPECT_FLOAT_EQ(d[2], 0.5f);
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    EXPECT_FLOAT_EQ(s[1], -2.0f);
    EXPECT_FLOAT_EQ(s[2], 1.0f);

    for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
        BSplineWeights(t, w, d, s);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << t;
        EXPECT_NEAR(d[0] + d[1] + d[2] + d[3], 0.0f, 1e-6f) << t;
        EXPECT_NEAR(s[0] + s[1] + s[2] + s[3], 0.0f, 1e-6f) << t;
        // The first moment reproduces the position: Σ w_k·(k − 1) = t.
        EXPECT_NEAR(-w[0] + w[2] + 2.0f * w[3], t, 1e-6f) << t;
    }
}

// A width × height grid of signed distances in cells given by f(col, row).
template <class F>
std::vector<float> MakeGrid(int width, int height, F f)
{
    std::vector<float> g(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) g[size_t(r) * size_t(width) + size_t(c)] = f(float(c), float(r));
    return g;
}

TEST(SampleGridBSpline, ReproducesAPlaneInPixelUnits)
{
    // Distance (in cells) 0.5 + 0.25·col − 0.75·row, cells 2 px wide,
    // cell (0, 0) at (10, 20): at pixel (x, y) the distance in pixels is
    // 2·(0.5 + 0.25·(x − 10)/2 − 0.75·(y − 20)/2), its gradient (0.25, −0.75).
    const auto grid = MakeGrid(16, 12, [](float c, float r) { return 0.5f + 0.25f * c - 0.75f * r; });
    for (int spacing = 1; spacing <= 2; ++spacing) {
        const float points[][2] = {{16.0f, 25.0f}, {17.3f, 28.9f}, {20.5f, 26.25f}};
        for (auto& p : points) {
            float value = 0, gradient[2] = {}, second[3] = {};
            ASSERT_EQ(SampleGridBSpline(grid.data(), 16, 12, 2.0f, 10.0f, 20.0f, spacing, p[0], p[1], &value, gradient,
                                        second),
                      1)
                << p[0] << "," << p[1] << " spacing " << spacing;
            EXPECT_NEAR(value, 2.0f * (0.5f + 0.25f * (p[0] - 10.0f) / 2.0f - 0.75f * (p[1] - 20.0f) / 2.0f), 1e-4f);
            EXPECT_NEAR(gradient[0], 0.25f, 1e-5f);
            EXPECT_NEAR(gradient[1], -0.75f, 1e-5f);
            for (float s : second) EXPECT_NEAR(s, 0.0f, 1e-5f);
        }
    }
}

TEST(SampleGridBSpline, CurvatureOfQuadraticAndSaddle)
{
    // col²: the cubic B-spline gives u² + 1/3 with first derivative 2u and
    // second derivative 2 (unit cells, unit spacing).
    const auto bowl = MakeGrid(10, 10, [](float c, float) { return c * c; });
    float value = 0, gradient[2] = {}, second[3] = {};
    ASSERT_EQ(SampleGridBSpline(bowl.data(), 10, 10, 1.0f, 0.0f, 0.0f, 1, 4.5f, 3.0f, &value, gradient, second), 1);
    EXPECT_NEAR(value, 4.5f * 4.5f + 1.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(gradient[0], 9.0f, 1e-4f);
    EXPECT_NEAR(gradient[1], 0.0f, 1e-5f);
    EXPECT_NEAR(second[0], 2.0f, 1e-4f);
    EXPECT_NEAR(second[1], 0.0f, 1e-5f);
    EXPECT_NEAR(second[2], 0.0f, 1e-5f);

    // col·row in cells of 4 px: distance in pixels x·y/4, cross derivative 1/4.
    const auto saddle = MakeGrid(10, 10, [](float c, float r) { return c * r; });
    ASSERT_EQ(SampleGridBSpline(saddle.data(), 10, 10, 4.0f, 0.0f, 0.0f, 1, 13.0f, 18.0f, &value, gradient, second),
              1);
    EXPECT_NEAR(value, 13.0f * 18.0f / 4.0f, 1e-3f);
    EXPECT_NEAR(gradient[0], 18.0f / 4.0f, 1e-4f);
    EXPECT_NEAR(gradient[1], 13.0f / 4.0f, 1e-4f);
    EXPECT_NEAR(second[0], 0.0f, 1e-5f);
    EXPECT_NEAR(second[1], 0.25f, 1e-5f);
    EXPECT_NEAR(second[2], 0.0f, 1e-5f);
}

TEST(SampleGridBSpline, FailsNearTheBordersAndOnBadInput)
{
    const auto grid = MakeGrid(10, 10, [](float c, float r) { return c + r; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        const float* values;
        float cell_size;
        int spacing;
        float x, y;
        int expected;
    } cases[] = {
        // Spacing 1: usable for 1 ≤ u and u < 8 (column i + 2 must stay below 10).
        {grid.data(), 1.0f, 1, 1.0f, 1.0f, 1},
        {grid.data(), 1.0f, 1, 0.99f, 4.0f, 0},
        {grid.data(), 1.0f, 1, 4.0f, 0.99f, 0},
        {grid.data(), 1.0f, 1, 7.99f, 7.99f, 1},
        {grid.data(), 1.0f, 1, 8.0f, 4.0f, 0},
        {grid.data(), 1.0f, 1, 4.0f, 8.0f, 0},
        {grid.data(), 1.0f, 1, -3.0f, 4.0f, 0},
        // Spacing 2: u = x/2, usable for 2 ≤ x < 6 (column 2·(i + 2) below 10).
        {grid.data(), 1.0f, 2, 1.99f, 4.0f, 0},
        {grid.data(), 1.0f, 2, 2.0f, 2.0f, 1},
        {grid.data(), 1.0f, 2, 5.99f, 5.99f, 1},
        {grid.data(), 1.0f, 2, 6.0f, 4.0f, 0},
        // Far outside, not a number, no data, degenerate cells or spacing.
        {grid.data(), 1.0f, 1, 1e30f, 4.0f, 0},
        {grid.data(), 1.0f, 1, nan, 4.0f, 0},
        {grid.data(), 1.0f, 1, 4.0f, nan, 0},
        {nullptr, 1.0f, 1, 4.0f, 4.0f, 0},
        {grid.data(), 0.0f, 1, 4.0f, 4.0f, 0},
        {grid.data(), -1.0f, 1, -4.0f, -4.0f, 0},
        {grid.data(), 1.0f, 0, 4.0f, 4.0f, 0},
    };
    for (auto& c : cases) {
        float value = -7.0f, gradient[2] = {-7.0f, -7.0f}, second[3] = {-7.0f, -7.0f, -7.0f};
        EXPECT_EQ(SampleGridBSpline(c.values, 10, 10, c.cell_size, 0.0f, 0.0f, c.spacing, c.x, c.y, &value, gradient,
                                    second),
                  c.expected)
            << c.x << "," << c.y << " spacing " << c.spacing;
        if (c.expected == 0) {
            EXPECT_EQ(value, -7.0f);
        }
    }
}

}  // namespace
