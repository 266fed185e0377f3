#include "headless/ui_events.h"

#include <cstring>

namespace headless {

Pointer::Pointer(Host* host, PF_ParamIndex index, const PF_Rect& frame)
    : host_(host), window_(PF_Window_EFFECT), index_(index), frame_(frame)
{
}

Pointer::Pointer(Host* host, PF_WindowType window) : host_(host), window_(window) {}

PF_EventExtra Pointer::Event(PF_EventType type) const
{
    if (window_ == PF_Window_EFFECT) return host_->custom_ui().EffectControlEvent(type, index_, frame_);
    PF_EventExtra e;
    std::memset(&e, 0, sizeof e);
    e.contextH = host_->custom_ui().Context(window_);
    e.e_type = type;
    return e;
}

PF_CursorType Pointer::Cursor(A_long x, A_long y, PF_Modifiers modifiers, PF_EventExtra* event)
{
    PF_EventExtra e = Event(PF_Event_ADJUST_CURSOR);
    e.u.adjust_cursor.screen_point = {x, y};
    e.u.adjust_cursor.modifiers = modifiers;
    e.u.adjust_cursor.set_cursor = PF_Cursor_NONE;
    host_->SendEvent(&e);
    if (event) *event = e;
    return (e.evt_out_flags & PF_EO_HANDLED_EVENT) ? e.u.adjust_cursor.set_cursor : -1;
}

GestureResult Pointer::Press(A_long x, A_long y, int clicks, PF_Modifiers modifiers, const std::vector<PF_Point>& path)
{
    GestureResult r;
    const size_t steps = host_->undo().StepCount();
    PF_EventExtra e = Event(PF_Event_DO_CLICK);
    e.u.do_click.screen_point = {x, y};
    e.u.do_click.num_clicks = clicks;
    e.u.do_click.modifiers = modifiers;
    r.err = host_->SendEvent(&e, steps);
    r.press = e;
    r.last = e;
    // The drag events carry the refcons and the drag request of the event before.
    std::vector<PF_Point> points = path;
    if (points.empty()) points.push_back({x, y});
    for (size_t i = 0; i < points.size() && r.last.u.do_click.send_drag; ++i) {
        PF_EventExtra d = Event(PF_Event_DRAG);
        d.u.do_click = r.last.u.do_click;
        d.u.do_click.screen_point = points[i];
        d.u.do_click.num_clicks = clicks;
        d.u.do_click.modifiers = modifiers;
        d.u.do_click.last_time = i + 1 == points.size();
        const PF_Err err = host_->SendEvent(&d, steps);
        if (r.err == PF_Err_NONE) r.err = err;
        r.last = d;
        ++r.drags;
    }
    return r;
}

PF_Err Pointer::Send(PF_EventType type, A_long x, A_long y, PF_EventExtra* event)
{
    PF_EventExtra e = Event(type);
    if (type == PF_Event_ADJUST_CURSOR) {
        e.u.adjust_cursor.screen_point = {x, y};
    } else if (type != PF_Event_DRAW) {
        e.u.do_click.screen_point = {x, y};
        e.u.do_click.num_clicks = 1;
    }
    const PF_Err err = host_->SendEvent(&e);
    if (event) *event = e;
    return err;
}

}  // namespace headless
