// The host's vector drawing service for custom controls (DRAWBOT): during a
// draw event the effect gets a drawing reference, from it a supplier (which
// makes pens, brushes, paths, fonts and images) and a surface (which paints
// them), and builds paths with the path suite. Every object a supplier makes
// is given back with ReleaseObject.
//
// Coordinates are 32-bit float pixels of the control's window, y growing
// downwards; angles are in degrees.
#pragma once

#include "platform/ae_base.h"

typedef A_long DRAWBOT_Err;  // 0 on success, else a host error code
typedef A_u_char DRAWBOT_Boolean;
typedef A_u_short DRAWBOT_UTF16Char;

// Opaque references handed out by the host.
struct DRAWBOT_OpaqueDraw;
struct DRAWBOT_OpaqueSupplier;
struct DRAWBOT_OpaqueSurface;
struct DRAWBOT_OpaqueObject;
typedef DRAWBOT_OpaqueDraw* DRAWBOT_DrawRef;
typedef DRAWBOT_OpaqueSupplier* DRAWBOT_SupplierRef;
typedef DRAWBOT_OpaqueSurface* DRAWBOT_SurfaceRef;
// Pens, brushes, paths, fonts and images are objects of the supplier.
typedef DRAWBOT_OpaqueObject* DRAWBOT_ObjectRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;
typedef DRAWBOT_ObjectRef DRAWBOT_ImageRef;

// Straight colour, each channel 0..1.
struct DRAWBOT_ColorRGBA {
    float red, green, blue, alpha;
};
static_assert(sizeof(DRAWBOT_ColorRGBA) == 16);

struct DRAWBOT_PointF32 {
    float x, y;
};

struct DRAWBOT_RectF32 {
    float left, top, width, height;
};

// The byte order of one pixel in an image buffer, and whether its colour is
// premultiplied by alpha.
typedef A_long DRAWBOT_PixelLayout;
enum {
    kDRAWBOT_PixelLayout_24RGB = 0,
    kDRAWBOT_PixelLayout_24BGR = 1,
    kDRAWBOT_PixelLayout_32RGB = 2,
    kDRAWBOT_PixelLayout_32BGR = 3,
    kDRAWBOT_PixelLayout_32ARGB_Straight = 4,
    kDRAWBOT_PixelLayout_32ARGB_Premul = 5,
    kDRAWBOT_PixelLayout_32BGRA_Straight = 6,
    kDRAWBOT_PixelLayout_32BGRA_Premul = 7,
};

typedef A_long DRAWBOT_TextAlignment;
enum {
    kDRAWBOT_TextAlignment_Left = 0,
    kDRAWBOT_TextAlignment_Center = 1,
    kDRAWBOT_TextAlignment_Right = 2,
};

typedef A_long DRAWBOT_TextTruncation;
enum {
    kDRAWBOT_TextTruncation_None = 0,
    kDRAWBOT_TextTruncation_End = 1,
    kDRAWBOT_TextTruncation_EndEllipsis = 2,
};

typedef A_long DRAWBOT_FillType;
enum {
    kDRAWBOT_FillType_EvenOdd = 0,
    kDRAWBOT_FillType_Winding = 1,
};

// ---------------------------------------------------------------------------

#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuiteVersion1 1

struct DRAWBOT_DrawbotSuite1 {
    DRAWBOT_Err (*GetSupplier)(DRAWBOT_DrawRef draw, DRAWBOT_SupplierRef* supplier);
    DRAWBOT_Err (*GetSurface)(DRAWBOT_DrawRef draw, DRAWBOT_SurfaceRef* surface);
};

#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuiteVersion1 1

struct DRAWBOT_SupplierSuite1 {
    // A pen strokes paths at `size` pixels wide.
    DRAWBOT_Err (*NewPen)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size,
                          DRAWBOT_PenRef* pen);
    DRAWBOT_Err (*NewBrush)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* brush);
    DRAWBOT_Err (*SupportsText)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports);
    // The size in pixels of the host's interface font.
    DRAWBOT_Err (*GetDefaultFontSize)(DRAWBOT_SupplierRef supplier, float* size);
    DRAWBOT_Err (*NewDefaultFont)(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font);
    // An image copied from `width` × `height` pixels of `row_bytes` bytes per row.
    DRAWBOT_Err (*NewImageFromBuffer)(DRAWBOT_SupplierRef supplier, A_long width, A_long height, A_long row_bytes,
                                      DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* image);
    DRAWBOT_Err (*NewPath)(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path);
    DRAWBOT_Err (*SupportsPixelLayoutBGRA)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports);
    // True when BGRA images are drawn without conversion.
    DRAWBOT_Err (*PrefersPixelLayoutBGRA)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* prefers);
    DRAWBOT_Err (*ReleaseObject)(DRAWBOT_ObjectRef object);
};

#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuiteVersion2 2

struct DRAWBOT_SurfaceSuite2 {
    DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef surface);
    DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef surface);
    // Fills a rectangle with a colour.
    DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect);
    DRAWBOT_Err (*FillPath)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                            DRAWBOT_FillType fill_type);
    DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
    // Limits drawing to a rectangle until the state is popped.
    DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef surface, DRAWBOT_SupplierRef supplier, const DRAWBOT_RectF32* rect);
    // Text of UTF-16 code units ending in 0; `origin` is on the baseline at
    // the left end, the centre or the right end by `alignment`; with a
    // truncation the text is cut to `truncation_width` pixels.
    DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                              const DRAWBOT_UTF16Char* text, const DRAWBOT_PointF32* origin,
                              DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation,
                              float truncation_width);
    // Draws an image with its top-left corner at `origin`, at an opacity of `alpha`.
    DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                             float alpha);
    DRAWBOT_Err (*Flush)(DRAWBOT_SurfaceRef surface);
};

#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"
#define kDRAWBOT_PathSuiteVersion1 1

struct DRAWBOT_PathSuite1 {
    DRAWBOT_Err (*MoveTo)(DRAWBOT_PathRef path, float x, float y);
    DRAWBOT_Err (*LineTo)(DRAWBOT_PathRef path, float x, float y);
    // A cubic Bezier from the current point through two control points to `point3`.
    DRAWBOT_Err (*BezierTo)(DRAWBOT_PathRef path, const DRAWBOT_PointF32* point1, const DRAWBOT_PointF32* point2,
                            const DRAWBOT_PointF32* point3);
    DRAWBOT_Err (*AddRect)(DRAWBOT_PathRef path, const DRAWBOT_RectF32* rect);
    // An arc about `center` from `start_angle` over `sweep` degrees (clockwise
    // on screen for a positive sweep).
    DRAWBOT_Err (*AddArc)(DRAWBOT_PathRef path, const DRAWBOT_PointF32* center, float radius, float start_angle,
                          float sweep);
    DRAWBOT_Err (*Close)(DRAWBOT_PathRef path);
};
