// Handlers of the controls whose own code is not part of the effect yet: the
// Assembly Board's clicks, drags, cursor and drawing. Each answers as the effect did before it routed
// events: no action, no error, the event left unhandled. When a control's own
// code arrives, its declarations move to its header and leave this file.
#pragma once

#include "platform/ae_custom_ui.h"

// The Assembly Board (parameter 1).
PF_Err BoardClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err BoardDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawBoard(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err BoardAdjustCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
