// The Effect Controls commands: UPDATE_PARAMS_UI and USER_CHANGED_PARAM.
#pragma once

#include "platform/ae_effect.h"

PF_Err HandleUpdateParamsUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err HandleUserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                              PF_UserChangedParamExtra* extra);
