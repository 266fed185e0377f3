// Flow samples per second, on one core: every model at several detail
// levels, the Curl model with distortion, with its shaping steps (mask,
// obstacle, uniform flow) and with flow around a collider, and the cost of
// building a field.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "flow/flow_colliders.h"
#include "flow/flow_field.h"
#include "flow/flow_sample.h"
#include "flow/flow_settings.h"

namespace {

// Points in comp pixels over a composition-sized box, cycled so the lattice
// cells vary as they do along particle paths.
const std::vector<std::array<float, 4>>& SamplePoints()
{
    static const std::vector<std::array<float, 4>> points = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> xy(-1500.0f, 1500.0f);
        std::uniform_real_distribution<float> t(0.0f, 10.0f);
        std::vector<std::array<float, 4>> p(4096);
        for (auto& q : p) {
            q = {xy(rng), xy(rng), xy(rng) * 0.5f, t(rng)};
        }
        return p;
    }();
    return points;
}

// Variants beyond the model, evolution mode and detail.
enum Variant : std::int64_t {
    Plain = 0,
    Distorted = 1,
    Shaped = 2,       // mask, sphere obstacle and uniform flow
    AroundSphere = 3, // flow around one sphere collider in reach
};

std::unique_ptr<FlowField> BenchField(std::int32_t model, std::int32_t mode, std::int32_t detail, Variant variant)
{
    FlowSettings s;
    DefaultFlowSettings(&s, model);
    s.strength = 100.0;
    s.scale = 1200.0;
    s.evolution_mode = mode;
    s.detail = detail;
    float flow[3] = {0.0f, 0.0f, 0.0f};
    if (variant == Distorted) {
        s.distort = 0.5;
    } else if (variant == Shaped) {
        s.mask = FieldMaskInside;
        s.mask_radius = 1200.0;
        s.mask_softness = 400.0;
        s.obstacle = ObstacleSphere;
        s.obstacle_radius = 300.0;
        flow[0] = 80.0f;
    } else if (variant == AroundSphere) {
        s.flow_around = 1;
        flow[0] = 80.0f;
    }
    FlowFieldParams params;
    PrepareFlowSettings(12345u, s, flow, &params);
    auto field = std::make_unique<FlowField>();
    BuildFlowField(params, field.get());
    return field;
}

// A sphere of radius 400 at the origin, always in reach.
std::int32_t BenchSphere(const void*, std::int32_t, const float[3], float, float, ColliderProbe* probe)
{
    *probe = ColliderProbe{};
    probe->kind = ColliderProbeSphere;
    probe->radius = 400.0f;
    probe->size = 400.0f;
    return 1;
}

// Arguments: model number, evolution mode popup value, detail, variant.
void BM_SampleFlowField(benchmark::State& state)
{
    const std::int32_t model = std::int32_t(state.range(0));
    const std::int32_t mode = std::int32_t(state.range(1));
    const std::int32_t detail = std::int32_t(state.range(2));
    const Variant variant = Variant(state.range(3));
    const auto field = BenchField(model, mode, detail, variant);
    const ColliderQuery query{BenchSphere, nullptr, 1, 150.0f};
    const ColliderQuery* q = variant == AroundSphere ? &query : nullptr;
    const auto& points = SamplePoints();
    const float offset[3] = {0.0f, 0.0f, 0.0f};
    std::size_t i = 0;
    float v[3];
    for (auto _ : state) {
        const auto& p = points[i++ & 4095];
        SampleFlowField(*field, p.data(), p[3], offset, nullptr, 0.0f, q, v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleFlowField)
    ->ArgNames({"model", "mode", "detail", "variant"})
    // Curl and fBm Direct: every evolution mode and several detail levels.
    ->ArgsProduct({{FlowModelCurl, FlowModelFbmDirect}, {1, 2, 3}, {1, 2, 4, 8}, {Plain}})
    // Spectral does not depend on the detail.
    ->ArgsProduct({{FlowModelSpectral}, {1}, {2}, {Plain, Distorted}})
    // Curl with distortion, shaped, and around a collider.
    ->ArgsProduct({{FlowModelCurl}, {1, 3}, {2, 4, 8}, {Distorted}})
    ->ArgsProduct({{FlowModelCurl}, {1}, {4}, {Shaped, AroundSphere}});

// The per-frame cost of building a field (the Spectral model builds 48 modes).
void BM_BuildFlowField(benchmark::State& state)
{
    FlowSettings s;
    DefaultFlowSettings(&s, std::int32_t(state.range(0)));
    s.strength = 100.0;
    s.detail = 8;
    s.distort = 0.5;
    FlowFieldParams params;
    PrepareFlowSettings(12345u, s, nullptr, &params);
    auto field = std::make_unique<FlowField>();
    for (auto _ : state) {
        BuildFlowField(params, field.get());
        benchmark::DoNotOptimize(field.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildFlowField)->ArgName("model")->Arg(FlowModelCurl)->Arg(FlowModelSpectral);

}  // namespace
