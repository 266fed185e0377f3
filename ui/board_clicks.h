// The Assembly Board's mouse: presses, the drags that follow them and cursor
// requests. Every handler rebuilds the model and the layout, hit-tests the
// pointer with the same geometry the drawing uses, then starts a drag, runs
// a board command, changes what the Effect Controls panel shows, or changes
// the board's own interface state (board_state.h), and asks the host to
// repaint the board.
//
// Refcons of a board drag: [0] the BoardDragKind, [1] the slot, and for row
// drags [2], [3] the press point. A drag event whose refcons are damaged
// ends the drag before anything is read.
#pragma once

#include "platform/ae_custom_ui.h"
#include "platform/ae_effect.h"

// A press on the board (parameter 1, in the control's area).
PF_Err BoardClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event);
// A drag event of a drag the board started; the release comes with last_time.
PF_Err BoardDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event);
// The cursor over the board: the pen over ports, the delete pen over wires
// and rows that Alt removes, the finger over everything clickable. Always 0.
PF_Err BoardAdjustCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* event);
