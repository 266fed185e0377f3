// The mouse on a custom control, as the host sends it: cursor requests, and
// a press followed, while the effect asks for them, by drag events that carry
// its refcons along, the last one marked as the release. A press and its
// drags are one gesture: the values the effect changes in place during it
// become one undo step.
//
// The composition and layer windows' events carry the host's coordinate
// conversions: layer to composition and back (LayerToCompPoint,
// CompToLayerPoint) and composition to window by the window's zoom and
// origin (CustomUiService::comp_zoom, comp_origin_x/y).
#pragma once

#include <vector>

#include "headless/host.h"
#include "headless/project.h"
#include "platform/ae_custom_ui.h"

namespace headless {

// The effect's layer as the composition window shows it at one time: its
// layer-to-world matrix and, for a 3-D layer, the composition's camera (its
// active camera layer, or the default view) it is seen through.
struct LayerView {
    A_Matrix4 layer{};
    bool three_d = false;
    CameraView camera;
    A_Matrix4 world_to_camera{}, camera_to_layer{};  // 3-D layers
    bool to_comp_ok = false, to_layer_ok = false;    // the conversions can be made
};
// At effect (layer) time `time` / `scale`; false without an effect layer.
bool EffectLayerView(Host* host, A_long time, A_u_long scale, LayerView* out);
// A layer point in composition pixels: a 2-D layer through its matrix; a 3-D
// layer through its matrix and then projected by the camera onto the
// composition's frame. False when the point is at or behind the eye.
bool LayerToCompPoint(const LayerView& view, double* x, double* y);
// The inverse: for a 3-D layer, the point of the layer's plane the eye sees at
// (x, y). False when the matrix is singular or the plane is not in view there.
bool CompToLayerPoint(const LayerView& view, double* x, double* y);

// The composition window shows composition frame `frame`: the host's
// in_data gets that frame's time (as the effect's layer time), which every
// later event carries.
void ShowCompFrame(Host* host, A_long frame);

// What one gesture left behind.
struct GestureResult {
    PF_Err err = PF_Err_NONE;    // the first error of its events
    PF_EventExtra press{};       // the press as the effect left it
    PF_EventExtra last{};        // the last event sent, as the effect left it
    int drags = 0;               // drag events sent
};

// The pointer on one window of the host: an Effect Controls control (the
// parameter's index and rectangle) or the composition or layer window.
class Pointer {
public:
    // The control of parameter `index` at `frame` in the Effect Controls panel.
    Pointer(Host* host, PF_ParamIndex index, const PF_Rect& frame);
    // The composition or layer window.
    Pointer(Host* host, PF_WindowType window);

    // A cursor request at (x, y): the cursor the effect set, or -1 when it
    // left the event unhandled. `event` (when given) gets the event as left.
    PF_CursorType Cursor(A_long x, A_long y, PF_Modifiers modifiers = PF_Mod_NONE, PF_EventExtra* event = nullptr);
    // A press at (x, y) with `clicks` clicks; while the effect keeps
    // `send_drag` set, a drag event for each point of `path` and, when the
    // path is empty, one at the press point, the last one the release.
    GestureResult Press(A_long x, A_long y, int clicks = 1, PF_Modifiers modifiers = PF_Mod_NONE,
                        const std::vector<PF_Point>& path = {});
    // A click: press and release without moving.
    GestureResult Click(A_long x, A_long y, PF_Modifiers modifiers = PF_Mod_NONE) { return Press(x, y, 1, modifiers); }
    GestureResult DoubleClick(A_long x, A_long y, PF_Modifiers modifiers = PF_Mod_NONE)
    {
        return Press(x, y, 2, modifiers);
    }
    // Any event kind at (x, y), sent once as it stands.
    PF_Err Send(PF_EventType type, A_long x, A_long y, PF_EventExtra* event = nullptr);
    // A DRAW event as the host sends one to repaint `area` (window pixels):
    // the drawing service's picture starts as `background`, and the effect's
    // drawing and call log stay in host->drawing() afterwards.
    PF_Err Draw(const PF_Rect& area, const DRAWBOT_ColorRGBA& background, PF_EventExtra* event = nullptr);

private:
    PF_EventExtra Event(PF_EventType type) const;

    Host* host_;
    PF_WindowType window_;
    PF_ParamIndex index_ = 0;
    PF_Rect frame_{};
};

}  // namespace headless
