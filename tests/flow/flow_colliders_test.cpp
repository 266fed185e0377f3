// Flow around colliders, with stand-in colliders (a sphere and an infinite
// plane) answering the distance callback: the Curl potential reshaped so no
// flow enters a collider, the velocity corrections of the other models, and
// the push-out of Curl samples inside a collider.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "flow/flow_colliders.h"
#include "flow/flow_sample.h"
#include "tests/flow/flow_test_fields.h"

namespace {

using flow_test::Build;
using flow_test::Settings;

// Checks SampleFlowField on Curl fields, FlowAroundColliders and PushFlowOutOfColliders against
// analytic shapes. A test fills a StandInSet, wraps it with QueryFor and passes the query on; the
// code under test then calls StandInDistance for the colliders it considers and gets a filled
// probe plus a yes or no. The query holds a bare pointer, so the set must outlive it. The callback
// also logs the indices, which lets tests check how many colliders were asked and in what order.
constexpr float Zero3[3] = {0.0f, 0.0f, 0.0f};

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One stand-in collider.
struct StandIn {
    std::int32_t kind = ColliderProbeSphere;
    float center[3] = {0.0f, 0.0f, 0.0f};
    float radius = 100.0f;
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float angular_velocity[3] = {0.0f, 0.0f, 0.0f};
    // The probe is still filled in when this is set, so a test can tell whether the caller obeys
    // the return value.
    bool never_answers = false;
};

// The collider set the callback reads, and the indices it was asked about.
struct StandInSet {
    std::vector<StandIn> colliders;
    // Mutable because the callback sees the set as const yet has to log. Nothing clears it, so the
    // log adds up over calls.
    mutable std::vector<std::int32_t> asked;
};

// Answers 1 when the point is near enough to matter. For a plane that is any signed distance below
// reach, however deep behind. For a sphere it is the cube root of 20, 2.7144176 radii, plus reach:
// radius 200 and reach 0 give 542.9 from the centre. A yes therefore doesn't mean that the point
// is inside.
std::int32_t StandInDistance(const void* user_data, std::int32_t index, const float point[3], float, float reach,
                             ColliderProbe* probe)
{
    const StandInSet& set = *static_cast<const StandInSet*>(user_data);
    set.asked.push_back(index);
    const StandIn& c = set.colliders[std::size_t(index) % set.colliders.size()];
    *probe = ColliderProbe{};
    probe->kind = c.kind;
    for (int k = 0; k < 3; ++k) {
        probe->center[k] = c.center[k];
        probe->normal[k] = c.normal[k];
        probe->velocity[k] = c.velocity[k];
        probe->angular_velocity[k] = c.angular_velocity[k];
    }
    probe->radius = c.radius;
    probe->size = c.kind == ColliderProbeSphere ? c.radius : 0.0f;
    const float r[3] = {point[0] - c.center[0], point[1] - c.center[1], point[2] - c.center[2]};
    if (c.never_answers) {
        return 0;
    }
    if (c.kind == ColliderProbePlane) {
        const float len = Length(c.normal);
        // Dividing by the length makes s a true distance for any normal: (0, 2, 0) and a point 10
        // above the centre give 20 / 2 = 10. A near-zero normal counts as (0, 1, 0).
        const float s = len < 1e-6f ? r[1] : Dot(r, c.normal) / len;
        return s < reach ? 1 : 0;
    }
    return Length(r) - c.radius < c.radius * 1.7144176f + reach ? 1 : 0;
}

// A negative count takes the set's size at the time of the call, so the colliders have to be added
// first.
ColliderQuery QueryFor(const StandInSet& set, float reach, std::int32_t count = -1)
{
    return ColliderQuery{StandInDistance, &set, count < 0 ? std::int32_t(set.colliders.size()) : count, reach};
}

// A Curl fluid that bends around colliders, with the given noise strength
// and uniform flow.
std::unique_ptr<FlowField> FlowAroundField(float strength, const float flow[3])
{
    FlowSettings s = Settings(FlowModelCurl, strength);
    s.scale = 1500.0;
    s.flow_around = 1;
    return Build(s, flow);
}

// Unit vectors spread over the sphere.
std::vector<std::array<float, 3>> Directions(int count)
{
    std::vector<std::array<float, 3>> dirs;
    flow_test::PointStream points{17u, -1.0f, 1.0f};
    while (int(dirs.size()) < count) {
        float d[3];
        points.Next(d);
        const float len = Length(d);
        // Points outside the unit ball are dropped so that the cube's corners don't draw extra
        // directions, and very short ones because dividing by a tiny length magnifies rounding.
        if (len > 0.2f && len < 1.0f) {
            dirs.push_back({d[0] / len, d[1] / len, d[2] / len});
        }
    }
    return dirs;
}

TEST(CurlFlowAroundColliders, UniformStreamPassesAStillSphereAsPotentialFlow)
{
    const float U[3] = {100.0f, 0.0f, 0.0f};
    // Strength 0 gives a normalisation of 0, so the noise vanishes and only the uniform stream is
    // left.
    const auto field = FlowAroundField(0.0f, U);
    StandInSet set;
    StandIn sphere;
    sphere.center[0] = 300.0f;
    sphere.center[2] = -100.0f;
    sphere.radius = 200.0f;
    set.colliders.push_back(sphere);
    const ColliderQuery query = QueryFor(set, 0.0f);

    auto sample = [&](const float offset_from_center[3], float v[3]) {
        const float p[3] = {sphere.center[0] + offset_from_center[0], sphere.center[1] + offset_from_center[1],
                            sphere.center[2] + offset_from_center[2]};
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, &query, v);
    };

    for (const auto& n : Directions(40)) {
        float v[3];
        // On the surface: no inflow.
        const float surface[3] = {n[0] * 200.5f, n[1] * 200.5f, n[2] * 200.5f};
        sample(surface, v);
        // Half a unit off the surface, ideal potential flow keeps a radial part of at most 100 (1
        // - (200 / 200.5)^3), about 0.75, which fits under the bound of 1.
        EXPECT_LT(std::fabs(Dot(v, n.data())), 0.01f * 100.0f);
        // Inside: still.
        const float inside[3] = {n[0] * 150.0f, n[1] * 150.0f, n[2] * 150.0f};
        sample(inside, v);
        EXPECT_LT(Length(v), 1e-3f);
        // Beyond the influence radius (cube root of 20 radii): the stream.
        const float far[3] = {n[0] * 560.0f, n[1] * 560.0f, n[2] * 560.0f};
        sample(far, v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k], U[k], 1e-3f);
        }
    }
    // At the equator the stream speeds up to about 1.5 U.
    const float equator[3] = {0.0f, 200.5f, 0.0f};
    float v[3];
    sample(equator, v);
    // Ideal flow at the side is U (1 + (a / r)^3 / 2), here about 149.6.
    EXPECT_NEAR(v[0], 150.0f, 3.0f);
    EXPECT_NEAR(v[1], 0.0f, 1.0f);
    // In front of the sphere the stream slows down.
    const float front[3] = {-260.0f, 0.0f, 0.0f};
    sample(front, v);
    // On the axis ideal flow is U (1 - (a / r)^3): with r = 260 that is about 54.5.
    EXPECT_LT(v[0], 60.0f);
    EXPECT_GT(v[0], 0.0f);
}

TEST(CurlFlowAroundColliders, NoisyStreamNeverEntersASphereAndStaysDivergenceFree)
{
    const float U[3] = {40.0f, -30.0f, 10.0f};
    const auto field = FlowAroundField(60.0f, U);
    StandInSet set;
    StandIn sphere;
    sphere.center[1] = 50.0f;
    sphere.radius = 150.0f;
    set.colliders.push_back(sphere);
    const ColliderQuery query = QueryFor(set, 100.0f);

    for (const auto& n : Directions(40)) {
        float v[3];
        const float p[3] = {sphere.center[0] + n[0] * 150.2f, sphere.center[1] + n[1] * 150.2f,
                            sphere.center[2] + n[2] * 150.2f};
        SampleFlowField(*field, p, 1.0f, Zero3, nullptr, 0.0f, &query, v);
        // The bound grows with speed, and the added 10 keeps nearly still points from being held
        // to a vanishing one: at speed 40 it is 0.02 x 50 = 1.
        EXPECT_LT(std::fabs(Dot(v, n.data())), 0.02f * (Length(v) + 10.0f));
    }

    // The reshaped field is still a curl: divergence-free around the sphere.
    flow_test::PointStream points{23u, -420.0f, 420.0f};
    double worst = 0.0;
    for (int i = 0; i < 150; ++i) {
        float p[3];
        points.Next(p);
        // Moves the sample cube onto the sphere's centre. It spans the still inside, the bent flow
        // and, in its corners, the free stream beyond 150 x 2.7144 + 100 = 507.
        p[1] += 50.0f;
        const float d[3] = {p[0], p[1] - 50.0f, p[2]};
        // A difference taken across the surface would mix both sides and report a divergence that
        // neither has, so points closer than 0.5 are left out.
        if (std::fabs(Length(d) - 150.0f) < 0.5f) {
            continue;  // the surface itself is a seam of the ramp
        }
        double jac[3][3];
        flow_test::NumericJacobian(
            [&](const float x[3], float out[3]) {
                SampleFlowField(*field, x, 1.0f, Zero3, nullptr, 0.0f, &query, out);
            },
            p, 0.05f, jac);
        worst = std::max(worst, flow_test::RelativeDivergence(jac));
    }
    EXPECT_LT(worst, 0.05);
}

TEST(CurlFlowAroundColliders, NoisyStreamRunsAlongAPlaneAndNotBehindIt)
{
    const float U[3] = {20.0f, -50.0f, 0.0f};
    const auto field = FlowAroundField(50.0f, U);
    StandInSet set;
    StandIn plane;
    plane.kind = ColliderProbePlane;
    plane.center[1] = -200.0f;
    plane.normal[1] = 2.0f;  // any length
    set.colliders.push_back(plane);
    const float reach = 120.0f;
    const ColliderQuery query = QueryFor(set, reach);

    flow_test::PointStream points{29u, -1000.0f, 1000.0f};
    for (int i = 0; i < 40; ++i) {
        float p[3], v[3];
        points.Next(p);
        p[1] = -200.0f + 0.01f;
        SampleFlowField(*field, p, 0.5f, Zero3, nullptr, 0.0f, &query, v);
        EXPECT_LT(std::fabs(v[1]), 0.01f * (Length(v) + 10.0f)) << i;
        // At 121 behind the plane the callback still answers, since -121 is below reach, so the
        // stillness comes from the reshaped field and not from a skipped collider.
        p[1] = -200.0f - reach - 1.0f;
        SampleFlowField(*field, p, 0.5f, Zero3, nullptr, 0.0f, &query, v);
        EXPECT_LT(Length(v), 1e-3f) << i;
    }
}

TEST(CurlFlowAroundColliders, FluidInsideAMovingSphereMovesWithIt)
{
    const float U[3] = {60.0f, 0.0f, 0.0f};
    const auto field = FlowAroundField(30.0f, U);
    StandInSet set;
    StandIn sphere;
    sphere.radius = 180.0f;
    sphere.velocity[1] = 45.0f;
    set.colliders.push_back(sphere);
    const ColliderQuery query = QueryFor(set, 50.0f);

    for (const auto& n : Directions(20)) {
        float v[3];
        const float inside[3] = {n[0] * 90.0f, n[1] * 90.0f, n[2] * 90.0f};
        SampleFlowField(*field, inside, 0.0f, Zero3, nullptr, 0.0f, &query, v);
        EXPECT_NEAR(v[0], 0.0f, 0.05f);
        EXPECT_NEAR(v[1], 45.0f, 0.05f);
        EXPECT_NEAR(v[2], 0.0f, 0.05f);
        // At the surface the flow neither enters nor leaves relative to the sphere.
        const float surface[3] = {n[0] * 180.2f, n[1] * 180.2f, n[2] * 180.2f};
        SampleFlowField(*field, surface, 0.0f, Zero3, nullptr, 0.0f, &query, v);
        // The no-inflow rule holds in the sphere's frame, so its velocity comes off before the
        // projection on the normal.
        const float rel[3] = {v[0], v[1] - 45.0f, v[2]};
        EXPECT_LT(std::fabs(Dot(rel, n.data())), 0.02f * (Length(rel) + 10.0f));
    }
}

TEST(CurlFlowAroundColliders, AsksOnlyTheFirstEightCollidersAndIgnoresThoseOutOfReach)
{
    const float U[3] = {50.0f, 10.0f, 0.0f};
    const auto field = FlowAroundField(40.0f, U);
    StandInSet set;
    StandIn far_sphere;
    far_sphere.center[0] = 1.0e6f;
    set.colliders.assign(12, far_sphere);
    const ColliderQuery query = QueryFor(set, 10.0f, 12);
    const float p[3] = {30.0f, 40.0f, -20.0f};
    float with_query[3], without[3];
    SampleFlowField(*field, p, 0.2f, Zero3, nullptr, 0.0f, &query, with_query);
    // One sample asks each of the first eight just once. This is an assert because the loop below
    // indexes the log.
    ASSERT_EQ(set.asked.size(), 8u);
    for (std::int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(set.asked[std::size_t(i)], i);
    }
    SampleFlowField(*field, p, 0.2f, Zero3, nullptr, 0.0f, nullptr, without);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(with_query[k], without[k], 1e-3f);
    }

    // A collider that does not answer leaves the flow as it is, even with
    // the point inside it.
    StandInSet silent;
    StandIn mute;
    // The point is about 54 from the centre, so acting on the filled probe despite the answer 0
    // would change the flow.
    mute.radius = 500.0f;
    mute.never_answers = true;
    silent.colliders.push_back(mute);
    const ColliderQuery silent_query = QueryFor(silent, 10.0f);
    float v[3];
    SampleFlowField(*field, p, 0.2f, Zero3, nullptr, 0.0f, &silent_query, v);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(v[k], without[k], 1e-3f);
    }
}

TEST(FlowAroundColliders, RemovesOnlyTheApproachingPartNearTheSurface)
{
    struct Case {
        const char* name;
        StandIn collider;
        float point[3];
        float velocity[3];
        float expected[3];
    };
    StandIn sphere;  // centre 0, radius 100
    StandIn moving = sphere;
    moving.velocity[0] = -20.0f;
    StandIn plane;
    plane.kind = ColliderProbePlane;
    plane.normal[0] = 3.0f;
    plane.normal[1] = 0.0f;
    StandIn spinning_plane = plane;
    spinning_plane.angular_velocity[2] = 1.0f;
    StandIn flat = plane;
    flat.normal[0] = 0.0f;  // zero normal: (0, 1, 0)
    // Equals (15 x - 10 x^3 + 3 x^5) / 8 at x = 0.5, where x is surface distance over reach, 25 /
    // 50. It is the share of the approaching speed that is kept: -30 becomes about -23.79.
    const float r = 0.79296875f;  // ramp at half the reach
    // Velocity counts relative to the surface. For the moving sphere, -30 against -20 is an
    // approach of 10, which is removed and leaves -20. For the spinning plane, angular velocity
    // (0, 0, 1) at arm (0, 10, 0) moves the surface at (-10, 0, 0), so a flow of -5 is receding
    // and stays as it is.
    const Case cases[] = {
        {"into the sphere at its surface", sphere, {100.0f, 0.0f, 0.0f}, {-30.0f, 10.0f, 5.0f}, {0.0f, 10.0f, 5.0f}},
        {"away from the sphere", sphere, {100.0f, 0.0f, 0.0f}, {30.0f, 10.0f, 5.0f}, {30.0f, 10.0f, 5.0f}},
        {"at half the reach", sphere, {125.0f, 0.0f, 0.0f}, {-30.0f, 0.0f, 0.0f}, {-30.0f * r, 0.0f, 0.0f}},
        {"at the reach", sphere, {150.0f, 0.0f, 0.0f}, {-30.0f, 0.0f, 0.0f}, {-30.0f, 0.0f, 0.0f}},
        {"inside the sphere", sphere, {0.0f, -40.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"relative to a moving sphere", moving, {100.0f, 0.0f, 0.0f}, {-30.0f, 0.0f, 0.0f}, {-20.0f, 0.0f, 0.0f}},
        {"into a plane", plane, {0.0f, 10.0f, 0.0f}, {-5.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}},
        {"a spinning plane's surface outruns the flow", spinning_plane, {0.0f, 10.0f, 0.0f}, {-5.0f, 2.0f, 0.0f},
         {-5.0f, 2.0f, 0.0f}},
        {"zero plane normal points up", flat, {0.0f, 0.0f, 0.0f}, {1.0f, -7.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        StandInSet set;
        set.colliders.push_back(c.collider);
        const ColliderQuery query = QueryFor(set, 50.0f);
        float v[3] = {c.velocity[0], c.velocity[1], c.velocity[2]};
        FlowAroundColliders(&query, c.point, 0.0f, v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k], c.expected[k], 1e-4f) << c.name << " component " << k;
        }
    }
}

TEST(FlowAroundColliders, DoesNothingWithoutAQueryCallbackOrCollider)
{
    StandInSet set;
    set.colliders.push_back(StandIn{});
    const float p[3] = {100.0f, 0.0f, 0.0f};
    const ColliderQuery no_callback{nullptr, &set, 1, 50.0f};
    const ColliderQuery no_colliders = QueryFor(set, 50.0f, 0);
    // The cast gives the list one element type, which a bare nullptr would prevent. The velocity
    // runs into the sphere at its surface, so a query that did act would change v[0].
    for (const ColliderQuery* q : {static_cast<const ColliderQuery*>(nullptr), &no_callback, &no_colliders}) {
        float v[3] = {-30.0f, 1.0f, 2.0f};
        FlowAroundColliders(q, p, 0.0f, v);
        EXPECT_EQ(v[0], -30.0f);
        float w[3] = {-30.0f, 1.0f, 2.0f};
        PushFlowOutOfColliders(q, p, 0.0f, nullptr, 50.0f, w);
        EXPECT_EQ(w[0], -30.0f);
    }
    EXPECT_TRUE(set.asked.empty());

    // Of twelve colliders only the first eight are asked, each once.
    StandInSet twelve;
    twelve.colliders.assign(12, StandIn{});
    const ColliderQuery many = QueryFor(twelve, 50.0f, 12);
    float v[3] = {-30.0f, 1.0f, 2.0f};
    FlowAroundColliders(&many, p, 0.0f, v);
    PushFlowOutOfColliders(&many, p, 0.0f, nullptr, 50.0f, v);
    // Each of the two calls asks eight colliders, so the log reads 0 to 7 twice.
    ASSERT_EQ(twelve.asked.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(twelve.asked[i], std::int32_t(i % 8));
    }
}

TEST(PushFlowOutOfColliders, PushesSamplesInsideASphereOutAlongItsRadius)
{
    StandIn sphere;  // radius 100
    sphere.velocity[2] = 50.0f;
    StandInSet set;
    set.colliders.push_back(sphere);
    const ColliderQuery query = QueryFor(set, 0.0f);
    struct Case {
        float point[3];
        float strength;
        float uniform[3];
        bool has_uniform;
        float push;  // expected push along the radius
        float n[3];
    };
    // The push is the larger of the strength and the stream's speed relative to the sphere. Row
    // two: |0 - 50| = 50 beats 10. Row three: 250 - 50 = 200. Row four: both move alike, so the
    // strength wins. In the last row the callback still answers, so the function itself must
    // notice that the point is outside.
    const Case cases[] = {
        {{30.0f, 40.0f, 0.0f}, 80.0f, {0, 0, 0}, false, 80.0f, {0.6f, 0.8f, 0.0f}},           // strength
        {{30.0f, 40.0f, 0.0f}, 10.0f, {0, 0, 0}, false, 50.0f, {0.6f, 0.8f, 0.0f}},           // |0 - V|
        {{30.0f, 40.0f, 0.0f}, 10.0f, {0, 0, 250.0f}, true, 200.0f, {0.6f, 0.8f, 0.0f}},      // |U - V|
        {{0.0f, 0.0f, 0.0f}, 10.0f, {0, 0, 50.0f}, true, 10.0f, {0.0f, 1.0f, 0.0f}},          // centre: up
        {{120.0f, 0.0f, 0.0f}, 80.0f, {0, 0, 0}, false, 0.0f, {1.0f, 0.0f, 0.0f}},            // outside
    };
    for (const Case& c : cases) {
        float v[3] = {1.0f, 2.0f, 3.0f};
        PushFlowOutOfColliders(&query, c.point, 0.0f, c.has_uniform ? c.uniform : nullptr, c.strength, v);
        for (int k = 0; k < 3; ++k) {
            // The push is added to what v held: row one gives 1 + 80 x 0.6 = 49, 2 + 80 x 0.8 = 66
            // and an unchanged 3.
            EXPECT_NEAR(v[k], float(k + 1) + c.push * c.n[k], 1e-3f) << c.point[0] << " " << c.strength;
        }
    }
    // The callback is asked with reach 0.
    StandInSet planes;
    StandIn plane;
    plane.kind = ColliderProbePlane;
    planes.colliders.push_back(plane);
    const ColliderQuery plane_query = QueryFor(planes, 0.0f);
    float v[3] = {1.0f, 2.0f, 3.0f};
    const float below[3] = {0.0f, -50.0f, 0.0f};
    // The callback answers, since -50 is below a reach of 0, yet v must keep its value: a plane
    // gives no push.
    PushFlowOutOfColliders(&plane_query, below, 0.0f, nullptr, 100.0f, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
}

}  // namespace
