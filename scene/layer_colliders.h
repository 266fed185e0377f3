// Layer colliders: a layer's shape as a distance field, at the frame time or
// as a sequence over the frame's history, and the layer's basis over time.
//
// For now every build fails as with a host that gives no layer: no grid, no
// sequence, no basis. Frame preparation then leaves layer colliders out of
// the frame.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "scene/transform.h"

struct DistanceGrid;
struct SequenceGrid;

// Bytes of one SequenceGrid record of the track-sample area.
constexpr int64_t kSequenceGridBytes = 96;

// The layer's distance field at times[1] with the layer's transform at the
// one or three times. Now: false, no handle.
bool BuildLayerColliderAtTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                              float threshold, float resolution_factor, float extrude, int16_t bit_depth,
                              int32_t sample_count, const int32_t times[3], float grow, float far_margin,
                              TransformSample samples[3], DistanceGrid* grid, PF_Handle* handle, uint64_t* checksum);

// The layer's basis at the one or three times. Now: false.
bool ReadLayerColliderBasis(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t sample_count,
                            const int32_t times[3], TransformSample samples[3]);

// The layer's distance fields over n sample times. All outputs are zeroed on
// entry (grids: n records of kSequenceGridBytes). Now: false, no handle.
bool BuildLayerColliderSequence(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                                float threshold, float resolution_factor, int16_t bit_depth, float half_thickness,
                                int32_t first, int32_t step, int32_t n, int32_t time_step, double interval,
                                int32_t sequence_budget, float grow, float far_margin, int32_t* frame_grid_map,
                                float* frame_rates, SequenceGrid* grids, int32_t* grid_count, float* max_rate,
                                float* reference_cell_size, PF_Handle* handle, uint64_t* checksum);

// The layer's basis at `count` sample times, starting from `initial`; true
// when it changes between them. Now: every sample is `initial`, false.
bool SampleLayerBasisOverTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t first,
                              int32_t step, int32_t count, int32_t time_step, const TransformSample& initial,
                              TransformSample* out);
