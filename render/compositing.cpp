#include "render/compositing.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "render/pixel_traits.h"

namespace {

// What the 16-bit and float passes need of each depth beyond the pixel
// traits, so that each of those passes is written once; the 8-bit passes
// work on four pixels at a time (below).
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

// Four 8-bit pixels as four 32-bit words (alpha in the low byte, then red,
// green, blue), and the same 16 bytes seen as bytes, as 16-bit channels and
// as floats: the 8-bit passes work on these with the compiler's vector
// extensions, which baseline x86-64 runs in its 16-byte registers.
typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef uint16_t Shorts8 __attribute__((vector_size(16)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// The 8-bit un-premultiply of four pixels: each channel becomes
// min(255, ⌊(c · 255 + ⌊a/2⌋) / a⌋); alpha 0 and 255 leave the pixel as it
// is.
//
// Each channel is first held to the divisor d (a, or 255 for alpha 0): at
// c = a the quotient is already 255, so the result is the same, and no
// quotient passes 255. Then it is computed in float without a branch or a
// table as c · (255 / d) + ⌊d/2⌋ / d. The result is exact: this gives the
// quotient within 1e-4, while a quotient that is not a whole number is at
// least 1/d ≥ 1/255 short of the next one; adding 2^-10 before truncating
// gives the floor. Alpha 0 divides by 255, which gives the channel back, as
// alpha 255 does by the rule itself.
inline Words4 UnpremultiplyPixels8(Words4 v)
{
    const Ints4 a = Ints4(v & 255u);
    const Ints4 d = a + (255 & (a == 0));
    const Floats4 reciprocal = 1.0f / __builtin_convertvector(d, Floats4);
    const Floats4 scale = 255.0f * reciprocal;
    const Floats4 offset = __builtin_convertvector(d >> 1, Floats4) * reciprocal + 0.0009765625f;
    Words4 held = Words4(d) | Words4(d) << 8;
    held |= held << 16;
    const Bytes16 bytes = Bytes16(v), limit = Bytes16(held);
    v = Words4(bytes < limit ? bytes : limit);
    const auto channel = [&](Words4 c, int shift) {
        const Floats4 q = __builtin_convertvector(Ints4(c), Floats4) * scale + offset;
        return Words4(__builtin_convertvector(q, Ints4)) << shift;
    };
    return Words4(a) | channel((v >> 8) & 255u, 8) | channel((v >> 16) & 255u, 16) | channel(v >> 24, 24);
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

// Runs a four-pixel pass over a row of 8-bit pixels, the last pixels (fewer
// than four) through the same pass in a padded register.
template <typename Pass>
inline void EachFourPixels8(PF_Pixel8* row, A_long count, Pass pass)
{
    static_assert(std::endian::native == std::endian::little && sizeof(PF_Pixel8) == 4,
                  "the 8-bit passes read a pixel as a word with alpha in its low byte");
    A_long x = 0;
    for (; x + 4 <= count; x += 4) {
        Words4 v;
        std::memcpy(&v, row + x, sizeof v);
        v = pass(v);
        std::memcpy(row + x, &v, sizeof v);
    }
    if (x < count) {
        Words4 v{};
        const size_t bytes = size_t(count - x) * sizeof(PF_Pixel8);
        std::memcpy(&v, row + x, bytes);
        v = pass(v);
        std::memcpy(row + x, &v, bytes);
    }
}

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
        for (A_long y = first; y < end; ++y) EachFourPixels8(WorldRow<P>(world, y), world.width, UnpremultiplyPixels8);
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
        for (A_long y = first; y < end; ++y) EachFourPixels8(WorldRow<P>(world, y), world.width, FlattenPixels8);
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
