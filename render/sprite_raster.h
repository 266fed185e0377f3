// Textured sprites: a particle drawn as a rectangle in 3-D, seen in
// perspective, carrying one cell of one frame of its look's texture atlas.
// Up to 32 such rectangles (the motion-blur sub-samples of one particle) are
// accumulated per pixel and composited with one blend.
//
// Index
//   - SpriteQuad, SpriteFalloff, SpriteColour
//   - SpriteFalloffSetup: the soft edge of a sprite
//   - SpriteShutterSpan: sub-samples, radius and blur from the shutter's ends
//   - RasterTexturedSprites: the rasteriser
//
// Sprites are sampled at pixel centres (x + 0.5, y + 0.5).
#pragma once

#include <cstdint>

#include "platform/ae_effect.h"
#include "render/raster.h"
#include "scene/look_texture.h"

constexpr int SpriteQuadsMax = 32;

// One sub-sample of a sprite.
struct SpriteQuad {
    float view_x, view_y, view_z;  // camera-space centre (z = depth, > 0 in front)
    float zoom;                    // focal length in composition pixels (800 without a camera)
    float centre_x, centre_y;      // projection centre, composition pixels
    float axis_u[3];               // camera-space unit axis along the texture's u
    float axis_v[3];               // camera-space unit axis along the texture's v
    float blur_px;                 // depth-of-field blur in output pixels
    const PF_PixelFloat* texels;   // first texel of the cell's mip chain for this sub-sample's frame; null = empty
};

// The soft edge of a sprite, in units of its half size (1 is the edge).
struct SpriteFalloff {
    uint8_t square;      // 1 square edge, 0 round edge
    float inner_sq;
    float outer_sq;
    float inverse_band;  // 1 / (outer^2 - inner^2)
    float edge_scale;    // 1 / softness for the square edge
    float c2, c3;        // the edge profile s^2 (c2 + c3 s)
};

// The colour a sprite is drawn with.
struct SpriteColour {
    float light_r, light_g, light_b;     // light factor, 1 when unlit
    float colour_r, colour_g, colour_b;  // the particle's colour before lighting
    float texture_tint;                  // 0: the texture's own colours; 1: luminance x particle colour
};

// Prepares the soft edge for falloff mode 1 (round) or 2 (square; the look
// overrides the shape) of a sprite of radius `radius_px` and blur `blur_px`
// (composition pixels; scaled by `downsample_x`). False: no falloff.
bool SpriteFalloffSetup(int falloff_mode, float radius_px, float blur_px, float softness, float downsample_x,
                        SpriteFalloff* out);

// One end of the shutter as the projection saw it (composition pixels).
struct SpriteShutterEnd {
    bool visible;
    float x, y;     // screen position
    float radius;   // projected size
    float blur;     // depth-of-field blur
};

// What the two ends of the shutter give a motion-blurred sprite.
struct SpriteShutterSpan {
    bool drawn;      // false when neither end is visible
    int samples;     // sub-samples, 1..32
    float radius;    // for the edge falloff
    float blur;
};

// Sub-samples from the screen travel (and spin, unless the look does not
// rotate) between the ends; radius and blur the mean of the ends. An end that
// is not visible has no projection to read: the travel is then unknown and
// takes 32 sub-samples, and the visible end alone gives radius and blur.
SpriteShutterSpan SpriteShutterSamples(const SpriteShutterEnd& open, const SpriteShutterEnd& close,
                                       float downsample_x, float downsample_y, bool no_rotation, float max_spin,
                                       float shutter_seconds);

// Draws `count` quads (at most 32 used) with half sizes `half_u`, `half_v`
// (world units) into the world of the given depth (8, 16 or 32), one blend
// per pixel in `blend_mode`. `falloff` may be null; `rows`, when given,
// limits the rows written and gathers the rows covered.
void RasterTexturedSprites(const PF_EffectWorld& world, const MipTable* table, const SpriteQuad* quads, int count,
                           float half_u, float half_v, float opacity, float downsample_x, float downsample_y,
                           int origin_x, int origin_y, int bit_depth, int blend_mode, const SpriteColour& colour,
                           const SpriteFalloff* falloff, RasterRows* rows = nullptr);
