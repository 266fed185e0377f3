// Collision-aware displacement: the knee that holds a displacement off a
// surface, the give-back where a surface falls away, the push-out, and the
// legacy fluid advection over spans with its collider limiting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/frame_state.h"
#include "sim/collider_geometry.h"
#include "sim/displacement_limit.h"
#include "sim/fluid_advection.h"
#include "sim/vec3.h"
#include "sim_frame.h"
#include "test_colliders.h"
#include "tests/flow/flow_test_fields.h"

namespace {

TEST(LimitDisplacementNearColliders, TheKneeHoldsADisplacementOffThePlane)
{
    // A ground plane at y = 900 (normal −y); points above it at y = 900 − h.
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    const struct {
        const char* what;
        float clearance;
        float d[3];
        uint8_t both;
        float expected[3];
    } cases[] = {
        {"within the knee", 4.0f, {2.0f, 3.0f, 0.0f}, 1, {2.0f, 3.0f, 0.0f}},
        {"toward, beyond the knee", 4.0f, {5.0f, 10.0f, 0.0f}, 1, {5.0f, 3.9999983f, 0.0f}},
        {"away, one direction", 4.0f, {0.0f, -10.0f, 0.0f}, 0, {0.0f, -10.0f, 0.0f}},
        {"away, both directions", 4.0f, {0.0f, -10.0f, 0.0f}, 1, {0.0f, -3.9999983f, 0.0f}},
        {"on the surface, toward", 0.0f, {5.0f, 2.0f, 1.0f}, 0, {5.0f, 0.0f, 1.0f}},
        {"on the surface, away", 0.0f, {5.0f, -2.0f, 1.0f}, 1, {5.0f, 0.0f, 1.0f}},
        {"deep inside", -1.5f, {0.0f, 10.0f, 0.0f}, 1, {0.0f, 10.0f, 0.0f}},
    };
    for (const auto& k : cases) {
        const float p[3] = {0.0f, 900.0f - k.clearance, 0.0f};
        float d[3] = {k.d[0], k.d[1], k.d[2]};
        DisplacementLimit limit;
        LimitDisplacementNearColliders(&floor.c, 1, p, 0.0, 0.0f, k.both, &limit, d);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(d[i], k.expected[i]) << k.what << " " << i;
        EXPECT_EQ(limit.reach_mask, k.clearance < -1.0f ? 0u : 1u) << k.what;
    }
}

TEST(LimitDisplacementNearColliders, PassThroughCollidersNeverLimit)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.response = ResponsePassThrough;
    const float p[3] = {0.0f, 896.0f, 0.0f};
    float d[3] = {0.0f, 10.0f, 0.0f};
    DisplacementLimit limit;
    LimitDisplacementNearColliders(&floor.c, 1, p, 0.0, 0.0f, 1, &limit, d);
    EXPECT_EQ(d[1], 10.0f);
    EXPECT_EQ(limit.reach_mask, 0u);
}

TEST(KeepDisplacementClear, AMoveAlongASphereGivesBackWhereTheSurfaceFallsAway)
{
    // 4 units above a sphere's top, moved 300 sideways and 10 down: the
    // limit flattens the downward part, the surface curves away beneath the
    // end point, so most of the downward move comes back.
    TestCollider ball(ColliderTypeSphere, 0, 500, 0);
    ball.c.sphere_radius = 100.0f;
    const float p[3] = {0.0f, 396.0f, 0.0f};
    const float d0[3] = {300.0f, 10.0f, 0.0f};
    float limited[3] = {d0[0], d0[1], d0[2]};
    DisplacementLimit limit;
    LimitDisplacementNearColliders(&ball.c, 1, p, 0.0, 0.0f, 1, &limit, limited);
    EXPECT_LT(limited[1], 4.0f);
    float d[3] = {d0[0], d0[1], d0[2]};
    KeepDisplacementClear(&ball.c, 1, p, 0.0, 1, d);
    EXPECT_GT(d[1], limited[1]);
    EXPECT_FLOAT_EQ(d[0], 300.0f);
}

TEST(PushOutOfColliders, ADisplacementThatWouldEndInsideIsScaledOrPushedBack)
{
    TestCollider ball(ColliderTypeSphere, 0, 500, 0);
    ball.c.sphere_radius = 100.0f;
    const float p[3] = {0.0f, 395.0f, 0.0f};
    // Straight through the sphere: the limit leaves it short of the surface,
    // and what is left must not end deeper than the start less 0.02.
    float d[3] = {0.0f, 150.0f, 0.0f};
    KeepDisplacementClear(&ball.c, 1, p, 0.0, 1, d);
    float end[3] = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
    int32_t side;
    EXPECT_GE(ColliderDistanceAt(ball.c, end, 0.0, &side), -0.02f);

    // A mark the limit made, then a move deep inside: pushed back out to the
    // depth the point had.
    DisplacementLimit limit;
    float none[3] = {0.0f, 0.0f, 0.0f};
    LimitDisplacementNearColliders(&ball.c, 1, p, 0.0, 0.0f, 1, &limit, none);
    float deep[3] = {0.0f, 40.0f, 0.0f};
    PushOutOfColliders(&ball.c, limit, p, 0.0, 0.0f, deep);
    for (int i = 0; i < 3; ++i) end[i] = p[i] + deep[i];
    EXPECT_NEAR(ColliderDistanceAt(ball.c, end, 0.0, &side), 0.0f, 1e-3f);
}

// A frame whose fluid is a Curl field carrying only the uniform flow (no
// turbulence), or a turbulent Spectral field.
struct AdvectFrame {
    static constexpr int32_t kSteps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{kSteps};
    const float start[3] = {500.0f, 400.0f, 0.0f};
    const float velocity[3] = {20.0f, -10.0f, 0.0f};
    const float half_acceleration[3] = {0.0f, 30.0f, 0.0f};

    explicit AdvectFrame(bool turbulent)
    {
        FlowFieldBlock& block = frame.fs->fluid_field;
        if (turbulent) {
            FlowSettings s = flow_test::Settings(FlowModelSpectral, 150.0);
            s.scale = 200.0;
            const auto field = flow_test::Build(s);
            block.model = FlowModelSpectral;
            block.strength = 150.0f;
            std::memcpy(&block.field, field.get(), sizeof(FlowField));
        } else {
            const float flow[3] = {40.0f, 0.0f, 0.0f};
            const auto field = flow_test::Build(flow_test::Settings(FlowModelCurl, 0.0), flow);
            block.model = FlowModelCurl;
            std::memcpy(&block.field, field.get(), sizeof(FlowField));
        }
    }

    FluidAdvectContext Context(const ColliderRecord* colliders = nullptr, int32_t count = 0) const
    {
        FluidAdvectContext c{};
        c.frame = frame.fs;
        c.half_acceleration = half_acceleration;
        c.start_position = start;
        c.start_velocity = velocity;
        c.time_offset = 2.0;
        c.particle_id = 17;
        c.pin_centre = start;
        c.colliders = colliders;
        c.collider_count = count;
        return c;
    }
};

TEST(AdvectDisplacementOverSpans, TheSharedPrefixThenEachSpansOwnSteps)
{
    AdvectFrame f(true);
    const FluidAdvectContext c = f.Context();
    const double a = double(float(1.0 / 15.0));
    const double spans[3] = {0.0, 0.1, 0.2};
    float out[3][3];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    AdvectDisplacementOverSpans(c, zero, spans, 1, 2, a, 4, out);

    // One shared whole sub-step; the first span adds a partial one of
    // 0.0333333299, the second one more whole and a partial of 0.0666666597.
    EXPECT_NEAR(0.1 - a, 0.0333333299, 1e-10);
    EXPECT_NEAR(0.2 - 2 * a, 0.0666666597, 1e-10);
    float first[3] = {0.0f, 0.0f, 0.0f};
    AdvectOffsetStep(c, first, 0.0, a, 4);
    float second[3] = {first[0], first[1], first[2]};
    AdvectOffsetStep(c, first, a, 0.1 - a, 4);
    AdvectOffsetStep(c, second, a, a, 4);
    AdvectOffsetStep(c, second, 2 * a, 0.2 - 2 * a, 4);
    EXPECT_EQ(std::memcmp(out[1], first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(out[2], second, sizeof second), 0);
    EXPECT_GT(Length3(out[2]), 0.1f);
}

TEST(AdvectDisplacementOverSpans, AUniformFlowCarriesTheOffsetAtItsSpeedAndAFloorStopsIt)
{
    AdvectFrame f(false);
    const double a = double(float(1.0 / 15.0));
    const double spans[1] = {1.5};
    float out[1][3];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    AdvectDisplacementOverSpans(f.Context(), zero, spans, 0, 0, a, 2, out);
    EXPECT_NEAR(out[0][0], 40.0f * 1.5f, 1e-3f);
    EXPECT_NEAR(out[0][1], 0.0f, 1e-4f);

    // A wall at x = 540 (normal −x) across the particle's way: the offset
    // holds the particle off it (to within rounding).
    TestCollider wall(ColliderTypePlane, 540, 0, 0);
    const float basis[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // local z along −x
    for (TransformSample& s : wall.samples) std::memcpy(s.basis, basis, sizeof basis);
    AdvectDisplacementOverSpans(f.Context(&wall.c, 1), zero, spans, 0, 0, a, 2, out);
    const float x = f.start[0] + f.velocity[0] * 1.5f + out[0][0];
    EXPECT_LE(x, 540.0f);
    EXPECT_GT(x, 535.0f);
}

}  // namespace
