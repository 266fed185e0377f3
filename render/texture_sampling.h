// Texture sampling for textured sprites: bilinear and 4x4 bicubic filters on
// one mip level of one atlas cell, a scaled sampler for footprints beyond the
// last level, and the choice of level and filter for a sprite.
//
// Index
//   - Cubic kernels
//   - Samplers on one tile
//   - Mip and filter choice
//
// A tile is width x height texels of float A, R, G, B (premultiplied),
// row-major. Texture coordinates 0 and 1 are the tile's outer edges; texel
// centres lie at (i + 0.5)/width. Everything outside the tile reads as
// transparent black (no clamping to the edge, no wrapping).
#pragma once

#include "platform/ae_effect.h"
#include "scene/look_texture.h"

// ---------------------------------------------------------------------------
// Cubic kernels

// Weights of the four taps -1, 0, 1, 2 around a sample at fraction t.
struct CubicWeights {
    float w[4];
};

// The uniform cubic B-spline (smooth, never negative).
CubicWeights CubicBSplineWeights(float t);
// The Mitchell-Netravali filter with B = C = 1/3 (sharper, with negative
// lobes).
CubicWeights MitchellWeights(float t);

// ---------------------------------------------------------------------------
// Samplers on one tile. A null tile or an empty size samples transparent
// black; non-finite coordinates sample transparent black.

PF_PixelFloat SampleBilinearRgba(const PF_PixelFloat* tile, int width, int height, float u, float v);

// 4x4 bicubic; channels below 0 (Mitchell-Netravali lobes) are raised to 0.
PF_PixelFloat SampleBicubicRgba(const PF_PixelFloat* tile, int width, int height, float u, float v, bool bspline);

// Emulates a footprint `scale` times larger than the tile (an integer scale
// of at least 1): coordinates are pulled toward the tile's centre and the
// result is scaled by 1/scale^2.
PF_PixelFloat SampleScaledRgba(const PF_PixelFloat* tile, int width, int height, int scale, float u, float v,
                               bool bicubic, bool bspline);

// ---------------------------------------------------------------------------
// Mip and filter choice

// The levels and filter chosen once for all the sub-samples of one sprite.
struct SpriteFilter {
    int32_t mip;           // 1: sample the mip chain; 0: level 0 only
    int32_t level1;        // first level
    int32_t scale1;        // extra scale at the first level (1, 2, 4, ...)
    int32_t level2;        // second level, blended in by frac
    int32_t scale2;
    int32_t blend_levels;  // 1: mix the two levels by frac
    float frac;
    int32_t bicubic;       // 1: 4x4 filter, 0: bilinear
    int32_t bspline;       // 1: B-spline kernel, 0: Mitchell-Netravali
    float footprint;       // R: the filter footprint in output pixels
    float pixels_per_texel;  // H: output pixels per level-0 texel along one side
    float margin;          // Q: texels of the second level sampled beyond the tile's edge
    float pad;             // output pixels to grow the sprite's box by
};
static_assert(sizeof(SpriteFilter) == 52);

// Chooses level and filter from the mip table, the depth-of-field blur of the
// reference sub-sample (px), the largest corner distance between consecutive
// sub-samples (px) and the projected area of the reference sub-sample (px^2).
SpriteFilter ChooseSpriteFilter(const MipTable& table, float reference_blur, float spacing, float reference_area);

// Whether (u, v) lies inside the sampled margins of the filter.
bool InsideSpriteMargin(const MipTable& table, const SpriteFilter& filter, float u, float v);

// Samples the cell's mip chain (texel 0 of level 0) at (u, v) with the chosen
// levels and filter.
PF_PixelFloat SampleSpriteTexels(const PF_PixelFloat* chain, const MipTable& table, const SpriteFilter& filter,
                                 float u, float v);
