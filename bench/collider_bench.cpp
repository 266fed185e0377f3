// Colliders: time-of-impact searches per second against a static ground plane
// (the plane method), a sphere and a moving plane (conservative
// advancement); and whole 1920 × 1080 frames of the bounce example
// (examples/bounce.json) with its two colliders against the same scene with
// them switched off, and a frame of offspring born inside its sphere against
// the same frame without the sphere.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "bench/bench_world.h"
#include "headless/host.h"
#include "headless/scene_host.h"
#include "host/entry.h"
#include "sim/impact.h"

namespace {

// A ground plane at y = 950, and a sphere of radius 150 at (960, 700, 0).
enum Target { StaticPlane = 0, Sphere = 1, MovingPlane = 2 };

// A collider whose track points at its own samples; made in place.
struct BenchCollider {
    TransformSample samples[3];
    ColliderRecord c{};

    explicit BenchCollider(int target)
    {
        for (int k = 0; k < 3; ++k) {
            samples[k] = IdentityTransform();
            samples[k].translation[0] = 960.0f;
            samples[k].translation[1] = target == Sphere ? 700.0f : 950.0f;
            if (target != Sphere) {
                const float ground[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
                for (int i = 0; i < 9; ++i) samples[k].basis[i] = ground[i];
            }
        }
        c.type = target == Sphere ? ColliderTypeSphere : ColliderTypePlane;
        c.sphere_radius = 150.0f;
        c.surface_velocity_factor = 1.0f;
        c.track.samples = samples;
        c.track.count = target == StaticPlane ? 1 : 3;
        c.track.start = 0.0;
        c.track.interval = 1.0;
        if (target == MovingPlane) {
            // Rising 40 units over the two intervals.
            samples[1].translation[1] = 930.0f;
            samples[2].translation[1] = 910.0f;
            TrackMaxSpeeds(c.track, &c.max_linear_speed, &c.max_angular_speed);
        }
    }
};

// Particles dropped from a row above the collider under gravity, each search
// over the next two seconds.
void BM_TimeOfImpact(benchmark::State& state)
{
    BenchCollider collider(int(state.range(0)));
    MotionParams motion{};
    motion.half_acceleration[1] = 300.0f;
    motion.mass = 1.0f;
    int64_t hits = 0, searches = 0;
    float x = 800.0f;
    for (auto _ : state) {
        x = x > 1120.0f ? 800.0f : x + 3.7f;
        const float p0[3] = {x, 200.0f, 0.0f}, v0[3] = {20.0f, -50.0f, 0.0f};
        ContactRecord contact;
        hits += ColliderTimeOfImpact(collider.c, motion, p0, v0, 0.0, 2.0, 0.0, nullptr, &contact);
        ++searches;
        benchmark::DoNotOptimize(contact.time);
    }
    state.counters["searches_per_second"] = benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
    state.counters["load_average"] = LoadAverage();
    state.counters["hit_share"] = double(hits) / double(searches > 0 ? searches : 1);
}
BENCHMARK(BM_TimeOfImpact)->Arg(StaticPlane)->Arg(Sphere)->Arg(MovingPlane)->ArgName("plane_sphere_moving");

// Renders frame `frame` of the bounce example at 8 bits, with the parameter
// values `values` set after loading it, as often as the benchmark asks.
void RenderBounceFrame(benchmark::State& state, A_long frame,
                       std::initializer_list<std::pair<const char*, double>> values)
{
    auto host = std::make_unique<headless::Host>();
    host->Attach(&EffectMain, &PluginDataEntryFunction2);
    headless::SceneSummary summary;
    std::string err;
    if (!headless::LoadScene(*host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/bounce.json", &summary, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    for (const auto& [name, value] : values) {
        if (!host->params().SetNumber(name, value)) {
            state.SkipWithError(name);
            return;
        }
    }
    headless::FrameRequest request;
    request.frame = frame;
    request.depth = 8;
    request.delete_on_other_thread = false;
    for (auto _ : state) {
        headless::FrameResult r = host->RenderSmart(request);
        benchmark::DoNotOptimize(r.output);
        if (r.err) state.SkipWithError("the frame did not render");
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["load_average"] = LoadAverage();
}

// Arg: 1 with the colliders, 0 without.
void BM_BounceFrame(benchmark::State& state)
{
    const double on = double(state.range(0));
    RenderBounceFrame(state, 120, {{"Activate [Col1]", on}, {"Activate [Col2]", on}});
}
BENCHMARK(BM_BounceFrame)->Arg(1)->Arg(0)->ArgName("colliders")->Unit(benchmark::kMillisecond);

// Offspring inside the bounce example's sphere: 400 parents a second from
// emitter 1, narrowed to 250 × 250 so that every parent falls through the
// sphere, each giving emitter 2's children at 100 a second; gravity on both,
// the ground off; frame 48. The sphere acts on the children alone, so the
// children of a parent inside it are born inside it, and the search of each
// of them creeps through the sphere in the smallest steps until the child
// leaves it: the case where the sphere costs many times the frame without it.
// Arg: 1 with the sphere, 0 without it.
void BM_OffspringSphereFrame(benchmark::State& state)
{
    RenderBounceFrame(state, 48,
                      {{"Emitters", 2}, {"Rate [E1]", 400}, {"Emitter Width [E1]", 250}, {"Emitter Depth [E1]", 250},
                       {"Emits From [E2]", 6}, {"Rate [E2]", 100}, {"Lifetime [E2]", 1},
                       {"Affected Emitters [Force 1]", 4}, {"Activate [Col1]", 0}, {"Affected Emitters [Col2]", 3},
                       {"Activate [Col2]", double(state.range(0))}});
}
BENCHMARK(BM_OffspringSphereFrame)->Arg(1)->Arg(0)->ArgName("sphere")->Unit(benchmark::kMillisecond);

}  // namespace
