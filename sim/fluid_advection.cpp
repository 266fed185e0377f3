// The fluid's legacy advection (see fluid_advection.h).
#include "sim/fluid_advection.h"

#include <algorithm>
#include <cmath>

#include "flow/flow_jitter.h"
#include "scene/frame_state.h"
#include "sim/displacement_limit.h"
#include "sim/path_trace.h"
#include "sim/vec3.h"

namespace {

// The particle's base point at path time t: its path, or the plain closed
// form from its birth.
void BasePoint(const FluidAdvectContext& c, double t, float out[3])
{
    if (c.path) {
        float v[3];
        ParticlePathAt(*c.path, c.colliders, c.time_offset, t, out, v);
        return;
    }
    const float tf = float(t);
    for (int i = 0; i < 3; ++i)
        out[i] = c.start_position[i] + c.start_velocity[i] * tf + c.half_acceleration[i] * tf * tf;
}

// o + k·s
void Stage(const float o[3], const float k[3], float s, float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = o[i] + k[i] * s;
}

}  // namespace

void AdvectedFluidVelocity(const FluidAdvectContext& c, const float offset[3], double t, float u[3])
{
    float x[3];
    BasePoint(c, t, x);
    for (int i = 0; i < 3; ++i) x[i] += offset[i];
    // The base point is looked up at path time, but the field is sampled at fluid time, hence the
    // added offset.
    const float tau = float(t + c.time_offset);
    const FrameState& frame = *c.frame;
    const FlowFieldBlock& block = frame.fluid_field;
    // For a pinned curl field the sampler takes the pin centre itself, so this branch returns
    // before the falloff below, which serves the other pinned fields.
    if (c.pinned && c.pin_centre && block.model == FlowModelCurl) {
        SampleFlowWithJitterAt(frame.seed, block, x, tau, c.particle_id, c.pin_centre, c.pin_field_inverse_radius,
                               u, nullptr);
        return;
    }
    SampleFlowWithJitter(frame.seed, block, x, tau, c.particle_id, u, nullptr, 1);
    if (c.pinned && c.pin_centre) {
        const float r[3] = {x[0] - c.pin_centre[0], x[1] - c.pin_centre[1], x[2] - c.pin_centre[2]};
        // f is the distance from the pin as a share of the radius, capped at 1, and w its
        // smoothstep: the velocity is 0 at the pin, half at f = 0.5 (2 · 0.25) and unchanged from
        // the radius outwards.
        const float f = std::min(1.0f, Length3(r) * c.pin_inverse_radius);
        const float w = (3.0f - 2.0f * f) * f * f;
        for (int i = 0; i < 3; ++i) u[i] *= w;
    }
}

// The limiter works on world moves, so the base point's own move is added to the offset's change
// and taken off again afterwards. With a base move of 1 and an offset going from 0 to 0.5, m is
// 1.5; cut to 1.2, it leaves an offset of 0.2.
void LimitAdvectedOffset(const FluidAdvectContext& c, const float before[3], float after[3], double t, double h)
{
    float P0[3], P1[3], x0[3], m[3];
    BasePoint(c, t, P0);
    BasePoint(c, t + h, P1);
    for (int i = 0; i < 3; ++i) {
        x0[i] = P0[i] + before[i];
        m[i] = P1[i] + after[i] - x0[i];
    }
    KeepDisplacementClear(c.colliders, c.collider_count, x0, t + c.time_offset + h, 0, m);
    for (int i = 0; i < 3; ++i) after[i] = x0[i] + m[i] - P1[i];
}

void AdvectOffsetStep(const FluidAdvectContext& c, float o[3], double t, double h_wide, int32_t order)
{
    const float h = float(h_wide);
    const double half = double(h) / 2.0;
    // o is overwritten in place below, and the limiter still needs its starting value.
    const float before[3] = {o[0], o[1], o[2]};
    float k1[3], k2[3], x[3];
    AdvectedFluidVelocity(c, o, t, k1);
    Stage(o, k1, h / 2.0f, x);
    AdvectedFluidVelocity(c, x, t + half, k2);
    if (order == 2) {
        for (int i = 0; i < 3; ++i) o[i] += k2[i] * h;
    } else {
        float k3[3], k4[3];
        Stage(o, k2, h / 2.0f, x);
        AdvectedFluidVelocity(c, x, t + half, k3);
        Stage(o, k3, h, x);
        AdvectedFluidVelocity(c, x, t + double(h), k4);
        for (int i = 0; i < 3; ++i) o[i] += (k1[i] + 2.0f * k2[i] + 2.0f * k3[i] + k4[i]) * h / 6.0f;
    }
    if (c.collider_count > 0) LimitAdvectedOffset(c, before, o, t, double(h));
}

void AdvectDisplacementOverSpans(const FluidAdvectContext& c, const float offset[3], const double* T, int32_t first,
                                 int32_t last, double a, int32_t order, float out[][3])
{
    if (last < first || !(a > 0.0)) return;
    // The whole sub-steps every span shares.
    double least = T[first];
    // The spans need not be sorted, so the shared prefix is bounded by the smallest one.
    for (int32_t j = first + 1; j <= last; ++j) least = std::min(least, T[j]);
    const int64_t n = std::max<int64_t>(0, int64_t(std::floor(least / a)));
    float prefix[3] = {offset[0], offset[1], offset[2]};
    // Start times are k · a rather than a running sum, so rounding does not build up and the loops
    // below continue on the same grid.
    for (int64_t k = 0; k < n; ++k) AdvectOffsetStep(c, prefix, double(k) * a, a, order);

    for (int32_t j = first; j <= last; ++j) {
        float o[3] = {prefix[0], prefix[1], prefix[2]};
        // With a = 0.1 and spans 0.25 and 0.47, n is 2: the first span adds only a rest of 0.05,
        // the second takes whole steps 2 and 3 and then a rest of 0.07.
        const int64_t m = int64_t(std::floor(T[j] / a));
        for (int64_t k = n; k < m; ++k) AdvectOffsetStep(c, o, double(k) * a, a, order);
        const double rest = T[j] - double(m) * a;
        if (rest > 0.0) AdvectOffsetStep(c, o, double(m) * a, rest, order);
        Copy3(o, out[j]);
    }
}
