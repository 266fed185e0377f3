/*
 * Strokes the small line icons of the board's rows and paints the 14 × 14 preview tile of a look.
 * Each icon builds its path inside a PaintScope, strokes it with StrokeScope and closes the scope
 * before any filled dot or text follows. A preview is a thumbnail of the look's texture layer, a
 * placeholder when that thumbnail fails, or a particle rasterised into a local buffer. The first
 * and last of these share one image upload. Nothing is kept between calls.
 */
#include "ui/board_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/stream_queries.h"
#include "render/raster.h"
#include "ui/look_thumbnails.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Only appends to the path: nothing shows until the caller strokes it. The MoveTo starts a new
// subpath, so successive segments are not joined to each other.
void Segment(const DrawTarget& t, DRAWBOT_PathRef path, float x0, float y0, float x1, float y1)
{
    t.path_suite->MoveTo(path, x0, y0);
    t.path_suite->LineTo(path, x1, y1);
}

}  // namespace

// The icon is 10 wide and centred on (cx, cy). Each lid is half a sine wave sampled at nine
// points: k = 0 and 8 give the corners on cy, and k = 4 gives the extreme, 3.2 from cy.
void DrawEyeIcon(const DrawTarget& target, float cx, float cy, bool open, const DRAWBOT_ColorRGBA* colour)
{
    if (!colour) return;
    {
        PaintScope scope{target};
        BeginStroke(scope, *colour, 1.2f);
        // Leaves the whole function, so an open eye never shows a pupil without its lids.
        if (!scope.ok()) return;
        const DRAWBOT_PathSuite1* p = target.path_suite;
        // The lower lid, and the upper one when open.
        for (int lid = 0; lid < (open ? 2 : 1); ++lid) {
            // Y grows downwards, so the positive sign is the lower lid.
            const float sign = lid == 0 ? 1.0f : -1.0f;
            for (int k = 0; k <= 8; ++k) {
                const float x = cx - 5.0f + 10.0f * float(k) / 8.0f;
                const float y = cy + sign * 3.2f * std::sin(kPi * float(k) / 8.0f);
                if (k == 0) p->MoveTo(scope.path, x, y);
                else p->LineTo(scope.path, x, y);
            }
        }
        if (!open) {
            // Lashes start on the lower lid, by the same sine, and fan outwards: the left one
            // leans 0.75 to the left, the middle one is straight and the right one leans 0.75 to
            // the right.
            for (float u : {0.25f, 0.5f, 0.75f}) {
                const float x = cx - 5.0f + 10.0f * u, y = cy + 3.2f * std::sin(kPi * u);
                Segment(target, scope.path, x, y, x + (u - 0.5f) * 3.0f, y + 2.6f);
            }
        }
        StrokeScope(scope);
    }
    if (open) FillCircle(target, cx, cy, 1.8f, colour);
}

// An elbow arrow with a label beside it. The parent index counts from zero and the label from one,
// so parent 0 reads "E1". If the stroke cannot be set up, only the arrow is missing and the label
// is still drawn.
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
    // Room for the E, the eleven characters of the longest 32-bit integer and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "E%d", parent + 1);
    DrawText(target, font, text, 7, x + 15.0f, cy + 0.36f * font_size, kDRAWBOT_TextAlignment_Left,
             kDRAWBOT_TextTruncation_None, 0.0f, *colour);
}

// (x, y) is the top left of a 14 × 14 box that all the shapes stay within. A kind outside 0 to 3,
// negative ones included, gets the collider shape.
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
                // Baselines lie at y + 3, 7 and 11. Control points 2.5 off a baseline bend the
                // curve by three quarters of that, about 1.9, so neighbouring waves, 4 apart,
                // don't touch.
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
    // The centre of the zone is filled, not stroked, so it waits until the stroke's scope has
    // closed.
    if (kind == 3) FillCircle(target, x + 7.0f, y + 7.0f, 2.0f, colour);
}

namespace {

// Hands 14 × 14 straight ARGB bytes to the host as an image (reordered to
// BGRA when the supplier prefers it) and draws it at (x, y).
void DrawTilePixels(const DrawTarget& t, uint8_t pixels[ThumbnailBytes], float x, float y)
{
    DRAWBOT_Boolean bgra = 0;
    // A failed query counts as no preference, which leaves the bytes in ARGB order.
    if (t.supplier_suite->PrefersPixelLayoutBGRA(t.supplier, &bgra) != 0) bgra = 0;
    // Reversing each group of four turns A, R, G, B into B, G, R, A. It happens in the caller's
    // buffer, which no longer holds ARGB afterwards.
    if (bgra)
        for (A_long i = 0; i < ThumbnailBytes; i += 4) std::reverse(pixels + i, pixels + i + 4);
    DRAWBOT_ImageRef image = nullptr;
    if (t.supplier_suite->NewImageFromBuffer(t.supplier, ThumbnailSize, ThumbnailSize, ThumbnailSize * 4,
                                             bgra ? kDRAWBOT_PixelLayout_32BGRA_Straight
                                                  : kDRAWBOT_PixelLayout_32ARGB_Straight,
                                             pixels, &image) != 0 ||
        !image)
        return;
    const DRAWBOT_PointF32 origin = {x, y};
    t.surface_suite->DrawImage(t.surface, image, &origin, 1.0f);
    // The image is created here, so it is released here once drawn.
    t.supplier_suite->ReleaseObject(image);
}

}  // namespace

// Paints the tile's ground and frame first, then the content over them, so transparent pixels let
// the ground show. A look outside 0 to 3 draws nothing.
void DrawLookPreview(PF_InData* in_data, PF_ParamDef* params[], A_long look, float x, float y,
                     const DrawTarget& target)
{
    if (look < 0 || look > 3) return;
    DRAWBOT_PointF32 outline[kOutlinePoints];
    const DRAWBOT_ColorRGBA tile = {0.075f, 0.075f, 0.075f, 1};
    const DRAWBOT_ColorRGBA frame = {1, 1, 1, 0.12f};
    FillPolygon(target, outline, RoundedRectPolygon(x, y, 14, 14, 3, outline), &tile);
    // Inset by half a unit so that the stroke, 1 wide, covers x to x + 1 and stays inside the
    // tile. The outline buffer is refilled here, after the fill above has used it.
    StrokePolygon(target, outline, RoundedRectPolygon(x + 0.5f, y + 0.5f, 13, 13, 2.5f, outline), 1, &frame);

    // The look's own colour, not the faded one of the neutral mode.
    LookColour colour;
    ReadLookColour(in_data, params, look, &colour);
    const LookSwatch swatch = LookSwatchOf(colour);
    const DRAWBOT_ColorRGBA k = {swatch.red, swatch.green, swatch.blue, 1};

    uint8_t pixels[ThumbnailBytes];
    // A rod takes precedence over a texture: its layer is not even looked up.
    const bool rod = A_long(ParamArrayNumber(params, LookParamIndex(look, LookParticleShape))) == 2;
    if (!rod && LayerParamIsSet(in_data, LookParamIndex(look, LookTextureLayer))) {
        if (RenderLookThumbnail(in_data, params, look, pixels)) {
            DrawTilePixels(target, pixels, x, y);
            return;
        }
        const DRAWBOT_ColorRGBA mark = {1, 1, 1, 0.55f};
        // Placeholder for a texture without a thumbnail: a square in the look's colour with a pale
        // triangle at its top right corner.
        FillPolygon(target, outline, RoundedRectPolygon(x + 3, y + 3, 8, 8, 1.5f, outline), &k);
        const DRAWBOT_PointF32 corner[3] = {{x + 7.5f, y + 3}, {x + 11, y + 6.5f}, {x + 7.5f, y + 6.5f}};
        FillPolygon(target, corner, 3, &mark);
        return;
    }

    // A soft disc (or a rod of nine discs along the diagonal) drawn by the
    // particle rasteriser into an 8-bit tile.
    PF_Pixel8 world_pixels[ThumbnailSize * ThumbnailSize] = {};
    // Wraps the zeroed, hence transparent, local array without owning it. Rows are packed with no
    // padding, which the conversion loop below relies on when it indexes the array directly.
    PF_EffectWorld world{};
    world.data = world_pixels;
    world.rowbytes = ThumbnailSize * A_long(sizeof(PF_Pixel8));
    world.width = ThumbnailSize;
    world.height = ThumbnailSize;
    world.extent_hint = {0, 0, ThumbnailSize, ThumbnailSize};
    world.pixel_format = PF_PixelFormat_ARGB32;
    world.pix_aspect_ratio = {1, 1};
    const float softness = std::clamp(float(ParamArrayNumber(params, LookParamIndex(look, LookSoftness))) / 100, 0.0f, 1.0f);
    RasterColours colours{};
    // The same colour at three depths, rounded to nearest: 0.5 becomes 128 of 255 and 16384 of
    // 32768. The casts do not clamp, so the swatch must lie within 0 to 1.
    colours.colour8 = {255, A_u_char(int(k.red * 255 + 0.5f)), A_u_char(int(k.green * 255 + 0.5f)),
                       A_u_char(int(k.blue * 255 + 0.5f))};
    colours.colour16 = {32768, A_u_short(int(k.red * 32768 + 0.5f)), A_u_short(int(k.green * 32768 + 0.5f)),
                        A_u_short(int(k.blue * 32768 + 0.5f))};
    colours.colour_f = {1, k.red, k.green, k.blue};
    if (rod) {
        // Centres run from (3.6, 10.4) up to (10.4, 3.6), about 1.2 apart, close enough for the
        // discs to merge into one bar.
        for (int i = 0; i <= 8; ++i)
            RasterSoftDisc(world, 3.6f + 6.8f * float(i) / 8, 10.4f - 6.8f * float(i) / 8, 2.1f, 0, softness, 1, 8,
                           BlendMode_Normal, colours);
    } else {
        RasterSoftDisc(world, 7, 7, 4.6f, 0, softness, 1, 8, BlendMode_Normal, colours);
    }
    // Premultiplied pixels to straight colour.
    for (A_long i = 0; i < ThumbnailSize * ThumbnailSize; ++i) {
        const PF_Pixel8& p = world_pixels[i];
        uint8_t* o = pixels + i * 4;
        // Zero alpha would divide by zero below.
        if (p.alpha == 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const int a = p.alpha;
        o[0] = p.alpha;
        // Adding half of alpha rounds to nearest: red 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. The minimum keeps a colour slightly above its alpha from wrapping round in the
        // byte.
        o[1] = uint8_t(std::min(255, (p.red * 255 + a / 2) / a));
        o[2] = uint8_t(std::min(255, (p.green * 255 + a / 2) / a));
        o[3] = uint8_t(std::min(255, (p.blue * 255 + a / 2) / a));
    }
    DrawTilePixels(target, pixels, x, y);
}
