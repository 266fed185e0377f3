// Composition layers taken as inputs: the layer a layer parameter of the
// effect names, and whether a layer's source is moving footage.
//
// For now these give the answers of a host that refuses: no layer, and a
// source that does not vary in time. Layer emitters, layer colliders and
// occluders therefore find no layer yet.
#pragma once

#include "host/suite_holder.h"
#include "platform/aegp_types.h"

// The layer that layer parameter `index` names at composition time `time`,
// refusing layers that would make the effect depend on itself and, with
// `require_active`, layers outside their span at that time. Returns null now.
AEGP_LayerH LayerFromLayerParam(PF_InData* in_data, SuiteHolder& suites, A_long index, A_Time time,
                                bool require_active);

// Whether the layer's source is moving footage. Returns false now.
bool LayerSourceIsTimeVarying(SuiteHolder& suites, AEGP_LayerH layer);
