#include "records/arb_callbacks.h"

// Placeholders until the record kinds land: every selector succeeds without action.
PF_Err BoardArbCallback(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra*)
{
    return PF_Err_NONE;
}
PF_Err MixArbCallback(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra*)
{
    return PF_Err_NONE;
}
PF_Err GradientArbCallback(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra*)
{
    return PF_Err_NONE;
}
PF_Err CurveArbCallback(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra*)
{
    return PF_Err_NONE;
}
