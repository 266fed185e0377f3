// The distance grid of a layer collider: a regular grid over the layer's
// plane whose cells hold the signed distance, in cells, from the cell centre
// to the outline of the thresholded layer (negative inside), with an optional
// coarse far field around it. The values live in a host buffer of their own;
// the record holds only their geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One grid's geometry. Layer-plane coordinates are world units along the
// layer's X and Y axes from the position of its pixel (0, 0).
struct DistanceGrid {
    int32_t width;             // cells per row
    int32_t height;            // rows
    float cell_size;           // edge of one cell in world units
    float origin_x;            // layer-plane centre of cell (0, 0)
    float origin_y;
    float half_thickness;      // half the extrusion depth; 0 = a flat shape
    const float* data;         // the values; null inside the frame state
    float centroid_x;          // mean of the inside cells' centres
    float centroid_y;
    int32_t has_inside;        // 1 when some cell is inside
    float inside_area;         // inside cells × cell_size²
    int32_t far_width;         // far-field columns; 0 = no far field
    int32_t far_height;
    float far_cell_size;       // world units
    float far_origin_x;        // layer-plane centre of far cell (0, 0)
    float far_origin_y;
    int64_t far_data_offset;   // floats from the start of the values to the first far value
};
static_assert(sizeof(DistanceGrid) == 80);
static_assert(offsetof(DistanceGrid, data) == 24);
static_assert(offsetof(DistanceGrid, centroid_x) == 32);
static_assert(offsetof(DistanceGrid, far_width) == 48);
static_assert(offsetof(DistanceGrid, far_data_offset) == 72);
static_assert(std::is_standard_layout_v<DistanceGrid> && std::is_trivially_copyable_v<DistanceGrid>);

// One grid of a layer's distance sequence: a DistanceGrid whose `data` is null
// (its values live in the sequence's buffer) and whose half thickness is the
// sequence's.
struct SequenceGrid {
    DistanceGrid grid;
    int64_t values_offset;     // floats from the sequence's values to this grid's first; far values follow
    float border_distance;     // the smallest value on the outermost rows and columns × cell size
};
static_assert(sizeof(SequenceGrid) == 96);
static_assert(offsetof(SequenceGrid, values_offset) == 80);
static_assert(std::is_standard_layout_v<SequenceGrid> && std::is_trivially_copyable_v<SequenceGrid>);

// A layer collider whose shape changes over the sampled history: one grid per
// distinct stretch of content, and for every sampled time the grid it shows.
// Assembled per render by the collider sets over the locked values buffer and
// the frame state's tables; nothing of it is stored.
struct DistanceSequence {
    const SequenceGrid* grids;   // in window order
    const int32_t* frame_grid;   // per sampled time its grid, −1 where the collider is absent
    const float* frame_rate;     // per sampled time the largest distance change per second to the next; −1 at a presence change
    const float* values;         // every grid's values
    int32_t frame_count;         // sampled times
    float gradient_step;         // the layer's cell size at the frame time, world units
    double start_time;           // seconds, of sample 0
    double frame_interval;       // seconds between samples
    float max_rate;              // the largest frame rate, ≥ 0
    float half_thickness;        // half the extrusion, 0 for a flat shape
};
static_assert(sizeof(DistanceSequence) == 64);
static_assert(std::is_standard_layout_v<DistanceSequence> && std::is_trivially_copyable_v<DistanceSequence>);
