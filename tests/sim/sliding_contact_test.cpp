// Sliding contact: the motion projected onto a surface, the time a slide
// takes to come to rest, the decision at a contact met while sliding, and the
// march that finds where a slide leaves a plate's edge.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/collision_response.h"
#include "sim/sliding_contact.h"
#include "sim/vec3.h"
#include "test_colliders.h"

namespace {

TEST(TimeToReachSpeed, FromTheTerminalVelocityOfTheLocalMotion)
{
    const struct {
        const char* what;
        float k;
        float w[3];
        float a[3];
        float v[3];
        float speed;
        double expected;
    } cases[] = {
        {"no drag, already slow", 0, {0, 0, 0}, {0, 0, 0}, {5, 0, 0}, 10, 0.0},
        {"no drag, accelerated", 0, {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 10, -1.0},
        {"no drag, too fast", 0, {0, 0, 0}, {0, 0, 0}, {50, 0, 0}, 10, -1.0},
        {"drag to rest", 2, {0, 0, 0}, {0, 0, 0}, {100, 0, 0}, 10, std::log(10.0) / 2.0},
        {"drag to a faster target", 2, {20, 0, 0}, {0, 0, 0}, {100, 0, 0}, 10, -1.0},
        {"drag, already within reach", 2, {0, 0, 0}, {0, 0, 0}, {6, 8, 0}, 10, 0.0},
        {"drag against a push", 4, {0, 0, 0}, {0, 4, 0}, {0, 102, 0}, 10, std::log(100.0 / 8.0) / 4.0},
    };
    for (const auto& c : cases) {
        MotionParams m{};
        m.drag_rate = c.k;
        for (int i = 0; i < 3; ++i) {
            m.target_velocity[i] = c.w[i];
            m.half_acceleration[i] = c.a[i];
        }
        EXPECT_NEAR(TimeToReachSpeed(m, c.v, c.speed), c.expected, 1e-6) << c.what;
    }
}

TEST(ProjectMotionOntoContact, NormalPartsGoAndFrictionDrags)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.friction = 0.25f;
    ContactRecord k{};
    k.normal[1] = -1.0f;
    k.transform = floor.samples[0];
    k.surface_velocity[0] = 10.0f;
    MotionParams m{};
    m.drag_rate = 1.0f;
    m.target_velocity[0] = 50.0f;
    m.target_velocity[1] = 30.0f;
    m.half_acceleration[1] = 300.0f;
    m.radius = 2.0f;
    m.mass = 1.0f;
    MotionParams local;
    ProjectMotionOntoContact(m, floor.c, k, &local);
    EXPECT_FLOAT_EQ(local.drag_rate, 1.0f + kSlidingDragPerFriction * 0.25f);
    // World x is local x; world y (down) is local −z, the normal part.
    EXPECT_FLOAT_EQ(local.target_velocity[0], 40.0f);
    EXPECT_FLOAT_EQ(local.target_velocity[2], 0.0f);
    EXPECT_FLOAT_EQ(local.half_acceleration[2], 0.0f);
    EXPECT_EQ(local.radius, 2.0f);
    float drive[3];
    LocalDriveAcceleration(m, k.transform, k.surface_velocity, drive);
    EXPECT_FLOAT_EQ(drive[0], 40.0f);
    EXPECT_FLOAT_EQ(drive[2], -(30.0f + 600.0f));
}

TEST(DecideContact, ABounceTheSlideAllowsAndAPressThatKeepsItSliding)
{
    TestCollider floor(ColliderTypePlane);
    floor.c.restitution = 0.5f;
    ContactRecord k{};
    k.normal[2] = 1.0f;
    k.transform = IdentityTransform();
    MotionParams m{};
    m.half_acceleration[2] = -50.0f;  // pressing into the surface
    // A hard approach bounces; a gentle one slides on.
    k.velocity[2] = -100.0f;
    EXPECT_EQ(DecideContact(floor.c, m, k, 10.0f), ContactRespond);
    k.velocity[2] = -1.0f;
    EXPECT_EQ(DecideContact(floor.c, m, k, 10.0f), ContactSlide);
    // Pulled off the surface, not approaching, nothing bending it: released.
    m.half_acceleration[2] = 50.0f;
    k.velocity[2] = 1.0f;
    EXPECT_EQ(DecideContact(floor.c, m, k, 0.0f), ContactRelease);
    // Colliders that do not bounce or slide respond as they do.
    floor.c.response = ResponseStick;
    EXPECT_EQ(DecideContact(floor.c, m, k, 0.0f), ContactRespond);
}

TEST(SlidingSurfaceSearch, ASlideLeavesAPlateWhereItsEdgeFallsAway)
{
    // A plate of half extent 50 (0.1 thick) in the plane z = 0; the particle
    // slides along x at 100 per second just over its face.
    TestCollider plate(ColliderTypePlane);
    plate.c.half_extents[0] = 50.0f;
    plate.c.half_extents[1] = 50.0f;
    PathSegment s{};
    s.state = SegmentSliding;
    s.start = 1.0;
    s.position[2] = 0.15f;
    s.velocity[0] = 100.0f;
    s.contact_normal[2] = 1.0f;
    s.plane_offset = 0.15f;
    double v = -1.0, searched = -1.0;
    ASSERT_EQ(SlidingSurfaceSearch(plate.c, s, 0.0, 1.0, 10.0, &v, &searched), SlidingLeaves);
    // It leaves once its distance √(ex² + 0.05²) exceeds 0.5 beyond the edge.
    EXPECT_NEAR(v, 1.0 + (50.0 + std::sqrt(0.25 - 0.0025)) / 100.0, 1e-6);
    // Not within a search that ends before.
    EXPECT_EQ(SlidingSurfaceSearch(plate.c, s, 0.0, 1.0, 1.4, &v, &searched), SlidingNothing);
    EXPECT_GE(searched, 1.0);
    float p[3], vel[3];
    SlidingStateAt(plate.c, s, 0.0, 1.5, p, vel);
    EXPECT_NEAR(p[0], 50.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vel[0], 100.0f);
}

}  // namespace
