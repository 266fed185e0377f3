// Pixel traits: what differs between 8, 16 and 32-bit pixels, so that every
// pass over pixels (the raster primitives, compositing, sprites, the flow
// preview) is written once as a template over the pixel type.
//
// Index
//   - RasterColours: one colour in the forms of the three depths; ClampUnit
//   - PixelTraits<P>: channel type, full scale, float conversions and the
//     depth's form of a raster colour
//   - WithPixelType: calls a template with the pixel type of a bit depth
//   - PixelBytes, WorldRow: a world's pixels at a depth
//
// Pixels are A, R, G, B, premultiplied: 0..255 at 8 bits, 0..32768 at 16
// bits, float at 32 bits. A float becomes a channel by one rule at every
// depth: held to [0, 1] (NaN as 0), scaled to full and rounded to nearest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_effect.h"

// One straight colour in the three forms the bit depths use.
struct RasterColours {
    PF_Pixel8 colour8;       // A = 255
    PF_Pixel16 colour16;     // A = 32768
    PF_PixelFloat colour_f;  // A = 1
};
static_assert(sizeof(RasterColours) == 28);

// w limited to [0, 1]; NaN gives 0.
inline float ClampUnit(float w)
{
    if (!(w > 0.0f)) return 0.0f;
    return w < 1.0f ? w : 1.0f;
}

template <typename P>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel8> {
    using Channel = A_u_char;
    static constexpr uint32_t kFull = 255;
    static float ToFloat(A_u_char v) { return float(v) * (1.0f / 255.0f); }
    static A_u_char FromFloat(float v) { return A_u_char(int(ClampUnit(v) * 255.0f + 0.5f)); }
    static const PF_Pixel8& Colour(const RasterColours& c) { return c.colour8; }
};

template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static constexpr uint32_t kFull = 32768;
    static float ToFloat(A_u_short v) { return float(v) * (1.0f / 32768.0f); }
    static A_u_short FromFloat(float v) { return A_u_short(int(ClampUnit(v) * 32768.0f + 0.5f)); }
    static const PF_Pixel16& Colour(const RasterColours& c) { return c.colour16; }
};

template <>
struct PixelTraits<PF_PixelFloat> {
    using Channel = float;
    static constexpr float kFull = 1.0f;
    static float ToFloat(float v) { return v; }
    static float FromFloat(float v) { return v; }
    static const PF_PixelFloat& Colour(const RasterColours& c) { return c.colour_f; }
};

// Calls f with a null pointer of the pixel type of the bit depth (8, 16 or
// 32); returns false, without calling it, for any other depth.
template <typename F>
bool WithPixelType(int bit_depth, F&& f)
{
    switch (bit_depth) {
    case 8: f(static_cast<PF_Pixel8*>(nullptr)); return true;
    case 16: f(static_cast<PF_Pixel16*>(nullptr)); return true;
    case 32: f(static_cast<PF_PixelFloat*>(nullptr)); return true;
    default: return false;
    }
}

// The depth a pass that always writes treats a world as: 8 bits for any
// depth other than 16 and 32.
inline int PixelDepthOr8(int bit_depth)
{
    return bit_depth == 16 || bit_depth == 32 ? bit_depth : 8;
}

// Bytes per pixel of the bit depth; 0 for a depth that is not 8, 16 or 32.
inline int PixelBytes(int bit_depth)
{
    switch (bit_depth) {
    case 8: return int(sizeof(PF_Pixel8));
    case 16: return int(sizeof(PF_Pixel16));
    case 32: return int(sizeof(PF_PixelFloat));
    default: return 0;
    }
}

// Row y of a world, as pixels of type P (char for raw bytes).
template <typename P>
P* WorldRow(const PF_EffectWorld& world, std::ptrdiff_t y)
{
    return reinterpret_cast<P*>(static_cast<char*>(world.data) + y * std::ptrdiff_t(world.rowbytes));
}
