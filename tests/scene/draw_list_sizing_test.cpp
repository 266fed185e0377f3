// The deferred draw list: the estimate of the particles alive in a frame,
// its capacity and byte size, and when it is made.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "headless/host.h"
#include "scene/draw_list_sizing.h"
#include "scene/frame_state.h"

namespace {

// Four emitter slots: emitter 0 a parent with alive window [0, 99] and
// emitter 1 its child emitter (no window of its own).
struct Emitters {
    // Slots 2 and 3 stay inactive unless a test turns them on, so they add nothing to an estimate
    // by default.
    EmitterSummary summaries[4] = {};
    std::unique_ptr<EmitterSettings[]> settings = std::make_unique<EmitterSettings[]>(4);

    Emitters()
    {
        // The window is inclusive at both ends, so a zeroed [0, 0] would already hold one
        // particle. Setting last_index to −1 makes each slot start empty.
        for (int e = 0; e < 4; ++e) {
            summaries[e].first_index = 0;
            summaries[e].last_index = -1;
            settings[e] = EmitterSettings{};
        }
        summaries[0].active = 1;
        // Indices 0 to 99 are 100 particles, the factor 100 in the expected estimates below.
        summaries[0].last_index = 99;
        settings[0].lifetime = 2.0;
        settings[0].life_cycles = 1.0;
    }
    // Links emitter 1 under emitter 0. Its own window stays empty, so it counts only through the
    // share it adds to its parent. Call it once per object: a second call would list emitter 1 as
    // a child twice.
    void AddChild(int32_t trigger, int32_t children_per_parent)
    {
        summaries[1].active = 1;
        summaries[1].children_per_parent = children_per_parent;
        summaries[0].children[summaries[0].child_count++] = 1;
        settings[1].trigger = trigger;
        settings[1].lifetime = 3.0;
        // A fractional count, so that the rounding to 2 shows in the results.
        settings[1].burst_count = 2.4;
    }
};

// Each expected value is 100 × (1 + share), the 1 being the parent particle itself. For bursts
// every 0.5 s, 2 s of life give 4 bursts, plus 2, times 2 particles: a share of 12 and a factor of
// 13. With 5 children per parent the share of 12 is cut to 5, so the factor is 6.
TEST(DrawListEstimate, WindowTimesOnePlusEachChildsShare)
{
    struct Case {
        const char* name;
        int32_t trigger;
        int32_t children_per_parent;
        double burst_every, rate, parent_lifetime, parent_cycles;
        double estimate;
    } cases[] = {
        // life = min(3, 2) = 2 s, base = floor(2.4 + 0.5) = 2
        {"burst every 0.5 s: 2 × (4 + 2)", TriggerBurst, 50, 0.5, 0, 2, 1, 100 * 13},
        {"burst capped by the children per parent", TriggerBurst, 5, 0.5, 0, 2, 1, 100 * 6},
        {"a single burst", TriggerBurst, 50, 0.0, 0, 2, 1, 100 * 3},
        {"at death", TriggerAtDeath, 50, 0, 0, 2, 1, 100 * 3},
        {"at cycle: min(3, floor(3 × 2 / 2) + 2) × 2", TriggerAtCycle, 50, 0, 0, 2, 3.7, 100 * 7},
        {"at cycle: the parent lives 8 s: min(3, floor(3 × 3 / 8) + 2) × 2", TriggerAtCycle, 50, 0, 0, 8, 3, 100 * 7},
        {"at cycle without a parent lifetime", TriggerAtCycle, 50, 0, 0, 0, 3, 100 * 3},
        {"at collision: 2 × 4 + 2", TriggerAtCollision, 50, 0, 0, 2, 1, 100 * 11},
        {"continuous: 10 a second × 2 s + 2", TriggerContinuous, 50, 0, 10, 2, 1, 100 * 23},
        {"continuous at a negative rate", TriggerContinuous, 50, 0, -10, 2, 1, 100 * 3},
        {"no children allowed", TriggerContinuous, 0, 0, 10, 2, 1, 100 * 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emitters em;
        em.AddChild(c.trigger, c.children_per_parent);
        em.settings[1].burst_every = c.burst_every;
        em.settings[1].rate = c.rate;
        // The parent's lifetime limits the child's 3 s, so these two lines replace the
        // constructor's values for every case.
        em.settings[0].lifetime = c.parent_lifetime;
        em.settings[0].life_cycles = c.parent_cycles;
        EXPECT_DOUBLE_EQ(EstimateAliveParticles(em.summaries, em.settings.get()), c.estimate);
    }
}

// Without AddChild no shares are added: 100 from slot 0 plus 50 from slot 2 gives 150.
TEST(DrawListEstimate, OnlyActiveEmittersWithAnAliveWindow)
{
    Emitters em;
    em.summaries[2].active = 1;
    em.summaries[2].first_index = 1000;
    em.summaries[2].last_index = 1049;   // 50 more
    em.summaries[3].first_index = 0;
    em.summaries[3].last_index = 500;    // not active
    EXPECT_DOUBLE_EQ(EstimateAliveParticles(em.summaries, em.settings.get()), 150.0);
    // Slot 0 keeps its window [0, 99] but no longer counts, and slot 2 is active with 999 − 1000 +
    // 1 = 0 particles. Either condition alone is enough to leave an emitter out.
    em.summaries[0].active = 0;
    em.summaries[2].last_index = 999;    // empty window
    EXPECT_DOUBLE_EQ(EstimateAliveParticles(em.summaries, em.settings.get()), 0.0);
}

// The cap is 1048576; below it the fraction is dropped, so 12.9 gives 12 and 0.5 gives no list at
// all. NaN must be caught before the conversion, because converting it to an integer is undefined
// in C++.
TEST(DrawListCapacity, CappedTruncatedOrNone)
{
    struct Case {
        double estimate;
        int32_t capacity;
    } cases[] = {
        {3e6, 1048576}, {1048576.0, 1048576}, {1048576.5, 1048576}, {12.9, 12},
        {1.0, 1},       {0.5, 0},            {0.0, 0},             {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DrawListCapacity(c.estimate), c.capacity) << c.estimate;
}

// Each particle costs 80 bytes, and 16 more with self-shadows; the other terms do not depend on
// the capacity. For 100 particles that is 270148 bytes, or 533892 with self-shadows.
TEST(DrawListBytes, ItemsOrderHistogramAndShadowRegions)
{
    EXPECT_EQ(DrawListBytes(100, false), 100u * 80 + 262148);
    EXPECT_EQ(DrawListBytes(100, true), 100u * 80 + 262148 + 100 * 16 + 262144);
    // The largest list: about 84 MB, 101 MB with self-shadows.
    EXPECT_EQ(DrawListBytes(1048576, false), 84148228u);
    EXPECT_EQ(DrawListBytes(1048576, true), 101187588u);
    // An empty list still has the fixed part, so a nonzero size does not mean that there are
    // particles to draw.
    EXPECT_EQ(DrawListBytes(0, false), 262148u);
}

// GoogleTest builds a new fixture for each test, so the host's allocation counts start afresh and
// the emitters again give an estimate of 100.
class DrawListHost : public ::testing::Test {
protected:
    headless::Host host;
    Emitters em;
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
    const PF_HandleSuite2& handles() { return *host.handles().suite(); }
};

TEST_F(DrawListHost, MadeForDepthSortOrShadowsOnly)
{
    EXPECT_FALSE(PrepareDrawList(handles(), 0, false, em.summaries, em.settings.get(), frame.get()));
    EXPECT_EQ(frame->draw_list_handle, nullptr);
    // No allocation at all, rather than one made and released again.
    EXPECT_EQ(host.handles().Allocations(), 0);

    ASSERT_TRUE(PrepareDrawList(handles(), 1, false, em.summaries, em.settings.get(), frame.get()));
    EXPECT_EQ(frame->draw_list_capacity, 100);
    EXPECT_EQ(host.handles().Size(frame->draw_list_handle), DrawListBytes(100, false));
    // The handle stays with the frame, so the test releases it before the next call stores another
    // one there. Otherwise the check for live handles at the end would fail.
    host.handles().Dispose(frame->draw_list_handle);

    // Self-shadows wanted with a single Add look: the list is still made, with its shadow regions.
    ASSERT_TRUE(PrepareDrawList(handles(), 0, true, em.summaries, em.settings.get(), frame.get()));
    EXPECT_EQ(host.handles().Size(frame->draw_list_handle), DrawListBytes(100, true));
    host.handles().Dispose(frame->draw_list_handle);
    EXPECT_EQ(host.handles().Live(), 0);
}

TEST_F(DrawListHost, NoListWithoutParticlesOrMemory)
{
    // With the only window switched off the capacity is 0, and no memory is requested even though
    // both sorting and shadows are wanted.
    em.summaries[0].active = 0;
    EXPECT_FALSE(PrepareDrawList(handles(), 1, true, em.summaries, em.settings.get(), frame.get()));
    EXPECT_EQ(host.handles().Allocations(), 0);

    em.summaries[0].active = 1;
    // Nothing has been allocated so far, so the list's own allocation is the one that fails.
    host.handles().FailAllocation(1);
    EXPECT_FALSE(PrepareDrawList(handles(), 1, true, em.summaries, em.settings.get(), frame.get()));
    EXPECT_EQ(frame->draw_list_handle, nullptr);
    // The capacity must go back to 0 together with the null handle, so that the frame never
    // describes items that have no memory.
    EXPECT_EQ(frame->draw_list_capacity, 0);
    EXPECT_EQ(host.handles().Live(), 0);
}

}  // namespace
