// Look texture atlases: the pictures of a look's "Texture Layer", cut into
// its grid of cells and kept over time in one atlas per look.
//
// Once per frame BakeLookTexture finds which frames of the layer exist,
// chooses a tile size so that the frames fit the look's byte budget, reduces
// each cell of each frame to a tile of float texels (alpha, red, green, blue),
// premultiplies them when the layer looks straight, builds a mip chain per
// tile and leaves the atlas handle with its addressing in the look's record.
// Texel (x, y) of level l of cell c in frame f is at
// (f × cells + c) × texels per cell + offsets[l] + y × widths[l] + x.
//
// Index
//   1. Records: FrameRange, AtlasPlan
//   2. The bake
//   3. Its steps
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/ae_effect.h"
#include "scene/look_block.h"

// --- 1. Records ---------------------------------------------------------------------------

// Frames the texture layer covers, in effect time.
struct FrameRange {
    uint8_t determined;     // the range was worked out (or no layer is chosen)
    uint8_t layer_chosen;
    int32_t start_time;     // the layer's first frame, at least 0
    int32_t frame_count;    // at least 1
    int32_t current_frame;  // the frame at the host's current time, −1 when the layer does not cover it
};

constexpr int32_t kAtlasLargestSide = 512;   // the largest scaled picture side
constexpr int32_t kAtlasMostFrames = 512;
constexpr int32_t kAtlasEnoughFrames = 120;  // at least this many fit: the tile is not halved further
constexpr int32_t kAtlasSmallestSide = 32;   // nor below this side
constexpr int32_t kAtlasOpenEmptyRun = 5;    // an open-length bake stops after this many empty frames

// The grid, tile and frame count of an atlas.
struct AtlasPlan {
    int32_t columns, rows, cells;
    int32_t tile_width, tile_height;
    int32_t frames;  // 0 when nothing fits
    MipTable mips;
};

// --- 2. The bake --------------------------------------------------------------------------

// Bakes the atlas of one look from layer parameter `texture_layer_index`
// within `budget` bytes; `single_frame` keeps only the frame at the current
// time (Comp Time sampling). A look whose layer cannot be read, has no
// visible frame, or whose atlas cannot be had keeps no atlas.
void BakeLookTexture(PF_InData* in_data, LookTextureRecord* look, A_long texture_layer_index, uint64_t budget,
                     uint16_t bit_depth, uint8_t single_frame);

// --- 3. Steps -----------------------------------------------------------------------------

// The frames of the layer that layer parameter `index` names: its first frame
// and length in effect frames of max(1, time step). The effect's own layer
// is read as its input; a layer that shows the effect's composition counts
// as none chosen.
void LayerParamFrameRange(PF_InData* in_data, SuiteHolder& suites, A_long index, FrameRange* range);

// The first of times 0, step, 2 step, … (512 at most) at which the layer
// shows a visible pixel: its time and picture size. False when a fetch fails,
// a picture has no pixels, or none is visible. Pictures with an empty size or
// extent are passed over.
bool FindFirstVisibleFrame(PF_InData* in_data, A_long index, uint16_t bit_depth, int32_t time_step,
                           int32_t* start_time, int32_t* width, int32_t* height);

// The mip levels of a tile: level 0 the tile, each next one halved (at least
// 1) until both sides are 1, at most 12 levels.
MipTable MakeMipTable(int32_t tile_width, int32_t tile_height);

// The tile and frame count for a W × H picture cut into columns × rows
// (lowered to the picture's size) within `budget` bytes: the scaled picture
// is halved from 512 until the frames wanted fit, unless 120 frames already
// fit or its side is down to 32, when fewer frames are kept.
AtlasPlan PlanAtlas(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t aspect_mode,
                    int32_t frames_wanted, uint64_t budget);

// Writes a tile_width × tile_height tile of texels, each the mean of the
// picture's pixels (scaled to 0..1 for 8 and 16 bits) it covers in the
// rectangle x0, y0, width, height. Returns the largest alpha written.
float DownsampleWorldToGrid(const PF_LayerDef& picture, uint16_t bit_depth, PF_PixelFloat* texels, int32_t tile_width,
                            int32_t tile_height, int32_t x0, int32_t y0, int32_t width, int32_t height);

// Whether texels look unpremultiplied: of those with alpha strictly between
// 0.004 and 0.996 (more than 15 needed), more than half have a colour
// component above 1.05 × alpha + 0.01.
bool LooksStraightAlpha(const PF_PixelFloat* texels, uint64_t count);

// Fills levels 1.. of one cell's chain by 2 × 2 means of the level above
// (the edge texel repeated for odd sizes).
void BuildMipChain(PF_PixelFloat* cell, const MipTable& table);
