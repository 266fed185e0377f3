// Whole-frame rendering through SMART_PRE_RENDER and SMART_RENDER of the
// effect, driven in process by the headless host: a 1920 × 1080 shot of
// closed-form discs from a sphere emitter whose rate fills the frame with
// about N particles (Lifetime 1 s, rendered at 2 s). Reported as particles
// per second of rendering, at each depth, plain, with motion blur and with
// depth of field; and the frames per second of one shot rendered on one
// thread and on every core.
//
// The largest counts run a single iteration so that a full run stays short.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_shot.h"
#include "headless/host.h"
#include "host/entry.h"
#include "params/param_index.h"

namespace {

constexpr A_long kFrame = DiscShotFrame;

// The shot's variants.
enum Variant { Plain = DiscShotPlain, MotionBlurred = DiscShotMotionBlurred, DepthOfFieldOn = DiscShotDepthOfField };

std::unique_ptr<headless::Host> MakeShot(double particles, int variant)
{
    return MakeDiscShot(particles, variant);
}

headless::FrameRequest Request(A_long frame, int depth)
{
    headless::FrameRequest r;
    r.frame = frame;
    r.depth = depth;
    r.delete_on_other_thread = false;
    return r;
}

// Args: particles, depth, variant.
void BM_FrameRender(benchmark::State& state)
{
    const double particles = double(state.range(0));
    const int depth = int(state.range(1));
    auto host = MakeShot(particles, int(state.range(2)));
    if (!host) {
        state.SkipWithError("the effect did not set up");
        return;
    }
    for (auto _ : state) {
        headless::FrameResult r = host->RenderSmart(Request(kFrame, depth));
        benchmark::DoNotOptimize(r.output);
        if (r.err) state.SkipWithError("the frame did not render");
    }
    state.counters["particles_per_second"] =
        benchmark::Counter(particles * double(state.iterations()), benchmark::Counter::kIsRate);
}

void FrameRenderArgs(benchmark::internal::Benchmark* b)
{
    for (int variant : {Plain, MotionBlurred, DepthOfFieldOn})
        for (int depth : {8, 16, 32})
            for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, depth, variant});
}
BENCHMARK(BM_FrameRender)->Apply(FrameRenderArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

// Frames per second of a sequence of one shot on 1 thread and on every core.
void BM_FramesPerSecond(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? std::max(1, int(std::thread::hardware_concurrency())) : 1;
    auto host = MakeShot(20000, MotionBlurred);
    if (!host) {
        state.SkipWithError("the effect did not set up");
        return;
    }
    std::vector<headless::FrameRequest> frames;
    for (A_long f = 24; f < 40; ++f) frames.push_back(Request(f, 8));
    for (auto _ : state) {
        std::vector<headless::FrameResult> r = host->RenderSmartFrames(frames, threads);
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["threads"] = threads;
    state.counters["frames_per_second"] =
        benchmark::Counter(double(frames.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesPerSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
