/*
 * Shows emitter positions and shapes as handles in the window, and lets the user pick, drag and
 * click them. Press, cursor and draw events first fill an EmitterHandleContext with
 * PrepareEmitterHandles. BuildEmitterHandleGeometry then projects one emitter at a time into
 * window strokes, a hull and a label position; drawing and picking share that result, so the area
 * that reacts matches what is seen. A press records its state in HandleDrag, and the drag events
 * that follow read it until the last one clears it and either ends the move or treats the gesture
 * as a click.
 */
#include "ui/emitter_handles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/enabling_rules.h"
#include "controls/group_visibility.h"
#include "controls/preferences.h"
#include "controls/solo.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/stream_queries.h"
#include "platform/drawbot.h"
#include "scene/camera_reads.h"
#include "ui/board_state.h"
#include "ui/board_writes.h"
#include "ui/draw_kit.h"

// Holds the one drag in progress between events: filled in whole by a press, marked as moved by
// drag events, and made inactive by the last of them.
HandleDragState HandleDrag{};

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;

// Angle parameters are 16.16 fixed-point degrees: a stored 5898240 is 90 degrees, returned as
// about 1.5708 radians.
float AngleParam(PF_ParamDef* params[], A_long index)
{
    return static_cast<float>(params[index]->u.ad.value / 65536.0) * kDegToRad;
}

double FloatParam(PF_ParamDef* params[], A_long index) { return params[index]->u.fs_d.value; }

// A float slider of emitter k.
float EmitterFloat(PF_ParamDef* params[], int k, EmitterParam which)
{
    return static_cast<float>(FloatParam(params, EmitterParamIndex(k, which)));
}

// `out` is written while `a` and `b` are still being read, so it must not be the same array as
// either.
void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// 16.16 fixed point, rounded half away from zero.
PF_Fixed ToFixed(float v) { return static_cast<PF_Fixed>(std::lround(static_cast<double>(v) * 65536.0)); }

// Opens a new, empty stroke that later AddPoint calls extend. Strokes lie one after another in the
// shared point array, so just the newest one can grow.
void BeginStroke(EmitterHandleGeometry* g, bool solid)
{
    // A previous stroke that got fewer than 2 points cannot be drawn; its points and its slot are
    // given back before the new stroke starts.
    if (g->stroke_count > 0 && g->stroke_points[g->stroke_count - 1] < 2) {
        g->point_count -= g->stroke_points[g->stroke_count - 1];
        --g->stroke_count;
    }
    // Once the stroke table is full, `overflow` makes AddPoint ignore further points, which would
    // otherwise be joined to the last stroke as false lines.
    if (g->stroke_count >= kHandleMaxStrokes) {
        g->overflow = true;
        return;
    }
    g->stroke_start[g->stroke_count] = g->point_count;
    g->stroke_points[g->stroke_count] = 0;
    g->solid[g->stroke_count] = solid ? 1 : 0;
    ++g->stroke_count;
}

// Extends the newest stroke. With no stroke open the index below would be -1, and with a full
// point array the point is dropped.
void AddPoint(EmitterHandleGeometry* g, float x, float y)
{
    if (g->overflow || g->stroke_count == 0 || g->point_count >= kHandleMaxPoints) return;
    g->points[g->point_count++] = {x, y};
    ++g->stroke_points[g->stroke_count - 1];
}

// Distance from a point to a segment, not to its endless line: the projection `t` is clamped to
// the two ends. For a (0,0), b (10,0) and the point (13,4), t is 1.3, clamped to 1, and the
// distance is 5. A segment of zero length uses t = 0, the distance to `a`.
float SegmentDistance(const HandlePoint& a, const HandlePoint& b, float x, float y)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float px = a.x + t * dx - x, py = a.y + t * dy - y;
    return std::sqrt(px * px + py * py);
}

float PointParam(PF_ParamDef* params[], A_long index, int axis)
{
    const PF_Point3DDef& p = params[index]->u.point3d_d;
    return static_cast<float>(axis == 0 ? p.x_value : axis == 1 ? p.y_value : p.z_value);
}

}  // namespace

// Fills the context for one event and returns false when there is nothing to show or pick. The
// context holds the event and `in_data` pointers, so it must not outlive the event.
bool PrepareEmitterHandles(EmitterHandleContext* c, PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* event)
{
    std::memset(c, 0, sizeof *c);
    c->in_data = in_data;
    c->event = event;
    if (BoardUi.handles_hidden || !in_data || !params) return false;
    const A_u_long active = ActiveEmitterMask(params);
    for (int k = 0; k < 4; ++k) {
        if (!(active & (1u << k))) continue;
        // Choice 2 is outlined as a box and 3 as a sphere; 1 is shown as a point. Emitters set to
        // another choice get no handle.
        const A_long from = params[EmitterParamIndex(k, EmitterEmitsFrom)]->u.pd.value;
        if (from >= 1 && from <= 3) c->handle_mask |= 1u << k;
    }
    // Leaves before any suite is acquired or the camera is read when no emitter needs a handle.
    if (c->handle_mask == 0) return false;

    {
        SuiteHolder suites(in_data->pica_basicP);
        // Handles of emitters whose group the panel hides are drawn dimmer.
        c->visible_mask = c->handle_mask & ~static_cast<uint32_t>(HiddenEmitterGroupsMask(in_data, suites));
        A_long w = 0, h = 0;
        EffectLayerSize(in_data, suites, &w, &h);
        c->centre_x = static_cast<float>(w) * 0.5f;
        c->centre_y = static_cast<float>(h) * 0.5f;
        // When no camera can be read, `valid` is 0 and `inverse_ok` keeps its zero from the
        // memset; WindowPointToWorld then falls back to the default camera distance.
        if (ReadEffectCamera(suites, in_data->effect_ref, in_data->current_time, in_data->time_scale, &c->camera))
            c->inverse_ok = InvertMatrix4(c->camera.view, c->inverse);
        else
            c->camera.valid = 0;
    }
    const float wp[3] = {static_cast<float>(FloatParam(params, WorldXPosition)),
                         static_cast<float>(FloatParam(params, WorldYPosition)),
                         static_cast<float>(FloatParam(params, WorldZPosition))};
    const A_long rx = params[WorldXRotation]->u.ad.value, ry = params[WorldYRotation]->u.ad.value,
                 rz = params[WorldZRotation]->u.ad.value;
    // With all six world values at zero `world_on` stays false and points pass through unchanged;
    // the axes are then left at zero and must not be used.
    if (wp[0] != 0 || wp[1] != 0 || wp[2] != 0 || rx != 0 || ry != 0 || rz != 0) {
        c->world_on = true;
        EulerToBasis(AngleParam(params, WorldXRotation), AngleParam(params, WorldYRotation),
                     AngleParam(params, WorldZRotation), c->world_x_axis, c->world_y_axis);
        // The third axis comes from the other two, which completes the basis that the group
        // transform and the drag both use.
        Cross(c->world_x_axis, c->world_y_axis, c->world_z_axis);
        std::memcpy(c->world_position, wp, sizeof wp);
    }
    return true;
}

// Rotates a point about the layer centre at z = 0, then shifts it by the world position. With a
// centre of (960,540), unrotated axes and a world X of 100, the point (1000,540,0) has the offset
// (40,0,0) and lands at (1100,540,0).
void ApplyWorldGroupTransform(const EmitterHandleContext& c, const float in[3], float out[3])
{
    if (!c.world_on) {
        std::memcpy(out, in, 3 * sizeof(float));
        return;
    }
    const float d[3] = {in[0] - c.centre_x, in[1] - c.centre_y, in[2]};
    const float base[3] = {c.centre_x, c.centre_y, 0.0f};
    for (int i = 0; i < 3; ++i)
        out[i] = base[i] + c.world_position[i] + d[0] * c.world_x_axis[i] + d[1] * c.world_y_axis[i] +
                 d[2] * c.world_z_axis[i];
}

// Converts layer pixels to composition and then window pixels through the host's callbacks. On
// failure the outputs keep their old values, so callers must check the result.
bool LayerPointToWindow(const EmitterHandleContext& c, float x, float y, float* out_x, float* out_y)
{
    // 16.16 fixed point ends just below 32768, so larger values would overflow in ToFixed. The
    // negated comparisons also reject NaN.
    if (!(std::fabs(x) < 30000.0f) || !(std::fabs(y) < 30000.0f)) return false;
    const PF_EventCallbacks& cb = c.event->cbs;
    if (!cb.layer_to_comp || !cb.source_to_frame) return false;
    PF_FixedPoint pt{ToFixed(x), ToFixed(y)};
    if (cb.layer_to_comp(cb.refcon, c.event->contextH, c.in_data->current_time,
                         static_cast<A_long>(c.in_data->time_scale), &pt) != PF_Err_NONE)
        return false;
    if (cb.source_to_frame(cb.refcon, c.event->contextH, &pt) != PF_Err_NONE) return false;
    *out_x = static_cast<float>(pt.x / 65536.0);
    *out_y = static_cast<float>(pt.y / 65536.0);
    return true;
}

// Runs the window conversion backwards and places the point at view depth `depth`, since a window
// point alone fixes a ray and not a position. The result is in world space after the group
// transform, which is not undone here; EmitterHandleDrag does that for the difference of two such
// points.
bool WindowPointToWorld(const EmitterHandleContext& c, float u, float v, float depth, float out[3])
{
    const PF_EventCallbacks& cb = c.event->cbs;
    if (!cb.frame_to_source || !cb.comp_to_layer) return false;
    PF_FixedPoint pt{ToFixed(u), ToFixed(v)};
    if (cb.frame_to_source(cb.refcon, c.event->contextH, &pt) != PF_Err_NONE) return false;
    if (cb.comp_to_layer(cb.refcon, c.event->contextH, c.in_data->current_time,
                         static_cast<A_long>(c.in_data->time_scale), &pt) != PF_Err_NONE)
        return false;
    const double lu = pt.x / 65536.0, lv = pt.y / 65536.0;
    // At the default distance the scale is 1 and z is 0. At twice that distance, a point 50 pixels
    // from the centre becomes an offset of 100.
    if (!c.camera.valid) {
        out[0] = static_cast<float>((lu - c.centre_x) * depth / kDefaultCameraDistance + c.centre_x);
        out[1] = static_cast<float>((lv - c.centre_y) * depth / kDefaultCameraDistance + c.centre_y);
        out[2] = depth - kDefaultCameraDistance;
        return true;
    }
    if (!c.inverse_ok || !(c.camera.zoom > 0)) return false;
    // Undoes the perspective division into a view-space point, measured from the middle of the
    // camera plane. With a plane width of 1920, a zoom of 1000 and a depth of 2000, lu = 1060
    // gives (1060 - 960) * 2000 / 1000 = 200.
    const double q[4] = {(lu - c.camera.plane_width / 2.0) * depth / c.camera.zoom,
                         (lv - c.camera.plane_height / 2.0) * depth / c.camera.zoom, depth, 1.0};
    // The point is a row vector multiplied from the left, so the matrix is read with its
    // translation in elements 12 to 14.
    double r[4] = {0, 0, 0, 0};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) r[col] += q[row] * c.inverse[row * 4 + col];
    // A w of zero is replaced by 1 so that the division cannot produce infinities.
    const double w = r[3] != 0.0 ? r[3] : 1.0;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(r[i] / w);
    return true;
}

// Takes a point in the emitters' own space, before the group transform, to window pixels. `depth`
// and `zoom` may be null; they are already set when the window conversion is what fails.
bool ProjectHandlePoint(const EmitterHandleContext& c, const float p[3], float* x, float* y, float* depth,
                        float* zoom)
{
    float w[3];
    ApplyWorldGroupTransform(c, p, w);
    const ViewPoint v = TransformToView(c.camera, c.centre_x, c.centre_y, w[0], w[1], w[2]);
    // Points at the camera plane or behind it would divide by zero or appear mirrored, so anything
    // up to a depth of 0.5 is refused, as is NaN.
    if (!(v.z > 0.5f)) return false;
    if (depth) *depth = v.z;
    if (zoom) *zoom = v.zoom;
    return LayerPointToWindow(c, v.x * v.zoom / v.z + v.centre_x, v.y * v.zoom / v.z + v.centre_y, x, y);
}

// The layer position (before the window conversion) of a projected point.
static bool ProjectToLayer(const EmitterHandleContext& c, const float p[3], float* lx, float* ly, float* depth,
                           float* zoom)
{
    // Stops at layer pixels because a sphere's outline is computed as a circle there, and
    // AddHandleCircle converts each of its points to the window.
    float w[3];
    ApplyWorldGroupTransform(c, p, w);
    const ViewPoint v = TransformToView(c.camera, c.centre_x, c.centre_y, w[0], w[1], w[2]);
    if (!(v.z > 0.5f)) return false;
    *lx = v.x * v.zoom / v.z + v.centre_x;
    *ly = v.y * v.zoom / v.z + v.centre_y;
    *depth = v.z;
    *zoom = v.zoom;
    return true;
}

// Adds a circle given in layer pixels. Solid, it is one stroke of 48 chords; dashed, 64 steps are
// paired into separate two-point strokes, points 0-1, 2-3 and so on, which leaves every second
// chord open. Returns true once two neighbouring points of a run have converted.
bool AddHandleCircle(const EmitterHandleContext& c, EmitterHandleGeometry* g, float cx, float cy, float radius,
                     bool dashed)
{
    const int n = dashed ? 64 : 48;
    bool added = false, in_run = false;
    for (int i = 0; i <= n; ++i) {
        // Reusing angle 0 closes the circle exactly, without the rounding error of the cosine and
        // sine of a full turn.
        const int j = i == n ? 0 : i;  // the last point equals the first
        const float aa = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n);
        float x, y;
        // A point that cannot be converted ends the run, so the circle gets a gap there instead of
        // a chord across the missing part.
        if (!LayerPointToWindow(c, cx + radius * std::cos(aa), cy + radius * std::sin(aa), &x, &y)) {
            in_run = false;
            continue;
        }
        if (!in_run) {
            BeginStroke(g, !dashed);
            AddPoint(g, x, y);
            in_run = true;
            continue;
        }
        AddPoint(g, x, y);
        added = true;
        // Ends the dash after its second point. The closing point of a dashed circle therefore
        // starts a stroke of its own, which the next BeginStroke takes back.
        if (dashed) in_run = false;
    }
    return added;
}

// Convex hull by the monotone chain method: the points are sorted by x, then y, and a chain is
// built forwards and another backwards. Corners lying exactly on one line or on one spot collapse
// to 2 points, which PolygonArea and the picker treat as no hull.
int ConvexHull8(const HandlePoint in[8], HandlePoint hull[kHandleMaxHull])
{
    HandlePoint p[8];
    std::memcpy(p, in, sizeof p);
    for (int i = 1; i < 8; ++i) {
        const HandlePoint key = p[i];
        int j = i - 1;
        while (j >= 0 && (p[j].x > key.x || (p[j].x == key.x && p[j].y > key.y))) {
            p[j + 1] = p[j];
            --j;
        }
        p[j + 1] = key;
    }
    auto cross = [](const HandlePoint& o, const HandlePoint& a, const HandlePoint& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // The forward pass leaves at most 8 points and the backward pass adds at most 7, so 16 entries
    // suffice.
    HandlePoint h[16];
    int k = 0;
    for (int i = 0; i < 8; ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // `t` protects the forward chain: the backward pass may remove its own points but not the one
    // where the first chain ended.
    for (int i = 6, t = k + 1; i >= 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The backward pass ends on the starting point again, so that repeat is left out of the count.
    const int count = k > 1 ? k - 1 : k;
    for (int i = 0; i < count; ++i) hull[i] = h[i];
    return count;
}

// Even-odd test with a ray towards larger x. In a square from (0,0) to (10,10), the point (4,5)
// crosses just the side at x = 10, one crossing, so it is inside.
bool PointInPolygon(const HandlePoint* p, int count, float x, float y)
{
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        // Comparing both ends with the same strict test counts a vertex shared by two edges
        // correctly and skips horizontal edges, so the division below never has a zero divisor.
        if ((p[i].y > y) != (p[j].y > y)) {
            const float cx = p[j].x + (y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y);
            if (x < cx) inside = !inside;
        }
    }
    return inside;
}

// Shoelace formula; the absolute value makes the winding direction irrelevant. A 10 by 4 rectangle
// sums to 80 and returns 40.
float PolygonArea(const HandlePoint* p, int count)
{
    if (count < 3) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const HandlePoint& a = p[(i + count - 1) % count];
        const HandlePoint& b = p[i];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) * 0.5f;
}

// Builds the outline first and the centre cross after it, because `point_only` depends on whether
// an outline came out. Returns false, with nothing to draw or pick, when `k` is out of range or
// the emitter's position cannot be projected.
bool BuildEmitterHandleGeometry(const EmitterHandleContext& c, PF_ParamDef* params[], int k,
                                EmitterHandleGeometry* g)
{
    std::memset(g, 0, sizeof *g);
    if (k < 0 || k > 3) return false;
    const A_long pos = EmitterParamIndex(k, EmitterPosition);
    const float p[3] = {PointParam(params, pos, 0), PointParam(params, pos, 1), PointParam(params, pos, 2)};
    float lx, ly, vz, zoom;
    if (!ProjectToLayer(c, p, &lx, &ly, &vz, &zoom)) return false;
    if (!LayerPointToWindow(c, lx, ly, &g->x, &g->y)) return false;
    // The press copies this depth so that the whole drag stays at the distance of the emitter's
    // centre.
    g->depth = vz;
    // The two reasons for dimming multiply: a deactivated emitter in a hidden group gets 0.45 *
    // 0.45 = 0.2025.
    g->dim = (params[EmitterParamIndex(k, EmitterActivate)]->u.bd.value == 0 ? 0.45f : 1.0f) *
             ((c.visible_mask & (1u << k)) ? 1.0f : 0.45f);
    bool outline = false;
    const A_long from = params[EmitterParamIndex(k, EmitterEmitsFrom)]->u.pd.value;
    if (from == 2) {
        float xa[3], ya[3], za[3];
        EulerToBasis(AngleParam(params, EmitterParamIndex(k, EmitterXRotation)),
                     AngleParam(params, EmitterParamIndex(k, EmitterYRotation)),
                     AngleParam(params, EmitterParamIndex(k, EmitterZRotation)), xa, ya);
        Cross(xa, ya, za);
        // Half sizes, as the box is centred on the position; negative sizes count as zero. One or
        // two zero sizes still give a flat box or a line, while three leave the handle a point.
        const float hw = std::fmax(0.0f, EmitterFloat(params, k, EmitterWidth) / 2);
        const float hh = std::fmax(0.0f, EmitterFloat(params, k, EmitterHeight) / 2);
        const float hd = std::fmax(0.0f, EmitterFloat(params, k, EmitterDepth) / 2);
        if (hw > 0 || hh > 0 || hd > 0) {
            HandlePoint corner[8];
            bool shown[8];
            int shown_count = 0;
            for (int j = 0; j < 8; ++j) {
                // The bits of `j` pick the side on each axis: 1 for x, 2 for y, 4 for z. Corner 5
                // is (+hw, -hh, +hd).
                const float sx = (j & 1) ? hw : -hw, sy = (j & 2) ? hh : -hh, sz = (j & 4) ? hd : -hd;
                float q[3];
                for (int i = 0; i < 3; ++i) q[i] = p[i] + sx * xa[i] + sy * ya[i] + sz * za[i];
                shown[j] = ProjectHandlePoint(c, q, &corner[j].x, &corner[j].y, nullptr);
                shown_count += shown[j] ? 1 : 0;
            }
            for (int j = 0; j < 8; ++j)
                for (int b = 1; b <= 4; b <<= 1) {
                    // An edge joins two corners whose numbers differ in one bit and is taken from
                    // the corner with that bit clear, which gives the 12 edges once each. Edges
                    // with an unprojected corner are skipped, as its coordinates were never set.
                    if ((j & b) || !shown[j] || !shown[j | b]) continue;
                    BeginStroke(g, true);
                    AddPoint(g, corner[j].x, corner[j].y);
                    AddPoint(g, corner[j | b].x, corner[j | b].y);
                    outline = true;
                }
            // The hull needs all eight corners; with fewer, the box can be picked by its visible
            // edges alone.
            if (shown_count == 8) {
                g->hull_count = ConvexHull8(corner, g->hull);
                g->hull_area = PolygonArea(g->hull, g->hull_count);
            }
        }
    } else if (from == 3) {
        const float R = EmitterFloat(params, k, EmitterSphereRadius);
        // Zero or less means the camera is on or inside the sphere, where it has no silhouette;
        // the handle then stays a point.
        const float d2 = vz * vz - R * R;
        if (R > 0 && d2 > 0) {
            // The silhouette is where sight lines touch the sphere, so it is larger than zoom * R
            // / depth. With a zoom of 1000, a depth of 500 and R = 300, the root is 400 and r is
            // 750, not 600.
            const float r = zoom * R / std::sqrt(d2);
            const int before = g->stroke_count;
            outline = AddHandleCircle(c, g, lx, ly, r, false);
            // Just an unbroken circle may serve as the hull. Its 49th point repeats the first, so
            // 48 are copied.
            if (g->stroke_count == before + 1 && g->stroke_points[before] == 49) {
                g->hull_count = 48;
                std::memcpy(g->hull, &g->points[g->stroke_start[before]], 48 * sizeof(HandlePoint));
                g->hull_area = PolygonArea(g->hull, 48);
            }
            const float s = std::fmin(1.0f, EmitterFloat(params, k, EmitterSphereShell) / 100.0f);
            if (s > 0 && s < 1) {
                // The inner radius approaches R as `s` nears 1 and shrinks to nothing near 0. At a
                // shell of 25 percent the exponent is 0.75 / 0.75 = 1, so R = 300 gives 150.
                const float Ri = R * std::pow(0.5f, (1 - s) / (3 * s));
                const float di = vz * vz - Ri * Ri;
                if (di > 0) {
                    const float ri = zoom * Ri / std::sqrt(di);
                    // The inner circle is left out when it would be a dot or would run into the
                    // outer one.
                    if (ri >= 3 && ri < r - 2) AddHandleCircle(c, g, lx, ly, ri, true);
                }
            }
        }
    }
    // Also true for a box or sphere that produced no outline, so such an emitter can still be seen
    // and picked.
    g->point_only = !outline;
    // The cross strokes are marked not solid, which keeps the picker from testing them; they would
    // otherwise react beside the outline's own rules.
    BeginStroke(g, false);
    AddPoint(g, g->x - 5, g->y);
    AddPoint(g, g->x + 5, g->y);
    BeginStroke(g, false);
    AddPoint(g, g->x, g->y - 5);
    AddPoint(g, g->x, g->y + 5);
    g->label_x = g->x + 13;
    g->label_y = g->y - 11;
    return true;
}

// Returns the emitter under the point, or -1. Among several hits the smallest area wins, so a
// small handle inside a large box stays reachable; on a tie the lower number is kept. `out` is
// left untouched when nothing is hit.
int PickEmitterHandle(const EmitterHandleContext& c, PF_ParamDef* params[], float x, float y,
                      EmitterHandleGeometry* out)
{
    static EmitterHandleGeometry g;  // UI thread only; too large for a small stack
    int best = -1;
    float best_score = -1.0f;
    for (int k = 0; k < 4; ++k) {
        if (!(c.handle_mask & (1u << k)) || !BuildEmitterHandleGeometry(c, params, k, &g)) continue;
        bool picked = false;
        float score;
        if (g.point_only) {
            // The score is the area of the 13-pixel pick disc, about 531, so that points compare
            // with hull areas: a 100 by 100 hull scores 10000 and loses to a point inside it.
            score = 169.0f * kPi;
            picked = std::hypot(x - g.x, y - g.y) <= 13.0f;
        } else {
            // An outline without a hull has no usable area; this large score ranks it behind hulls
            // of ordinary size.
            score = g.hull_count >= 3 ? g.hull_area : 1e9f;
            if (g.hull_count >= 3 && PointInPolygon(g.hull, g.hull_count, x, y)) picked = true;
            // Catches points near a line but outside the hull, and outlines that have no hull at
            // all. Dashed circles and the cross are passed over.
            for (int s = 0; !picked && s < g.stroke_count; ++s) {
                if (!g.solid[s] || g.stroke_points[s] < 2) continue;
                for (int i = 1; i < g.stroke_points[s]; ++i) {
                    const HandlePoint& a = g.points[g.stroke_start[s] + i - 1];
                    const HandlePoint& b = g.points[g.stroke_start[s] + i];
                    if (SegmentDistance(a, b, x, y) <= 4.0f) {
                        picked = true;
                        break;
                    }
                }
            }
        }
        if (!picked || !(score >= 0)) continue;
        if (best < 0 || score < best_score) {
            best = k;
            best_score = score;
            // Copied at once, since the next emitter overwrites the static `g`.
            if (out) std::memcpy(out, &g, sizeof g);
        }
    }
    return best;
}

static PF_Err InvalidateContext(PF_InData* in_data, PF_EventExtra* extra)
{
    SuiteHolder suites(in_data->pica_basicP);
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    // The null rectangle asks for the whole context to be redrawn.
    return app->PF_InvalidateRect(extra->contextH, nullptr);
}

// Starts a drag when a handle is hit. Otherwise it returns without marking the event handled,
// which leaves the click to the host.
PF_Err EmitterHandlePress(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    EmitterHandleContext c;
    if (!PrepareEmitterHandles(&c, in_data, params, extra)) return PF_Err_NONE;
    static EmitterHandleGeometry g;
    const float px = static_cast<float>(extra->u.do_click.screen_point.h);
    const float py = static_cast<float>(extra->u.do_click.screen_point.v);
    const int k = PickEmitterHandle(c, params, px, py, &g);
    if (k < 0 || k > 3) return PF_Err_NONE;
    const A_long pos = EmitterParamIndex(k, EmitterPosition);
    HandleDragState s{};
    s.active = 1;
    s.emitter = k;
    s.depth = g.depth;
    s.press_x = px;
    s.press_y = py;
    // Shift is remembered from the press, as the click is acted on at release, when the key may
    // already be up.
    s.shift_held = (extra->u.do_click.modifiers & PF_Mod_SHIFT_KEY) ? 1 : 0;
    // A position driven by an expression (which is also how a position null
    // drives it) is shown but never moved by a drag.
    if (!ParamHasActiveExpression(in_data, pos)) s.can_move = WindowPointToWorld(c, px, py, g.depth, s.anchor) ? 1 : 0;
    // With `can_move` at 0 the gesture is still followed, so a click on such a handle keeps its
    // solo function.
    if (!s.can_move) std::memset(s.anchor, 0, sizeof s.anchor);
    // The starting position is kept because each drag event adds its whole offset to it.
    const PF_Point3DDef& v = params[pos]->u.point3d_d;
    s.start_position[0] = v.x_value;
    s.start_position[1] = v.y_value;
    s.start_position[2] = v.z_value;
    HandleDrag = s;
    // The host hands these values back with the drag events; the tag lets EmitterHandleDrag
    // recognise its own gesture.
    extra->u.do_click.continue_refcon[0] = kHandleDragTag;
    extra->u.do_click.continue_refcon[1] = k;
    extra->u.do_click.send_drag = 1;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

// Sets the handle cursor over a handle and otherwise leaves the event unhandled, so the host's
// cursor stays.
PF_Err EmitterHandleCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    EmitterHandleContext c;
    if (!PrepareEmitterHandles(&c, in_data, params, extra)) return PF_Err_NONE;
    const PF_Point pt = extra->u.adjust_cursor.screen_point;
    if (PickEmitterHandle(c, params, static_cast<float>(pt.h), static_cast<float>(pt.v), nullptr) < 0)
        return PF_Err_NONE;
    extra->u.adjust_cursor.set_cursor = kHandleCursor;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

// Moves the emitter parallel to the view. Each event computes start position plus the offset from
// the press anchor, not from the previous event, so rounding does not build up. The last event
// closes the gesture.
PF_Err EmitterHandleDrag(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    PF_DoClickEventInfo& d = extra->u.drag;
    if (d.continue_refcon[0] != kHandleDragTag || !HandleDrag.active) return PF_Err_NONE;
    PF_Err err = PF_Err_NONE;
    const float x = static_cast<float>(d.screen_point.h), y = static_cast<float>(d.screen_point.v);
    // Once set, `moved` stays set: returning to the press point does not turn a drag into a click.
    if (std::fabs(x - HandleDrag.press_x) >= 1.0f || std::fabs(y - HandleDrag.press_y) >= 1.0f) HandleDrag.moved = 1;
    const int k = HandleDrag.emitter;
    if (k >= 0 && k <= 3 && HandleDrag.moved && HandleDrag.can_move) {
        EmitterHandleContext c;
        float p[3];
        if (PrepareEmitterHandles(&c, in_data, params, extra) && WindowPointToWorld(c, x, y, HandleDrag.depth, p)) {
            float dd[3] = {p[0] - HandleDrag.anchor[0], p[1] - HandleDrag.anchor[1], p[2] - HandleDrag.anchor[2]};
            // The Position parameter lies before the group rotation, so the world offset is
            // projected onto the group's axes, which undoes a rotation. If the group's x axis
            // points along (0,1,0), a world offset of (0,10,0) becomes 10 in x. The group's shift
            // cancels in the difference of the two points.
            if (c.world_on) {
                // The copy is needed because `dd` is overwritten one component at a time.
                const float w[3] = {dd[0], dd[1], dd[2]};
                const float* axes[3] = {c.world_x_axis, c.world_y_axis, c.world_z_axis};
                for (int i = 0; i < 3; ++i) dd[i] = w[0] * axes[i][0] + w[1] * axes[i][1] + w[2] * axes[i][2];
            }
            PF_ParamDef* pos = params[EmitterParamIndex(k, EmitterPosition)];
            pos->u.point3d_d.x_value = HandleDrag.start_position[0] + dd[0];
            pos->u.point3d_d.y_value = HandleDrag.start_position[1] + dd[1];
            pos->u.point3d_d.z_value = HandleDrag.start_position[2] + dd[2];
            // Tells the host that the parameter array holds a new value to take over.
            pos->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
            err = InvalidateContext(in_data, extra);
            extra->evt_out_flags |= PF_EO_UPDATE_NOW;
        }
    }
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    if (!d.last_time) {
        // Drag events must be requested again each time until the last one.
        d.send_drag = 1;
        return err;
    }
    HandleDrag.active = 0;
    d.send_drag = 0;
    // A click without movement solos the emitter (with Shift, toggles its
    // group), and the Position controls follow the groups now shown.
    if (!HandleDrag.moved) {
        if (k >= 0 && k <= 3) SoloEmitter(in_data, params, k, HandleDrag.shift_held != 0);
        SyncEmitterPositionEnabled(in_data, params, extra->contextH);
        if (err == PF_Err_NONE) err = InvalidateContext(in_data, extra);
        extra->evt_out_flags |= PF_EO_UPDATE_NOW;
    }
    return err;
}

// Collects all strokes in one path and strokes it twice, a wide dark line below a thin coloured
// one, so the handle stands out on light and dark pictures.
static void DrawEmitterHandle(const EmitterHandleGeometry& g, const char* label,
                              const DRAWBOT_SupplierSuite1* supplier_suite,
                              const DRAWBOT_SurfaceSuite2* surface_suite, const DRAWBOT_PathSuite1* path_suite,
                              DRAWBOT_SupplierRef supplier, DRAWBOT_SurfaceRef surface, DRAWBOT_FontRef font,
                              const float colour[3])
{
    DRAWBOT_PathRef path = nullptr;
    if (supplier_suite->NewPath(supplier, &path) != 0 || !path) return;
    // The ring marks a handle without an outline; its radius of 9 lies within the 13-pixel pick
    // radius.
    if (g.point_only) {
        const DRAWBOT_PointF32 centre{g.x, g.y};
        path_suite->AddArc(path, &centre, 9.0f, 0.0f, 360.0f);
    }
    for (int s = 0; s < g.stroke_count; ++s) {
        if (g.stroke_points[s] < 2) continue;
        const HandlePoint* p = &g.points[g.stroke_start[s]];
        path_suite->MoveTo(path, p[0].x, p[0].y);
        for (int i = 1; i < g.stroke_points[s]; ++i) path_suite->LineTo(path, p[i].x, p[i].y);
    }
    const DRAWBOT_ColorRGBA shadow{0, 0, 0, 0.55f * g.dim};
    const DRAWBOT_ColorRGBA front{colour[0], colour[1], colour[2], g.dim};
    DRAWBOT_PenRef pen = nullptr;
    if (supplier_suite->NewPen(supplier, &shadow, 3.0f, &pen) == 0 && pen) {
        surface_suite->StrokePath(surface, pen, path);
        supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(pen));
    }
    // Cleared so that a failed NewPen cannot leave the released first pen in use.
    pen = nullptr;
    if (supplier_suite->NewPen(supplier, &front, 1.25f, &pen) == 0 && pen) {
        surface_suite->StrokePath(surface, pen, path);
        supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(pen));
    }
    supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(path));
    // Without a font the label is left out, but the outline has already been drawn.
    if (!font) return;
    DRAWBOT_UTF16Char text[32];
    // 31 units plus the closing 0 fill the buffer exactly.
    WidenText(label, text, 31);
    const DRAWBOT_ColorRGBA label_shadow{0, 0, 0, 0.8f * g.dim};
    const DRAWBOT_ColorRGBA* colours[2] = {&label_shadow, &front};
    // The shadow comes first, one pixel right and down, so the coloured text lies on top of it.
    const DRAWBOT_PointF32 origins[2] = {{g.label_x + 1, g.label_y + 1}, {g.label_x, g.label_y}};
    for (int i = 0; i < 2; ++i) {
        DRAWBOT_BrushRef brush = nullptr;
        if (supplier_suite->NewBrush(supplier, colours[i], &brush) != 0 || !brush) continue;
        surface_suite->DrawString(surface, brush, font, text, &origins[i], kDRAWBOT_TextAlignment_Left,
                                  kDRAWBOT_TextTruncation_None, 0.0f);
        supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(brush));
    }
}

// Draws the handles of one draw event over the picture. A missing drawing reference, supplier or
// surface ends it quietly, while a host error from fetching them is returned.
PF_Err DrawEmitterHandles(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    EmitterHandleContext c;
    if (!PrepareEmitterHandles(&c, in_data, params, extra)) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    const auto* ui =
        AcquireSuite<PF_EffectCustomUISuite1>(suites, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    DRAWBOT_DrawRef draw = nullptr;
    if (PF_Err err = ui->PF_GetDrawingReference(extra->contextH, &draw)) return err;
    if (!draw) return PF_Err_NONE;
    const auto* draw_suite =
        AcquireSuite<DRAWBOT_DrawbotSuite1>(suites, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuiteVersion1);
    const auto* supplier_suite =
        AcquireSuite<DRAWBOT_SupplierSuite1>(suites, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuiteVersion1);
    const auto* surface_suite =
        AcquireSuite<DRAWBOT_SurfaceSuite2>(suites, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuiteVersion2);
    const auto* path_suite = AcquireSuite<DRAWBOT_PathSuite1>(suites, kDRAWBOT_PathSuite, kDRAWBOT_PathSuiteVersion1);
    DRAWBOT_SupplierRef supplier = nullptr;
    DRAWBOT_SurfaceRef surface = nullptr;
    if (PF_Err err = draw_suite->GetSupplier(draw, &supplier)) return err;
    if (PF_Err err = draw_suite->GetSurface(draw, &surface)) return err;
    if (!supplier || !surface) return PF_Err_NONE;
    // Used when the host reports no positive font size.
    float size = 9.0f;
    float host_size = 0.0f;
    if (supplier_suite->GetDefaultFontSize(supplier, &host_size) == 0 && host_size > 0) size = host_size;
    DRAWBOT_FontRef font = nullptr;
    if (supplier_suite->NewDefaultFont(supplier, size, &font) != 0) font = nullptr;
    const float neutral[3] = {0.84f, 0.84f, 0.84f}, tinted[3] = {0.812f, 0.878f, 1.0f};
    const float* colour = IsNeutralUiMode(suites) ? neutral : tinted;
    static EmitterHandleGeometry g;
    for (int k = 0; k < 4; ++k) {
        // Goes through `handle_mask`, not `visible_mask`, so emitters of hidden groups are drawn
        // too, dimmed by the geometry.
        if (!(c.handle_mask & (1u << k)) || !BuildEmitterHandleGeometry(c, params, k, &g)) continue;
        char label[24];
        std::snprintf(label, sizeof label, "%s %d", "Emitter", k + 1);
        DrawEmitterHandle(g, label, supplier_suite, surface_suite, path_suite, supplier, surface, font, colour);
    }
    // Released after the loop because the handles share this one font.
    if (font) supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(font));
    extra->evt_out_flags = PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
