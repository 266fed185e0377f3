/*
 * Allocates pixel buffers at three channel depths and reads or writes single pixels as floats.
 * Both public makers go through one allocator, which fills in the PF_EffectWorld that everything
 * else here works from. The depth is not stored as a number: WorldDepth derives it from the format
 * and flags, and pixel access and clearing choose their pixel size from that answer.
 */
#include "headless/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace headless {

namespace {

template <class T>
T* PixelAt(const PF_EffectWorld& world, A_long x, A_long y)
{
    // Rows are rowbytes apart, which may be more than width pixels, so the row offset is taken in
    // bytes before x counts in whole pixels of T. Neither coordinate is checked here.
    auto* row = static_cast<unsigned char*>(world.data) + size_t(y) * size_t(world.rowbytes);
    return reinterpret_cast<T*>(row) + x;
}

float Quantise(float v, float full)
{
    // Clamping before scaling keeps the caller's narrowing cast from wrapping: at full 255, 1.2
    // gives 255 and 0.5 gives round(127.5) = 128.
    return std::round(std::clamp(v, 0.0f, 1.0f) * full);
}

}  // namespace

int BytesPerPixel(int depth)
{
    return depth == 32 ? 16 : depth == 16 ? 8 : 4;
}

namespace {

std::unique_ptr<World> MakeWorld(A_long width, A_long height, int depth, bool zeroed)
{
    if (depth != 16 && depth != 32) depth = 8;
    auto w = std::make_unique<World>();
    width = std::max<A_long>(width, 0);
    height = std::max<A_long>(height, 0);
    // Rounds up to a multiple of 16: 5 pixels at 8 bits need 20 bytes, and (20 + 15) / 16 * 16 =
    // 32.
    const A_long rowbytes = (width * BytesPerPixel(depth) + 15) / 16 * 16;
    // The 16 spare bytes let the first pixel move up to 15 bytes forward to an aligned address.
    const size_t bytes = size_t(rowbytes) * size_t(height) + 16;
    if (zeroed) w->bytes.assign(bytes, 0);
    else w->bytes.resize(bytes);
    // Align the first pixel to 16 bytes.
    const auto base = reinterpret_cast<uintptr_t>(w->bytes.data());
    const size_t pad = (16 - base % 16) % 16;
    PF_EffectWorld& d = w->def;
    // Points into the vector's own buffer, so resizing bytes later would leave def with a stale
    // address. A world without area gets null instead.
    d.data = width > 0 && height > 0 ? w->bytes.data() + pad : nullptr;
    d.rowbytes = rowbytes;
    d.width = width;
    d.height = height;
    d.extent_hint = {0, 0, width, height};
    d.world_flags = PF_WorldFlag_WRITEABLE | (depth == 16 ? PF_WorldFlag_DEEP : 0);
    d.pixel_format = depth == 32 ? PF_PixelFormat_ARGB128 : depth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    d.pix_aspect_ratio = {1, 1};
    return w;
}

}  // namespace

std::unique_ptr<World> NewWorld(A_long width, A_long height, int depth)
{
    return MakeWorld(width, height, depth, true);
}

std::unique_ptr<World> NewUnclearedWorld(A_long width, A_long height, int depth)
{
    return MakeWorld(width, height, depth, false);
}

void ClearPixels(PF_EffectWorld& world)
{
    if (!world.data || world.width <= 0) return;
    // Covers the pixels of a row but not its padding, which keeps its old bytes.
    const size_t row = size_t(world.width) * size_t(BytesPerPixel(WorldDepth(world)));
    for (A_long y = 0; y < world.height; ++y)
        std::memset(static_cast<unsigned char*>(world.data) + size_t(y) * size_t(world.rowbytes), 0, row);
}

int WorldDepth(const PF_EffectWorld& world)
{
    // The float format is tested first, so it wins even if the deep flag is set.
    if (world.pixel_format == PF_PixelFormat_ARGB128) return 32;
    if (world.pixel_format == PF_PixelFormat_ARGB64 || (world.world_flags & PF_WorldFlag_DEEP)) return 16;
    return 8;
}

PF_PixelFloat ReadPixel(const PF_EffectWorld& world, A_long x, A_long y)
{
    switch (WorldDepth(world)) {
    case 32:
        return *PixelAt<PF_PixelFloat>(world, x, y);
    case 16: {
        const PF_Pixel16 p = *PixelAt<PF_Pixel16>(world, x, y);
        return {p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
    }
    default: {
        const PF_Pixel8 p = *PixelAt<PF_Pixel8>(world, x, y);
        return {p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
    }
    }
}

void WritePixel(PF_EffectWorld& world, A_long x, A_long y, const PF_PixelFloat& p)
{
    switch (WorldDepth(world)) {
    // Float worlds store the value as given, so values outside 0..1 survive.
    case 32:
        *PixelAt<PF_PixelFloat>(world, x, y) = p;
        break;
    case 16:
        *PixelAt<PF_Pixel16>(world, x, y) = {A_u_short(Quantise(p.alpha, 32768)), A_u_short(Quantise(p.red, 32768)),
                                             A_u_short(Quantise(p.green, 32768)), A_u_short(Quantise(p.blue, 32768))};
        break;
    default:
        *PixelAt<PF_Pixel8>(world, x, y) = {A_u_char(Quantise(p.alpha, 255)), A_u_char(Quantise(p.red, 255)),
                                            A_u_char(Quantise(p.green, 255)), A_u_char(Quantise(p.blue, 255))};
        break;
    }
}

}  // namespace headless
