// Layer emission: where on its layer an emitter that emits from a layer
// places each step's particles.
//
// For now a step finds no emission map, as with a host that gives no layer:
// SampleLayerEmitterStep marks the sample as emitting from a layer and leaves
// it without a map, and the step record keeps its "Position".
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/suite_holder.h"
#include "scene/emitter_records.h"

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

// The cleared sample: all 0, map −1.
void ClearLayerEmitterSample(LayerEmitterSample* sample);

// Fills the sample of step `step_index` (at host time `step_time`) of a layer
// emitter, and the step record's position where the layer can be placed.
// Now: marks the sample as emitting from a layer, without a map.
void SampleLayerEmitterStep(PF_InData* in_data, SuiteHolder& suites, const EmitterSummary& summary,
                            LayerEmitterFrames* frames, int32_t step_index, int32_t step_time, int32_t sample,
                            LayerEmitterSample* out, EmitterStepRecord* step, A_long layer_index);
