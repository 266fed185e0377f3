// The host's drawing service for custom controls: "DRAWBOT Draw Suite" 1,
// "DRAWBOT Supplier Suite" 1, "DRAWBOT Surface Suite" 2 and "DRAWBOT Path
// Suite" 1, drawn with Cairo into a picture of the window area being drawn.
//
// For tests:
// - every surface call is logged (`calls()`): the primitive with its colour,
//   pen width, path as built, text, origin and image, so that a test can ask
//   for exact primitives;
// - every pen, brush, path, font and image the effect makes is issued in the
//   host's ledger ("drawing pen", "drawing brush", "drawing path", "drawing
//   font", "drawing image") and returned by ReleaseObject;
// - any call fails when the host's CallFailures names it ("NewPen",
//   "FillPath", "GetSurface", ...), and a maker can be told to succeed with a
//   null object instead (`GiveNull`).
//
// Text is drawn with the DejaVu Sans font (Debian's fonts-dejavu-core).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "headless/accounting.h"
#include "headless/world.h"
#include "platform/ae_effect.h"
#include "platform/drawbot.h"

namespace headless {

// One step of a path as the effect built it: 'M' and 'L' (x, y), 'C' (three
// points), 'R' (left, top, width, height), 'A' (centre x, y, radius, start,
// sweep) and 'Z'.
struct PathStep {
    char op = 0;
    float v[6] = {0, 0, 0, 0, 0, 0};
};

// One call on the surface, with what it drew.
struct DrawCall {
    std::string call;                 // "PaintRect", "FillPath", "StrokePath", "DrawString", "DrawImage", "Clip", ...
    DRAWBOT_ColorRGBA colour{};       // the rectangle's, brush's or pen's colour
    float width = 0;                  // pen width
    DRAWBOT_FillType fill_type = 0;
    std::vector<PathStep> path;       // the path filled or stroked
    DRAWBOT_RectF32 rect{};           // PaintRect, Clip
    std::string text;                 // DrawString, as UTF-8
    std::string shown;                // DrawString: the text as drawn, after any cut to the truncation width
    std::vector<A_u_short> units;     // DrawString, the UTF-16 code units given
    float font_size = 0;
    DRAWBOT_PointF32 origin{};        // DrawString, DrawImage
    DRAWBOT_TextAlignment alignment = 0;
    DRAWBOT_TextTruncation truncation = 0;
    float truncation_width = 0;
    A_long image_width = 0, image_height = 0;
    DRAWBOT_PixelLayout image_layout = 0;
    float alpha = 0;                  // DrawImage opacity
};

// A line of text for a call: "FillPath rgba(0.22,0.44,0.78,1) M 8 41 L ... Z".
std::string DescribeDrawCall(const DrawCall& call);

// A picture drawn on the service: straight RGBA, 8 bits per channel, row by row.
struct DrawnPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The picture as an 8-bit world (alpha first), for the image writers.
std::unique_ptr<World> PictureWorld(const DrawnPicture& picture);

class DrawingService {
public:
    DrawingService(Ledger* ledger, CallFailures* failures);
    ~DrawingService();
    DrawingService(const DrawingService&) = delete;
    DrawingService& operator=(const DrawingService&) = delete;

    const DRAWBOT_DrawbotSuite1* draw_suite() const;
    const DRAWBOT_SupplierSuite1* supplier_suite() const;
    const DRAWBOT_SurfaceSuite2* surface_suite() const;
    const DRAWBOT_PathSuite1* path_suite() const;

    // Starts drawing a window area (window pixels), the picture first filled
    // with `background`; the drawing reference is valid until End.
    DRAWBOT_DrawRef Begin(const PF_Rect& area, const DRAWBOT_ColorRGBA& background);
    void End();
    bool drawing() const { return drawing_; }
    DRAWBOT_DrawRef draw_ref() const;
    // The supplier and surface of the drawing in progress (tests that call the
    // drawing kit directly use them; the effect gets them from the Draw suite).
    DRAWBOT_SupplierRef supplier_ref() const;
    DRAWBOT_SurfaceRef surface_ref() const;

    // The picture of the drawing in progress or of the last one.
    DrawnPicture Picture() const;
    // The area the picture covers, in window pixels.
    const PF_Rect& area() const { return area_; }

    const std::vector<DrawCall>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Objects made and not yet released, all kinds.
    int LiveObjects() const { return int(live_.size()); }

    // What the supplier answers.
    float default_font_size = 10.0f;
    bool prefers_bgra = false;
    bool supports_text = true;
    // The maker call ("NewPen", "NewBrush", "NewPath", "NewDefaultFont",
    // "NewImageFromBuffer", "GetSupplier", "GetSurface") succeeds with a null result.
    void GiveNull(const std::string& call, bool on = true);

    struct Object;
    struct Canvas;

    // For the suite functions: the live service, the error the call is to
    // return (0 to go on), and the objects behind references.
    static DrawingService* Bound();
    A_Err Check(const char* call);
    bool GivesNull(const char* call) const { return give_null_.count(call) > 0; }
    Object* Find(DRAWBOT_ObjectRef ref, int kind) const;
    Canvas* canvas() const { return canvas_.get(); }
    bool IsDrawRef(DRAWBOT_DrawRef ref) const;
    bool IsSupplierRef(DRAWBOT_SupplierRef ref) const;
    bool IsSurfaceRef(DRAWBOT_SurfaceRef ref) const;
    DRAWBOT_ObjectRef Make(std::unique_ptr<Object> object);
    bool Release(DRAWBOT_ObjectRef ref);
    void Log(DrawCall call) { calls_.push_back(std::move(call)); }

private:
    Ledger* ledger_;
    CallFailures* failures_;
    std::unique_ptr<Canvas> canvas_;
    PF_Rect area_{};
    bool drawing_ = false;
    std::map<Object*, std::unique_ptr<Object>> live_;
    std::set<std::string> give_null_;
    std::vector<DrawCall> calls_;
};

}  // namespace headless
