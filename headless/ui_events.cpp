#include "headless/ui_events.h"

#include <cmath>
#include <cstring>

#include "headless/project.h"

namespace headless {

namespace {

// The coordinate conversions of the composition and layer windows. Layer
// pixels go to the composition through the layer's matrix (its x and y
// parts: the layer as the composition shows it from the front); composition
// pixels go to the window by the window's zoom and origin.
bool EffectLayerMatrix(void* refcon, A_long time, A_long scale, A_Matrix4* out)
{
    Host* host = static_cast<Host*>(refcon);
    Project& p = host->project();
    const Composition* comp = p.effect().comp;
    const Layer* layer = comp ? p.LayerById(comp, p.effect().layer) : nullptr;
    if (!layer || scale <= 0) return false;
    *out = LayerToWorld(*comp, *layer, A_Time{time, static_cast<A_u_long>(scale)});
    return true;
}

PF_Err LayerToComp(void* refcon, PF_ContextH, A_long time, A_long scale, PF_FixedPoint* pt)
{
    A_Matrix4 m;
    if (!pt || !EffectLayerMatrix(refcon, time, scale, &m)) return PF_Err_BAD_CALLBACK_PARAM;
    const double x = pt->x / 65536.0, y = pt->y / 65536.0;
    const double cx = x * m.mat[0][0] + y * m.mat[1][0] + m.mat[3][0];
    const double cy = x * m.mat[0][1] + y * m.mat[1][1] + m.mat[3][1];
    pt->x = static_cast<PF_Fixed>(std::lround(cx * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround(cy * 65536.0));
    return PF_Err_NONE;
}

PF_Err CompToLayer(void* refcon, PF_ContextH, A_long time, A_long scale, PF_FixedPoint* pt)
{
    A_Matrix4 m;
    if (!pt || !EffectLayerMatrix(refcon, time, scale, &m)) return PF_Err_BAD_CALLBACK_PARAM;
    const double det = m.mat[0][0] * m.mat[1][1] - m.mat[1][0] * m.mat[0][1];
    if (!(std::fabs(det) > 1e-12)) return PF_Err_BAD_CALLBACK_PARAM;
    const double x = pt->x / 65536.0 - m.mat[3][0], y = pt->y / 65536.0 - m.mat[3][1];
    const double lx = (x * m.mat[1][1] - y * m.mat[1][0]) / det;
    const double ly = (y * m.mat[0][0] - x * m.mat[0][1]) / det;
    pt->x = static_cast<PF_Fixed>(std::lround(lx * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround(ly * 65536.0));
    return PF_Err_NONE;
}

PF_Err SourceToFrame(void* refcon, PF_ContextH, PF_FixedPoint* pt)
{
    const CustomUiService& ui = static_cast<Host*>(refcon)->custom_ui();
    if (!pt || !(ui.comp_zoom > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x = static_cast<PF_Fixed>(std::lround((pt->x / 65536.0 * ui.comp_zoom + ui.comp_origin_x) * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround((pt->y / 65536.0 * ui.comp_zoom + ui.comp_origin_y) * 65536.0));
    return PF_Err_NONE;
}

PF_Err FrameToSource(void* refcon, PF_ContextH, PF_FixedPoint* pt)
{
    const CustomUiService& ui = static_cast<Host*>(refcon)->custom_ui();
    if (!pt || !(ui.comp_zoom > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x = static_cast<PF_Fixed>(std::lround((pt->x / 65536.0 - ui.comp_origin_x) / ui.comp_zoom * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround((pt->y / 65536.0 - ui.comp_origin_y) / ui.comp_zoom * 65536.0));
    return PF_Err_NONE;
}

}  // namespace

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
    e.cbs = {host_, &LayerToComp, &CompToLayer, &SourceToFrame, &FrameToSource};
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
