// Render speed of whole frames at 1920 x 1080, against the targets of the
// frame path: the default shot (examples/default.json) and a shot of about a
// million particles, at each depth, in three ways:
//   one thread     frames one after another, the effect on its calling thread
//                  (the host refuses its iterate suite);
//   frames at once as many frames at once as the machine has threads, each on
//                  one thread;
//   one frame      frames one after another, each drawn on every thread
//                  through the host's iterate suite.
// Each reports frames per second and its speed-up over one thread (run in
// this order, so the one-thread figure is there when the others need it);
// the one-thread default shot at 8 bits also reports its time as a multiple
// of a memcpy of the frame. Encoding is not included.
//
// The machine's other work shares its cores: read speed-ups against the
// threads the run could actually use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_shot.h"
#include "bench/bench_world.h"
#include "headless/host.h"
#include "headless/scene_host.h"
#include "platform/pf_suites.h"

namespace {

enum Shot { DefaultShot = 0, MillionParticles = 1 };
enum Mode { OneThread = 0, FramesAtOnce = 1, OneFrameOnAllThreads = 2 };

int MachineThreads()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

std::unique_ptr<headless::Host> LoadShot(int shot)
{
    if (shot == MillionParticles) return MakeDiscShot(1000000, DiscShotPlain);
    auto host = std::make_unique<headless::Host>();
    std::string error;
    headless::SceneSummary summary;
    if (!host->Load(&error) || host->GlobalSetup() != PF_Err_NONE ||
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

// One thread's frames per second, by shot and depth, for the speed-ups.
std::map<std::pair<int, int>, double>& OneThreadRates()
{
    static std::map<std::pair<int, int>, double> rates;
    return rates;
}

// Args: shot, depth, mode.
void BM_ShotSpeed(benchmark::State& state)
{
    const int shot = int(state.range(0)), depth = int(state.range(1)), mode = int(state.range(2));
    auto host = LoadShot(shot);
    if (!host) {
        state.SkipWithError("the shot did not load");
        return;
    }
    const int threads = MachineThreads();
    if (mode == OneFrameOnAllThreads) host->iterate().SetThreads(threads);
    else host->suites().Refuse(kPFIterate8Suite);
    // Frames 24.. of the shot: one per thread at once, else a short run.
    const A_long first = shot == MillionParticles ? DiscShotFrame : 24;
    const int count = mode == FramesAtOnce ? threads : 2;
    std::vector<headless::FrameRequest> frames;
    for (int k = 0; k < count; ++k) {
        headless::FrameRequest r;
        r.frame = first + k;
        r.depth = depth;
        r.delete_on_other_thread = false;
        frames.push_back(r);
    }
    host->RenderSmart(frames[0]);  // warms the host's pools and caches
    double frames_done = 0, seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<headless::FrameResult> r = host->RenderSmartFrames(frames, mode == FramesAtOnce ? threads : 1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(r.data());
        if (r.front().err) state.SkipWithError("a frame did not render");
        frames_done += double(frames.size());
    }
    const double rate = seconds > 0 ? frames_done / seconds : 0;
    state.counters["frames_per_second"] = rate;
    state.counters["threads"] = mode == OneThread ? 1 : threads;
    auto& rates = OneThreadRates();
    if (mode == OneThread) rates[{shot, depth}] = rate;
    const auto one = rates.find({shot, depth});
    if (one != rates.end() && one->second > 0) state.counters["speed_up"] = rate / one->second;
    if (mode == OneThread && rate > 0) state.counters["memcpy_multiple"] = 1.0 / rate / FrameMemcpySeconds();
}

void ShotSpeedArgs(benchmark::internal::Benchmark* b)
{
    for (int shot : {DefaultShot, MillionParticles})
        for (int depth : {8, 16, 32})
            for (int mode : {OneThread, FramesAtOnce, OneFrameOnAllThreads}) b->Args({shot, depth, mode});
}
BENCHMARK(BM_ShotSpeed)->Apply(ShotSpeedArgs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
