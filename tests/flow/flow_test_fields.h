// Small builders shared by the flow field tests: settings with the
// defaults and a few changes, built into a field on the heap (a field is
// about 6 KB, kept off the test's stack).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "flow/flow_field.h"
#include "flow/flow_settings.h"

namespace flow_test {

inline constexpr std::uint32_t DefaultSeed = 12345;

inline FlowSettings Settings(std::int32_t model, double strength = 100.0)
{
    FlowSettings s;
    DefaultFlowSettings(&s, model);
    s.strength = strength;
    return s;
}

inline FlowFieldParams Prepare(const FlowSettings& s, const float* uniform_flow = nullptr,
                               std::uint32_t seed = DefaultSeed)
{
    FlowFieldParams p;
    PrepareFlowSettings(seed, s, uniform_flow, &p);
    return p;
}

inline std::unique_ptr<FlowField> Build(const FlowFieldParams& p)
{
    auto field = std::make_unique<FlowField>();
    BuildFlowField(p, field.get());
    return field;
}

inline std::unique_ptr<FlowField> Build(const FlowSettings& s, const float* uniform_flow = nullptr)
{
    return Build(Prepare(s, uniform_flow));
}

// Central-difference Jacobian of a vector function fn(const float x[3],
// float out[3]) at x: jac[j][k] = d out_j / d x_k. The actual float step is
// used, so rounding of x +- h does not bias the quotient.
template <typename Fn>
void NumericJacobian(Fn&& fn, const float x[3], float h, double jac[3][3])
{
    for (int k = 0; k < 3; ++k) {
        float a[3] = {x[0], x[1], x[2]};
        float b[3] = {x[0], x[1], x[2]};
        a[k] += h;
        b[k] -= h;
        const double step = double(a[k]) - double(b[k]);
        float va[3], vb[3];
        fn(a, va);
        fn(b, vb);
        for (int j = 0; j < 3; ++j) {
            jac[j][k] = (double(va[j]) - double(vb[j])) / step;
        }
    }
}

// |divergence| relative to the size of the whole Jacobian (0 for a still
// point of the field).
inline double RelativeDivergence(const double jac[3][3])
{
    double norm = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            norm += jac[j][k] * jac[j][k];
        }
    }
    norm = std::sqrt(norm);
    return norm > 0.0 ? std::fabs(jac[0][0] + jac[1][1] + jac[2][2]) / norm : 0.0;
}

// Deterministic points in [lo, hi)^3.
struct PointStream {
    std::uint32_t state;
    float lo, hi;
    void Next(float p[3])
    {
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            p[k] = lo + (hi - lo) * float(state >> 8) / 16777216.0f;
        }
    }
};

}  // namespace flow_test
