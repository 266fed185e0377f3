#include "ui/gradient_editor.h"

PF_Err GradientEditorCursor(PF_InData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err GradientEditorClick(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err GradientEditorDrag(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err DrawGradientEditor(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
