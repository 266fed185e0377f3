// The effect's two entry points and the process-wide values they keep.
#pragma once

#include "platform/aegp_suites.h"

// The host's basic suite, stored at every GLOBAL_SETUP; read by code that runs
// without in_data (the pre-render data disposer, in-place board rewrites).
extern SPBasicSuite* SavedBasicSuite;
// Our plug-in id from the host's registration; 0 when registration failed.
extern AEGP_PluginID AegpPluginId;

// Record type tags of the arbitrary-data parameters, as their reference values.
enum ArbTypeTag : A_u_long {
    ArbTag_Board = FourCharCode("QDBD"),
    ArbTag_Mix = FourCharCode("QDMX"),
    ArbTag_Gradient = FourCharCode("QDGR"),
    ArbTag_Curve = FourCharCode("QDCU"),
};

PF_EXPORT PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                          const char* inHostVersion);

PF_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra);
