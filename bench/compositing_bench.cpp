// The whole-frame passes of a render at 1920 x 1080 and each depth: the
// background copy, the clear, the un-premultiply and the flatten over black,
// each in MB/s and as a multiple of a plain memcpy of the same frame (the
// floor any whole-frame pass is measured against; the targets are 4 for the
// un-premultiply at 8 and 16 bits and 5 for the flatten at 8 bits). Each runs
// on one thread; the un-premultiply is also timed as a frame rendered on the
// host's threads runs it, in bands on every thread of the machine, and the
// 8-bit un-premultiply on each vector path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_world.h"
#include "headless/iterate_suite.h"
#include "render/compositing.h"
#include "render/raster.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A frame of the depth whose pixels run through every alpha, so that both
// the skipped (0, full) and the divided pixels are present.
struct PassWorld {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> pristine;
    PF_EffectWorld world{};

    explicit PassWorld(int depth)
    {
        const int bytes = WorldBytesPerPixel(depth);
        pixels.assign(size_t(kWidth) * kHeight * bytes, 0);
        world.data = pixels.data();
        world.rowbytes = kWidth * bytes;
        world.width = kWidth;
        world.height = kHeight;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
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

enum Pass { BackgroundCopy = 0, Clear = 1, Unpremultiply = 2, Flatten = 3, MemoryCopy = 4, UnpremultiplyInBands = 5 };

// The un-premultiply in 64 bands over the host's threads.
struct Bands {
    PF_EffectWorld* world;
    int depth;
    A_long rows;
};

void UnpremultiplyInBandsOnThreads(headless::IterateService& threads, PF_EffectWorld* world, int depth)
{
    constexpr A_long kBands = 64;
    Bands bands{world, depth, (world->height + kBands - 1) / kBands};
    threads.Iterate(kBands, &bands, [](void* refcon, A_long, A_long i, A_long) -> PF_Err {
        const Bands& b = *static_cast<Bands*>(refcon);
        FinishWorldRows(b.world, b.depth, false, i * b.rows, (i + 1) * b.rows);
        return PF_Err_NONE;
    });
}

// Times `pass` over the frame of w, restored before each run, as bytes per
// second and as a multiple of a memcpy of the frame: the restore itself, a
// memcpy of the frame's bytes, timed in the same loop, so that both figures
// see the machine in the same state (a memcpy timed once, apart, swings
// with other work on the machine by half its time). Reported with the
// machine's load average.
template <typename Pass>
void TimeFramePass(benchmark::State& state, PassWorld& w, Pass pass)
{
    double seconds = 0, copy_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto copy_start = std::chrono::steady_clock::now();
        std::memcpy(w.pixels.data(), w.pristine.data(), w.pixels.size());
        benchmark::DoNotOptimize(w.pixels.data());
        benchmark::ClobberMemory();
        copy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - copy_start).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        pass();
        benchmark::DoNotOptimize(w.pixels.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pixels.size()));
    if (copy_seconds > 0) state.counters["memcpy_multiple"] = seconds / copy_seconds;
    state.counters["load_average"] = LoadAverage();
}

// Args: pass, depth.
void BM_FramePass(benchmark::State& state)
{
    const int pass = int(state.range(0)), depth = int(state.range(1));
    PassWorld w(depth);
    PassWorld input(depth);
    headless::IterateService threads;
    TimeFramePass(state, w, [&] {
        switch (pass) {
        case BackgroundCopy: CopyInputIntoOutput(&input.world, &w.world, depth); break;
        case Clear: ClearWorld(&w.world, depth); break;
        case Unpremultiply: UnpremultiplyWorld(&w.world, depth); break;
        case Flatten: FlattenOverBlack(&w.world, depth); break;
        case UnpremultiplyInBands: UnpremultiplyInBandsOnThreads(threads, &w.world, depth); break;
        default: std::memcpy(w.pixels.data(), input.pixels.data(), w.pixels.size()); break;
        }
    });
}

void FramePassArgs(benchmark::internal::Benchmark* b)
{
    for (int depth : {8, 16, 32})
        for (int pass : {MemoryCopy, BackgroundCopy, Clear, Unpremultiply, Flatten, UnpremultiplyInBands})
            b->Args({pass, depth});
}
BENCHMARK(BM_FramePass)->Apply(FramePassArgs)->Unit(benchmark::kMicrosecond);

// The 8-bit un-premultiply on the vector path given (1: baseline, 4 pixels
// at a time; 2: AVX2, 8 at a time), which BM_FramePass runs on the
// processor's best.
void BM_Unpremultiply8OnPath(benchmark::State& state)
{
    if (!SetRasterVectorPath(RasterVectorPath(state.range(0)))) {
        state.SkipWithError("the processor cannot run this vector path");
        return;
    }
    PassWorld w(8);
    TimeFramePass(state, w, [&] { UnpremultiplyWorld(&w.world, 8); });
    SetRasterVectorPath(RasterVectorPath_Auto);
}
BENCHMARK(BM_Unpremultiply8OnPath)
    ->ArgName("path")
    ->Arg(RasterVectorPath_Baseline)
    ->Arg(RasterVectorPath_Avx2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
