// Small builders shared by the flow field tests: settings with the
// defaults and a few changes, built into a field on the heap (a field is
// about 6 KB, kept off the test's stack).
#pragma once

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

}  // namespace flow_test
