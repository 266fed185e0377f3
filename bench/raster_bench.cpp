// Cost of the raster primitives and the texture samplers: discs per second
// by radius and bit depth, capsule strips and trails, and samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_world.h"
#include "render/raster.h"
#include "render/texture_sampling.h"

namespace {

// Arguments: bit depth, radius, blur, blend mode.
void BM_RasterSoftDisc(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const float radius = float(state.range(1));
    const float blur = float(state.range(2));
    const int mode = int(state.range(3));
    BenchWorld w(depth);
    const RasterColours colours = BenchColours();
    uint32_t k = 0;
    for (auto _ : state) {
        // Centres spread over the world on a fixed low-discrepancy walk.
        const float cx = float((k * 2654435761u) % 512u) + 0.37f;
        const float cy = float((k * 2246822519u) % 512u) + 0.61f;
        RasterSoftDisc(w.world, cx, cy, radius, blur, 0.1f, 0.8f, depth, mode, colours);
        ++k;
    }
    benchmark::DoNotOptimize(w.pixels.data());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("discs");
}
BENCHMARK(BM_RasterSoftDisc)
    ->ArgNames({"bits", "radius", "blur", "mode"})
    ->ArgsProduct({{8, 16, 32}, {2, 8, 32}, {0}, {BlendMode_Normal}})
    ->Args({8, 8, 6, BlendMode_Add})
    ->Args({16, 8, 6, BlendMode_Add})
    ->Args({32, 8, 6, BlendMode_Screen})
    ->Args({32, 32, 24, BlendMode_Normal});

// A rod of 8 segments in 4 motion-blur strips.
void BM_RasterCapsuleStrips(benchmark::State& state)
{
    const int depth = int(state.range(0));
    BenchWorld w(depth);
    const RasterColours colours = BenchColours();
    CapsuleStrip strips[4] = {};
    for (int i = 0; i < 4; ++i) {
        strips[i].segment_count = 8;
        strips[i].opacity = 0.25f;
        strips[i].max_blur = 8.0f;
        for (int j = 0; j < 8; ++j) {
            strips[i].x0[j] = 200.0f + 10.0f * j + 2.0f * i;
            strips[i].y0[j] = 240.0f + 6.0f * std::sin(0.7f * j) + 1.5f * i;
            strips[i].x1[j] = 210.0f + 10.0f * j + 2.0f * i;
            strips[i].y1[j] = 240.0f + 6.0f * std::sin(0.7f * (j + 1)) + 1.5f * i;
            strips[i].radius0[j] = 2.0f + 0.2f * j;
            strips[i].radius1[j] = 2.2f + 0.2f * j;
            strips[i].blur0[j] = strips[i].blur1[j] = 1.0f;
        }
    }
    for (auto _ : state) RasterCapsuleStrips(w.world, strips, 4, 0.2f, 1.0f, depth, BlendMode_Normal, colours);
    benchmark::DoNotOptimize(w.pixels.data());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("rods");
}
BENCHMARK(BM_RasterCapsuleStrips)->ArgName("bits")->Arg(8)->Arg(16)->Arg(32);

// Draws a trail of `segments` segments (each an equal share of the shutter)
// over and over; place(j, x, y, radius, blur) sets vertex j.
template <typename Place>
void TimeTrail(benchmark::State& state, int depth, int segments, Place place)
{
    BenchWorld w(depth);
    const RasterColours colours = BenchColours();
    std::vector<float> x(size_t(segments) + 1), y(x.size()), r(x.size()), b(x.size());
    const std::vector<float> wt(size_t(segments), 1.0f / float(segments));
    for (int j = 0; j <= segments; ++j) place(j, x[j], y[j], r[j], b[j]);
    for (auto _ : state)
        RasterPolylineTrail(w.world, x.data(), y.data(), r.data(), b.data(), wt.data(), segments, 0.0f, 1.0f, depth,
                            BlendMode_Add, colours);
    benchmark::DoNotOptimize(w.pixels.data());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("trails");
}

// A disc of radius 6 swept 120 px over 8 segments.
void BM_RasterPolylineTrail(benchmark::State& state)
{
    TimeTrail(state, int(state.range(0)), 8, [](int j, float& x, float& y, float& r, float& b) {
        x = 180.0f + 15.0f * j;
        y = 250.0f + 20.0f * std::sin(0.4f * j);
        r = 6.0f;
        b = 2.0f;
    });
}
BENCHMARK(BM_RasterPolylineTrail)->ArgName("bits")->Arg(8)->Arg(16)->Arg(32);

// A slow disc under depth of field, as most trails of a shot: radius 20 (a
// core) or 3 (none) blurred by 12, swept 12 px over 16 segments, so each
// pixel sums most of the segments; on the processor's best vector path (0)
// and on the baseline one (1).
void BM_RasterBlurredTrail(benchmark::State& state)
{
    const float radius = float(state.range(1));
    if (!SetRasterVectorPath(RasterVectorPath(state.range(2)))) {
        state.SkipWithError("the processor cannot run this vector path");
        return;
    }
    TimeTrail(state, int(state.range(0)), 16, [radius](int j, float& x, float& y, float& r, float& b) {
        x = 240.0f + 0.7f * j;
        y = 250.0f + 0.3f * j + 0.01f * j * j;
        r = radius;
        b = 12.0f;
    });
    SetRasterVectorPath(RasterVectorPath_Auto);
}
BENCHMARK(BM_RasterBlurredTrail)
    ->ArgNames({"bits", "radius", "path"})
    ->ArgsProduct({{8, 32}, {3, 20}, {RasterVectorPath_Auto, RasterVectorPath_Baseline}});

// ---------------------------------------------------------------------------
// Texture samplers on a 64 x 64 tile, at coordinates walking across it.

std::vector<PF_PixelFloat> BenchTile(int side)
{
    std::vector<PF_PixelFloat> t(size_t(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const float a = 0.5f + 0.5f * std::sin(0.3f * i) * std::cos(0.2f * j);
            t[size_t(j) * side + i] = {a, a * 0.9f, a * 0.5f, a * 0.2f};
        }
    return t;
}

enum SamplerKind { Bilinear, BicubicBSpline, BicubicMitchell, Scaled4Bicubic };

void BM_TextureSampler(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::vector<PF_PixelFloat> tile = BenchTile(64);
    float u = 0.013f, v = 0.71f;
    float acc = 0.0f;
    for (auto _ : state) {
        PF_PixelFloat p;
        switch (kind) {
        case Bilinear: p = SampleBilinearRgba(tile.data(), 64, 64, u, v); break;
        case BicubicBSpline: p = SampleBicubicRgba(tile.data(), 64, 64, u, v, true); break;
        case BicubicMitchell: p = SampleBicubicRgba(tile.data(), 64, 64, u, v, false); break;
        default: p = SampleScaledRgba(tile.data(), 64, 64, 4, u, v, true, true); break;
        }
        acc += p.alpha;
        u += 0.0137f;
        if (u > 1.0f) u -= 1.0f;
        v += 0.0071f;
        if (v > 1.0f) v -= 1.0f;
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("samples");
}
BENCHMARK(BM_TextureSampler)
    ->ArgName("kind")
    ->Arg(Bilinear)
    ->Arg(BicubicBSpline)
    ->Arg(BicubicMitchell)
    ->Arg(Scaled4Bicubic);

// Two mip levels mixed, as for a sprite between levels.
void BM_SampleSpriteTexelsTwoLevels(benchmark::State& state)
{
    MipTable table{};
    int side = 64, offset = 0;
    while (table.levels < MipTableMaxLevels) {
        table.offsets[table.levels] = offset;
        table.widths[table.levels] = table.heights[table.levels] = side;
        offset += side * side;
        ++table.levels;
        if (side == 1) break;
        side /= 2;
    }
    table.texels_per_cell = offset;
    std::vector<PF_PixelFloat> chain(size_t(offset), PF_PixelFloat{0.5f, 0.4f, 0.3f, 0.2f});
    const SpriteFilter filter = ChooseSpriteFilter(table, 3.0f, 0.0f, 300.0f);
    float u = 0.02f, v = 0.4f, acc = 0.0f;
    for (auto _ : state) {
        acc += SampleSpriteTexels(chain.data(), table, filter, u, v).alpha;
        u += 0.0137f;
        if (u > 1.0f) u -= 1.0f;
        v += 0.0071f;
        if (v > 1.0f) v -= 1.0f;
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("samples");
}
BENCHMARK(BM_SampleSpriteTexelsTwoLevels);

void BM_ChooseSpriteFilter(benchmark::State& state)
{
    MipTable table{};
    table.levels = 8;
    for (int l = 0, s = 128; l < 8; ++l, s /= 2) table.widths[l] = table.heights[l] = s;
    float area = 10.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChooseSpriteFilter(table, 2.0f, 1.5f, area));
        area = area > 1e5f ? 10.0f : area * 1.01f;
    }
}
BENCHMARK(BM_ChooseSpriteFilter);

}  // namespace
