// The frame walk's depth sort and per-particle evaluation: bucket edges,
// stable order within a bucket, non-finite depths left out, a plain particle
// keeping its birth motion, the opacity threshold, and a full list drawing at
// once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "render/frame_render.h"
#include "render/particle_frame.h"
#include "scene/frame_state.h"
#include "sim/ballistic.h"

namespace {

// Tests the depth sort by itself, then the step that turns a particle request into queued draw
// items. Sort cases go through SortDepths, which returns item indices with the nearest first.
// Particle cases build a WalkFixture, adjust its frame or walk, and pass a Request to
// PrepareParticleForFrame; the results are read from the fixture's items and count, which the walk
// reaches through pointers. One request may add no item, one, or several when its shutter is cut.
std::vector<int32_t> SortDepths(const std::vector<float>& depths, float near, float far)
{
    std::vector<DrawItem> items(depths.size());
    for (size_t k = 0; k < depths.size(); ++k) items[k].depth = depths[k];
    std::vector<int32_t> order(depths.size(), -1), histogram(DrawListHistogramSize);
    const int32_t n = DepthSortItems(items.data(), int32_t(items.size()), near, far, order.data(), histogram.data());
    // Left-out items shrink the result: of five depths with three non-finite, n is 2 and the list
    // is cut to {4, 1}, still indices into the original depths.
    order.resize(size_t(n));
    return order;
}

TEST(DepthSort, OrdersNearToFarStableWithinABucket)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Items in one bucket keep queue order even when their depths differ. With near 0 and far
    // 1000, each of the 65536 buckets is about 0.015 wide, so 999.99 falls in the last one
    // together with 5000 and 2000, and those three come out by index: 0, 2, 3.
    struct Case {
        const char* what;
        std::vector<float> depths;
        float near, far;
        std::vector<int32_t> order;  // nearest first; drawn from the back
    } cases[] = {
        {"by depth", {500, 100, 300}, 0, 1000, {1, 2, 0}},
        {"one bucket keeps queue order", {100, 100, 100}, 0, 1000, {0, 1, 2}},
        {"below near is bucket 0", {-50, 10, -5}, 0, 1000, {0, 2, 1}},
        {"beyond far is the last bucket", {5000, 999.0f, 2000, 999.99f}, 0, 1000, {1, 0, 2, 3}},
        {"far at near: one unit per 65536 buckets", {3, 1, 1.5f, 0.5f}, 1, 1, {1, 3, 2, 0}},
        {"non-finite depths are left out", {nan, 10, inf, -inf, 5}, 0, 1000, {4, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(SortDepths(c.depths, c.near, c.far), c.order) << c.what;
}

// A zeroed frame state with one plain look and no depth curves.
struct WalkFixture {
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
    CameraRecord camera{};
    LookDrawContext looks[4]{};
    std::vector<DrawItem> items;
    int32_t count = 0;
    // Holds pointers to this object's own camera, looks and count, so a copied fixture would still
    // write to the original.
    RenderWalkContext walk{};

    explicit WalkFixture(int32_t capacity) : items(size_t(capacity))
    {
        *frame = FrameState{};
        frame->time_scale = 24;
        frame->frame_time = 24;
        frame->camera_sample_count = 1;
        frame->far = 10000;
        LookBlock& look = frame->looks[0];
        look.half_size = 2.0f;
        look.opacity = 1.0f;
        look.size_constant = 1;
        look.opacity_constant = 1;
        walk.frame_state = frame.get();
        walk.cameras = &camera;
        walk.mid_camera = &camera;
        walk.look_contexts = looks;
        walk.time_scale = 24;
        walk.frame_time = 24;
        walk.visibility_by_depth_off = 1;
        walk.size_by_depth_off = 1;
        walk.queue_items = 1;
        walk.items = items.data();
        walk.capacity = capacity;
        walk.item_count = &count;
    }

    ParticleRequest Request(uint32_t id) const
    {
        ParticleRequest r{};
        r.particle_id = id;
        r.look_block = &frame->looks[0];
        r.emitter = &frame->emitters[0];
        r.position[0] = 10.0f;
        r.position[1] = -4.0f;
        r.velocity[0] = 3.0f;
        r.velocity[2] = 5.0f;
        // At 24 units per second, 12 units is the 0.5 s given below; the two must agree if either
        // is changed.
        r.age = r.age_clamped = 12;
        r.age_seconds = 0.5f;
        r.lifetime = 48;
        r.life_cycles = 1;
        r.half_acceleration = frame->emitters[0].half_acceleration;
        r.parent_id = id;
        r.shutter_end = 1.0f;
        return r;
    }
};

TEST(ParticleEvaluation, APlainParticleKeepsItsBirthMotion)
{
    WalkFixture f(4);
    PrepareParticleForFrame(f.walk, f.Request(7));
    ASSERT_EQ(f.count, 1);
    const DrawItem& item = f.items[0];
    // The item stores the birth position, not the current one: after 0.5 s at velocity 3 the
    // particle is at x = 11.5, yet 10 is expected. The depth checked below does use the age: 5 x
    // 0.5 = 2.5, added to the eye's 800.
    EXPECT_FLOAT_EQ(item.position[0], 10.0f);
    EXPECT_FLOAT_EQ(item.position[1], -4.0f);
    EXPECT_FLOAT_EQ(item.velocity[0], 3.0f);
    EXPECT_FLOAT_EQ(item.velocity[2], 5.0f);
    EXPECT_FLOAT_EQ(item.size, 2.0f);
    EXPECT_FLOAT_EQ(item.opacity, 1.0f);
    EXPECT_EQ(item.particle_id, 7u);
    // The list needs a depth: the fixed perspective puts the eye 800 in front.
    EXPECT_NEAR(item.depth, 800.0f + 2.5f, 1e-3f);
}

TEST(ParticleEvaluation, OpacityThresholdIsInclusive)
{
    struct Case {
        float opacity;
        int32_t queued;
    } cases[] = {{0.002f, 1}, {0.00199f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        WalkFixture f(4);
        f.frame->looks[0].opacity = c.opacity;
        PrepareParticleForFrame(f.walk, f.Request(1));
        EXPECT_EQ(f.count, c.queued) << c.opacity;
    }
}

TEST(ParticleEvaluation, AFullListDrawsAtOnce)
{
    WalkFixture f(1);
    PrepareParticleForFrame(f.walk, f.Request(1));
    // The list holds one item, so the second request must leave both the count and the first entry
    // untouched.
    PrepareParticleForFrame(f.walk, f.Request(2));
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.items[0].particle_id, 1u);
}

TEST(ParticleEvaluation, APathCutsTheShutterAtItsEventsAndDeath)
{
    // Shutter: the frame time and half a frame after it; the particle is
    // 0.5 s old at the frame time.
    CollisionEvent events[3]{};
    events[0].time = 0.55;  // at 0.1 of the shutter
    events[0].response = 1;
    events[1].time = 0.56;  // Pass Through: never cut
    events[1].response = ResponsePassThrough;
    // This lies at (0.500001 - 0.5) / 0.5 = 0.000002 of the shutter, so a cut here would leave an
    // almost empty first part.
    events[2].time = 0.500001;  // too close to the shutter's start
    events[2].response = 1;
    struct Case {
        const char* what;
        // Seconds of age, like the event times. 0.625 is 0.125 s into the half-second shutter, so
        // the last part ends at 0.25; 0.4 comes before the shutter opens at age 0.5, so nothing is
        // queued.
        double kill_time;             // −1: not killed
        int32_t event_count;
        std::vector<float> cuts;      // the items' shutter parts, start and end
    } cases[] = {
        {"dies inside the shutter", 0.625, 0, {0.0f, 0.25f}},
        {"dies before the shutter opens", 0.4, 0, {}},
        {"a bounce and a death", 0.625, 2, {0.0f, 0.1f, 0.1f, 0.25f}},
        {"an event too close to the start is not cut", -1, 3, {0.0f, 0.1f, 0.1f, 1.0f}},
        {"no events and no death: the whole shutter", -1, 0, {0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        WalkFixture f(8);
        f.frame->shutter_duration = 12;
        f.walk.motion_blur = 1;
        f.walk.shutter_hi = 12;
        PathSummary path{};
        path.killed = c.kill_time >= 0.0 ? 1 : 0;
        path.kill_time = c.kill_time;
        path.event_count = c.event_count;
        // Hands the events over in rising time order when all three are used, since the earliest
        // is declared last.
        CollisionEvent ordered[3] = {events[2], events[0], events[1]};
        path.events = c.event_count == 3 ? ordered : events;
        ParticleRequest r = f.Request(3);
        r.path = &path;
        PrepareParticleForFrame(f.walk, r);
        // Two cuts belong to each item. A mismatch has to stop the test here, or the loop below
        // could read past the end of cuts.
        ASSERT_EQ(size_t(f.count) * 2, c.cuts.size()) << c.what;
        for (int32_t k = 0; k < f.count; ++k) {
            EXPECT_NEAR(f.items[k].shutter_start, c.cuts[2 * k], 1e-5f) << c.what;
            EXPECT_NEAR(f.items[k].shutter_end, c.cuts[2 * k + 1], 1e-5f) << c.what;
        }
    }
}

}  // namespace
