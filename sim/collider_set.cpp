// Collider sets (see collider_set.h).
#include "sim/collider_set.h"

#include <cstring>

#include "scene/frame_state.h"
#include "sim/collider_geometry.h"

namespace {

// Mask bits above this never select a record.
constexpr int32_t kHighestMaskBit = 29;

// The world transform at shutter open, frame time and shutter close as
// transform samples: translation W_k, basis R_k with the world axes as columns.
void WorldSamples(const WorldTransform& world, TransformSample out[3])
{
    const float frame_axes[9] = {world.x_axis[0], world.x_axis[1], world.x_axis[2], world.y_axis[0], world.y_axis[1],
                                 world.y_axis[2], world.z_axis[0], world.z_axis[1], world.z_axis[2]};
    const float* axes[3] = {world.axes_open, frame_axes, world.axes_close};
    const float* positions[3] = {world.position_open, world.position, world.position_close};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            out[k].translation[i] = positions[k][i];
            // Column c is axis c: basis[row][c] = axes[c][row].
            for (int c = 0; c < 3; ++c) out[k].basis[i * 3 + c] = axes[k][c * 3 + i];
        }
    }
}

// Carries a sample through a world sample about the pivot:
// T′ = pivot + W + R·(T − pivot), B′ = R·B.
void CarryThroughWorld(const TransformSample& world, const float pivot[3], TransformSample* s)
{
    const float offset[3] = {s->translation[0] - pivot[0], s->translation[1] - pivot[1], s->translation[2] - pivot[2]};
    float turned[3];
    TransformVector(world, offset, turned);
    TransformSample r;
    for (int i = 0; i < 3; ++i) r.translation[i] = pivot[i] + world.translation[i] + turned[i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float* R = world.basis;
            r.basis[i * 3 + j] = R[i * 3] * s->basis[j] + R[i * 3 + 1] * s->basis[3 + j] + R[i * 3 + 2] * s->basis[6 + j];
        }
    *s = r;
}

// Record d's distance sequence over its block of the track-sample area.
void FillSequence(const FrameState& frame, int32_t d, const DistanceGrid& header, DistanceSequence* out)
{
    const int32_t m = frame.track_sample_count;
    const uint8_t* area = TrackSamplesAt(&frame, d);
    const uint64_t tables = Align8(4 * uint64_t(m));
    *out = DistanceSequence{};
    out->frame_grid = reinterpret_cast<const int32_t*>(area);
    out->frame_rate = reinterpret_cast<const float*>(area + tables);
    out->grids = reinterpret_cast<const SequenceGrid*>(area + 2 * tables);
    out->values = header.data;
    out->frame_count = m;
    out->gradient_step = frame.sequence_cell_size[d];
    out->start_time = frame.time_sample_start;
    out->frame_interval = frame.time_sample_interval;
    out->max_rate = frame.sequence_max_rate[d];
    out->half_thickness = header.half_thickness;
}

}  // namespace

void BuildEmitterColliderSet(const FrameState& frame, const WorldTransform& world, float pivot_x, float pivot_y,
                             const void* const* grid_buffers, int32_t mask, const float emitter_vector[3],
                             EmitterColliderSet* out)
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->flow_query = nullptr;
    out->flow_context = nullptr;

    // 1. The records of the mask, in record order.
    int32_t records[kColliderRecords];
    const int32_t available = frame.collider_count < kColliderRecords ? frame.collider_count : kColliderRecords;
    for (int32_t d = 0; d < available && d <= kHighestMaskBit; ++d)
        if ((uint32_t(mask) >> d) & 1u) records[out->count++] = d;

    // 2, 3. The emitter vector and the slots' copies.
    for (int i = 0; i < 3; ++i) out->emitter_vector[i] = emitter_vector[i];
    for (int32_t s = 0; s < out->count; ++s) {
        out->colliders[s] = frame.colliders[records[s]];
        for (int k = 0; k < 3; ++k) out->samples[s][k] = frame.collider_samples[records[s]][k];
    }

    // 4, 5. The world transform: carry the samples and the emitter vector,
    // and keep the world's own track as the parent of per-frame tracks.
    out->pivot[0] = pivot_x;
    out->pivot[1] = pivot_y;
    out->pivot[2] = 0.0f;
    const bool world_on = world.active != 0;
    if (world_on) {
        WorldSamples(world, out->world_samples);
        for (int32_t s = 0; s < out->count; ++s)
            for (int k = 0; k < 3; ++k) CarryThroughWorld(out->world_samples[k], out->pivot, &out->samples[s][k]);
        float turned[3];
        TransformVector(out->world_samples[1], out->emitter_vector, turned);
        for (int i = 0; i < 3; ++i) out->emitter_vector[i] = turned[i];
        out->world_track.samples = out->world_samples;
        out->world_track.count = frame.collider_track_samples;
        out->world_track.start = frame.collider_track_start;
        out->world_track.interval = frame.collider_track_step;
        out->world_track.parent = nullptr;
    }

    // 6. Tracks, grids and sequences point into the set.
    for (int32_t s = 0; s < out->count; ++s) {
        const int32_t d = records[s];
        ColliderRecord& c = out->colliders[s];
        out->moving[s] = (frame.collider_animated[d] || frame.collider_sequence[d]) ? 1 : 0;

        c.track.samples = out->samples[s];
        c.track.parent = nullptr;
        c.track.pivot[0] = c.track.pivot[1] = c.track.pivot[2] = 0.0f;
        if (frame.collider_animated[d] && frame.time_sample_count > 0) {
            c.track.samples = ColliderFrameSamplesOf(&frame, d);
            c.track.parent = world_on ? &out->world_track : nullptr;
            for (int i = 0; i < 3; ++i) c.track.pivot[i] = out->pivot[i];
        }

        out->grid_headers[s] = frame.layer_grids[d];
        const float* data = grid_buffers ? static_cast<const float*>(grid_buffers[d]) : nullptr;
        out->grid_headers[s].data = data;
        c.grid = data ? &out->grid_headers[s] : nullptr;
        c.sequence = nullptr;
        if (frame.collider_sequence[d] && frame.track_sample_count > 1 && data) {
            FillSequence(frame, d, out->grid_headers[s], &out->sequences[s]);
            c.sequence = &out->sequences[s];
        }
    }
}

int32_t ColliderDistanceCallback(const void* set, int32_t index, const float point[3], float time, float reach,
                                 ColliderProbe* probe)
{
    std::memset(probe, 0, sizeof *probe);
    const auto* colliders = static_cast<const EmitterColliderSet*>(set);
    if (!colliders || index < 0 || index >= colliders->count) return 0;
    return ColliderStateAt(colliders->colliders[index], point, double(time), reach, kProbeReachScale,
                           colliders->moving[index], probe);
}
