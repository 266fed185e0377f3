// ARBITRARY_CALLBACK handlers of the four record kinds, routed by EffectMain
// on the parameter's type tag.
#pragma once

#include "platform/ae_effect.h"

PF_Err BoardArbCallback(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                        PF_ArbParamsExtra* extra);
PF_Err MixArbCallback(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                      PF_ArbParamsExtra* extra);
PF_Err GradientArbCallback(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                           PF_ArbParamsExtra* extra);
PF_Err CurveArbCallback(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                        PF_ArbParamsExtra* extra);
