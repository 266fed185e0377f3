/*
 * Stateless stubs: no handler reads its arguments, so output flags and event data keep the values
 * the caller set.
 */
#include "ui/pending_controls.h"

PF_Err BoardClick(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}

PF_Err BoardDrag(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}

PF_Err DrawBoard(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}

PF_Err BoardAdjustCursor(PF_InData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
