// Raster primitives: pixel blends, span fillers, the soft-edge model and the
// disc, capsule and trail rasterisers.
//
// Index
//   - Pixel blends
//   - Pixel blends by type: one code path per primitive for all three depths
//   - Vector paths: the run-time choice of the lane width
//   - Coverage blends: a row of summed coverage into the pixels
//   - Span fillers
//   - Soft-edge model and energy rule
//   - Soft disc
//   - Capsule strips
//   - Polyline trail
//   - Public entry points and the vector path's choice
#include "render/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "render/lanes.h"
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

// ---------------------------------------------------------------------------
// Vector paths

// The path every vector loop takes: 0 until the first one chooses it.
// Whoever chooses first writes the same value as anyone else would.
std::atomic<int32_t> g_vector_path{RasterVectorPath_Auto};

// The most lanes a row loop writes at once (past the end of its columns).
constexpr int RowLanesMax = 8;

// ---------------------------------------------------------------------------
// Coverage blends

// One pixel of BlendCoverageSpan at blend mode M.
template <typename P, int M>
[[gnu::always_inline]] inline void BlendCoverageAt(P& pixel, const P& colour, float sum)
{
    if (!(sum >= RasterMinWeight)) return;
    const float b = std::min(1.0f, sum);
    if (M == BlendMode_Normal && b >= RasterCopyWeight) {
        pixel = colour;
    } else {
        PixelBlend<P>::template BlendAt<M>(pixel, colour, b);
    }
}

// Div255 in every lane.
template <typename U>
[[gnu::always_inline]] inline U Div255Lanes(U x)
{
    return (x + 128u + ((x + 128u) >> 8)) >> 8;
}

// One channel of Blend8<M> in every lane: source s, pixel channel c,
// weight w and 255 - w.
template <int M, typename U>
[[gnu::always_inline]] inline U Blend8ChannelLanes(uint32_t s, U c, U w, U inv)
{
    if constexpr (M == BlendMode_Add) {
        return MinLanes(Div255Lanes(s * w) + c, Broadcast<U>(255u));
    } else if constexpr (M == BlendMode_Screen) {
        return Div255Lanes(Div255Lanes(s * w) * (255u - c)) + c;  // a byte is never above 255
    } else {
        return Div255Lanes(s * w + c * inv);
    }
}

// BlendCoverageSpan over 8-bit pixels, W at a time: each lane holds one
// pixel's four bytes as a word (alpha in the low byte), takes its weight
// int(min(1, sum) x 255 + 0.5) and blends each channel in integer
// arithmetic exactly as Blend8 does; lanes below the minimum weight keep the
// pixel and, in Normal mode, lanes at the copy weight take the colour. The
// last n mod W pixels are blended one at a time.
template <int W, int M>
[[gnu::always_inline]] inline void BlendCoverage8Lanes(PF_Pixel8* row, const float* cov, int n,
                                                       const PF_Pixel8& colour)
{
    using F = typename LaneTypes<W>::F;
    using I = typename LaneTypes<W>::I;
    using U = typename LaneTypes<W>::U;
    static_assert(sizeof(PF_Pixel8) == sizeof(uint32_t));
    uint32_t colour_word;
    std::memcpy(&colour_word, &colour, sizeof colour_word);
    int i = 0;
    for (; i + W <= n; i += W) {
        const F sum = LoadLanes<F>(cov + i);
        const I draw = sum >= RasterMinWeight;
        if (!AnyLane(draw)) continue;
        const F b = MinLanes(sum, Broadcast<F>(1.0f));
        const U w = U(__builtin_convertvector(b * 255.0f + 0.5f, I));
        const U inv = 255u - w;
        U p;
        std::memcpy(&p, row + i, sizeof p);
        const U alpha = Div255Lanes((p & 255u) * inv) + w;
        U out = alpha | (Blend8ChannelLanes<M>(colour.red, (p >> 8) & 255u, w, inv) << 8) |
                (Blend8ChannelLanes<M>(colour.green, (p >> 16) & 255u, w, inv) << 16) |
                (Blend8ChannelLanes<M>(colour.blue, p >> 24, w, inv) << 24);
        if constexpr (M == BlendMode_Normal) out = SelectLanes(b >= RasterCopyWeight, Broadcast<U>(colour_word), out);
        out = SelectLanes(draw, out, p);
        std::memcpy(row + i, &out, sizeof out);
    }
    for (; i < n; ++i) BlendCoverageAt<PF_Pixel8, M>(row[i], colour, cov[i]);
}

template <int M>
void BlendCoverage8Baseline(PF_Pixel8* row, const float* cov, int n, const PF_Pixel8& colour)
{
    BlendCoverage8Lanes<4, M>(row, cov, n, colour);
}

#if defined(__x86_64__)
template <int M>
__attribute__((target("avx2"))) void BlendCoverage8Avx2(PF_Pixel8* row, const float* cov, int n,
                                                        const PF_Pixel8& colour)
{
    BlendCoverage8Lanes<8, M>(row, cov, n, colour);
}
#endif

// Blends pixels 0..n-1 of a row with the summed coverages cov[0..n-1] of a
// shape (steps shared by the capsule strips and the trail): below the
// minimum weight a pixel is left alone, the coverage is held to 1, and a
// Normal blend at or above the copy weight copies the colour. The blend mode
// is fixed outside the pixel loop; 8-bit pixels are blended several at a
// time on the vector path.
template <typename P>
void BlendCoverageSpan(P* row, const float* cov, int n, int mode, const RasterColours& colours)
{
    const P& colour = PixelTraits<P>::Colour(colours);
    WithMode(mode, [&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (std::is_same_v<P, PF_Pixel8>) {
#if defined(__x86_64__)
            if (ChosenRasterVectorPath() == RasterVectorPath_Avx2) {
                BlendCoverage8Avx2<M>(row, cov, n, colour);
                return;
            }
#endif
            BlendCoverage8Baseline<M>(row, cov, n, colour);
        } else {
            for (int i = 0; i < n; ++i) BlendCoverageAt<P, M>(row[i], colour, cov[i]);
        }
    });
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

// The disc shape of DiscShape, one per lane.
template <typename F>
struct DiscLanes {
    F outer2, inner2, inv_band, c2, c3, peak;
};

// MakeDiscShape for a radius and blur per lane, step for step, so that each
// lane gives what the one-disc form gives.
template <typename F>
[[gnu::always_inline]] inline DiscLanes<F> MakeDiscLanes(F r, F b, float softness, float strip_weight)
{
    using I = decltype(r < r);
    const F one = Broadcast<F>(1.0f), zero{};
    const F rp = MaxLanes(Broadcast<F>(0.5f), r);
    const F outer = rp + b + 0.5f;
    // SpriteShapeCoefficients(rp, b, softness): rp is at least 0.5.
    const float m = 3.0f - 2.0f * ClampUnit(softness);
    const F q = b / rp;
    const F t = MinLanes((q - 1.0f) / 2.0f, one);
    const F c_far = (3.0f - 2.0f * t) * t * 2.3f * t + 0.7f;
    const F c_near = MaxLanes(Broadcast<F>(0.7f), 3.0f - 3.0f * q);
    const F c = SelectLanes(q > 1.0f, c_far, c_near);
    const I blurred = b > 0.0f;
    const F c2 = SelectLanes(blurred, MinLanes(c, Broadcast<F>(m)), Broadcast<F>(m));
    const F k = SelectLanes(blurred, c / 12.0f + 0.25f, Broadcast<F>(0.5f));
    // SoftEdgeInnerRadius(rp, b, softness).
    const F ri = MaxLanes(zero, (1.0f - ClampUnit(softness)) * MaxLanes(Broadcast<F>(0.5f), rp) - b - 0.5f);
    // ShapeEnergy(r, b, k).
    const F er = MaxLanes(zero, r);
    const F erp = MaxLanes(Broadcast<F>(0.5f), er);
    const F e_outer = erp + b + 0.5f;
    const F e_core = MaxLanes(zero, erp - b - 0.5f);
    const F energy = SelectLanes(blurred, er * er / ((e_outer * e_outer - e_core * e_core) * k + e_core * e_core),
                                 er * er / ((e_core * e_core + e_outer * e_outer) / 2.0f));
    DiscLanes<F> d;
    d.outer2 = outer * outer;
    d.inner2 = ri * ri;
    d.inv_band = 1.0f / (d.outer2 - d.inner2);
    d.c2 = c2;
    d.c3 = 1.0f - c2;
    d.peak = MinLanes(one, energy) * strip_weight;
    return d;
}

// The coverage of a disc at a squared distance per lane: its peak inside the
// inner radius, the edge profile (EdgeProfile) out to the outer radius, 0
// beyond; of one disc (DiscShape) or of a disc per lane (DiscLanes).
template <typename D, typename F>
[[gnu::always_inline]] inline F ShapeCoverageLanes(const D& d, F d2)
{
    const F s = (d.outer2 - d2) * d.inv_band;
    const F p = SelectLanes(d2 <= d.inner2, Broadcast<F>(1.0f), s * s * (d.c2 + d.c3 * s));
    return SelectLanes(d2 < d.outer2, d.peak * p, F{});
}

// The coverage of one capsule at W pixels (fx) of row fy: the disc whose
// radius and blur run linearly along the segment, at the point of the
// segment nearest the pixel (h along it, held to [0, 1]); when the radius or
// blur differ between the ends, also each end as a full disc of its own,
// the largest of the three winning.
//
// Arranged for speed: each lane is one pixel, computed as the one-pixel form
// does, step for step; the disc interpolated at h (a shape made per pixel)
// is made only when some lane lies strictly between the ends and inside it.
template <typename F, typename I>
[[gnu::always_inline]] inline F CapsuleCoverageLanes(const CapsuleSegment& s, F fx, float fy, float softness,
                                                     float strip_weight)
{
    // Relative to the segment's start, so that the result does not depend
    // on where the segment lies in the world.
    const F rx = fx - s.x0;
    const float ry = fy - s.y0;
    const F h = MinLanes(MaxLanes((rx * s.dx + ry * s.dy) * s.inv_len2, F{}), Broadcast<F>(1.0f));
    const F ex = rx - h * s.dx;
    const F ey = ry - h * s.dy;
    const F d2 = ex * ex + ey * ey;
    if (!s.varying) return ShapeCoverageLanes(s.start, d2);

    // Past the start (h = 0) the interpolated disc is the start disc; past
    // the end (h = 1) the one made with the segment.
    F g = SelectLanes(h == 0.0f, ShapeCoverageLanes(s.start, d2), ShapeCoverageLanes(s.swept_end, d2));
    const F r = s.r0 + (s.r1 - s.r0) * h;
    const F b = MinLanes(Broadcast<F>(s.max_blur), s.b0 + (s.b1 - s.b0) * h);
    const F outer = MaxLanes(Broadcast<F>(0.5f), r) + b + 0.5f;
    const I between = (h > 0.0f) & (h < 1.0f);
    const I inside = between & (d2 < outer * outer);
    if (AnyLane(inside)) {
        const F gi = ShapeCoverageLanes(MakeDiscLanes(r, b, softness, strip_weight), d2);
        g = SelectLanes(between, SelectLanes(inside, gi, F{}), g);
    } else {
        g = SelectLanes(between, F{}, g);
    }
    g = MaxLanes(g, ShapeCoverageLanes(s.start, rx * rx + ry * ry));
    const F tx = rx - s.dx;
    const float ty = ry - s.dy;
    return MaxLanes(g, ShapeCoverageLanes(s.end, tx * tx + ty * ty));
}

// Adds the coverage of the capsule strips listed for row fy at the pixels
// x_begin <= x < x_end to acc[x - x_begin]: within a strip the largest
// coverage of its segments (gathered in most[]), the strips added in turn.
// acc and most have room for W - 1 values past the end.
template <int W>
[[gnu::always_inline]] inline void AddCapsuleRowLanes(const CapsuleSegment* segments, const int16_t* list,
                                                      const int* strip_end, const float* strip_weight,
                                                      int strips_used, float softness, float fy, int x_begin,
                                                      int x_end, float* acc, float* most)
{
    using F = typename LaneTypes<W>::F;
    using I = typename LaneTypes<W>::I;
    const int count = x_end - x_begin;
    int i = 0;
    for (int si = 0; si < strips_used; ++si) {
        if (i == strip_end[si]) continue;
        std::fill(most, most + count + W, 0.0f);
        for (; i < strip_end[si]; ++i) {
            const CapsuleSegment& s = segments[list[i]];
            const int xs = CeilIndex(s.box_x0, x_begin, x_end);
            const int xe = FloorIndex(s.box_x1, x_begin - 1, x_end - 1);
            for (int x = xs; x <= xe; x += W) {
                const F fx = LaneIota<F>(float(x));
                const I in_box = (fx >= s.box_x0) & (fx <= s.box_x1);
                const F cov = CapsuleCoverageLanes<F, I>(s, fx, fy, softness, strip_weight[si]);
                float* at = most + (x - x_begin);
                StoreLanes(at, SelectLanes(in_box, MaxLanes(LoadLanes<F>(at), cov), LoadLanes<F>(at)));
            }
        }
        for (int x = 0; x < count; x += W) StoreLanes(acc + x, LoadLanes<F>(acc + x) + LoadLanes<F>(most + x));
    }
}

using AddCapsuleRowFn = void (*)(const CapsuleSegment*, const int16_t*, const int*, const float*, int, float, float,
                                 int, int, float*, float*);

void AddCapsuleRowBaseline(const CapsuleSegment* segments, const int16_t* list, const int* strip_end,
                           const float* strip_weight, int strips_used, float softness, float fy, int x_begin,
                           int x_end, float* acc, float* most)
{
    AddCapsuleRowLanes<4>(segments, list, strip_end, strip_weight, strips_used, softness, fy, x_begin, x_end, acc,
                          most);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddCapsuleRowAvx2(const CapsuleSegment* segments, const int16_t* list,
                                                       const int* strip_end, const float* strip_weight,
                                                       int strips_used, float softness, float fy, int x_begin,
                                                       int x_end, float* acc, float* most)
{
    AddCapsuleRowLanes<8>(segments, list, strip_end, strip_weight, strips_used, softness, fy, x_begin, x_end, acc,
                          most);
}
#endif

AddCapsuleRowFn ChooseAddCapsuleRow()
{
#if defined(__x86_64__)
    if (ChosenRasterVectorPath() == RasterVectorPath_Avx2) return AddCapsuleRowAvx2;
#endif
    return AddCapsuleRowBaseline;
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

    const AddCapsuleRowFn add_row = ChooseAddCapsuleRow();
    // A row's summed coverage and one strip's largest, a stretch of columns
    // at a time.
    constexpr int kStretch = 512;
    float acc[kStretch + RowLanesMax], most[kStretch + RowLanesMax];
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
        P* row = WorldRow<P>(world, y);
        for (int x_begin = xs; x_begin <= xe; x_begin += kStretch) {
            const int count = std::min(kStretch, xe + 1 - x_begin);
            std::fill(acc, acc + count + RowLanesMax, 0.0f);
            add_row(segments, row_segments, row_strip_end, strip_weight, strips_used, softness, fy, x_begin,
                    x_begin + count, acc, most);
            BlendCoverageSpan(row + x_begin, acc, count, mode, colours);
        }
    }
}

// ---------------------------------------------------------------------------
// Polyline trail

// One kept trail segment: a disc of fixed radius swept along the unit
// direction u over len = 2h pixels, held from its midpoint, with weight K
// spread over the length. A segment of no length (h = 0) is the disc alone,
// at the segment's start.
struct TrailSegment {
    float mx, my;          // midpoint (the start for a disc)
    float ux, uy;          // unit direction ((1, 0) for a disc)
    float h;               // half length
    float inv_len;         // 1 / len, 0 for a disc
    float outer2, inner2;  // R^2, ri^2
    float k;               // K
    float kw2, kw3;        // K c2 / band^2, K c3 / band^3, band = R^2 - ri^2
    float box_x0, box_x1, box_y0, box_y1;
};
static_assert(sizeof(TrailSegment) == 60);

// K x the mean of the disc's profile over a stretch of a pixel's chord that
// lies wholly in the soft band. Along the chord, at tau from the pixel's
// foot on the segment's line, the profile is f(s) = c2 s^2 + c3 s^3 with
// s = q / band and q = C - tau^2 (C = R^2 - a^2, a the pixel's distance
// from the line), so K f = kw2 q^2 + kw3 q^3. Over the stretch of midpoint
// m and half length h, with tau = m + u and A = C - m^2 (q at the
// midpoint), q = A - 2 m u - u^2; the odd powers of u average to 0 and u^2,
// u^4, u^6 to H / 3, H^2 / 5, H^3 / 7 (M2 = m^2, H = h^2):
//   mean q^2 = A^2 + (4 M2 - 2 A) H / 3 + H^2 / 5
//   mean q^3 = A^3 + (4 M2 A - A^2) H + (3 A - 12 M2) H^2 / 5 - H^3 / 7.
// Inside the band every term stays within a few band^2 (band^3), so no
// term cancels another and single precision holds for the shortest
// stretches, where the difference F(m + h) - F(m - h) of the integral's
// polynomial loses every digit.
template <typename F>
[[gnu::always_inline]] inline F TrailBandMean(F A, F M2, F H, float kw2, float kw3)
{
    const F H2_5 = H * H * 0.2f;
    const F mean2 = A * A + (4.0f * M2 - 2.0f * A) * (H * (1.0f / 3.0f)) + H2_5;
    const F mean3 =
        A * A * A + (4.0f * M2 * A - A * A) * H + (3.0f * A - 12.0f * M2) * H2_5 - H * H * H * (1.0f / 7.0f);
    return kw2 * mean2 + kw3 * mean3;
}

template <typename F>
[[gnu::always_inline]] inline F ClampLanes(F v, F lo, F hi)
{
    return MinLanes(MaxLanes(v, lo), hi);
}

// The coverage of a stretch [m - h, m + h] that crosses the core's or the
// chord's ends: split at tau = -c, -e, e, c (c = sqrt(C), e = sqrt(E), E =
// ri^2 - a^2, e = 0 without a core) into a band piece, a core piece and a
// band piece, each held to the stretch (an empty piece has length 0), and
// K / len x (K x the core's length + each band piece's length x its mean).
// The pieces are measured from the midpoint m, so their lengths keep the
// precision of h however far the pixel lies.
template <typename F>
[[gnu::always_inline]] inline F TrailSplitCoverage(const TrailSegment& s, F m, F C, F E)
{
    const F zero{};
    const F c = SqrtLanes(MaxLanes(C, zero)), e = SqrtLanes(MaxLanes(E, zero));
    const F h = Broadcast<F>(s.h), nh = -h;
    const F b0 = ClampLanes(-c - m, nh, h), b1 = ClampLanes(-e - m, nh, h);
    const F b2 = ClampLanes(e - m, nh, h), b3 = ClampLanes(c - m, nh, h);
    const F left = b1 - b0, core = b2 - b1, right = b3 - b2;
    const F ml = m + (b0 + b1) * 0.5f, mr = m + (b2 + b3) * 0.5f;
    const F hl = left * 0.5f, hr = right * 0.5f;
    const F ml2 = ml * ml, mr2 = mr * mr;
    const F sum = s.k * core + left * TrailBandMean(C - ml2, ml2, hl * hl, s.kw2, s.kw3) +
                  right * TrailBandMean(C - mr2, mr2, hr * hr, s.kw2, s.kw3);
    return sum * s.inv_len;
}

// The coverage of one trail segment at W pixels (fx) of one row:
//   K / len x the integral over the segment's stretch of the pixel's chord
//   of p(a^2 + tau^2),
// p the disc's profile (1 in the core, f in the band, 0 beyond R), a the
// pixel's signed distance from the segment's line and tau its coordinate
// along u; ay and my are the row's share of a and of the midpoint offset
// m. On the chord the core is tau^2 <= E and the band E < tau^2 < C. A
// stretch that lies in one piece, as nearly all do, is 0 beyond the chord,
// K in the core and K x the band mean in the band: no root, no division.
// Only a stretch across an end of the core or chord is split.
//
// Arranged for speed: each lane is one pixel, and every lane computes the
// one-piece forms while masks pick its case; the split runs only when some
// lane needs it, and its results replace only those lanes. A lane's
// arithmetic does not depend on the number of lanes, so the 4- and 8-lane
// paths give the same coverage.
template <typename F, typename I>
[[gnu::always_inline]] inline F TrailCoverageLanes(const TrailSegment& s, F fx, float ay, float my)
{
    const F rx = fx - s.mx;
    const F a = rx * -s.uy + ay;  // signed distance from the line
    const F m = rx * s.ux + my;   // along u from the midpoint
    const F a2 = a * a;
    const F C = s.outer2 - a2, E = s.inner2 - a2;
    const F lo = m - s.h, hi = m + s.h;
    const F lo2 = lo * lo, hi2 = hi * hi;
    const I beyond = (C <= 0.0f) | ((hi <= 0.0f) & (hi2 >= C)) | ((lo >= 0.0f) & (lo2 >= C));
    const I core = (lo2 <= E) & (hi2 <= E);
    const I band = (lo2 <= C) & (hi2 <= C) & ((E <= 0.0f) | ((lo2 >= E) & (hi2 >= E) & (lo * hi >= 0.0f)));
    const F m2 = m * m;
    F cov = SelectLanes(band, TrailBandMean(C - m2, m2, Broadcast<F>(s.h * s.h), s.kw2, s.kw3), F{});
    cov = SelectLanes(core, Broadcast<F>(s.k), cov);
    const I split = ~(beyond | core | band);
    if (AnyLane(split)) cov = SelectLanes(split, TrailSplitCoverage(s, m, C, E), cov);
    return SelectLanes(beyond, F{}, cov);
}

// Adds the coverage of the listed segments at the pixels x_begin <= x <
// x_end of row fy to acc[x - x_begin], each segment over the columns of
// its box; acc has room for W - 1 values past the end, which the last
// step of a segment may write.
template <int W>
[[gnu::always_inline]] inline void AddTrailRowLanes(const TrailSegment* segments, const int16_t* list, int listed,
                                                    float fy, int x_begin, int x_end, float* acc)
{
    using F = typename LaneTypes<W>::F;
    using I = typename LaneTypes<W>::I;
    for (int i = 0; i < listed; ++i) {
        const TrailSegment& s = segments[list[i]];
        const int xs = CeilIndex(s.box_x0, x_begin, x_end);
        const int xe = FloorIndex(s.box_x1, x_begin - 1, x_end - 1);
        const float ry = fy - s.my;
        const float ay = ry * s.ux, my = ry * s.uy;
        for (int x = xs; x <= xe; x += W) {
            const F fx = LaneIota<F>(float(x));
            const I inside = (fx >= s.box_x0) & (fx <= s.box_x1);
            const F cov = SelectLanes(inside, TrailCoverageLanes<F, I>(s, fx, ay, my), F{});
            float* at = acc + (x - x_begin);
            StoreLanes(at, LoadLanes<F>(at) + cov);
        }
    }
}

using AddTrailRowFn = void (*)(const TrailSegment*, const int16_t*, int, float, int, int, float*);

void AddTrailRowBaseline(const TrailSegment* segments, const int16_t* list, int listed, float fy, int x_begin,
                         int x_end, float* acc)
{
    AddTrailRowLanes<4>(segments, list, listed, fy, x_begin, x_end, acc);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddTrailRowAvx2(const TrailSegment* segments, const int16_t* list, int listed,
                                                     float fy, int x_begin, int x_end, float* acc)
{
    AddTrailRowLanes<8>(segments, list, listed, fy, x_begin, x_end, acc);
}
#endif

AddTrailRowFn ChooseAddTrailRow()
{
#if defined(__x86_64__)
    if (ChosenRasterVectorPath() == RasterVectorPath_Avx2) return AddTrailRowAvx2;
#endif
    return AddTrailRowBaseline;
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
        const float dx = x[j + 1] - x[j], dy = y[j + 1] - y[j];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len <= 0.001f) {
            s.mx = x[j];
            s.my = y[j];
            s.ux = 1.0f;
            s.uy = 0.0f;
            s.h = 0.0f;
            s.inv_len = 0.0f;
        } else {
            s.mx = x[j] + dx * 0.5f;
            s.my = y[j] + dy * 0.5f;
            s.ux = dx / len;
            s.uy = dy / len;
            s.h = len * 0.5f;
            s.inv_len = 1.0f / len;
        }
        const float ri = SoftEdgeInnerRadius(rp, b, softness);
        s.outer2 = outer * outer;
        s.inner2 = ri * ri;
        s.k = k;
        const double inv_band = 1.0 / (double(s.outer2) - double(s.inner2));
        s.kw2 = float(double(k) * double(e.c2) * inv_band * inv_band);
        s.kw3 = float(double(k) * double(e.c3) * inv_band * inv_band * inv_band);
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

    const AddTrailRowFn add_row = ChooseAddTrailRow();
    // A row's summed coverage, a stretch of columns at a time.
    constexpr int kStretch = 512;
    float acc[kStretch + RowLanesMax];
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
        P* row = WorldRow<P>(world, py);
        for (int x_begin = xs; x_begin <= xe; x_begin += kStretch) {
            const int count = std::min(kStretch, xe + 1 - x_begin);
            std::fill(acc, acc + count + RowLanesMax, 0.0f);
            add_row(segments, row_segments, listed, fy, x_begin, x_begin + count, acc);
            BlendCoverageSpan(row + x_begin, acc, count, mode, colours);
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

bool RasterCpuHasAvx2()
{
#if defined(__x86_64__)
    // Filled here rather than by a constructor at load: the module runs no
    // code of its own before the host calls it.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

RasterVectorPath ChosenRasterVectorPath()
{
    int32_t path = g_vector_path.load(std::memory_order_relaxed);
    if (path == RasterVectorPath_Auto) {
        path = RasterCpuHasAvx2() ? RasterVectorPath_Avx2 : RasterVectorPath_Baseline;
        g_vector_path.store(path, std::memory_order_relaxed);
    }
    return RasterVectorPath(path);
}

bool SetRasterVectorPath(RasterVectorPath path)
{
    if (path != RasterVectorPath_Auto && path != RasterVectorPath_Baseline && path != RasterVectorPath_Avx2)
        return false;
    if (path == RasterVectorPath_Avx2 && !RasterCpuHasAvx2()) return false;
    g_vector_path.store(path, std::memory_order_relaxed);
    return true;
}
