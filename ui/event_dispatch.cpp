/*
 * Takes one host event and passes it to a single handler, choosing first by window, then by
 * parameter index, then by event kind. DispatchCustomUiEvent splits off the composition window;
 * other panel events get a constant ControlHandlers table from EffectControl, and Route calls the
 * matching pointer in it. Nothing is kept between events, so the cursor handlers here lay out
 * their control again from the event's current frame before they test the pointer. A handler's
 * error code goes back to the host unchanged.
 */
#include "ui/event_dispatch.h"

#include "params/param_index.h"
#include "ui/board_clicks.h"
#include "ui/board_draw.h"
#include "ui/chip_rows.h"
#include "ui/emitter_handles.h"
#include "ui/curve_editor.h"
#include "ui/gradient_editor.h"
#include "ui/mix_editor.h"
#include "ui/modifier_strip.h"

namespace {

// The four handlers of one control; a null one ignores its kind.
struct ControlHandlers {
    // A null pointer is a legal entry here: Route tests for it before the call. The strip and the
    // chip rows use that for drags.
    PF_Err (*click)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*);
    PF_Err (*drag)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*);
    PF_Err (*draw)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*);
    // Has no PF_OutData parameter, unlike the other three, so Route calls it with a shorter
    // argument list.
    PF_Err (*cursor)(PF_InData*, PF_ParamDef*[], PF_EventExtra*);
};

// An event kind without a handler returns PF_Err_NONE and leaves the event untouched, so
// PF_EO_HANDLED_EVENT is not set on that path.
PF_Err Route(const ControlHandlers& h, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
             PF_EventExtra* extra)
{
    switch (extra->e_type) {
    case PF_Event_DO_CLICK: return h.click ? h.click(in_data, out_data, params, extra) : PF_Err_NONE;
    case PF_Event_DRAG: return h.drag ? h.drag(in_data, out_data, params, extra) : PF_Err_NONE;
    case PF_Event_DRAW: return h.draw ? h.draw(in_data, out_data, params, extra) : PF_Err_NONE;
    case PF_Event_ADJUST_CURSOR: return h.cursor ? h.cursor(in_data, params, extra) : PF_Err_NONE;
    default: return PF_Err_NONE;
    }
}

// The composition window: the emitter handles.
PF_Err CompositionEvent(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    switch (extra->e_type) {
    case PF_Event_DO_CLICK: return EmitterHandlePress(in_data, params, extra);
    case PF_Event_DRAG: return EmitterHandleDrag(in_data, params, extra);
    case PF_Event_DRAW: return DrawEmitterHandles(in_data, params, extra);
    case PF_Event_ADJUST_CURSOR: return EmitterHandleCursor(in_data, params, extra);
    default: return PF_Err_NONE;
    }
}

bool InControl(const PF_EventExtra* extra)
{
    return extra->effect_win.area == PF_EA_CONTROL;
}

// Writes the adjust_cursor member of the event union, so it may be called for
// PF_Event_ADJUST_CURSOR alone; in a click the same bytes hold click data.
void SetCursor(PF_EventExtra* extra, PF_CursorType cursor)
{
    extra->u.adjust_cursor.set_cursor = cursor;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

// The finger over a chip of the modifier strip.
PF_Err StripCursor(PF_InData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (!InControl(extra)) return PF_Err_NONE;
    const StripGeometry strip = StripLayout(extra->effect_win.current_frame);
    const PF_Point& p = extra->u.adjust_cursor.screen_point;
    // A miss is a negative index. It leaves both the cursor and the handled flag as they came.
    if (StripHitTest(strip, params, float(p.h), float(p.v)) >= 0) SetCursor(extra, PF_Cursor_FINGER_POINTER);
    return PF_Err_NONE;
}

// The finger over a chip of a chip row.
PF_Err ChipCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (!InControl(extra)) return PF_Err_NONE;
    // ChipRowChoices fills this buffer, but just the returned count is used, because the layout
    // depends on how many chips there are and not on their values.
    A_long values[ChipRowMaxChips];
    const A_long count = ChipRowChoices(in_data, params, extra->effect_win.index, values);
    const ChipRowGeometry row = ChipRowLayout(extra->effect_win.current_frame, count);
    const PF_Point& p = extra->u.adjust_cursor.screen_point;
    if (ChipRowChipAt(row, float(p.h), float(p.v)) >= 0) SetCursor(extra, PF_Cursor_FINGER_POINTER);
    return PF_Err_NONE;
}

constexpr ControlHandlers kStrip = {&ModifierStripClick, nullptr, &DrawModifierStrip, &StripCursor};
constexpr ControlHandlers kChipRow = {&ChipRowClick, nullptr, &DrawChipRow, &ChipCursor};
constexpr ControlHandlers kBoard = {&BoardClick, &BoardDrag, &DrawBoard, &BoardAdjustCursor};
constexpr ControlHandlers kMix = {&MixEditorClick, &MixEditorDrag, &DrawMixEditor, &MixEditorCursor};
constexpr ControlHandlers kGradient = {&GradientEditorClick, &GradientEditorDrag, &DrawGradientEditor,
                                       &GradientEditorCursor};
constexpr ControlHandlers kCurve = {&CurveEditorClick, &CurveEditorDrag, &DrawCurveEditor, &CurveEditorCursor};

// The Effect Controls control of a parameter.
const ControlHandlers& EffectControl(A_long index)
{
    // The tests run from top to bottom and the first match wins. StripEmitter and MixEditorEmitter
    // are compared with 0 because emitter 0 is a valid match; a plain truth test would lose it.
    if (StripEmitter(index) >= 0) return kStrip;
    if (IsChipRowParam(index)) return kChipRow;
    if (index == AssemblyBoard) return kBoard;
    if (MixEditorEmitter(index) >= 0) return kMix;
    if (IsGradientParam(index)) return kGradient;
    return kCurve;  // its handlers ignore every parameter that is not a curve
}

}  // namespace

PF_Err DispatchCustomUiEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef*,
                             PF_EventExtra* extra)
{
    if (!extra) return PF_Err_NONE;
    // An event without a context counts as one of the Effect Controls panel.
    if (extra->contextH && *extra->contextH && (*extra->contextH)->w_type != PF_Window_EFFECT) {
        if ((*extra->contextH)->w_type == PF_Window_COMP) return CompositionEvent(in_data, params, extra);
        return PF_Err_NONE;
    }
    // The parameter index in effect_win has a meaning for the Effect Controls panel, so it is read
    // after events of other windows have left.
    return Route(EffectControl(extra->effect_win.index), in_data, out_data, params, extra);
}
