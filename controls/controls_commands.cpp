#include "controls/controls_commands.h"

// Placeholders until the Effect Controls management lands: nothing changes.
PF_Err HandleUpdateParamsUi(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*)
{
    return PF_Err_NONE;
}
PF_Err HandleUserChangedParam(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_UserChangedParamExtra*)
{
    return PF_Err_NONE;
}
