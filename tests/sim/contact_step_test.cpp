// Contact within the steps of a stepped path: coming to rest on a plane and
// being pushed off it, leaving a plate at its edge, leaving a sphere's top
// under a Repel zone, riding a floor moved by its transform track and being
// thrown off it when it stops or drops, Pass Through crossings, the counting
// and logging of responses, and a kill between the frame's earliest and
// latest times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "scene/distance_grid.h"
#include "sim/collider_geometry.h"
#include "sim/collider_set.h"
#include "sim/contact_step.h"
#include "sim/path_trace.h"
#include "sim/sliding_contact.h"
#include "sim/zone_effects.h"
#include "stepped_test_context.h"
#include "test_colliders.h"

namespace {

// An acceleration that starts at a given time.
struct LatePush {
    double from;
    float acceleration[3];
};
void Push(const void* data, const float*, double time, float out[3])
{
    const LatePush& push = *static_cast<const LatePush*>(data);
    for (int i = 0; i < 3; ++i) out[i] = time >= push.from ? push.acceleration[i] : 0.0f;
}

// A zone's force that starts at a given time.
struct LateZone {
    double from;
    ZoneForceContext zones;
};
void ZoneFrom(const void* data, const float* p, double time, float out[3])
{
    const LateZone& late = *static_cast<const LateZone*>(data);
    out[0] = out[1] = out[2] = 0.0f;
    if (time >= late.from) ZoneForceCallback(&late.zones, p, time, out);
}

void Gravity(TestStepper* stepper, float g)
{
    stepper->c.base_params.half_acceleration[1] = g;
}

void UseColliders(TestStepper* stepper, const ColliderRecord* records, int32_t count)
{
    stepper->c.colliders = records;
    stepper->c.collider_count = count;
}

TEST(CollisionAwareStep, ASlideComesToRestWhenTimeToReachSpeedSaysAndNewForcesLiftItOff)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.response = ResponseSlide;
    floor.c.friction = 0.5f;
    floor.c.rest_threshold = 5.0f;
    TestStepper stepper;
    Gravity(&stepper, 300.0f);
    UseColliders(&stepper, &floor.c, 1);
    const LatePush lift{2.0, {0.0f, -1000.0f, 0.0f}};
    stepper.Zones(Push, &lift);

    ParticleSimState s = stepper.Start(0, 880, 0, 200, 50, 0);
    PathSegment slide{};
    double rest_after = -1.0;
    float rest_position[3] = {};
    bool rested = false, lifted = false;
    for (int step = 0; step < 45; ++step) {
        const int32_t before = s.segment.state;
        AdvanceSimState(stepper.c, &s, &stepper.c.events, stepper.c.max_step);
        if (before != SegmentSliding && s.segment.state == SegmentSliding) {
            slide = s.segment;
            rest_after = TimeToReachSpeed(slide.motion, slide.velocity, floor.c.rest_threshold);
        }
        if (s.segment.state == SegmentCarried) {
            if (!rested) {
                // At rest exactly when the slide's speed falls to the threshold.
                ASSERT_GT(rest_after, 0.0);
                EXPECT_NEAR(s.segment.start, slide.start + rest_after, 1e-9);
                std::memcpy(rest_position, s.position, sizeof rest_position);
                rested = true;
            }
            EXPECT_EQ(std::memcmp(rest_position, s.position, sizeof rest_position), 0);
            EXPECT_LT(s.time, lift.from + stepper.c.max_step);
        }
        if (rested && s.segment.state == SegmentFree) {
            lifted = true;
            EXPECT_LT(s.position[1], rest_position[1]);  // up, away from the floor
        }
    }
    EXPECT_TRUE(rested);
    EXPECT_TRUE(lifted);
    EXPECT_EQ(stepper.c.events.count, 1);  // the landing
}

TEST(CollisionAwareStep, ASlideLeavesAPlateAtItsEdge)
{
    TestCollider plate(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&plate);
    plate.c.half_extents[0] = 100.0f;
    plate.c.half_extents[1] = 100.0f;
    plate.c.response = ResponseSlide;
    TestStepper stepper;
    Gravity(&stepper, 300.0f);
    UseColliders(&stepper, &plate.c, 1);

    ParticleSimState s = stepper.Start(0, 890, 0, 150, 20, 0);
    PathSegment slide{};
    bool left = false;
    for (int step = 0; step < 30 && !left; ++step) {
        const int32_t before = s.segment.state;
        if (before == SegmentSliding) slide = s.segment;
        AdvanceSimState(stepper.c, &s, nullptr, stepper.c.max_step);
        if (before == SegmentSliding && s.segment.state == SegmentFree) {
            left = true;
            // The free piece starts where the slide first lies more than 0.5
            // above the plate, to a nanosecond.
            const double t = s.segment.start;
            auto gap = [&](double at) {
                float p[3], v[3];
                SlidingLocalState(plate.c, slide, 0.0, at, p, v);
                int32_t side;
                return ColliderLocalDistance(plate.c, p, at, &side);
            };
            EXPECT_GT(gap(t), 0.5f);
            EXPECT_LE(gap(t - 1e-9), 0.5f);
            EXPECT_GT(s.segment.position[0], 100.0f);
        }
    }
    EXPECT_TRUE(left);
}

TEST(CollisionAwareStep, ARepelZonePushesAParticleOffASpheresTop)
{
    TestCollider ball(ColliderTypeSphere, 0, 500, 0);
    ball.c.sphere_radius = 100.0f;
    ball.c.response = ResponseSlide;
    ball.c.friction = 0.5f;
    ball.c.rest_threshold = 2.0f;
    TestStepper stepper;
    Gravity(&stepper, 300.0f);
    UseColliders(&stepper, &ball.c, 1);

    ZoneRecord repel{};
    repel.movement = ZoneMovementRepel;
    repel.shape = ZoneShapeSphere;
    repel.influence_type = ZoneInfluenceForce;
    ZoneSample state{};
    state.position[1] = 500.0f;
    state.axis_x[0] = state.axis_y[1] = state.axis_z[2] = 1.0f;
    state.radius = 400.0f;
    state.inner_radius = 400.0f;
    state.movement_strength = 10.0f;
    repel.open = repel.frame = repel.close = state;
    LateZone late{1.5, ZoneForceContext{}};
    late.zones.zones = &repel;
    late.zones.zone_count = 1;
    late.zones.movement_multipliers[0] = 1.0f;
    late.zones.inverse_mass = 1.0f;
    stepper.Zones(ZoneFrom, &late);

    // Dropped onto the top: it lands and rests there until the zone acts.
    ParticleSimState s = stepper.Start(0, 380, 0, 0, 10, 0);
    bool rested = false;
    for (int step = 0; step < 30; ++step) {
        AdvanceSimState(stepper.c, &s, nullptr, stepper.c.max_step);
        if (s.time < late.from) {
            rested = rested || s.segment.state == SegmentCarried;
        }
    }
    EXPECT_TRUE(rested);
    EXPECT_EQ(s.segment.state, SegmentFree);
    EXPECT_LT(s.position[1], 390.0f);  // risen off the top (y grows downwards)
}

// --- Floors moved by their transform tracks ------------------------------------------

// The floors' tracks: samples 0.1 s apart from 0, the surface at heights[k]
// in sample k, held at the last one after 1.5 s.
constexpr int32_t kFloorSamples = 16;
using FloorHeights = float[kFloorSamples];
// Rising from 100 to 80 at 20 a second, then still from 1 s.
constexpr FloorHeights kRisesThenStops = {100, 98, 96, 94, 92, 90, 88, 86, 84, 82, 80, 80, 80, 80, 80, 80};
// Still at 80, then dropping at 40 a second from 0.5 s.
constexpr FloorHeights kStillThenDrops = {80, 80, 80, 80, 80, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120};

enum class FloorKind { Plane, Plate, Layer };

// A floor of the given kind, its surface normal up the screen (−y), moved
// only by its transform track: an unbounded plane; a plate wide enough that
// the particle never reaches its edge, its top face at the plane's height; a
// layer whose shape, the region below a horizontal edge, never changes, its
// edge at the plane's height.
struct TrackedFloor {
    static constexpr float kLayerEdge = 50.0f;  // in the layer's own frame
    TestCollider floor;
    std::vector<float> values;
    DistanceGrid grid{};

    TrackedFloor(FloorKind kind, const FloorHeights& heights)
        : floor(kind == FloorKind::Layer ? ColliderTypeLayer : ColliderTypePlane)
    {
        floor.Track(kFloorSamples, 0.0, 0.1);
        if (kind == FloorKind::Layer) {
            grid.width = 64;
            grid.height = 128;
            grid.cell_size = 1.0f;
            for (int32_t y = 0; y < grid.height; ++y)
                for (int32_t x = 0; x < grid.width; ++x) values.push_back(kLayerEdge - float(y));
            grid.data = values.data();
            grid.has_inside = 1;
            floor.c.grid = &grid;
            for (int32_t k = 0; k < kFloorSamples; ++k) floor.samples[k].translation[1] = heights[k] - kLayerEdge;
        } else {
            TestCollider::Ground(&floor);
            const float below = kind == FloorKind::Plate ? kPlateHalfThickness : 0.0f;
            if (kind == FloorKind::Plate) floor.c.half_extents[0] = floor.c.half_extents[1] = 1000.0f;
            for (int32_t k = 0; k < kFloorSamples; ++k) floor.samples[k].translation[1] = heights[k] + below;
        }
        floor.Bound();
        floor.c.response = ResponseSlide;
    }
    TrackedFloor(const TrackedFloor&) = delete;
    TrackedFloor& operator=(const TrackedFloor&) = delete;
};

struct FloorRow {
    double age;
    float y;
    bool on_floor;  // resting or sliding on it, else in the air
};

struct FloorRide {
    const char* name;
    FloorKind kind;
    const FloorHeights* heights;
    float friction, rest_threshold;
    ForceCallbackFn push;
    float traced_push;  // the traced particle's constant push along x
    int32_t riding;     // SegmentCarried or SegmentSliding while on the floor
    float start_y;      // starting still at (20, start_y)
    std::vector<FloorRow> rows;
};

// A particle a clearance above the rising floor rides up with it, is thrown
// up at 20 a second when it stops at 1 s (it decelerates at 200, gravity
// only pulls at 100), rises 20² / (2 × 100) and lands again at 1.4 s.
const std::vector<FloorRow> kThrownUp = {
    {0.5, 90.0f - kContactClearance, true},
    {1.1, 80.0f - kContactClearance - 2.0f + 0.5f, false},  // 20 × 0.1 − 50 × 0.1²
    {1.2, 80.0f - kContactClearance - 2.0f, false},
    {1.5, 80.0f - kContactClearance, true},
};
// A particle resting on the still floor is left behind when it drops at 40
// a second from 0.5 s (the floor pulls away at 400, gravity follows at 100),
// falls and lands on it again at about 1.3 s.
const std::vector<FloorRow> kLeftBehind = {
    {0.4, 80.0f - kContactClearance, true},
    {0.9, 80.0f - kContactClearance + 50.0f * 0.4f * 0.4f, false},
    {1.2, 80.0f - kContactClearance + 50.0f * 0.7f * 0.7f, false},
    {1.45, 118.0f - kContactClearance, true},
};

const FloorRide kFloorRides[] = {
    {"carried on a plane that stops", FloorKind::Plane, &kRisesThenStops, 0.5f, 5.0f, Nudge, 0.0f, SegmentCarried,
     90.0f, kThrownUp},
    {"sliding on a plane that stops", FloorKind::Plane, &kRisesThenStops, 0.0f, 0.0f, SlidingPush, kSlidingPush,
     SegmentSliding, 90.0f, kThrownUp},
    {"carried on a plate that stops", FloorKind::Plate, &kRisesThenStops, 0.5f, 5.0f, Nudge, 0.0f, SegmentCarried,
     90.0f, kThrownUp},
    {"sliding on a plate that stops", FloorKind::Plate, &kRisesThenStops, 0.0f, 0.0f, SlidingPush, kSlidingPush,
     SegmentSliding, 90.0f, kThrownUp},
    {"carried on a still layer that stops", FloorKind::Layer, &kRisesThenStops, 0.5f, 5.0f, Nudge, 0.0f,
     SegmentCarried, 90.0f, kThrownUp},
    {"sliding on a still layer that stops", FloorKind::Layer, &kRisesThenStops, 0.0f, 0.0f, SlidingPush,
     kSlidingPush, SegmentSliding, 90.0f, kThrownUp},
    {"carried on a plane that drops", FloorKind::Plane, &kStillThenDrops, 0.5f, 5.0f, Nudge, 0.0f, SegmentCarried,
     80.0f - kContactClearance, kLeftBehind},
    {"sliding on a plane that drops", FloorKind::Plane, &kStillThenDrops, 0.0f, 0.0f, SlidingPush, kSlidingPush,
     SegmentSliding, 80.0f - kContactClearance, kLeftBehind},
};

TEST(CollisionAwareStep, AFloorMovedByItsTrackThrowsItsRiderOffAsTheTracedPathDoes)
{
    // Stepped paths at both orders and both step sizes, against the values
    // worked out by hand and the traced particle under the same constant
    // forces from the same start.
    for (const FloorRide& ride : kFloorRides) {
        for (const int32_t order : {2, 4}) {
            for (const double step : {kDefaultStep, kDefaultStep / 2.0}) {
                SCOPED_TRACE(testing::Message() << ride.name << ", order " << order << ", step " << step);
                TrackedFloor floor(ride.kind, *ride.heights);
                floor.floor.c.friction = ride.friction;
                floor.floor.c.rest_threshold = ride.rest_threshold;

                MotionParams m{};
                m.mass = 1.0f;
                m.half_acceleration[0] = 0.5f * ride.traced_push;
                m.half_acceleration[1] = 50.0f;
                const RandomState random{99u, 5u};
                const float p0[3] = {20, ride.start_y, 0}, v0[3] = {0, 0, 0};
                auto traced = std::make_unique<PathRecord>();
                TracePathWithPassThrough(m, p0, v0, 0.0, &floor.floor.c, 1, 1.6, ParticleRandomCallback, &random,
                                         traced.get());

                TestStepper stepper(step, order);
                Gravity(&stepper, 50.0f);
                UseColliders(&stepper, &floor.floor.c, 1);
                stepper.Zones(ride.push, nullptr);
                ParticleSimState s = stepper.Start(20, ride.start_y, 0, 0, 0, 0);
                for (const FloorRow& row : ride.rows) {
                    SCOPED_TRACE(row.age);
                    float p[3], v[3], q[3], u[3];
                    ASSERT_TRUE(EvaluateSteppedStateAt(stepper.c, &s, nullptr, row.age, p, v));
                    ASSERT_TRUE(ParticlePathAt(ClosedFormPathView(*traced), &floor.floor.c, 0.0, row.age, q, u));
                    EXPECT_EQ(s.segment.state, row.on_floor ? ride.riding : SegmentFree);
                    EXPECT_NEAR(p[1], row.y, 0.01f);
                    EXPECT_NEAR(q[1], row.y, 0.01f);
                    const double x = 20.0 + 0.5 * ride.traced_push * row.age * row.age;
                    EXPECT_NEAR(p[0], x, 1e-2);
                    EXPECT_NEAR(q[0], x, 1e-2);
                }
            }
        }
    }
}

TEST(PassThroughCrossings, ACollidersSecondCrossingIsNotRecordedAgain)
{
    TestCollider sheet(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&sheet);
    sheet.c.response = ResponsePassThrough;
    sheet.c.two_sided = 1;
    TestStepper stepper;
    Gravity(&stepper, -150.0f);  // decelerates the fall and lifts it back
    UseColliders(&stepper, &sheet.c, 1);

    ParticleSimState s = stepper.Start(0, 880, 0, 0, 200, 0);
    float lowest = 0.0f;
    for (int step = 0; step < 30; ++step) {
        AdvanceSimState(stepper.c, &s, &stepper.c.events, stepper.c.max_step);
        lowest = std::max(lowest, s.position[1]);
    }
    EXPECT_GT(lowest, 900.0f);       // through the sheet
    EXPECT_LT(s.position[1], 900.0f);  // and back
    ASSERT_EQ(stepper.c.events.count, 1);
    EXPECT_EQ(stepper.c.events.events[0].response, ResponsePassThrough);
    EXPECT_EQ(stepper.c.events.events[0].collider, 0);
}

// A contact with a ground plane at y = 900 from straight above.
ContactRecord FloorContact(const ColliderRecord& floor, float vx, float vy)
{
    MotionParams m{};
    m.mass = 1.0f;
    const float p0[3] = {0.0f, 899.99f, 0.0f}, v0[3] = {vx, vy, 0.0f};
    ContactRecord contact;
    FillContact(floor, m, p0, v0, 0.0, 0.0, 0.0, &contact);
    return contact;
}

TEST(ApplyCollisionResponse, TheSeventeenthCountedResponseDrawsTheFirstsRandomValues)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.restitution = 0.6f;
    floor.c.restitution_variation = 0.5f;
    floor.c.scatter = 0.6f;
    TestStepper stepper;
    UseColliders(&stepper, &floor.c, 1);
    const ContactRecord contact = FloorContact(floor.c, 30.0f, 400.0f);
    MotionParams m{};
    m.mass = 1.0f;

    float out[3][3];
    const int32_t before[3] = {0, 16, 1};
    for (int k = 0; k < 3; ++k) {
        ParticleSimState s = stepper.Start(0, 0, 0, 0, 0, 0);
        s.hit_total = before[k];
        ApplyCollisionResponse(stepper.c, &s, nullptr, 0, contact, m);
        EXPECT_EQ(s.hit_total, before[k] + 1);
        ASSERT_EQ(s.segment.state, SegmentFree);
        std::memcpy(out[k], s.segment.velocity, sizeof out[k]);
    }
    EXPECT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0);
    EXPECT_NE(std::memcmp(out[0], out[2], sizeof out[0]), 0);
}

TEST(ApplyCollisionResponse, AQuietContactWithTheColliderLastLeftIsNotCounted)
{
    TestCollider floor(ColliderTypePlane, 0, 900, 0);
    TestCollider::Ground(&floor);
    floor.c.restitution = 0.5f;
    TestStepper stepper;
    UseColliders(&stepper, &floor.c, 1);
    MotionParams m{};
    m.mass = 1.0f;
    EventLog log{};

    // Already leaving the surface: no restitution, free again, not logged.
    ParticleSimState s = stepper.Start(0, 0, 0, 0, 0, 0);
    s.last_collider = 0;
    s.clearance_since_release = 0.25f;
    ApplyCollisionResponse(stepper.c, &s, &log, 0, FloorContact(floor.c, 20.0f, -5.0f), m);
    EXPECT_EQ(log.count, 0);
    EXPECT_EQ(s.hit_total, 0);
    EXPECT_EQ(s.last_collider, 0);
    EXPECT_EQ(s.clearance_since_release, 0.25f);

    // A bounce with restitution always counts.
    ApplyCollisionResponse(stepper.c, &s, &log, 0, FloorContact(floor.c, 20.0f, 300.0f), m);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(s.hit_total, 1);
    EXPECT_EQ(s.hits[0], 1);
    EXPECT_EQ(s.last_collider, -1);
}

TEST(TraceSteppedPath, AKillBetweenTheEarliestAndLatestTimesIsLogged)
{
    // Kill after Hits 3 on a bouncy floor under a fluid's drag.
    FluidFrame f(0.0f);
    EmitterSummary& e = f.frame.fs->emitters[0];
    e.drag_rate = 0.5f;
    e.half_acceleration[1] = 400.0f;
    TestCollider floor(ColliderTypePlane, 0, 500, 0);
    TestCollider::Ground(&floor);
    floor.c.restitution = 0.9f;
    floor.c.kill_after_hits = 3;
    f.set->colliders[0] = floor.c;
    f.set->count = 1;
    const SteppedPathStart in = f.Start(0.5, 6.0, true);
    auto context = std::make_unique<SimContext>();
    ASSERT_TRUE(TraceSteppedPath(in, context.get()));
    const EventLog& log = context->events;
    ASSERT_EQ(log.count, 3);
    EXPECT_EQ(log.killed, 1);
    EXPECT_EQ(log.kill_time, log.events[2].time);
    for (int32_t k = 0; k < context->snapshot_count; ++k) EXPECT_LT(context->snapshots[k].time, log.kill_time);
    float p[3], v[3];
    EXPECT_TRUE(SteppedPathStateAt(context.get(), log.kill_time - 0.01, p, v));
    EXPECT_FALSE(SteppedPathStateAt(context.get(), log.kill_time + 0.01, p, v));
}

}  // namespace
