#include "scene/layer_inputs.h"

AEGP_LayerH LayerFromLayerParam(PF_InData*, SuiteHolder&, A_long, A_Time, bool)
{
    return nullptr;
}

bool LayerSourceIsTimeVarying(SuiteHolder&, AEGP_LayerH)
{
    return false;
}
