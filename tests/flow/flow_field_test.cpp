// Flow field construction: clamps of the octave and mode counts, the octave
// tables, the Spectral modes, the normalisation, the mask and obstacle terms,
// and the record itself (built the same twice, self-contained).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "flow/flow_field.h"
#include "flow/flow_sample.h"
#include "tests/flow/flow_test_fields.h"

namespace {

using flow_test::Build;
using flow_test::Settings;

// Builds fields from slightly altered settings and compares the members of the finished record
// with values worked out in the tests. Settings supplies defaults, a test changes a few, and Build
// returns an owned FlowField; the octave table is also built on its own. Some tests go further and
// sample the field, or compare two records byte for byte, which works only if a build leaves no
// byte unset. Det3 computes in double, so that its own rounding stays far below the tolerance.
double Det3(const float m[9])
{
    return double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
           double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
           double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
}

TEST(BuildFlowField, ClampsOctaveAndModeCounts)
{
    struct Case {
        std::int32_t detail, octaves, modes, mode_count;
    };
    // Detail is held to 1..8 and modes to 2..96, with rows on and past the limits, such as 96 and
    // 97. Modes are spaced by b / (count - 1), as a later test checks, so a single one would
    // divide by zero.
    const Case cases[] = {{0, 1, 1, 2}, {-5, 1, 2, 2}, {1, 1, 48, 48}, {5, 5, 96, 96}, {8, 8, 97, 96}, {20, 8, 500, 96}};
    for (const Case& c : cases) {
        FlowSettings s = Settings(FlowModelSpectral);
        s.detail = c.detail;
        s.modes = c.modes;
        const auto field = Build(s);
        EXPECT_EQ(field->octave_count, c.octaves) << c.detail;
        EXPECT_EQ(field->mode_count, c.mode_count) << c.modes;
    }
}

TEST(BuildFlowField, DerivesTheGainFromTheOctaveScale)
{
    struct Case {
        std::int32_t model;
        double octave_scale;
        std::uint8_t kolmogorov;
        double multiplier;
        double gain;
    };
    // With the Kolmogorov flag set, the multiplier is ignored and the gain follows from the scale
    // alone. Taking a curl multiplies each octave by its frequency, so a potential has to fall off
    // by one more power: 0.38905 x 2.03 = 0.78977, the gain of the direct model.
    const Case cases[] = {
        {FlowModelCurl, 2.03, 1, 0.5, 0.38905},       // 2.03^(-4/3)
        {FlowModelFbmDirect, 2.03, 1, 0.5, 0.78977},  // 2.03^(-1/3)
        {FlowModelSpectral, 2.03, 1, 0.5, 0.38905},
        {FlowModelCurl, 1.0, 1, 0.5, 0.98682},        // raised to 1.01 first: 1.01^(-4/3)
        {FlowModelCurl, 2.03, 0, 0.6, 0.6},
        {FlowModelCurl, 2.03, 0, 3.0, 1.0},           // clamped to [0.01, 1]
        {FlowModelCurl, 2.03, 0, 0.0, 0.01},
    };
    for (const Case& c : cases) {
        FlowSettings s = Settings(c.model);
        s.detail = 3;
        s.octave_scale = c.octave_scale;
        s.kolmogorov_gain = c.kolmogorov;
        s.octave_multiplier = c.multiplier;
        const auto field = Build(s);
        EXPECT_NEAR(field->octaves[1].amplitude, c.gain, 2e-5) << c.model << " " << c.octave_scale;
        EXPECT_NEAR(field->octaves[2].amplitude, c.gain * c.gain, 2e-5);
        // For gain 0.38905 the amplitudes sum to 1 + 0.38905 + 0.15136 = 1.54041, so the norm is
        // about 0.6492.
        EXPECT_NEAR(field->octave_norm, 1.0 / (1.0 + c.gain + c.gain * c.gain), 2e-5);
        const double lacunarity = c.octave_scale < 1.01 ? 1.01 : c.octave_scale;
        EXPECT_NEAR(field->octaves[2].frequency, lacunarity * lacunarity, 1e-5);
    }
}

TEST(BuildOctaveTable, RotatesEachOctaveButTheFirstAboutAHashedAxis)
{
    OctaveEntry rows[8];
    // Octave scale 2, gain 0.5, rotation on, time rate 0.1 with exponent 0.667, then the seed and
    // the table number. The return value is one over the sum of the amplitudes, which for eight
    // halvings from 1 is 2 - 1/128.
    const float norm = BuildOctaveTable(rows, 8, 2.0f, 0.5f, 1, 0.1f, 0.667f, 0xBD73B0F5u, 1);
    EXPECT_NEAR(norm, 1.0 / (2.0 - 1.0 / 128.0), 1e-6);

    for (int i = 0; i < 8; ++i) {
        const float* R = rows[i].rotation;
        // Orthonormal and right-handed.
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const double dot = double(R[3 * a]) * R[3 * b] + double(R[3 * a + 1]) * R[3 * b + 1] +
                                   double(R[3 * a + 2]) * R[3 * b + 2];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5) << i;
            }
        }
        // Orthonormal rows also allow a determinant of -1; +1 rules out a mirrored octave.
        EXPECT_NEAR(Det3(R), 1.0, 1e-5) << i;
        // The turn angle is i golden angles: trace = 1 + 2 cos(theta).
        const double trace = double(R[0]) + R[4] + R[8];
        // The trace doesn't depend on the axis, so the angle can be checked without knowing the
        // hash: octave 1 gives 1 + 2 cos(2.39996), about -0.475.
        EXPECT_NEAR(trace, 1.0 + 2.0 * std::cos(i * 2.3999631), 1e-5) << i;
        // Finer octaves change faster, by 2^0.667 or about 1.588 per octave, so octave 1 runs at
        // about 0.1588.
        EXPECT_NEAR(rows[i].time_rate, std::pow(2.0, i * 0.667) * 0.1, 1e-5 * rows[i].time_rate + 1e-7);
        for (int c = 0; c < 3; ++c) {
            const float* d = rows[i].drift[c];
            EXPECT_NEAR(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2], 1.0, 1e-5);
        }
        // Seeds differ between components and octaves.
        EXPECT_NE(rows[i].component_seed[0], rows[i].component_seed[1]);
        EXPECT_NE(rows[i].component_seed[1], rows[i].component_seed[2]);
        if (i > 0) {
            EXPECT_NE(rows[i].component_seed[0], rows[i - 1].component_seed[0]);
        }
    }
    // Octave 0 is never turned.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(rows[0].rotation[k], identity[k], 1e-6);
    }

    // Without rotation every octave is the identity; the rest is unchanged.
    OctaveEntry plain[8];
    BuildOctaveTable(plain, 8, 2.0f, 0.5f, 0, 0.1f, 0.667f, 0xBD73B0F5u, 1);
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(plain[i].rotation[k], identity[k]);
        }
        // Seeds must not depend on the rotation switch, or turning it off would change the noise
        // itself and not just its orientation.
        EXPECT_EQ(plain[i].component_seed[2], rows[i].component_seed[2]);
    }

    // Another table number or seed gives other lattices.
    OctaveEntry other[1];
    // First the table number changes alone, then the seed alone, so each is shown to reach the
    // hash by itself.
    BuildOctaveTable(other, 1, 2.0f, 0.5f, 1, 0.1f, 0.667f, 0xBD73B0F5u, 2);
    EXPECT_NE(other[0].component_seed[0], rows[0].component_seed[0]);
    BuildOctaveTable(other, 1, 2.0f, 0.5f, 1, 0.1f, 0.667f, 0x7772E812u, 1);
    EXPECT_NE(other[0].component_seed[0], rows[0].component_seed[0]);
}

TEST(BuildFlowField, NormalisesTheDefaultCurlFieldAsDocumented)
{
    // Curl, detail 2, "Extra Dimension", octave scale 2.03 with Kolmogorov gain.
    auto field = Build(Settings(FlowModelCurl, 100.0));
    EXPECT_NEAR(field->normalisation / 100.0, 0.48336, 2e-4);

    // Spectral: strength x 0.45 x sqrt(3).
    field = Build(Settings(FlowModelSpectral, 100.0));
    // The squared mode amplitudes sum to 1 and are shared by three components, so each has an rms
    // of 1 / sqrt(3) = 0.57735. Dividing by that gives 45 / 0.57735 = 77.94.
    EXPECT_NEAR(field->normalisation, 100.0 * 0.45 / 0.57735026, 1e-3);

    // Strength 0 gives a still field.
    for (std::int32_t model : {FlowModelCurl, FlowModelSpectral, FlowModelFbmDirect}) {
        field = Build(Settings(model, 0.0));
        EXPECT_EQ(field->normalisation, 0.0f) << model;
    }
}

// The normalisation aims at a per-component spread of 0.45 x strength:
// measured over many points it must land near that for every model,
// evolution mode and detail level.
TEST(BuildFlowField, NormalisationGivesAPerComponentSpreadOfAboutFortyFivePercent)
{
    for (std::int32_t model : {FlowModelCurl, FlowModelSpectral, FlowModelFbmDirect}) {
        for (std::int32_t mode = 1; mode <= 3; ++mode) {
            for (std::int32_t detail : {1, 3, 8}) {
                FlowSettings s = Settings(model, 100.0);
                s.evolution_mode = mode;
                s.detail = detail;
                const auto field = Build(s);
                std::uint32_t h = 1;
                double sum[3] = {0, 0, 0};
                const int n = 3000;
                for (int i = 0; i < n; ++i) {
                    float p[3];
                    for (float& c : p) {
                        // Unsigned overflow wraps by definition, so the sequence is repeatable.
                        // Dropping the low 8 bits leaves 24, which a float holds exactly, and the
                        // result lies in [-20000, 20000). h restarts at 1 for each field, so they
                        // are all measured at the same points.
                        h = h * 1664525u + 1013904223u;
                        c = float(h >> 8) / 16777216.0f * 40000.0f - 20000.0f;
                    }
                    const float q[3] = {p[0] * field->base_frequency, p[1] * field->base_frequency,
                                        p[2] * field->base_frequency};
                    const float zero[3] = {0, 0, 0};
                    float raw[3];
                    // This call takes the position both in field units (q) and unscaled (p), and
                    // its result has not yet been multiplied by the normalisation.
                    DispatchFlowModel(*field, q, 2.5f, nullptr, 0.0f, nullptr, p, zero, raw);
                    for (int k = 0; k < 3; ++k) {
                        const double v = double(raw[k]) * field->normalisation;
                        sum[k] += v * v;
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    // The root mean square is taken about zero, not about the mean, so a constant
                    // bias in the noise would raise it too. Dividing by the strength of 100 lets
                    // one band around 0.45 serve all 27 combinations.
                    const double rms = std::sqrt(sum[k] / n) / 100.0;
                    EXPECT_GT(rms, 0.38) << model << " " << mode << " " << detail;
                    EXPECT_LT(rms, 0.52) << model << " " << mode << " " << detail;
                }
            }
        }
    }
}

TEST(BuildFlowField, BuildsSpectralModesWithUnitEnergyAndTransversePolarisations)
{
    FlowSettings s = Settings(FlowModelSpectral);
    const auto field = Build(s);
    ASSERT_EQ(field->mode_count, 48);
    double energy = 0.0;
    const double k0 = 4.6542115;
    for (int b = 0; b < field->mode_count; ++b) {
        const SpectralMode& m = field->spectral_modes[b];
        energy += double(m.amplitude) * m.amplitude;
        const double k = std::sqrt(double(m.wave_vector[0]) * m.wave_vector[0] +
                                   double(m.wave_vector[1]) * m.wave_vector[1] +
                                   double(m.wave_vector[2]) * m.wave_vector[2]);
        // Wave numbers are spaced evenly in the logarithm over 47 gaps: each is 16^(1/47), about
        // 1.061, times the one before, from k0 up to 16 k0.
        EXPECT_NEAR(k, k0 * std::pow(16.0, b / 47.0), 1e-4 * k);
        const float* a = m.polarisation_a;
        const float* c = m.polarisation_b;
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0, 1e-5);
        EXPECT_NEAR(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 1.0, 1e-5);
        EXPECT_NEAR(a[0] * c[0] + a[1] * c[1] + a[2] * c[2], 0.0, 1e-5);
        // A wave whose velocity is at right angles to its wave vector has no divergence. Dividing
        // by k turns the product into a cosine, so one tolerance suits short and long vectors
        // alike.
        EXPECT_NEAR((a[0] * m.wave_vector[0] + a[1] * m.wave_vector[1] + a[2] * m.wave_vector[2]) / k, 0.0, 1e-5);
        EXPECT_NEAR((c[0] * m.wave_vector[0] + c[1] * m.wave_vector[1] + c[2] * m.wave_vector[2]) / k, 0.0, 1e-5);
        EXPECT_GE(m.phase, 0.0f);
        EXPECT_LT(m.phase, 6.2832f);
    }
    EXPECT_NEAR(energy, 1.0, 1e-5);
}

TEST(BuildFlowField, ClampsTheSpectralRangeSlopeAndModeCount)
{
    auto wave_number = [](const SpectralMode& m) {
        return std::sqrt(double(m.wave_vector[0]) * m.wave_vector[0] + double(m.wave_vector[1]) * m.wave_vector[1] +
                         double(m.wave_vector[2]) * m.wave_vector[2]);
    };
    // Two modes: ratios 1 and R.
    FlowSettings s = Settings(FlowModelSpectral);
    s.modes = 1;
    auto field = Build(s);
    ASSERT_EQ(field->mode_count, 2);
    EXPECT_NEAR(wave_number(field->spectral_modes[0]), 4.6542115, 1e-5);
    // With two modes, b / (count - 1) is 0 and then 1, so they sit at the two ends of the range:
    // 4.654 and 74.47.
    EXPECT_NEAR(wave_number(field->spectral_modes[1]), 4.6542115 * 16.0, 1e-4);

    // k Range 1 builds as 1.5; Spectrum 10 as 4.
    s = Settings(FlowModelSpectral);
    s.k_range = 1.0;
    s.spectrum = 10.0;
    field = Build(s);
    s.k_range = 1.5;
    s.spectrum = 4.0;
    const auto clamped = Build(s);
    // Equal bytes show that an out-of-range value leaves no trace anywhere in the record, not just
    // that the modes agree.
    EXPECT_EQ(std::memcmp(field.get(), clamped.get(), sizeof(FlowField)), 0);

    // The other models build no modes.
    field = Build(Settings(FlowModelCurl));
    for (const SpectralMode& m : field->spectral_modes) {
        EXPECT_EQ(m.amplitude, 0.0f);
    }
}

TEST(BuildFlowField, ConvertsMaskAndObstacleTermsToFieldUnits)
{
    FlowSettings s = Settings(FlowModelCurl);
    s.scale = 1350.0;  // base frequency 0.001
    s.mask = FieldMaskInside;
    s.mask_center[0] = 1000.0f;
    s.mask_radius = 500.0;
    s.mask_softness = 200.0;
    s.obstacle = ObstacleSphere;
    s.obstacle_center[1] = 2000.0f;
    s.obstacle_radius = 300.0;
    s.obstacle_skin = 150.0;
    auto field = Build(s);
    // The base frequency is 1.35 / scale, and lengths are multiplied by it: the mask radius 500
    // becomes 0.5, and the softness 200 becomes 0.2, stored as its inverse, 5.
    EXPECT_FLOAT_EQ(field->base_frequency, 0.001f);
    EXPECT_FLOAT_EQ(field->feature_size, 1000.0f);
    EXPECT_FLOAT_EQ(field->mask_center[0], 1.0f);
    EXPECT_FLOAT_EQ(field->mask_radius, 0.5f);
    EXPECT_FLOAT_EQ(field->mask_inv_width, 1.0f / 0.2f);
    EXPECT_FLOAT_EQ(field->obstacle_center[1], 2.0f);
    EXPECT_FLOAT_EQ(field->obstacle_radius, 0.3f);
    EXPECT_FLOAT_EQ(field->obstacle_inv_skin, 1.0f / 0.15f);
    EXPECT_FLOAT_EQ(field->obstacle_normal[1], -1.0f);

    // A soft edge wider than the radius is as wide as the radius.
    s.mask_radius = 100.0;
    s.mask_softness = 300.0;
    s.obstacle_skin = 0.0;
    s.obstacle_radius = -5.0;
    s.obstacle_normal[0] = s.obstacle_normal[1] = s.obstacle_normal[2] = 0.0;
    field = Build(s);
    // Softness 300 is cut to the radius 100, which is 0.1 in field units, so the inverse is 10.
    EXPECT_FLOAT_EQ(field->mask_inv_width, 1.0f / 0.1f);
    EXPECT_FLOAT_EQ(field->obstacle_inv_skin, 1000.0f);  // skin at least 0.001 field units
    EXPECT_EQ(field->obstacle_radius, 0.0f);
    EXPECT_EQ(field->obstacle_normal[0], 0.0f);  // a zero normal becomes (0, 1, 0)
    EXPECT_EQ(field->obstacle_normal[1], 1.0f);
    EXPECT_EQ(field->obstacle_normal[2], 0.0f);

    s.obstacle_normal[0] = 3.0;
    s.obstacle_normal[1] = 0.0;
    s.obstacle_normal[2] = 4.0;
    field = Build(s);
    EXPECT_FLOAT_EQ(field->obstacle_normal[0], 0.6f);
    EXPECT_FLOAT_EQ(field->obstacle_normal[2], 0.8f);
}

TEST(BuildFlowField, BuildsTheDistortionTableOnlyWhenDistortIsOn)
{
    FlowSettings s = Settings(FlowModelCurl);
    auto field = Build(s);
    EXPECT_EQ(field->distortion_on, 0);
    EXPECT_EQ(field->distort, 0.0f);
    EXPECT_EQ(field->distortion_norm, 0.0f);
    // The unused table must be zero throughout, since whole records are compared by their bytes.
    const std::vector<unsigned char> zero(sizeof(field->distortion_octaves), 0);
    EXPECT_EQ(std::memcmp(field->distortion_octaves, zero.data(), zero.size()), 0);

    // Distort Scale below 0.05 acts as 0.05: frequencies g L^i, time rates
    // carry g through the evolution.
    s.distort = 0.8;
    s.distort_scale = 0.01;
    field = Build(s);
    EXPECT_EQ(field->distortion_on, 1);
    EXPECT_FLOAT_EQ(field->distort, 0.8f);
    EXPECT_NEAR(field->distortion_norm, 1.0 / 1.75, 1e-6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(field->distortion_octaves[i].frequency, 0.05 * std::pow(2.03, i), 1e-6);
        EXPECT_NEAR(field->distortion_octaves[i].amplitude, std::pow(0.5, i), 1e-7);
        // The scale 0.05 multiplies the time rate 0.1 as well as the frequency, so a broad
        // distortion also changes slowly: octave 0 runs at 0.005.
        EXPECT_NEAR(field->distortion_octaves[i].time_rate, std::pow(2.03, i * 0.667) * 0.05 * 0.1, 1e-7);
    }
}

TEST(BuildFlowField, CarriesTheUniformFlowOnlyInACurlField)
{
    const float flow[3] = {50.0f, 0.0f, -25.0f};
    // Stepping through the models relies on their constants being consecutive from FlowModelLegacy
    // to FlowModelFbmDirect.
    for (std::int32_t model = FlowModelLegacy; model <= FlowModelFbmDirect; ++model) {
        const auto field = Build(Settings(model), flow);
        const bool curl = model == FlowModelCurl;
        EXPECT_EQ(field->uniform_on, curl ? 1 : 0) << model;
        EXPECT_EQ(field->uniform_flow[0], curl ? 50.0f : 0.0f) << model;
    }
    // Curl without flow: on only when flow-around is asked.
    FlowSettings s = Settings(FlowModelCurl);
    EXPECT_EQ(Build(s)->uniform_on, 0);
    s.flow_around = 1;
    EXPECT_EQ(Build(s)->uniform_on, 1);
    // The uniform potential is centred on the obstacle when there is one.
    s.obstacle = ObstacleSphere;
    s.obstacle_center[0] = 2000.0f;
    const auto field = Build(s);
    // At this scale the base frequency is 1.35 / 2000, so the centre is stored in field units as
    // 1.35.
    EXPECT_FLOAT_EQ(field->uniform_center[0], 2000.0f * 1.35f / 2000.0f);
}

// The record is rebuilt wholly: the same parameters give the same bytes
// whatever the memory held before, padding included.
TEST(BuildFlowField, GivesTheSameBytesWhenBuiltTwice)
{
    for (std::int32_t model = FlowModelLegacy; model <= FlowModelFbmDirect; ++model) {
        FlowSettings s = Settings(model);
        // Distortion, mask and obstacle are switched on so that the optional parts of the record
        // take part in the comparison.
        s.distort = 0.3;
        s.mask = FieldMaskOutside;
        s.obstacle = ObstaclePlane;
        const FlowFieldParams params = flow_test::Prepare(s);
        auto a = std::make_unique<FlowField>();
        auto b = std::make_unique<FlowField>();
        // The two fills differ, so a byte that the build never writes shows up as a mismatch;
        // equal fills would hide it.
        std::memset(a.get(), 0xAB, sizeof(FlowField));
        std::memset(b.get(), 0x5C, sizeof(FlowField));
        BuildFlowField(params, a.get());
        BuildFlowField(params, b.get());
        EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(FlowField)), 0) << model;
    }
}

// The field refers to no memory outside itself: a byte copy at another
// address samples exactly like the original once the original is gone.
TEST(BuildFlowField, IsSelfContained)
{
    // Copying with memcpy is defined only for trivially copyable types, so the rest of the test
    // depends on this.
    static_assert(std::is_trivially_copyable_v<FlowField>);
    static_assert(std::is_standard_layout_v<FlowField>);
    FlowSettings s = Settings(FlowModelCurl);
    s.distort = 0.5;
    s.evolution_mode = 3;
    s.flow_advect = 0.7;
    auto original = Build(s);
    std::vector<unsigned char> copy(sizeof(FlowField) + 8);
    const float points[3][3] = {{10, 20, 30}, {-700, 44, 1200}, {5000, -5000, 1}};
    float expected[3][3];
    for (int i = 0; i < 3; ++i) {
        SampleFlowField(*original, points[i], 1.5f, nullptr, nullptr, 0.0f, nullptr, expected[i]);
    }
    // The offset of 4 moves the bytes to an address of different alignment. They are copied once
    // more into moved before use, because a FlowField read in place there could be misaligned.
    std::memcpy(copy.data() + 4, original.get(), sizeof(FlowField));
    // Overwriting before the release means that a pointer kept into the original would find 0xFF
    // bytes and not the old values. As floats these are NaN, which equals nothing, so the exact
    // comparison below would fail.
    std::memset(original.get(), 0xFF, sizeof(FlowField));
    original.reset();
    FlowField moved;
    std::memcpy(&moved, copy.data() + 4, sizeof(FlowField));
    for (int i = 0; i < 3; ++i) {
        float v[3];
        SampleFlowField(moved, points[i], 1.5f, nullptr, nullptr, 0.0f, nullptr, v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(v[k], expected[i][k]);
        }
    }
}

}  // namespace
