// Settings of a flow field (the fluid or the displacement): the record read
// from a block of Effect Controls parameters, the tables that say which
// parameter feeds which field, their defaults, and the clamped build
// parameters from which BuildFlowField makes the field.
//
// Index of this header:
//   - FlowModel, FieldMaskMode, ObstacleShape: popup numbers of the block
//   - FlowSettings: one block's values at the frame time
//   - FlowParamEntry, FlowParamTable, FluidParamTable, DisplacementParamTable
//   - DefaultFlowSettings
//   - FlowFieldParams: the build parameters of a field
//   - FlowSeedHash, PrepareFlowSettings
#pragma once

#include <cstdint>

#include "params/param_index.h"

// The noise model as the settings hold it (the popup number); the model index
// used by FlowFieldParams and FlowField is this number minus one.
enum FlowModel : std::int32_t {
    FlowModelLegacy = 1,     // closed-form sines, displacement only
    FlowModelCurl = 2,       // curl of a fractal vector potential, divergence-free
    FlowModelSpectral = 3,   // sum of random Fourier modes
    FlowModelFbmDirect = 4,  // the fractal potential used as the velocity
};

// The index FlowFieldParams and FlowField hold for a model: its number minus one.
constexpr std::int32_t FlowModelIndex(FlowModel model) { return std::int32_t(model) - 1; }

// A model number as given when it is one of the four, else Legacy.
constexpr FlowModel KnownFlowModel(std::int32_t model)
{
    return model >= FlowModelLegacy && model <= FlowModelFbmDirect ? FlowModel(model) : FlowModelLegacy;
}

// "Mask" popup values: where the field acts relative to a soft sphere.
enum FieldMaskMode : std::int32_t {
    FieldMaskNone = 1,
    FieldMaskInside = 2,
    FieldMaskOutside = 3,
};

// "Obstacle" popup values: a shape the flow bends around.
enum ObstacleShape : std::int32_t {
    ObstacleNone = 1,
    ObstacleSphere = 2,
    ObstaclePlane = 3,
};

// One flow block's values at the frame time, as read from its parameters
// (lengths in comp pixels; centres divided by the downsample factors).
struct FlowSettings {
    double strength;            // speed for the fluid, distance for the displacement
    double scale;               // size of the largest noise feature
    double evolution;           // speed at which the noise changes over time
    std::int32_t detail;        // number of octaves
    std::int32_t model;         // FlowModel number
    std::int32_t evolution_mode;  // EvolutionMode popup value (1..3)
    double octave_scale;        // frequency ratio between octaves
    double octave_multiplier;   // amplitude ratio when kolmogorov_gain is off
    std::uint8_t kolmogorov_gain;  // derive the amplitude ratio from octave_scale
    std::uint8_t octave_rotation;  // turn each octave about its own hashed axis
    double rate_exponent;       // how much faster finer octaves evolve
    double flow_advect;         // self-advection of the Flow Noise octaves
    double particle_jitter;     // per-particle offset of the sample point, field units
    double spectrum;            // slope of the Spectral energy spectrum
    std::int32_t modes;         // number of Spectral Fourier modes
    double k_range;             // ratio of highest to lowest Spectral wave number
    std::uint8_t field_preview;  // render this field instead of the particles
    std::int32_t mask;          // FieldMaskMode popup value
    double mask_radius;
    double mask_softness;       // width of the mask's soft edge
    std::int32_t obstacle;      // ObstacleShape popup value
    double obstacle_radius;
    double obstacle_normal[3];  // plane normal, any length
    double obstacle_skin;       // width of the layer over which the flow bends
    double distort;             // amount of domain distortion
    double distort_scale;       // frequency factor of the distortion noise
    float mask_center[3];
    float obstacle_center[3];
    std::uint8_t flow_around;   // bend around colliders; set by frame preparation
};

// The entries of a FlowParamTable: entry 0 is the offset added to the model
// popup's value, the others are the parameter feeding each settings field.
enum FlowParamEntry : std::int32_t {
    FlowEntryModelOffset = 0,
    FlowEntryModel = 1,
    FlowEntryStrength = 2,
    FlowEntryScale = 3,
    FlowEntryEvolution = 4,
    FlowEntryDetail = 5,
    FlowEntryReference = 6,  // the "Apply" button; never read as a value
    FlowEntryFieldPreview = 7,
    FlowEntryEvolutionMode = 8,
    FlowEntryOctaveScale = 9,
    FlowEntryOctaveMultiplier = 10,
    FlowEntryKolmogorovGain = 11,
    FlowEntryOctaveRotation = 12,
    FlowEntryRateExponent = 13,
    FlowEntryFlowAdvect = 14,
    FlowEntryParticleJitter = 15,
    FlowEntrySpectrum = 16,
    FlowEntryModes = 17,
    FlowEntryKRange = 18,
    FlowEntryMask = 19,
    FlowEntryMaskCenter = 20,
    FlowEntryMaskRadius = 21,
    FlowEntryMaskSoftness = 22,
    FlowEntryObstacle = 23,
    FlowEntryObstacleCenter = 24,
    FlowEntryObstacleRadius = 25,
    FlowEntryObstacleNormalX = 26,
    FlowEntryObstacleNormalY = 27,
    FlowEntryObstacleNormalZ = 28,
    FlowEntryObstacleSkin = 29,
    FlowEntryDistort = 30,
    FlowEntryDistortScale = 31,
    FlowEntryCount = 32,
};

// Which parameter feeds which settings field of one block; -1 where the
// block has no such parameter.
struct FlowParamTable {
    std::int32_t entry[FlowEntryCount];
};
static_assert(sizeof(FlowParamTable) == 128, "FlowParamTable holds 32 signed 32-bit entries");

// The fluid's "Turbulence" block. Its model popup lacks "Legacy", so its
// value plus 1 lands on the same model numbers as the displacement's. The
// fluid has no obstacle parameters.
inline constexpr FlowParamTable FluidParamTable = {{
    1,
    TurbulenceModel,
    TurbulenceStrength,
    TurbulenceScale,
    TurbulenceEvolution,
    TurbulenceDetail,
    TurbulenceReference,
    TurbulenceFieldPreview,
    TurbulenceEvolutionMode,
    TurbulenceOctaveScale,
    TurbulenceOctaveMultiplier,
    TurbulenceKolmogorovGain,
    TurbulenceOctaveRotation,
    TurbulenceRateExponent,
    TurbulenceFlowAdvect,
    TurbulenceParticleJitter,
    TurbulenceSpectrum,
    TurbulenceModes,
    TurbulenceKRange,
    TurbulenceMask,
    TurbulenceMaskCenter,
    TurbulenceMaskRadius,
    TurbulenceMaskSoftness,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    TurbulenceDistort,
    TurbulenceDistortScale,
}};

// The "Displacement" block.
inline constexpr FlowParamTable DisplacementParamTable = {{
    0,
    DisplacementModel,
    DisplacementStrength,
    DisplacementScale,
    DisplacementEvolution,
    DisplacementDetail,
    DisplacementReference,
    DisplacementFieldPreview,
    DisplacementEvolutionMode,
    DisplacementOctaveScale,
    DisplacementOctaveMultiplier,
    DisplacementKolmogorovGain,
    DisplacementOctaveRotation,
    DisplacementRateExponent,
    DisplacementFlowAdvect,
    DisplacementParticleJitter,
    DisplacementSpectrum,
    DisplacementModes,
    DisplacementKRange,
    DisplacementMask,
    DisplacementMaskCenter,
    DisplacementMaskRadius,
    DisplacementMaskSoftness,
    DisplacementObstacle,
    DisplacementObstacleCenter,
    DisplacementObstacleRadius,
    DisplacementObstacleNormalX,
    DisplacementObstacleNormalY,
    DisplacementObstacleNormalZ,
    DisplacementObstacleSkin,
    DisplacementDistort,
    DisplacementDistortScale,
}};

// Writes the defaults of every field (the parameters' declared defaults),
// with `model` = default_model (1 for the displacement, 2 for the fluid).
// Padding bytes are zeroed too.
void DefaultFlowSettings(FlowSettings* settings, std::int32_t default_model);

// The compact, clamped build parameters of a field, made by
// PrepareFlowSettings on the caller's stack and read once by BuildFlowField.
// Lengths and centres are still in comp pixels.
struct FlowFieldParams {
    std::int32_t model;           // FlowModel index 0..3
    std::int32_t evolution_mode;  // EvolutionMode index 0..2
    std::int32_t detail;          // unclamped; the build clamps it
    std::int32_t modes;           // unclamped; the build clamps it
    std::int32_t mask;            // FieldMaskMode index; 0 unless Curl
    std::int32_t obstacle;        // ObstacleShape index; 0 unless Curl
    std::int32_t kolmogorov_gain;  // 0 or 1
    std::int32_t octave_rotation;  // 0 or 1
    float strength;               // >= 0
    float scale;                  // >= 1
    float evolution;              // >= 0
    float octave_scale;
    float octave_multiplier;
    float rate_exponent;
    float flow_advect;
    float distort;                // >= 0
    float distort_scale;
    float spectrum;
    float k_range;
    float mask_center[3];
    float mask_radius;
    float mask_softness;
    float obstacle_center[3];
    float obstacle_radius;
    float obstacle_normal[3];
    float obstacle_skin;
    std::uint32_t seed_hash;      // FlowSeedHash of the frame's seed
    float uniform_flow[3];        // the caller's uniform flow vector, or zero
    std::int32_t flow_around;     // 1: a Curl field bends around colliders
};
static_assert(sizeof(FlowFieldParams) == 148, "FlowFieldParams layout");

// The seed of every noise table of a frame, hashed from the "Seed"
// parameter. Both fields of a frame use the same value, so a fluid and a
// displacement with equal settings produce the same noise.
std::uint32_t FlowSeedHash(std::uint32_t seed);

// Turns settings into build parameters: popup values to indices (values out
// of range fall back to Legacy, "Extra Dimension", no mask and no
// obstacle), clamps, and the hashed seed. Masks, obstacles and flow-around
// act only in the Curl model. `seed` is the frame's "Seed" value (the frame
// state's `seed`); `uniform_flow` is the fluid's Flow X/Y/Z vector in world
// axes, or null. Cannot fail.
void PrepareFlowSettings(std::uint32_t seed, const FlowSettings& settings, const float* uniform_flow,
                         FlowFieldParams* params);
