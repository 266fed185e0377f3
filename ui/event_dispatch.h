// PF_Cmd_EVENT: events of the custom controls.
#pragma once

#include "platform/ae_effect.h"

PF_Err DispatchCustomUiEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                             PF_EventExtra* extra);
