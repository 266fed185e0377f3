#include "ui/mix_editor.h"

#include "params/param_index.h"

A_long MixEditorEmitter(A_long index)
{
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, EmitterSetParticles)) return k;
    }
    return -1;
}

PF_Err MixEditorCursor(PF_InData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err MixEditorClick(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err MixEditorDrag(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
PF_Err DrawMixEditor(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
