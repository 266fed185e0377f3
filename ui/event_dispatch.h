// PF_Cmd_EVENT: every event of the custom controls, routed by window, event
// kind and parameter index to the control that owns it. The composition
// window's events go to the emitter handles, the layer window's to nobody;
// the Effect Controls panel's go by parameter to the modifier strip, a chip
// row, the Assembly Board, a mix, gradient or curve editor. Kinds other than
// clicks, drags, draws and cursor requests are ignored.
#pragma once

#include "platform/ae_custom_ui.h"

// Returns the handler's error, or 0 for an event nobody handles.
PF_Err DispatchCustomUiEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                             PF_EventExtra* extra);
