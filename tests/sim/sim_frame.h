// A frame state built by hand for the simulation tests: a zeroed buffer laid
// out for the given step and light counts, with its offsets stored as frame
// preparation stores them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/frame_state.h"

// Builds a usable FrameState in one allocation: the constructor turns the requested counts into a
// layout, zeroes a buffer of that size, then writes the offsets and the few defaults for which
// zero would not do. Tests adjust the result through fs, which points into storage and is valid
// only while that buffer stays in place.
struct SimFrame {
    // Words of 64 bits give the buffer the 8-byte alignment that the cast to FrameState relies on.
    std::vector<uint64_t> storage;
    FrameState* fs = nullptr;

    explicit SimFrame(const int32_t steps[kEmitterSlots], const int32_t lights[kEmitterSlots] = nullptr,
                      const uint8_t layer_samples[kEmitterSlots] = nullptr, int32_t time_samples = 0,
                      int32_t track_samples = 0)
    {
        FrameStateCounts counts{};
        for (int e = 0; e < kEmitterSlots; ++e) {
            counts.emitter_steps[e] = steps[e];
            counts.emitter_lights[e] = lights ? lights[e] : 0;
            counts.emitter_layer_samples[e] = layer_samples ? layer_samples[e] : 0;
        }
        counts.camera_samples = 1;
        counts.time_samples = time_samples;
        counts.track_samples = track_samples;
        const FrameStateLayout layout = ComputeFrameStateLayout(counts);
        // Dividing by 8 rounds down, so the extra word covers any remainder: 20 bytes need 3
        // words.
        storage.assign(size_t(layout.total_size / 8 + 1), 0);
        fs = reinterpret_cast<FrameState*>(storage.data());
        SetSummaryOffsets(layout, fs->emitters);
        fs->camera_offset = layout.camera_offset;
        fs->collider_samples_offset = layout.collider_samples_offset;
        fs->zone_samples_offset = layout.zone_samples_offset;
        fs->track_area_offset = layout.track_area_offset;
        fs->total_size = layout.total_size;
        fs->time_sample_count = time_samples;
        fs->track_sample_count = track_samples;
        fs->time_scale = 600.0;
        // With the scale of 600, a step of 24 makes a frame 0.04 s long.
        fs->time_step = 24;
        fs->time_multiplier = 1.0;
        fs->seed = 1234;
        for (int e = 0; e < kEmitterSlots; ++e) {
            EmitterSummary& s = fs->emitters[e];
            // Zero would name emitter 0 as the parent.
            s.parent = -1;
            s.look_count = 1;
            s.cumulative_weights[0] = 1.0f;
            s.life_cycles = 1.0;
        }
        for (int k = 0; k < kLookSlots; ++k) fs->looks[k].mass = 1.0f;
    }

    EmitterStepRecord* Steps(int32_t emitter) { return EmitterStepRecordsOf(fs, emitter); }
    LightRecord* Lights(int32_t emitter) { return EmitterLightRecordsOf(fs, emitter); }
};
