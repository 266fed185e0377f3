// Collision response: each response mode's outgoing velocity and placement,
// restitution with its variation and the rest threshold, the low bounce that
// ends in sliding, Coulomb and Simple friction, scatter, Kill after Hits, the
// segments a contact starts in the collider's frame, and the release from a
// rigid collider that stops under a resting particle.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/collision_response.h"
#include "sim/vec3.h"
#include "test_colliders.h"

namespace {

// The random draws a test hands the response: draw a returns kDraws[a]; the
// collision counts asked for are kept.
float kDraws[3] = {0.5f, 0.5f, 0.5f};
uint32_t kLastCount = 0;
float FixedDraws(const RandomState*, uint32_t a, uint32_t b)
{
    kLastCount = b;
    return kDraws[a % 3];
}

// A contact on the plane z = 0 (normal +z) of a static collider, 0.02 above it.
ContactRecord FloorContact(float vx, float vy, float vz)
{
    ContactRecord k{};
    k.time = 1.25;
    k.abs_time = 11.25;
    k.position[0] = 10.0f;
    k.position[2] = kContactSkin;
    k.velocity[0] = vx;
    k.velocity[1] = vy;
    k.velocity[2] = vz;
    k.normal[2] = 1.0f;
    k.local_point[0] = 10.0f;
    k.local_point[2] = kContactSkin;
    k.distance = kContactSkin;
    k.transform = IdentityTransform();
    k.side = 1;
    return k;
}

struct ResponseCase {
    const char* what;
    int32_t response;
    float restitution, friction;
    int32_t coulomb;
    float rest_threshold;
    float v[3];
    float gravity;  // half acceleration along −z
    float out[3];
    int32_t state;
};

TEST(ColliderResponse, EachModeAndItsVelocity)
{
    const ResponseCase cases[] = {
        {"reflect", ResponseReflect, 0.5f, 0, 0, 0, {30, 0, -100}, 0, {30, 0, 50}, SegmentFree},
        {"slide", ResponseSlide, 0.5f, 0, 0, 0, {30, 0, -100}, 0, {30, 0, 0}, SegmentSliding},
        {"stick", ResponseStick, 0.5f, 0, 0, 0, {30, 0, -100}, 0, {0, 0, 0}, SegmentStuck},
        {"kill", ResponseKill, 0.5f, 0, 0, 0, {30, 0, -100}, 0, {30, 0, -100}, SegmentDead},
        {"pass through", ResponsePassThrough, 0.5f, 0, 0, 0, {30, 0, -100}, 0, {30, 0, -100}, SegmentFree},
        {"restitution above 1", ResponseReflect, 1.5f, 0, 0, 0, {0, 0, -100}, 0, {0, 0, 100}, SegmentFree},
        {"below the rest threshold", ResponseReflect, 0.5f, 0, 0, 30, {0, 0, -29}, 0, {0, 0, 0}, SegmentSliding},
        {"at the rest threshold", ResponseReflect, 0.5f, 0, 0, 30, {0, 0, -30}, 0, {0, 0, 15}, SegmentFree},
        {"Coulomb stops the slip", ResponseReflect, 0.5f, 0.5f, 1, 0, {30, 0, -100}, 0, {0, 0, 50}, SegmentFree},
        {"Coulomb slows a fast slip", ResponseReflect, 0.5f, 0.5f, 1, 0, {200, 0, -100}, 0, {125, 0, 50},
         SegmentFree},
        {"Simple friction", ResponseReflect, 0.5f, 0.5f, 0, 0, {200, 0, -100}, 0, {100, 0, 50}, SegmentFree},
        {"already leaving", ResponseReflect, 0.5f, 0.5f, 0, 0, {30, 0, 10}, 0, {30, 0, 10}, SegmentFree},
        {"too low a bounce", ResponseReflect, 0.5f, 0, 0, 0, {0, 0, -2}, 50, {0, 0, 0}, SegmentSliding},
        {"a high bounce", ResponseReflect, 0.5f, 0, 0, 0, {0, 0, -20}, 50, {0, 0, 10}, SegmentFree},
    };
    for (const ResponseCase& k : cases) {
        TestCollider floor(ColliderTypePlane);
        floor.c.response = k.response;
        floor.c.restitution = k.restitution;
        floor.c.friction = k.friction;
        floor.c.friction_model = k.coulomb;
        floor.c.rest_threshold = k.rest_threshold;
        MotionParams m{};
        m.half_acceleration[2] = -k.gravity;
        m.radius = 0.5f;
        ResponseResult r;
        ColliderResponse(floor.c, m, FloorContact(k.v[0], k.v[1], k.v[2]), 0, nullptr, nullptr, &r);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.velocity_out[i], k.out[i], 1e-4f) << k.what << " " << i;
        EXPECT_EQ(r.state, k.state) << k.what;
        // Placed on the normal, radius + 0.05 off the surface.
        EXPECT_FLOAT_EQ(r.position_out[2], 0.5f + kContactClearance) << k.what;
        EXPECT_EQ(r.position_out[0], 10.0f) << k.what;
    }
}

TEST(ColliderResponse, AMovingSurfaceIsMetRelativeToItsMotion)
{
    TestCollider floor(ColliderTypePlane);
    floor.c.restitution = 1.0f;
    MotionParams m{};
    ResponseResult r;
    // The surface recedes faster than the particle follows: untouched.
    ContactRecord k = FloorContact(0, 0, -30);
    k.surface_velocity[2] = -50.0f;
    ColliderResponse(floor.c, m, k, 0, nullptr, nullptr, &r);
    EXPECT_EQ(r.velocity_out[2], -30.0f);
    EXPECT_EQ(r.state, SegmentFree);
    // It rises into the particle: the rebound is relative to the surface.
    k.surface_velocity[2] = 20.0f;
    ColliderResponse(floor.c, m, k, 0, nullptr, nullptr, &r);
    EXPECT_FLOAT_EQ(r.velocity_out[2], 20.0f + 50.0f);
    // Stuck, the particle takes the surface's velocity.
    floor.c.response = ResponseStick;
    ColliderResponse(floor.c, m, k, 0, nullptr, nullptr, &r);
    EXPECT_EQ(r.velocity_out[2], 20.0f);
}

TEST(ColliderResponse, RestitutionVariesByTheParticlesDrawAndNeverGoesNegative)
{
    TestCollider floor(ColliderTypePlane);
    floor.c.restitution = 0.8f;
    floor.c.restitution_variation = 0.5f;
    MotionParams m{};
    ResponseResult r;
    const struct {
        float u0;
        float variation;
        float out;
    } cases[] = {{0.5f, 0.5f, 80.0f}, {1.0f, 0.5f, 100.0f}, {0.0f, 0.5f, 40.0f}, {0.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        kDraws[0] = c.u0;
        floor.c.restitution_variation = c.variation;
        ColliderResponse(floor.c, m, FloorContact(0, 0, -100), 7, FixedDraws, nullptr, &r);
        EXPECT_NEAR(r.velocity_out[2], c.out, 1e-3f) << c.u0 << " " << c.variation;
        EXPECT_EQ(kLastCount, 7u);
    }
    // Without a random callback the variation does not act.
    ColliderResponse(floor.c, m, FloorContact(0, 0, -100), 7, nullptr, nullptr, &r);
    EXPECT_NEAR(r.velocity_out[2], 80.0f, 1e-3f);
}

TEST(ColliderResponse, ScatterTiltsOnlyARealBounceWithinItsCone)
{
    TestCollider floor(ColliderTypePlane);
    floor.c.restitution = 0.5f;
    floor.c.scatter = 0.3f;
    MotionParams m{};
    ResponseResult r;
    for (float u1 : {0.0f, 0.4f, 1.0f})
        for (float u2 : {0.0f, 0.3f, 0.9f}) {
            kDraws[1] = u1;
            kDraws[2] = u2;
            ColliderResponse(floor.c, m, FloorContact(0, 0, -100), 0, FixedDraws, nullptr, &r);
            EXPECT_NEAR(Length3(r.velocity_out), 50.0f, 1e-3f);
            // cos θ = c + u₁·(1 − c), uniform over the cone's solid angle.
            const float c = std::cos(0.3f);
            EXPECT_NEAR(r.velocity_out[2] / 50.0f, c + u1 * (1.0f - c), 1e-5f) << u1 << " " << u2;
        }
    // Without the callback, or with Scatter 0, the rebound is along the normal.
    ColliderResponse(floor.c, m, FloorContact(0, 0, -100), 0, nullptr, nullptr, &r);
    EXPECT_FLOAT_EQ(r.velocity_out[2], 50.0f);
    floor.c.scatter = 0.0f;
    ColliderResponse(floor.c, m, FloorContact(0, 0, -100), 0, FixedDraws, nullptr, &r);
    EXPECT_FLOAT_EQ(r.velocity_out[2], 50.0f);
    // No bounce, no scatter.
    floor.c.scatter = 0.3f;
    floor.c.response = ResponseSlide;
    ColliderResponse(floor.c, m, FloorContact(10, 0, -100), 0, FixedDraws, nullptr, &r);
    EXPECT_FLOAT_EQ(r.velocity_out[0], 10.0f);
    EXPECT_FLOAT_EQ(r.velocity_out[2], 0.0f);
}

TEST(RecordCollisionEvent, KillAfterHitsCountsOnlyItsOwnCollider)
{
    TestCollider a(ColliderTypePlane), b(ColliderTypePlane);
    a.c.kill_after_hits = 3;
    const ColliderRecord colliders[2] = {a.c, b.c};
    MotionParams m{};
    PathRecord path{};
    path.segment_count = 1;
    path.kill_time = -1.0;
    const int32_t order[5] = {0, 1, 0, 1, 0};
    for (int32_t k = 0; k < 5; ++k) {
        ContactRecord contact = FloorContact(0, 0, -100);
        contact.time = 0.5 * (k + 1);
        const int32_t goes_on = RecordCollisionEvent(m, colliders, order[k], contact, nullptr, nullptr, &path);
        EXPECT_EQ(goes_on, k < 4 ? 1 : 0) << k;
        EXPECT_EQ(path.event_count, k + 1);
        EXPECT_EQ(path.events[k].collider, order[k]);
        EXPECT_EQ(path.segments[path.segment_count - 1].start, contact.time);
    }
    EXPECT_EQ(path.killed, 1);
    EXPECT_EQ(path.kill_time, 2.5);
    EXPECT_EQ(path.segments[path.segment_count - 1].state, SegmentDead);
    EXPECT_EQ(path.segment_count, 6);
}

TEST(RecordCollisionEvent, SlidingAndStuckSegmentsLiveInTheCollidersFrame)
{
    // A collider turned 90° about x and moved to (100, 200, 300): its normal
    // (local z) is world −y.
    TestCollider floor(ColliderTypePlane, 100, 200, 300);
    TestCollider::Ground(&floor);
    floor.c.response = ResponseSlide;
    ContactRecord k{};
    k.time = 2.0;
    k.position[0] = 110.0f;
    k.position[1] = 200.0f - kContactSkin;
    k.position[2] = 320.0f;
    k.velocity[0] = 40.0f;
    k.velocity[1] = 80.0f;
    k.normal[1] = -1.0f;
    k.distance = kContactSkin;
    k.transform = floor.samples[0];
    MotionParams m{};
    m.half_acceleration[1] = 100.0f;
    PathRecord path{};
    path.segment_count = 1;
    ASSERT_EQ(RecordCollisionEvent(m, &floor.c, 0, k, nullptr, nullptr, &path), 1);
    const PathSegment& s = path.segments[1];
    EXPECT_EQ(s.state, SegmentSliding);
    EXPECT_EQ(s.collider, 0);
    // Local x, y along world x, z; the normal local z.
    EXPECT_NEAR(s.position[0], 10.0f, 1e-4f);
    EXPECT_NEAR(s.position[1], 20.0f, 1e-4f);
    EXPECT_NEAR(s.position[2], kContactClearance, 1e-4f);
    EXPECT_NEAR(s.contact_normal[2], 1.0f, 1e-6f);
    EXPECT_NEAR(s.plane_offset, kContactClearance, 1e-4f);
    EXPECT_NEAR(s.velocity[0], 40.0f, 1e-4f);
    EXPECT_NEAR(s.velocity[2], 0.0f, 1e-6f);
    // Gravity pressing into the surface is removed from the slide's motion.
    EXPECT_NEAR(s.motion.half_acceleration[2], 0.0f, 1e-6f);
    EXPECT_NEAR(s.local_force[2], -200.0f, 1e-3f);

    floor.c.response = ResponseStick;
    ASSERT_EQ(RecordCollisionEvent(m, &floor.c, 0, k, nullptr, nullptr, &path), 0);
    EXPECT_EQ(path.segments[2].state, SegmentStuck);
    EXPECT_NEAR(path.segments[2].position[1], 20.0f, 1e-4f);
    EXPECT_EQ(path.segments[2].velocity[0], 0.0f);
}

TEST(RigidCarrySeparationTime, AColliderThatStopsAbruptlyThrowsItsRiderOff)
{
    // A floor rising at 200 per second that stops at sample 3; samples 0.1 s
    // apart. Gravity 600 cannot follow the deceleration of 2000.
    TestCollider floor(ColliderTypePlane);
    TestCollider::Ground(&floor);
    floor.Track(6, 0.0, 0.1);
    const float heights[6] = {900, 880, 860, 840, 840, 840};
    for (int k = 0; k < 6; ++k) floor.samples[k].translation[1] = heights[k];
    floor.Bound();
    MotionParams m{};
    m.half_acceleration[1] = 300.0f;
    PathSegment riding{};
    riding.state = SegmentCarried;
    riding.collider = 0;
    riding.start = 0.05;
    riding.position[2] = kContactClearance;
    riding.contact_normal[2] = 1.0f;
    float p[3], v[3];
    const double release = RigidCarrySeparationTime(floor.c, m, riding, 0.0, 10.0, p, v);
    EXPECT_NEAR(release, 0.3, 1e-9);
    EXPECT_NEAR(p[1], 840.0f - kContactClearance, 1e-3f);
    EXPECT_NEAR(v[1], -200.0f, 1e-3f);
    // Stronger gravity keeps it on; so does a floor that does not move.
    m.half_acceleration[1] = 1100.0f;
    EXPECT_EQ(RigidCarrySeparationTime(floor.c, m, riding, 0.0, 10.0, p, v), -1.0);
    m.half_acceleration[1] = 300.0f;
    EXPECT_EQ(RigidCarrySeparationTime(floor.c, m, riding, 0.0, 0.25, p, v), -1.0);
    floor.c.max_linear_speed = 0.0f;
    EXPECT_EQ(RigidCarrySeparationTime(floor.c, m, riding, 0.0, 10.0, p, v), -1.0);
}

}  // namespace
