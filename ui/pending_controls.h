// Handlers of the controls whose own code is not part of the effect yet: the
// Assembly Board's clicks, drags, cursor and drawing, and the emitter handles
// of the composition window. Each answers as the effect did before it routed
// events: no action, no error, the event left unhandled. When a control's own
// code arrives, its declarations move to its header and leave this file.
#pragma once

#include "platform/ae_custom_ui.h"

// The Assembly Board (parameter 1).
PF_Err BoardClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err BoardDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawBoard(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err BoardAdjustCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);

// The emitter handles of the composition window: the press that grabs a
// handle, its drag, the drawing and the cursor over a handle.
PF_Err EmitterHandlePress(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err EmitterHandleDrag(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawEmitterHandles(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err EmitterHandleCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra);
