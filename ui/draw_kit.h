// The drawing kit of the custom controls: the shapes every control draws
// with on the host's DRAWBOT suites during a draw event.
//
// Sections:
//   DrawTarget            what every drawing operation receives
//   Outlines              rounded-rectangle outlines and half-plane clipping
//   Paths                 polygons and Bezier pieces added to a host path
//   Shapes                polygons, circles, the cross, boxes and checkboxes
//   Wires                 plain and dashed Bezier wires, the dimming rule
//   Text                  byte labels widened to the host's UTF-16 text
//
// The kit keeps no state. Each operation makes the pens, brushes and paths it
// needs, draws and releases them before it returns; a host failure or a null
// object only skips that element. Coordinates are float pixels of the control's
// window, y growing downwards. Colours are passed by address; where a colour
// may be null, a null colour leaves that element out.
#pragma once

#include "platform/drawbot.h"
#include "ui/board_model.h"
#include "ui/wire_curve.h"

// The suite tables and references of the draw event in progress, passed along
// unchanged; the calling control gets them from the Draw suite.
struct DrawTarget {
    const DRAWBOT_SurfaceSuite2* surface_suite;
    const DRAWBOT_SupplierSuite1* supplier_suite;
    const DRAWBOT_PathSuite1* path_suite;
    DRAWBOT_SurfaceRef surface;
    DRAWBOT_SupplierRef supplier;
};

// Point lists live on the caller's stack at these sizes.
constexpr int kOutlinePoints = 36;   // a rounded-rectangle outline
constexpr int kClippedPoints = 40;   // a polygon clipped to a half-plane
constexpr int kWireSamples = 49;     // a wire sampled at 48 chords

// Flags of DrawRoundedBox, combined by OR.
enum BoxFlags {
    BoxFlag_DropShadow = 1,
    BoxFlag_Bevel = 2,
    BoxFlag_ThickBorder = 4,  // a border of 1.5 pixels with a halo
};

// ----- Outlines -------------------------------------------------------------

// The outline of a rounded rectangle, clockwise on screen: 4 corner points
// when the radius (capped at half the smaller side) is not positive, else 9
// points per corner arc (36).
int RoundedRectPolygon(float x, float y, float w, float h, float radius, DRAWBOT_PointF32 out[kOutlinePoints]);

// The part of a polygon where a·x + b·y <= c (Sutherland-Hodgman against one
// line); at most 40 points.
int ClipPolygonHalfPlane(const DRAWBOT_PointF32* points, int count, float a, float b, float c,
                         DRAWBOT_PointF32 out[kClippedPoints]);

// ----- Paths ----------------------------------------------------------------

// MoveTo the first point, LineTo each further one, Close.
void AddPolygonPath(const DRAWBOT_PathSuite1* path_suite, DRAWBOT_PathRef path, const DRAWBOT_PointF32* points,
                    int count);
// BezierTo with two control points and the end point.
void PathBezierTo(const DRAWBOT_PathSuite1* path_suite, DRAWBOT_PathRef path, float x1, float y1, float x2, float y2,
                  float x3, float y3);

// A pen or brush with a fresh path, released (path first) when it goes out
// of scope. `ok()` is false when either could not be made; nothing is then held.
struct PaintScope {
    const DrawTarget& target;
    DRAWBOT_ObjectRef tool = nullptr;  // the pen or the brush
    DRAWBOT_PathRef path = nullptr;
    ~PaintScope();
    bool ok() const { return tool != nullptr && path != nullptr; }
};
// Makes the brush of `colour` and a path (`scope.ok()` tells whether both came).
void BeginFill(PaintScope& scope, const DRAWBOT_ColorRGBA& colour);
// Makes the pen of `colour` and `width` and a path.
void BeginStroke(PaintScope& scope, const DRAWBOT_ColorRGBA& colour, float width);
// Fills the scope's path with the winding rule, or strokes it.
void FillScope(const PaintScope& scope);
void StrokeScope(const PaintScope& scope);

// ----- Shapes ---------------------------------------------------------------

// Fills a closed polygon; fewer than 3 points draws nothing.
void FillPolygon(const DrawTarget& target, const DRAWBOT_PointF32* points, int count, const DRAWBOT_ColorRGBA* colour);
void FillCircle(const DrawTarget& target, float cx, float cy, float radius, const DRAWBOT_ColorRGBA* colour);
// Strokes a closed polygon at `width`; fewer than 3 points draws nothing.
void StrokePolygon(const DrawTarget& target, const DRAWBOT_PointF32* points, int count, float width,
                   const DRAWBOT_ColorRGBA* colour);
// The "remove" cross: two diagonals 6 pixels long.
void DrawCross(const DrawTarget& target, float cx, float cy, const DRAWBOT_ColorRGBA* colour);
// Two soft dark layers under a box.
void DrawDropShadow(const DrawTarget& target, float x, float y, float w, float h, float radius);
// The lower 70 percent of a box darkening row by row, and a highlight line on top.
void DrawBevel(const DrawTarget& target, const DRAWBOT_PointF32* outline, int count, float x, float y, float w,
               float h, float radius);
// A box with any of its parts: shadow and bevel (with a fill), fill, colour
// bar (a swatch), border (and halo), label. `font` may be null (no label);
// `max_text_width` 0 sets no limit on the label.
void DrawRoundedBox(const DrawTarget& target, DRAWBOT_FontRef font, float font_size, float x, float y, float w,
                    float h, float radius, int flags, const DRAWBOT_ColorRGBA* fill, const DRAWBOT_ColorRGBA* border,
                    const LookSwatch* swatch, const char* label, const DRAWBOT_ColorRGBA* text_colour, bool centred,
                    float max_text_width);
// A checkbox glyph: an outlined box, or a filled box with a tick.
void DrawCheckbox(const DrawTarget& target, float x, float y, bool checked, const DRAWBOT_ColorRGBA* box_fill,
                  const DRAWBOT_ColorRGBA* mark, const DRAWBOT_ColorRGBA* outline);

// ----- Wires ----------------------------------------------------------------

// A wire stroked as 24 chords; dashed, it shows two chords and skips two from its start.
void DrawBezierWire(const DrawTarget& target, const WireCurve& wire, float width, bool dashed,
                    const DRAWBOT_ColorRGBA* colour);
// Wires that are not emphasised: half desaturated, then darkened to 65 percent.
DRAWBOT_ColorRGBA DimWireColour(const DRAWBOT_ColorRGBA& colour);
// A look's colour at position t (0..1) along its gradient, or its solid colour; alpha 1.
DRAWBOT_ColorRGBA LookColourAt(const LookColour& colour, float t);
// A wire coloured along its length by look `look` of the model: 48 one-chord
// strokes (24 samples in two-chord dashes when dashed), each in the look's
// colour at its middle, the seams closed by a pixel of overlap.
void DrawLookWire(const DrawTarget& target, const WireCurve& wire, float width, bool dashed, const BoardModel& model,
                  A_long look, bool dim);
// The look's colour as a stripe along the upper side of a grey wire of `width`.
void DrawWireStripe(const DrawTarget& target, const WireCurve& wire, float width, const BoardModel& model,
                    A_long look, bool dim);

// ----- Text -----------------------------------------------------------------

// Widens byte text one unit per byte into UTF-16 code units, at most
// `max_chars` of them, and ends it with 0; returns the units written.
int WidenText(const char* text, DRAWBOT_UTF16Char* out, int max_chars);
// The width of byte text at a font size, estimated from the advances of a
// wide sans-serif face (the drawing suites cannot measure text): a text that
// fits by this estimate fits in the faces hosts draw with.
float EstimateTextWidth(const char* text, float font_size);
// The label to draw in `width` pixels: `label` when it fits, else
// `short_label` ("E1" for "Emitter 1"), which is then drawn whole, as a cut
// label would lose the number or letter that tells it from its neighbours.
// With no short form, `label` (cut as usual). `*cut_width` becomes 0 (no cut)
// for the short form and stays as it was otherwise.
const char* FittingLabel(const char* label, const char* short_label, float font_size, float* cut_width);
// Draws byte text (at most `max_chars` characters) in `colour` with DrawString.
void DrawText(const DrawTarget& target, DRAWBOT_FontRef font, const char* text, int max_chars, float x, float y,
              DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation, float truncation_width,
              const DRAWBOT_ColorRGBA& colour);
