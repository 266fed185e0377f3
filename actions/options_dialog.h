// PF_Cmd_DO_DIALOG: the options dialog.
#pragma once

#include "platform/ae_effect.h"

PF_Err DoOptionsDialog(PF_InData* in_data, PF_OutData* out_data);
