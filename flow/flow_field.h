// A prepared flow field: every table its samplers need, built once per frame
// into the frame state so that sampling costs no allocation and no set-up.
//
// Index of this header:
//   - SpectralMode: one Fourier mode of the Spectral model
//   - FlowField: the prepared field (self-contained, pointer-free)
//   - FlowFieldBlock: a field with the header frame preparation fills
//   - BuildFlowField, BuildOctaveTable, SetupFlowObstacle
//
// Field units: a point p in comp pixels maps to q = p x base_frequency +
// offset, base_frequency = 1.35 / scale. Lengths and centres given in comp
// pixels are converted to field units when the field is built.
#pragma once

#include <cstdint>

#include "flow/flow_settings.h"
#include "flow/noise.h"

inline constexpr std::int32_t FlowMaxOctaves = 8;
inline constexpr std::int32_t FlowDistortionOctaves = 3;
inline constexpr std::int32_t FlowMaxSpectralModes = 96;

// Mask and obstacle indices (popup value - 1).
enum FieldMaskIndex : std::int32_t {
    MaskIndexNone = 0,
    MaskIndexInside = 1,   // the field lives inside the sphere
    MaskIndexOutside = 2,  // the field lives outside the sphere
};
enum ObstacleIndex : std::int32_t {
    ObstacleIndexNone = 0,
    ObstacleIndexSphere = 1,
    ObstacleIndexPlane = 2,
};

// One Fourier mode of the Spectral model.
struct SpectralMode {
    float wave_vector[3];     // k x unit direction
    float polarisation_a[3];  // unit, perpendicular to the direction
    float polarisation_b[3];  // unit, perpendicular to both
    float amplitude;          // the squares of all amplitudes sum to 1
    float time_rate;          // phase speed
    float phase;              // radians, 0..2 pi
};
static_assert(sizeof(SpectralMode) == 48, "SpectralMode is part of the frame state's fixed layout");

// The prepared fluid or displacement field. Zeroed wholly before it is
// built; holds no pointers, so the frame state can be hashed as bytes.
struct FlowField {
    std::int32_t model;           // FlowModelIndex of the model
    std::int32_t evolution_mode;  // EvolutionMode
    std::int32_t octave_count;    // 1..8
    std::int32_t mode_count;      // 2..96
    std::int32_t mask;            // FieldMaskIndex
    std::int32_t obstacle;        // ObstacleIndex
    std::int32_t distortion_on;   // 1 when distort > 0
    float strength;
    float base_frequency;         // 1.35 / scale: comp pixels to field units
    float feature_size;           // scale / 1.35, the reciprocal
    float normalisation;          // raw model output to velocity
    float octave_norm;            // 1 / sum of the main octaves' amplitudes
    float flow_advect;
    float distort;
    float distortion_norm;        // 1 / sum of the distortion amplitudes; 0 when off
    float mask_center[3];         // field units
    float mask_radius;
    float mask_inv_width;         // 1 / width of the soft edge
    float obstacle_center[3];
    float obstacle_radius;
    float obstacle_normal[3];     // unit
    float obstacle_inv_skin;
    std::int32_t uniform_on;      // the Curl potential carries the uniform flow (and is scaled already)
    float uniform_flow[3];        // comp pixels per unit time
    float uniform_center[3];      // field units
    OctaveEntry octaves[FlowMaxOctaves];
    OctaveEntry distortion_octaves[FlowDistortionOctaves];
    SpectralMode spectral_modes[FlowMaxSpectralModes];
};
static_assert(sizeof(FlowField) == 5804, "FlowField is part of the frame state's fixed layout");

// A field inside the frame state with the header that frame preparation
// fills (BuildFlowField fills `field`).
struct FlowFieldBlock {
    std::int32_t model;     // FlowModel number 1..4
    float strength;         // >= 0
    float particle_jitter;  // >= 0, field units
    FlowField field;
};
static_assert(sizeof(FlowFieldBlock) == 5816, "FlowFieldBlock is part of the frame state's fixed layout");

// Builds the field in place from its parameters: zeroes the record, then
// fills the octave tables, the Spectral modes, the normalisation and the
// mask, obstacle and uniform-flow terms. Allocates nothing; cannot fail.
void BuildFlowField(const FlowFieldParams& params, FlowField* field);

// Fills `count` octave rows (lacunarity^i frequencies, gain^i amplitudes,
// rotations about hashed axes by i x the golden angle, drift directions and
// lattice seeds hashed from the seed and the table number) and returns
// 1 / sum of the amplitudes.
float BuildOctaveTable(OctaveEntry* rows, std::int32_t count, float lacunarity, float gain, std::int32_t rotate,
                       float evolution, float rate_exponent, std::uint32_t seed_hash, std::int32_t table_number);

// Fills the uniform-flow terms: a Curl field carries the uniform flow in its
// potential when the flow is not zero or flow-around is asked.
void SetupFlowObstacle(const FlowFieldParams& params, FlowField* field);
