// Layer colliders over time: a layer's shape as a distance grid at the frame
// time with its placement at the shutter's samples, its shape over the
// frame's sampled history as a distance sequence (one grid per distinct
// stretch of content), and its placement over the same history.
//
// Every builder returns false without a partial result: no handle stays
// allocated and no layer parameter stays checked out. Times are in the
// effect's time units unless named otherwise.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "scene/distance_grid.h"
#include "scene/layer_grid.h"
#include "scene/transform.h"

// Bytes of one SequenceGrid record of the track-sample area.
constexpr int64_t kSequenceGridBytes = 96;
static_assert(sizeof(SequenceGrid) == kSequenceGridBytes);

// The layer's distance grid at times[1] and its basis at the one or three
// times (times[0] and times[2] are the shutter's open and close; a basis
// that cannot be read there is the frame time's). The layer must be active
// at times[1]. On success the handle holds the grid's values and the
// checksum their HashWords64; the grid's half thickness is half of a
// positive `extrude`.
bool BuildLayerColliderAtTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                              float threshold, float resolution_factor, float extrude, int16_t bit_depth,
                              int32_t sample_count, const int32_t times[3], float grow, float far_margin,
                              TransformSample samples[3], DistanceGrid* grid, PF_Handle* handle, uint64_t* checksum);

// The layer's basis at the one or three times alone, the layer active or not.
bool ReadLayerColliderBasis(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t sample_count,
                            const int32_t times[3], TransformSample samples[3]);

// The layer's distance grids over n sample times, sample i at time_step ×
// (first + step × i): for each sample the grid it shows (−1 where the layer
// is absent), per sample the largest rate of change of its surface to the
// next, and the grids, with their values in one handle. False (nothing kept)
// when the layer's content does not change over the samples, a single grid
// would do, or the grids cannot be built within their budget. All outputs
// are zeroed on entry (grids: n records).
bool BuildLayerColliderSequence(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                                float threshold, float resolution_factor, int16_t bit_depth, float half_thickness,
                                int32_t first, int32_t step, int32_t n, int32_t time_step, double interval,
                                int32_t sequence_budget, float grow, float far_margin, int32_t* frame_grid_map,
                                float* frame_rates, SequenceGrid* grids, int32_t* grid_count, float* max_rate,
                                float* reference_cell_size, PF_Handle* handle, uint64_t* checksum);

// The layer's basis at `count` sample times (time_step × (step × i + first)),
// each starting as the one before it (the first as `initial`) where the host
// cannot give it. True when some sample differs from the first.
bool SampleLayerBasisOverTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t first,
                              int32_t step, int32_t count, int32_t time_step, const TransformSample& initial,
                              TransformSample* out);
