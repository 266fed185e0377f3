// Time of impact: the plane method against an independent root of the exact
// motion, the skin's exit and re-entry, one- and two-sided planes, the
// conservative march against spheres and moving tracks, the rejection of
// separating contacts up to the sixteenth, and the bounds on the work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/collider_geometry.h"
#include "sim/impact.h"
#include "test_colliders.h"

namespace {

// The gap above a ground plane at y = 900 (normal −y) of a particle under
// `m`, in long double, from the exact solution written out on its own:
// y(t) = y₀ + v∞·t + (v₀ − v∞)(1 − e^(−k·t))/k with v∞ = w + 2g/k.
long double GapAbove900(const MotionParams& m, float y0, float vy0, long double t)
{
    const long double k = m.drag_rate, g = 2.0L * m.half_acceleration[1];
    long double y;
    if (k > 0) {
        const long double terminal = m.target_velocity[1] + g / k;
        y = y0 + terminal * t + (vy0 - terminal) * (1.0L - std::exp(-k * t)) / k;
    } else {
        y = y0 + vy0 * t + 0.5L * g * t * t;
    }
    return 900.0L - y;
}

// The first time in [lo, hi] at which the gap falls to the skin, by bisection
// (the gap is above the skin at lo and below it at hi).
double RootOfGap(const MotionParams& m, float y0, float vy0, long double lo, long double hi)
{
    for (int i = 0; i < 200; ++i) {
        const long double mid = 0.5L * (lo + hi);
        if (GapAbove900(m, y0, vy0, mid) > kContactSkin) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return double(hi);
}

MotionParams Falling(float drag)
{
    MotionParams m{};
    m.drag_rate = drag;
    m.target_velocity[0] = 20.0f;
    m.half_acceleration[1] = 300.0f;
    m.mass = 1.0f;
    return m;
}

TEST(PlaneImpactTime, AFallUnderGravityAndDragMeetsTheExactRoot)
{
    TestCollider floor(ColliderTypePlane, 960, 900, 0);
    TestCollider::Ground(&floor);
    for (float drag : {0.0f, 0.8f, 5.0f}) {
        const MotionParams m = Falling(drag);
        const float p0[3] = {100, 500, 0}, v0[3] = {50, -100, 0};
        ContactRecord contact;
        ASSERT_EQ(ColliderTimeOfImpact(floor.c, m, p0, v0, 1.5, 100.0, 10.0, nullptr, &contact), 1) << drag;
        // The particle first rises, so the root lies beyond the top of the arc.
        const double expected = 1.5 + RootOfGap(m, 500.0f, -100.0f, 0.5L, 60.0L);
        EXPECT_NEAR(contact.time, expected, 1e-9) << drag;
        EXPECT_EQ(contact.abs_time, contact.time + 10.0);
        EXPECT_NEAR(contact.position[1], 900.0f - kContactSkin, 1e-3f) << drag;
        EXPECT_EQ(contact.normal[1], -1.0f);
        EXPECT_EQ(contact.side, 1);
        EXPECT_GT(contact.velocity[1], 0.0f);  // moving down, into the floor
    }
}

TEST(PlaneImpactTime, TheSkinIsLeftBeforeAContactCounts)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    const MotionParams m = Falling(0.0f);
    ContactRecord contact;
    // Within the skin, thrown up: the contact is the re-entry, not the start.
    const float inside[3] = {0, 900 - 0.01f, 0}, up[3] = {0, -60, 0};
    ASSERT_EQ(ColliderTimeOfImpact(floor.c, m, inside, up, 0.0, 10.0, 0.0, nullptr, &contact), 1);
    EXPECT_NEAR(contact.time, RootOfGap(m, 900 - 0.01f, -60.0f, 0.1L, 1.0L), 1e-9);
    // Within the skin and never leaving it: no contact.
    const float still[3] = {0, 0, 0};
    EXPECT_EQ(ColliderTimeOfImpact(floor.c, m, inside, still, 0.0, 10.0, 0.0, nullptr, &contact), 0);
    // A contact after the end is not reported.
    const float high[3] = {0, 500, 0};
    const double t = RootOfGap(m, 500.0f, 0.0f, 0.0L, 10.0L);
    EXPECT_EQ(ColliderTimeOfImpact(floor.c, m, high, still, 0.0, t - 1e-6, 0.0, nullptr, &contact), 0);
    EXPECT_EQ(ColliderTimeOfImpact(floor.c, m, high, still, 0.0, t + 1e-6, 0.0, nullptr, &contact), 1);
    // No time to search.
    EXPECT_EQ(ColliderTimeOfImpact(floor.c, m, high, still, 2.0, 2.0, 0.0, nullptr, &contact), 0);
}

TEST(PlaneImpactTime, OnlyATwoSidedPlaneIsMetFromBehind)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    MotionParams m{};
    const float below[3] = {0, 1000, 0}, rising[3] = {0, -100, 0};
    ContactRecord contact;
    EXPECT_EQ(ColliderTimeOfImpact(floor.c, m, below, rising, 0.0, 10.0, 0.0, nullptr, &contact), 0);
    floor.c.two_sided = 1;
    ASSERT_EQ(ColliderTimeOfImpact(floor.c, m, below, rising, 0.0, 10.0, 0.0, nullptr, &contact), 1);
    EXPECT_NEAR(contact.time, (100.0 - kContactSkin) / 100.0, 1e-9);
    EXPECT_EQ(contact.normal[1], 1.0f);
}

TEST(ConservativeAdvance, APlaneWithSeveralSamplesIsMarchedToWithinTheSkin)
{
    // Three equal samples: the conservative march, not the plane method.
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.Track(3, 0.0, 0.01);
    const MotionParams m = Falling(0.8f);
    const float p0[3] = {100, 500, 0}, v0[3] = {50, -100, 0};
    ContactRecord contact;
    ASSERT_EQ(ColliderTimeOfImpact(floor.c, m, p0, v0, 0.0, 100.0, 0.0, nullptr, &contact), 1);
    const double exact = RootOfGap(m, 500.0f, -100.0f, 0.5L, 60.0L);
    EXPECT_GE(contact.time, exact - 1e-6);
    EXPECT_GE(contact.distance, -1e-3f);
    EXPECT_LE(contact.distance, kContactSkin);
    EXPECT_EQ(contact.side, 1);
}

TEST(ConservativeAdvance, ASphereIsMetWithinTheSkinOfItsSurface)
{
    TestCollider sphere(ColliderTypeSphere);
    sphere.c.sphere_radius = 100.0f;
    MotionParams m{};
    const float p0[3] = {-500, 0, 0}, v0[3] = {100, 0, 0};
    ContactRecord contact;
    ASSERT_EQ(ColliderTimeOfImpact(sphere.c, m, p0, v0, 0.0, 10.0, 0.0, nullptr, &contact), 1);
    EXPECT_GE(contact.time, (400.0 - kContactSkin) / 100.0 - 1e-6);
    EXPECT_LE(contact.time, 4.0);
    EXPECT_NEAR(contact.normal[0], -1.0f, 1e-6f);
    EXPECT_EQ(contact.side, 1);
    // A sphere moving onto a still particle: the surface's speed bounds the steps.
    TestCollider moving(ColliderTypeSphere);
    moving.c.sphere_radius = 100.0f;
    moving.Track(3, 0.0, 5.0);
    for (int k = 0; k < 3; ++k) moving.samples[k].translation[0] = 500.0f * float(k);
    moving.Bound();
    const float still[3] = {0, 0, 0};
    // Behind it the particle is left alone; ahead of it, it is met.
    const float behind[3] = {-300, 0, 0};
    EXPECT_EQ(ColliderTimeOfImpact(moving.c, m, behind, still, 0.0, 10.0, 0.0, nullptr, &contact), 0);
    const float ahead[3] = {700, 0, 0};
    ASSERT_EQ(ColliderTimeOfImpact(moving.c, m, ahead, still, 0.0, 10.0, 0.0, nullptr, &contact), 1);
    EXPECT_NEAR(contact.time, (600.0 - kContactSkin) / 100.0, 1e-3);
    EXPECT_NEAR(contact.surface_velocity[0], 100.0f, 1e-3f);
}

// A collider that holds still is searched with one transform: a track of one
// sample and one of three equal samples (a still collider under motion blur)
// give the same contacts to the bit, and a parent that moves is still followed.
TEST(ColliderTimeOfImpact, AStillTrackOfOneOrThreeSamplesGivesTheSameContacts)
{
    TestCollider one(ColliderTypeSphere, 960.0f, 700.0f), three(ColliderTypeSphere, 960.0f, 700.0f);
    for (TestCollider* t : {&one, &three}) {
        t->c.sphere_radius = 150.0f;
        TestCollider::Ground(t);
    }
    three.Track(3, 0.0, 0.02);
    const MotionParams m = Falling(0.5f);
    int hits = 0;
    for (float x = 780.0f; x <= 1140.0f; x += 17.0f) {
        const float p0[3] = {x, 200.0f, 5.0f}, v0[3] = {20.0f, -50.0f, 0.0f};
        ContactRecord a{}, b{};
        ImpactSearchCache ca{0.0, 0, 0, 0.0f}, cb{0.0, 0, 0, 0.0f};
        const int32_t found = ColliderTimeOfImpact(one.c, m, p0, v0, 0.0, 3.0, 0.25, &ca, &a);
        ASSERT_EQ(ColliderTimeOfImpact(three.c, m, p0, v0, 0.0, 3.0, 0.25, &cb, &b), found) << x;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x;
        // The caches field by field: their tail padding holds whatever the stack held.
        EXPECT_EQ(std::memcmp(&ca.search_start, &cb.search_start, sizeof ca.search_start), 0) << x;
        EXPECT_EQ(ca.outside, cb.outside) << x;
        EXPECT_EQ(ca.retries, cb.retries) << x;
        EXPECT_EQ(std::memcmp(&ca.allowance, &cb.allowance, sizeof ca.allowance), 0) << x;
        hits += found;
    }
    EXPECT_GT(hits, 10);

    // The same sphere inside a parent that carries it 500 units to the right
    // in the first second: a particle falling where it ends up meets it.
    TransformSample carried[2] = {IdentityTransform(), IdentityTransform()};
    carried[1].translation[0] = 500.0f;
    const TransformTrack parent{carried, 2, 0.0, 1.0, nullptr, {0, 0, 0}};
    three.c.track.parent = &parent;
    const float p0[3] = {1460.0f, 200.0f, 0.0f}, v0[3] = {0.0f, 0.0f, 0.0f};
    ContactRecord contact;
    EXPECT_EQ(ColliderTimeOfImpact(one.c, m, p0, v0, 0.0, 3.0, 0.0, nullptr, &contact), 0);
    ASSERT_EQ(ColliderTimeOfImpact(three.c, m, p0, v0, 0.0, 3.0, 0.0, nullptr, &contact), 1);
    EXPECT_GT(contact.transform.translation[0], 1300.0f);
}

// A contact filled with the transform of a collider that holds still is the
// contact filled by sampling its track: a turned sphere on three equal
// samples, inside a turned parent that holds still too, at several times.
TEST(FillContact, TheStillTransformGivesTheSampledContact)
{
    TestCollider sphere(ColliderTypeSphere);
    sphere.c.sphere_radius = 80.0f;
    sphere.Track(3, 0.0, 0.02);
    const float turned[9] = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f};
    TransformSample parent_samples[2];
    for (TransformSample* s : {&sphere.samples[0], &sphere.samples[1], &sphere.samples[2], &parent_samples[0],
                               &parent_samples[1]}) {
        for (int k = 0; k < 9; ++k) s->basis[k] = turned[k];
        s->translation[0] = 500.0f;
        s->translation[1] = 300.0f;
        s->translation[2] = -20.0f;
    }
    const TransformTrack parent{parent_samples, 2, 0.0, 0.04, nullptr, {11.0f, -3.0f, 5.0f}};
    sphere.c.track.parent = &parent;
    ASSERT_TRUE(TrackHoldsStill(sphere.c.track));
    TransformSample still;
    TrackTransformAt(sphere.c.track, 0.0, &still);

    const MotionParams m = Falling(0.5f);
    const float p0[3] = {700.0f, 150.0f, 40.0f}, v0[3] = {-30.0f, 10.0f, 5.0f};
    for (const double t : {0.0, 0.013, 0.4, 1.7}) {
        ContactRecord sampled, held;
        std::memset(&sampled, 0, sizeof sampled);
        std::memset(&held, 0, sizeof held);
        FillContact(sphere.c, m, p0, v0, 0.0, 0.25, t, &sampled);
        FillContact(sphere.c, m, p0, v0, 0.0, 0.25, t, &held, &still);
        EXPECT_EQ(std::memcmp(&sampled, &held, sizeof held), 0) << t;
    }
}

TEST(ColliderTimeOfImpact, SeparatingContactsAreSkippedAndTheSixteenthIsTaken)
{
    TestCollider sphere(ColliderTypeSphere);
    sphere.c.sphere_radius = 100.0f;
    MotionParams m{};
    // Inside the skin and slowly leaving: the contact at the start is skipped.
    const float p0[3] = {100.01f, 0, 0}, away[3] = {0.05f, 0, 0};
    ImpactSearchCache cache{0.0, 1, 0, 0.0f};
    ContactRecord contact;
    EXPECT_EQ(ColliderTimeOfImpact(sphere.c, m, p0, away, 0.0, 1.0, 0.0, &cache, &contact), 0);
    EXPECT_EQ(cache.retries, 1);
    EXPECT_GT(cache.search_start, 1.0);
    EXPECT_EQ(cache.allowance, 0.5f);
    // After fifteen rejections the next contact is taken whatever its direction.
    cache = ImpactSearchCache{0.0, 1, 15, 0.0f};
    ASSERT_EQ(ColliderTimeOfImpact(sphere.c, m, p0, away, 0.0, 1.0, 0.0, &cache, &contact), 1);
    EXPECT_EQ(contact.time, 0.0);
    EXPECT_EQ(cache.search_start, 0.0);
    EXPECT_EQ(cache.retries, 15);
}

TEST(ColliderTimeOfImpact, TheWorstCaseMarchEndsAtTheSixteenthSeparatingContact)
{
    // Skimming a marched plane 0.5 above it: every search runs its 4096 steps
    // of 4e-5 s and ends on a contact that is not approaching, so fifteen are
    // rejected and the sixteenth taken: the most work one search can do.
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.Track(3, 0.0, 0.01);
    MotionParams m{};
    const float p0[3] = {0, 899.5f, 0}, v0[3] = {1e4f, 0, 0};
    ImpactSearchCache cache{};
    ContactRecord contact;
    ASSERT_EQ(ColliderTimeOfImpact(floor.c, m, p0, v0, 0.0, 100.0, 0.0, &cache, &contact), 1);
    EXPECT_EQ(cache.retries, 15);
    EXPECT_NEAR(contact.time, 16 * 4096 * 4e-5, 0.01);

    // Resting inside the skin without ever having been outside: one search
    // creeps its 4096 steps and reports nothing.
    const float rest[3] = {0, 900 - 0.01f, 0}, still[3] = {0, 0, 0};
    int32_t outside = 0;
    double stop = 0.0;
    EXPECT_EQ(ConservativeAdvance(floor.c, m, rest, still, 0.0, 0.0, 100.0, 0.0, kContactSkin, 0.0f, &outside, &stop),
              -1.0);
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(stop, 4096 * 8e-5, 1e-9);
    // Deeper than an allowance it is taken at once.
    const float deep[3] = {0, 901, 0};
    EXPECT_EQ(ConservativeAdvance(floor.c, m, deep, still, 0.0, 0.0, 100.0, 0.0, kContactSkin, 0.5f, &outside), 0.0);
}

TEST(SafeStepBound, NeitherTheParticleNorTheSurfaceCanCloseTheGap)
{
    MotionParams m{};
    const float still[3] = {0, 0, 0}, moving[3] = {30, 40, 0};
    EXPECT_DOUBLE_EQ(SafeStepBound(m, moving, 10.0, 0.0), 10.0 / 50.0);
    EXPECT_DOUBLE_EQ(SafeStepBound(m, moving, 10.0, 50.0), 10.0 / 100.0);
    EXPECT_EQ(SafeStepBound(m, still, 10.0, 0.0), 1e9);
    EXPECT_EQ(SafeStepBound(m, moving, 1e-9, 0.0), 1e-5);
    // Under an acceleration A from rest: A·dt² = D, twice what ½·A·dt² needs.
    m.half_acceleration[1] = 50.0f;
    EXPECT_NEAR(SafeStepBound(m, still, 10.0, 0.0), std::sqrt(10.0 / 100.0), 1e-12);
}

}  // namespace
