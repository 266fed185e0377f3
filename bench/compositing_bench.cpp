// The un-premultiply pass in MB/s at each depth, beside a plain memory copy
// of the same number of bytes: the floor any whole-world pass is measured
// against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "render/compositing.h"

namespace {

constexpr int kSide = 1024;

// A world of the depth whose pixels run through every alpha, so that both
// the skipped (0, full) and the divided pixels are present.
struct PassWorld {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> pristine;
    PF_EffectWorld world{};

    explicit PassWorld(int depth)
    {
        const int bytes = WorldBytesPerPixel(depth);
        pixels.assign(size_t(kSide) * kSide * bytes, 0);
        world.data = pixels.data();
        world.rowbytes = kSide * bytes;
        world.width = kSide;
        world.height = kSide;
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
            const unsigned a = unsigned(i % 257);
            if (depth == 8) {
                auto* p = reinterpret_cast<PF_Pixel8*>(pixels.data()) + i;
                *p = PF_Pixel8{A_u_char(a > 255 ? 255 : a), A_u_char(a / 2), A_u_char(a / 3), A_u_char(a / 4)};
            } else if (depth == 16) {
                auto* p = reinterpret_cast<PF_Pixel16*>(pixels.data()) + i;
                const A_u_short a16 = A_u_short(a * 128);
                *p = PF_Pixel16{a16, A_u_short(a16 / 2), A_u_short(a16 / 3), A_u_short(a16 / 4)};
            } else {
                auto* p = reinterpret_cast<PF_PixelFloat*>(pixels.data()) + i;
                const float af = float(a) / 256.0f;
                *p = PF_PixelFloat{af, af / 2, af / 3, af / 4};
            }
        }
        pristine = pixels;
    }
};

void BM_UnpremultiplyWorld(benchmark::State& state)
{
    const int depth = int(state.range(0));
    PassWorld w(depth);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(w.pixels.data(), w.pristine.data(), w.pixels.size());
        state.ResumeTiming();
        UnpremultiplyWorld(&w.world, depth);
        benchmark::DoNotOptimize(w.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pixels.size()));
}
BENCHMARK(BM_UnpremultiplyWorld)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// A plain copy of a world of the same size.
void BM_WorldMemoryCopy(benchmark::State& state)
{
    const size_t bytes = size_t(kSide) * kSide * size_t(WorldBytesPerPixel(int(state.range(0))));
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WorldMemoryCopy)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
