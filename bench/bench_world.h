// Worlds and colours the drawing benchmarks draw with.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// The seconds one memcpy of `bytes` takes (warm, the mean of 40): the floor
// whole-frame passes and frames are measured against.
inline double MemcpySeconds(size_t bytes)
{
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    std::memcpy(to.data(), from.data(), bytes);
    const int rounds = 40;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        from[size_t(i)] = static_cast<unsigned char>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// The machine's load average over the last minute, or -1 where the system
// does not tell it: reported beside speed figures, which other work on the
// machine skews.
inline double LoadAverage()
{
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}
