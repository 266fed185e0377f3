#include "ui/event_dispatch.h"

#include "params/param_index.h"
#include "platform/ae_custom_ui.h"
#include "ui/board_draw.h"

// The Assembly Board's events in the Effect Controls panel; other controls'
// events are not handled yet.
PF_Err DispatchCustomUiEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef*,
                             PF_EventExtra* extra)
{
    if (!extra || (extra->contextH && (*extra->contextH)->w_type != PF_Window_EFFECT)) return PF_Err_NONE;
    if (extra->effect_win.index != AssemblyBoard) return PF_Err_NONE;
    switch (extra->e_type) {
        case PF_Event_DRAW: return DrawBoard(in_data, out_data, params, extra);
        default: return PF_Err_NONE;
    }
}
