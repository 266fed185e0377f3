// PARAMS_SETUP: the declaration of the effect's parameters to the host.
#pragma once

#include "platform/ae_effect.h"

PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
