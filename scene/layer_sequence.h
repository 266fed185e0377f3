// The working records of a layer collider's distance sequence and the sizing
// of its grids (the sequence itself is built by BuildLayerColliderSequence,
// scene/layer_colliders.h).
//
// Each sampled time's picture is reduced to a coverage mask on a base grid
// of the layer's cell size; only the mask's bounding box is kept, once per
// distinct content. A window is one grid of the sequence: a distinct mask
// over the union of the boxes of a sample and its neighbours, coarsened by a
// whole level so that all grids fit their budget.
#pragma once

#include <cstdint>

#include "scene/distance_grid.h"

// One sampled time.
struct SampledFrame {
    int32_t mask;          // DistinctMask index, −1 none
    int32_t has_content;
    float box[4];          // min x, min y, max x, max y of the visible cells' centres, layer plane
    float radius;          // equivalent radius of the visible area
};

// One distinct content.
struct DistinctMask {
    uint64_t hash;
    double origin_x;       // layer-plane centre of base cell (0, 0)
    double origin_y;
    double cell_size;
    int32_t first_column;  // the bounding box of the visible cells, in base cells
    int32_t first_row;
    int32_t columns;
    int32_t rows;
    int64_t pool_offset;   // bytes into the mask pool of its box, row by row
};

// One grid of the sequence.
struct GridWindow {
    int32_t mask;          // DistinctMask index
    float box[4];          // as SampledFrame
    float radius;
    int32_t level;         // grid cell = level × the mask's cell size
    int32_t far_column;    // far origin in far cells; all 0 without a far field
    int32_t far_row;
    int32_t far_width;
    int32_t far_height;
};

// The grid of a window at a level: size, cell, origin, and the origin's
// column `*t` and row `*u` in level cells of the mask's base grid (rounded
// down to whole far cells when a far field is wanted). Later fields 0.
void DistanceGridWindow(const DistinctMask& mask, const GridWindow& window, int32_t level, float grow,
                        bool far_wanted, DistanceGrid* grid, int32_t* t, int32_t* u);

// The cells (near and far) the window's grid takes at `level`; writes the
// window's level and far fields (a far field when `far_margin` ≥ 0).
int64_t DistanceGridExtent(const DistinctMask& mask, GridWindow* window, int32_t level, float grow, float far_margin);
