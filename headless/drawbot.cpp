#include "headless/drawbot.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace headless {

namespace {

constexpr A_Err kBadRef = PF_Err_BAD_CALLBACK_PARAM;
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum ObjectKind { kPen = 0, kBrush, kPath, kFont, kImage };
constexpr const char* kKindNames[] = {"drawing pen", "drawing brush", "drawing path", "drawing font",
                                      "drawing image"};

std::atomic<DrawingService*> g_service{nullptr};

// UTF-16 code units (ending in 0) as UTF-8; lone surrogates become U+FFFD.
std::string Utf8FromUnits(const std::vector<A_u_short>& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Byte offsets at which each UTF-8 character of `s` starts.
std::vector<size_t> CharacterStarts(const std::string& s)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

std::string Number(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// How many numbers a path step carries.
int PathStepArgs(char op)
{
    switch (op) {
    case 'M':
    case 'L': return 2;
    case 'C': return 6;
    case 'R': return 4;
    case 'A': return 5;
    default: return 0;
    }
}

std::string Colour(const DRAWBOT_ColorRGBA& c)
{
    return "rgba(" + Number(c.red) + "," + Number(c.green) + "," + Number(c.blue) + "," + Number(c.alpha) + ")";
}

}  // namespace

struct DrawingService::Object {
    int kind = 0;
    DRAWBOT_ColorRGBA colour{};
    float size = 0;                  // pen width, font size
    std::vector<PathStep> steps;     // paths
    cairo_surface_t* image = nullptr;  // images, premultiplied
    A_long width = 0, height = 0;
    DRAWBOT_PixelLayout layout = 0;
    ~Object()
    {
        if (image) cairo_surface_destroy(image);
    }
};

struct DrawingService::Canvas {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int states = 0;  // pushed and not yet popped
    // The addresses of these stand for the drawing, supplier and surface references.
    char draw_token = 0, supplier_token = 0, surface_token = 0;
    ~Canvas()
    {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

void SetColour(cairo_t* cr, const DRAWBOT_ColorRGBA& c)
{
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void ReplayPath(cairo_t* cr, const std::vector<PathStep>& steps)
{
    constexpr double kDegrees = 3.14159265358979323846 / 180.0;
    cairo_new_path(cr);
    for (const PathStep& s : steps) {
        switch (s.op) {
        case 'M': cairo_move_to(cr, s.v[0], s.v[1]); break;
        case 'L': cairo_line_to(cr, s.v[0], s.v[1]); break;
        case 'C': cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]); break;
        case 'R': cairo_rectangle(cr, s.v[0], s.v[1], s.v[2], s.v[3]); break;
        case 'A': {
            const double a0 = double(s.v[3]) * kDegrees, a1 = double(s.v[3] + s.v[4]) * kDegrees;
            if (s.v[4] >= 0) cairo_arc(cr, s.v[0], s.v[1], s.v[2], a0, a1);
            else cairo_arc_negative(cr, s.v[0], s.v[1], s.v[2], a0, a1);
            break;
        }
        case 'Z': cairo_close_path(cr); break;
        default: break;
        }
    }
}

// ----- Draw suite -----------------------------------------------------------

DRAWBOT_Err GetSupplier(DRAWBOT_DrawRef draw, DRAWBOT_SupplierRef* supplier)
{
    DrawingService* s = DrawingService::Bound();
    if (!s || !supplier) return kBadRef;
    if (A_Err err = s->Check("GetSupplier")) return err;
    if (!s->IsDrawRef(draw)) return kBadRef;
    *supplier = s->GivesNull("GetSupplier") ? nullptr : s->supplier_ref();
    return PF_Err_NONE;
}

DRAWBOT_Err GetSurface(DRAWBOT_DrawRef draw, DRAWBOT_SurfaceRef* surface)
{
    DrawingService* s = DrawingService::Bound();
    if (!s || !surface) return kBadRef;
    if (A_Err err = s->Check("GetSurface")) return err;
    if (!s->IsDrawRef(draw)) return kBadRef;
    *surface = s->GivesNull("GetSurface") ? nullptr : s->surface_ref();
    return PF_Err_NONE;
}

// ----- Supplier suite -------------------------------------------------------

// The service and the check of a maker call on a supplier.
DrawingService* EnterSupplier(const char* call, DRAWBOT_SupplierRef supplier, const void* out, A_Err* err)
{
    DrawingService* s = DrawingService::Bound();
    *err = kBadRef;
    if (!s || !out || !s->IsSupplierRef(supplier)) return nullptr;
    *err = s->Check(call);
    return *err ? nullptr : s;
}

DRAWBOT_ObjectRef MakeObject(DrawingService* s, const char* call, std::unique_ptr<DrawingService::Object> object)
{
    if (s->GivesNull(call)) return nullptr;
    return s->Make(std::move(object));
}

DRAWBOT_Err NewPen(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size, DRAWBOT_PenRef* pen)
{
    A_Err err;
    DrawingService* s = EnterSupplier("NewPen", supplier, pen, &err);
    if (!s || !color) return s ? kBadRef : err;
    auto o = std::make_unique<DrawingService::Object>();
    o->kind = kPen;
    o->colour = *color;
    o->size = size;
    *pen = MakeObject(s, "NewPen", std::move(o));
    return PF_Err_NONE;
}

DRAWBOT_Err NewBrush(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* brush)
{
    A_Err err;
    DrawingService* s = EnterSupplier("NewBrush", supplier, brush, &err);
    if (!s || !color) return s ? kBadRef : err;
    auto o = std::make_unique<DrawingService::Object>();
    o->kind = kBrush;
    o->colour = *color;
    *brush = MakeObject(s, "NewBrush", std::move(o));
    return PF_Err_NONE;
}

DRAWBOT_Err SupportsText(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports)
{
    A_Err err;
    DrawingService* s = EnterSupplier("SupportsText", supplier, supports, &err);
    if (!s) return err;
    *supports = s->supports_text ? 1 : 0;
    return PF_Err_NONE;
}

DRAWBOT_Err GetDefaultFontSize(DRAWBOT_SupplierRef supplier, float* size)
{
    A_Err err;
    DrawingService* s = EnterSupplier("GetDefaultFontSize", supplier, size, &err);
    if (!s) return err;
    *size = s->default_font_size;
    return PF_Err_NONE;
}

DRAWBOT_Err NewDefaultFont(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font)
{
    A_Err err;
    DrawingService* s = EnterSupplier("NewDefaultFont", supplier, font, &err);
    if (!s) return err;
    if (!(size > 0.0f)) return kBadRef;
    auto o = std::make_unique<DrawingService::Object>();
    o->kind = kFont;
    o->size = size;
    *font = MakeObject(s, "NewDefaultFont", std::move(o));
    return PF_Err_NONE;
}

// Premultiplied Cairo pixels from straight or premultiplied 32-bit ARGB or BGRA bytes.
cairo_surface_t* ImageFromBytes(A_long width, A_long height, A_long row_bytes, DRAWBOT_PixelLayout layout,
                                const unsigned char* data)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_surface_flush(image);
    unsigned char* dst = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const bool bgra = layout == kDRAWBOT_PixelLayout_32BGRA_Straight || layout == kDRAWBOT_PixelLayout_32BGRA_Premul;
    const bool premul = layout == kDRAWBOT_PixelLayout_32ARGB_Premul || layout == kDRAWBOT_PixelLayout_32BGRA_Premul;
    for (A_long y = 0; y < height; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(row_bytes);
        auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(stride));
        for (A_long x = 0; x < width; ++x) {
            const unsigned char* p = row + 4 * x;
            unsigned a = bgra ? p[3] : p[0], r = bgra ? p[2] : p[1], g = bgra ? p[1] : p[2], b = bgra ? p[0] : p[3];
            if (!premul) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(image);
    return image;
}

DRAWBOT_Err NewImageFromBuffer(DRAWBOT_SupplierRef supplier, A_long width, A_long height, A_long row_bytes,
                               DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* image)
{
    A_Err err;
    DrawingService* s = EnterSupplier("NewImageFromBuffer", supplier, image, &err);
    if (!s) return err;
    if (!data || width <= 0 || height <= 0 || width > 4096 || height > 4096 || row_bytes < 4 * width ||
        layout < kDRAWBOT_PixelLayout_32ARGB_Straight || layout > kDRAWBOT_PixelLayout_32BGRA_Premul) {
        return kBadRef;
    }
    auto o = std::make_unique<DrawingService::Object>();
    o->kind = kImage;
    o->width = width;
    o->height = height;
    o->layout = layout;
    o->image = ImageFromBytes(width, height, row_bytes, layout, static_cast<const unsigned char*>(data));
    if (!o->image) return PF_Err_OUT_OF_MEMORY;
    *image = MakeObject(s, "NewImageFromBuffer", std::move(o));
    return PF_Err_NONE;
}

DRAWBOT_Err NewPath(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path)
{
    A_Err err;
    DrawingService* s = EnterSupplier("NewPath", supplier, path, &err);
    if (!s) return err;
    auto o = std::make_unique<DrawingService::Object>();
    o->kind = kPath;
    *path = MakeObject(s, "NewPath", std::move(o));
    return PF_Err_NONE;
}

DRAWBOT_Err SupportsPixelLayoutBGRA(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports)
{
    A_Err err;
    DrawingService* s = EnterSupplier("SupportsPixelLayoutBGRA", supplier, supports, &err);
    if (!s) return err;
    *supports = 1;
    return PF_Err_NONE;
}

DRAWBOT_Err PrefersPixelLayoutBGRA(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* prefers)
{
    A_Err err;
    DrawingService* s = EnterSupplier("PrefersPixelLayoutBGRA", supplier, prefers, &err);
    if (!s) return err;
    *prefers = s->prefers_bgra ? 1 : 0;
    return PF_Err_NONE;
}

DRAWBOT_Err ReleaseObject(DRAWBOT_ObjectRef object)
{
    DrawingService* s = DrawingService::Bound();
    if (!s) return kBadRef;
    if (A_Err err = s->Check("ReleaseObject")) return err;
    return s->Release(object) ? PF_Err_NONE : kBadRef;
}

// ----- Surface suite --------------------------------------------------------

// The service and Cairo context of a surface call, or null with *err set.
DrawingService* EnterSurface(const char* call, DRAWBOT_SurfaceRef surface, A_Err* err)
{
    DrawingService* s = DrawingService::Bound();
    *err = kBadRef;
    if (!s || !s->IsSurfaceRef(surface) || !s->drawing()) return nullptr;
    *err = s->Check(call);
    return *err ? nullptr : s;
}

DRAWBOT_Err PushStateStack(DRAWBOT_SurfaceRef surface)
{
    A_Err err;
    DrawingService* s = EnterSurface("PushStateStack", surface, &err);
    if (!s) return err;
    cairo_save(s->canvas()->cr);
    ++s->canvas()->states;
    DrawCall c;
    c.call = "PushStateStack";
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err PopStateStack(DRAWBOT_SurfaceRef surface)
{
    A_Err err;
    DrawingService* s = EnterSurface("PopStateStack", surface, &err);
    if (!s) return err;
    if (s->canvas()->states == 0) return kBadRef;
    cairo_restore(s->canvas()->cr);
    --s->canvas()->states;
    DrawCall c;
    c.call = "PopStateStack";
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err PaintRect(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect)
{
    A_Err err;
    DrawingService* s = EnterSurface("PaintRect", surface, &err);
    if (!s) return err;
    if (!color || !rect) return kBadRef;
    cairo_t* cr = s->canvas()->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->left, rect->top, rect->width, rect->height);
    SetColour(cr, *color);
    cairo_fill(cr);
    DrawCall c;
    c.call = "PaintRect";
    c.colour = *color;
    c.rect = *rect;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err FillPath(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                     DRAWBOT_FillType fill_type)
{
    A_Err err;
    DrawingService* s = EnterSurface("FillPath", surface, &err);
    if (!s) return err;
    const DrawingService::Object* b = s->Find(brush, kBrush);
    const DrawingService::Object* p = s->Find(path, kPath);
    if (!b || !p) return kBadRef;
    cairo_t* cr = s->canvas()->cr;
    ReplayPath(cr, p->steps);
    cairo_set_fill_rule(cr, fill_type == kDRAWBOT_FillType_EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    SetColour(cr, b->colour);
    cairo_fill(cr);
    DrawCall c;
    c.call = "FillPath";
    c.colour = b->colour;
    c.fill_type = fill_type;
    c.path = p->steps;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err StrokePath(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path)
{
    A_Err err;
    DrawingService* s = EnterSurface("StrokePath", surface, &err);
    if (!s) return err;
    const DrawingService::Object* q = s->Find(pen, kPen);
    const DrawingService::Object* p = s->Find(path, kPath);
    if (!q || !p) return kBadRef;
    cairo_t* cr = s->canvas()->cr;
    ReplayPath(cr, p->steps);
    cairo_set_line_width(cr, q->size);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetColour(cr, q->colour);
    cairo_stroke(cr);
    DrawCall c;
    c.call = "StrokePath";
    c.colour = q->colour;
    c.width = q->size;
    c.path = p->steps;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err Clip(DRAWBOT_SurfaceRef surface, DRAWBOT_SupplierRef supplier, const DRAWBOT_RectF32* rect)
{
    A_Err err;
    DrawingService* s = EnterSurface("Clip", surface, &err);
    if (!s) return err;
    if (!rect || !s->IsSupplierRef(supplier)) return kBadRef;
    cairo_t* cr = s->canvas()->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->left, rect->top, rect->width, rect->height);
    cairo_clip(cr);
    DrawCall c;
    c.call = "Clip";
    c.rect = *rect;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

// The text face, made once for the process from Debian's DejaVu Sans file
// (read with FreeType, so that the glyphs never depend on the font
// configuration); null when the file is missing.
cairo_font_face_t* TextFace()
{
    static cairo_font_face_t* const face = [] {
        FT_Library library = nullptr;
        FT_Face ft_face = nullptr;
        if (FT_Init_FreeType(&library) != 0) return static_cast<cairo_font_face_t*>(nullptr);
        if (FT_New_Face(library, kFontFile, 0, &ft_face) != 0) {
            FT_Done_FreeType(library);
            return static_cast<cairo_font_face_t*>(nullptr);
        }
        return cairo_ft_font_face_create_for_ft_face(ft_face, 0);
    }();
    return face;
}

void SelectFont(cairo_t* cr, float size)
{
    if (cairo_font_face_t* face = TextFace()) {
        cairo_set_font_face(cr, face);
    } else {
        cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_set_font_size(cr, size);
    // Unhinted outlines with grey antialiasing: the same glyphs on every machine.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

double TextAdvance(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// The text cut at its end to fit `width` pixels, with "…" when asked.
std::string Truncate(cairo_t* cr, const std::string& text, float width, bool ellipsis)
{
    if (TextAdvance(cr, text) <= width) return text;
    const std::string mark = ellipsis ? "\xE2\x80\xA6" : "";
    const std::vector<size_t> starts = CharacterStarts(text);
    for (size_t n = starts.size(); n-- > 0;) {
        const std::string cut = text.substr(0, starts[n]) + mark;
        if (TextAdvance(cr, cut) <= width) return cut;
    }
    return std::string();
}

DRAWBOT_Err DrawString(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                       const DRAWBOT_UTF16Char* text, const DRAWBOT_PointF32* origin, DRAWBOT_TextAlignment alignment,
                       DRAWBOT_TextTruncation truncation, float truncation_width)
{
    A_Err err;
    DrawingService* s = EnterSurface("DrawString", surface, &err);
    if (!s) return err;
    const DrawingService::Object* b = s->Find(brush, kBrush);
    const DrawingService::Object* f = s->Find(font, kFont);
    if (!b || !f || !text || !origin) return kBadRef;
    DrawCall c;
    c.call = "DrawString";
    for (size_t i = 0; text[i] != 0 && i < 4096; ++i) c.units.push_back(text[i]);
    c.text = Utf8FromUnits(c.units);
    c.colour = b->colour;
    c.font_size = f->size;
    c.origin = *origin;
    c.alignment = alignment;
    c.truncation = truncation;
    c.truncation_width = truncation_width;

    cairo_t* cr = s->canvas()->cr;
    SelectFont(cr, f->size);
    std::string shown = c.text;
    if (truncation != kDRAWBOT_TextTruncation_None && truncation_width > 0.0f) {
        shown = Truncate(cr, shown, truncation_width, truncation == kDRAWBOT_TextTruncation_EndEllipsis);
    }
    double x = origin->x;
    const double advance = TextAdvance(cr, shown);
    if (alignment == kDRAWBOT_TextAlignment_Center) x -= advance / 2.0;
    else if (alignment == kDRAWBOT_TextAlignment_Right) x -= advance;
    cairo_new_path(cr);
    cairo_move_to(cr, x, origin->y);
    SetColour(cr, b->colour);
    cairo_show_text(cr, shown.c_str());
    c.shown = shown;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err DrawImage(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin, float alpha)
{
    A_Err err;
    DrawingService* s = EnterSurface("DrawImage", surface, &err);
    if (!s) return err;
    const DrawingService::Object* im = s->Find(image, kImage);
    if (!im || !origin) return kBadRef;
    cairo_t* cr = s->canvas()->cr;
    cairo_new_path(cr);
    cairo_set_source_surface(cr, im->image, origin->x, origin->y);
    cairo_paint_with_alpha(cr, alpha);
    DrawCall c;
    c.call = "DrawImage";
    c.origin = *origin;
    c.alpha = alpha;
    c.image_width = im->width;
    c.image_height = im->height;
    c.image_layout = im->layout;
    s->Log(std::move(c));
    return PF_Err_NONE;
}

DRAWBOT_Err Flush(DRAWBOT_SurfaceRef surface)
{
    A_Err err;
    DrawingService* s = EnterSurface("Flush", surface, &err);
    if (!s) return err;
    cairo_surface_flush(s->canvas()->surface);
    return PF_Err_NONE;
}

// ----- Path suite -----------------------------------------------------------

// The path behind a reference, or null with *err set.
DrawingService::Object* EnterPath(const char* call, DRAWBOT_PathRef path, A_Err* err)
{
    DrawingService* s = DrawingService::Bound();
    *err = kBadRef;
    if (!s) return nullptr;
    DrawingService::Object* p = s->Find(path, kPath);
    if (!p) return nullptr;
    *err = s->Check(call);
    return *err ? nullptr : p;
}

DRAWBOT_Err AddStep(const char* call, DRAWBOT_PathRef path, PathStep step)
{
    A_Err err;
    DrawingService::Object* p = EnterPath(call, path, &err);
    if (!p) return err;
    p->steps.push_back(step);
    return PF_Err_NONE;
}

DRAWBOT_Err MoveTo(DRAWBOT_PathRef path, float x, float y)
{
    return AddStep("MoveTo", path, {'M', {x, y, 0, 0, 0, 0}});
}

DRAWBOT_Err LineTo(DRAWBOT_PathRef path, float x, float y)
{
    return AddStep("LineTo", path, {'L', {x, y, 0, 0, 0, 0}});
}

DRAWBOT_Err BezierTo(DRAWBOT_PathRef path, const DRAWBOT_PointF32* p1, const DRAWBOT_PointF32* p2,
                     const DRAWBOT_PointF32* p3)
{
    if (!p1 || !p2 || !p3) return kBadRef;
    return AddStep("BezierTo", path, {'C', {p1->x, p1->y, p2->x, p2->y, p3->x, p3->y}});
}

DRAWBOT_Err AddRect(DRAWBOT_PathRef path, const DRAWBOT_RectF32* rect)
{
    if (!rect) return kBadRef;
    return AddStep("AddRect", path, {'R', {rect->left, rect->top, rect->width, rect->height, 0, 0}});
}

DRAWBOT_Err AddArc(DRAWBOT_PathRef path, const DRAWBOT_PointF32* center, float radius, float start_angle, float sweep)
{
    if (!center) return kBadRef;
    return AddStep("AddArc", path, {'A', {center->x, center->y, radius, start_angle, sweep, 0}});
}

DRAWBOT_Err Close(DRAWBOT_PathRef path)
{
    return AddStep("Close", path, {'Z', {0, 0, 0, 0, 0, 0}});
}

const DRAWBOT_DrawbotSuite1 kDrawSuite = {&GetSupplier, &GetSurface};
const DRAWBOT_SupplierSuite1 kSupplierSuite = {&NewPen,  &NewBrush,
                                               &SupportsText, &GetDefaultFontSize,
                                               &NewDefaultFont, &NewImageFromBuffer,
                                               &NewPath, &SupportsPixelLayoutBGRA,
                                               &PrefersPixelLayoutBGRA, &ReleaseObject};
const DRAWBOT_SurfaceSuite2 kSurfaceSuite = {&PushStateStack, &PopStateStack, &PaintRect, &FillPath, &StrokePath,
                                             &Clip,           &DrawString,    &DrawImage, &Flush};
const DRAWBOT_PathSuite1 kPathSuite = {&MoveTo, &LineTo, &BezierTo, &AddRect, &AddArc, &Close};

}  // namespace

std::string DescribeDrawCall(const DrawCall& c)
{
    std::string s = c.call;
    if (c.call == "PaintRect" || c.call == "Clip") {
        if (c.call == "PaintRect") s += " " + Colour(c.colour);
        s += " " + Number(c.rect.left) + " " + Number(c.rect.top) + " " + Number(c.rect.width) + " " +
             Number(c.rect.height);
    } else if (c.call == "FillPath" || c.call == "StrokePath") {
        s += " " + Colour(c.colour);
        if (c.call == "StrokePath") s += " width " + Number(c.width);
        for (const PathStep& step : c.path) {
            s += std::string(" ") + step.op;
            for (int i = 0; i < PathStepArgs(step.op); ++i) s += " " + Number(step.v[i]);
        }
    } else if (c.call == "DrawString") {
        s += " " + Colour(c.colour) + " \"" + c.text + "\" at " + Number(c.origin.x) + " " + Number(c.origin.y) +
             " size " + Number(c.font_size) + " align " + std::to_string(c.alignment);
        if (c.truncation != kDRAWBOT_TextTruncation_None) {
            s += " cut " + std::to_string(c.truncation) + " " + Number(c.truncation_width);
        }
    } else if (c.call == "DrawImage") {
        s += " " + std::to_string(c.image_width) + "x" + std::to_string(c.image_height) + " layout " +
             std::to_string(c.image_layout) + " at " + Number(c.origin.x) + " " + Number(c.origin.y) + " alpha " +
             Number(c.alpha);
    }
    return s;
}

DrawingService::DrawingService(Ledger* ledger, CallFailures* failures) : ledger_(ledger), failures_(failures)
{
    g_service.store(this);
}

DrawingService::~DrawingService()
{
    DrawingService* self = this;
    g_service.compare_exchange_strong(self, nullptr);
}

DrawingService* DrawingService::Bound()
{
    return g_service.load();
}

const DRAWBOT_DrawbotSuite1* DrawingService::draw_suite() const { return &kDrawSuite; }
const DRAWBOT_SupplierSuite1* DrawingService::supplier_suite() const { return &kSupplierSuite; }
const DRAWBOT_SurfaceSuite2* DrawingService::surface_suite() const { return &kSurfaceSuite; }
const DRAWBOT_PathSuite1* DrawingService::path_suite() const { return &kPathSuite; }

DRAWBOT_DrawRef DrawingService::Begin(const PF_Rect& area, const DRAWBOT_ColorRGBA& background)
{
    End();
    auto canvas = std::make_unique<Canvas>();
    const int w = std::max(1, int(area.right - area.left)), h = std::max(1, int(area.bottom - area.top));
    canvas->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    canvas->cr = cairo_create(canvas->surface);
    // Window pixels: the picture's top-left corner is the area's.
    cairo_translate(canvas->cr, -double(area.left), -double(area.top));
    cairo_rectangle(canvas->cr, area.left, area.top, w, h);
    SetColour(canvas->cr, background);
    cairo_fill(canvas->cr);
    canvas_ = std::move(canvas);
    area_ = area;
    drawing_ = true;
    return draw_ref();
}

void DrawingService::End()
{
    if (!canvas_) return;
    while (canvas_->states > 0) {
        cairo_restore(canvas_->cr);
        --canvas_->states;
    }
    cairo_surface_flush(canvas_->surface);
    drawing_ = false;
}

DRAWBOT_DrawRef DrawingService::draw_ref() const
{
    return canvas_ ? reinterpret_cast<DRAWBOT_DrawRef>(&canvas_->draw_token) : nullptr;
}

DRAWBOT_SupplierRef DrawingService::supplier_ref() const
{
    return canvas_ ? reinterpret_cast<DRAWBOT_SupplierRef>(&canvas_->supplier_token) : nullptr;
}

DRAWBOT_SurfaceRef DrawingService::surface_ref() const
{
    return canvas_ ? reinterpret_cast<DRAWBOT_SurfaceRef>(&canvas_->surface_token) : nullptr;
}

bool DrawingService::IsDrawRef(DRAWBOT_DrawRef ref) const
{
    return drawing_ && ref && ref == draw_ref();
}

bool DrawingService::IsSupplierRef(DRAWBOT_SupplierRef ref) const
{
    return drawing_ && ref && ref == supplier_ref();
}

bool DrawingService::IsSurfaceRef(DRAWBOT_SurfaceRef ref) const
{
    return drawing_ && ref && ref == surface_ref();
}

DrawnPicture DrawingService::Picture() const
{
    DrawnPicture p;
    if (!canvas_) return p;
    cairo_surface_flush(canvas_->surface);
    p.width = cairo_image_surface_get_width(canvas_->surface);
    p.height = cairo_image_surface_get_height(canvas_->surface);
    const int stride = cairo_image_surface_get_stride(canvas_->surface);
    const unsigned char* data = cairo_image_surface_get_data(canvas_->surface);
    p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = row[x];
            const unsigned a = v >> 24;
            unsigned rgb[3] = {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
            unsigned char* out = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
            for (int k = 0; k < 3; ++k) out[k] = a ? (unsigned char)std::min(255u, (rgb[k] * 255 + a / 2) / a) : 0;
            out[3] = (unsigned char)a;
        }
    }
    return p;
}

std::unique_ptr<World> PictureWorld(const DrawnPicture& picture)
{
    std::unique_ptr<World> world = NewWorld(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<PF_Pixel8*>(static_cast<char*>(world->def.data) + y * world->def.rowbytes);
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            row[x] = {p[3], p[0], p[1], p[2]};
        }
    }
    return world;
}

void DrawingService::GiveNull(const std::string& call, bool on)
{
    if (on) give_null_.insert(call);
    else give_null_.erase(call);
}

A_Err DrawingService::Check(const char* call)
{
    return failures_ ? failures_->Check(call) : 0;
}

DrawingService::Object* DrawingService::Find(DRAWBOT_ObjectRef ref, int kind) const
{
    auto it = live_.find(reinterpret_cast<Object*>(ref));
    if (it == live_.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

DRAWBOT_ObjectRef DrawingService::Make(std::unique_ptr<Object> object)
{
    Object* o = object.get();
    if (ledger_) ledger_->Issue(kKindNames[o->kind], o);
    live_[o] = std::move(object);
    return reinterpret_cast<DRAWBOT_ObjectRef>(o);
}

bool DrawingService::Release(DRAWBOT_ObjectRef ref)
{
    auto it = live_.find(reinterpret_cast<Object*>(ref));
    if (it == live_.end()) {
        // Counted as a bad return: released twice, or never made here.
        if (ledger_) ledger_->Return("drawing object", ref);
        return false;
    }
    if (ledger_) ledger_->Return(kKindNames[it->second->kind], it->first);
    live_.erase(it);
    return true;
}

}  // namespace headless
