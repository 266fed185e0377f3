// Worlds and colours the drawing benchmarks draw with.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ae_effect.h"
#include "render/raster.h"

// A cleared square world of the given depth (8, 16 or 32 bits per channel)
// with its own pixels.
struct BenchWorld {
    std::vector<unsigned char> pixels;
    PF_EffectWorld world{};

    explicit BenchWorld(int bit_depth, int side = 512)
    {
        const int bytes = bit_depth == 8 ? 4 : bit_depth == 16 ? 8 : 16;
        pixels.assign(size_t(side) * side * bytes, 0);
        world.data = pixels.data();
        world.rowbytes = side * bytes;
        world.width = side;
        world.height = side;
    }
};

// A warm, half-transparent colour at every depth.
inline RasterColours BenchColours()
{
    RasterColours c{};
    c.colour8 = PF_Pixel8{255, 230, 180, 90};
    c.colour16 = PF_Pixel16{32768, 29000, 22000, 11000};
    c.colour_f = PF_PixelFloat{1.0f, 0.9f, 0.7f, 0.35f};
    return c;
}
