// Layer emission: where on its layer an emitter that emits from a layer
// places each step's particles.
//
// For each step whose "Emits From" is Layer, SampleLayerEmitterStep records
// where the layer lies in the world at that step and which emission map
// describes its picture. A map is the layer's picture (alpha, or alpha ×
// luminance) reduced to a 256 × 256 density grid and turned into a row
// distribution and per-row byte weights; birth draws a pixel from it with
// SamplePixelDistribution. The picture is fetched once per held frame of the
// layer, and identical pictures share one map through a content hash.
//
// Index
//   1. Records: LayerEmitterSample, EmissionMap, DensityGrid
//   2. Step sampling
//   3. Map building and sampling
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/suite_holder.h"
#include "scene/emitter_records.h"

// --- 1. Records ---------------------------------------------------------------------------

// The layer of one step of a layer emitter (one per step, in the frame state
// at the summary's layer samples offset).
struct LayerEmitterSample {
    int32_t map;              // index of the step's emission map, −1 for none
    int32_t emits_from_layer; // the step's "Emits From" is Layer
    uint32_t map_hash[2];     // hash of the map, low word first
    float map_scale[2];       // the picture's size, full-resolution pixels
    float map_offset[2];      // the picture's origin within the layer
    float origin[3];          // world position of the layer's pixel (0, 0)
    float x_axis[3];          // world step of one layer pixel in x
    float y_axis[3];          // ... and in y
    float normal[3];          // unit x axis × y axis
    float anchor[3];          // the layer's anchor point in the world
};
static_assert(sizeof(LayerEmitterSample) == 92);
static_assert(offsetof(LayerEmitterSample, map_hash) == 8);
static_assert(offsetof(LayerEmitterSample, origin) == 32);
static_assert(offsetof(LayerEmitterSample, anchor) == 80);
static_assert(std::is_standard_layout_v<LayerEmitterSample> && std::is_trivially_copyable_v<LayerEmitterSample>);

constexpr int32_t kEmissionGridSide = 256;

// One distinct picture of an emitter layer, as birth draws from it. The
// emitter's map buffer holds its capacity of these one after another.
struct EmissionMap {
    float row_distribution[kEmissionGridSide];  // cumulative share of rows 0..j; the last exactly 1
    int32_t row_weight_sums[kEmissionGridSide]; // sum of each row's byte weights
    uint8_t byte_weights[kEmissionGridSide * kEmissionGridSide];  // row-major, 255 = the row's heaviest cell
};
static_assert(sizeof(EmissionMap) == 67584);
static_assert(std::is_standard_layout_v<EmissionMap> && std::is_trivially_copyable_v<EmissionMap>);

// The summed pixel values of each cell of the 256 × 256 grid, row-major (the
// sums wrap at 16 bits).
using DensityGrid = uint16_t[kEmissionGridSide * kEmissionGridSide];

// The cleared sample: all 0, map −1.
void ClearLayerEmitterSample(LayerEmitterSample* sample);

// --- 2. Step sampling -------------------------------------------------------------------------

// Fills the sample of step `step_index` (at host time `step_time`) of a layer
// emitter and sets the step record's position to the layer's anchor point.
// `sample` is 1 Alpha, 2 Luminance. A step whose layer cannot be found,
// placed or read keeps map −1 and the record keeps its "Position". The first
// step of each held frame builds (or finds) the frame's map; later steps of
// the same held frame reuse it. Steps must come in increasing order.
void SampleLayerEmitterStep(PF_InData* in_data, SuiteHolder& suites, const EmitterSummary& summary,
                            LayerEmitterFrames* frames, int32_t step_index, int32_t step_time, int32_t sample,
                            LayerEmitterSample* out, EmitterStepRecord* step, A_long layer_index);

// --- 3. Map building and sampling -------------------------------------------------------------

// The pixel value (0..255) of one pixel for the density grid: its alpha, or
// alpha × luminance with `luminance`. Channels alpha, red, green, blue.
uint8_t EmissionPixelValue8(const uint8_t argb[4], bool luminance);
uint8_t EmissionPixelValue16(const uint16_t argb[4], bool luminance);
uint8_t EmissionPixelValueFloat(const float argb[4], bool luminance);

// Reduces a picture to the density grid: grid row j covers picture rows
// (H·j) >> 8 .. ((H·(j+1)) >> 8) − 1 and likewise for columns; pictures wider
// or taller than 512 are read every W / 512-th column or H / 512-th row.
void ReduceToDensityGrid(const PF_LayerDef& picture, uint16_t bit_depth, bool luminance, uint16_t* grid);

// Builds the map of the layer parameter's picture at effect time `time`:
// true when the picture has some weight. The picture's size and origin in
// full-resolution pixels go to the outputs whenever it has pixels.
bool BuildLayerDensityMap(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t time, int32_t sample,
                          uint16_t bit_depth, EmissionMap* map, float* width, float* height, float* origin_x,
                          float* origin_y);

// The row distribution and byte weights of a grid; false (the map left as
// it was) when the grid holds no weight.
bool BuildEmissionCdf(const uint16_t* grid, EmissionMap* map);

// A point of the picture (0..1 across it) drawn with the map's distribution:
// `u` chooses the row, `v` the column. Rows and columns of weight 0 are
// never chosen.
void SamplePixelDistribution(const EmissionMap& map, float u, float v, float* x, float* y);

// Birth on the layer: with the samples of steps k and k + 1 (`next` is used
// only when it has a map) and the fraction `u` between them, draws a point of
// the layer's picture with `map_u` and `map_v` from each step's map (`maps`:
// the emitter's locked map buffer; the same point when both steps share a
// map) and places it on the layer interpolated between the steps. A non-zero
// `depth` moves it along the layer's normal by (depth_random − 0.5) × depth.
// `basis` gets the rows X, Y (normalised, zero for a zero axis) and the normal.
// False, nothing written, when step k has no map.
bool LayerBirthPoint(const LayerEmitterSample& at, const LayerEmitterSample& next, const EmissionMap* maps, float u,
                     float map_u, float map_v, float depth, float depth_random, float position[3], float basis[9]);
