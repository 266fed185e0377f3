// Raster primitives: pixel blends, span fillers, the soft-edge model and the
// disc, capsule and trail rasterisers.
//
// Index
//   - Pixel blends
//   - Pixel blends by type: one code path per primitive for all three depths
//   - Span fillers
//   - Soft-edge model and energy rule
//   - Soft disc
//   - Capsule strips
//   - Polyline trail
#include "render/raster.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "render/pixel_traits.h"

namespace {

// ---------------------------------------------------------------------------
// Pixel blends

// Exactly rounded x / 255 in 32-bit unsigned arithmetic.
inline uint32_t Div255(uint32_t x)
{
    return (x + 128u + ((x + 128u) >> 8)) >> 8;
}

// One channel of each depth, with the blend mode fixed at compile time so
// that span loops carry no per-pixel mode switch.
template <int M>
inline uint32_t Blend8Channel(uint32_t s, uint32_t c, uint32_t w)
{
    if constexpr (M == BlendMode_Add) {
        return std::min<uint32_t>(255u, Div255(s * w) + c);
    } else if constexpr (M == BlendMode_Screen) {
        return Div255(Div255(s * w) * (255u - std::min<uint32_t>(c, 255u))) + c;
    } else {
        return Div255(s * w + c * (255u - w));
    }
}

template <int M>
inline uint32_t Blend16Channel(uint32_t s, uint32_t c, uint32_t w)
{
    if constexpr (M == BlendMode_Add) {
        return std::min<uint32_t>(32768u, ((s * w + 0x4000u) >> 15) + c);
    } else if constexpr (M == BlendMode_Screen) {
        // A channel above full (outside the format's range) screens as full.
        return ((((s * w + 0x4000u) >> 15) * (32768u - std::min<uint32_t>(c, 32768u)) + 0x4000u) >> 15) + c;
    } else {
        return (c * (32768u - w) + s * w + 0x4000u) >> 15;
    }
}

template <int M>
inline float BlendFloatChannel(float s, float c, float w)
{
    if constexpr (M == BlendMode_Add) {
        return c + w * s;
    } else if constexpr (M == BlendMode_Screen) {
        return c + w * s * (1.0f - c);
    } else {
        return c * (1.0f - w) + w * s;
    }
}

// Whole pixels; w is already inside its range.
template <int M>
inline void Blend8(PF_Pixel8& pixel, const PF_Pixel8& colour, uint32_t w)
{
    pixel.alpha = A_u_char(Div255(uint32_t(pixel.alpha) * (255u - w)) + w);
    pixel.red = A_u_char(Blend8Channel<M>(colour.red, pixel.red, w));
    pixel.green = A_u_char(Blend8Channel<M>(colour.green, pixel.green, w));
    pixel.blue = A_u_char(Blend8Channel<M>(colour.blue, pixel.blue, w));
}

template <int M>
inline void Blend16(PF_Pixel16& pixel, const PF_Pixel16& colour, uint32_t w)
{
    pixel.alpha = A_u_short(((uint32_t(pixel.alpha) * (32768u - w) + 0x4000u) >> 15) + w);
    pixel.red = A_u_short(Blend16Channel<M>(colour.red, pixel.red, w));
    pixel.green = A_u_short(Blend16Channel<M>(colour.green, pixel.green, w));
    pixel.blue = A_u_short(Blend16Channel<M>(colour.blue, pixel.blue, w));
}

template <int M>
inline void BlendFloat(PF_PixelFloat& pixel, const PF_PixelFloat& colour, float w)
{
    pixel.alpha = (1.0f - w) * pixel.alpha + w;
    pixel.red = BlendFloatChannel<M>(colour.red, pixel.red, w);
    pixel.green = BlendFloatChannel<M>(colour.green, pixel.green, w);
    pixel.blue = BlendFloatChannel<M>(colour.blue, pixel.blue, w);
}

// Calls f with the blend mode as a compile-time constant; unknown modes are
// Normal.
template <typename F>
inline void WithMode(int mode, F&& f)
{
    switch (mode) {
    case BlendMode_Add: f(std::integral_constant<int, BlendMode_Add>{}); break;
    case BlendMode_Screen: f(std::integral_constant<int, BlendMode_Screen>{}); break;
    default: f(std::integral_constant<int, BlendMode_Normal>{}); break;
    }
}

// A premultiplied sample over a float pixel value.
inline float OverPremultiplied(float c, float sa, float sc, int mode)
{
    switch (mode) {
    case BlendMode_Add:
        return c + sc;
    case BlendMode_Screen:
        return c + (1.0f - c) * sc;
    default:
        return (1.0f - sa) * c + sc;
    }
}

}  // namespace

void BlendPixel8(PF_Pixel8& pixel, const PF_Pixel8& colour, int weight, int mode)
{
    const uint32_t w = uint32_t(std::clamp(weight, 0, 255));
    WithMode(mode, [&](auto m) { Blend8<decltype(m)::value>(pixel, colour, w); });
}

void BlendPixel16(PF_Pixel16& pixel, const PF_Pixel16& colour, int weight, int mode)
{
    const uint32_t w = uint32_t(std::clamp(weight, 0, 32768));
    WithMode(mode, [&](auto m) { Blend16<decltype(m)::value>(pixel, colour, w); });
}

void BlendPixelFloat(PF_PixelFloat& pixel, const PF_PixelFloat& colour, float weight, int mode)
{
    const float w = ClampUnit(weight);
    WithMode(mode, [&](auto m) { BlendFloat<decltype(m)::value>(pixel, colour, w); });
}

namespace {

// ---------------------------------------------------------------------------
// Pixel blends by type: the blend of each depth over the shared pixel traits
// (render/pixel_traits.h). Everything below them (spans, shapes) is written
// once as a template over the pixel type.

template <typename P>
struct PixelBlend;

template <>
struct PixelBlend<PF_Pixel8> {
    static void Blend(PF_Pixel8& p, const PF_Pixel8& c, float w, int mode)
    {
        BlendPixel8(p, c, int(ClampUnit(w) * 255.0f + 0.5f), mode);
    }
    template <int M>
    static void BlendAt(PF_Pixel8& p, const PF_Pixel8& c, float w)
    {
        Blend8<M>(p, c, uint32_t(ClampUnit(w) * 255.0f + 0.5f));
    }
};

template <>
struct PixelBlend<PF_Pixel16> {
    static void Blend(PF_Pixel16& p, const PF_Pixel16& c, float w, int mode)
    {
        BlendPixel16(p, c, int(ClampUnit(w) * 32768.0f + 0.5f), mode);
    }
    template <int M>
    static void BlendAt(PF_Pixel16& p, const PF_Pixel16& c, float w)
    {
        Blend16<M>(p, c, uint32_t(ClampUnit(w) * 32768.0f + 0.5f));
    }
};

template <>
struct PixelBlend<PF_PixelFloat> {
    static void Blend(PF_PixelFloat& p, const PF_PixelFloat& c, float w, int mode) { BlendPixelFloat(p, c, w, mode); }
    template <int M>
    static void BlendAt(PF_PixelFloat& p, const PF_PixelFloat& c, float w)
    {
        BlendFloat<M>(p, c, ClampUnit(w));
    }
};

template <typename P>
void BlendPremultipliedT(P& pixel, const PF_PixelFloat& sample, int mode)
{
    using T = PixelTraits<P>;
    // The sample's alpha is its coverage weight.
    const float sa = ClampUnit(sample.alpha);
    const float a = T::ToFloat(pixel.alpha);
    pixel.alpha = T::FromFloat((1.0f - sa) * a + sa);
    pixel.red = T::FromFloat(OverPremultiplied(T::ToFloat(pixel.red), sa, sample.red, mode));
    pixel.green = T::FromFloat(OverPremultiplied(T::ToFloat(pixel.green), sa, sample.green, mode));
    pixel.blue = T::FromFloat(OverPremultiplied(T::ToFloat(pixel.blue), sa, sample.blue, mode));
}

// A world that can be written at pixel type P: pixels, a positive size and
// rows long enough to hold it.
template <typename P>
bool WorldUsable(const PF_EffectWorld& world)
{
    return world.data != nullptr && world.width > 0 && world.height > 0 &&
           int64_t(world.rowbytes) >= int64_t(world.width) * int64_t(sizeof(P));
}

inline float EdgeProfile(float s, float c2, float c3)
{
    return s * s * (c2 + c3 * s);
}

// Blends one pixel with the summed coverage of a shape (steps shared by the
// capsule strips and the trail).
template <typename P>
void BlendCoverage(P& pixel, float sum, int mode, const RasterColours& colours)
{
    using T = PixelTraits<P>;
    if (!(sum >= RasterMinWeight)) return;
    const float b = std::min(1.0f, sum);
    if (mode != BlendMode_Add && mode != BlendMode_Screen && b >= RasterCopyWeight) {
        pixel = T::Colour(colours);
    } else {
        PixelBlend<P>::Blend(pixel, T::Colour(colours), b, mode);
    }
}

// ---------------------------------------------------------------------------
// Span fillers

template <typename P>
void FillSpanT(P* row, int x0, int x1, float weight, int mode, const RasterColours& colours)
{
    using T = PixelTraits<P>;
    if (x1 < x0) return;
    const P& colour = T::Colour(colours);
    if (mode != BlendMode_Add && mode != BlendMode_Screen && weight >= RasterCopyWeight) {
        for (int x = x0; x <= x1; ++x) row[x] = colour;
        return;
    }
    WithMode(mode, [&](auto m) {
        for (int x = x0; x <= x1; ++x) PixelBlend<P>::template BlendAt<decltype(m)::value>(row[x], colour, weight);
    });
}

template <typename P>
void FillSoftDiscSpanT(P* row, int x0, int x1, float cx, float dy2, float inner2, float outer2, float inv_band,
                       float weight, float c2, float c3, int mode, const RasterColours& colours)
{
    using T = PixelTraits<P>;
    const P& colour = T::Colour(colours);
    WithMode(mode, [&](auto m) {
        for (int x = x0; x <= x1; ++x) {
            const float dx = float(x) - cx;
            const float d2 = dx * dx + dy2;
            float t;
            if (d2 >= outer2) {
                t = 0.0f;
            } else if (d2 <= inner2) {
                t = 1.0f;
            } else {
                t = EdgeProfile((outer2 - d2) * inv_band, c2, c3);
            }
            t *= weight;
            if (!(t >= RasterMinWeight)) continue;
            PixelBlend<P>::template BlendAt<decltype(m)::value>(row[x], colour, t);
        }
    });
}

}  // namespace

void BlendPremultipliedPixel(void* row, int x, int bit_depth, const PF_PixelFloat& sample, int mode)
{
    if (row == nullptr) return;
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        BlendPremultipliedT(static_cast<P*>(row)[x], sample, mode);
    });
}

void FillSpan(void* row, int x0, int x1, float weight, int bit_depth, int mode, const RasterColours& colours)
{
    if (row == nullptr) return;
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        FillSpanT(static_cast<P*>(row), x0, x1, weight, mode, colours);
    });
}

void FillSoftDiscSpan(void* row, int x0, int x1, float cx, float dy2, float inner2, float outer2, float inv_band,
                      float weight, float c2, float c3, int bit_depth, int mode, const RasterColours& colours)
{
    if (row == nullptr) return;
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        FillSoftDiscSpanT(static_cast<P*>(row), x0, x1, cx, dy2, inner2, outer2, inv_band, weight, c2, c3, mode,
                          colours);
    });
}

// ---------------------------------------------------------------------------
// Soft-edge model and energy rule

EdgeCoefficients SpriteShapeCoefficients(float radius, float blur, float softness)
{
    const float m = 3.0f - 2.0f * ClampUnit(softness);
    if (!(blur > 0.0f)) return EdgeCoefficients{m, 1.0f - m, 0.5f};

    // The edge flattens as the blur grows against the radius: c runs from 3
    // (sharp) down to 0.7 at q = 1 and back up to 3 at q >= 3.
    const float q = radius > 0.0f ? blur / radius : INFINITY;
    float c;
    if (q > 1.0f) {
        const float t = std::min((q - 1.0f) / 2.0f, 1.0f);
        c = (3.0f - 2.0f * t) * t * 2.3f * t + 0.7f;
    } else {
        c = std::max(0.7f, 3.0f - 3.0f * q);
    }
    const float c2 = std::min(c, m);
    return EdgeCoefficients{c2, 1.0f - c2, c / 12.0f + 0.25f};
}

float ShapeEnergy(float radius, float blur, float k)
{
    const float r = std::max(0.0f, radius);
    const float rp = std::max(0.5f, r);
    const float outer = rp + blur + 0.5f;
    const float core = std::max(0.0f, rp - blur - 0.5f);
    if (blur > 0.0f) return r * r / ((outer * outer - core * core) * k + core * core);
    return r * r / ((core * core + outer * outer) / 2.0f);
}

float SoftEdgeInnerRadius(float radius, float blur, float softness)
{
    return std::max(0.0f, (1.0f - ClampUnit(softness)) * std::max(0.5f, radius) - blur - 0.5f);
}

namespace {

// Finite shape inputs; sizes at least 0 (a negative radius or blur is not a
// shape). Returns false for non-finite values.
inline bool SaneShape(float& radius, float& blur)
{
    if (!std::isfinite(radius) || !std::isfinite(blur)) return false;
    radius = std::max(0.0f, radius);
    blur = std::max(0.0f, blur);
    return true;
}

// Reads the first and last pixel (columns x0 and x1) of rows first..last,
// the rows a shape is about to draw, so that their fetches from memory
// overlap: among many small shapes scattered over the frame, a shape's rows
// are rarely in the cache, and each row would otherwise wait for its own.
// Only rows the shape may write are read, never another band's.
template <typename P>
void TouchRows(const PF_EffectWorld& world, int first, int last, int x0, int x1)
{
    if (x1 < x0) return;
    unsigned char seen = 0;
    for (int y = first; y <= last; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(WorldRow<P>(world, y));
        seen |= row[size_t(x0) * sizeof(P)] | row[size_t(x1) * sizeof(P) + sizeof(P) - 1];
    }
    volatile unsigned char sink = seen;
    (void)sink;
}

// ---------------------------------------------------------------------------
// Soft disc

template <typename P>
void RasterSoftDiscT(const PF_EffectWorld& world, float cx, float cy, float radius, float blur, float softness,
                     float opacity, int mode, const RasterColours& colours, RasterRows* rows)
{
    const int width = world.width;
    const int height = world.height;
    const float rp = std::max(0.5f, radius);
    const float outer = rp + blur + 0.5f;
    if (cx + outer < 0.0f || cx - outer > float(width) || cy + outer < 0.0f || cy - outer > float(height)) return;

    const EdgeCoefficients e = SpriteShapeCoefficients(rp, blur, softness);
    const float weight = std::min(1.0f, ShapeEnergy(radius, blur, e.k)) * opacity;
    if (!(weight >= RasterMinWeight)) return;

    const float ri = SoftEdgeInnerRadius(rp, blur, softness);
    const float inner2 = ri * ri;
    const float outer2 = outer * outer;
    const float inv_band = 1.0f / (outer2 - inner2);

    int y_first = CeilIndex(cy - outer, 0, height);
    int y_last = FloorIndex(cy + outer, -1, height - 1);
    ClipRasterRows(rows, &y_first, &y_last);
    TouchRows<P>(world, y_first, y_last, CeilIndex(cx - outer, 0, width), FloorIndex(cx + outer, -1, width - 1));
    for (int y = y_first; y <= y_last; ++y) {
        const float dy = float(y) - cy;
        const float dy2 = dy * dy;
        if (outer2 - dy2 <= 0.0f) continue;
        const float h = std::sqrt(outer2 - dy2);
        const int xs = CeilIndex(cx - h, 0, width);
        const int xe = FloorIndex(cx + h, -1, width - 1);
        if (xe < xs) continue;
        P* row = WorldRow<P>(world, y);

        if (inner2 - dy2 <= 0.0f) {
            FillSoftDiscSpanT(row, xs, xe, cx, dy2, inner2, outer2, inv_band, weight, e.c2, e.c3, mode, colours);
            continue;
        }
        // The core chord is flat at the shape's weight; only the edges blend
        // per pixel.
        const float hc = std::sqrt(inner2 - dy2);
        const int core_first = CeilIndex(cx - hc, xs, xe + 1);
        const int core_last = std::max(FloorIndex(cx + hc, xs - 1, xe), xs - 1);
        FillSoftDiscSpanT(row, xs, core_first - 1, cx, dy2, inner2, outer2, inv_band, weight, e.c2, e.c3, mode,
                          colours);
        FillSpanT(row, core_first, core_last, weight, mode, colours);
        FillSoftDiscSpanT(row, core_last + 1, xe, cx, dy2, inner2, outer2, inv_band, weight, e.c2, e.c3, mode,
                          colours);
    }
}

// ---------------------------------------------------------------------------
// Capsule strips

// A disc of fixed radius and blur prepared for coverage queries: squared
// outer and inner radii, the edge profile and the peak weight.
struct DiscShape {
    float outer2, inner2, inv_band, c2, c3, peak;
};

DiscShape MakeDiscShape(float r, float b, float softness, float strip_weight)
{
    const float rp = std::max(0.5f, r);
    const float outer = rp + b + 0.5f;
    const EdgeCoefficients e = SpriteShapeCoefficients(rp, b, softness);
    const float ri = SoftEdgeInnerRadius(rp, b, softness);
    DiscShape d;
    d.outer2 = outer * outer;
    d.inner2 = ri * ri;
    d.inv_band = 1.0f / (d.outer2 - d.inner2);
    d.c2 = e.c2;
    d.c3 = e.c3;
    d.peak = std::min(1.0f, ShapeEnergy(r, b, e.k)) * strip_weight;
    return d;
}

inline float ShapeCoverage(const DiscShape& d, float d2)
{
    if (!(d2 < d.outer2)) return 0.0f;
    return d.peak * (d2 <= d.inner2 ? 1.0f : EdgeProfile((d.outer2 - d2) * d.inv_band, d.c2, d.c3));
}

// One kept capsule: a segment swept by a disc whose radius and blur run
// linearly from start to end.
struct CapsuleSegment {
    float x0, y0;
    float dx, dy;
    float inv_len2;  // 1/|d|^2, 0 for a segment of no length
    float r0, r1;
    float b0, b1;    // as given; capped by max_blur where used
    float max_blur;
    float box_x0, box_x1, box_y0, box_y1;
    bool varying;    // radius or blur differ between the ends
    DiscShape start, end;  // the end discs (start alone serves a constant capsule)
    DiscShape swept_end;   // the interpolated disc at the end (h = 1)
};

float CapsuleCoverage(const CapsuleSegment& s, float px, float py, float softness, float strip_weight)
{
    // Work relative to the segment's start, so the result does not depend on
    // where the segment lies in the world.
    const float rx = px - s.x0, ry = py - s.y0;
    const float h = std::clamp((rx * s.dx + ry * s.dy) * s.inv_len2, 0.0f, 1.0f);
    const float ex = rx - h * s.dx;
    const float ey = ry - h * s.dy;
    const float d2 = ex * ex + ey * ey;
    if (!s.varying) return ShapeCoverage(s.start, d2);

    // The disc interpolated along the segment, and each end as a full disc
    // of its own radius. Past the start (h = 0) the interpolated disc is the
    // start disc itself (r0 + (r1 - r0) * 0 is r0); past the end (h = 1) it
    // was made once with the segment, by the same arithmetic.
    float g = 0.0f;
    if (h == 0.0f) {
        g = ShapeCoverage(s.start, d2);
    } else if (h == 1.0f) {
        g = ShapeCoverage(s.swept_end, d2);
    } else {
        const float r = s.r0 + (s.r1 - s.r0) * h;
        const float b = std::min(s.max_blur, s.b0 + (s.b1 - s.b0) * h);
        const float rp = std::max(0.5f, r);
        const float outer = rp + b + 0.5f;
        if (d2 < outer * outer) g = ShapeCoverage(MakeDiscShape(r, b, softness, strip_weight), d2);
    }
    g = std::max(g, ShapeCoverage(s.start, rx * rx + ry * ry));
    const float tx = rx - s.dx, ty = ry - s.dy;
    g = std::max(g, ShapeCoverage(s.end, tx * tx + ty * ty));
    return g;
}

template <typename P>
void RasterCapsuleStripsT(const PF_EffectWorld& world, const CapsuleStrip* strips, int strip_count, float softness,
                          float opacity, int mode, const RasterColours& colours, RasterRows* rows)
{
    CapsuleSegment segments[CapsuleStripsMax * CapsuleStripMaxSegments];
    int strip_first[CapsuleStripsMax + 1];
    float strip_weight[CapsuleStripsMax];
    int kept = 0;
    int strips_used = 0;
    float lowest_y = INFINITY, highest_y = -INFINITY;
    float lowest_x = INFINITY, highest_x = -INFINITY;

    const int n = std::min(strip_count, CapsuleStripsMax);
    for (int i = 0; i < n; ++i) {
        const CapsuleStrip& strip = strips[i];
        const float w = strip.opacity * opacity;
        if (!(strip.opacity > 0.0f) || strip.segment_count <= 0 || !std::isfinite(w)) continue;
        const float max_blur = std::isfinite(strip.max_blur) ? std::max(0.0f, strip.max_blur) : 0.0f;
        const int first = kept;
        const int count = std::min(strip.segment_count, CapsuleStripMaxSegments);
        for (int j = 0; j < count; ++j) {
            float r0 = strip.radius0[j], r1 = strip.radius1[j];
            float b0 = strip.blur0[j], b1 = strip.blur1[j];
            if (!SaneShape(r0, b0) || !SaneShape(r1, b1)) continue;
            const float x0 = strip.x0[j], y0 = strip.y0[j], x1 = strip.x1[j], y1 = strip.y1[j];
            if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
            // Dropped when neither end reaches the minimum weight.
            // The ends' blur is capped; along the segment the blur is
            // interpolated first and capped after.
            const float cb0 = std::min(b0, max_blur), cb1 = std::min(b1, max_blur);
            const DiscShape start = MakeDiscShape(r0, cb0, softness, w);
            const DiscShape end = MakeDiscShape(r1, cb1, softness, w);
            if (!(start.peak >= RasterMinWeight) && !(end.peak >= RasterMinWeight)) continue;

            CapsuleSegment& s = segments[kept];
            s.x0 = x0;
            s.y0 = y0;
            s.dx = x1 - x0;
            s.dy = y1 - y0;
            const float len2 = s.dx * s.dx + s.dy * s.dy;
            s.inv_len2 = len2 <= 1.0000001e-6f ? 0.0f : 1.0f / len2;
            s.r0 = r0;
            s.r1 = r1;
            s.b0 = b0;
            s.b1 = b1;
            s.max_blur = max_blur;
            const float grow = std::max(std::max(0.5f, r0) + cb0 + 0.5f, std::max(0.5f, r1) + cb1 + 0.5f);
            s.box_x0 = std::min(x0, x1) - grow;
            s.box_x1 = std::max(x0, x1) + grow;
            s.box_y0 = std::min(y0, y1) - grow;
            s.box_y1 = std::max(y0, y1) + grow;
            s.varying = r0 != r1 || b0 != b1;
            s.start = start;
            s.end = end;
            s.swept_end =
                MakeDiscShape(r0 + (r1 - r0) * 1.0f, std::min(max_blur, b0 + (b1 - b0) * 1.0f), softness, w);
            lowest_y = std::min(lowest_y, s.box_y0);
            highest_y = std::max(highest_y, s.box_y1);
            lowest_x = std::min(lowest_x, s.box_x0);
            highest_x = std::max(highest_x, s.box_x1);
            ++kept;
        }
        if (kept > first) {
            strip_first[strips_used] = first;
            strip_weight[strips_used] = w;
            ++strips_used;
        }
    }
    if (strips_used == 0) return;
    strip_first[strips_used] = kept;

    // Per row, the segments whose box holds the row, grouped by strip.
    int16_t row_segments[CapsuleStripsMax * CapsuleStripMaxSegments];
    int row_strip_end[CapsuleStripsMax];
    int y_first = CeilIndex(lowest_y, 0, world.height);
    int y_last = FloorIndex(highest_y, -1, world.height - 1);
    ClipRasterRows(rows, &y_first, &y_last);
    TouchRows<P>(world, y_first, y_last, CeilIndex(lowest_x, 0, world.width),
                 FloorIndex(highest_x, -1, world.width - 1));
    for (int y = y_first; y <= y_last; ++y) {
        const float fy = float(y);
        // Columns that some segment's box covers in this row.
        float min_x = INFINITY, max_x = -INFINITY;
        int listed = 0;
        for (int si = 0; si < strips_used; ++si) {
            for (int k = strip_first[si]; k < strip_first[si + 1]; ++k) {
                if (fy < segments[k].box_y0 || fy > segments[k].box_y1) continue;
                row_segments[listed++] = int16_t(k);
                min_x = std::min(min_x, segments[k].box_x0);
                max_x = std::max(max_x, segments[k].box_x1);
            }
            row_strip_end[si] = listed;
        }
        const int xs = CeilIndex(min_x, 0, world.width);
        const int xe = FloorIndex(max_x, -1, world.width - 1);
        if (xe < xs) continue;
        P* row = WorldRow<P>(world, y);
        for (int x = xs; x <= xe; ++x) {
            const float fx = float(x);
            float sum = 0.0f;
            int i = 0;
            for (int si = 0; si < strips_used; ++si) {
                // Within a strip the largest coverage wins; strips add.
                float g = 0.0f;
                for (; i < row_strip_end[si]; ++i) {
                    const CapsuleSegment& s = segments[row_segments[i]];
                    if (fx < s.box_x0 || fx > s.box_x1) continue;
                    g = std::max(g, CapsuleCoverage(s, fx, fy, softness, strip_weight[si]));
                }
                sum += g;
            }
            BlendCoverage(row[x], sum, mode, colours);
        }
    }
}

// ---------------------------------------------------------------------------
// Polyline trail

// One kept trail segment: a disc of fixed radius swept from the start along
// the unit direction u for len pixels, with weight K spread over the length.
// The w fields hold the chord integral's constants (see TrailCoverage).
struct TrailSegment {
    float x0, y0;
    float ux, uy;
    float len, inv_len;
    float outer2, inner2;
    float c2, c3;
    float k;
    float inv_band;
    float box_x0, box_x1, box_y0, box_y1;
    double scale;               // K / len
    double w2, w3;              // c2 / band^2, c3 / band^3
    double w2_2_3, w2_1_5;      // 2/3 w2, w2 / 5
    double w3_3_5, w3_1_7;      // 3/5 w3, w3 / 7
};

// The integral of the profile p(a^2 + tau^2) along one pixel's chord of a
// trail segment, a its distance from the segment's line, C = c^2 = R^2 - a^2.
// Beyond the core s = (C - tau^2) / band and f(s) = c2 s^2 + c3 s^3, whose
// integral from 0 is the odd polynomial
//   F(t) = w2 (C^2 t - 2/3 C t^3 + t^5 / 5) + w3 (C^3 t - C^2 t^3 + 3/5 C t^5 - t^7 / 7)
//        = t Q(t^2),  Q(y) = q0 + q1 y + q2 y^2 + q3 y^3.
struct TrailChord {
    double q0, q1, q2, q3;
};

inline TrailChord MakeTrailChord(const TrailSegment& s, double c2x)
{
    TrailChord h;
    h.q0 = c2x * c2x * (s.w2 + s.w3 * c2x);
    h.q1 = -c2x * (s.w2_2_3 + s.w3 * c2x);
    h.q2 = s.w2_1_5 + s.w3_3_5 * c2x;
    h.q3 = -s.w3_1_7;
    return h;
}

// F(t) for t^2 = y.
inline double TrailChordIntegral(const TrailChord& h, double t, double y)
{
    return t * (h.q0 + y * (h.q1 + y * (h.q2 + y * h.q3)));
}

float TrailCoverage(const TrailSegment& s, float px, float py)
{
    const float rx = px - s.x0, ry = py - s.y0;
    if (s.len == 0.0f) {
        const float d2 = rx * rx + ry * ry;
        if (!(d2 < s.outer2)) return 0.0f;
        return s.k * (d2 <= s.inner2 ? 1.0f : EdgeProfile((s.outer2 - d2) * s.inv_band, s.c2, s.c3));
    }
    const float a = rx * -s.uy + ry * s.ux;  // signed distance from the line
    const float along = rx * s.ux + ry * s.uy;
    const float a2 = a * a;
    if (!(a2 < s.outer2)) return 0.0f;
    // The chord runs from -c to c along the line, its core from -e to e.
    // The coverage is G(x1) - G(x0) for the segment's ends x1 >= x0 on it,
    // where G(x) = sign(x) * (integral from 0 to min(|x|, c)). Both ends in
    // the core: the integral is the distance between them. Both past the
    // same end of the chord: the two integrals cancel. Only an end past the
    // chord or the core needs c or e; the polynomial needs only c^2.
    const double c2x = double(s.outer2) - double(a2);
    const double e2 = double(s.inner2) - double(a2);
    const double x1 = along, x0 = double(along) - double(s.len);
    const double y1 = x1 * x1, y0 = x0 * x0;
    const double scale = s.scale;
    if (y1 <= e2 && y0 <= e2) return float(scale * (x1 - x0));
    if ((x1 <= 0.0 && y1 >= c2x) || (x0 >= 0.0 && y0 >= c2x)) return 0.0f;
    const TrailChord h = MakeTrailChord(s, c2x);
    const bool clamp1 = y1 > c2x, clamp0 = y0 > c2x;
    const double c = clamp1 || clamp0 ? std::sqrt(c2x) : 0.0;
    const double t1 = clamp1 ? c : std::fabs(x1), t0 = clamp0 ? c : std::fabs(x0);
    const double f1 = TrailChordIntegral(h, t1, clamp1 ? c2x : y1);
    const double f0 = TrailChordIntegral(h, t0, clamp0 ? c2x : y0);
    // Within the core the integral is the length itself; beyond it
    // e + F(t) - F(e).
    double v1 = f1, v0 = f0;
    if (e2 > 0.0) {
        const double e = std::sqrt(e2);
        const double core = e - TrailChordIntegral(h, e, e2);
        v1 = y1 <= e2 ? t1 : core + f1;
        v0 = y0 <= e2 ? t0 : core + f0;
    }
    const double g1 = x1 < 0.0 ? -v1 : v1;
    const double g0 = x0 < 0.0 ? -v0 : v0;
    return float(scale * (g1 - g0));
}

template <typename P>
void RasterPolylineTrailT(const PF_EffectWorld& world, const float* x, const float* y, const float* radius,
                          const float* blur, const float* weight, int segment_count, float softness, float opacity,
                          int mode, const RasterColours& colours, RasterRows* rows)
{
    TrailSegment segments[PolylineTrailMaxSegments];
    int kept = 0;
    float lowest_y = INFINITY, highest_y = -INFINITY;
    float lowest_x = INFINITY, highest_x = -INFINITY;

    const int n = std::min(segment_count, PolylineTrailMaxSegments);
    for (int j = 0; j < n; ++j) {
        if (!(weight[j] > 0.0f)) continue;
        if (!std::isfinite(x[j]) || !std::isfinite(y[j]) || !std::isfinite(x[j + 1]) || !std::isfinite(y[j + 1]))
            continue;
        float r = (radius[j] + radius[j + 1]) / 2.0f;
        float b = (blur[j] + blur[j + 1]) / 2.0f;
        if (!SaneShape(r, b)) continue;
        const float rp = std::max(0.5f, r);
        const float outer = rp + b + 0.5f;
        const EdgeCoefficients e = SpriteShapeCoefficients(rp, b, softness);
        // The energy rule without the clamp to 1: the shares of the shutter
        // add up to the particle's full weight.
        const float k = weight[j] * opacity * ShapeEnergy(r, b, e.k);
        if (!(k >= RasterMinWeight) || !std::isfinite(k)) continue;

        TrailSegment& s = segments[kept];
        s.x0 = x[j];
        s.y0 = y[j];
        const float dx = x[j + 1] - x[j], dy = y[j + 1] - y[j];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len <= 0.001f) {
            s.ux = 1.0f;
            s.uy = 0.0f;
            s.len = 0.0f;
            s.inv_len = 0.0f;
        } else {
            s.ux = dx / len;
            s.uy = dy / len;
            s.len = len;
            s.inv_len = 1.0f / len;
        }
        const float ri = SoftEdgeInnerRadius(rp, b, softness);
        s.outer2 = outer * outer;
        s.inner2 = ri * ri;
        s.c2 = e.c2;
        s.c3 = e.c3;
        s.k = k;
        s.inv_band = 1.0f / (s.outer2 - s.inner2);
        s.scale = double(s.k) * double(s.inv_len);
        const double inv_band = s.inv_band;
        s.w2 = double(s.c2) * inv_band * inv_band;
        s.w3 = double(s.c3) * inv_band * inv_band * inv_band;
        s.w2_2_3 = s.w2 * (2.0 / 3.0);
        s.w2_1_5 = s.w2 * 0.2;
        s.w3_3_5 = s.w3 * 0.6;
        s.w3_1_7 = s.w3 * (1.0 / 7.0);
        s.box_x0 = std::min(x[j], x[j + 1]) - outer;
        s.box_x1 = std::max(x[j], x[j + 1]) + outer;
        s.box_y0 = std::min(y[j], y[j + 1]) - outer;
        s.box_y1 = std::max(y[j], y[j + 1]) + outer;
        lowest_y = std::min(lowest_y, s.box_y0);
        highest_y = std::max(highest_y, s.box_y1);
        lowest_x = std::min(lowest_x, s.box_x0);
        highest_x = std::max(highest_x, s.box_x1);
        ++kept;
    }
    if (kept == 0) return;

    int16_t row_segments[PolylineTrailMaxSegments];
    int y_first = CeilIndex(lowest_y, 0, world.height);
    int y_last = FloorIndex(highest_y, -1, world.height - 1);
    ClipRasterRows(rows, &y_first, &y_last);
    TouchRows<P>(world, y_first, y_last, CeilIndex(lowest_x, 0, world.width),
                 FloorIndex(highest_x, -1, world.width - 1));
    for (int py = y_first; py <= y_last; ++py) {
        const float fy = float(py);
        float min_x = INFINITY, max_x = -INFINITY;
        int listed = 0;
        for (int k = 0; k < kept; ++k) {
            if (fy < segments[k].box_y0 || fy > segments[k].box_y1) continue;
            row_segments[listed++] = int16_t(k);
            min_x = std::min(min_x, segments[k].box_x0);
            max_x = std::max(max_x, segments[k].box_x1);
        }
        const int xs = CeilIndex(min_x, 0, world.width);
        const int xe = FloorIndex(max_x, -1, world.width - 1);
        if (xe < xs) continue;
        P* row = WorldRow<P>(world, py);
        for (int px = xs; px <= xe; ++px) {
            const float fx = float(px);
            float sum = 0.0f;
            for (int i = 0; i < listed; ++i) {
                const TrailSegment& s = segments[row_segments[i]];
                if (fx < s.box_x0 || fx > s.box_x1) continue;
                sum += TrailCoverage(s, fx, fy);
            }
            BlendCoverage(row[px], sum, mode, colours);
        }
    }
}

}  // namespace

void RasterSoftDisc(const PF_EffectWorld& world, float cx, float cy, float radius, float blur, float softness,
                    float opacity, int bit_depth, int mode, const RasterColours& colours, RasterRows* rows)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(opacity) || !SaneShape(radius, blur)) return;
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        if (WorldUsable<P>(world)) RasterSoftDiscT<P>(world, cx, cy, radius, blur, softness, opacity, mode, colours, rows);
    });
}

void RasterCapsuleStrips(const PF_EffectWorld& world, const CapsuleStrip* strips, int strip_count, float softness,
                         float opacity, int bit_depth, int mode, const RasterColours& colours, RasterRows* rows)
{
    if (strips == nullptr || strip_count <= 0 || !std::isfinite(opacity)) return;
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        if (WorldUsable<P>(world))
            RasterCapsuleStripsT<P>(world, strips, strip_count, softness, opacity, mode, colours, rows);
    });
}

void RasterPolylineTrail(const PF_EffectWorld& world, const float* x, const float* y, const float* radius,
                         const float* blur, const float* weight, int segment_count, float softness, float opacity,
                         int bit_depth, int mode, const RasterColours& colours, RasterRows* rows)
{
    if (x == nullptr || y == nullptr || radius == nullptr || blur == nullptr || weight == nullptr ||
        segment_count <= 0 || !std::isfinite(opacity)) {
        return;
    }
    WithPixelType(bit_depth, [&](auto* tag) {
        using P = std::remove_pointer_t<decltype(tag)>;
        if (WorldUsable<P>(world))
            RasterPolylineTrailT<P>(world, x, y, radius, blur, weight, segment_count, softness, opacity, mode,
                                    colours, rows);
    });
}
