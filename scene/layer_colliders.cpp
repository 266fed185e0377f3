// Layer colliders at the frame time and the layer's basis over time (see
// layer_colliders.h; the sequence is built in layer_sequence.cpp).
#include "scene/layer_colliders.h"

#include <cstring>

#include "scene/layer_inputs.h"

namespace {

// The layer's basis at the one or three times into `samples`; the scales at
// times[1] in `x_scale` and `y_scale`. False when the layer cannot be found
// at times[1] or has no basis there.
bool ReadBasisAtTimes(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, bool require_active,
                      int32_t sample_count, const int32_t times[3], TransformSample samples[3], float* x_scale,
                      float* y_scale)
{
    // Everything hangs on times[1]: the layer is looked up there, and that one handle also serves
    // the other two times.
    A_Time frame{0, 0};
    if (!EffectTimeToCompTime(in_data, suites, times[1], &frame)) return false;
    AEGP_LayerH layer = LayerFromLayerParam(in_data, suites, layer_index, frame, require_active);
    if (!layer) return false;
    if (!LayerWorldBasis(suites, layer, frame, &samples[1], x_scale, y_scale)) return false;
    // Both shutter ends start as the frame-time basis, so with a sample_count of 1 all three
    // entries are still filled.
    samples[0] = samples[2] = samples[1];
    if (sample_count == 3) {
        // k takes 0 and 2, as the middle sample is already read. A failed read is not an error:
        // the result goes to `s` first, so samples[k] keeps its copy. These scales are dropped,
        // because the caller's must be those of times[1].
        for (int k = 0; k < 3; k += 2) {
            A_Time t{0, 0};
            TransformSample s;
            float sx, sy;
            if (EffectTimeToCompTime(in_data, suites, times[k], &t) && LayerWorldBasis(suites, layer, t, &s, &sx, &sy))
                samples[k] = s;
        }
    }
    return true;
}

}  // namespace

bool BuildLayerColliderAtTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t channel,
                              float threshold, float resolution_factor, float extrude, int16_t bit_depth,
                              int32_t sample_count, const int32_t times[3], float grow, float far_margin,
                              TransformSample samples[3], DistanceGrid* grid, PF_Handle* handle, uint64_t* checksum)
{
    *handle = nullptr;
    *checksum = 0;
    float x_scale = 0.0f, y_scale = 0.0f;
    if (!ReadBasisAtTimes(in_data, suites, layer_index, true, sample_count, times, samples, &x_scale, &y_scale))
        return false;
    // The initialisers are positional, so their order must follow the fields of LayerGridSettings.
    const LayerGridSettings settings{channel, threshold, resolution_factor, bit_depth, grow, far_margin};
    if (!BuildLayerDistanceGrid(in_data, suites, layer_index, times[1], settings, x_scale, y_scale, grid, handle,
                                checksum))
        return false;
    // An extrude of 10 gives 5 on either side; zero or a negative value gives a flat collider.
    grid->half_thickness = extrude > 0.0f ? extrude * 0.5f : 0.0f;
    return true;
}

bool ReadLayerColliderBasis(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t sample_count,
                            const int32_t times[3], TransformSample samples[3])
{
    float x_scale, y_scale;
    return ReadBasisAtTimes(in_data, suites, layer_index, false, sample_count, times, samples, &x_scale, &y_scale);
}

bool SampleLayerBasisOverTime(PF_InData* in_data, SuiteHolder& suites, A_long layer_index, int32_t first,
                              int32_t step, int32_t count, int32_t time_step, const TransformSample& initial,
                              TransformSample* out)
{
    // Filled before anything can fail, so the caller can read all `count` entries even after a
    // false return.
    for (int32_t i = 0; i < count; ++i) out[i] = initial;
    A_Time now{0, 0};
    if (!EffectTimeToCompTime(in_data, suites, in_data->current_time, &now)) return false;
    // One lookup at the current time serves all samples; only the basis is read per sample.
    AEGP_LayerH layer = LayerFromLayerParam(in_data, suites, layer_index, now, false);
    if (!layer) return false;

    bool changes = false;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out[i] = out[i - 1];
        A_Time t{0, 0};
        TransformSample s;
        float sx, sy;
        // Computed in 64 bits to avoid overflow. With time_step 100, step 2 and first 5, sample 3
        // lies at 100 × (2 × 3 + 5) = 1100.
        const int64_t time = int64_t(time_step) * (int64_t(step) * i + first);
        if (EffectTimeToCompTime(in_data, suites, time, &t) && LayerWorldBasis(suites, layer, t, &s, &sx, &sy))
            out[i] = s;
        // The comparison is bytewise and against sample 0, not the previous sample. A difference
        // between `initial` and sample 0 does not count as a change.
        if (i > 0 && std::memcmp(&out[i], &out[0], sizeof(TransformSample)) != 0) changes = true;
    }
    return changes;
}
