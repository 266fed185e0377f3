// Look blocks: each look slot's parameters turned once per frame into the
// units the renderer and the simulation use, with the flags derived from
// them; the largest size any particle can reach; the depth range; the share
// of the texture budget.
//
// Sections:
//   1. Popup values
//   2. Records: MipTable, LookTextureRecord, LookBlock
//   3. Look blocks from the values read
//   4. Frame-wide values derived from the looks
//
// The look's curves and gradient are prepared by their own records' code
// into the raw fields of the block; everything else is filled here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/ae_base.h"

// --- 1. Popup values ------------------------------------------------------------------------

enum LookShape : int32_t {
    LookShapeDisc = 1,
    LookShapeRod = 2,
};

enum LookColourSource : int32_t {
    ColourSolid = 1,
    ColourGradientByAge = 2,
    ColourGradientRandom = 3,
    ColourGradientByDepth = 4,
    ColourLight = 5,
    ColourInherit = 6,
};

enum LookBlendMode : int32_t {
    LookBlendNormal = 1,
    LookBlendAdd = 2,
    LookBlendScreen = 3,
};

enum TextureTimeSampling : int32_t {
    TextureCompTime = 1,
    TextureFromBirthOnce = 2,
    TextureFromBirthLoop = 3,
    TextureRandomFrameHeld = 4,
};

constexpr int32_t kLookSlots = 4;
constexpr int32_t kMaxMipLevels = 12;
constexpr uint64_t kTextureBudgetBytes = 67108864;  // 64 MiB shared by the textured looks

// --- 2. Records ----------------------------------------------------------------------------

// The mip chain of one texture cell.
struct MipTable {
    int32_t levels;                   // 1..12
    int32_t texels_per_cell;          // Σ width × height over the levels
    int32_t offsets[kMaxMipLevels];   // texel offset of each level within a cell
    int32_t widths[kMaxMipLevels];
    int32_t heights[kMaxMipLevels];
};
static_assert(sizeof(MipTable) == 152);

// The texture part of a look: its grid of cells and the atlas baked from its
// texture layer.
struct LookTextureRecord {
    uint8_t present;
    int32_t shape;              // LookShape
    uint8_t override_shape;
    int32_t time_sampling;      // TextureTimeSampling
    int32_t columns;            // 1..16
    int32_t rows;               // 1..16
    int32_t cells;
    int32_t cell_pick;          // 1 Random, 2 By Age, 3 By Index
    int32_t aspect_mode;        // 1 Adapt Shape, 2 Adapt Cells
    PF_Handle atlas;            // null when the look has no atlas
    int32_t tile_width;
    int32_t tile_height;
    int32_t frames_kept;
    MipTable mips;
    uint8_t texture;            // a texture layer is chosen and has pictures
};
static_assert(sizeof(LookTextureRecord) == 216);
static_assert(offsetof(LookTextureRecord, atlas) == 40);
static_assert(offsetof(LookTextureRecord, mips) == 60);
static_assert(offsetof(LookTextureRecord, texture) == 212);

// Sizes of the prepared curve and gradient parts held in raw form by a look block.
constexpr size_t kLookCurveBytes = 272;
constexpr size_t kLookCurveTableBytes = 256;
constexpr size_t kLookGradientBytes = 336;
constexpr size_t kLookGradientExponentBytes = 64;

// One look slot of the frame.
struct LookBlock {
    LookTextureRecord texture;
    int32_t rod_segments;           // 1..16
    float rod_length;               // at least 0
    float rod_length_factor;        // rod length / half size, 0 without a size
    float rod_length_variation;     // fraction, at least 0
    float rod_bend;                 // fraction, at least 0
    float rod_bend_variation;       // fraction, at least 0
    float rod_bend_evolution;
    float half_size;                // at least 0
    float size_variation;           // fraction
    alignas(4) uint8_t size_curve[kLookCurveBytes];        // prepared "Size by Age"
    alignas(4) uint8_t size_table[kLookCurveTableBytes];   // its tangents
    uint8_t size_constant;          // the curve is the constant 1
    float opacity;                  // 0..1
    float opacity_variation;        // 0..1
    alignas(4) uint8_t opacity_curve[kLookCurveBytes];     // prepared "Opacity by Age"
    alignas(4) uint8_t opacity_table[kLookCurveTableBytes];
    uint8_t opacity_constant;
    uint8_t colour[4];              // alpha 255, red, green, blue
    float colour_variation;         // 0..1
    int32_t colour_source;          // LookColourSource
    alignas(4) uint8_t gradient[kLookGradientBytes];                    // prepared "Color Gradient"
    alignas(4) uint8_t gradient_exponents[kLookGradientExponentBytes];
    uint8_t gradient_one_colour;    // every stop has the first stop's colour
    float texture_tint;             // 0..1
    uint8_t colour_varies;          // particles of this look need a colour of their own
    float softness;                 // 0..1
    int32_t blend_mode;             // LookBlendMode
    uint8_t face_camera;
    float rotate[3];                // radians; x and y 0 when facing the camera
    float spin[3];                  // radians per second of age; x and y 0 when facing the camera
    float angle_variation;          // 0..2π
    uint8_t follow_motion;
    int32_t reference_axis;         // 1 X, 2 Y, 3 Z
    float mass;                     // at least 0.01
    float mass_variation;           // 0..1
};
static_assert(sizeof(LookBlock) == 1808);
static_assert(offsetof(LookBlock, rod_segments) == 216);
static_assert(offsetof(LookBlock, half_size) == 244);
static_assert(offsetof(LookBlock, size_curve) == 252);
static_assert(offsetof(LookBlock, size_table) == 524);
static_assert(offsetof(LookBlock, size_constant) == 780);
static_assert(offsetof(LookBlock, opacity_curve) == 792);
static_assert(offsetof(LookBlock, colour) == 1321);
static_assert(offsetof(LookBlock, gradient) == 1336);
static_assert(offsetof(LookBlock, gradient_one_colour) == 1736);
static_assert(offsetof(LookBlock, rotate) == 1760);
static_assert(offsetof(LookBlock, mass_variation) == 1800);

// --- 3. Look blocks ----------------------------------------------------------------------------

// A look's values as read at the frame time (percent 0..100, angles in degrees).
struct LookValues {
    uint8_t colour[3];          // "Color": red, green, blue at 8 bits
    double size;
    double size_variation;
    double opacity;
    double opacity_variation;
    double colour_variation;
    int32_t blend_mode;
    int32_t colour_source;
    double texture_tint;
    double angle_variation;
    double softness;
    int32_t particle_shape;
    int32_t time_sampling;
    int32_t grid_columns;
    int32_t grid_rows;
    int32_t cell_pick;
    int32_t aspect_ratio;
    uint8_t override_shape;
    double rod_length;
    double rod_length_variation;
    int32_t rod_segments;
    double rod_bend;
    double rod_bend_variation;
    double rod_bend_evolution;
    uint8_t face_camera;
    uint8_t follow_motion;
    int32_t reference_axis;
    double rotate[3];           // degrees
    double spin[3];             // degrees per second
    double mass;
    double mass_variation;
};

// Fills the block's values (not its curves, gradient or atlas). The colour
// source is stored as read; FixLookColourSource settles it later in the frame.
void FillLookBlock(const LookValues& values, uint8_t present, LookBlock* block);

// The colour source after the depth range and the zones are known, and
// whether the look's particles need colours of their own. Gradient by depth
// without a depth range, and unknown values, become Solid. Light stays
// (FinishLightColourSource decides it after the emitters are sampled).
void FixLookColourSource(float inv_depth_range, uint8_t zone_colour_on, LookBlock* block);

// A look coloured by the emitting light keeps that source when some emitter
// emits from lights (and then needs colours of its own); otherwise it is Solid.
void FinishLightColourSource(uint8_t any_emitter_emits_from_lights, LookBlock* block);

// --- 4. Frame-wide values ------------------------------------------------------------------------

// The largest extent a particle of a present look can reach: half size
// enlarged by its variation, plus half the bent rod of a Rod look. 0 when no
// present look has a size.
float LargestLookSize(const LookBlock looks[kLookSlots]);

// 1 / (far − near) when far − near is above 0, else 0.
float InverseDepthRange(float far_depth, float near_depth);

// The atlas budget of each textured look: 64 MiB, shared when two or more
// looks are textured.
uint64_t LookTextureBudget(int32_t textured_looks);

// Stored in the frame state, whose bytes are hashed and copied as they stand.
static_assert(std::is_standard_layout_v<MipTable> && std::is_trivially_copyable_v<MipTable>);
static_assert(std::is_standard_layout_v<LookTextureRecord> && std::is_trivially_copyable_v<LookTextureRecord>);
static_assert(std::is_standard_layout_v<LookBlock> && std::is_trivially_copyable_v<LookBlock>);
