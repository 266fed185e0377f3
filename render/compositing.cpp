#include "render/compositing.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "render/lanes.h"
#include "render/pixel_traits.h"
#include "render/raster.h"

namespace {

// What the 16-bit and float passes need of each depth beyond the pixel
// traits, so that each of those passes is written once; the 8-bit passes
// work on several pixels at a time (below).
template <typename P>
struct CompositeTraits;

template <>
struct CompositeTraits<PF_Pixel16> {
    using Channel = PixelTraits<PF_Pixel16>::Channel;
    static constexpr uint32_t kFull = PixelTraits<PF_Pixel16>::kFull;
    // Held to full scale, so that channels above it cannot wrap around.
    static Channel Flatten(Channel c, Channel a) { return Channel(std::min<uint32_t>(kFull, (uint32_t(c) * a + 16384u) >> 15)); }
};

template <>
struct CompositeTraits<PF_PixelFloat> {
    using Channel = PixelTraits<PF_PixelFloat>::Channel;
    static constexpr float kFull = PixelTraits<PF_PixelFloat>::kFull;
    static bool NeedsUnpremultiply(float a) { return a > 0.0f && a < 1.0f; }
    static float Flatten(float c, float a) { return c * a; }
};

// The 8-bit passes see W pixels as W 32-bit words (alpha in the low byte,
// then red, green, blue) of LaneTypes<W>, and work on them with the
// compiler's vector extensions: 4 pixels in baseline x86-64's 16-byte
// registers, 8 in AVX2's 32-byte ones. The flatten sees its four pixels'
// 16 bytes also as bytes and as 16-bit channels.
typedef LaneTypes<4>::U Words4;
typedef LaneTypes<4>::B Bytes16;
typedef uint16_t Shorts8 __attribute__((vector_size(16)));

// The 8-bit un-premultiply of W pixels, one word each: each channel becomes
// min(255, ⌊(c · 255 + ⌊a/2⌋) / a⌋); alpha 0 and 255 leave the pixel as it
// is.
//
// Each channel is first held to the divisor d (a, or 255 for alpha 0): at
// c = a the quotient is already 255, so the result is the same, and no
// quotient passes 255. Then it is computed in float without a branch or a
// table as ⌊c · (255 / d) + 1/2 + 2^-10⌋. The result is exact. Write
// c · 255 = m · d + j with 0 ≤ j < d: the rule gives m + 1 exactly when
// j ≥ d - ⌊d/2⌋, and so does ⌊c · 255 / d + o⌋ for every o from ⌊d/2⌋ / d up
// to (but not including) (⌊d/2⌋ + 1) / d. One half lies in that range for
// every d with at least 1/510 to spare above it; the 2^-10 added keeps the
// sum clear of both ends, as the float error stays below 1e-4. Alpha 0
// divides by 255, which gives the channel back, as alpha 255 does by the
// rule itself.
template <int W>
[[gnu::always_inline]] inline typename LaneTypes<W>::U UnpremultiplyPixels8(typename LaneTypes<W>::U v)
{
    using F = typename LaneTypes<W>::F;
    using I = typename LaneTypes<W>::I;
    using U = typename LaneTypes<W>::U;
    using B = typename LaneTypes<W>::B;
    const I a = I(v & 255u);
    const I d = a + (255 & (a == 0));
    const F scale = 255.0f / __builtin_convertvector(d, F);
    // d in every byte of its word: one byte shuffle in AVX2 code; baseline
    // x86-64 has no byte shuffle, so there it takes two shifts and two ORs.
    U held;
    if constexpr (W == 8) {
        const B low = B(d);
        held = U(__builtin_shufflevector(low, low, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 16,
                                         20, 20, 20, 20, 24, 24, 24, 24, 28, 28, 28, 28));
    } else {
        held = U(d) | U(d) << 8;
        held |= held << 16;
    }
    const B bytes = B(v), limit = B(held);
    v = U(bytes < limit ? bytes : limit);
    // Red and green are divided where they stand, as 256 c and 65536 c: each
    // float step scales by that power of two and rounds no differently, so
    // the whole part holds the quotient in the channel's byte, with bits of
    // the fraction below it and nothing above. That spares two shifts out
    // and two back on each run of pixels.
    const auto quotient = [&](U c, float place) {
        return U(__builtin_convertvector(__builtin_convertvector(I(c), F) * scale + 0.5009765625f * place, I));
    };
    const U red = quotient(v & 0xFF00u, 256.0f);
    const U green_blue = quotient(v & 0xFF0000u, 65536.0f) | quotient(v >> 24, 1.0f) << 24;
    if constexpr (W == 8) {
        // AVX2 code puts the bytes together with two blends: alpha (held to
        // itself above) beside red, then green and blue as the upper half.
        const B alpha_red = __builtin_shufflevector(B(v), B(red), 0, 33, 2, 3, 4, 37, 6, 7, 8, 41, 10, 11, 12, 45, 14,
                                                    15, 16, 49, 18, 19, 20, 53, 22, 23, 24, 57, 26, 27, 28, 61, 30, 31);
        return U(__builtin_shufflevector(alpha_red, B(green_blue), 0, 1, 34, 35, 4, 5, 38, 39, 8, 9, 42, 43, 12, 13,
                                         46, 47, 16, 17, 50, 51, 20, 21, 54, 55, 24, 25, 58, 59, 28, 29, 62, 63));
    } else {
        return U(a) | (red & 0xFF00u) | (green_blue & 0xFFFF0000u);
    }
}

// The 8-bit flatten over black of four pixels: each channel becomes
// ⌊(c · a + 127) / 255⌋ and alpha 255. In 16-bit lanes, two pixels to a
// register, with the division by 255 as ⌊(y + ⌊y/256⌋ + 1) / 256⌋, exact
// for every y = c · a + 127 up to 255 · 255 + 127.
inline Words4 FlattenPixels8(Words4 v)
{
    const Bytes16 bytes = Bytes16(v);
    const Bytes16 zero{};
    const auto flatten = [](Shorts8 c) {
        const Shorts8 a = __builtin_shufflevector(c, c, 0, 0, 0, 0, 4, 4, 4, 4);
        const Shorts8 y = c * a + 127;
        return (y + (y >> 8) + 1) >> 8;
    };
    const Shorts8 low = flatten(Shorts8(
        __builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)));
    const Shorts8 high = flatten(Shorts8(
        __builtin_shufflevector(bytes, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)));
    const Bytes16 packed = __builtin_shufflevector(Bytes16(low), Bytes16(high), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18,
                                                   20, 22, 24, 26, 28, 30);
    return Words4(packed) | 255u;
}

// Runs a pass over W 8-bit pixels at a time (one word each) over a row, the
// last pixels (fewer than W) through the same pass in a padded register.
template <int W, typename Pass>
[[gnu::always_inline]] inline void EachPixelRun8(PF_Pixel8* row, A_long count, Pass pass)
{
    static_assert(std::endian::native == std::endian::little && sizeof(PF_Pixel8) == 4,
                  "the 8-bit passes read a pixel as a word with alpha in its low byte");
    using U = typename LaneTypes<W>::U;
    A_long x = 0;
    for (; x + W <= count; x += W) {
        U v;
        std::memcpy(&v, row + x, sizeof v);
        v = pass(v);
        std::memcpy(row + x, &v, sizeof v);
    }
    if (x < count) {
        U v{};
        const size_t bytes = size_t(count - x) * sizeof(PF_Pixel8);
        std::memcpy(&v, row + x, bytes);
        v = pass(v);
        std::memcpy(row + x, &v, bytes);
    }
}

// True when one of W 8-bit pixels has an alpha other than 0 and 255, the
// only pixels the un-premultiply changes.
template <int W>
[[gnu::always_inline]] inline bool AnyPartlyCovered8(const PF_Pixel8* pixels)
{
    typename LaneTypes<W>::U v;
    std::memcpy(&v, pixels, sizeof v);
    return AnyLane(((v + 1u) & 254u) != 0u);
}

// The 8-bit un-premultiply of rows first..end-1, W pixels at a time. Runs of
// W clear or opaque pixels at either end of a row (most of a frame of a few
// particles) are only looked at; every pixel between is divided, since
// testing each run there too costs about a fifth more where partly covered
// pixels are everywhere.
template <int W>
[[gnu::always_inline]] inline void UnpremultiplyRows8(const PF_EffectWorld& world, A_long first, A_long end)
{
    for (A_long y = first; y < end; ++y) {
        PF_Pixel8* row = WorldRow<PF_Pixel8>(world, y);
        A_long from = 0, to = world.width;
        while (from + W <= to && !AnyPartlyCovered8<W>(row + from)) from += W;
        while (to - W >= from && !AnyPartlyCovered8<W>(row + to - W)) to -= W;
        EachPixelRun8<W>(row + from, to - from, UnpremultiplyPixels8<W>);
    }
}

void UnpremultiplyRows8Baseline(const PF_EffectWorld& world, A_long first, A_long end)
{
    UnpremultiplyRows8<4>(world, first, end);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void UnpremultiplyRows8Avx2(const PF_EffectWorld& world, A_long first, A_long end)
{
    UnpremultiplyRows8<8>(world, first, end);
}
#endif

// The 16-bit un-premultiply of a row of pixels: each channel becomes
// min(32768, ⌊(c · 32768 + ⌊a/2⌋) / a⌋) for alpha 1..32767; other alphas
// leave the pixel as it is.
//
// Divided in double precision, which the processor pipelines where it does
// not pipeline integer division. The result is exact: the numerator (below
// 2^31) is exact in a double, the division is correctly rounded, and its
// error (below 2^-36 for quotients under 2^17) is smaller than the distance
// 1/a ≥ 2^-15 from a quotient that is not whole to the next whole number, so
// truncation gives the floor.
inline void UnpremultiplyRow16(PF_Pixel16* pixels, A_long count)
{
    constexpr uint32_t kFull = PixelTraits<PF_Pixel16>::kFull;
    for (A_long i = 0; i < count; ++i) {
        PF_Pixel16& p = pixels[i];
        const uint32_t a = p.alpha;
        if (a < 1 || a >= kFull) continue;
        const double divisor = double(a);
        const double half = double(a >> 1);
        const auto channel = [&](A_u_short c) {
            const uint32_t q = uint32_t((double(c) * double(kFull) + half) / divisor);
            return A_u_short(std::min(q, kFull));
        };
        p.red = channel(p.red);
        p.green = channel(p.green);
        p.blue = channel(p.blue);
    }
}

// Rows first..end-1 of the world.
template <typename P>
void UnpremultiplyT(const PF_EffectWorld& world, A_long first, A_long end)
{
    using T = CompositeTraits<P>;
    if constexpr (std::is_same_v<P, PF_Pixel8>) {
#if defined(__x86_64__)
        if (ChosenRasterVectorPath() == RasterVectorPath_Avx2) return UnpremultiplyRows8Avx2(world, first, end);
#endif
        UnpremultiplyRows8Baseline(world, first, end);
    } else if constexpr (std::is_same_v<P, PF_Pixel16>) {
        for (A_long y = first; y < end; ++y) UnpremultiplyRow16(WorldRow<P>(world, y), world.width);
    } else {
        for (A_long y = first; y < end; ++y) {
            P* row = WorldRow<P>(world, y);
            for (A_long x = 0; x < world.width; ++x) {
                P& p = row[x];
                if (!T::NeedsUnpremultiply(p.alpha)) continue;
                const float k = 1.0f / p.alpha;
                p.red *= k;
                p.green *= k;
                p.blue *= k;
            }
        }
    }
}

// Rows first..end-1 of the world.
template <typename P>
void FlattenT(const PF_EffectWorld& world, A_long first, A_long end)
{
    using T = CompositeTraits<P>;
    if constexpr (std::is_same_v<P, PF_Pixel8>) {
        for (A_long y = first; y < end; ++y) EachPixelRun8<4>(WorldRow<P>(world, y), world.width, FlattenPixels8);
    } else {
        for (A_long y = first; y < end; ++y) {
            P* row = WorldRow<P>(world, y);
            for (A_long x = 0; x < world.width; ++x) {
                P& p = row[x];
                p.red = T::Flatten(p.red, p.alpha);
                p.green = T::Flatten(p.green, p.alpha);
                p.blue = T::Flatten(p.blue, p.alpha);
                p.alpha = typename T::Channel(T::kFull);
            }
        }
    }
}

bool HasPixels(const PF_EffectWorld* world)
{
    return world != nullptr && world->data != nullptr;
}

}  // namespace

int32_t WorldBytesPerPixel(int32_t bit_depth)
{
    return PixelBytes(PixelDepthOr8(bit_depth));
}

void ClearWorld(PF_EffectWorld* world, int32_t bit_depth)
{
    if (HasPixels(world)) ClearWorldRows(world, bit_depth, 0, world->height);
}

void ClearWorldRows(PF_EffectWorld* world, int32_t bit_depth, A_long first, A_long end)
{
    if (!HasPixels(world) || world->width <= 0) return;
    const size_t bytes = size_t(world->width) * size_t(WorldBytesPerPixel(bit_depth));
    for (A_long y = std::max<A_long>(first, 0); y < std::min(end, world->height); ++y)
        std::memset(WorldRow<char>(*world, y), 0, bytes);
}

void UnpremultiplyWorld(PF_EffectWorld* world, int32_t bit_depth)
{
    if (HasPixels(world)) FinishWorldRows(world, bit_depth, false, 0, world->height);
}

void FlattenOverBlack(PF_EffectWorld* world, int32_t bit_depth)
{
    if (!HasPixels(world)) return;
    WithPixelType(PixelDepthOr8(bit_depth), [&](auto* type) {
        FlattenT<std::remove_pointer_t<decltype(type)>>(*world, 0, world->height);
    });
}

void FinishWorldRows(PF_EffectWorld* world, int32_t bit_depth, bool flatten, A_long first, A_long end)
{
    if (!HasPixels(world)) return;
    first = std::max<A_long>(first, 0);
    end = std::min(end, world->height);
    if (first >= end) return;
    WithPixelType(PixelDepthOr8(bit_depth), [&](auto* type) {
        using P = std::remove_pointer_t<decltype(type)>;
        UnpremultiplyT<P>(*world, first, end);
        if (flatten) FlattenT<P>(*world, first, end);
    });
}

void CopyInputIntoOutput(const PF_EffectWorld* input, PF_EffectWorld* output, int32_t bit_depth)
{
    if (HasPixels(output)) CopyInputRows(input, output, bit_depth, 0, output->height);
}

void CopyInputRows(const PF_EffectWorld* input, PF_EffectWorld* output, int32_t bit_depth, A_long first, A_long end)
{
    if (!HasPixels(output)) return;
    if (!HasPixels(input)) {
        ClearWorldRows(output, bit_depth, first, end);
        return;
    }
    const int64_t p = WorldBytesPerPixel(bit_depth);
    const int64_t dx = int64_t(input->origin_x) - output->origin_x;
    const int64_t dy = int64_t(input->origin_y) - output->origin_y;
    const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(output->width, input->width + dx);
    const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(output->height, input->height + dy);
    // One block copy per row of the overlap; what the input does not cover
    // is transparent, whatever the host's world held before.
    const int64_t row = int64_t(output->width) * p;
    for (int64_t y = std::max<A_long>(first, 0); y < std::min(end, output->height); ++y) {
        char* to = WorldRow<char>(*output, A_long(y));
        if (y < y0 || y >= y1 || x0 >= x1) {
            std::memset(to, 0, size_t(row));
            continue;
        }
        std::memset(to, 0, size_t(x0 * p));
        std::memcpy(to + x0 * p, WorldRow<char>(*input, A_long(y - dy)) + (x0 - dx) * p, size_t((x1 - x0) * p));
        std::memset(to + x1 * p, 0, size_t(row - x1 * p));
    }
}

bool RectIsEmpty(const PF_LRect& r)
{
    return !(r.left < r.right && r.top < r.bottom);
}

void UnionRect(const PF_LRect& s, PF_LRect* d)
{
    if (RectIsEmpty(*d)) {
        *d = s;
    } else if (!RectIsEmpty(s)) {
        d->left = std::min(d->left, s.left);
        d->top = std::min(d->top, s.top);
        d->right = std::max(d->right, s.right);
        d->bottom = std::max(d->bottom, s.bottom);
    }
}

PF_LRect IntersectRects(const PF_LRect& a, const PF_LRect& b)
{
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

void BackgroundRects(int32_t mode, const PF_LRect& input_result, const PF_LRect& input_max, const PF_LRect& request,
                     PF_LRect* result_rect, PF_LRect* max_result_rect, PF_Boolean* solid)
{
    UnionRect(input_max, max_result_rect);
    if (mode == BackgroundMode_InputLayer) {
        UnionRect(input_result, result_rect);
        *solid = false;
        return;
    }
    const PF_LRect r = IntersectRects(input_max, request);
    if (!RectIsEmpty(r)) UnionRect(r, result_rect);
    *solid = mode == BackgroundMode_Black;
}
