// Stepped paths: particles traced from birth per second against the
// particle's age (1, 3 and 10 seconds) for each Fluid Quality (Draft: the
// midpoint scheme at 1/15 s; Normal: the exponential fourth-order scheme at
// 1/15 s; High: the same at 1/30 s), in a turbulent Curl fluid under
// gravity, with and without a floor and a sphere to land on; and whole
// 1920 × 1080 frames of the dust example (examples/dust.json) rendered on one
// thread and on every core (a frame per thread).
//
// Every frame integrates each stepped particle again from its birth, so the
// cost of a particle grows with its age: `steps_per_second` staying flat
// across the ages shows the cost per step does not grow with age.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "host/entry.h"
#include "tests/sim/stepped_test_context.h"

namespace {

enum Quality { Draft = 0, Normal = 1, High = 2 };

// The fluid frame of the tests (a turbulent Curl fluid under gravity) at a
// quality, with a floor and a sphere to land on, or nothing.
struct SteppedBenchFrame {
    FluidFrame fluid{250.0f, 500.0};
    TransformSample floor_sample{}, ball_sample{};

    SteppedBenchFrame(int quality, bool colliders)
    {
        FrameState& fs = *fluid.frame.fs;
        fs.max_step = quality == High ? float(1.0 / 30.0) : float(1.0 / 15.0);
        fs.integrator_order = quality == Draft ? 2 : 4;
        if (!colliders) return;
        // A ground plane at y = 700 (normal −y) and a sphere of radius 120.
        floor_sample = IdentityTransform();
        const float ground[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
        std::memcpy(floor_sample.basis, ground, sizeof ground);
        floor_sample.translation[1] = 700.0f;
        ball_sample = IdentityTransform();
        ball_sample.translation[0] = 600.0f;
        ball_sample.translation[1] = 560.0f;
        EmitterColliderSet& set = *fluid.set;
        ColliderRecord& floor = set.colliders[0];
        floor.type = ColliderTypePlane;
        floor.restitution = 0.3f;
        floor.friction = 0.2f;
        floor.rest_threshold = 10.0f;
        ColliderRecord& ball = set.colliders[1];
        ball = floor;
        ball.type = ColliderTypeSphere;
        ball.sphere_radius = 120.0f;
        for (int k = 0; k < 2; ++k) {
            ColliderRecord& c = set.colliders[k];
            c.response = ResponseReflect;
            c.surface_velocity_factor = 1.0f;
            c.track.samples = k == 0 ? &floor_sample : &ball_sample;
            c.track.count = 1;
        }
        set.count = 2;
    }
};

// Args: age in seconds, quality, colliders (0 or 1).
void BM_SteppedParticle(benchmark::State& state)
{
    const double age = double(state.range(0));
    SteppedBenchFrame f(int(state.range(1)), state.range(2) != 0);
    auto context = std::make_unique<SimContext>();
    SteppedPathStart in = f.fluid.Start(age, age + 0.02, false);
    int64_t particles = 0;
    uint32_t id = 1;
    for (auto _ : state) {
        const float velocity[3] = {float(id % 7) * 10.0f - 30.0f, -60.0f, float(id % 5) * 8.0f - 16.0f};
        in.id = id++;
        in.start_velocity = velocity;
        TraceSteppedPath(in, context.get());
        benchmark::DoNotOptimize(context->snapshots[0].position[0]);
        ++particles;
    }
    const double steps = age / double(f.fluid.frame.fs->max_step);
    state.counters["particles_per_second"] = benchmark::Counter(double(particles), benchmark::Counter::kIsRate);
    state.counters["steps_per_second"] = benchmark::Counter(double(particles) * steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SteppedParticle)
    ->ArgsProduct({{1, 3, 10}, {Draft, Normal, High}, {0, 1}})
    ->ArgNames({"age", "quality", "colliders"});

// Arg: threads, each rendering its own frame.
void BM_DustFrame(benchmark::State& state)
{
    auto host = std::make_unique<headless::Host>();
    host->Attach(&EffectMain, &PluginDataEntryFunction2);
    headless::SceneSummary summary;
    std::string err;
    if (!headless::LoadScene(*host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/dust.json", &summary, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const int threads = int(state.range(0));
    std::vector<headless::FrameRequest> requests(static_cast<size_t>(threads));
    for (int k = 0; k < threads; ++k) {
        requests[size_t(k)].frame = 96 + k;
        requests[size_t(k)].depth = 8;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<headless::FrameResult> r = host->RenderSmartFrames(requests, threads);
        benchmark::DoNotOptimize(r.data());
        frames += threads;
        if (r.empty() || r[0].err) state.SkipWithError("the frames did not render");
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DustFrame)
    ->Arg(1)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
