// Composition layers taken as inputs by layer colliders, layer emitters and
// occluders: the layer a layer parameter of the effect names, its span, its
// world basis, and whether the pixels it shows can change over time.
//
// Every answer is conservative: where the host refuses a call the answer is
// no layer, not in its span, animated, or uses the item (each function says
// where it differs). Every stream, stream value and effect reference obtained
// is disposed before a function returns. A suite the host cannot give raises
// the suite holder's error. All times are composition times.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_types.h"
#include "scene/transform.h"

// Leaf streams one LayerContentIsAnimated call may examine before it answers
// "animated", and how deep nested compositions are followed.
constexpr int32_t kLayerAnimationStreamBudget = 4000;
constexpr int32_t kDeepestNestedComposition = 4;

// The composition time of an effect time (in_data's time scale); false when
// the time does not fit the host's time value, the host refuses or the
// answer has no scale.
bool EffectTimeToCompTime(PF_InData* in_data, SuiteHolder& suites, int64_t effect_time, A_Time* comp_time);

// The layer that layer parameter `index` names at `time`, or null: none
// chosen, the effect's own layer, a layer whose source is or contains the
// effect's composition, a layer with collapsed transformations, and (with
// `require_active`) a layer outside its span at `time`. Null when the effect
// has no plug-in id.
AEGP_LayerH LayerFromLayerParam(PF_InData* in_data, SuiteHolder& suites, A_long index, A_Time time,
                                bool require_active);

// The layer with id `id` in the composition of the effect's layer `own`, or
// null: no such layer, `own` itself, or a layer whose source is or contains
// the effect's composition (its pictures would loop back into the effect).
// Enough for a layer only rendered, as a look's texture is.
AEGP_LayerH LoopFreeLayerById(SuiteHolder& suites, AEGP_LayerH own, AEGP_LayerIDVal id);

// As LoopFreeLayerById, also refusing a layer with collapsed transformations
// (or whose flags cannot be read), as layer colliders and layer emitters
// take their layers.
AEGP_LayerH UsableLayerById(SuiteHolder& suites, AEGP_LayerH own, AEGP_LayerIDVal id);

// The layer id that layer parameter `index` holds at composition time `time`
// (after expressions, or before them with `before_expressions`); 0 when the
// effect, the stream or the value cannot be had.
AEGP_LayerIDVal LayerParamLayerId(PF_InData* in_data, SuiteHolder& suites, A_long index, const A_Time& time,
                                  bool before_expressions);

// The layer's own name, or its source name when the own name is empty, in at
// most capacity - 1 units and terminated. Returns the length in units; 0 with
// an empty text when the host gives no names.
A_long GetLayerNameUtf16(SuiteHolder& suites, AEGP_LayerH layer, A_u_short* buffer, A_long capacity);

// The layer's in point and end (in point + duration) in seconds; false when
// either cannot be read.
bool LayerSpanSeconds(SuiteHolder& suites, AEGP_LayerH layer, double* in_point, double* end);

// The layer's position and unit axes in the world at `time`, squared up (the
// Y axis loses its part along X), with the lengths of X and of the squared Y
// as its scales. False when the matrix cannot be read or a scale is 0.
bool LayerWorldBasis(SuiteHolder& suites, AEGP_LayerH layer, A_Time time, TransformSample* sample, float* x_scale,
                     float* y_scale);

// Whether the layer's pixels may differ between times: any animated stream
// but its transform's (of which only Scale counts), or an animated source.
bool LayerContentIsAnimated(SuiteHolder& suites, AEGP_LayerH layer);

// Whether the layer's source changes over time: a composition whose content
// is animated, or moving footage. No source: false.
bool LayerSourceIsAnimated(SuiteHolder& suites, AEGP_LayerH layer, int32_t depth, int32_t* budget);

// Whether a composition shows different pixels at different times: a layer
// that does not span it fully, or any animated stream or source of a layer.
bool CompContentIsAnimated(SuiteHolder& suites, AEGP_CompH comp, int32_t depth, int32_t* budget);

// Whether the layer's source is moving footage (footage without the still
// flag). No source: false; any other kind of item: true.
bool LayerSourceIsTimeVarying(SuiteHolder& suites, AEGP_LayerH layer);

// Whether the layer's source is `item` or contains it through nested
// compositions; a composition met `kDeepestNestedComposition` levels down
// counts as containing it. No source: false.
bool LayerUsesItem(SuiteHolder& suites, AEGP_LayerH layer, AEGP_ItemH item, int32_t depth);
