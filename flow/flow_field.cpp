// Flow field construction: octave tables, Fourier modes, normalisation and
// the mask, obstacle and uniform-flow terms in field units.
//
// Sections:
//   1. Small vector helpers
//   2. Octave tables
//   3. Spectral modes
//   4. Normalisation
//   5. BuildFlowField and SetupFlowObstacle
#include "flow/flow_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flow/noise_hash.h"
#include "sim/vec3.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Small vector helpers

constexpr double Pi = 3.14159265358979323846;

// The golden angle in radians: octave i turns by i times it, so octave 0 is
// never turned and no two octaves share an orientation.
constexpr double GoldenAngle = 2.3999631;

// Field units per comp pixel at scale 1, and the lowest Spectral wave number
// 2 pi / 1.35 (its wavelength is one `scale`).
constexpr float FieldUnitsPerScale = 1.35f;
constexpr double SpectralLowestWaveNumber = 4.6542115;

// Normalises v in place; `fallback` when shorter than 1e-6.
void NormaliseOr(double v[3], const double fallback[3])
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len < 1e-6) {
        v[0] = fallback[0], v[1] = fallback[1], v[2] = fallback[2];
        return;
    }
    v[0] /= len, v[1] /= len, v[2] /= len;
}

// A hashed unit vector from three salted hashes of `v`.
void HashedUnitVector(std::uint32_t v, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, float out[3])
{
    static constexpr double XAxis[3] = {1.0, 0.0, 0.0};
    double d[3] = {NoiseSigned(v ^ sx), NoiseSigned(v ^ sy), NoiseSigned(v ^ sz)};
    NormaliseOr(d, XAxis);
    out[0] = float(d[0]), out[1] = float(d[1]), out[2] = float(d[2]);
}

// ---------------------------------------------------------------------------
// 3. Spectral modes

// Random Fourier modes with wave numbers spread geometrically over
// [k0, k0 R] and energy falling with the spectrum slope; amplitudes
// normalised so their squares sum to 1.
void BuildSpectralModes(const FlowFieldParams& params, float evolution, FlowField* field)
{
    const std::int32_t n = field->mode_count;
    const double R = std::max(1.5, double(params.k_range));
    const double slope = std::clamp(double(params.spectrum), 0.5, 4.0);
    const double phase_speed = double(evolution) * Pi / 2.0;
    const double log_range = std::log(R);
    double energy = 0.0;

    for (std::int32_t b = 0; b < n; ++b) {
        SpectralMode& mode = field->spectral_modes[b];
        const std::uint32_t h = (params.seed_hash * 0x85EBCA6Bu) ^ (std::uint32_t(b) * 0x27D4EB2Du);

        // Wave number and raw amplitude of this band.
        const double ratio = std::pow(R, double(b) / double(n - 1));
        const double k = SpectralLowestWaveNumber * ratio;
        const double a = std::sqrt(2.0 * k * log_range / double(n - 1) * std::pow(ratio, -slope)) *
                         (0.7 + 0.6 * double(NoiseUnit(h ^ 0x85F57FDAu)));

        // Direction uniform on the sphere.
        const double z = NoiseSigned(h ^ 0xBF0FD709u);
        const double phi = 2.0 * Pi * double(NoiseUnit(h ^ 0xD0A02F78u));
        const double r = std::sqrt(std::max(1.0 - z * z, 0.0));
        const double d[3] = {std::cos(phi) * r, std::sin(phi) * r, z};

        // Two polarisations perpendicular to the direction, turned by a
        // hashed angle about it.
        const double e[3] = {std::fabs(d[0]) < 0.9 ? 1.0 : 0.0, std::fabs(d[0]) < 0.9 ? 0.0 : 1.0, 0.0};
        double pa[3];
        Cross3(e, d, pa);
        static constexpr double YAxis[3] = {0.0, 1.0, 0.0};
        NormaliseOr(pa, YAxis);
        double pb[3];
        Cross3(d, pa, pb);
        const double psi = 2.0 * Pi * double(NoiseUnit(h ^ 0xCAFA86AFu));
        const double c = std::cos(psi), s = std::sin(psi);
        for (int i = 0; i < 3; ++i) {
            mode.wave_vector[i] = float(k * d[i]);
            mode.polarisation_a[i] = float(pa[i] * c + pb[i] * s);
            mode.polarisation_b[i] = float(pb[i] * c - pa[i] * s);
        }
        mode.time_rate = float(std::pow(ratio, double(params.rate_exponent)) * phase_speed);
        mode.phase = float(2.0 * Pi * double(NoiseUnit(h ^ 0xFC131E1Eu)));
        mode.amplitude = float(a);
        energy += a * a;
    }

    if (energy > 0.0) {
        const double inv = 1.0 / std::sqrt(energy);
        for (std::int32_t b = 0; b < n; ++b) {
            field->spectral_modes[b].amplitude = float(field->spectral_modes[b].amplitude * inv);
        }
    }
}

// ---------------------------------------------------------------------------
// 4. Normalisation

// The factor that turns the raw model output into velocity, aiming at a
// per-component spread of 0.45 x strength. The kernel constants are the
// measured spreads of one noise octave's value (K_v) and gradient (K_g).
float FlowNormalisation(const FlowField& field)
{
    if (field.model == FlowModelIndex(FlowModelSpectral)) {
        // One component of a unit-energy random mode sum spreads as 1/sqrt(3).
        return field.strength * 0.45f / 0.57735026f;
    }
    const bool extra_dimension = field.evolution_mode == EvolutionExtraDimension;
    const double kv = extra_dimension ? 0.2927 : 0.2699;
    const double kg = extra_dimension ? 0.7176 : 0.7035;
    const bool direct = field.model == FlowModelIndex(FlowModelFbmDirect);

    double sum = 0.0;
    for (std::int32_t i = 0; i < field.octave_count; ++i) {
        const OctaveEntry& row = field.octaves[i];
        double term = double(field.octave_norm) * double(row.amplitude);
        if (!direct) {
            term *= double(row.frequency);  // the curl takes derivatives
        }
        sum += term * term;
    }
    const double E = std::sqrt(sum);
    const double B = direct ? kv : kg * 1.4142135;
    if (!(E * B > 0.0)) {
        return 0.0f;
    }
    return float(double(field.strength) * 0.45 / (E * B));
}

}  // namespace

// ---------------------------------------------------------------------------
// 2. Octave tables

float BuildOctaveTable(OctaveEntry* rows, std::int32_t count, float lacunarity, float gain, std::int32_t rotate,
                       float evolution, float rate_exponent, std::uint32_t seed_hash, std::int32_t table_number)
{
    const std::uint32_t s = seed_hash * 0x85EBCA6Bu;
    const std::uint32_t table = std::uint32_t(table_number);
    double amplitude_sum = 0.0;

    for (std::int32_t i = 0; i < count; ++i) {
        OctaveEntry& row = rows[i];
        const std::uint32_t ui = std::uint32_t(i);
        const std::uint32_t o = s ^ ((ui + 64u * table) * 0x27D4EB2Du);
        const std::uint32_t l = (ui * 0x165667B1u) ^ (table * 0x27D4EB2Du) ^ s;

        // Rotation about a hashed axis by i golden angles (Rodrigues form).
        std::memset(row.rotation, 0, sizeof(row.rotation));
        if (rotate != 0) {
            float axis_f[3];
            HashedUnitVector(o, 0x026BAC66u, 0xA03226B5u, 0x46FAB8C4u, axis_f);
            const double a[3] = {axis_f[0], axis_f[1], axis_f[2]};
            const double theta = double(i) * GoldenAngle;
            const double c = std::cos(theta), sn = std::sin(theta);
            // Cross-product matrix [a]x, so that R = c I + s [a]x + (1 - c) a a^T.
            const double ax[3][3] = {{0.0, -a[2], a[1]}, {a[2], 0.0, -a[0]}, {-a[1], a[0], 0.0}};
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) {
                    row.rotation[3 * r + k] =
                        float(a[r] * a[k] * (1.0 - c) + (r == k ? c : 0.0) + sn * ax[r][k]);
                }
            }
        } else {
            row.rotation[0] = row.rotation[4] = row.rotation[8] = 1.0f;
        }

        const double amplitude = std::pow(double(gain), double(i));
        row.frequency = float(std::pow(double(lacunarity), double(i)));
        row.amplitude = float(amplitude);
        row.time_rate = float(std::pow(double(lacunarity), double(i) * double(rate_exponent)) * double(evolution));

        row.component_seed[0] = NoiseHash(l ^ 0x5DAD7C47u);
        row.component_seed[1] = NoiseHash(l ^ 0xC39A05F6u);
        row.component_seed[2] = NoiseHash(l ^ 0x61C38F25u);

        HashedUnitVector(o, 0x20F76065u, 0x82AEEAB6u, 0x646674C7u, row.drift[0]);
        HashedUnitVector(o, 0x4B21F834u, 0xE97872E7u, 0x0FB0EC96u, row.drift[1]);
        HashedUnitVector(o, 0x755B9087u, 0xD7021A54u, 0x31CA8425u, row.drift[2]);

        amplitude_sum += amplitude;
    }
    return amplitude_sum > 0.0 ? float(1.0 / amplitude_sum) : 0.0f;
}

// ---------------------------------------------------------------------------
// 5. BuildFlowField and SetupFlowObstacle

void BuildFlowField(const FlowFieldParams& params, FlowField* out)
{
    std::memset(out, 0, sizeof(FlowField));
    FlowField& field = *out;

    field.model = params.model;
    field.evolution_mode = params.evolution_mode;
    field.mask = params.mask;
    field.obstacle = params.obstacle;
    field.strength = params.strength > 0.0f ? params.strength : 0.0f;
    const float scale = params.scale > 1.0f ? params.scale : 1.0f;
    field.base_frequency = FieldUnitsPerScale / scale;
    field.feature_size = scale / FieldUnitsPerScale;
    const float f = field.base_frequency;

    field.octave_count = params.detail < 1 ? 1 : std::min(params.detail, FlowMaxOctaves);

    const float lacunarity = std::max(1.01f, params.octave_scale);
    const float evolution = params.evolution > 0.0f ? params.evolution : 0.0f;

    // Kolmogorov gain: the amplitude ratio whose spectrum falls as k^(-5/3)
    // for the velocity (the curl adds one power of the frequency).
    float gain = params.octave_multiplier;
    if (params.kolmogorov_gain != 0) {
        const double exponent = params.model == FlowModelIndex(FlowModelFbmDirect) ? -1.0 / 3.0 : -4.0 / 3.0;
        gain = float(std::pow(double(lacunarity), exponent));
    }
    gain = std::clamp(gain, 0.01f, 1.0f);
    if (std::isnan(gain)) {
        gain = 0.01f;
    }

    field.octave_norm = BuildOctaveTable(field.octaves, field.octave_count, lacunarity, gain, params.octave_rotation,
                                         evolution, params.rate_exponent, params.seed_hash, 1);

    field.flow_advect = params.flow_advect > 0.0f ? params.flow_advect : 0.0f;

    // Domain distortion: three coarse octaves at a separate frequency.
    field.distortion_on = params.distort > 0.0f ? 1 : 0;
    if (field.distortion_on != 0) {
        field.distort = params.distort;
        const float g = params.distort_scale > 0.05f ? params.distort_scale : 0.05f;
        field.distortion_norm = BuildOctaveTable(field.distortion_octaves, FlowDistortionOctaves, lacunarity, 0.5f,
                                                 params.octave_rotation, g * evolution, params.rate_exponent,
                                                 params.seed_hash, 2);
        for (OctaveEntry& row : field.distortion_octaves) {
            row.frequency *= g;
        }
    }

    // Mask and obstacle in field units.
    for (int k = 0; k < 3; ++k) {
        field.mask_center[k] = params.mask_center[k] * f;
        field.obstacle_center[k] = params.obstacle_center[k] * f;
    }
    field.mask_radius = (params.mask_radius > 0.0f ? params.mask_radius : 0.0f) * f;
    const float softness = params.mask_softness * f;
    const float edge = softness > 0.001f ? softness : 0.001f;
    // A soft edge wider than the radius fades the whole sphere.
    const float width = (field.mask_radius > 0.0f && field.mask_radius < edge) ? field.mask_radius : edge;
    field.mask_inv_width = 1.0f / width;

    field.obstacle_radius = (params.obstacle_radius > 0.0f ? params.obstacle_radius : 0.0f) * f;
    const float skin = params.obstacle_skin * f;
    field.obstacle_inv_skin = 1.0f / (skin > 0.001f ? skin : 0.001f);
    {
        static constexpr double YAxis[3] = {0.0, 1.0, 0.0};
        double n[3] = {params.obstacle_normal[0], params.obstacle_normal[1], params.obstacle_normal[2]};
        NormaliseOr(n, YAxis);
        for (int k = 0; k < 3; ++k) {
            field.obstacle_normal[k] = float(n[k]);
        }
    }

    field.mode_count = std::clamp(params.modes, 2, FlowMaxSpectralModes);
    if (field.model == FlowModelIndex(FlowModelSpectral)) {
        BuildSpectralModes(params, evolution, &field);
    }

    field.normalisation = FlowNormalisation(field);

    SetupFlowObstacle(params, &field);
}

void SetupFlowObstacle(const FlowFieldParams& params, FlowField* field)
{
    field->uniform_on = 0;
    for (int k = 0; k < 3; ++k) {
        field->uniform_flow[k] = 0.0f;
        field->uniform_center[k] = 0.0f;
    }
    if (field->model != FlowModelIndex(FlowModelCurl)) {
        return;
    }
    const bool flow = params.uniform_flow[0] != 0.0f || params.uniform_flow[1] != 0.0f ||
                      params.uniform_flow[2] != 0.0f;
    field->uniform_on = (flow || params.flow_around == 1) ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        field->uniform_flow[k] = params.uniform_flow[k];
        field->uniform_center[k] = field->obstacle != ObstacleIndexNone ? field->obstacle_center[k] : 0.0f;
    }
}
