/*
 * Drawing helpers on top of the DRAWBOT suites: outlines as polygons, filled and stroked shapes,
 * boxes, wires and text. Shapes are built as points, added to a path held by a PaintScope and then
 * painted. BeginFill or BeginStroke must come first, and the path may be used only when ok()
 * holds; the scope's destructor then releases what was made. Most painting functions take their
 * colour as a pointer, and null means that this part is not painted. Boxes get their shading and
 * colour bars by clipping the outline into strips one pixel high.
 */
#include "ui/draw_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;

}  // namespace

// ----- Outlines -------------------------------------------------------------

int RoundedRectPolygon(float x, float y, float w, float h, float radius, DRAWBOT_PointF32 out[kOutlinePoints])
{
    // The radius is held to half the shorter side so that the arcs cannot overlap: a 10 by 4 box
    // with radius 5 gets 2. A radius, width or height of 0 or less gives the four plain corners.
    const float r = std::min({radius, w / 2.0f, h / 2.0f});
    if (!(r > 0.0f)) {
        out[0] = {x, y};
        out[1] = {x + w, y};
        out[2] = {x + w, y + h};
        out[3] = {x, y + h};
        return 4;
    }
    // Corners top-left, top-right, bottom-right, bottom-left, each a quarter
    // arc of 9 points starting at (i + 2)·π/2.
    const float cx[4] = {x + r, x + w - r, x + w - r, x + r};
    const float cy[4] = {y + r, y + r, y + h - r, y + h - r};
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        // With y pointing down, the first arc runs from the left (π) to the top (3π/2) and the
        // others follow clockwise on screen. The end of one arc and the start of the next are
        // joined by the straight side, 36 points in all.
        const float start = float(i + 2) * kPi / 2.0f;
        for (int j = 0; j <= 8; ++j) {
            const float a = start + float(j) * (kPi / 2.0f) / 8.0f;
            out[n++] = {cx[i] + r * std::cos(a), cy[i] + r * std::sin(a)};
        }
    }
    return n;
}

int ClipPolygonHalfPlane(const DRAWBOT_PointF32* points, int count, float a, float b, float c,
                         DRAWBOT_PointF32 out[kClippedPoints])
{
    // Keeps the part where a·x + b·y <= c, walking the edges and adding a point wherever one
    // crosses the line. `out` must be a different array from `points`, since the first point is
    // read again for the last edge. An empty polygon gives 0.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // An edge adds at most two points: stopping past 38 keeps within 40.
        if (n > 38) break;
        const DRAWBOT_PointF32& p = points[i];
        const DRAWBOT_PointF32& q = points[(i + 1) % count];
        const float di = a * p.x + b * p.y - c;
        const float dn = a * q.x + b * q.y - c;
        // A point exactly on the line is kept here, and the strict signs below stop it from being
        // added a second time as a crossing.
        if (di <= 0.0f) out[n++] = p;
        if ((di < 0.0f && dn > 0.0f) || (di > 0.0f && dn < 0.0f)) {
            // The distances to the line give the crossing. Clipping at x <= 6, an edge from x = 4
            // to x = 10 has di = -2 and dn = 4, so t = 1/3 and the new point lies at 6.
            const float t = di / (di - dn);
            out[n++] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
        }
    }
    return n;
}

// ----- Paths ----------------------------------------------------------------

void AddPolygonPath(const DRAWBOT_PathSuite1* path_suite, DRAWBOT_PathRef path, const DRAWBOT_PointF32* points,
                    int count)
{
    if (count <= 0) return;
    path_suite->MoveTo(path, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) path_suite->LineTo(path, points[i].x, points[i].y);
    // Closing the path gives a stroked outline its last side, from the final point back to the
    // first.
    path_suite->Close(path);
}

void PathBezierTo(const DRAWBOT_PathSuite1* path_suite, DRAWBOT_PathRef path, float x1, float y1, float x2, float y2,
                  float x3, float y3)
{
    const DRAWBOT_PointF32 p1 = {x1, y1}, p2 = {x2, y2}, p3 = {x3, y3};
    path_suite->BezierTo(path, &p1, &p2, &p3);
}

// Because the scope cleans up here, the drawing functions can return early at any point. The null
// checks cover a scope that was never begun or whose begin failed.
PaintScope::~PaintScope()
{
    if (path) target.supplier_suite->ReleaseObject(path);
    if (tool) target.supplier_suite->ReleaseObject(tool);
}

namespace {

// Adds a path to a scope that holds its tool; releases the tool when no path comes.
void AddScopePath(PaintScope& scope)
{
    if (!scope.tool) return;
    // After this step the scope has both its tool and its path or neither, so a caller needs just
    // one ok() test. On an error the path reference is not relied on.
    if (scope.target.supplier_suite->NewPath(scope.target.supplier, &scope.path) != 0) scope.path = nullptr;
    if (!scope.path) {
        scope.target.supplier_suite->ReleaseObject(scope.tool);
        // Cleared so that the destructor does not release the tool again.
        scope.tool = nullptr;
    }
}

}  // namespace

// The brush goes into the same field that BeginStroke uses for its pen, so a scope begun here must
// be finished with FillScope. Begin a scope once only: a second call would overwrite the first
// tool without releasing it.
void BeginFill(PaintScope& scope, const DRAWBOT_ColorRGBA& colour)
{
    if (scope.target.supplier_suite->NewBrush(scope.target.supplier, &colour, &scope.tool) != 0) scope.tool = nullptr;
    AddScopePath(scope);
}

void BeginStroke(PaintScope& scope, const DRAWBOT_ColorRGBA& colour, float width)
{
    if (scope.target.supplier_suite->NewPen(scope.target.supplier, &colour, width, &scope.tool) != 0) {
        scope.tool = nullptr;
    }
    AddScopePath(scope);
}

void FillScope(const PaintScope& scope)
{
    scope.target.surface_suite->FillPath(scope.target.surface, scope.tool, scope.path, kDRAWBOT_FillType_Winding);
}

void StrokeScope(const PaintScope& scope)
{
    scope.target.surface_suite->StrokePath(scope.target.surface, scope.tool, scope.path);
}

// ----- Shapes ---------------------------------------------------------------

void FillPolygon(const DrawTarget& target, const DRAWBOT_PointF32* points, int count, const DRAWBOT_ColorRGBA* colour)
{
    // Fewer than three points enclose no area. Clipping often leaves such a rest, so callers can
    // pass its result on without checking.
    if (!colour || count < 3) return;
    PaintScope scope{target};
    BeginFill(scope, *colour);
    if (!scope.ok()) return;
    AddPolygonPath(target.path_suite, scope.path, points, count);
    FillScope(scope);
}

void FillCircle(const DrawTarget& target, float cx, float cy, float radius, const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    PaintScope scope{target};
    BeginFill(scope, *colour);
    if (!scope.ok()) return;
    const DRAWBOT_PointF32 centre = {cx, cy};
    target.path_suite->AddArc(scope.path, &centre, radius, 0.0f, 360.0f);
    FillScope(scope);
}

void StrokePolygon(const DrawTarget& target, const DRAWBOT_PointF32* points, int count, float width,
                   const DRAWBOT_ColorRGBA* colour)
{
    if (!colour || count < 3) return;
    PaintScope scope{target};
    BeginStroke(scope, *colour, width);
    if (!scope.ok()) return;
    AddPolygonPath(target.path_suite, scope.path, points, count);
    StrokeScope(scope);
}

void DrawCross(const DrawTarget& target, float cx, float cy, const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    PaintScope scope{target};
    BeginStroke(scope, *colour, 1.4f);
    if (!scope.ok()) return;
    // Both strokes of the cross share one path, the second MoveTo starting a new line without
    // joining it to the first.
    const DRAWBOT_PathSuite1* p = target.path_suite;
    p->MoveTo(scope.path, cx - 3.0f, cy - 3.0f);
    p->LineTo(scope.path, cx + 3.0f, cy + 3.0f);
    p->MoveTo(scope.path, cx - 3.0f, cy + 3.0f);
    p->LineTo(scope.path, cx + 3.0f, cy - 3.0f);
    StrokeScope(scope);
}

void DrawDropShadow(const DrawTarget& target, float x, float y, float w, float h, float radius)
{
    static constexpr DRAWBOT_ColorRGBA kOuter = {0.0f, 0.0f, 0.0f, 0.14f};
    static constexpr DRAWBOT_ColorRGBA kInner = {0.0f, 0.0f, 0.0f, 0.24f};
    DRAWBOT_PointF32 outline[kOutlinePoints];
    // The outer layer reaches 3 pixels below the box and the inner one 1 pixel. Where they overlap
    // the black adds up to 1 - 0.86 · 0.76, about 0.35, and it falls to 0.14 beyond, which makes
    // the soft edge. The box must be painted afterwards to cover the middle.
    int n = RoundedRectPolygon(x - 0.5f, y + 2.5f, w + 1.0f, h + 0.5f, radius + 0.5f, outline);
    FillPolygon(target, outline, n, &kOuter);
    n = RoundedRectPolygon(x, y + 1.0f, w, h, radius, outline);
    FillPolygon(target, outline, n, &kInner);
}

void DrawBevel(const DrawTarget& target, const DRAWBOT_PointF32* outline, int count, float x, float y, float w,
               float h, float radius)
{
    // The top 30 percent stays unshaded and the rest darkens row by row. For h = 20 the band is 6
    // and there are 14 rows, from 0.2 / 14 up to 0.2 opacity. A height too small for one row skips
    // the loop, and with it the division by m.
    const float band = std::floor(h * 0.3f + 0.5f);
    const float top = y + band;
    const int m = int(h - band + 0.5f);
    for (int k = 0; k < m; ++k) {
        DRAWBOT_PointF32 above[kClippedPoints], row[kClippedPoints];
        // The half-plane test only keeps what is below c, so the upper limit is written with both
        // signs turned: -y <= -(top + k) means y >= top + k. Cutting strips from the outline
        // itself keeps the shading inside the rounded corners.
        const int na = ClipPolygonHalfPlane(outline, count, 0.0f, -1.0f, -(top + float(k)), above);
        const int nr = ClipPolygonHalfPlane(above, na, 0.0f, 1.0f, top + float(k) + 1.0f, row);
        const DRAWBOT_ColorRGBA shade = {0.0f, 0.0f, 0.0f, float(k + 1) * 0.2f / float(m)};
        FillPolygon(target, row, nr, &shade);
    }
    static constexpr DRAWBOT_ColorRGBA kHighlight = {1.0f, 1.0f, 1.0f, 0.2f};
    PaintScope scope{target};
    BeginStroke(scope, kHighlight, 1.0f);
    if (!scope.ok()) return;
    // The highlight leaves out the corner arcs at both ends and runs just below the top edge.
    target.path_suite->MoveTo(scope.path, x + radius + 1.0f, y + 1.5f);
    target.path_suite->LineTo(scope.path, x + w - radius - 1.0f, y + 1.5f);
    StrokeScope(scope);
}

namespace {

// The colour bar of a look: the left 6 pixels of the box, whole or in rows
// (a gradient along it, or stripes for a colour taken from elsewhere).
void DrawSwatchBar(const DrawTarget& target, const DRAWBOT_PointF32* outline, int count, float x, float y, float h,
                   const LookSwatch& swatch)
{
    DRAWBOT_PointF32 bar[kClippedPoints];
    // Cutting the bar from the box's outline gives it the same rounded corners on the left.
    const int nb = ClipPolygonHalfPlane(outline, count, 1.0f, 0.0f, x + 6.0f, bar);
    DRAWBOT_ColorRGBA colour = {swatch.red, swatch.green, swatch.blue, swatch.alpha};
    const bool gradient = swatch.gradient != nullptr && swatch.exponents != nullptr;
    // One colour throughout needs a single polygon; only gradients and stripes go row by row.
    if (!gradient && !swatch.colour_from_elsewhere) {
        FillPolygon(target, bar, nb, &colour);
        return;
    }
    const int rows = int(h + 0.5f);
    for (int i = 0; i < rows; ++i) {
        // Bit 1 of the row number makes stripes of two: rows 0 and 1 are painted, 2 and 3 skipped,
        // 4 and 5 painted. A gradient can be striped as well.
        if (swatch.colour_from_elsewhere && (i & 2) != 0) continue;
        if (gradient) {
            // The gradient is sampled at the row's middle, from the top down: with 20 rows the
            // first takes 0.025. Only red, green and blue change, so the swatch's alpha stays.
            EvaluateGradient(*swatch.gradient, *swatch.exponents, (float(i) + 0.5f) / float(rows), &colour.red,
                             &colour.green, &colour.blue);
        }
        DRAWBOT_PointF32 below[kClippedPoints], row[kClippedPoints];
        const int n1 = ClipPolygonHalfPlane(bar, nb, 0.0f, -1.0f, -(y + float(i)), below);
        const int n2 = ClipPolygonHalfPlane(below, n1, 0.0f, 1.0f, y + float(i) + 1.0f, row);
        FillPolygon(target, row, n2, &colour);
    }
}

}  // namespace

void DrawRoundedBox(const DrawTarget& target, DRAWBOT_FontRef font, float font_size, float x, float y, float w,
                    float h, float radius, int flags, const DRAWBOT_ColorRGBA* fill, const DRAWBOT_ColorRGBA* border,
                    const LookSwatch* swatch, const char* label, const DRAWBOT_ColorRGBA* text_colour, bool centred,
                    float max_text_width)
{
    DRAWBOT_PointF32 outline[kOutlinePoints];
    const int count = RoundedRectPolygon(x, y, w, h, radius, outline);
    // The order matters: shadow, fill, bevel, colour bar, border, label, each over the ones
    // before. Without a fill there is no shadow or bevel either, whatever the flags say.
    if (fill) {
        if (flags & BoxFlag_DropShadow) DrawDropShadow(target, x, y, w, h, radius);
        FillPolygon(target, outline, count, fill);
        if (flags & BoxFlag_Bevel) DrawBevel(target, outline, count, x, y, w, h, radius);
    }
    if (swatch) DrawSwatchBar(target, outline, count, x, y, h, *swatch);
    if (border) {
        const bool thick = (flags & BoxFlag_ThickBorder) != 0;
        DRAWBOT_PointF32 edge[kOutlinePoints];
        // Moving the outline in by half a pixel keeps a stroke of width 1 inside the box, and the
        // radius shrinks by the same half so that the curves stay parallel.
        int n = RoundedRectPolygon(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, radius > 0.5f ? radius - 0.5f : 0.0f, edge);
        StrokePolygon(target, edge, n, thick ? 1.5f : 1.0f, border);
        if (thick) {
            const DRAWBOT_ColorRGBA halo = {border->red, border->green, border->blue, 0.28f};
            // The halo's line is 2 pixels outside the box and 2 wide, so it covers from 1 to 3
            // pixels beyond the edge.
            n = RoundedRectPolygon(x - 2.0f, y - 2.0f, w + 4.0f, h + 4.0f, radius + 2.0f, edge);
            StrokePolygon(target, edge, n, 2.0f, &halo);
        }
    }
    if (label && text_colour && font) {
        // Left-aligned text starts further in when there is a swatch, to clear the 6 pixels of the
        // colour bar.
        const float tx = centred ? x + w / 2.0f : swatch ? x + 12.0f : x + 8.0f;
        // The baseline goes 0.36 of the font size below the middle, which centres the letters by
        // eye: h = 20 with size 10 puts it at y + 13.6.
        const float ty = y + h / 2.0f + 0.36f * font_size;
        DrawText(target, font, label, 31, tx, ty, centred ? kDRAWBOT_TextAlignment_Center : kDRAWBOT_TextAlignment_Left,
                 max_text_width > 0.0f ? kDRAWBOT_TextTruncation_EndEllipsis : kDRAWBOT_TextTruncation_None,
                 max_text_width, *text_colour);
    }
}

void DrawCheckbox(const DrawTarget& target, float x, float y, bool checked, const DRAWBOT_ColorRGBA* box_fill,
                  const DRAWBOT_ColorRGBA* mark, const DRAWBOT_ColorRGBA* outline)
{
    DRAWBOT_PointF32 box[kOutlinePoints];
    if (!checked) {
        // The 8 by 8 outline, offset by half a pixel and stroked 1 wide, covers the same 9 by 9
        // pixels as the filled box of the checked state.
        const int n = RoundedRectPolygon(x + 0.5f, y + 0.5f, 8.0f, 8.0f, 1.5f, box);
        StrokePolygon(target, box, n, 1.0f, outline);
        return;
    }
    const int n = RoundedRectPolygon(x, y, 9.0f, 9.0f, 2.0f, box);
    FillPolygon(target, box, n, box_fill);
    if (!mark) return;
    PaintScope scope{target};
    BeginStroke(scope, *mark, 1.5f);
    if (!scope.ok()) return;
    target.path_suite->MoveTo(scope.path, x + 2.0f, y + 4.7f);
    target.path_suite->LineTo(scope.path, x + 3.9f, y + 6.6f);
    target.path_suite->LineTo(scope.path, x + 7.2f, y + 2.6f);
    StrokeScope(scope);
}

// ----- Wires ----------------------------------------------------------------

void DrawBezierWire(const DrawTarget& target, const WireCurve& wire, float width, bool dashed,
                    const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    PaintScope scope{target};
    BeginStroke(scope, *colour, width);
    if (!scope.ok()) return;
    target.path_suite->MoveTo(scope.path, wire.p0.x, wire.p0.y);
    for (int i = 1; i <= 24; ++i) {
        const DRAWBOT_PointF32 q = WirePoint(wire, float(i) / 24.0f);
        // Moving without drawing makes the gaps. Segments 1 and 2 are drawn, 3 and 4 skipped, 5
        // and 6 drawn, which gives six dashes over the 24 segments.
        if (dashed && ((i - 1) / 2) % 2 == 1) target.path_suite->MoveTo(scope.path, q.x, q.y);
        else target.path_suite->LineTo(scope.path, q.x, q.y);
    }
    StrokeScope(scope);
}

DRAWBOT_ColorRGBA DimWireColour(const DRAWBOT_ColorRGBA& c)
{
    // Takes half the colour out around its brightness, then darkens to 65 percent. Pure red has l
    // = 0.299 and becomes about 0.42 red with 0.10 green and blue; a grey is only darkened. Alpha
    // is kept.
    const float l = 0.299f * c.red + 0.587f * c.green + 0.114f * c.blue;
    auto dim = [l](float v) { return ((v - l) * 0.5f + l) * 0.65f; };
    return {dim(c.red), dim(c.green), dim(c.blue), c.alpha};
}

DRAWBOT_ColorRGBA LookColourAt(const LookColour& colour, float t)
{
    DRAWBOT_ColorRGBA c = {0, 0, 0, 1};
    if (colour.uses_gradient) {
        EvaluateGradient(colour.gradient, colour.exponents, t, &c.red, &c.green, &c.blue);
    } else {
        // A plain colour is packed as 0xRRGGBB, so 0xFF8000 gives 1, 0.50 and 0, and `t` has no
        // effect.
        c.red = float((colour.colour >> 16) & 0xFF) / 255.0f;
        c.green = float((colour.colour >> 8) & 0xFF) / 255.0f;
        c.blue = float(colour.colour & 0xFF) / 255.0f;
    }
    return c;
}

namespace {

// One stroke from points[first] to points[last], reaching up to one pixel
// further towards `next` when given, which closes the seam to the next stroke.
void StrokeRun(const DrawTarget& target, const DRAWBOT_PointF32* points, int first, int last,
               const DRAWBOT_PointF32* next, float width, const DRAWBOT_ColorRGBA& colour)
{
    PaintScope scope{target};
    BeginStroke(scope, colour, width);
    if (!scope.ok()) return;
    target.path_suite->MoveTo(scope.path, points[first].x, points[first].y);
    for (int i = first + 1; i <= last; ++i) target.path_suite->LineTo(scope.path, points[i].x, points[i].y);
    if (next) {
        const float dx = next->x - points[last].x, dy = next->y - points[last].y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // Coincident points give no direction, and the division below would fail.
        if (len > 0) {
            // The extension is held to the distance itself, so it never passes `next`: a length of
            // 4 gives a step of 0.25, a length of 0.5 gives 1.
            const float step = std::min(len, 1.0f) / len;
            target.path_suite->LineTo(scope.path, points[last].x + dx * step, points[last].y + dy * step);
        }
    }
    StrokeScope(scope);
}

}  // namespace

void DrawLookWire(const DrawTarget& target, const WireCurve& wire, float width, bool dashed, const BoardModel& model,
                  A_long look, bool dim)
{
    if (look < 0 || look > 3) return;
    const LookColour& colour = model.look_colour[look];
    // Dashes use the same 24 steps as DrawBezierWire, so both draw the same pattern; a solid wire
    // is cut finer for a smoother change of colour.
    const int n = dashed ? 24 : 48;
    DRAWBOT_PointF32 q[kWireSamples];
    for (int i = 0; i <= n; ++i) q[i] = WirePoint(wire, float(i) / float(n));
    for (int idx = 0; idx < n; idx += dashed ? 4 : 1) {
        const int end = std::min(idx + (dashed ? 2 : 1), n);
        // A pen has one colour, so each piece is its own stroke in the colour at its middle. The
        // dash from 4 to 6 is sampled at 5 / 24.
        DRAWBOT_ColorRGBA c = LookColourAt(colour, float(idx + end) * 0.5f / float(n));
        if (dim) c = DimWireColour(c);
        // Only solid pieces reach towards the next one; a dash would eat into its gap, and the
        // last piece has nothing to meet.
        StrokeRun(target, q, idx, end, !dashed && end < n ? &q[end + 1] : nullptr, width, c);
    }
}

void DrawWireStripe(const DrawTarget& target, const WireCurve& wire, float width, const BoardModel& model,
                    A_long look, bool dim)
{
    if (look < 0 || look > 3) return;
    const LookColour& colour = model.look_colour[look];
    DRAWBOT_PointF32 p[kWireSamples], o[kWireSamples];
    for (int i = 0; i <= 48; ++i) p[i] = WirePoint(wire, float(i) / 48.0f);
    // Offset to the upper side (towards smaller y, or smaller x where the
    // wire runs straight down), flush with the wire's edge.
    const float offset = (width - 0.65f * width) * 0.5f;
    for (int i = 0; i <= 48; ++i) {
        // The direction at a point comes from its two neighbours; at the ends the point itself
        // stands in for the missing one.
        const DRAWBOT_PointF32 a = p[std::max(i - 1, 0)], b = p[std::min(i + 1, 48)];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // If the neighbours coincide, this default moves the point straight up.
        float u = -1, v = 0;
        if (len > 0) {
            u = dx / len;
            v = -dy / len;
            // (v, u) is the wire's normal, turned so that u is negative. A wire running right has
            // u = 1, flipped to -1, so the stripe goes up; one running straight down has u = 0 and
            // v = -1 and goes left. Drawing the wire the other way round gives the same side.
            if (u > 0 || (u == 0 && v > 0)) u = -u, v = -v;
        }
        o[i] = {p[i].x + offset * v, p[i].y + offset * u};
    }
    // For a wire 4 wide the pen is 2.6 and the offset 0.7, so the stripe's outer edge lies at 0.7
    // + 1.3 = 2, the wire's own half width.
    const float pen = 0.65f * width;
    if (colour.gradient_varies) {
        for (int j = 0; j < 48; ++j) {
            DRAWBOT_ColorRGBA c = LookColourAt(colour, (float(j) + 0.5f) / 48.0f);
            if (dim) c = DimWireColour(c);
            StrokeRun(target, o, j, j + 1, j < 47 ? &o[j + 2] : nullptr, pen, c);
        }
        return;
    }
    // Without a change along the wire any position gives the same colour, so one stroke does and
    // there are no seams to close.
    DRAWBOT_ColorRGBA c = LookColourAt(colour, 0.0f);
    if (dim) c = DimWireColour(c);
    StrokeRun(target, o, 0, 48, nullptr, pen, c);
}

// ----- Text -----------------------------------------------------------------

int WidenText(const char* text, DRAWBOT_UTF16Char* out, int max_chars)
{
    int n = 0;
    if (text) {
        while (n < max_chars && text[n] != '\0') {
            // Each byte becomes one unit, without decoding UTF-8. The cast to unsigned keeps bytes
            // above 127 from being sign-extended. `out` needs room for max_chars + 1 units,
            // because of the closing zero.
            out[n] = DRAWBOT_UTF16Char(static_cast<unsigned char>(text[n]));
            ++n;
        }
    }
    out[n] = 0;
    return n;
}

float EstimateTextWidth(const char* text, float font_size)
{
    // Advances in ems, a little above those of DejaVu Sans for each class.
    float ems = 0.0f;
    for (const char* p = text; p && *p; ++p) {
        const char ch = *p;
        // The first class that matches counts, so I, M and W are caught before the general
        // capitals. "Flip V" adds up to 3.31 ems, or 26.5 pixels at size 8.
        if (std::strchr("iljI.,:;'!|", ch)) ems += 0.32f;
        else if (std::strchr("frt ()[]/", ch)) ems += 0.45f;
        else if (std::strchr("mwMW", ch)) ems += 1.0f;
        else if (ch >= 'A' && ch <= 'Z') ems += 0.78f;
        else ems += 0.66f;
    }
    return ems * font_size;
}

const char* FittingLabel(const char* label, const char* short_label, float font_size, float* cut_width)
{
    // The long label stays when there is no short form, when no width limit is set or when the
    // estimate fits. At size 8 and a width of 21.5, "Flip V" does not fit, so the short form is
    // returned and the width is set to 0 for the caller.
    if (!short_label || !label || *cut_width <= 0.0f || EstimateTextWidth(label, font_size) <= *cut_width) return label;
    *cut_width = 0.0f;
    return short_label;
}

void DrawText(const DrawTarget& target, DRAWBOT_FontRef font, const char* text, int max_chars, float x, float y,
              DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation, float truncation_width,
              const DRAWBOT_ColorRGBA& colour)
{
    // A null font or text draws nothing, which lets callers pass on a font that could not be made.
    if (!font || !text) return;
    DRAWBOT_UTF16Char units[64];
    // At most 63 characters are taken, leaving the last of the 64 units for the closing zero.
    WidenText(text, units, std::min(max_chars, 63));
    DRAWBOT_BrushRef brush = nullptr;
    if (target.supplier_suite->NewBrush(target.supplier, &colour, &brush) != 0 || !brush) return;
    const DRAWBOT_PointF32 origin = {x, y};
    target.surface_suite->DrawString(target.surface, brush, font, units, &origin, alignment, truncation,
                                     truncation_width);
    target.supplier_suite->ReleaseObject(brush);
}
