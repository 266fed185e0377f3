#include "actions/options_dialog.h"

// Placeholder until the options dialog lands: nothing is shown.
PF_Err DoOptionsDialog(PF_InData*, PF_OutData*)
{
    return PF_Err_NONE;
}
