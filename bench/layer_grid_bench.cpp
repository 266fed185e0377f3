// Layer colliders: distance grids built per second from a 1920 × 1080 layer
// at each "SDF Resolution" (100 %, 50 %, 25 %), and distance sequences of 48
// frames built per second from an image sequence of the same size whose
// disc grows frame by frame. Both include the host's delivery of the layer's
// pixels, as frame preparation sees it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/layer_sources.h"
#include "headless/world.h"
#include "host/effect_globals.h"
#include "host/entry.h"
#include "params/param_index.h"
#include "scene/layer_colliders.h"
#include "scene/layer_grid.h"

namespace {

constexpr A_long kWidth = 1920, kHeight = 1080;
constexpr int kSequenceFrames = 48;
// The block base plus the field's offset, with no stride added, addresses the first collider.
constexpr A_long kLayerParam = A_long(ColliderBlockBase) + A_long(ColliderLayer);

// A 1920 × 1080 picture with a disc of radius r and a bar under it, as PNG bytes.
std::string FramePng(double r)
{
    auto w = headless::NewWorld(kWidth, kHeight, 8);
    for (A_long y = 0; y < kHeight; ++y)
        for (A_long x = 0; x < kWidth; ++x) {
            // Tested at pixel centres. The bar fills rows 901 to 1079 and columns 201 to 1719. The
            // sequence's largest disc, radius 382, reaches down to row 882, so disc and bar stay
            // separate shapes in every frame.
            const bool in = std::hypot(x + 0.5 - 960, y + 0.5 - 500) < r || (y > 900 && x > 200 && x < 1720);
            // Colour is white everywhere and only alpha carries the shape.
            headless::WritePixel(w->def, x, y, PF_PixelFloat{in ? 1.0f : 0.0f, 1, 1, 1});
        }
    // The process id keeps two benchmark processes from writing the same file. Within one process
    // every call uses the same path, so calls must not overlap.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ondravell_bench_" + std::to_string(::getpid()) + ".png")).string();
    std::string error, bytes;
    // The stream closes at the end of this block, before the file is removed. If the write fails,
    // the returned string is empty.
    if (headless::WritePng(path, w->def, &error)) {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path);
    return bytes;
}

// The effect on a solid of a 1920 × 1080 composition at 24 frames a second,
// collider 1's "Layer" naming a still picture or an image sequence.
struct LayerBench {
    // Owns the project that `comp` points into and the suites behind `in`, so the LayerBench has
    // to outlive every use of both.
    headless::Host host;
    headless::Composition* comp = nullptr;
    PF_InData in{};
    // Stays false when the constructor returns early. The benchmarks test it before they touch
    // `in`.
    bool ok = false;

    explicit LayerBench(bool sequence)
    {
        host.Attach(&EffectMain, &PluginDataEntryFunction2);
        if (host.GlobalSetup() != PF_Err_NONE || host.SetupEffect() != PF_Err_NONE) return;
        // The benchmarks call the builders directly instead of through the effect's entry point,
        // so these globals are filled by hand. Each new LayerBench points them at its own host,
        // replacing the pointer to the previous one.
        AegpPluginId = 1000;
        SavedBasicSuite = host.in_data().pica_basicP;
        auto& p = host.project();
        comp = p.NewComposition("Main", kWidth, kHeight, 24, 1, 10);
        comp->shutter_angle = 0;
        headless::Layer* own = p.AddSolid(comp, "Effect", kWidth, kHeight, {1, 0, 0, 0});
        p.effect().comp = comp;
        p.effect().layer = own->id;
        headless::Layer* layer = nullptr;
        if (sequence) {
            auto s = std::make_shared<headless::ImageSequence>();
            s->width = kWidth;
            s->height = kHeight;
            s->frame_rate = 24;
            for (int f = 0; f < kSequenceFrames; ++f) {
                // Radii run from 100 to 100 + 6 * 47 = 382, so every frame has a different shape
                // and no two grids are alike. The PNG encoding happens here, outside the timed
                // loop.
                s->frames.push_back(headless::FootageFromBytes(FramePng(100.0 + 6.0 * f), "grow.png"));
            }
            layer = p.AddImageSequence(comp, "Grow", s, "grow.png");
        } else {
            auto picture = std::make_shared<headless::Picture>();
            picture->width = kWidth;
            picture->height = kHeight;
            picture->pixels.assign(size_t(kWidth) * kHeight, PF_PixelFloat{0, 0, 0, 0});
            // The same shape as FramePng with a radius of 300, but stored directly as float
            // pixels. Keep the two tests in step if the still and the sequence are to stay
            // comparable.
            for (A_long y = 0; y < kHeight; ++y)
                for (A_long x = 0; x < kWidth; ++x)
                    if (std::hypot(x + 0.5 - 960, y + 0.5 - 500) < 300 || (y > 900 && x > 200 && x < 1720))
                        picture->pixels[size_t(y) * kWidth + size_t(x)] = {1, 1, 1, 1};
            layer = p.AddImage(comp, "Shape", picture, "shape.png");
        }
        // The frame data is taken last, at frame 0, once the layers exist and the collider names
        // one of them.
        ok = host.params().SetNumber(kLayerParam, layer->id);
        in = host.render().FrameInData(host.in_data(), 0);
    }
};

// Arg: the "SDF Resolution" factor in percent.
void BM_LayerDistanceGrid(benchmark::State& state)
{
    LayerBench bench(false);
    if (!bench.ok) {
        state.SkipWithError("no layer");
        return;
    }
    // Filled by position, so the order of the struct's fields matters. The third value is the
    // resolution as a fraction: 50 becomes 0.5.
    const LayerGridSettings settings{1, 0.5f, float(state.range(0)) / 100.0f, 8, 0.0f, -1.0f};
    int64_t builds = 0;
    for (auto _ : state) {
        SuiteHolder suites(bench.in.pica_basicP);
        DistanceGrid grid{};
        PF_Handle handle = nullptr;
        uint64_t checksum = 0;
        // The layer's pixels are fetched inside this call, so their delivery is timed together
        // with the distance grid.
        if (!BuildLayerDistanceGrid(&bench.in, suites, kLayerParam, bench.in.current_time, settings, 1.0f, 1.0f, &grid,
                                    &handle, &checksum)) {
            state.SkipWithError("no grid");
            break;
        }
        benchmark::DoNotOptimize(checksum);
        // The grid's memory is handed to the caller, and releasing it each time keeps memory level
        // over the run. A failed build leaves the loop before this point and is not counted.
        bench.host.handles().Dispose(handle);
        ++builds;
    }
    // A rate counter is divided by the run's elapsed time, so the plain count of builds becomes
    // grids per second.
    state.counters["grids_per_second"] = benchmark::Counter(double(builds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerDistanceGrid)->Arg(100)->Arg(50)->Arg(25)->ArgName("resolution")->Unit(benchmark::kMillisecond);

// Arg: the "SDF Resolution" factor in percent.
void BM_LayerDistanceSequence(benchmark::State& state)
{
    LayerBench bench(true);
    if (!bench.ok) {
        state.SkipWithError("no layer");
        return;
    }
    const float factor = float(state.range(0)) / 100.0f;
    // The builder writes through raw pointers into these three arrays, so each needs room for the
    // kSequenceFrames samples asked for below. They are allocated once and overwritten by every
    // build.
    std::vector<int32_t> map(kSequenceFrames);
    std::vector<float> rates(kSequenceFrames);
    std::vector<SequenceGrid> grids(kSequenceFrames);
    int64_t builds = 0;
    for (auto _ : state) {
        SuiteHolder suites(bench.in.pica_basicP);
        int32_t count = 0;
        float max_rate = 0, cell = 0;
        PF_Handle handle = nullptr;
        uint64_t checksum = 0;
        // Samples one frame (one host unit at 24 a second) apart.
        if (!BuildLayerColliderSequence(&bench.in, suites, kLayerParam, 1, 0.5f, factor, 8, 0.0f, 0, 1,
                                        kSequenceFrames, 1, 1.0 / 24.0, kSequenceFrames + 8, 0.0f, -1.0f, map.data(),
                                        rates.data(), grids.data(), &count, &max_rate, &cell, &handle, &checksum)) {
            state.SkipWithError("no sequence");
            break;
        }
        benchmark::DoNotOptimize(checksum);
        // One handle holds the result of the whole sequence, so a single disposal per build is
        // enough.
        bench.host.handles().Dispose(handle);
        ++builds;
    }
    state.counters["sequences_per_second"] = benchmark::Counter(double(builds), benchmark::Counter::kIsRate);
    // Each build covers 48 frames, so 2 sequences a second are reported as 96 frames a second.
    state.counters["frames_per_second"] =
        benchmark::Counter(double(builds) * kSequenceFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerDistanceSequence)->Arg(50)->ArgName("resolution")->Unit(benchmark::kMillisecond);

}  // namespace
