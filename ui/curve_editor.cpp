/*
 * Turns the cursor, click, drag and draw events of a curve control into a cursor shape, an edited
 * record or a picture. The four handlers first leave when the parameter holds no curve, then work
 * out the layout from the control's current rectangle and read the curve from the parameter when
 * they need it. An edit changes a local copy, which StoreCurveEdit writes back whole. A plain
 * click on a point, or one that adds a point, also leaves the point's slot in continue_refcon[0]
 * and asks for drag events; CurveEditorDrag depends on that slot.
 */
#include "ui/curve_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/param_index.h"
#include "records/record_params.h"
#include "ui/control_events.h"

namespace {

constexpr float kPickRadiusSquared = 49.0f;  // 7 pixels

const PF_Point& MousePoint(const PF_EventExtra* extra)
{
    // The event data is a union, so the mouse position has to be read from the member that belongs
    // to the event's type. Every type but the cursor event is read as a click.
    return extra->e_type == PF_Event_ADJUST_CURSOR ? extra->u.adjust_cursor.screen_point
                                                   : extra->u.do_click.screen_point;
}

// Replaces the record by the given points, all smooth.
void SetPoints(CurveRecord* c, std::initializer_list<std::pair<float, float>> points)
{
    c->count = A_u_long(points.size());
    c->corner_bits = 0;
    // The whole arrays are cleared, not just the tail, because the record is stored as raw bytes:
    // slots past `count` must not keep values of the old curve. `points` must fit the arrays, as
    // nothing checks it here.
    std::memset(c->x, 0, sizeof c->x);
    std::memset(c->y, 0, sizeof c->y);
    A_long i = 0;
    for (const auto& [x, y] : points) {
        c->x[i] = x;
        c->y[i] = y;
        ++i;
    }
}

// Point k leaves its slot: the points after it move down with their corner bits.
void DeletePoint(CurveRecord* c, A_long k)
{
    const A_long n = A_long(c->count);
    for (A_long i = k; i + 1 < n; ++i) {
        c->x[i] = c->x[i + 1];
        c->y[i] = c->y[i + 1];
    }
    // The bits below k stay, bit k drops out and the higher ones move down by one. With corners at
    // 0, 1 and 3 (binary 1011) and k = 1, `below` is 1 and the rest gives 100, so 101 remains: the
    // old point 3 is a corner in slot 2. The work is done in 64 bits so that a shift by the full
    // width of a 32-bit field stays defined.
    const uint64_t bits = c->corner_bits;
    const uint64_t below = bits & ((uint64_t(1) << k) - 1);
    c->corner_bits = A_u_long(below | ((bits >> (k + 1)) << k));
    // The freed last slot is zeroed, which keeps the unused part of the stored record clear, as
    // SetPoints does.
    c->x[n - 1] = 0;
    c->y[n - 1] = 0;
    c->count = A_u_long(n - 1);
}

// A smooth point (fx, fy) enters slot v: the points from v move up with their corner bits.
void InsertPoint(CurveRecord* c, A_long v, float fx, float fy)
{
    // The caller must make sure that the curve is not full, since the loop writes slot n. It runs
    // from the top down so that no point is overwritten before it has been copied.
    const A_long n = A_long(c->count);
    for (A_long i = n; i > v; --i) {
        c->x[i] = c->x[i - 1];
        c->y[i] = c->y[i - 1];
    }
    c->x[v] = fx;
    c->y[v] = fy;
    // The bits from v up move one place higher and bit v is left 0, which makes the new point
    // smooth. Corners at 1 and 2 (binary 110) with v = 2 become 1010: the old point 2 is now point
    // 3 and keeps its corner.
    const uint64_t bits = c->corner_bits;
    const uint64_t below = bits & ((uint64_t(1) << v) - 1);
    c->corner_bits = A_u_long(below | ((bits >> v) << (v + 1)));
    c->count = A_u_long(n + 1);
}

// Adapts NormaliseCurve to the untyped callback that StoreRecordEdit takes; the pointer must be to
// a CurveRecord.
void NormaliseStored(void* record)
{
    NormaliseCurve(static_cast<CurveRecord*>(record));
}

// The labels under the box: where the curve starts and ends.
void EndLabels(A_long index, const char** start, const char** end)
{
    const bool depth = index == VisibilityByDepth || index == SizeByDepth;
    *start = depth ? "Near" : "Birth";
    *end = depth ? "Far" : "Death";
}

constexpr const char* kPresetLabels[CurvePresetCount] = {"Flat", "In", "Out", "In/Out", "Flip V", "Flip H"};
// The flips' short forms, for buttons too narrow to tell them apart.
constexpr const char* kPresetShortLabels[CurvePresetCount] = {nullptr, nullptr, nullptr, nullptr, "FV", "FH"};

// Sets up the drag that CurveEditorDrag continues. Nothing is stored here, so a click that only
// picks a point leaves the parameter as it was.
void StartDrag(PF_EventExtra* extra, A_long k)
{
    extra->u.do_click.continue_refcon[0] = k;
    extra->u.do_click.send_drag = 1;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

}  // namespace

// The event handlers ask this first, so an event for some other parameter returns without an error
// and without being marked handled.
bool IsCurveParam(A_long index)
{
    for (A_long j = 0; j < MaxLooks; ++j) {
        if (index == LookParamIndex(j, LookOpacityByAge) || index == LookParamIndex(j, LookSizeByAge)) return true;
    }
    return index == VisibilityByDepth || index == SizeByDepth;
}

CurveEditorGeometry CurveEditorLayout(const PF_Rect& frame)
{
    CurveEditorGeometry g{};
    g.left = float(frame.left) + 24;
    g.top = float(frame.top) + 8;
    // The box is held to at least 4 by 4 pixels however small the control gets. The click and drag
    // handlers divide by width and height, and DrawCurveLine divides by the whole pixels of the
    // width, so neither may reach 0.
    g.right = std::max(g.left + 4, float(frame.right) - 8);
    g.bottom = std::max(g.top + 4, float(frame.bottom) - 40);
    g.width = g.right - g.left;
    g.height = g.bottom - g.top;
    // The buttons span the row up to right - 8 itself, however narrow the control.
    g.button_width = ((float(frame.right) - 8) - g.left - 15) / 6;
    // Six buttons with five gaps of 3 pixels fill the row, hence the 15 taken off for the button
    // width. A control from 0 to 200 has left 24 and buttons of (192 - 24 - 15) / 6 = 25.5, and
    // the last one ends at 24 + 5 · 28.5 + 25.5 = 192.
    g.button_top = float(frame.bottom) - 24;
    g.button_bottom = float(frame.bottom) - 4;
    return g;
}

A_long CurvePresetButtonAt(const CurveEditorGeometry& g, float x, float y)
{
    if (y < g.button_top || y > g.button_bottom) return -1;
    for (A_long i = 0; i < CurvePresetCount; ++i) {
        // This must stay the same step as in DrawPresetButtons, or clicks would miss the drawn
        // buttons. A click in a gap finds none, and in a control so narrow that the button width
        // is negative the test below cannot succeed.
        const float x0 = g.left + float(i) * (g.button_width + 3);
        if (x0 <= x && x <= x0 + g.button_width) return i;
    }
    return -1;
}

A_long PickCurvePoint(const CurveRecord& curve, const CurveEditorGeometry& g, float x, float y)
{
    // The search goes down from the last point because DrawCurvePoints paints upwards: where two
    // points overlap, the one drawn on top is picked.
    for (A_long k = A_long(curve.count) - 1; k >= 0; --k) {
        const float dx = x - (g.left + g.width * curve.x[k]);
        const float dy = y - (g.bottom - g.height * curve.y[k]);
        // Squared distances avoid a root. An offset of (5, 4) gives 41 and hits, (5, 5) gives 50
        // and misses.
        if (dx * dx + dy * dy <= kPickRadiusSquared) return k;
    }
    return -1;
}

void ApplyCurvePreset(CurveRecord* curve, A_long preset)
{
    // The first four presets replace the curve and lose its corners; the two flips work on the
    // points already there. Turning y over leaves the order of the points alone, so the corner
    // bits still match. An unknown preset only normalises the curve.
    switch (preset) {
    case CurvePresetFlat: SetPoints(curve, {{0, 1}, {1, 1}}); break;
    case CurvePresetIn: SetPoints(curve, {{0, 0}, {1, 1}}); break;
    case CurvePresetOut: SetPoints(curve, {{0, 1}, {1, 0}}); break;
    case CurvePresetInOut: SetPoints(curve, {{0, 0}, {0.5f, 1}, {1, 0}}); break;
    case CurvePresetFlipV:
        for (A_u_long i = 0; i < curve->count; ++i) curve->y[i] = 1 - curve->y[i];
        break;
    case CurvePresetFlipH:
        // Normalisation re-sorts the points, each carrying its y and corner bit.
        for (A_u_long i = 0; i < curve->count; ++i) curve->x[i] = 1 - curve->x[i];
        break;
    default: break;
    }
    NormaliseCurve(curve);
}

void ReadCurveParam(PF_InData* in_data, PF_ParamDef* params[], A_long index, CurveRecord* curve)
{
    // The default goes in first, so the curve is filled even when the parameter has no bytes to
    // give. Normalising afterwards means that callers work on a record in the form the other
    // functions here expect.
    InitDefaultCurve(curve);
    ReadRecordParam(in_data, params, index, curve, sizeof *curve);
    NormaliseCurve(curve);
}

PF_Err StoreCurveEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, const CurveRecord& curve)
{
    // The target is the parameter of the event itself, so this may only be called while handling
    // an event of the curve's own control.
    return StoreRecordEdit(in_data, params, extra, extra->effect_win.index, &curve, sizeof curve, &NormaliseStored);
}

PF_Err CurveEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (!IsCurveParam(extra->effect_win.index) || extra->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    const CurveEditorGeometry g = CurveEditorLayout(extra->effect_win.current_frame);
    const float x = float(MousePoint(extra).h), y = float(MousePoint(extra).v);
    PF_CursorType cursor;
    // Buttons are tested before the box, in the same order as in CurveEditorClick, so the cursor
    // agrees with what a click there would do.
    if (CurvePresetButtonAt(g, x, y) >= 0) {
        cursor = PF_Cursor_FINGER_POINTER;
    } else if (x < g.left || x > g.right || y < g.top || y > g.bottom) {
        // Outside the box and the buttons the event is left unhandled and no cursor is set.
        return PF_Err_NONE;
    } else {
        CurveRecord curve;
        ReadCurveParam(in_data, params, extra->effect_win.index, &curve);
        const A_long k = PickCurvePoint(curve, g, x, y);
        const bool alt = extra->u.adjust_cursor.modifiers & PF_Mod_OPT_ALT_KEY;
        // End points come first because Alt changes nothing for them: they only move vertically
        // and cannot be deleted. The add cursor appears just while the curve has a free slot.
        if (k == 0 || k == A_long(curve.count) - 1) cursor = PF_Cursor_RESIZE_VERTICAL;
        else if (k > 0) cursor = alt ? PF_Cursor_PEN_DELETE : PF_Cursor_PEN_DRAG;
        else cursor = curve.count < kCurveMaxPoints ? PF_Cursor_PEN_ADD : PF_Cursor_ARROW;
    }
    extra->u.adjust_cursor.set_cursor = cursor;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

PF_Err CurveEditorClick(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    if (!IsCurveParam(index) || extra->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    const CurveEditorGeometry g = CurveEditorLayout(extra->effect_win.current_frame);
    const float x = float(extra->u.do_click.screen_point.h), y = float(extra->u.do_click.screen_point.v);
    CurveRecord curve;
    const A_long preset = CurvePresetButtonAt(g, x, y);
    if (preset >= 0) {
        ReadCurveParam(in_data, params, index, &curve);
        ApplyCurvePreset(&curve, preset);
        return StoreCurveEdit(in_data, params, extra, curve);
    }
    // The margin of 7 pixels equals the pick radius, so a point on the box's edge can also be
    // grabbed by its outer half.
    if (x < g.left - 7 || x > g.right + 7 || y < g.top - 7 || y > g.bottom + 7) return PF_Err_NONE;

    ReadCurveParam(in_data, params, index, &curve);
    const A_long n = A_long(curve.count);
    const A_long k = PickCurvePoint(curve, g, x, y);
    const bool alt = extra->u.do_click.modifiers & PF_Mod_OPT_ALT_KEY;
    if (k >= 0) {
        if (alt) {
            // Only interior points go, and a curve keeps at least two.
            if (k == 0 || k == n - 1 || n <= 2) {
                extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
                return PF_Err_NONE;
            }
            DeletePoint(&curve, k);
            // Returning without StartDrag matters here: slot k now belongs to the next point,
            // which a drag would move.
            return StoreCurveEdit(in_data, params, extra, curve);
        }
        // The first click of a double click passes below and only starts a drag; the second
        // arrives here and switches the point between smooth and corner.
        if (extra->u.do_click.num_clicks >= 2) {
            curve.corner_bits ^= A_u_long(1) << k;
            return StoreCurveEdit(in_data, params, extra, curve);
        }
        StartDrag(extra, k);
        return PF_Err_NONE;
    }
    // A full curve swallows the click. This check is what keeps InsertPoint within the arrays.
    if (n >= A_long(kCurveMaxPoints)) {
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return PF_Err_NONE;
    }
    // A new point never goes before the first or after the last one.
    const float fx = Clamp((x - g.left) / g.width, 0, 1);
    // Clicks in the margin are pulled onto the box's edge. With bottom 108 and height 100, y = 58
    // gives 0.5 and y = 4 gives 1.04, held to 1.
    const float fy = Clamp((g.bottom - y) / g.height, 0, 1);
    A_long v = n;
    for (A_long i = 0; i < n; ++i) {
        if (curve.x[i] > fx) {
            v = i;
            break;
        }
    }
    // `v` is the first point to the right of the click, or n when there is none. For points at 0,
    // 0.5 and 1, a click at 0.7 gives 2, while a click at 1 gives 3 and is brought back to 2. The
    // clamp needs n to be at least 2.
    v = std::clamp(v, A_long(1), n - 1);
    InsertPoint(&curve, v, fx, fy);
    // The store has to come before any drag event, because CurveEditorDrag reads the curve from
    // the parameter again and expects the new point in slot v.
    const PF_Err err = StoreCurveEdit(in_data, params, extra, curve);
    StartDrag(extra, v);
    return err;
}

PF_Err CurveEditorDrag(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    if (!IsCurveParam(index)) return PF_Err_NONE;
    const CurveEditorGeometry g = CurveEditorLayout(extra->effect_win.current_frame);
    CurveRecord curve;
    ReadCurveParam(in_data, params, index, &curve);
    const A_intptr_t k = extra->u.do_click.continue_refcon[0];
    const A_long n = A_long(curve.count);
    // The slot comes from the earlier click while the curve has just been read, so it is checked
    // before it indexes the arrays. A slot that does not exist ends the drag.
    if (k < 0 || k >= n) {
        extra->u.do_click.send_drag = 0;
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return PF_Err_NONE;
    }
    const float x = float(extra->u.do_click.screen_point.h), y = float(extra->u.do_click.screen_point.v);
    curve.y[k] = Clamp((g.bottom - y) / g.height, 0, 1);
    // End points move vertically only.
    if (k != 0 && k != n - 1) curve.x[k] = Clamp((x - g.left) / g.width, 0, 1);
    const PF_Err err = StoreCurveEdit(in_data, params, extra, curve);
    // The last position is stored above before the drag is ended, so the place where the button
    // was released counts.
    if (extra->u.do_click.last_time) extra->u.do_click.send_drag = 0;
    return err;
}

namespace {

// --- Drawing the editor.

// The editor's colours, from the panel's colour.
struct CurveColours {
    DRAWBOT_ColorRGBA panel, box, grid, outline, ink, label, button_fill, button_edge;
};

// The palette is read once per draw and the other colours are tinted from it, so the editor
// follows the panel's colour.
CurveColours CurveColoursOf(SuiteHolder& suites)
{
    const PanelPalette palette = ReadPanelColour(suites);
    CurveColours c;
    c.panel = {palette.red, palette.green, palette.blue, 1};
    c.box = Tint(palette, -0.25f);
    c.grid = Tint(palette, 0.14f);
    c.outline = Tint(palette, 0.34f);
    c.ink = Tint(palette, 0.92f);
    c.label = Tint(palette, 0.55f);
    c.button_fill = Tint(palette, 0.1f);
    c.button_edge = Tint(palette, 0.28f);
    return c;
}

// The quarter grid inside the box, and the box's outline.
void DrawCurveGrid(const DrawTarget& t, const CurveEditorGeometry& g, const CurveColours& c)
{
    for (int k = 1; k <= 3; ++k) {
        // Rounding down and adding half a pixel puts the line's centre in the middle of a pixel
        // row, so a stroke of width 1 fills one row instead of blurring over two.
        const float gy = std::floor(g.bottom - g.height * float(k) / 4) + 0.5f;
        const DRAWBOT_PointF32 h[2] = {{g.left, gy}, {g.right, gy}};
        PaintScope hs{t};
        BeginStroke(hs, c.grid, 1);
        if (hs.ok()) {
            t.path_suite->MoveTo(hs.path, h[0].x, h[0].y);
            t.path_suite->LineTo(hs.path, h[1].x, h[1].y);
            StrokeScope(hs);
        }
        const float gx = std::floor(g.left + g.width * float(k) / 4) + 0.5f;
        PaintScope vs{t};
        BeginStroke(vs, c.grid, 1);
        if (vs.ok()) {
            t.path_suite->MoveTo(vs.path, gx, g.top);
            t.path_suite->LineTo(vs.path, gx, g.bottom);
            StrokeScope(vs);
        }
    }
    PaintScope s{t};
    BeginStroke(s, c.outline, 1);
    if (s.ok()) {
        // The outline is drawn half a pixel inside, so its stroke stays within the box.
        const DRAWBOT_RectF32 r = {g.left + 0.5f, g.top + 0.5f, g.width - 1, g.height - 1};
        t.path_suite->AddRect(s.path, &r);
        StrokeScope(s);
    }
}

// The curve: one vertex per pixel column.
void DrawCurveLine(const DrawTarget& t, const CurveEditorGeometry& g, const CurveRecord& curve,
                   const CurveTangentTable& tangents, const DRAWBOT_ColorRGBA& ink)
{
    PaintScope s{t};
    BeginStroke(s, ink, 1.5f);
    if (!s.ok()) return;
    const int n = int(g.width);
    for (int i = 0; i <= n; ++i) {
        const float vx = g.left + float(i);
        // The curve is evaluated from 0 to 1 inclusive, so the line meets both end points. The
        // tangents must have been computed from this same curve.
        const float vy = g.bottom - g.height * EvaluateCurve(curve, tangents, float(i) / float(n));
        if (i == 0) t.path_suite->MoveTo(s.path, vx, vy);
        else t.path_suite->LineTo(s.path, vx, vy);
    }
    StrokeScope(s);
}

// Points: squares at the ends, circles between; corners hollow.
void DrawCurvePoints(const DrawTarget& t, const CurveEditorGeometry& g, const CurveRecord& curve,
                     const CurveColours& c)
{
    for (A_long i = 0; i < A_long(curve.count); ++i) {
        const bool corner = curve.corner_bits >> i & 1u;
        // A corner's smaller radius makes up for its outline: 2.75 plus half of the 1.5 stroke is
        // 3.5, the size of a smooth point.
        const float r = corner ? 2.75f : 3.5f;
        const float px = g.left + g.width * curve.x[i], py = g.bottom - g.height * curve.y[i];
        const bool end = i == 0 || i == A_long(curve.count) - 1;
        auto add_shape = [&](DRAWBOT_PathRef path) {
            if (end) {
                const DRAWBOT_RectF32 sq = {px - r, py - r, 2 * r, 2 * r};
                t.path_suite->AddRect(path, &sq);
            } else {
                const DRAWBOT_PointF32 centre = {px, py};
                t.path_suite->AddArc(path, &centre, r, 0, 360);
            }
        };
        PaintScope fill{t};
        // A corner is filled with the box colour rather than left open, which hides the curve line
        // behind it.
        BeginFill(fill, corner ? c.box : c.ink);
        if (fill.ok()) {
            add_shape(fill.path);
            FillScope(fill);
        }
        if (corner) {
            PaintScope edge{t};
            BeginStroke(edge, c.ink, 1.5f);
            if (edge.ok()) {
                add_shape(edge.path);
                StrokeScope(edge);
            }
        }
    }
}

// The axis labels: "100" and "0" beside the box, the curve's end labels under it.
void DrawAxisLabels(const DrawTarget& t, const CurveEditorGeometry& g, A_long index, const DRAWBOT_ColorRGBA& label)
{
    // If no font could be made, `font` is null and DrawText skips each label, so the editor still
    // appears without text.
    FontScope font(t, 0);
    const char *start, *end;
    EndLabels(index, &start, &end);
    DrawText(t, font.font, "100", 15, g.left - 4, g.top + 0.8f * font.size, kDRAWBOT_TextAlignment_Right,
             kDRAWBOT_TextTruncation_None, 0, label);
    DrawText(t, font.font, "0", 15, g.left - 4, g.bottom, kDRAWBOT_TextAlignment_Right, kDRAWBOT_TextTruncation_None,
             0, label);
    const float under = g.bottom + font.size + 2;
    DrawText(t, font.font, start, 15, g.left, under, kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0,
             label);
    DrawText(t, font.font, end, 15, g.right, under, kDRAWBOT_TextAlignment_Right, kDRAWBOT_TextTruncation_None, 0,
             label);
}

// The row of preset buttons under the box.
void DrawPresetButtons(const DrawTarget& t, const CurveEditorGeometry& g, const PF_Rect& f, const CurveColours& c)
{
    FontScope font(t, -1);
    const ButtonColours colours = {c.button_fill, c.button_edge, c.label};
    for (A_long i = 0; i < CurvePresetCount; ++i) {
        DrawEditorButton(t, font, g.left + float(i) * (g.button_width + 3), g.button_top, g.button_width,
                         (float(f.bottom) - 14) + 0.36f * font.size, kPresetLabels[i], colours,
                         kPresetShortLabels[i]);
    }
}

}  // namespace

PF_Err DrawCurveEditor(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    if (!IsCurveParam(index)) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    DrawTarget t;
    PF_Err err = PF_Err_NONE;
    if (!BeginControlDraw(suites, extra, &t, &err)) return err;
    const CurveColours c = CurveColoursOf(suites);

    CurveRecord curve;
    ReadCurveParam(in_data, params, index, &curve);
    CurveTangentTable tangents;
    ComputeCurveTangents(curve, &tangents);

    const PF_Rect& f = extra->effect_win.current_frame;
    const CurveEditorGeometry g = CurveEditorLayout(f);
    const DRAWBOT_RectF32 box_rect = {g.left, g.top, g.width, g.height};
    // The panel colour covers the whole control and so must come before the box and everything in
    // it. An error from either of these two fills ends the draw.
    err = PaintControlArea(t, f, c.panel);
    if (err == PF_Err_NONE) err = t.surface_suite->PaintRect(t.surface, &c.box, &box_rect);
    if (err != PF_Err_NONE) {
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return err;
    }

    // Back to front: the curve covers the grid, and the points cover the curve.
    DrawCurveGrid(t, g, c);
    DrawCurveLine(t, g, curve, tangents, c.ink);
    DrawCurvePoints(t, g, curve, c);
    DrawAxisLabels(t, g, index, c.label);
    DrawPresetButtons(t, g, f, c);
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
