#include "ui/event_dispatch.h"

// Placeholder until the custom controls land: events are not handled.
PF_Err DispatchCustomUiEvent(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_EventExtra*)
{
    return PF_Err_NONE;
}
