/*
 * Serves the effect's custom-interface callbacks: the drawing reference, panel colours,
 * invalidation and a colour picker whose answer is set in advance. The callbacks receive no host
 * argument, so they find their service through a global pointer that the constructor sets and the
 * destructor clears. After checking for a service and the required pointers, they ask Check for an
 * error to return, then read or record state on the service. Contexts live in a fixed table inside
 * the service and are recognised by address.
 */
#include "headless/custom_ui.h"

#include <atomic>
#include <cstring>

namespace headless {

namespace {

std::atomic<CustomUiService*> g_custom_ui{nullptr};

constexpr A_u_long kContextMagic = FourCharCode("cntx");

// Maps 0..1 to 0..65535, rounding to nearest: 0.137 gives 8978.295, stored as 8978. The input must
// stay within 0..1, or the result does not fit 16 bits.
A_u_short Channel(double v)
{
    return A_u_short(v * 65535.0 + 0.5);
}

// Works only while a draw is in progress, and only for that draw's context. Null is refused
// separately, since it would otherwise match a null drawing context.
PF_Err GetDrawingReference(PF_ContextH context, DRAWBOT_DrawRef* reference)
{
    CustomUiService* s = CustomUiService::Bound();
    if (!s || !reference) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = s->Check("PF_GetDrawingReference")) return err;
    // Only the context of the draw event in progress can be drawn on.
    if (!context || context != s->drawing_context() || !s->drawing()->drawing()) return PF_Err_BAD_CALLBACK_PARAM;
    *reference = s->drawing()->draw_ref();
    return PF_Err_NONE;
}

PF_Err AppGetBgColor(PF_App_Color* bg)
{
    CustomUiService* s = CustomUiService::Bound();
    if (!s || !bg) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = s->Check("PF_AppGetBgColor")) return err;
    *bg = s->bg_color;
    return PF_Err_NONE;
}

PF_Err AppGetColor(PF_App_ColorType type, PF_App_Color* color)
{
    CustomUiService* s = CustomUiService::Bound();
    if (!s || !color) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = s->Check("PF_AppGetColor")) return err;
    switch (type) {
    case PF_App_Color_HOT_TEXT: *color = s->hot_text_color; return PF_Err_NONE;
    // Both take the panel's background, so they follow the theme. Types not listed are an error
    // and leave the output alone.
    case PF_App_Color_FILL:
    case PF_App_Color_FRAME: *color = s->bg_color; return PF_Err_NONE;
    default: return PF_Err_BAD_CALLBACK_PARAM;
    }
}

PF_Err InvalidateRect(PF_ContextH context, const PF_Rect* rect)
{
    CustomUiService* s = CustomUiService::Bound();
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = s->Check("PF_InvalidateRect")) return err;
    if (!s->IsContext(context)) return PF_Err_BAD_CALLBACK_PARAM;
    Invalidation i;
    i.context = context;
    // A null rectangle stands for the whole window, and only then is the flag set.
    i.whole_window = rect == nullptr;
    if (rect) i.rect = *rect;
    s->AddInvalidation(i);
    return PF_Err_NONE;
}

PF_Err AppColorPickerDialog(const A_char* title, const PF_PixelFloat* sample, PF_Boolean, PF_PixelFloat* result)
{
    CustomUiService* s = CustomUiService::Bound();
    if (!s || !sample || !result) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = s->Check("PF_AppColorPickerDialog")) return err;
    // Recorded before the answer is decided, so a cancelled request is kept too. A null title is
    // stored as an empty string, which keeps titles and samples in step.
    s->picker_titles.push_back(title ? title : "");
    s->picker_samples.push_back(*sample);
    // A cancelled picker is an error and leaves the result alone.
    if (!s->picker_answers) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    *result = s->picker_result;
    return PF_Err_NONE;
}

const PF_EffectCustomUISuite1 kCustomUiSuite = {&GetDrawingReference};
const PF_AppSuite6 kAppSuite = {&AppGetBgColor, &AppGetColor, &InvalidateRect, &AppColorPickerDialog};

}  // namespace

CustomUiService::CustomUiService(DrawingService* drawing, CallFailures* failures)
    : drawing_(drawing), failures_(failures)
{
    // The slot number is also the window type, which Context relies on when it indexes the table.
    // Each handle slot points at a context in this same object, so the service must stay at one
    // address.
    for (int i = 0; i < 3; ++i) {
        contexts_[i].magic = kContextMagic;
        contexts_[i].w_type = PF_WindowType(i);
        context_handles_[i] = &contexts_[i];
    }
    SetTheme(PanelTheme::Dark);
    // The newest service takes over the callbacks from any earlier one.
    g_custom_ui.store(this);
}

CustomUiService::~CustomUiService()
{
    // Clears the global only if it still names this service: with A and then B constructed,
    // destroying A leaves B bound. The local is needed because a failed exchange overwrites its
    // first argument.
    CustomUiService* self = this;
    g_custom_ui.compare_exchange_strong(self, nullptr);
}

CustomUiService* CustomUiService::Bound()
{
    return g_custom_ui.load();
}

const PF_EffectCustomUISuite1* CustomUiService::custom_ui_suite() const { return &kCustomUiSuite; }
const PF_AppSuite6* CustomUiService::app_suite() const { return &kAppSuite; }

PF_ContextH CustomUiService::Context(PF_WindowType window)
{
    // The window type becomes an array index, so it is checked at both ends first.
    if (window < PF_Window_COMP || window > PF_Window_EFFECT) return nullptr;
    return &context_handles_[window];
}

bool CustomUiService::IsContext(PF_ContextH context) const
{
    // Only addresses are compared, so a stale or foreign context is refused without being read.
    for (const auto& h : context_handles_) {
        if (context == &h) return true;
    }
    return false;
}

PF_EventExtra CustomUiService::EffectControlEvent(PF_EventType type, PF_ParamIndex index, const PF_Rect& frame)
{
    PF_EventExtra e;
    // Fields not set below reach the effect as zero.
    std::memset(&e, 0, sizeof e);
    e.contextH = Context(PF_Window_EFFECT);
    e.e_type = type;
    e.effect_win.index = index;
    e.effect_win.area = PF_EA_CONTROL;
    e.effect_win.current_frame = frame;
    if (type == PF_Event_DRAW) {
        // A draw event asks for the whole control to be redrawn.
        e.u.draw.update_rect = frame;
        e.u.draw.depth = 32;
    }
    return e;
}

void CustomUiService::SetTheme(PanelTheme theme)
{
    // The host's default dark panel and its blue highlight text; the light
    // theme's panel is well above the palette's brightness threshold.
    if (theme == PanelTheme::Dark) {
        bg_color = {Channel(0.137), Channel(0.137), Channel(0.137)};
        hot_text_color = {Channel(0.25), Channel(0.55), Channel(0.95)};
    } else {
        bg_color = {Channel(0.78), Channel(0.78), Channel(0.78)};
        hot_text_color = {Channel(0.05), Channel(0.35), Channel(0.8)};
    }
}

}  // namespace headless
