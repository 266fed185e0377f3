#include "render/compositing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "render/pixel_traits.h"

namespace {

// What the compositing passes need of each depth beyond the pixel traits;
// the passes below are written once.
template <typename P>
struct CompositeTraits;

// floor(2^32 / a) + 1 for every 8-bit alpha: for dividends below 2^16,
// (n · m) >> 32 is exactly n / a, so the 8-bit pass multiplies instead of
// dividing.
constexpr std::array<uint64_t, 256> MakeReciprocals8()
{
    std::array<uint64_t, 256> m{};
    for (uint64_t a = 1; a < 256; ++a) m[a] = (uint64_t(1) << 32) / a + 1;
    return m;
}
constexpr std::array<uint64_t, 256> kReciprocal8 = MakeReciprocals8();

template <>
struct CompositeTraits<PF_Pixel8> {
    using Channel = PixelTraits<PF_Pixel8>::Channel;
    static constexpr uint32_t kFull = PixelTraits<PF_Pixel8>::kFull;
    // (c · 255 + ⌊a/2⌋) / a, held to full scale; the dividend is below 2^16.
    static Channel Unpremultiply(Channel c, Channel a)
    {
        const uint64_t n = uint64_t(c) * kFull + a / 2u;
        return Channel(std::min<uint64_t>(kFull, (n * kReciprocal8[a]) >> 32));
    }
    static bool NeedsUnpremultiply(Channel a) { return a >= 1 && a < kFull; }
    static Channel Flatten(Channel c, Channel a) { return Channel((uint32_t(c) * a + 127u) / 255u); }
};

template <>
struct CompositeTraits<PF_Pixel16> {
    using Channel = PixelTraits<PF_Pixel16>::Channel;
    static constexpr uint32_t kFull = PixelTraits<PF_Pixel16>::kFull;
    static Channel Unpremultiply(Channel c, Channel a) { return Channel(std::min<uint32_t>(kFull, (c * kFull + a / 2u) / a)); }
    static bool NeedsUnpremultiply(Channel a) { return a >= 1 && a < kFull; }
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

// Every 8-bit (alpha, channel) pair's un-premultiplied channel; the rows of
// alpha 0 and full alpha leave the channel as it is. Made once, read-only
// afterwards, so the 8-bit pass is three look-ups a pixel without a branch.
struct Unpremultiply8Table {
    uint8_t channel[256][256];
};

const Unpremultiply8Table& Unpremultiply8()
{
    using T = CompositeTraits<PF_Pixel8>;
    static const Unpremultiply8Table table = [] {
        Unpremultiply8Table t{};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                t.channel[a][c] = T::NeedsUnpremultiply(T::Channel(a)) ? T::Unpremultiply(T::Channel(c), T::Channel(a))
                                                                       : T::Channel(c);
        return t;
    }();
    return table;
}

template <typename P>
void UnpremultiplyT(const PF_EffectWorld& world)
{
    using T = CompositeTraits<P>;
    if constexpr (std::is_same_v<P, PF_Pixel8>) {
        const Unpremultiply8Table& table = Unpremultiply8();
        for (A_long y = 0; y < world.height; ++y) {
            P* row = WorldRow<P>(world, y);
            for (A_long x = 0; x < world.width; ++x) {
                P& p = row[x];
                const uint8_t* m = table.channel[p.alpha];
                p.red = m[p.red];
                p.green = m[p.green];
                p.blue = m[p.blue];
            }
        }
        return;
    }
    for (A_long y = 0; y < world.height; ++y) {
        P* row = WorldRow<P>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            P& p = row[x];
            if (!T::NeedsUnpremultiply(p.alpha)) continue;
            if constexpr (std::is_same_v<P, PF_PixelFloat>) {
                const float k = 1.0f / p.alpha;
                p.red *= k;
                p.green *= k;
                p.blue *= k;
            } else {
                p.red = T::Unpremultiply(p.red, p.alpha);
                p.green = T::Unpremultiply(p.green, p.alpha);
                p.blue = T::Unpremultiply(p.blue, p.alpha);
            }
        }
    }
}

template <typename P>
void FlattenT(const PF_EffectWorld& world)
{
    using T = CompositeTraits<P>;
    for (A_long y = 0; y < world.height; ++y) {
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
    if (!HasPixels(world) || world->width <= 0) return;
    const size_t bytes = size_t(world->width) * size_t(WorldBytesPerPixel(bit_depth));
    for (A_long y = 0; y < world->height; ++y) std::memset(WorldRow<char>(*world, y), 0, bytes);
}

void UnpremultiplyWorld(PF_EffectWorld* world, int32_t bit_depth)
{
    if (!HasPixels(world)) return;
    WithPixelType(PixelDepthOr8(bit_depth),
                  [&](auto* type) { UnpremultiplyT<std::remove_pointer_t<decltype(type)>>(*world); });
}

void FlattenOverBlack(PF_EffectWorld* world, int32_t bit_depth)
{
    if (!HasPixels(world)) return;
    WithPixelType(PixelDepthOr8(bit_depth),
                  [&](auto* type) { FlattenT<std::remove_pointer_t<decltype(type)>>(*world); });
}

void CopyInputIntoOutput(const PF_EffectWorld* input, PF_EffectWorld* output, int32_t bit_depth)
{
    if (!HasPixels(output)) return;
    if (!HasPixels(input)) {
        ClearWorld(output, bit_depth);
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
    for (int64_t y = 0; y < output->height; ++y) {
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
