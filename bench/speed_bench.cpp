// Render speed of whole frames at 1920 x 1080, against the targets of the
// frame path: the default shot (examples/default.json) and a shot of about a
// million particles, at each depth, in three ways:
//   one thread     frames one after another, the effect on its calling thread
//                  (the host refuses its iterate suite);
//   frames at once as many frames at once as the machine has threads, each on
//                  one thread;
//   one frame      frames one after another, each drawn on every thread
//                  through the host's iterate suite.
// All three render the same frames, a few per thread of the machine, and are
// timed in turns over a few rounds; the fastest round of each counts, so that
// the machine's other work (it shares the cores) weighs on all three alike.
// Reported: frames per second of each way, the speed-ups of the two threaded
// ways over one thread, the one-thread frame as a multiple of a memcpy of
// a 1920 x 1080 frame at 8 bits, and the machine's load average at the start.
// "The machine" is the cores this process may use: run it under taskset to
// measure fewer. Encoding is not included. The raster's
// vector path is the processor's best, and for the default shot at 8 bits
// also the baseline one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_shot.h"
#include "bench/bench_world.h"
#include "headless/host.h"
#include "headless/iterate_suite.h"
#include "headless/scene_host.h"
#include "host/entry.h"
#include "platform/pf_suites.h"
#include "render/raster.h"

namespace {

enum Shot { DefaultShot = 0, MillionParticles = 1 };
enum Mode { OneThread = 0, FramesAtOnce = 1, OneFrameOnAllThreads = 2 };

// The cores this process may use (taskset and the like narrow it).
int MachineThreads()
{
    return headless::UsableCores();
}

std::unique_ptr<headless::Host> LoadShot(int shot)
{
    if (shot == MillionParticles) return MakeDiscShot(1000000, DiscShotPlain);
    // The effect linked into this program, not the module: the vector path
    // set here is the one it draws with.
    auto host = std::make_unique<headless::Host>();
    host->Attach(&EffectMain, &PluginDataEntryFunction2);
    std::string error;
    headless::SceneSummary summary;
    if (host->GlobalSetup() != PF_Err_NONE ||
        !headless::LoadScene(*host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/default.json", &summary, &error))
        return nullptr;
    return host;
}

// The seconds a memcpy of one 1920 x 1080 frame at 8 bits takes.
double FrameMemcpySeconds()
{
    static const double seconds = MemcpySeconds(size_t(1920) * 1080 * 4);
    return seconds;
}

// Args: shot, depth, the raster's vector path (0: the processor's best).
void BM_ShotSpeed(benchmark::State& state)
{
    const int shot = int(state.range(0)), depth = int(state.range(1));
    const auto path = RasterVectorPath(state.range(2));
    if (!SetRasterVectorPath(path)) {
        state.SkipWithError("the processor cannot run this vector path");
        return;
    }
    auto host = LoadShot(shot);
    if (!host) {
        state.SkipWithError("the shot did not load");
        return;
    }
    const int threads = MachineThreads();
    host->iterate().SetThreads(threads);
    // Many frames per thread, so that frames of different cost even out when
    // they are rendered at once and the threads' idle time after the last
    // frame is small beside the whole (with 8 frames a thread it took 8-10 %
    // off the speed-up): the default shot's frames 16-47 (its last two
    // thirds) over and over, the million's frames from 48 on.
    const bool million = shot == MillionParticles;
    const int count = (million ? 4 : 32) * threads;
    const int rounds = million ? 3 : 5;
    std::vector<headless::FrameRequest> frames;
    for (int k = 0; k < count; ++k) {
        headless::FrameRequest r;
        r.frame = million ? DiscShotFrame + k : 16 + k % 32;
        r.depth = depth;
        r.delete_on_other_thread = false;
        frames.push_back(r);
    }
    const double load = LoadAverage();  // before this benchmark's own threads weigh on it
    host->RenderSmart(frames[0]);  // warms the host's pools and caches

    // The seconds one way takes for all the frames.
    auto run = [&](int mode) {
        if (mode == OneFrameOnAllThreads) host->suites().Allow(kPFIterate8Suite);
        else host->suites().Refuse(kPFIterate8Suite);
        // Each frame's output goes back to the host as soon as it is rendered,
        // as a host's frame buffers do once shown or written, so that the next
        // frame reuses its pixels (holding every frame would fault fresh pages
        // in for each one).
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (size_t i = next++; i < frames.size(); i = next++)
                if (host->RenderSmart(frames[i]).err) failed = true;
        };
        const auto start = std::chrono::steady_clock::now();
        if (mode == FramesAtOnce) {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) pool.emplace_back(work);
            for (std::thread& t : pool) t.join();
        } else {
            work();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) state.SkipWithError("a frame did not render");
        return seconds;
    };
    double best[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round)
            for (int mode : {OneThread, FramesAtOnce, OneFrameOnAllThreads}) {
                const double seconds = run(mode);
                if (round == 0 || seconds < best[mode]) best[mode] = seconds;
            }
    }
    if (best[OneThread] <= 0 || best[FramesAtOnce] <= 0 || best[OneFrameOnAllThreads] <= 0) return;
    state.counters["threads"] = threads;
    state.counters["fps_one_thread"] = count / best[OneThread];
    state.counters["fps_frames_at_once"] = count / best[FramesAtOnce];
    state.counters["fps_one_frame"] = count / best[OneFrameOnAllThreads];
    state.counters["speed_up_frames_at_once"] = best[OneThread] / best[FramesAtOnce];
    state.counters["speed_up_one_frame"] = best[OneThread] / best[OneFrameOnAllThreads];
    state.counters["memcpy_multiple"] = best[OneThread] / count / FrameMemcpySeconds();
    state.counters["load_average"] = load;
    SetRasterVectorPath(RasterVectorPath_Auto);
}

// The default shot's frames 16-47 at 8 bits, one after another on the
// calling thread (the host refuses its iterate suite), on the raster's
// vector path given (0: the processor's best, 1: baseline). Timed in CPU
// time of the thread, so that other work on the machine weighs less than on
// the wall clock; reported per frame, and the least of a few repetitions.
void BM_DefaultShotOneThread(benchmark::State& state)
{
    if (!SetRasterVectorPath(RasterVectorPath(state.range(0)))) {
        state.SkipWithError("the processor cannot run this vector path");
        return;
    }
    auto host = LoadShot(DefaultShot);
    if (!host) {
        state.SkipWithError("the shot did not load");
        return;
    }
    host->suites().Refuse(kPFIterate8Suite);
    std::vector<headless::FrameRequest> frames;
    for (int f = 16; f < 48; ++f) {
        headless::FrameRequest r;
        r.frame = f;
        r.depth = 8;
        r.delete_on_other_thread = false;
        frames.push_back(r);
    }
    host->RenderSmart(frames[0]);  // warms the host's pools and caches
    for (auto _ : state)
        for (const headless::FrameRequest& r : frames)
            if (host->RenderSmart(r).err) state.SkipWithError("a frame did not render");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
    state.counters["load_average"] = LoadAverage();
    SetRasterVectorPath(RasterVectorPath_Auto);
}
BENCHMARK(BM_DefaultShotOneThread)
    ->ArgName("path")
    ->Arg(RasterVectorPath_Auto)
    ->Arg(RasterVectorPath_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// Every shot and depth on the processor's best path, and the default shot
// at 8 bits on the baseline path too.
void ShotSpeedArgs(benchmark::internal::Benchmark* b)
{
    for (int shot : {DefaultShot, MillionParticles})
        for (int depth : {8, 16, 32}) b->Args({shot, depth, RasterVectorPath_Auto});
    b->Args({DefaultShot, 8, RasterVectorPath_Baseline});
}
BENCHMARK(BM_ShotSpeed)->Apply(ShotSpeedArgs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
