// Closed-form paths meeting colliders: bouncing, sliding and coming to rest
// without ever ending inside a collider, the event limit, Pass Through
// crossings, Kill and Stick, and the drag target the emitter's collider set
// carries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene/frame_state.h"
#include "sim/collider_geometry.h"
#include "sim/collider_set.h"
#include "sim/collision_response.h"
#include "sim/path_trace.h"
#include "sim/sliding_contact.h"
#include "sim_frame.h"
#include "test_colliders.h"

namespace {

// Traces single particles against hand-placed colliders and checks the recorded segments, events
// and kill state against times and positions worked out by hand. Most cases build colliders first,
// then pass their records with a start state to a Traced helper, which fills a PathRecord; that
// record is then sampled through ParticlePathAt with the same colliders, since carried and stuck
// pieces depend on them. The drag case instead builds a frame and an emitter collider set, and
// lets TraceClosedFormPath derive the motion. Positive y points down, so a half acceleration of
// 300 adds 300·t² to y.
MotionParams Gravity(float half_g)
{
    MotionParams m{};
    m.half_acceleration[1] = half_g;
    m.mass = 1.0f;
    return m;
}

// Holds one path and the random state its trace draws from. The fixed seed makes scattered bounces
// repeatable, and a fresh instance per trace keeps one case's draws from affecting the next.
struct Traced {
    std::unique_ptr<PathRecord> path = std::make_unique<PathRecord>();
    RandomState random{1234u, 77u};

    void Trace(const MotionParams& m, const float p0[3], const float v0[3], const ColliderRecord* colliders,
               int32_t count, double duration, double origin = 0.0)
    {
        TracePathWithPassThrough(m, p0, v0, origin, colliders, count, duration, ParticleRandomCallback, &random,
                                 path.get());
    }
    // Needs a path with at least one segment, because a count of zero would index before the
    // array.
    const PathSegment& Last() const { return path->segments[path->segment_count - 1]; }
};

TEST(TraceCollisions, BouncingForeverBetweenTwoPlanesStopsAtTheSixteenthEvent)
{
    TestCollider low(ColliderTypePlane, 0, 0, 0), high(ColliderTypePlane, 0, 0, 100);
    // A half turn about x, which turns the upper plane's normal to −z so that the two planes face
    // each other across the gap.
    const float flipped[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (TransformSample& s : high.samples)
        for (int k = 0; k < 9; ++k) s.basis[k] = flipped[k];
    for (ColliderRecord* c : {&low.c, &high.c}) c->restitution = 1.0f;
    const ColliderRecord colliders[2] = {low.c, high.c};
    const float p0[3] = {0, 0, 50}, v0[3] = {0, 0, 100};
    Traced t;
    t.Trace(MotionParams{}, p0, v0, colliders, 2, 100.0);
    EXPECT_EQ(t.path->event_count, 16);
    EXPECT_EQ(t.path->limit_reached, 1);
    // Sixteen events divide the path into one piece before the first hit, fifteen between hits,
    // and the stuck piece after the last.
    EXPECT_EQ(t.path->segment_count, 17);
    const PathSegment& last = t.Last();
    EXPECT_EQ(last.state, SegmentStuck);
    EXPECT_EQ(last.collider, t.path->events[15].collider);
    // It stays against that plane for the rest of the path.
    float p[3], v[3];
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*t.path), colliders, 0.0, 90.0, p, v));
    EXPECT_NEAR(p[2], t.path->events[15].position[2], 0.1f);
    EXPECT_EQ(v[2], 0.0f);
    // The gap of 100 at speed 100 takes 1 s per crossing. The first hit comes after about 0.5 s,
    // from the midpoint, so the comparison starts with the second event.
    for (int32_t k = 1; k < 16; ++k) EXPECT_NEAR(t.path->events[k].time - t.path->events[k - 1].time, 1.0, 1e-3);
}

TEST(TraceCollisions, ALongPathBouncesSlidesAndRestsWithoutEverEndingInsideACollider)
{
    TestCollider floor(ColliderTypePlane, 960, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.restitution = 0.6f;
    floor.c.friction = 0.3f;
    floor.c.rest_threshold = 30.0f;
    floor.Track(3, 0.0, 0.02);  // three equal samples: the conservative march
    TestCollider sphere(ColliderTypeSphere, 420, 760, 0);
    sphere.c.sphere_radius = 100.0f;
    sphere.c.restitution = 0.8f;
    sphere.c.scatter = 0.4f;
    const ColliderRecord colliders[2] = {floor.c, sphere.c};
    // Ignoring the sphere, y = 300 − 200t + 300t² reaches the floor at 900 after about 1.79 s, at
    // x near 268, 464 and 589. The sphere spans x 320 to 520, so the middle speed strikes it first
    // while the other two land on either side of it.
    for (float vx : {150.0f, 260.0f, 330.0f}) {
        const float p0[3] = {0, 300, 0}, v0[3] = {vx, -200, 0};
        Traced t;
        t.Trace(Gravity(300.0f), p0, v0, colliders, 2, 12.0);
        ASSERT_GE(t.path->event_count, 2) << vx;
        EXPECT_EQ(t.Last().state, SegmentCarried) << vx;
        EXPECT_EQ(t.path->limit_reached, 0) << vx;
        const PathView view = ClosedFormPathView(*t.path);
        // Samples every 2 ms, both ends included, so brief penetrations around bounces and state
        // changes are looked for as well as the resting position.
        for (int32_t i = 0; i <= 6000; ++i) {
            const double age = 12.0 * i / 6000.0;
            float p[3], v[3];
            ASSERT_TRUE(ParticlePathAt(view, colliders, 0.0, age, p, v));
            int32_t side;
            EXPECT_GE(ColliderDistanceAt(floor.c, p, age, &side), -0.01f) << vx << " at " << age;
            EXPECT_GE(ColliderDistanceAt(sphere.c, p, age, &side), -0.01f) << vx << " at " << age;
        }
        // Each piece starts where the one before it ends, up to the clearance.
        for (int32_t k = 1; k < t.path->segment_count; ++k) {
            const double at = t.path->segments[k].start;
            float before[3], after[3], v[3];
            // Evaluates the two neighbouring pieces directly at their shared time. ParticlePathAt
            // takes just a time and returns one state, so it could not show a jump between them.
            PathSegmentStateAt(t.path->segments[k - 1], colliders, 0.0, at, before, v);
            PathSegmentStateAt(t.path->segments[k], colliders, 0.0, at, after, v);
            const float d[3] = {after[0] - before[0], after[1] - before[1], after[2] - before[2]};
            EXPECT_LT(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.1f) << vx << " piece " << k;
        }
        for (int32_t k = 1; k < t.path->event_count; ++k) EXPECT_LE(t.path->events[k - 1].time, t.path->events[k].time);
    }
}

TEST(TraceCollisions, ASlideComesToRestWhenItsSpeedFallsToTheThreshold)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.response = ResponseSlide;
    floor.c.friction = 0.25f;
    floor.c.rest_threshold = 30.0f;
    const float p0[3] = {0, 800, 0}, v0[3] = {200, 0, 0};
    Traced t;
    t.Trace(Gravity(300.0f), p0, v0, &floor.c, 1, 10.0);
    // Free fall, slide and rest make three pieces; the count is asserted because the checks below
    // index the second and third.
    ASSERT_EQ(t.path->segment_count, 3);
    const PathSegment& slide = t.path->segments[1];
    EXPECT_EQ(slide.state, SegmentSliding);
    const PathSegment& rest = t.path->segments[2];
    EXPECT_EQ(rest.state, SegmentCarried);
    // Gravity is normal to this floor, so friction alone acts along it as drag. The slide
    // therefore lasts ln(v / 30) / drag_rate, where v is its starting speed.
    EXPECT_NEAR(rest.start - slide.start, TimeToReachSpeed(slide.motion, slide.velocity, 30.0f), 1e-12);
    float p[3], v[3];
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*t.path), &floor.c, 0.0, 9.0, p, v));
    // Up is towards smaller y, so resting just above the floor means subtracting the clearance.
    EXPECT_NEAR(p[1], 900.0f - kContactClearance, 1e-3f);
    EXPECT_EQ(v[0], 0.0f);
}

TEST(TracePathWithPassThrough, APassThroughColliderAddsAnEventAndLeavesThePath)
{
    TestCollider sheet(ColliderTypePlane, 0, 500, 0);
    TestCollider::Ground(&sheet);
    sheet.c.response = ResponsePassThrough;
    sheet.c.two_sided = 1;
    const float p0[3] = {0, 300, 0}, v0[3] = {40, 0, 0};
    Traced t;
    t.Trace(Gravity(300.0f), p0, v0, &sheet.c, 1, 5.0);
    // Crossing the sheet does not split the path: the event is recorded while the original segment
    // runs on.
    EXPECT_EQ(t.path->segment_count, 1);
    ASSERT_EQ(t.path->event_count, 1);
    const CollisionEvent& e = t.path->events[0];
    EXPECT_EQ(e.response, ResponsePassThrough);
    // Contact counts from kContactSkin before the plane. With no initial vertical speed, 300·t² =
    // 200 − kContactSkin gives a time of about 0.82 s.
    EXPECT_NEAR(e.time, std::sqrt((200.0 - kContactSkin) / 300.0), 1e-6);
    EXPECT_EQ(e.velocity_in[1], e.velocity_out[1]);
    float p[3], v[3], expected[3], ev[3];
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*t.path), &sheet.c, 0.0, 3.0, p, v));
    BallisticMotion(Gravity(300.0f), p0, v0, 3.0, expected, ev);
    // Exact equality is intended: the state after the crossing must come from the original start
    // values, not from a motion restarted at the event.
    EXPECT_EQ(p[1], expected[1]);
}

TEST(TraceCollisions, KillEndsThePathAndStickRidesTheCollider)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.response = ResponseKill;
    const float p0[3] = {0, 800, 0}, v0[3] = {0, 0, 0};
    Traced t;
    t.Trace(Gravity(50.0f), p0, v0, &floor.c, 1, 5.0);
    EXPECT_EQ(t.path->killed, 1);
    EXPECT_NEAR(t.path->kill_time, std::sqrt((100.0 - kContactSkin) / 50.0), 1e-6);
    float p[3], v[3];
    // The fall of 100 at 50·t² ends after about 1.41 s, so age 4 lies past the kill and there is
    // no state to return.
    EXPECT_FALSE(ParticlePathAt(ClosedFormPathView(*t.path), &floor.c, 0.0, 4.0, p, v));

    // A sphere moving along x at 100 per second: a stuck particle keeps its
    // place on it.
    TestCollider ball(ColliderTypeSphere, 0, 900, 0);
    ball.c.sphere_radius = 50.0f;
    ball.c.response = ResponseStick;
    ball.Track(3, 0.0, 5.0);
    // Samples 5 s apart and 500 units apart give the speed of 100, and the track reaches 10 s,
    // beyond the 8 s traced.
    for (int k = 0; k < 3; ++k) ball.samples[k].translation[0] = 500.0f * float(k);
    ball.Bound();
    // Matching the ball's speed makes the particle fall straight down in the ball's frame, from y
    // 800 to its top at 850, in about 1 s.
    const float along[3] = {100, 0, 0};
    Traced s;
    s.Trace(Gravity(50.0f), p0, along, &ball.c, 1, 8.0);
    ASSERT_EQ(s.Last().state, SegmentStuck);
    float a[3], b[3];
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*s.path), &ball.c, 0.0, 6.0, a, v));
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*s.path), &ball.c, 0.0, 7.0, b, v));
    EXPECT_NEAR(b[0] - a[0], 100.0f, 1e-2f);
    EXPECT_NEAR(b[1], a[1], 1e-3f);
    EXPECT_NEAR(v[0], 100.0f, 1e-2f);
}

TEST(TraceClosedFormPath, DragCarriesParticlesTowardsTheEmittersFlow)
{
    // Flow X, Y, Z as the emitter's drag target, no turbulence: the set
    // carries it into world axes and the path takes it as its target velocity.
    const int32_t steps[kEmitterSlots] = {1, 0, 0, 0};
    SimFrame frame(steps);
    EmitterSummary& s = frame.fs->emitters[0];
    s.drag_on = 1;
    s.drag_rate = 2.0f;
    s.drag_target[0] = 120.0f;
    s.drag_target[2] = -30.0f;
    frame.fs->closed_form_needed = 1;
    WorldTransform world{};
    // Identity axes leave the drag target unchanged in world space, so the final velocity can be
    // compared with the emitter's own numbers.
    world.x_axis[0] = world.y_axis[1] = world.z_axis[2] = 1.0f;
    EmitterColliderSet set;
    BuildEmitterColliderSet(*frame.fs, world, 960, 540, nullptr, int32_t(s.collider_mask), s.drag_target, &set);
    auto path = std::make_unique<PathRecord>();
    const float p0[3] = {0, 0, 0}, v0[3] = {0, -300, 0};
    ASSERT_TRUE(TraceClosedFormPath(*frame.fs, s, &set, MakeParticleId(0, 3), p0, v0, 0.0, 6000.0, 600.0,
                                    path.get()));
    float p[3], v[3];
    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*path), set.colliders, 0.0, 8.0, p, v));
    // The velocity approaches the target as e^(−2t). At 8 s the factor is about 1e-7, which leaves
    // almost nothing of the initial −300 in y.
    EXPECT_NEAR(v[0], 120.0f, 0.1f);
    EXPECT_NEAR(v[1], 0.0f, 0.1f);
    EXPECT_NEAR(v[2], -30.0f, 0.1f);
    // Starting without x velocity costs 120 / 2 = 60 units of lag, so x is about 960 − 60 = 900,
    // well above the bound of 720.
    EXPECT_GT(p[0], 120.0f * 6.0f);
}

}  // namespace
