#include "ui/curve_editor.h"

#include "params/param_index.h"

bool IsCurveParam(A_long index)
{
    for (A_long j = 0; j < MaxLooks; ++j) {
        if (index == LookParamIndex(j, LookOpacityByAge) || index == LookParamIndex(j, LookSizeByAge)) return true;
    }
    return index == VisibilityByDepth || index == SizeByDepth;
}

PF_Err CurveEditorCursor(PF_InData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err CurveEditorClick(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err CurveEditorDrag(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err DrawCurveEditor(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
