// The three noise kernels: values and derivatives against the double
// reference, the lattice and continuity properties, and the spread that the
// field normalisation constants assume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "flow/noise.h"
#include "tests/flow/noise_reference.h"

namespace {

using noise_ref::Kernel;

// One kernel call: value, gradient (x, y, z) and, for Flow Noise, the
// Hessian through NoiseFlowHessian.
struct KernelResult {
    float value;
    // Derivatives along x, y and z only; the derivative along w or theta is not reported.
    float gradient[3];
};

// Point in the kernel's domain: x, y, z, and w (Extra Dimension) or theta
// (Flow Noise).
struct KernelPoint {
    // The order of the members matters: the continuity and finite-difference tests step from x to
    // the others by axis number, with extra as axis 3.
    float x, y, z, extra;
};

// Gives the three kernels one call shape, so a test can loop over them. Octave Drift takes no
// fourth coordinate and ignores extra; Flow Noise receives it as a cosine and sine pair.
KernelResult Evaluate(Kernel kernel, const KernelPoint& p, std::uint32_t seed)
{
    // Zeroed first, so the result is defined even if no case of the switch matches.
    KernelResult r{};
    switch (kernel) {
    case Kernel::ExtraDimension: r.value = NoiseExtraDimension(p.x, p.y, p.z, p.extra, seed, r.gradient); break;
    case Kernel::OctaveDrift: r.value = NoiseOctaveDrift(p.x, p.y, p.z, seed, r.gradient); break;
    case Kernel::Flow:
        r.value = NoiseFlow(p.x, p.y, p.z, std::cos(p.extra), std::sin(p.extra), seed, r.gradient);
        break;
    }
    return r;
}

noise_ref::Jet Reference(Kernel kernel, const KernelPoint& p, std::uint32_t seed)
{
    // Widening float to double is exact, so the reference sees the very point the kernel was given
    // and the difference left is the kernel's own rounding.
    const double x[4] = {p.x, p.y, p.z, p.extra};
    // The code receives cos and sin rounded to float; give the reference the
    // angle those rounded values stand for.
    const double theta = std::atan2(double(std::sin(p.extra)), double(std::cos(p.extra)));
    return noise_ref::Noise(kernel, x, seed, theta);
}

const char* KernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::ExtraDimension: return "Extra Dimension";
    case Kernel::OctaveDrift: return "Octave Drift";
    case Kernel::Flow: return "Flow Noise";
    }
    // Reached only for a value that is none of the enumerators; it gives every path a return
    // value.
    return "?";
}

constexpr Kernel AllKernels[] = {Kernel::ExtraDimension, Kernel::OctaveDrift, Kernel::Flow};

// Draws x, y and z from plus or minus extent, while the fourth value stays within plus or minus 6
// whatever the extent, nearly two full turns when used as an angle. The fixed generator seed makes
// a run repeatable.
std::vector<KernelPoint> RandomPoints(int count, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-extent, extent);
    std::uniform_real_distribution<float> angle(-6.0f, 6.0f);
    std::vector<KernelPoint> points;
    for (int i = 0; i < count; ++i) {
        // The braces evaluate their elements from left to right, so the draws go to x, y, z and
        // extra in that order. As plain function arguments their order would be unspecified.
        points.push_back({coord(rng), coord(rng), coord(rng), angle(rng)});
    }
    return points;
}

}  // namespace

TEST(NoiseTables, GradientTablesFollowTheirRules)
{
    // The twelve cube-edge gradients in order, and the plane of each: the two
    // axes where it is not zero.
    for (int e = 0; e < 12; ++e) {
        double g[4];
        noise_ref::CubeEdgeGradient(e, g);
        int nonzero = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Gradients3[e][k], float(g[k])) << "entry " << e << " axis " << k;
            nonzero += g[k] != 0.0;
        }
        // A cube-edge direction has two non-zero axes and one zero. Together with the checks
        // below, this pins the plane entry down completely: both axes non-zero, different, and in
        // ascending order.
        EXPECT_EQ(nonzero, 2);
        EXPECT_NE(g[Gradients3Plane[e][0]], 0.0) << "entry " << e;
        EXPECT_NE(g[Gradients3Plane[e][1]], 0.0) << "entry " << e;
        EXPECT_LT(Gradients3Plane[e][0], Gradients3Plane[e][1]);
    }
    // The 32 rows are four positions of the zero axis times eight sign patterns. The literal rows
    // below fit index / 8 as the zero axis and the low three bits as signs, lowest bit first: 1
    // has its zero on axis 0 and a plus on axis 1, 8 has its zero on axis 1 and all minus, 31 has
    // its zero on axis 3 and all plus.
    for (int e = 0; e < 32; ++e) {
        double g[4];
        noise_ref::HypercubeGradient(e, g);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Gradients4[e][k], float(g[k])) << "entry " << e << " axis " << k;
        }
    }
    // The documented entries.
    const struct {
        int index;
        float g[4];
    } documented[] = {
        {0, {0, -1, -1, -1}}, {1, {0, 1, -1, -1}}, {8, {-1, 0, -1, -1}}, {31, {1, 1, 1, 0}}};
    // These rows are written out by hand, so an error shared by the table and the reference rule
    // would still be caught.
    for (const auto& row : documented) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Gradients4[row.index][k], row.g[k]) << "entry " << row.index;
        }
    }
}

TEST(NoiseTables, AngleTableHoldsCosAndSinOfThirtySecondTurns)
{
    for (int k = 0; k < 32; ++k) {
        // Entry k stands for k/32 of a turn: k = 8 gives pi/2, where the double cosine is a
        // residue near 6e-17 and not zero.
        const double a = 2.0 * noise_ref::Pi * k / 32.0;
        // Correctly rounded to single precision (exact zeros where the
        // double value is only a rounding residue).
        EXPECT_NEAR(AngleTable[k][0], std::cos(a), 6e-8) << "k " << k;
        // The tolerance of 6e-8 is about one float step just below 1 (2^-24), so an entry may be
        // off by hardly more than its rounding.
        EXPECT_NEAR(AngleTable[k][1], std::sin(a), 6e-8) << "k " << k;
    }
}

TEST(NoiseKernels, MatchTheReferenceInDoublePrecision)
{
    // Covers both ends of the 32-bit range, where wrapping arithmetic in the corner hash would
    // show a mistake, and two values between them.
    const std::uint32_t seeds[] = {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu};
    const std::vector<KernelPoint> points = RandomPoints(400, 40.0f, 11);
    for (Kernel kernel : AllKernels) {
        for (std::uint32_t seed : seeds) {
            for (const KernelPoint& p : points) {
                const KernelResult got = Evaluate(kernel, p, seed);
                const noise_ref::Jet want = Reference(kernel, p, seed);
                // ASSERT ends the test at the first mismatch; with 4800 kernel calls in these
                // loops, one wrong formula would otherwise flood the log. The gradient below gets
                // ten times the tolerance of the value.
                ASSERT_NEAR(got.value, want.value, 2e-6)
                    << KernelName(kernel) << " seed " << seed << " at " << p.x << " " << p.y << " " << p.z;
                for (int k = 0; k < 3; ++k) {
                    ASSERT_NEAR(got.gradient[k], want.gradient[k], 2e-5)
                        << KernelName(kernel) << " d/d" << k << " seed " << seed << " at " << p.x << " " << p.y
                        << " " << p.z;
                }
            }
        }
    }
}

TEST(NoiseKernels, FlowHessianMatchesReferenceAndAgreesWithFlow)
{
    const std::vector<KernelPoint> points = RandomPoints(400, 40.0f, 12);
    for (const KernelPoint& p : points) {
        // Computed once and passed to both functions, since the bit-for-bit comparison below needs
        // identical inputs.
        const float c = std::cos(p.extra);
        const float s = std::sin(p.extra);
        const NoiseHessianSample got = NoiseFlowHessian(p.x, p.y, p.z, c, s, 77u);
        float gradient[3];
        const float value = NoiseFlow(p.x, p.y, p.z, c, s, 77u, gradient);
        // The same value and gradient, bit for bit.
        ASSERT_EQ(got.value, value);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(got.gradient[k], gradient[k]);
        }
        const noise_ref::Jet want = Reference(Kernel::Flow, p, 77u);
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                // The Hessian is stored row by row in nine floats: row 1, column 2 is element 3 *
                // 1 + 2 = 5.
                ASSERT_NEAR(got.hessian[3 * j + k], want.hessian[j][k], 2e-4)
                    << "H" << j << k << " at " << p.x << " " << p.y << " " << p.z;
                // Exact equality, not a tolerance: the two mirrored elements must hold the same
                // number.
                ASSERT_EQ(got.hessian[3 * j + k], got.hessian[3 * k + j]) << "symmetry";
            }
        }
    }
}

// At a lattice point the offset from its own corner is zero and the other corners have no weight,
// so the value vanishes. The fade is flat there as well, which leaves the gradient of that one
// corner. This ties hash, table lookup and corner order together without the interpolation in
// between.
TEST(NoiseKernels, LatticePointsGiveZeroAndTheCornerGradient)
{
    // Integer points, negative ones included; theta 0.7 for Flow Noise.
    const std::int64_t corners[][4] = {
        {0, 0, 0, 0}, {1, 2, 3, 4}, {-1, 0, 0, 0}, {-1, -1, -1, -1}, {-7, 13, -2, 5}, {1000, -1000, 999, -3}};
    const double theta = 0.7;
    for (Kernel kernel : AllKernels) {
        for (const auto& c : corners) {
            // The integers listed are small enough for float to hold exactly, so the points lie on
            // the lattice and not merely near it.
            const KernelPoint p{float(c[0]), float(c[1]), float(c[2]),
                                kernel == Kernel::Flow ? float(theta) : float(c[3])};
            const std::uint32_t seed = 12345u;
            const KernelResult got = Evaluate(kernel, p, seed);
            // Only Extra Dimension hashes the fourth coordinate. The other two kernels use three,
            // and c[3] plays no part in their result.
            const int dims = kernel == Kernel::ExtraDimension ? 4 : 3;
            const std::uint32_t h = noise_ref::CornerHash(c, dims, seed);
            double g[4];
            switch (kernel) {
            // Each kernel reduces the hash its own way: the low five bits choose one of 32
            // hypercube gradients, the remainder by 12 one of the twelve cube edges. Flow Noise
            // takes the whole hash and turns the gradient by the angle.
            case Kernel::ExtraDimension: noise_ref::HypercubeGradient(int(h & 31u), g); break;
            case Kernel::OctaveDrift: noise_ref::CubeEdgeGradient(int(h % 12u), g); break;
            case Kernel::Flow:
                noise_ref::FlowGradient(h, std::atan2(double(std::sin(p.extra)), double(std::cos(p.extra))), g);
                break;
            }
            // Exactly zero is expected, because each term is a product with an offset or a weight
            // that is itself zero. The gradient below gets a small tolerance for the rotated Flow
            // Noise case.
            EXPECT_EQ(got.value, 0.0f) << KernelName(kernel) << " at " << c[0] << " " << c[1] << " " << c[2];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got.gradient[k], g[k], 1e-6) << KernelName(kernel) << " d/d" << k << " at " << c[0]
                                                         << " " << c[1] << " " << c[2];
            }
        }
    }
}

TEST(NoiseKernels, NegativeCoordinatesUseTheTrueFloor)
{
    // -0.5 lies in the cell with corner -1: truncating towards zero would
    // put it in the cell of corner 0 with offset -0.5 and give another value.
    const KernelPoint points[] = {{-0.5f, 0.25f, 0.75f, 0.3f}, {0.25f, -0.5f, -2.75f, -0.6f}, {-3.5f, -0.125f, -9.5f, -1.5f}};
    // With a true floor the offset stays in [0, 1): -2.75 belongs to cell -3 with offset 0.25, and
    // -0.125 to cell -1 with offset 0.875.
    for (Kernel kernel : AllKernels) {
        for (const KernelPoint& p : points) {
            const KernelResult got = Evaluate(kernel, p, 5u);
            const noise_ref::Jet want = Reference(kernel, p, 5u);
            EXPECT_NEAR(got.value, want.value, 2e-6) << KernelName(kernel);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got.gradient[k], want.gradient[k], 2e-5) << KernelName(kernel);
            }
        }
    }
}

TEST(NoiseKernels, ValueAndGradientAreContinuousAcrossCellFaces)
{
    // Step across the integer face of each axis in turn, at several places.
    const std::vector<KernelPoint> bases = RandomPoints(50, 20.0f, 13);
    // The two samples lie 2e-4 apart, so a slope near 1 changes the value by about 0.0002, well
    // inside the 1e-3 allowed below. A jump at the face would exceed it.
    const float eps = 1e-4f;
    for (Kernel kernel : AllKernels) {
        // The w axis of Extra Dimension has lattice faces like the others and is crossed too.
        // Theta has none, so Flow Noise is tested on three axes.
        const int axes = kernel == Kernel::ExtraDimension ? 4 : 3;
        for (const KernelPoint& base : bases) {
            for (int axis = 0; axis < axes; ++axis) {
                KernelPoint below = base, above = base;
                float* lo = &below.x + axis;
                float* hi = &above.x + axis;
                // The nearest integer on this axis. The other coordinates keep their random
                // values, so the crossing happens somewhere inside the face and not at a corner.
                // Near 20 floats are about 2e-6 apart, so adding or taking 1e-4 still gives two
                // distinct sides.
                const float face = std::round(*lo);
                *lo = face - eps;
                *hi = face + eps;
                const KernelResult a = Evaluate(kernel, below, 3u);
                const KernelResult b = Evaluate(kernel, above, 3u);
                EXPECT_NEAR(a.value, b.value, 1e-3) << KernelName(kernel) << " axis " << axis;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(a.gradient[k], b.gradient[k], 1e-2) << KernelName(kernel) << " axis " << axis;
                }
                if (kernel == Kernel::Flow && axis < 3) {
                    // The quintic fade makes the second derivatives continuous too.
                    const NoiseHessianSample ha = NoiseFlowHessian(below.x, below.y, below.z, std::cos(below.extra),
                                                                   std::sin(below.extra), 3u);
                    const NoiseHessianSample hb = NoiseFlowHessian(above.x, above.y, above.z, std::cos(above.extra),
                                                                   std::sin(above.extra), 3u);
                    for (int k = 0; k < 9; ++k) {
                        EXPECT_NEAR(ha.hessian[k], hb.hessian[k], 5e-2) << "H" << k << " axis " << axis;
                    }
                }
            }
        }
    }
}

TEST(NoiseKernels, DerivativesMatchFiniteDifferences)
{
    const std::vector<KernelPoint> points = RandomPoints(200, 8.0f, 14);
    // A compromise: a larger step adds curvature error, a smaller one magnifies rounding. An error
    // of 1e-7 in a value grows to about 5e-5 when divided by the full step of 0.002, still far
    // below the tolerance.
    const float h = 1e-3f;
    for (Kernel kernel : AllKernels) {
        for (const KernelPoint& p : points) {
            const KernelResult at = Evaluate(kernel, p, 21u);
            for (int axis = 0; axis < 3; ++axis) {
                KernelPoint minus = p, plus = p;
                (&minus.x)[axis] -= h;
                (&plus.x)[axis] += h;
                // Measured from the rounded coordinates and not taken as 2 * h, since p - h and p
                // + h are rounded to float and their true distance differs slightly.
                const float step = (&plus.x)[axis] - (&minus.x)[axis];
                const float fd = (Evaluate(kernel, plus, 21u).value - Evaluate(kernel, minus, 21u).value) / step;
                EXPECT_NEAR(at.gradient[axis], fd, 2e-3) << KernelName(kernel) << " d/d" << axis;
            }
        }
    }
    // The Flow Noise Hessian against differences of its gradient.
    for (const KernelPoint& p : points) {
        // The angle stays fixed while x, y and z move, because the Hessian covers the space axes
        // only.
        const float c = std::cos(p.extra);
        const float s = std::sin(p.extra);
        const NoiseHessianSample at = NoiseFlowHessian(p.x, p.y, p.z, c, s, 21u);
        for (int axis = 0; axis < 3; ++axis) {
            float q_minus[3] = {p.x, p.y, p.z};
            float q_plus[3] = {p.x, p.y, p.z};
            q_minus[axis] -= h;
            q_plus[axis] += h;
            const float step = q_plus[axis] - q_minus[axis];
            const NoiseHessianSample a = NoiseFlowHessian(q_minus[0], q_minus[1], q_minus[2], c, s, 21u);
            const NoiseHessianSample b = NoiseFlowHessian(q_plus[0], q_plus[1], q_plus[2], c, s, 21u);
            for (int k = 0; k < 3; ++k) {
                // Moving along one axis changes all three gradient components, so each pass of the
                // outer loop checks one column of the Hessian: row k, column axis.
                EXPECT_NEAR(at.hessian[3 * k + axis], (b.gradient[k] - a.gradient[k]) / step, 2e-2)
                    << "H" << k << axis;
            }
        }
    }
}

TEST(NoiseKernels, FlowIsPeriodicInThetaAndDeterministic)
{
    const std::vector<KernelPoint> points = RandomPoints(100, 30.0f, 15);
    // Counts the points where a quarter turn visibly changes the value.
    int turned = 0;
    for (const KernelPoint& p : points) {
        const double theta = p.extra;
        float g0[3], g1[3], g2[3], g3[3];
        const float v0 = NoiseFlow(p.x, p.y, p.z, float(std::cos(theta)), float(std::sin(theta)), 9u, g0);
        // The full turn is added in double and only its cosine and sine are rounded to float, so
        // the two pairs differ by rounding at most and 1e-6 is enough.
        const double full = theta + 2.0 * noise_ref::Pi;
        const float v1 = NoiseFlow(p.x, p.y, p.z, float(std::cos(full)), float(std::sin(full)), 9u, g1);
        EXPECT_NEAR(v0, v1, 1e-6);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(g0[k], g1[k], 1e-6);
        }
        // The same inputs give the same bits; a quarter turn changes the field.
        const float v2 = NoiseFlow(p.x, p.y, p.z, float(std::cos(theta)), float(std::sin(theta)), 9u, g2);
        // The repeated call must agree exactly, unlike the full turn above, whose inputs may
        // differ in their last bits.
        EXPECT_EQ(v0, v2);
        const double quarter = theta + noise_ref::Pi / 2;
        const float v3 = NoiseFlow(p.x, p.y, p.z, float(std::cos(quarter)), float(std::sin(quarter)), 9u, g3);
        turned += std::fabs(v3 - v0) > 1e-3f;
    }
    // Some points may change by less than 1e-3 by chance, so more than 80 of the 100 are required
    // and not all of them.
    EXPECT_GT(turned, 80);
}

TEST(NoiseKernels, SeedsGiveIndependentFields)
{
    const std::vector<KernelPoint> points = RandomPoints(100, 30.0f, 16);
    for (Kernel kernel : AllKernels) {
        int differ = 0;
        for (const KernelPoint& p : points) {
            // Compares seeds 1 and 2 at the same point. Neighbouring seeds are a hard case, since
            // a weak hash would give similar fields for them.
            differ += std::fabs(Evaluate(kernel, p, 1u).value - Evaluate(kernel, p, 2u).value) > 1e-3f;
            EXPECT_EQ(Evaluate(kernel, p, 1u).value, Evaluate(kernel, p, 1u).value);
        }
        EXPECT_GT(differ, 80) << KernelName(kernel);
    }
}

TEST(NoiseKernels, SpreadMatchesTheFieldNormalisationConstants)
{
    // The field normalisation divides by the standard deviation of a kernel's
    // value (0.2927 for 4-D, 0.2699 for 3-D) and the RMS of one gradient
    // component (0.7176 and 0.7035); the kernels must have those spreads.
    // Every value also stays within the bound of its corner terms (the
    // interpolation is a convex combination): 2 in 3-D, 3 in 4-D.
    const struct {
        Kernel kernel;
        double value_sd;
        double gradient_rms;
        double bound;
    } cases[] = {
        {Kernel::ExtraDimension, 0.2927, 0.7176, 3.0},
        {Kernel::OctaveDrift, 0.2699, 0.7035, 2.0},
        {Kernel::Flow, 0.2699, 0.7035, 2.0},
    };
    // With 200000 samples the standard error of the mean is about 0.2927 / 447 = 0.00065, so the
    // limit of 0.005 leaves more than seven standard errors. A much smaller count would need wider
    // tolerances.
    const std::vector<KernelPoint> points = RandomPoints(200000, 500.0f, 17);
    for (const auto& row : cases) {
        double sum = 0.0, sum2 = 0.0, grad2 = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The point's index serves as its seed, so the statistics run over many fields as well
            // as many positions and do not depend on one lucky seed.
            const KernelResult r = Evaluate(row.kernel, points[i], std::uint32_t(i));
            sum += r.value;
            // Widened before multiplying, so the products are formed and summed in double and
            // 200000 float roundings do not build up.
            sum2 += double(r.value) * r.value;
            grad2 += double(r.gradient[0]) * r.gradient[0] + double(r.gradient[1]) * r.gradient[1] +
                     double(r.gradient[2]) * r.gradient[2];
            largest = std::fmax(largest, std::fabs(r.value));
        }
        const double n = double(points.size());
        const double mean = sum / n;
        EXPECT_NEAR(mean, 0.0, 0.005) << KernelName(row.kernel);
        // The variance is the mean square less the squared mean. The 1.5 percent allowed is about
        // 0.0044 for a spread of 0.2927.
        EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), row.value_sd, row.value_sd * 0.015) << KernelName(row.kernel);
        // grad2 holds the squares of all three components, hence 3 * n: the result is the RMS of
        // one component, not the length of the gradient.
        EXPECT_NEAR(std::sqrt(grad2 / (3.0 * n)), row.gradient_rms, row.gradient_rms * 0.015) << KernelName(row.kernel);
        EXPECT_LE(largest, row.bound) << KernelName(row.kernel);
    }
}

TEST(NoiseKernels, HugeAndNonFiniteCoordinatesStayDefined)
{
    // Coordinates beyond the 32-bit lattice are whole numbers in single
    // precision: lattice points, so the value is zero. NaN gives NaN.
    float g[3];
    // 3e9 is beyond 2^31 = 2147483648, so it does not fit a signed 32-bit cell index. The kernel
    // still has to return a defined result, here the zero of a lattice point.
    EXPECT_EQ(NoiseOctaveDrift(3e9f, -5e9f, 1e20f, 1u, g), 0.0f);
    EXPECT_EQ(NoiseExtraDimension(1e10f, 2.0f, -1e12f, 7e9f, 1u, g), 0.0f);
    // The cosine and sine pair 1, 0 is the angle zero. One huge coordinate among ordinary whole
    // numbers must also give zero.
    EXPECT_EQ(NoiseFlow(-4e9f, 1.0f, 2.0f, 1.0f, 0.0f, 1u, g), 0.0f);
    EXPECT_TRUE(std::isnan(NoiseOctaveDrift(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 1u, g)));
    // Infinity has no offset within a cell, as infinity minus infinity is NaN. It is therefore
    // expected to give NaN and not the zero of the huge finite coordinates.
    EXPECT_TRUE(std::isnan(NoiseFlowHessian(0.5f, std::numeric_limits<float>::infinity(), 0.5f, 1.0f, 0.0f, 1u).value));
}
