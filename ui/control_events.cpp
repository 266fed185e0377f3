/*
 * Holds the steps that custom controls share when they draw and when they store an edit.
 * BeginControlDraw must succeed first, since the font, background and button code all draw through
 * the target it fills. An edit ends in InvalidateControl, which asks the host to redraw the
 * control at once.
 */
#include "ui/control_events.h"

#include <cstring>

#include "params/param_index.h"

// False means there is nothing to draw on, which is not always an error: a null reference,
// supplier or surface leaves `err` at PF_Err_NONE. Callers return `err` as it stands.
bool BeginControlDraw(SuiteHolder& suites, const PF_EventExtra* extra, DrawTarget* target, PF_Err* err)
{
    *err = PF_Err_NONE;
    *target = DrawTarget{};
    const auto* custom_ui =
        AcquireSuite<PF_EffectCustomUISuite1>(suites, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    DRAWBOT_DrawRef draw = nullptr;
    if ((*err = custom_ui->PF_GetDrawingReference(extra->contextH, &draw)) != PF_Err_NONE || !draw) return false;
    const auto* draw_suite = AcquireSuite<DRAWBOT_DrawbotSuite1>(suites, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuiteVersion1);
    target->supplier_suite =
        AcquireSuite<DRAWBOT_SupplierSuite1>(suites, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuiteVersion1);
    target->surface_suite =
        AcquireSuite<DRAWBOT_SurfaceSuite2>(suites, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuiteVersion2);
    target->path_suite = AcquireSuite<DRAWBOT_PathSuite1>(suites, kDRAWBOT_PathSuite, kDRAWBOT_PathSuiteVersion1);
    if ((*err = draw_suite->GetSupplier(draw, &target->supplier)) != PF_Err_NONE || !target->supplier) return false;
    if ((*err = draw_suite->GetSurface(draw, &target->surface)) != PF_Err_NONE || !target->surface) return false;
    return true;
}

FontScope::FontScope(const DrawTarget& t, float size_offset) : target(t)
{
    float host_size = 0;
    // The negated test also catches a size that is not a number. With the fallback of 9 and an
    // offset of -1, the font is made at size 8.
    if (target.supplier_suite->GetDefaultFontSize(target.supplier, &host_size) != 0 || !(host_size > 0)) host_size = 9;
    size = host_size + size_offset;
    // `font` is null after a failure, and the destructor then releases nothing.
    if (target.supplier_suite->NewDefaultFont(target.supplier, size, &font) != 0) font = nullptr;
}

FontScope::~FontScope()
{
    if (font) target.supplier_suite->ReleaseObject(font);
}

PF_Err PaintControlArea(const DrawTarget& target, const PF_Rect& frame, const DRAWBOT_ColorRGBA& colour)
{
    // The frame comes as edges and the drawing takes origin and size: left 10 and right 210 become
    // x 10 and width 200.
    const DRAWBOT_RectF32 whole = {float(frame.left), float(frame.top), float(frame.right - frame.left),
                                   float(frame.bottom - frame.top)};
    return target.surface_suite->PaintRect(target.surface, &colour, &whole);
}

void DrawEditorButton(const DrawTarget& target, const FontScope& font, float x, float top, float width,
                      float label_y, const char* label, const ButtonColours& colours, const char* short_label)
{
    // The half-pixel inset keeps the one-pixel edge on whole pixels. For x = 10 and width 80 the
    // outline runs from 10.5 to 89.5 and its stroke covers 10 to 90.
    const DRAWBOT_RectF32 rect = {x + 0.5f, top + 0.5f, width - 1, 19};
    {
        PaintScope fill{target};
        BeginFill(fill, colours.fill);
        if (fill.ok()) {
            target.path_suite->AddRect(fill.path, &rect);
            FillScope(fill);
        }
    }
    {
        // The edge is stroked after the fill, which would otherwise cover its inner half.
        PaintScope edge{target};
        BeginStroke(edge, colours.edge, 1);
        if (edge.ok()) {
            target.path_suite->AddRect(edge.path, &rect);
            StrokeScope(edge);
        }
    }
    float cut = width - 4;
    // FittingLabel receives the width by pointer and may change it. What it leaves in `cut`
    // decides below whether the text is shortened with an ellipsis.
    const char* shown = FittingLabel(label, short_label, font.size, &cut);
    DrawText(target, font.font, shown, 15, x + width / 2, label_y, kDRAWBOT_TextAlignment_Center,
             cut > 0.0f ? kDRAWBOT_TextTruncation_EndEllipsis : kDRAWBOT_TextTruncation_None, cut, colours.text);
}

PF_Err InvalidateControl(SuiteHolder& suites, PF_EventExtra* extra)
{
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    const PF_Err err = app->PF_InvalidateRect(extra->contextH, &extra->effect_win.current_frame);
    // The flags are set even when the invalidation fails, so the event counts as handled either
    // way.
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW;
    return err;
}

PF_Err StoreRecordEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, A_long index,
                       const void* record, size_t size, void (*normalise)(void* record),
                       void (*after_flag)(PF_ParamDef* params[]))
{
    if (!in_data || !in_data->utils || !params || index < 0 || index >= ParamCount || !params[index])
        return PF_Err_NONE;
    PF_ParamDef* param = params[index];
    auto h = static_cast<PF_Handle>(param->u.arb_d.value);
    if (param->param_type != PF_Param_ARBITRARY_DATA || !h) return PF_Err_NONE;
    const PF_UtilCallbacks* utils = in_data->utils;
    // A record too small for `size` is reported in the same way as a failed lock, and nothing is
    // written in either case.
    void* stored = utils->get_handle_size(h) >= size ? utils->host_lock_handle(h) : nullptr;
    if (!stored) return PF_Err_OUT_OF_MEMORY;
    std::memcpy(stored, record, size);
    // Runs while the handle is still locked, and is called without a test, so `normalise` must not
    // be null.
    normalise(stored);
    utils->host_unlock_handle(h);
    param->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    // This hook may be null. It runs after the unlock and the flag, so it finds the finished edit
    // in the array and can lock records itself.
    if (after_flag) after_flag(params);
    SuiteHolder suites(in_data->pica_basicP);
    return InvalidateControl(suites, extra);
}
