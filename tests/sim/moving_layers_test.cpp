// Particles riding a layer whose content moves: lifted by the surface's
// integrated rate, thrown off where it pulls away or vanishes, and traced
// and stepped paths that land on a rising shape, rest or slide on it as it
// rises, hop when it stops and fall when it drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "../scene/test_sequence.h"
#include "sim/collider_geometry.h"
#include "sim/collision_response.h"
#include "sim/moving_layers.h"
#include "sim/path_trace.h"
#include "sim/stepped_path.h"
#include "stepped_test_context.h"
#include "test_colliders.h"

namespace {

constexpr double kFrame = 0.1;  // seconds between samples

// A layer collider whose shape is the region below a horizontal edge, the
// edge at `edges[i]` in sample i (frames 0.1 s apart from 0); −1 edges mark
// samples without the layer.
struct EdgeLayer {
    TestSequence t;
    TestCollider layer{ColliderTypeLayer};

    explicit EdgeLayer(const std::vector<float>& edges)
    {
        std::vector<int32_t> map;
        for (float y0 : edges) map.push_back(y0 < 0.0f ? -1 : t.AddGrid(EdgeAt(y0), 64, 128));
        t.Map(map, 0.0, kFrame);
        layer.c.sequence = &t.sequence;
    }
};

// Resting on the edge at (20, y0), the normal up the screen.
PathSegment RestingAt(float y0, double start = 0.0)
{
    PathSegment s{};
    s.state = SegmentCarried;
    s.collider = 0;
    s.start = start;
    s.position[0] = 20.0f;
    s.position[1] = y0;
    s.contact_normal[1] = -1.0f;
    s.plane_offset = -y0;
    return s;
}

MotionParams Gravity(float half_g)
{
    MotionParams m{};
    m.half_acceleration[1] = half_g;
    m.mass = 1.0f;
    return m;
}

TEST(MovingLayer, AGrowingShapeLiftsItsRiderByTheIntegratedRate)
{
    EdgeLayer grow({40, 38, 36, 34});
    const PathSegment s = RestingAt(40.0f);
    struct Case {
        double time;
        float lift, rate;
    } cases[] = {{0.0, 0.0f, 0.0f}, {0.05, 1.0f, 20.0f}, {0.15, 3.0f, 20.0f}, {0.35, 6.0f, 0.0f}, {0.8, 6.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        float rate = -1.0f;
        EXPECT_NEAR(IntegratedSurfaceDisplacement(grow.layer.c, s, 0.0, c.time, &rate), c.lift, 1e-4f);
        EXPECT_NEAR(rate, c.rate, 1e-3f);
    }
    // The place in the layer's plane is kept; only the normal part moves.
    float p[3], v[3];
    SegmentStateOnMovingLayer(grow.layer.c, s, 0.0, 0.15, p, v);
    EXPECT_FLOAT_EQ(p[0], 20.0f);
    EXPECT_NEAR(p[1], 37.0f, 1e-4f);
    EXPECT_NEAR(v[1], -20.0f, 1e-3f);
    // An inverted layer reverses every rate.
    grow.layer.c.invert = 1;
    const float q[3] = {20.0f, 40.0f, 0.0f};
    EXPECT_NEAR(SurfaceNormalRate(grow.layer.c, 0, q), -20.0, 1e-3);

    // The same grid in every sample: nothing moves, and nothing throws it off.
    EdgeLayer same({40});
    same.t.Map({0, 0, 0}, 0.0, kFrame);
    EXPECT_FLOAT_EQ(IntegratedSurfaceDisplacement(same.layer.c, s, 0.0, 0.25, nullptr), 0.0f);
    float wp[3], wv[3];
    EXPECT_EQ(AnimatedLayerSeparationTime(same.layer.c, Gravity(50.0f), s, 0.0, 0.0, 1.0, wp, wv), -1.0);
}

TEST(MovingLayer, ARiderOnASlantedSurfaceRisesWithItsLineButFallsBehindWhenItRecedes)
{
    // A slope at 45° (inside where x + y > c) whose line moves by 2 units of
    // c a sample; a particle resting at (20, 60) with its contact normal
    // straight up, as on a floor the slope grows over. At x = 20 the line
    // moves 2 units a sample along y, but only 2 / √2 along its own normal.
    struct Case {
        const char* name;
        float c_per_sample;
        float y_rate;  // how fast the rider moves along y
    } cases[] = {
        // Rising: the rider keeps to the line x + y = c, not √2 times short
        // of it inside the slope.
        {"rising", -2.0f, -20.0f},
        // Receding: the rider moves at the surface's own rate along the
        // normal, and so comes clear of the line (to fall by its own weight
        // or be thrown off) instead of being pulled down after it.
        {"receding", 2.0f, 20.0f / 1.41421356f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestSequence t;
        std::vector<int32_t> map;
        for (int i = 0; i <= 10; ++i) {
            const float c = 80.0f + k.c_per_sample * float(i);
            map.push_back(t.AddGrid([c](float x, float y) { return (c - x - y) * 0.70710678f; }, 64, 128));
        }
        t.Map(map, 0.0, kFrame);
        TestCollider layer(ColliderTypeLayer);
        layer.c.sequence = &t.sequence;
        const PathSegment s = RestingAt(60.0f);
        for (double time : {0.25, 0.55, 0.95}) {
            SCOPED_TRACE(time);
            float p[3], v[3];
            SegmentStateOnMovingLayer(layer.c, s, 0.0, time, p, v);
            EXPECT_NEAR(p[1], 60.0f + k.y_rate * float(time), 0.3f);
            EXPECT_NEAR(v[1], k.y_rate, 0.5f);
        }
    }
}

TEST(MovingLayer, ARiderWhoseNormalOpposesTheSurfacesMovesAtTheSurfacesOwnRate)
{
    // The growing edge (its normal up the screen) under a rider whose
    // contact normal points down: the lift is the surface's rate, 20 a
    // second, not twice it.
    EdgeLayer grow({40, 38, 36, 34});
    PathSegment s = RestingAt(40.0f);
    s.contact_normal[1] = 1.0f;
    s.plane_offset = 40.0f;
    float rate = 0.0f;
    EXPECT_NEAR(IntegratedSurfaceDisplacement(grow.layer.c, s, 0.0, 0.15, &rate), 3.0f, 1e-4f);
    EXPECT_NEAR(rate, 20.0f, 1e-3f);
}

TEST(MovingLayer, ARecedingSurfaceThrowsItsRiderOffAtTheFrameBoundary)
{
    struct Case {
        const char* name;
        std::vector<float> edges;
        double lower;
        double release;
    } cases[] = {
        {"a sudden drop after rising", {40, 38, 36, 60}, 0.0, 0.2},
        {"a slow slowing of the rise", {40, 39.5f, 39.0f, 38.6f}, 0.0, -1.0},
        {"not before the lower bound", {40, 38, 36, 60, 60}, 0.25, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeLayer layer(c.edges);
        float p[3], v[3];
        const double t = AnimatedLayerSeparationTime(layer.layer.c, Gravity(50.0f), RestingAt(40.0f), 0.0, c.lower,
                                                     1.0, p, v);
        EXPECT_NEAR(t, c.release, 1e-9);
        if (c.release >= 0.0) {
            // Where it rode to, with the velocity it had while riding.
            EXPECT_NEAR(p[1], 36.0f, 1e-4f);
            EXPECT_NEAR(v[1], -20.0f, 1e-3f);
        }
    }
    // Never at the piece's own start.
    EdgeLayer drop({40, 38, 36, 60});
    float p[3], v[3];
    EXPECT_EQ(AnimatedLayerSeparationTime(drop.layer.c, Gravity(50.0f), RestingAt(36.0f, 0.2), 0.0, 0.0, 1.0, p, v),
              -1.0);
}

TEST(MovingLayer, ALayerThatVanishesDropsItsRiderHalfAFrameLater)
{
    EdgeLayer layer({40});
    layer.t.Map({0, 0, -1, -1}, 0.0, kFrame);
    float p[3], v[3];
    const double t = AnimatedLayerSeparationTime(layer.layer.c, Gravity(50.0f), RestingAt(40.0f), 0.0, 0.0, 1.0, p, v);
    EXPECT_NEAR(t, 0.15, 1e-9);
    EXPECT_NEAR(p[1], 40.0f, 1e-4f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
}

// The edge rises from 60 to 40 over the first second, holds, and drops to
// 70 at 1.5 s: a Slide layer with friction, on which a particle falling from
// (20, 0) lands, rides up, hops when the rise stops and falls when it drops.
struct RisingThenDropping : EdgeLayer {
    RisingThenDropping() : EdgeLayer(Edges())
    {
        layer.c.response = ResponseSlide;
        layer.c.friction = 0.5f;
        layer.c.rest_threshold = 5.0f;
    }
    static std::vector<float> Edges()
    {
        std::vector<float> edges;
        for (int i = 0; i <= 25; ++i) edges.push_back(i <= 10 ? 60.0f - 2.0f * i : (i < 16 ? 40.0f : 70.0f));
        return edges;
    }
};

// Where that particle is at each age: resting a clearance above the surface;
// thrown up when the rise stops at 1 s (the surface decelerates faster than
// gravity), landing again, falling when the surface drops.
struct RideCase {
    double age;
    float y, tolerance;
};
constexpr float kRest = 40.0f - kContactClearance;
const RideCase kRide[] = {
    {0.5, 12.5f, 0.01f},                       // falling
    {0.95, 41.0f - kContactClearance, 0.05f},  // riding up at 20 per second
    {1.0, kRest, 0.01f},
    {1.2, kRest - 2.0f, 0.01f},                // the top of the hop: 20² / (2 × 100)
    {1.45, kRest, 0.01f},                      // landed again
    {1.7, kRest + 50.0f * 0.2f * 0.2f, 0.01f}, // falling since the drop at 1.5 s
    {2.3, 70.0f - kContactClearance, 0.01f},   // on the lowered surface
};

TEST(MovingLayer, ATracedParticleLandsRidesTheRisingShapeUpAndFallsWhenItDrops)
{
    RisingThenDropping layer;

    auto path = std::make_unique<PathRecord>();
    const RandomState random{99u, 5u};
    const float p0[3] = {20, 0, 0}, v0[3] = {0, 0, 0};
    TracePathWithPassThrough(Gravity(50.0f), p0, v0, 0.0, &layer.layer.c, 1, 2.4, ParticleRandomCallback, &random,
                             path.get());
    ASSERT_GE(path->event_count, 1);
    EXPECT_NEAR(path->events[0].time, 0.914, 0.01);  // 50 t² = 60 − 20 t

    const PathView view = ClosedFormPathView(*path);
    for (const RideCase& c : kRide) {
        SCOPED_TRACE(c.age);
        float p[3], v[3];
        ASSERT_TRUE(ParticlePathAt(view, &layer.layer.c, 0.0, c.age, p, v));
        EXPECT_NEAR(p[1], c.y, c.tolerance);
        EXPECT_NEAR(p[0], 20.0f, 1e-3f);
    }
}

// 1, growing by 0.01 every default step.
constexpr double kPushGrowth = 0.01 / kDefaultStep;
void GrowingPush(const void*, const float*, double time, float out[3])
{
    out[0] = float(1.0 + kPushGrowth * time);
    out[1] = out[2] = 0.0f;
}
// None until 0.37 s, then enough to drive the resting particle, against its
// friction, above the rest threshold, and growing: it starts to slide at the
// first step after, at 0.4 s for both step sizes, and the slide starts afresh
// at every step.
constexpr double kPushOn = 0.4;
void LatePush(const void*, const float*, double time, float out[3])
{
    out[0] = time >= 0.37 ? float(40.0 + 8.0 * (time - kPushOn)) : 0.0f;
    out[1] = out[2] = 0.0f;
}

// Where the particles are along x.
double Resting(double) { return 20.0; }
double PushedFromTheStart(double age) { return 20.0 + 0.5 * kSlidingPush * age * age; }
double PushedHarderAndHarder(double age) { return 20.0 + 0.5 * age * age + kPushGrowth * age * age * age / 6.0; }
double PushedOffItsRest(double age)
{
    // Friction 0.5 is a drag of 4 toward the surface: x'' + 4 x' = 40 + 8 u.
    const double u = std::max(0.0, age - kPushOn);
    return 20.0 + 9.5 * u + u * u - 9.5 * (1.0 - std::exp(-4.0 * u)) / 4.0;
}

constexpr float kNoTraced = std::numeric_limits<float>::quiet_NaN();

struct SteppedRide {
    const char* name;
    std::vector<float> edges;  // the layer's edge in each sample
    float friction, rest_threshold;
    ForceCallbackFn push;
    float traced_push;  // the constant push of the traced particle, or NaN without one
    float start_y;      // starting still at (20, start_y)
    double (*x)(double age);
    std::vector<RideCase> rows;
};

// The edge rising from 100 to 80 over the first second, then still.
std::vector<float> RisingThenStill()
{
    std::vector<float> edges;
    for (int i = 0; i <= 25; ++i) edges.push_back(i <= 10 ? 100.0f - 2.0f * i : 80.0f);
    return edges;
}
// The edge rising by half a unit a second.
std::vector<float> RisingSlowly()
{
    std::vector<float> edges;
    for (int i = 0; i <= 25; ++i) edges.push_back(100.0f - 0.05f * float(i));
    return edges;
}

constexpr float kTop = 80.0f - kContactClearance;
const SteppedRide kSteppedRides[] = {
    // Landing on the layer of the traced test, resting on it (friction holds
    // it), riding up, hopping when the rise stops and falling when it drops.
    {"carried", RisingThenDropping::Edges(), 0.5f, 5.0f, Nudge, 0.0f, 0.0f, Resting,
     std::vector<RideCase>(std::begin(kRide), std::end(kRide))},
    // The same, but pushed along the surface without friction: sliding all
    // the while it is on it, so that its slide is what the layer carries.
    {"sliding", RisingThenDropping::Edges(), 0.0f, 5.0f, SlidingPush, kSlidingPush, 0.0f, PushedFromTheStart,
     std::vector<RideCase>(std::begin(kRide), std::end(kRide))},
    // Sliding without friction from the start, on an edge rising at 20 a
    // second, under a push that changes at every step: the slide starts
    // afresh at every step and must keep only its own velocity, so that it
    // hops 20² / (2 × 100) when the rise stops and lands again, as a
    // constant push does.
    {"sliding under changing forces", RisingThenStill(), 0.0f, 0.0f, GrowingPush, kNoTraced, 100.0f - kContactClearance,
     PushedHarderAndHarder,
     {{0.5, 90.0f - kContactClearance, 0.01f},
      {0.95, 81.0f - kContactClearance, 0.01f},
      {1.0, kTop, 0.01f},
      {1.1, kTop - 2.0f + 0.5f, 0.01f},  // 20 × 0.1 − 50 × 0.1²
      {1.2, kTop - 2.0f, 0.01f},
      {1.6, kTop, 0.01f},
      {2.0, kTop, 0.01f}}},
    // Resting on a slowly growing shape until a growing push drives it into
    // a slide: the slide starts where the shape has lifted it to since it
    // came to rest, and every step's new start keeps the plane the shape has
    // lifted it to. The shape grows slowly so that a lift left out (about 0.2
    // when the slide starts, 0.03 a step after) stays above the depth at which
    // the sliding search would find the particle inside the surface and set
    // it back on it.
    {"carried, then pushed into a slide", RisingSlowly(), 0.5f, 5.0f, LatePush, kNoTraced, 100.0f - kContactClearance,
     PushedOffItsRest,
     {{0.3, 99.85f - kContactClearance, 0.01f},
      {0.5, 99.75f - kContactClearance, 0.01f},
      {1.0, 99.5f - kContactClearance, 0.01f},
      {2.0, 99.0f - kContactClearance, 0.01f}}},
};

TEST(MovingLayer, ASteppedParticleRidesAndLeavesTheLayerAsTheTracedOneDoes)
{
    // Stepped paths at both orders and both step sizes, each against the
    // traced particle under the same constant forces where there is one.
    for (const SteppedRide& ride : kSteppedRides) {
        for (const int32_t order : {2, 4}) {
            for (const double step : {kDefaultStep, kDefaultStep / 2.0}) {
                SCOPED_TRACE(testing::Message() << ride.name << ", order " << order << ", step " << step);
                EdgeLayer layer(ride.edges);
                layer.layer.c.response = ResponseSlide;
                layer.layer.c.friction = ride.friction;
                layer.layer.c.rest_threshold = ride.rest_threshold;

                auto traced = std::make_unique<PathRecord>();
                const bool has_traced = !std::isnan(ride.traced_push);
                if (has_traced) {
                    MotionParams m = Gravity(50.0f);
                    m.half_acceleration[0] = 0.5f * ride.traced_push;
                    const RandomState random{99u, 5u};
                    const float p0[3] = {20, ride.start_y, 0}, v0[3] = {0, 0, 0};
                    TracePathWithPassThrough(m, p0, v0, 0.0, &layer.layer.c, 1, 2.4, ParticleRandomCallback, &random,
                                             traced.get());
                }

                TestStepper stepper(step, order);
                stepper.c.base_params.half_acceleration[1] = 50.0f;
                stepper.c.colliders = &layer.layer.c;
                stepper.c.collider_count = 1;
                stepper.Zones(ride.push, nullptr);
                ParticleSimState s = stepper.Start(20, ride.start_y, 0, 0, 0, 0);
                for (const RideCase& c : ride.rows) {
                    SCOPED_TRACE(c.age);
                    float p[3], v[3];
                    ASSERT_TRUE(EvaluateSteppedStateAt(stepper.c, &s, nullptr, c.age, p, v));
                    EXPECT_NEAR(p[1], c.y, c.tolerance);
                    EXPECT_NEAR(p[0], ride.x(c.age), 1e-2);
                    if (has_traced) {
                        float q[3], u[3];
                        ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*traced), &layer.layer.c, 0.0, c.age, q, u));
                        EXPECT_NEAR(p[1], q[1], c.tolerance);
                        EXPECT_NEAR(p[0], q[0], 1e-2);
                    }
                }
            }
        }
    }
}

}  // namespace
