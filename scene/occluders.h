// Occluders: layers chosen by "Occluders", "Occluder Label" and "Occluder
// Channel" whose coverage hides the particles behind them, rendered once per
// frame into the frame state's occluder maps.
//
// For now no occluder is gathered, as with a host that gives no layer: the
// frame keeps occluder_count 0 and no map.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_types.h"

struct FrameState;

// Fills the frame's occluder maps and count for the composition time
// `comp_time`. A host suite that cannot be acquired throws 516; frame
// preparation then switches occluders off for the frame. Now: no occluder.
void GatherOccluders(PF_InData* in_data, SuiteHolder& suites, FrameState* frame, int32_t mode, int32_t label,
                     int32_t channel, int16_t bit_depth, const A_Time& comp_time, float downsample_x,
                     float downsample_y);
