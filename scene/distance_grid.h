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
