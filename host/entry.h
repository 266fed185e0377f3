// The effect's two entry points. The process-wide values they keep are
// declared in host/effect_globals.h, which every layer may include.
#pragma once

#include "host/effect_globals.h"
#include "platform/aegp_suites.h"

PF_EXPORT PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                          const char* inHostVersion);

PF_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra);
