// The mouse on a custom control, as the host sends it: cursor requests, and
// a press followed, while the effect asks for them, by drag events that carry
// its refcons along, the last one marked as the release. A press and its
// drags are one gesture: the values the effect changes in place during it
// become one undo step.
#pragma once

#include <vector>

#include "headless/host.h"
#include "platform/ae_custom_ui.h"

namespace headless {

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

private:
    PF_EventExtra Event(PF_EventType type) const;

    Host* host_;
    PF_WindowType window_;
    PF_ParamIndex index_ = 0;
    PF_Rect frame_{};
};

}  // namespace headless
