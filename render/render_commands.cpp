#include "render/render_commands.h"

// Placeholders until rendering lands: the commands succeed and draw nothing.
PF_Err SmartPreRender(PF_InData*, PF_OutData*, PF_PreRenderExtra*)
{
    return PF_Err_NONE;
}
PF_Err SmartRender(PF_InData*, PF_OutData*, PF_SmartRenderExtra*)
{
    return PF_Err_NONE;
}
PF_Err LegacyRender(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*)
{
    return PF_Err_NONE;
}
