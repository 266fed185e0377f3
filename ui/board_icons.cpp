#include "ui/board_icons.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr float kPi = 3.14159265358979323846f;

void Segment(const DrawTarget& t, DRAWBOT_PathRef path, float x0, float y0, float x1, float y1)
{
    t.path_suite->MoveTo(path, x0, y0);
    t.path_suite->LineTo(path, x1, y1);
}

}  // namespace

void DrawEyeIcon(const DrawTarget& target, float cx, float cy, bool open, const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    {
        PaintScope scope{target};
        BeginStroke(scope, *colour, 1.2f);
        if (!scope.ok()) return;
        const DRAWBOT_PathSuite1* p = target.path_suite;
        // The lower lid, and the upper one when open.
        for (int lid = 0; lid < (open ? 2 : 1); ++lid) {
            const float sign = lid == 0 ? 1.0f : -1.0f;
            for (int k = 0; k <= 8; ++k) {
                const float x = cx - 5.0f + 10.0f * float(k) / 8.0f;
                const float y = cy + sign * 3.2f * std::sin(kPi * float(k) / 8.0f);
                if (k == 0) p->MoveTo(scope.path, x, y);
                else p->LineTo(scope.path, x, y);
            }
        }
        if (!open) {
            for (float u : {0.25f, 0.5f, 0.75f}) {
                const float x = cx - 5.0f + 10.0f * u, y = cy + 3.2f * std::sin(kPi * u);
                Segment(target, scope.path, x, y, x + (u - 0.5f) * 3.0f, y + 2.6f);
            }
        }
        StrokeScope(scope);
    }
    if (open) FillCircle(target, cx, cy, 1.8f, colour);
}

void DrawParentBadge(const DrawTarget& target, DRAWBOT_FontRef font, float font_size, float x, float cy, int parent,
                     const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    {
        PaintScope scope{target};
        BeginStroke(scope, *colour, 1.0f);
        if (scope.ok()) {
            const DRAWBOT_PathSuite1* p = target.path_suite;
            p->MoveTo(scope.path, x + 7.0f, cy - 6.0f);
            p->LineTo(scope.path, x + 7.0f, cy + 2.5f);
            p->LineTo(scope.path, x + 13.0f, cy + 2.5f);
            p->MoveTo(scope.path, x + 10.5f, cy);
            p->LineTo(scope.path, x + 13.0f, cy + 2.5f);
            p->LineTo(scope.path, x + 10.5f, cy + 5.0f);
            StrokeScope(scope);
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "E%d", parent + 1);
    DrawText(target, font, text, 7, x + 15.0f, cy + 0.36f * font_size, kDRAWBOT_TextAlignment_Left,
             kDRAWBOT_TextTruncation_None, 0.0f, *colour);
}

void DrawModifierKindIcon(const DrawTarget& target, int kind, float x, float y, const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    {
        PaintScope scope{target};
        BeginStroke(scope, *colour, 1.3f);
        if (!scope.ok()) return;
        const DRAWBOT_PathSuite1* p = target.path_suite;
        DRAWBOT_PathRef path = scope.path;
        switch (kind) {
        case 0:  // Fluid: three waves
            for (int i = 0; i < 3; ++i) {
                const float yi = y + 3.0f + 4.0f * float(i);
                p->MoveTo(path, x + 1.0f, yi);
                PathBezierTo(p, path, x + 3.0f, yi - 2.5f, x + 5.0f, yi - 2.5f, x + 7.0f, yi);
                PathBezierTo(p, path, x + 9.0f, yi + 2.5f, x + 11.0f, yi + 2.5f, x + 13.0f, yi);
            }
            break;
        case 1:  // Displacement: two rails, a wave between them and two bent posts
            Segment(target, path, x + 1.5f, y + 2.0f, x + 12.5f, y + 2.0f);
            Segment(target, path, x + 1.5f, y + 12.0f, x + 12.5f, y + 12.0f);
            p->MoveTo(path, x + 1.5f, y + 7.0f);
            PathBezierTo(p, path, x + 4.5f, y + 4.5f, x + 8.5f, y + 9.5f, x + 12.5f, y + 7.0f);
            p->MoveTo(path, x + 4.5f, y + 2.0f);
            PathBezierTo(p, path, x + 3.0f, y + 6.0f, x + 6.0f, y + 8.0f, x + 4.5f, y + 12.0f);
            p->MoveTo(path, x + 9.5f, y + 2.0f);
            PathBezierTo(p, path, x + 11.0f, y + 6.0f, x + 8.0f, y + 8.0f, x + 9.5f, y + 12.0f);
            break;
        case 2:  // Force: a downward arrow
            Segment(target, path, x + 7.0f, y + 1.5f, x + 7.0f, y + 12.5f);
            p->MoveTo(path, x + 3.0f, y + 8.5f);
            p->LineTo(path, x + 7.0f, y + 12.5f);
            p->LineTo(path, x + 11.0f, y + 8.5f);
            break;
        case 3:  // Zone: eight ticks about a centre
            Segment(target, path, x + 7.0f, y + 1.0f, x + 7.0f, y + 3.5f);
            Segment(target, path, x + 7.0f, y + 10.5f, x + 7.0f, y + 13.0f);
            Segment(target, path, x + 1.0f, y + 7.0f, x + 3.5f, y + 7.0f);
            Segment(target, path, x + 10.5f, y + 7.0f, x + 13.0f, y + 7.0f);
            Segment(target, path, x + 2.8f, y + 2.8f, x + 4.6f, y + 4.6f);
            Segment(target, path, x + 9.4f, y + 9.4f, x + 11.2f, y + 11.2f);
            Segment(target, path, x + 11.2f, y + 2.8f, x + 9.4f, y + 4.6f);
            Segment(target, path, x + 4.6f, y + 9.4f, x + 2.8f, y + 11.2f);
            break;
        default: {  // Collider: a parallelogram
            const DRAWBOT_PointF32 quad[4] = {{x + 1.0f, y + 11.0f}, {x + 5.0f, y + 3.0f}, {x + 13.0f, y + 3.0f},
                                              {x + 9.0f, y + 11.0f}};
            AddPolygonPath(p, path, quad, 4);
            break;
        }
        }
        StrokeScope(scope);
    }
    if (kind == 3) FillCircle(target, x + 7.0f, y + 7.0f, 2.0f, colour);
}
