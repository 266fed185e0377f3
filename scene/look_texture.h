// The mip chain of a look's texture atlas: how the levels of one cell are laid
// out in the atlas. The frame preparation fills it when it bakes the atlas;
// the renderer reads it to choose and address a level.
#pragma once

#include <cstdint>

constexpr int MipTableMaxLevels = 12;

// The levels of one atlas cell. Level 0 is the full tile; level l + 1 halves
// level l (integer division, at least 1) until both sides are 1.
struct MipTable {
    int32_t levels;                      // 1..12
    int32_t texels_per_cell;             // sum of width x height over the levels
    int32_t offsets[MipTableMaxLevels];  // texel offset of each level in the cell's chain
    int32_t widths[MipTableMaxLevels];
    int32_t heights[MipTableMaxLevels];
};
static_assert(sizeof(MipTable) == 152);
