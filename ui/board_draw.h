// The Assembly Board drawn: header tabs and buttons, look and modifier wires,
// the look, emitter and modifier rows with their icons, the selection, the
// ports, the feedback of a drag in progress and the add-modifier menu. The
// whole board is redrawn on every draw event from the parameters, the layout
// and the board's interface state; nothing is kept between events.
#pragma once

#include "platform/ae_custom_ui.h"
#include "platform/ae_effect.h"

// The draw event of the board's control (parameter 1; any other parameter
// draws nothing and returns 0). Returns the host error of the first failing
// drawing set-up call, 0 when a set-up call gives a null object (nothing is
// drawn then), else 0 with the event marked handled.
PF_Err DrawBoard(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event);
