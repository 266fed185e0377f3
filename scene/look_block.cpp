// Look blocks (see look_block.h).
#include "scene/look_block.h"

#include <algorithm>

#include "scene/angles.h"

namespace {

// Turns a look's user-facing values into a block of bounded fractions, radians and half sizes,
// then settles which colour source the block can really use. FillLookBlock runs first, since the
// later steps read the fields it clamps. FixLookColourSource then decides colour_varies, and
// FinishLightColourSource must follow it because it overrides that result for light-coloured
// looks. The remaining functions derive a size bound over the filled blocks, a reciprocal depth
// range and each look's share of the texture memory.
constexpr float kTwoPiF = 6.2831855f;

// Percent as a fraction: divided in double precision, stored in single.
float Fraction(double percent) { return float(percent / 100.0); }
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// The comparison is false for NaN, so NaN also becomes 0.
float NonNegative(float v) { return v > 0.0f ? v : 0.0f; }

}  // namespace

// Leaves colour_varies, gradient_one_colour and the texture's atlas fields unwritten; they must
// come from elsewhere.
void FillLookBlock(const LookValues& v, uint8_t present, LookBlock* block)
{
    LookBlock& b = *block;
    LookTextureRecord& t = b.texture;
    t.present = present ? 1 : 0;
    t.shape = v.particle_shape == LookShapeRod ? LookShapeRod : LookShapeDisc;
    t.override_shape = v.override_shape ? 1 : 0;
    t.time_sampling = (v.time_sampling >= TextureFromBirthOnce && v.time_sampling <= TextureRandomFrameHeld)
                          ? v.time_sampling
                          : TextureCompTime;
    // At most 16 × 16 = 256 cells. PlanAtlas may lower the grid further for a tiny picture, and
    // the bake then writes columns, rows and cells back together.
    t.columns = std::clamp(v.grid_columns, 1, 16);
    t.rows = std::clamp(v.grid_rows, 1, 16);
    t.cells = t.columns * t.rows;
    t.cell_pick = v.cell_pick;
    t.aspect_mode = v.aspect_ratio;

    b.rod_segments = std::clamp(v.rod_segments, 1, 16);
    b.rod_length = NonNegative(float(v.rod_length));
    b.half_size = v.size > 0.0 ? float(v.size * 0.5) : 0.0f;
    // Rod length in units of the half size: size 10 and length 20 give 20 / 5 = 4. A zero size
    // gives 0 instead of dividing by zero.
    b.rod_length_factor = b.half_size > 0.0f ? b.rod_length / b.half_size : 0.0f;
    b.rod_length_variation = NonNegative(Fraction(v.rod_length_variation));
    b.rod_bend = NonNegative(Fraction(v.rod_bend));
    b.rod_bend_variation = NonNegative(Fraction(v.rod_bend_variation));
    b.rod_bend_evolution = float(v.rod_bend_evolution);
    // Not clamped, unlike the other variations: 150 percent stays 1.5 and a negative value keeps
    // its sign.
    b.size_variation = Fraction(v.size_variation);

    b.opacity = Clamp01(Fraction(v.opacity));
    b.opacity_variation = Clamp01(Fraction(v.opacity_variation));
    b.colour[0] = 255;
    b.colour[1] = v.colour[0];
    b.colour[2] = v.colour[1];
    b.colour[3] = v.colour[2];
    b.colour_variation = Clamp01(Fraction(v.colour_variation));
    b.colour_source = v.colour_source;
    b.texture_tint = Clamp01(Fraction(v.texture_tint));
    b.softness = Clamp01(Fraction(v.softness));
    b.blend_mode = (v.blend_mode == LookBlendAdd || v.blend_mode == LookBlendScreen) ? v.blend_mode : LookBlendNormal;

    // A look that faces the camera turns only about the view axis.
    b.face_camera = v.face_camera ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        const bool kept = !b.face_camera || k == 2;
        b.rotate[k] = kept ? float(v.rotate[k] * kDegreesToRadians) : 0.0f;
        b.spin[k] = kept ? float(v.spin[k] * kDegreesToRadians) : 0.0f;
    }
    // The fraction of a full turn: 50 percent gives about 3.14 radians.
    b.angle_variation = Clamp01(Fraction(v.angle_variation)) * kTwoPiF;
    b.follow_motion = v.follow_motion ? 1 : 0;
    b.reference_axis = v.reference_axis;
    b.mass = std::max(0.01f, float(v.mass));
    const float mass_variation = Fraction(v.mass_variation);
    b.mass_variation = mass_variation > 0.0f ? std::min(1.0f, mass_variation) : 0.0f;
}

void FixLookColourSource(float inv_depth_range, uint8_t zone_colour_on, LookBlock* block)
{
    LookBlock& b = *block;
    // Must precede the gradient test below, so that a depth gradient without a usable range counts
    // as solid. InverseDepthRange reports such a range as 0.
    if (b.colour_source == ColourGradientByDepth && !(inv_depth_range > 0.0f)) b.colour_source = ColourSolid;
    if (b.colour_source < ColourGradientByAge || b.colour_source > ColourInherit) b.colour_source = ColourSolid;
    const bool gradient = b.colour_source == ColourGradientByAge || b.colour_source == ColourGradientRandom ||
                          b.colour_source == ColourGradientByDepth;
    // A gradient of one colour does not count as varying, so gradient_one_colour has to be set
    // before this call.
    b.colour_varies = (b.colour_variation > 0.0f || (gradient && !b.gradient_one_colour) || zone_colour_on ||
                       b.colour_source == ColourInherit)
                          ? 1
                          : 0;
}

void FinishLightColourSource(uint8_t any_emitter_emits_from_lights, LookBlock* block)
{
    if (block->colour_source != ColourLight) return;
    if (any_emitter_emits_from_lights)
        block->colour_varies = 1;
    else
        block->colour_source = ColourSolid;
}

// An upper reach for the present looks, 0 when there are none. For a rod with half size 5, size
// variation 0.2, length 20, length variation 0.5, bend 0.5 and no bend variation: 5 × 1.2 = 6,
// plus 10 × 1.2 × 1.5 × 1.5 = 27, gives 33.
float LargestLookSize(const LookBlock looks[kLookSlots])
{
    float largest = 0.0f;
    for (int32_t k = 0; k < kLookSlots; ++k) {
        const LookBlock& b = looks[k];
        if (!b.texture.present) continue;
        float bound = b.half_size * (1.0f + b.size_variation);
        if (b.texture.shape == LookShapeRod && b.rod_length > 0.0f) {
            const float length_variation = NonNegative(b.rod_length_variation);
            const float bend = NonNegative(b.rod_bend);
            const float bend_variation = NonNegative(b.rod_bend_variation);
            bound += b.rod_length * 0.5f * (1.0f + b.size_variation) * (1.0f + length_variation) *
                     ((1.0f + bend_variation) * bend + 1.0f);
        }
        if (bound > largest) largest = bound;
    }
    return largest;
}

// Depths 100 to 500 give 0.0025; an empty or reversed range gives 0.
float InverseDepthRange(float far_depth, float near_depth)
{
    const float range = far_depth - near_depth;
    return range > 0.0f ? 1.0f / range : 0.0f;
}

// Counts below 2, zero included, get the whole budget, which also keeps the divisor above 0.
// Division rounds down, so the shares together never exceed the total.
uint64_t LookTextureBudget(int32_t textured_looks)
{
    return textured_looks < 2 ? kTextureBudgetBytes : kTextureBudgetBytes / uint64_t(textured_looks);
}
