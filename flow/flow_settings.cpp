// Flow settings: defaults and the conversion to build parameters.
#include "flow/flow_settings.h"

#include <cmath>
#include <cstring>

namespace {

// max(v, lo) narrowed to single precision; NaN gives `lo`.
float ClampBelow(double v, float lo)
{
    // The test is negated because a comparison with NaN is false: NaN fails `v >= lo` and comes
    // out as `lo`, where a plain `v < lo` test would let it through. With lo = 1, 0.25 gives 1 and
    // 40 stays 40.
    if (!(v >= lo)) {
        return lo;
    }
    return float(v);
}

}  // namespace

void DefaultFlowSettings(FlowSettings* settings, std::int32_t default_model)
{
    // Must come before the assignments: the centres and flow_around get their zeros only here.
    std::memset(settings, 0, sizeof(FlowSettings));
    FlowSettings& s = *settings;
    s.strength = 0.0;
    s.scale = 2000.0;
    s.evolution = 0.1;
    s.detail = 2;
    s.model = default_model;
    s.evolution_mode = 1;
    s.octave_scale = 2.03;
    s.octave_multiplier = 0.5;
    s.kolmogorov_gain = 1;
    s.octave_rotation = 1;
    s.rate_exponent = 0.667;
    s.flow_advect = 0.0;
    s.particle_jitter = 0.0;
    s.spectrum = 1.667;
    s.modes = 48;
    s.k_range = 16.0;
    s.field_preview = 0;
    s.mask = FieldMaskNone;
    s.mask_radius = 500.0;
    s.mask_softness = 200.0;
    s.obstacle = ObstacleNone;
    s.obstacle_radius = 300.0;
    s.obstacle_normal[0] = 0.0;
    s.obstacle_normal[1] = -1.0;
    s.obstacle_normal[2] = 0.0;
    s.obstacle_skin = 150.0;
    s.distort = 0.0;
    s.distort_scale = 0.5;
    // Centres stay (0, 0, 0); flow_around stays 0.
}

std::uint32_t FlowSeedHash(std::uint32_t seed)
{
    // Each step can be undone modulo 2^32 (odd multipliers, xor with a constant, xor with a right
    // shift), so different seeds give different hashes.
    std::uint32_t h = seed * 0x9E3779B1u;
    // Without this xor, seed 0 would stay 0 through every later step.
    h ^= 0x8C4B62C4u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

void PrepareFlowSettings(std::uint32_t seed, const FlowSettings& settings, const float* uniform_flow,
                         FlowFieldParams* params)
{
    // These zeros are the fallback for the mask, the obstacle, flow_around and the uniform flow,
    // which are written below only under a condition.
    std::memset(params, 0, sizeof(FlowFieldParams));
    FlowFieldParams& p = *params;

    // The number is made valid before 1 is subtracted: 4 gives index 3, while 0 or 9 first becomes
    // Legacy and gives 0.
    p.model = FlowModelIndex(KnownFlowModel(settings.model));

    const std::int32_t e = settings.evolution_mode;
    // Popup 3 gives index 2; 0 or 7 gives 0, the same as popup 1.
    p.evolution_mode = (e >= 1 && e <= 3) ? e - 1 : 0;

    p.detail = settings.detail;
    p.modes = settings.modes;

    // Masks, obstacles and flow-around shape only the Curl potential.
    if (settings.model == FlowModelCurl) {
        // None (1) and unknown numbers are not written and keep index 0; Outside (3) gives 2.
        if (settings.mask == FieldMaskInside || settings.mask == FieldMaskOutside) {
            p.mask = settings.mask - 1;
        }
        if (settings.obstacle == ObstacleSphere || settings.obstacle == ObstaclePlane) {
            p.obstacle = settings.obstacle - 1;
        }
        p.flow_around = settings.flow_around != 0 ? 1 : 0;
    }

    p.kolmogorov_gain = settings.kolmogorov_gain != 0 ? 1 : 0;
    p.octave_rotation = settings.octave_rotation != 0 ? 1 : 0;

    // Only strength, scale, evolution and distort get a lower bound; the other floats are narrowed
    // as they are.
    p.strength = ClampBelow(settings.strength, 0.0f);
    p.scale = ClampBelow(settings.scale, 1.0f);
    p.evolution = ClampBelow(settings.evolution, 0.0f);
    p.octave_scale = float(settings.octave_scale);
    p.octave_multiplier = float(settings.octave_multiplier);
    p.rate_exponent = float(settings.rate_exponent);
    p.flow_advect = float(settings.flow_advect);
    p.distort = ClampBelow(settings.distort, 0.0f);
    p.distort_scale = float(settings.distort_scale);
    p.spectrum = float(settings.spectrum);
    p.k_range = float(settings.k_range);
    for (int k = 0; k < 3; ++k) {
        p.mask_center[k] = settings.mask_center[k];
        p.obstacle_center[k] = settings.obstacle_center[k];
        // Narrowed but not brought to unit length, so the params carry a normal of any length too.
        p.obstacle_normal[k] = float(settings.obstacle_normal[k]);
    }
    p.mask_radius = float(settings.mask_radius);
    p.mask_softness = float(settings.mask_softness);
    p.obstacle_radius = float(settings.obstacle_radius);
    p.obstacle_skin = float(settings.obstacle_skin);

    p.seed_hash = FlowSeedHash(seed);

    if (uniform_flow != nullptr) {
        for (int k = 0; k < 3; ++k) {
            p.uniform_flow[k] = uniform_flow[k];
        }
    }
}
