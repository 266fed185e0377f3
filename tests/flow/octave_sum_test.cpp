// Octave sums: the plain and advected forms against the double reference at
// several detail levels, their gradients against finite differences, and the
// documented relations between the forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "flow/noise.h"
#include "tests/flow/noise_reference.h"

namespace {

using noise_ref::Kernel;

// An octave table shaped like a field's: frequency L^i, amplitude gain^i,
// rotation by i x the golden angle about a per-octave axis (octave 0
// unturned), time rates growing with frequency, unit drift directions and
// distinct seeds.
std::vector<OctaveEntry> MakeOctaves(int count, bool rotate, float lacunarity = 2.03f, float gain = 0.5f)
{
    // The fixed seed gives the same table on every run. Draws happen row by row (axis, then a
    // drift and a seed per component), so with equal settings a 4-row table equals the first 4
    // rows of an 8-row one; an added or reordered draw changes every row after it.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Rejection sampling: points are drawn in the cube and kept only inside the unit ball, since
    // normalising the cube's corners too would favour the diagonals. (0.9, 0.9, 0.9) has length
    // 1.56 and is drawn again; the lower bound of 0.1 keeps the division away from zero.
    auto random_unit_vector = [&](double v[3]) {
        double len = 0.0;
        do {
            for (int k = 0; k < 3; ++k) {
                v[k] = unit(rng);
            }
            len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        } while (len < 0.1 || len > 1.0);
        for (int k = 0; k < 3; ++k) {
            v[k] /= len;
        }
    };
    std::vector<OctaveEntry> rows(count);
    for (int i = 0; i < count; ++i) {
        OctaveEntry& row = rows[i];
        double a[3];
        random_unit_vector(a);
        // Angle 0 gives c = 1 and s = 0, so the matrix below is the identity. The axis is drawn
        // even when it is not needed, which keeps drifts and seeds the same for both values of
        // rotate.
        const double theta = rotate ? i * 2.3999631 : 0.0;
        const double c = std::cos(theta), s = std::sin(theta);
        // Rodrigues: R = c I + s [a]x + (1 - c) a a^T.
        const double cross[3][3] = {{0, -a[2], a[1]}, {a[2], 0, -a[0]}, {-a[1], a[0], 0}};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                // Row-major, the layout the reference reads back as rotation[3 * j + k]. The sum
                // is formed in double and rounded to float once.
                row.rotation[3 * r + k] = float((r == k ? c : 0.0) + s * cross[r][k] + (1 - c) * a[r] * a[k]);
            }
        }
        // With the default arguments the frequencies run 1, 2.03, 4.12 and the amplitudes 1, 0.5,
        // 0.25.
        row.frequency = std::pow(lacunarity, float(i));
        row.amplitude = std::pow(gain, float(i));
        // Each octave runs about 1.60 times faster than the one before (2.03^0.667): 0.1, 0.160,
        // 0.257 and so on.
        row.time_rate = std::pow(lacunarity, float(i) * 0.667f) * 0.1f;
        for (int comp = 0; comp < 3; ++comp) {
            double d[3];
            random_unit_vector(d);
            for (int k = 0; k < 3; ++k) {
                row.drift[comp][k] = float(d[k]);
            }
            row.component_seed[comp] = std::uint32_t(rng());
        }
    }
    return rows;
}

// Reciprocal of the amplitude sum over the first count rows only, so each detail level has its own
// norm: three octaves at gain 0.5 give 1 / 1.75 = 0.571. Needs 1 <= count <= rows.size(); a count
// of 0 would divide by zero.
float Norm(const std::vector<OctaveEntry>& rows, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        sum += rows[i].amplitude;
    }
    return 1.0f / sum;
}

constexpr Kernel AllKernels[] = {Kernel::ExtraDimension, Kernel::OctaveDrift, Kernel::Flow};

// Maps the reference's kernel to the mode number the tested function takes. The switch has no
// default, so compilers that warn about unhandled enumerators can flag a new kernel here; -1 is
// returned only for a value outside the enum.
std::int32_t ModeOf(Kernel kernel)
{
    switch (kernel) {
    case Kernel::ExtraDimension: return EvolutionExtraDimension;
    case Kernel::OctaveDrift: return EvolutionOctaveDrift;
    case Kernel::Flow: return EvolutionFlowNoise;
    }
    return -1;
}

// Per-octave Flow Noise angles as the field sampler forms them:
// theta_i = time_rate_i x pi/2 x time.
struct Angles {
    // One entry per row in all three arrays, in row order. The reference reads theta; the function
    // under test gets the cosines and sines.
    std::vector<double> theta;
    std::vector<float> cos_theta, sin_theta;
};

Angles MakeAngles(const std::vector<OctaveEntry>& rows, float time)
{
    Angles a;
    for (const OctaveEntry& row : rows) {
        const float t = row.time_rate * 1.5707963f * time;
        a.cos_theta.push_back(std::cos(t));
        a.sin_theta.push_back(std::sin(t));
        // The angle is taken back from the rounded float cosine and sine, so the reference turns
        // its gradients by what the tested code really receives. atan2 may drop whole turns, which
        // changes neither sine nor cosine.
        a.theta.push_back(std::atan2(double(a.sin_theta.back()), double(a.cos_theta.back())));
    }
    return a;
}

// Points in the cube from -extent to extent, repeatable for a given seed. The braces fix the order
// of the three draws as x, y, z.
std::vector<std::array<float, 3>> RandomPoints(int count, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-extent, extent);
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({coord(rng), coord(rng), coord(rng)});
    }
    return points;
}

}  // namespace

TEST(OctaveNoiseSum, MatchesTheReferenceAtEachDetailLevel)
{
    // From a single octave up to the whole table; the shorter sums use the leading rows of the
    // same table.
    const int details[] = {1, 2, 3, 5, 8};
    const float time = 3.25f;
    const std::vector<OctaveEntry> rows = MakeOctaves(8, true);
    const Angles angles = MakeAngles(rows, time);
    const auto points = RandomPoints(60, 6.0f, 21);
    for (Kernel kernel : AllKernels) {
        for (int count : details) {
            const float norm = Norm(rows, count);
            for (int component = 0; component < 3; ++component) {
                for (const auto& q : points) {
                    float gradient[3];
                    // Advect 0 selects the plain sum, also for Flow Noise.
                    const float value =
                        OctaveNoiseSum(rows.data(), count, norm, ModeOf(kernel), 0.0f, angles.cos_theta.data(),
                                       angles.sin_theta.data(), component, q.data(), time, gradient);
                    // Widening float to double is exact, so both sides are evaluated at the same
                    // point.
                    const double qd[3] = {q[0], q[1], q[2]};
                    double want_gradient[3];
                    const double want = noise_ref::OctaveSum(rows.data(), count, norm, kernel, angles.theta.data(),
                                                             component, qd, time, want_gradient);
                    ASSERT_NEAR(value, want, 1e-4) << "mode " << ModeOf(kernel) << " detail " << count;
                    for (int k = 0; k < 3; ++k) {
                        // The tolerance is absolute near zero and relative for large gradients:
                        // 0.002 for an expected 0, 0.01 for an expected 4. Amplitude times
                        // frequency is 0.5 x 2.03 = 1.015 per octave, so fine octaves weigh as
                        // much in the gradient as coarse ones, while their share of the value
                        // halves each time.
                        ASSERT_NEAR(gradient[k], want_gradient[k], 2e-3 * (1.0 + std::fabs(want_gradient[k])))
                            << "mode " << ModeOf(kernel) << " detail " << count << " d/d" << k;
                    }
                }
            }
        }
    }
}

TEST(OctaveNoiseSum, AdvectedFlowNoiseMatchesTheReference)
{
    // Starts at two octaves because the first has nothing coarser to displace it.
    const int details[] = {2, 4, 8};
    // Across the "Flow Advect" slider's range, 0 to 1.5.
    const float advects[] = {0.25f, 0.75f, 1.5f};
    const float time = 1.5f;
    const std::vector<OctaveEntry> rows = MakeOctaves(8, true);
    const Angles angles = MakeAngles(rows, time);
    const auto points = RandomPoints(60, 3.0f, 22);
    for (int count : details) {
        const float norm = Norm(rows, count);
        for (float advect : advects) {
            for (const auto& q : points) {
                float gradient[3];
                const float value = OctaveNoiseSum(rows.data(), count, norm, EvolutionFlowNoise, advect,
                                                   angles.cos_theta.data(), angles.sin_theta.data(), 1, q.data(), time,
                                                   gradient);
                const double qd[3] = {q[0], q[1], q[2]};
                double want_gradient[3];
                // The reference takes no time argument: there time enters only through the angles,
                // which were made for the same time.
                const double want = noise_ref::AdvectedFlowSum(rows.data(), count, norm, advect, angles.theta.data(),
                                                               1, qd, want_gradient);
                ASSERT_NEAR(value, want, 2e-4) << "detail " << count << " advect " << advect;
                for (int k = 0; k < 3; ++k) {
                    // Wider than for the plain sum, because a rounding error in a coarse octave's
                    // gradient also moves the points at which the finer octaves are sampled.
                    ASSERT_NEAR(gradient[k], want_gradient[k], 3e-3 * (1.0 + std::fabs(want_gradient[k])))
                        << "detail " << count << " advect " << advect << " d/d" << k;
                }
            }
        }
    }
}

TEST(OctaveNoiseSum, GradientMatchesFiniteDifferences)
{
    // Plain sums of every kernel and the advected Flow Noise sum, whose
    // gradient must carry the chain rule through the coarser octaves'
    // displacement.
    const struct {
        Kernel kernel;
        float advect;
    } cases[] = {{Kernel::ExtraDimension, 0.0f}, {Kernel::OctaveDrift, 0.0f}, {Kernel::Flow, 0.0f},
                 {Kernel::Flow, 0.5f},           {Kernel::Flow, 1.5f}};
    const int count = 4;
    const float time = 2.0f;
    const std::vector<OctaveEntry> rows = MakeOctaves(count, true);
    const Angles angles = MakeAngles(rows, time);
    const float norm = Norm(rows, count);
    const auto points = RandomPoints(100, 3.0f, 23);
    // A compromise for float: a smaller step lets rounding noise in the two sums dominate their
    // difference, a larger one adds truncation error. Near 3 floats are about 2.4e-7 apart, so the
    // step still spans some 2000 of them.
    const float h = 5e-4f;
    for (const auto& c : cases) {
        // Everything but the position is held fixed, angles and time included, so the differences
        // below measure the spatial derivative alone.
        auto sum = [&](const float q[3], float g[3]) {
            return OctaveNoiseSum(rows.data(), count, norm, ModeOf(c.kernel), c.advect, angles.cos_theta.data(),
                                  angles.sin_theta.data(), 2, q, time, g);
        };
        for (const auto& q : points) {
            float gradient[3], unused[3];
            sum(q.data(), gradient);
            for (int axis = 0; axis < 3; ++axis) {
                float plus[3] = {q[0], q[1], q[2]};
                float minus[3] = {q[0], q[1], q[2]};
                plus[axis] += h;
                minus[axis] -= h;
                // Divides by the distance actually left after rounding plus and minus to float,
                // not by 2h, so the rounding of the step does not enter the quotient.
                const float fd = (sum(plus, unused) - sum(minus, unused)) / (plus[axis] - minus[axis]);
                EXPECT_NEAR(gradient[axis], fd, 1e-2 * (1.0f + std::fabs(fd)))
                    << "mode " << ModeOf(c.kernel) << " advect " << c.advect << " d/d" << axis;
            }
        }
    }
}

TEST(OctaveNoiseSum, OneUnturnedOctaveIsTheScaledKernel)
{
    // One octave, identity rotation, frequency 1: norm x the kernel at q (and
    // at time x rate along w or the drift direction).
    std::vector<OctaveEntry> rows = MakeOctaves(1, false);
    // With time 2.5 this makes s about 1, so the fourth coordinate and the drift are clearly
    // non-zero and leaving out either would show.
    rows[0].time_rate = 0.4f;
    // Different from 1, so a norm missing from the value or the gradient fails the test.
    const float norm = 0.75f;
    const float time = 2.5f;
    const float cos_theta[1] = {std::cos(0.3f)};
    const float sin_theta[1] = {std::sin(0.3f)};
    for (const auto& q : RandomPoints(50, 10.0f, 24)) {
        for (int component = 0; component < 3; ++component) {
            const std::uint32_t seed = rows[0].component_seed[component];
            const float s = time * rows[0].time_rate;
            const float* d = rows[0].drift[component];
            float want_gradient[3][3];
            // The order must follow the mode numbers, because the loop below uses mode both as the
            // function's argument and as the index here. Each call fills its own gradient row;
            // with identity rotation and frequency 1 no chain-rule factor is needed.
            const float want[3] = {
                NoiseExtraDimension(q[0], q[1], q[2], s, seed, want_gradient[0]),
                NoiseOctaveDrift(q[0] + s * d[0], q[1] + s * d[1], q[2] + s * d[2], seed, want_gradient[1]),
                NoiseFlow(q[0], q[1], q[2], cos_theta[0], sin_theta[0], seed, want_gradient[2]),
            };
            for (int mode = 0; mode < 3; ++mode) {
                float gradient[3];
                const float value = OctaveNoiseSum(rows.data(), 1, norm, mode, 0.0f, cos_theta, sin_theta, component,
                                                   q.data(), time, gradient);
                EXPECT_FLOAT_EQ(value, norm * want[mode]) << "mode " << mode;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(gradient[k], norm * want_gradient[mode][k], 1e-6) << "mode " << mode;
                }
            }
        }
    }
}

TEST(OctaveNoiseSum, AdvectionLeavesTheFirstOctaveAndZeroAdvectAlone)
{
    const std::vector<OctaveEntry> rows = MakeOctaves(6, true);
    const Angles angles = MakeAngles(rows, 0.8f);
    // Counts the points at which advection visibly moves the six-octave value.
    int changed = 0;
    for (const auto& q : RandomPoints(50, 5.0f, 25)) {
        float plain_gradient[3], advected_gradient[3];
        // One octave: the advected form is the plain form, bit for bit.
        const float plain = OctaveNoiseSum(rows.data(), 1, 1.0f, EvolutionFlowNoise, 0.0f, angles.cos_theta.data(),
                                           angles.sin_theta.data(), 0, q.data(), 0.8f, plain_gradient);
        const float advected = OctaveNoiseSum(rows.data(), 1, 1.0f, EvolutionFlowNoise, 3.0f, angles.cos_theta.data(),
                                              angles.sin_theta.data(), 0, q.data(), 0.8f, advected_gradient);
        EXPECT_EQ(plain, advected);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(plain_gradient[k], advected_gradient[k]);
        }
        // Advection only bends the finer octaves; advect 0 and a negative
        // advect are the plain sum.
        float g[3];
        const float plain6 = OctaveNoiseSum(rows.data(), 6, 1.0f, EvolutionFlowNoise, 0.0f, angles.cos_theta.data(),
                                            angles.sin_theta.data(), 0, q.data(), 0.8f, g);
        const float negative6 = OctaveNoiseSum(rows.data(), 6, 1.0f, EvolutionFlowNoise, -1.0f,
                                               angles.cos_theta.data(), angles.sin_theta.data(), 0, q.data(), 0.8f, g);
        const float advected6 = OctaveNoiseSum(rows.data(), 6, 1.0f, EvolutionFlowNoise, 3.0f, angles.cos_theta.data(),
                                               angles.sin_theta.data(), 0, q.data(), 0.8f, g);
        EXPECT_EQ(plain6, negative6);
        // Adds 1 when the comparison holds.
        changed += std::fabs(advected6 - plain6) > 1e-4f;
    }
    // At least 41 of the 50 points must move. Without this check, code that ignored advect
    // altogether would pass the equalities above.
    EXPECT_GT(changed, 40);
}

TEST(OctaveNoiseSum, AdvectAppliesOnlyToFlowNoise)
{
    const std::vector<OctaveEntry> rows = MakeOctaves(4, true);
    for (const auto& q : RandomPoints(20, 5.0f, 26)) {
        for (std::int32_t mode : {EvolutionExtraDimension, EvolutionOctaveDrift}) {
            float g0[3], g1[3];
            // Exact equality: a large advect must not touch these modes at all. They are also
            // called without angle arrays here, which only Flow Noise has a use for.
            EXPECT_EQ(OctaveNoiseSum(rows.data(), 4, 0.5f, mode, 0.0f, nullptr, nullptr, 1, q.data(), 1.0f, g0),
                      OctaveNoiseSum(rows.data(), 4, 0.5f, mode, 4.0f, nullptr, nullptr, 1, q.data(), 1.0f, g1));
        }
    }
}

TEST(OctaveNoiseSum, MissingAnglesMeanAngleZero)
{
    const std::vector<OctaveEntry> rows = MakeOctaves(3, true);
    // Cosine 1 and sine 0 for each octave, the explicit form of angle zero.
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    const float zeros[3] = {0.0f, 0.0f, 0.0f};
    // Covers both the plain and the advected sum.
    for (const float advect : {0.0f, 2.0f}) {
        for (const auto& q : RandomPoints(20, 5.0f, 27)) {
            float g0[3], g1[3];
            const float without = OctaveNoiseSum(rows.data(), 3, 1.0f, EvolutionFlowNoise, advect, nullptr, nullptr, 0,
                                                 q.data(), 0.0f, g0);
            const float with = OctaveNoiseSum(rows.data(), 3, 1.0f, EvolutionFlowNoise, advect, ones, zeros, 0,
                                              q.data(), 0.0f, g1);
            EXPECT_EQ(without, with);
        }
    }
}

TEST(OctaveNoiseSum, OutOfRangeRequestsGiveZero)
{
    // Component outside 0..2 or no octaves: zero value and gradient rather
    // than a read past the row's seeds.
    const std::vector<OctaveEntry> rows = MakeOctaves(2, true);
    const float q[3] = {0.3f, 0.6f, 0.9f};
    // Each case breaks one condition and keeps the others valid: component above and below the
    // range, count zero and negative, then null rows with a positive count.
    const struct {
        const OctaveEntry* rows;
        std::int32_t count;
        std::int32_t component;
    } cases[] = {{rows.data(), 2, 3}, {rows.data(), 2, -1}, {rows.data(), 0, 0}, {rows.data(), -4, 0}, {nullptr, 2, 0}};
    for (const auto& c : cases) {
        // Filled with a non-zero value so that a gradient left unwritten fails the checks below.
        float g[3] = {9.0f, 9.0f, 9.0f};
        EXPECT_EQ(OctaveNoiseSum(c.rows, c.count, 1.0f, EvolutionOctaveDrift, 0.0f, nullptr, nullptr, c.component, q,
                                 1.0f, g),
                  0.0f);
        EXPECT_EQ(g[0], 0.0f);
        EXPECT_EQ(g[1], 0.0f);
        EXPECT_EQ(g[2], 0.0f);
    }
}
