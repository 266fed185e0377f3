/*
 * Maps points between the effect's layer, the composition and the composition's frame, and plays
 * pointer input and drawing to the effect as events. EffectLayerView gathers the matrices for one
 * moment and notes which directions can be computed; the two point conversions rely on those flags
 * before they divide. The callbacks placed in an event wrap these conversions for 16.16 points,
 * with the host as their refcon. Pointer builds an event for its window, fills in the part that
 * its type uses, sends it through the host and hands back what the effect left in it.
 */
#include "headless/ui_events.h"

#include <cmath>
#include <cstring>

#include "headless/project.h"

namespace headless {

namespace {

// Row vector (x, y, z, w) times the matrix.
void Transform(const A_Matrix4& m, const double in[4], double out[4])
{
    // `in` and `out` must be different arrays, since each output is written while the inputs are
    // still needed.
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m.mat[0][c] + in[1] * m.mat[1][c] + in[2] * m.mat[2][c] + in[3] * m.mat[3][c];
}

// The inverse of an affine row-vector matrix (last column 0, 0, 0, 1);
// false when its 3 × 3 part is singular.
bool InvertAffine(const A_Matrix4& m, A_Matrix4* out)
{
    const auto& a = m.mat;
    // These three cofactors form the first column expansion of the determinant and also the first
    // row of the inverse, so they are computed once.
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[0][2] * a[2][1] - a[0][1] * a[2][2],
                 c02 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    const double det = a[0][0] * c00 + a[1][0] * c01 + a[2][0] * c02;
    // Written as a negated comparison so that a NaN determinant is rejected as well.
    if (!(std::fabs(det) > 1e-12)) return false;
    A_Matrix4 r{};
    r.mat[0][0] = c00 / det;
    r.mat[0][1] = c01 / det;
    r.mat[0][2] = c02 / det;
    r.mat[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r.mat[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.mat[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.mat[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r.mat[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.mat[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    // Undoes the translation with the 3 × 3 inverse, which must already be filled in. A scale of 2
    // with an offset of 10 inverts to a scale of 0.5 and an offset of -5.
    for (int c = 0; c < 3; ++c)
        r.mat[3][c] = -(a[3][0] * r.mat[0][c] + a[3][1] * r.mat[1][c] + a[3][2] * r.mat[2][c]);
    r.mat[3][3] = 1;
    *out = r;
    return true;
}

// Nearer than this to the eye's plane a point has no place in the composition.
constexpr double kNearestDepth = 1e-6;

// A conversion of the effect layer's view on a 16.16 point.
PF_Err ConvertPoint(void* refcon, A_long time, A_long scale, PF_FixedPoint* pt,
                    bool (*convert)(const LayerView&, double*, double*))
{
    LayerView view;
    // The scale is tested while still signed; a negative one cast to unsigned would pass as a huge
    // positive scale.
    if (!pt || scale <= 0 || !EffectLayerView(static_cast<Host*>(refcon), time, A_u_long(scale), &view))
        return PF_Err_BAD_CALLBACK_PARAM;
    // In 16.16 a value of 98304 is 1.5. The point is written back only after the conversion
    // succeeds, so a failure leaves it unchanged.
    double x = pt->x / 65536.0, y = pt->y / 65536.0;
    if (!convert(view, &x, &y)) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x = static_cast<PF_Fixed>(std::lround(x * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround(y * 65536.0));
    return PF_Err_NONE;
}

PF_Err LayerToComp(void* refcon, PF_ContextH, A_long time, A_long scale, PF_FixedPoint* pt)
{
    return ConvertPoint(refcon, time, scale, pt, &LayerToCompPoint);
}

PF_Err CompToLayer(void* refcon, PF_ContextH, A_long time, A_long scale, PF_FixedPoint* pt)
{
    return ConvertPoint(refcon, time, scale, pt, &CompToLayerPoint);
}

PF_Err SourceToFrame(void* refcon, PF_ContextH, PF_FixedPoint* pt)
{
    const CustomUiService& ui = static_cast<Host*>(refcon)->custom_ui();
    if (!pt || !(ui.comp_zoom > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    // Zoom first, then the origin: with zoom 2 and origin 10, source 5 lands on frame 20.
    pt->x = static_cast<PF_Fixed>(std::lround((pt->x / 65536.0 * ui.comp_zoom + ui.comp_origin_x) * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround((pt->y / 65536.0 * ui.comp_zoom + ui.comp_origin_y) * 65536.0));
    return PF_Err_NONE;
}

PF_Err FrameToSource(void* refcon, PF_ContextH, PF_FixedPoint* pt)
{
    const CustomUiService& ui = static_cast<Host*>(refcon)->custom_ui();
    if (!pt || !(ui.comp_zoom > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    // The reverse order of SourceToFrame: frame 20 less origin 10, divided by zoom 2, gives source
    // 5. The zoom check above keeps the divisor positive.
    pt->x = static_cast<PF_Fixed>(std::lround((pt->x / 65536.0 - ui.comp_origin_x) / ui.comp_zoom * 65536.0));
    pt->y = static_cast<PF_Fixed>(std::lround((pt->y / 65536.0 - ui.comp_origin_y) / ui.comp_zoom * 65536.0));
    return PF_Err_NONE;
}

}  // namespace

bool EffectLayerView(Host* host, A_long time, A_u_long scale, LayerView* out)
{
    *out = LayerView{};
    Project& p = host->project();
    const Composition* comp = p.effect().comp;
    const Layer* layer = comp ? p.LayerById(comp, p.effect().layer) : nullptr;
    if (!layer || scale == 0) return false;
    const A_Time t = EffectToCompTime(*layer, time, scale);
    out->layer = LayerToWorld(*comp, *layer, t);
    out->three_d = (layer->flags & AEGP_LayerFlag_LAYER_IS_3D) != 0;
    if (!out->three_d) {
        const A_Matrix4& m = out->layer;
        // Only the x and y parts matter for a 2-D layer. One scaled to zero width still maps into
        // the composition, but no point can be mapped back.
        out->to_layer_ok = std::fabs(m.mat[0][0] * m.mat[1][1] - m.mat[1][0] * m.mat[0][1]) > 1e-12;
        out->to_comp_ok = true;
        return true;
    }
    out->camera = EffectCamera(*comp, t);
    A_Matrix4 world_to_layer;
    // The two directions can fail separately, so the view is still returned with a flag for each.
    // Going to the composition needs the camera matrix inverted; going to the layer needs the
    // layer matrix inverted and a positive zoom, because CompToLayerPoint divides by it.
    out->to_comp_ok = InvertAffine(out->camera.matrix, &out->world_to_camera);
    out->to_layer_ok = out->camera.zoom > 0 && InvertAffine(out->layer, &world_to_layer);
    if (out->to_layer_ok) out->camera_to_layer = MultiplyMatrix(out->camera.matrix, world_to_layer);
    return true;
}

// A 2-D layer sits in the composition through the x and y parts of its
// matrix. A 3-D layer's point goes to the world and is projected through the
// composition's camera onto its image plane, the composition's frame.
bool LayerToCompPoint(const LayerView& view, double* x, double* y)
{
    if (!view.to_comp_ok) return false;
    const A_Matrix4& m = view.layer;
    if (!view.three_d) {
        const double cx = *x * m.mat[0][0] + *y * m.mat[1][0] + m.mat[3][0];
        const double cy = *x * m.mat[0][1] + *y * m.mat[1][1] + m.mat[3][1];
        *x = cx;
        *y = cy;
        return true;
    }
    const double p[4] = {*x, *y, 0, 1};
    double w[4], c[4];
    Transform(m, p, w);
    Transform(view.world_to_camera, w, c);
    // The depth is the divisor below. With zoom 1000, a plane 1920 wide and a point at camera x
    // 100 and depth 2000, x becomes 100 * 1000 / 2000 + 960 = 1010.
    if (!(c[2] > kNearestDepth)) return false;  // at or behind the eye
    *x = c[0] * view.camera.zoom / c[2] + view.camera.plane_width * 0.5;
    *y = c[1] * view.camera.zoom / c[2] + view.camera.plane_height * 0.5;
    return true;
}

// The inverse: for a 3-D layer, where the eye's ray through the composition
// point meets the layer's plane (none when the ray runs along it or the plane
// lies behind the eye).
bool CompToLayerPoint(const LayerView& view, double* x, double* y)
{
    if (!view.to_layer_ok) return false;
    const A_Matrix4& m = view.layer;
    if (!view.three_d) {
        // Solves the 2 × 2 system directly; to_layer_ok has already ruled out a determinant near
        // zero. With scale 2 on both axes and offset 10, composition x 30 gives 20 * 2 / 4 = 10.
        const double det = m.mat[0][0] * m.mat[1][1] - m.mat[1][0] * m.mat[0][1];
        const double cx = *x - m.mat[3][0], cy = *y - m.mat[3][1];
        *x = (cx * m.mat[1][1] - cy * m.mat[1][0]) / det;
        *y = (cy * m.mat[0][0] - cx * m.mat[0][1]) / det;
        return true;
    }
    const double eye[4] = {0, 0, 0, 1};
    // The last component is 0 because this is a direction, which the matrix's translation must not
    // move; the eye is a position and has 1. The ray's z of 1 makes t below equal to the depth in
    // camera space, so it can be compared with kNearestDepth.
    const double ray[4] = {(*x - view.camera.plane_width * 0.5) / view.camera.zoom,
                           (*y - view.camera.plane_height * 0.5) / view.camera.zoom, 1, 0};
    double o[4], d[4];
    Transform(view.camera_to_layer, eye, o);
    Transform(view.camera_to_layer, ray, d);
    if (!(std::fabs(d[2]) > 1e-12)) return false;
    // The layer's plane is z = 0 in its own space, so this solves o[2] + t * d[2] = 0. An eye at z
    // -2000 with a ray z of 1 meets it at t = 2000.
    const double t = -o[2] / d[2];
    if (!(t > kNearestDepth)) return false;
    *x = o[0] + t * d[0];
    *y = o[1] + t * d[1];
    return true;
}

void ShowCompFrame(Host* host, A_long frame)
{
    PF_InData& in = host->in_data();
    // FrameInData gives a whole record, but only the four time fields are taken over, so the rest
    // of the host's in_data keeps its values.
    const PF_InData at = host->render().FrameInData(in, frame);
    in.current_time = at.current_time;
    in.time_scale = at.time_scale;
    in.time_step = at.time_step;
    in.local_time_step = at.local_time_step;
    Composition* comp = host->project().effect().comp;
    // The composition's time is in seconds: frame 30 with duration 1001 and scale 30000 gives
    // 1.001. Converting to double first avoids integer division and overflow.
    if (comp && comp->time_scale > 0) comp->current_time = double(frame) * comp->frame_duration / comp->time_scale;
}

Pointer::Pointer(Host* host, PF_ParamIndex index, const PF_Rect& frame)
    : host_(host), window_(PF_Window_EFFECT), index_(index), frame_(frame)
{
}

Pointer::Pointer(Host* host, PF_WindowType window) : host_(host), window_(window) {}

PF_EventExtra Pointer::Event(PF_EventType type) const
{
    // Events in the effect window are built by the custom UI service from the parameter index and
    // frame; the other windows get a zeroed event with the conversion callbacks below.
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
    // The cursor counts only if the effect flagged the event as handled; otherwise the result is
    // -1, whatever was written there.
    return (e.evt_out_flags & PF_EO_HANDLED_EVENT) ? e.u.adjust_cursor.set_cursor : -1;
}

GestureResult Pointer::Press(A_long x, A_long y, int clicks, PF_Modifiers modifiers, const std::vector<PF_Point>& path)
{
    GestureResult r;
    // Taken before the click and passed along with each event of the gesture, so the click and its
    // drags share one starting count of undo steps.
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
    // Drags go on only while the event before asked for more. A path of three points sends
    // last_time 0, 0, 1, but if the effect stops asking after the first, no event with last_time
    // set is sent. An empty path becomes one drag at the press point.
    for (size_t i = 0; i < points.size() && r.last.u.do_click.send_drag; ++i) {
        PF_EventExtra d = Event(PF_Event_DRAG);
        // The copy must come first, since the fields set after it replace the previous event's
        // point and flags.
        d.u.do_click = r.last.u.do_click;
        d.u.do_click.screen_point = points[i];
        d.u.do_click.num_clicks = clicks;
        d.u.do_click.modifiers = modifiers;
        d.u.do_click.last_time = i + 1 == points.size();
        const PF_Err err = host_->SendEvent(&d, steps);
        // Keeps the first error of the gesture; a failing event does not by itself end the drags.
        if (r.err == PF_Err_NONE) r.err = err;
        r.last = d;
        ++r.drags;
    }
    return r;
}

PF_Err Pointer::Send(PF_EventType type, A_long x, A_long y, PF_EventExtra* event)
{
    PF_EventExtra e = Event(type);
    // The event's data is a union, so the point goes into the member that matches the type. A draw
    // event gets no point.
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

PF_Err Pointer::Draw(const PF_Rect& area, const DRAWBOT_ColorRGBA& background, PF_EventExtra* event)
{
    PF_EventExtra e = Event(PF_Event_DRAW);
    // The drawing must be open before the event is sent, and the custom UI must know the event's
    // context. Both are closed in reverse order even when the effect returns an error.
    host_->drawing().Begin(area, background);
    host_->custom_ui().BeginDraw(e.contextH);
    const PF_Err err = host_->SendEvent(&e);
    host_->custom_ui().EndDraw();
    host_->drawing().End();
    if (event) *event = e;
    return err;
}

}  // namespace headless
