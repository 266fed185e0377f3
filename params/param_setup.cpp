#include "params/param_setup.h"

// Placeholder until the parameter declaration lands: declares nothing.
PF_Err HandleParamsSetup(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*)
{
    return PF_Err_NONE;
}
