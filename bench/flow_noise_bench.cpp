// Samples per second of the noise kernels and of the octave sums at several
// detail levels, on one core. Points cycle through a fixed table so the
// lattice cells vary as they do along particle paths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "flow/noise.h"

namespace {

struct Point {
    float x, y, z, w;
};

const std::vector<Point>& SamplePoints()
{
    // Built on the first call and then shared by the benchmarks below, which fetch it before their
    // timed loops. The fixed seed gives the kernels the same points.
    static const std::vector<Point> points = [] {
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
        // The size must stay a power of two: callers wrap their index with & 4095, which equals a
        // remainder only for 4096 entries.
        std::vector<Point> p(4096);
        for (Point& q : p) {
            q = {coord(rng), coord(rng), coord(rng), coord(rng)};
        }
        return p;
    }();
    return points;
}

// Eight octaves like a field's: lacunarity 2.03, gain 0.389, each turned by
// i x the golden angle about its own axis.
std::vector<OctaveEntry> BenchOctaves()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<OctaveEntry> rows(8);
    for (int i = 0; i < 8; ++i) {
        OctaveEntry& row = rows[i];
        // Adding 2 keeps the third component at 1 or more, so the length is at least 1 and the
        // division below cannot hit zero.
        float a[3] = {unit(rng), unit(rng), unit(rng) + 2.0f};
        const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (float& v : a) {
            v /= len;
        }
        const float theta = float(i) * 2.3999631f;
        const float c = std::cos(theta), s = std::sin(theta);
        // The matrix form of the cross product with the axis: multiplying it by a vector p gives a
        // × p.
        const float cross[3][3] = {{0, -a[2], a[1]}, {a[2], 0, -a[0]}, {-a[1], a[0], 0}};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                // Rodrigues' rotation formula, cos · I + sin · K + (1 - cos) · a aᵀ, stored row by
                // row. Row 0 has angle zero and so gets the identity.
                row.rotation[3 * r + k] = (r == k ? c : 0.0f) + s * cross[r][k] + (1.0f - c) * a[r] * a[k];
            }
        }
        // Octave 0 has frequency and amplitude 1; by octave 7 they are about 142 and 0.0013.
        row.frequency = std::pow(2.03f, float(i));
        row.amplitude = std::pow(0.389f, float(i));
        // Finer octaves evolve faster, but less steeply than their frequency grows: octave 3 has
        // frequency 8.4 and a rate of about 0.41, against 0.1 for octave 0.
        row.time_rate = std::pow(2.03f, float(i) * 0.667f) * 0.1f;
        for (int comp = 0; comp < 3; ++comp) {
            row.drift[comp][0] = 1.0f;
            row.drift[comp][1] = 0.0f;
            row.drift[comp][2] = 0.0f;
            // Drawn from the same generator as the axes, so adding or removing a draw here changes
            // the axes of later octaves.
            row.component_seed[comp] = std::uint32_t(rng());
        }
    }
    return rows;
}

void BM_NoiseExtraDimension(benchmark::State& state)
{
    const std::vector<Point>& points = SamplePoints();
    std::size_t i = 0;
    float gradient[3];
    for (auto _ : state) {
        const Point& p = points[i++ & 4095];
        benchmark::DoNotOptimize(NoiseExtraDimension(p.x, p.y, p.z, p.w, 17u, gradient));
        // The gradient is an output parameter; keeping it alive as well as the return value stops
        // the optimiser from dropping the derivative work.
        benchmark::DoNotOptimize(gradient);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseExtraDimension);

void BM_NoiseOctaveDrift(benchmark::State& state)
{
    const std::vector<Point>& points = SamplePoints();
    std::size_t i = 0;
    float gradient[3];
    for (auto _ : state) {
        const Point& p = points[i++ & 4095];
        benchmark::DoNotOptimize(NoiseOctaveDrift(p.x, p.y, p.z, 17u, gradient));
        benchmark::DoNotOptimize(gradient);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseOctaveDrift);

void BM_NoiseFlow(benchmark::State& state)
{
    const std::vector<Point>& points = SamplePoints();
    // The angle's cosine and sine are computed once outside the loop, so the timing covers the
    // kernel without trigonometry.
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    std::size_t i = 0;
    float gradient[3];
    for (auto _ : state) {
        const Point& p = points[i++ & 4095];
        benchmark::DoNotOptimize(NoiseFlow(p.x, p.y, p.z, c, s, 17u, gradient));
        benchmark::DoNotOptimize(gradient);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseFlow);

void BM_NoiseFlowHessian(benchmark::State& state)
{
    const std::vector<Point>& points = SamplePoints();
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    std::size_t i = 0;
    for (auto _ : state) {
        const Point& p = points[i++ & 4095];
        // Unlike the other kernels, this one has no gradient argument; its results come back in
        // the return value, so one guard is enough.
        benchmark::DoNotOptimize(NoiseFlowHessian(p.x, p.y, p.z, c, s, 17u));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseFlowHessian);

// One octave sum (one potential component) per item. Arguments: the
// evolution mode, the detail (octave count) and the advect amount x 100.
void BM_OctaveNoiseSum(benchmark::State& state)
{
    const std::vector<Point>& points = SamplePoints();
    const std::vector<OctaveEntry> rows = BenchOctaves();
    const std::int32_t mode = std::int32_t(state.range(0));
    const std::int32_t detail = std::int32_t(state.range(1));
    // Benchmark arguments are integers, so the amount travels as hundredths: 100 becomes 1.0.
    const float advect = float(state.range(2)) / 100.0f;
    // One angle per octave row, from 0 to 2.1 radians in steps of 0.3. The detail argument must
    // not exceed these 8 entries.
    float cos_theta[8], sin_theta[8];
    for (int i = 0; i < 8; ++i) {
        cos_theta[i] = std::cos(0.3f * float(i));
        sin_theta[i] = std::sin(0.3f * float(i));
    }
    std::size_t i = 0;
    float gradient[3];
    for (auto _ : state) {
        const Point& p = points[i++ & 4095];
        // Scales the table's ±20 range down to ±1 before the octave frequencies are applied.
        const float q[3] = {p.x * 0.05f, p.y * 0.05f, p.z * 0.05f};
        // The index was already advanced above, so the first call uses component 1, then 2, then
        // 0. As 4096 is not a multiple of 3, a point meets a different component on the next pass
        // through the table.
        benchmark::DoNotOptimize(OctaveNoiseSum(rows.data(), detail, 1.0f, mode, advect, cos_theta, sin_theta,
                                                std::int32_t(i % 3), q, p.w, gradient));
        benchmark::DoNotOptimize(gradient);
    }
    state.SetItemsProcessed(state.iterations());
}
// The two products add up to 12 + 3 = 15 cases; a non-zero advect amount is measured only for flow
// noise.
BENCHMARK(BM_OctaveNoiseSum)
    ->ArgNames({"mode", "detail", "advect100"})
    ->ArgsProduct({{EvolutionExtraDimension, EvolutionOctaveDrift, EvolutionFlowNoise}, {1, 2, 4, 8}, {0}})
    ->ArgsProduct({{EvolutionFlowNoise}, {2, 4, 8}, {100}});

}  // namespace
