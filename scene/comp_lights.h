// The composition's lights as emission sources: listing the light layers of
// the effect's composition, and reading one light layer into a LightRecord at
// a composition time.
#pragma once

#include "host/suite_holder.h"
#include "platform/aegp_types.h"
#include "scene/emitter_records.h"

// Writes the composition's parallel, spot and point light layers, in layer
// order, to `layers` (at most `capacity`) and returns how many. Ambient
// lights, layers the host cannot give or describe, and every failure to find
// the effect's layer or composition are skipped; a host service that throws
// gives 0.
A_long ListCompLights(PF_InData* in_data, SuiteHolder& suites, AEGP_LayerH* layers, A_long capacity);

// The light at composition time `comp_time`: false when the layer is not
// video-active, lies outside its span at that time (when the span can be
// read), is not a parallel, spot or point light, or has no layer-to-world
// matrix. An intensity, colour or cone angle the host cannot give is 100,
// white or 90°.
bool ReadLightLayer(SuiteHolder& suites, AEGP_LayerH light, A_Time comp_time, LightRecord* out);
