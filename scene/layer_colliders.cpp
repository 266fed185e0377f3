#include "scene/layer_colliders.h"

#include <cstring>

bool BuildLayerColliderAtTime(PF_InData*, SuiteHolder&, A_long, int32_t, float, float, float, int16_t, int32_t,
                              const int32_t[3], float, float, TransformSample[3], DistanceGrid*, PF_Handle* handle,
                              uint64_t* checksum)
{
    if (handle) *handle = nullptr;
    if (checksum) *checksum = 0;
    return false;
}

bool ReadLayerColliderBasis(PF_InData*, SuiteHolder&, A_long, int32_t, const int32_t[3], TransformSample[3])
{
    return false;
}

bool BuildLayerColliderSequence(PF_InData*, SuiteHolder&, A_long, int32_t, float, float, int16_t, float, int32_t,
                                int32_t, int32_t n, int32_t, double, int32_t, float, float, int32_t* frame_grid_map,
                                float* frame_rates, SequenceGrid* grids, int32_t* grid_count, float* max_rate,
                                float* reference_cell_size, PF_Handle* handle, uint64_t* checksum)
{
    if (n > 0) {
        if (frame_grid_map) std::memset(frame_grid_map, 0, sizeof(int32_t) * size_t(n));
        if (frame_rates) std::memset(frame_rates, 0, sizeof(float) * size_t(n));
        if (grids) std::memset(static_cast<void*>(grids), 0, size_t(kSequenceGridBytes) * size_t(n));
    }
    if (grid_count) *grid_count = 0;
    if (max_rate) *max_rate = 0.0f;
    if (reference_cell_size) *reference_cell_size = 0.0f;
    if (handle) *handle = nullptr;
    if (checksum) *checksum = 0;
    return false;
}

bool SampleLayerBasisOverTime(PF_InData*, SuiteHolder&, A_long, int32_t, int32_t, int32_t count, int32_t,
                              const TransformSample& initial, TransformSample* out)
{
    for (int32_t k = 0; out && k < count; ++k) out[k] = initial;
    return false;
}
