// What every value control of the Effect Controls panel does with an event:
// set up drawing at a draw event, write its edited record into its parameter
// in place and ask for a repaint, and make the default font.
#pragma once

#include <cstddef>

#include "host/suite_holder.h"
#include "platform/ae_custom_ui.h"
#include "ui/draw_kit.h"
#include "ui/palette.h"

// The drawing reference of the event's context, the four DRAWBOT suites, the
// supplier and the surface. False when drawing cannot go on: `*err` is then
// the host's error, or 0 for a null reference, supplier or surface.
bool BeginControlDraw(SuiteHolder& suites, const PF_EventExtra* extra, DrawTarget* target, PF_Err* err);

// The host's default font at its default size (9 when it gives none) plus
// `size_offset`; released when the scope ends. `font` stays null when none
// could be made.
struct FontScope {
    const DrawTarget& target;
    DRAWBOT_FontRef font = nullptr;
    float size = 9;
    FontScope(const DrawTarget& t, float size_offset);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Paints the control's whole rectangle in `colour`; returns the call's result.
PF_Err PaintControlArea(const DrawTarget& target, const PF_Rect& frame, const DRAWBOT_ColorRGBA& colour);

// `v` held to [lo, hi]; NaN passes through.
inline float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// One button of an editor's row under it: the rectangle (x + 0.5, top + 0.5,
// width - 1, 19) filled and outlined, its label centred on the baseline
// `label_y` and cut with an ellipsis to width - 4, or its short form drawn
// whole when it does not fit (FittingLabel).
struct ButtonColours {
    DRAWBOT_ColorRGBA fill, edge, text;
};
void DrawEditorButton(const DrawTarget& target, const FontScope& font, float x, float top, float width,
                      float label_y, const char* label, const ButtonColours& colours,
                      const char* short_label = nullptr);

// Asks the host to repaint the control of the event (PF_InvalidateRect of
// "PF AE App Suite" 6 on its context and rectangle) and marks the event
// handled with an update now; returns the call's result.
PF_Err InvalidateControl(SuiteHolder& suites, PF_EventExtra* extra);

// Writes `size` bytes of an edited record into parameter `index`'s value in
// place, normalises it there with `normalise`, flags the parameter changed
// (then `after_flag`, when given) and repaints the control. Nothing, and no
// error, without a value handle; PF_Err_OUT_OF_MEMORY when it cannot be locked.
PF_Err StoreRecordEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, A_long index,
                       const void* record, size_t size, void (*normalise)(void* record),
                       void (*after_flag)(PF_ParamDef* params[]) = nullptr);
