#include "scene/occluders.h"

#include "scene/frame_state.h"

void GatherOccluders(PF_InData*, SuiteHolder&, FrameState* frame, int32_t, int32_t, int32_t, int16_t, const A_Time&,
                     float, float)
{
    frame->occluder_count = 0;
}
