// PF_Cmd_DO_DIALOG: the options dialog, run as a host script. It shows the
// interface colouring and Developer Mode preferences, the version and three
// Help buttons, and answers with one short text that the effect acts on.
#pragma once

#include "platform/ae_effect.h"

// The dialog script with "%s" at the product name, the Color button's state,
// the Developer Mode box's state and the version line, in that order.
extern const char kOptionsDialogScript[];

// Runs the dialog and acts on its answer: "report" runs the problem report,
// "update" and "eula" open the update and licence-agreement pages,
// "neutral" and "color" (with "+dev" for Developer Mode) store the changed
// preferences and redraw; anything else does nothing. Returns 0; a suite the
// host cannot give raises 516.
PF_Err DoOptionsDialog(PF_InData* in_data, PF_OutData* out_data);
