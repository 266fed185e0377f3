// The distance grid of a layer collider: a regular grid over the layer's
// plane whose cells hold the signed distance, in cells, from the cell centre
// to the outline of the thresholded layer (negative inside), with an optional
// coarse far field around it. The values live in a host buffer of their own;
// the record holds only their geometry.
//
// Sections:
//   1. Records: DistanceGrid, SequenceGrid, DistanceSequence
//   2. Building a grid: footprints, masks, the distance transform, the blur,
//      the far field, centroid and checksum
//   3. Point queries on one grid
//
// Layer-plane coordinates are world units along the layer's X and Y axes
// from the position of its pixel (0, 0); rows run downwards. Building and
// querying allocate nothing: the caller hands in every array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/ae_effect.h"

// --- 1. Records ------------------------------------------------------------------------------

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

// --- 2. Building a grid ----------------------------------------------------------------------

// A grid holds at most this many cells, and so does its far field.
constexpr int64_t kMostGridCells = 4194304;
// The distance a grid cell holds where no outline reached it.
constexpr float kGridNoOutline = 1000000.0f;
// The blur every built grid gets, in cells.
constexpr float kGridBlurSigma = 0.8f;
// How far beyond its equivalent radius a shape bends the flow, in radii (the
// cube root of 20, less 1): the reach of a far field and of the flow-around
// probe.
constexpr float kProbeReachScale = 1.7144176f;

// The size of a grid over a picture `width_units` × `height_units` world units
// wide, with `grow` world units of margin, in cells of at least `*cell`
// units: the cell grows (by 1.01 × the square root of the excess) until the
// grid holds at most kMostGridCells cells, at most eight tries. `*grow_cells`
// is ceil(grow / cell) for a positive grow. False when eight tries do not do.
bool FitGridSize(double width_units, double height_units, float grow, double* cell, int32_t* width,
                 int32_t* height, int32_t* grow_cells);

// For each of `n` output cells of `s` source pixels, starting `margin` cells
// before the source: the first and last pixel (clamped to the source) and the
// unclamped number of pixels it averages over. Cells that fall outside the
// source average over pixels that count as empty.
void BoxFootprints(int32_t n, double s, int32_t source_size, int32_t margin, int32_t* start, int32_t* end,
                   int32_t* span);

// The layer's coverage (alpha, or alpha × luma) per grid cell, 0..255: the
// rounded mean over each cell's footprint. Returns the largest value written.
// One sampler per pixel depth.
int32_t SampleGrid8(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* column_start,
                    const int32_t* column_end, const int32_t* column_span, const int32_t* row_start,
                    const int32_t* row_end, const int32_t* row_span, uint8_t* mask);
int32_t SampleGrid16(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows, const int32_t* column_start,
                     const int32_t* column_end, const int32_t* column_span, const int32_t* row_start,
                     const int32_t* row_end, const int32_t* row_span, uint8_t* mask);
int32_t SampleGridFloat(const PF_LayerDef& layer, bool luma, int32_t columns, int32_t rows,
                        const int32_t* column_start, const int32_t* column_end, const int32_t* column_span,
                        const int32_t* row_start, const int32_t* row_end, const int32_t* row_span, uint8_t* mask);

// The anti-aliased signed distance, in cells, of every cell of a w × h
// coverage mask to the outline where coverage / 255 crosses `threshold`
// (negative inside), blurred by kGridBlurSigma. Two scratch arrays of w × h.
void SignedDistanceTransform(const uint8_t* mask, int32_t w, int32_t h, float threshold, float* values,
                             float* scratch_x, float* scratch_y);

// A separable Gaussian blur of the grid in place, clamped at its borders; a
// sigma of 0.05 or less does nothing.
void GaussianBlurGrid(float* values, int32_t w, int32_t h, float sigma, float* scratch);

// The far cell of a grid of `cell_size`: k near cells, about 8 world units.
int32_t FarCellFactor(float cell_size);

// The coarse distance field around the grid's shape, far_width × far_height
// cells of FarCellFactor near cells from near cell (k × c0, k × r0), in far
// cells; fills the grid's far fields (not far_data_offset). The scratch
// arrays hold at least far_width × far_height floats each.
void BuildFarField(DistanceGrid* grid, const float* near_values, int32_t c0, int32_t r0, int32_t far_width,
                   int32_t far_height, float* far_values, float* scratch_x, float* scratch_y);

// The mean of the inside cells' centres (layer-plane) and their area. 1 when
// any cell is inside; else 0 with centroid (0, 0) and area 0.
int32_t InsideCentroidArea(const DistanceGrid& grid, const float* values, float centroid[2], float* area);

// A 64-bit checksum of the whole 8-byte words of `bytes` (trailing bytes are
// ignored).
uint64_t HashWords64(const void* data, uint64_t bytes);

// --- 3. Point queries ------------------------------------------------------------------------

// The distance, world units, at a layer-plane point from the grid's `data`:
// bilinear inside the grid's cell centres, the border value plus the distance
// to them outside. No data: kGridNoOutline.
float GridDistance2D(const DistanceGrid& grid, float x, float y);

// An in-plane distance `d` extruded to a slab of half thickness `h` at the
// signed distance `z` from the plane; h ≤ 0 leaves d (an unbounded prism).
float ExtrudedDistance(float d, float h, float z);

// The distance to the shape extruded by the grid's half thickness, z being
// the signed distance from the layer's plane (a flat grid is a prism).
float GridDistanceExtruded(const DistanceGrid& grid, float x, float y, float z);

// The unit gradient of GridDistanceExtruded by central differences over one
// cell, (0, 0, 1) where it vanishes; returns the difference vector's length.
float GridDistanceGradient(const DistanceGrid& grid, float x, float y, float z, float direction[3]);

// The B-spline probe of the grid (`values` its near values): of the far field
// when it has one (taps one far cell apart), else of the near grid with taps
// FarCellFactor cells apart. 1 inside the spline's range; outside it −1 on a
// far field and 0 on the near grid; 0 also without values or for a near grid
// of 3 cells or less on a side.
int32_t GridGradientBSpline(const DistanceGrid& grid, const float* values, float x, float y, float* value,
                            float gradient[2], float second[3]);
