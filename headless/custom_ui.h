// The host side of custom controls: the windows' contexts, "PF Effect Custom
// UI Suite" 1 (the drawing reference of the draw event in progress) and
// "PF AE App Suite" 6 (panel colours, repaint requests, the colour picker).
//
// Panel colours follow the host's interface brightness (`SetTheme`): dark,
// as the host ships, or light. The effect's own colour or neutral scheme is
// its "UI Mode" preference in the persistent data, not a host setting.
//
// Calls fail when the host's CallFailures names them ("PF_AppGetBgColor",
// "PF_AppGetColor", "PF_InvalidateRect", "PF_GetDrawingReference",
// "PF_AppColorPickerDialog").
#pragma once

#include <string>
#include <vector>

#include "headless/accounting.h"
#include "headless/drawbot.h"
#include "platform/ae_custom_ui.h"

namespace headless {

// The host's interface brightness.
enum class PanelTheme { Dark, Light };

// A repaint the effect asked for: a rectangle of a context's window, or all of it.
struct Invalidation {
    PF_ContextH context = nullptr;
    bool whole_window = false;
    PF_Rect rect{};
};

class CustomUiService {
public:
    CustomUiService(DrawingService* drawing, CallFailures* failures);
    ~CustomUiService();
    CustomUiService(const CustomUiService&) = delete;
    CustomUiService& operator=(const CustomUiService&) = delete;

    const PF_EffectCustomUISuite1* custom_ui_suite() const;
    const PF_AppSuite6* app_suite() const;

    // The context of a window kind (one each for the composition, layer and
    // Effect Controls windows); null for any other kind.
    PF_ContextH Context(PF_WindowType window);
    bool IsContext(PF_ContextH context) const;

    // An Effect Controls event on the control of `index` (area PF_EA_CONTROL,
    // `frame` as its rectangle); the caller fills the event's own part.
    PF_EventExtra EffectControlEvent(PF_EventType type, PF_ParamIndex index, const PF_Rect& frame);

    // The composition window's view: a window pixel is (comp point) × zoom
    // + origin. The effect sees it through the event's source_to_frame and
    // frame_to_source.
    double comp_zoom = 1.0;
    double comp_origin_x = 0.0, comp_origin_y = 0.0;

    // The panel colours of a theme (background and hot text).
    void SetTheme(PanelTheme theme);
    PF_App_Color bg_color{};
    PF_App_Color hot_text_color{};
    // The colour the picker gives back; without one the user cancels.
    bool picker_answers = false;
    PF_PixelFloat picker_result{};
    std::vector<std::string> picker_titles;  // one per picker call
    std::vector<PF_PixelFloat> picker_samples;  // the colour each call offered

    // Draw events: while one is in progress on a context, PF_GetDrawingReference
    // on that context gives the drawing service's reference.
    void BeginDraw(PF_ContextH context) { drawing_context_ = context; }
    void EndDraw() { drawing_context_ = nullptr; }
    PF_ContextH drawing_context() const { return drawing_context_; }
    DrawingService* drawing() const { return drawing_; }

    const std::vector<Invalidation>& invalidations() const { return invalidations_; }
    void ClearInvalidations() { invalidations_.clear(); }
    void AddInvalidation(const Invalidation& i) { invalidations_.push_back(i); }

    static CustomUiService* Bound();
    A_Err Check(const char* call) { return failures_ ? failures_->Check(call) : 0; }

private:
    DrawingService* drawing_;
    CallFailures* failures_;
    PF_Context contexts_[3] = {};
    PF_Context* context_handles_[3] = {};
    PF_ContextH drawing_context_ = nullptr;
    std::vector<Invalidation> invalidations_;
};

}  // namespace headless
