// Offspring: which children of a parent are emitted under each trigger, with
// their ids, birth times and what the renderer receives for each.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "sim/offspring.h"
#include "sim_frame.h"

namespace {

// The renderer's evaluation, replaced by a recorder: every child handed over.
struct Recorded {
    ParticleRequest request;
    // Noted at the moment of the call, so a test can ask whether the child had a path without
    // following the copied pointer afterwards.
    bool has_path;
};
// Global because RecordChild ignores its context pointer. The fixture clears it at construction,
// and a test that emits more than once must clear it in between or the old children are counted
// again.
std::vector<Recorded> g_requests;

void RecordChild(const void*, const ParticleRequest& request)
{
    g_requests.push_back(Recorded{request, request.path != nullptr});
}

constexpr int32_t kChild = 1;

// Emitter 0 is the parent of emitter 1; a parent of index 5 drawn with look 0.
struct Offspring : ::testing::Test {
    // Emitter 0 gets two step records, the ones Record(0) and Record(1) reach. Must stay above
    // frame, and frame above the references into it, because members are initialised in the order
    // they are declared.
    const int32_t steps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{steps};
    EmitterSummary& parent = frame.fs->emitters[0];
    EmitterSummary& child = frame.fs->emitters[kChild];
    OffspringWalk walk{};
    OffspringSource source{};

    Offspring()
    {
        g_requests.clear();
        parent.child_count = 1;
        parent.children[0] = kChild;
        parent.half_acceleration[1] = 100.0f;
        child.parent = 0;
        // Bit 0 set: parents drawn with look 0 may emit, those with look 1 may not.
        child.parent_look_mask = 1;
        // Set by hand, since the fixture does not run ChildParticleLimits. Tests that need a
        // tighter limit lower it themselves.
        child.children_per_parent = kMaxChildrenPerParent;
        // Both steps hold the same values, so the expected numbers do not depend on where the
        // parent's birth falls between them.
        for (int k = 0; k < 2; ++k) {
            OffspringRecord& o = Record(k);
            o.lifetime = 600.0f;
            o.parent_share = 1.0f;
            o.burst_count = 1;
            o.life_cycles = 1.0f;
        }
        walk.frame_state = frame.fs;
        // 600 time units make one second. Ages and lifetimes are in units, path and collision
        // times in seconds: an event at 1.5 s is at age 900.
        walk.time_scale = 600.0;
        walk.evaluate = RecordChild;
        source.parent_summary = &parent;
        source.parent_index = 5;
        source.parent_id = MakeParticleId(0, 5);
        source.parent_look = 0;
        // Not zero, so a birth time left relative to the parent's birth would show up as wrong.
        source.birth_time = 1000.0;
        source.lifetime = 6000.0;
        source.life_cycles = 1.0;
        source.step_k = &frame.Steps(0)[0];
        source.step_k1 = &frame.Steps(0)[1];
        // Differs from birth_position, so a test can tell which of the two a request was built
        // from.
        source.path_start[0] = 10.0f;
        source.launch_velocity[0] = 60.0f;
        source.birth_position[0] = 7.0f;
    }

    OffspringRecord& Record(int k) { return frame.Steps(0)[k].offspring[kChild]; }
    // Takes a plain function pointer, so the lambdas passed in cannot capture. Writing both steps
    // keeps them equal.
    void Set(void (*f)(OffspringRecord&))
    {
        f(Record(0));
        f(Record(1));
    }
    ParticleId ChildId(int32_t index) const { return MakeChildParticleId(kChild, source.parent_id, index); }

    // The recorded children's indices and birth times (relative to the parent's birth).
    std::vector<std::pair<int32_t, double>> Children() const
    {
        std::vector<std::pair<int32_t, double>> out;
        for (const auto& r : g_requests)
            out.emplace_back(int32_t(r.request.particle_id & 0x3FF), r.request.birth_time - source.birth_time);
        return out;
    }
};

TEST(ChildParticleLimits, AboutAMillionChildrenPerChildEmitter)
{
    // The limit is 1,000,000 divided by the number of parents, rounded down and held to 1024.
    // Indices 0 to 975 are 976 parents, giving 1024.6 and so 1024; one parent more gives 1023. An
    // empty range (10 to 5) gets the full 1024, and an emitter without a parent gets 0.
    const struct {
        int32_t first, last, parent;
        int32_t expected;
    } cases[] = {{0, 1999, 0, 500},   {0, 975, 0, 1024},   {0, 976, 0, 1023},        {10, 5, 0, 1024},
                 {0, 999999, 0, 1},  {0, 9, -1, 0},       {100, 1075, 0, 1024}};
    for (const auto& c : cases) {
        EmitterSummary s[kEmitterSlots]{};
        // A zeroed summary would name emitter 0 as its parent, so every slot is first marked as
        // having none.
        for (auto& e : s) e.parent = -1;
        s[0].first_index = c.first;
        s[0].last_index = c.last;
        s[2].parent = c.parent;
        ChildParticleLimits(s);
        EXPECT_EQ(s[2].children_per_parent, c.expected) << c.first << ".." << c.last;
        EXPECT_EQ(s[0].children_per_parent, 0);
    }
}

TEST_F(Offspring, BurstEveryZeroEmitsOneBurstAtItsStart)
{
    child.trigger = TriggerBurst;
    Set([](OffspringRecord& o) {
        o.burst_count = 3;
        o.burst_start = 300.0f;
        // At age 1200 the children born at 300 are 900 old; the fixture's life of 600 would have
        // them dead already.
        o.lifetime = 1200.0f;
    });
    source.age = 1200.0;
    EmitFromParents(walk, source);
    const std::vector<std::pair<int32_t, double>> expected = {{0, 300.0}, {1, 300.0}, {2, 300.0}};
    EXPECT_EQ(Children(), expected);
    EXPECT_EQ(g_requests[1].request.particle_id, ChildId(1));
}

TEST_F(Offspring, BurstsFromNewestToOldestWithinTheLimit)
{
    child.trigger = TriggerBurst;
    Set([](OffspringRecord& o) {
        o.burst_count = 2;
        o.burst_every = 100.0f;
        o.lifetime = 250.0f;
    });
    source.age = 1000.0;
    EmitFromParents(walk, source);
    // A child's index is its burst's number times burst_count plus its place in the burst: the
    // burst at 1000 is number 10, hence 20 and 21. With a life of 250 the burst at 800 is still
    // alive at 200 old, while the one at 700 would be 300 old and is gone.
    const std::vector<std::pair<int32_t, double>> all = {{20, 1000.0}, {21, 1000.0}, {18, 900.0},
                                                         {19, 900.0},  {16, 800.0},  {17, 800.0}};
    EXPECT_EQ(Children(), all);

    // Four children per parent: two bursts of two.
    g_requests.clear();
    child.children_per_parent = 4;
    EmitFromParents(walk, source);
    const std::vector<std::pair<int32_t, double>> newest = {{20, 1000.0}, {21, 1000.0}, {18, 900.0}, {19, 900.0}};
    EXPECT_EQ(Children(), newest);
}

TEST_F(Offspring, AtDeathEmitsAtTheParentsDeathWhileTheChildrenLive)
{
    child.trigger = TriggerAtDeath;
    Set([](OffspringRecord& o) { o.burst_count = 2; });
    source.lifetime = 1200.0;
    source.age = 1500.0;  // died 300 ago; children live 600
    EmitFromParents(walk, source);
    const std::vector<std::pair<int32_t, double>> expected = {{0, 1200.0}, {1, 1200.0}};
    EXPECT_EQ(Children(), expected);
    EXPECT_EQ(g_requests[0].request.age, 300.0);

    g_requests.clear();
    // The children would be 1900 - 1200 = 700 old, past their life of 600.
    source.age = 1900.0;  // the children are dead too
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
    g_requests.clear();
    source.age = 1100.0;  // not dead yet
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(Offspring, AtCycleEmitsAtTheEndOfEachWholeCycle)
{
    child.trigger = TriggerAtCycle;
    Set([](OffspringRecord& o) {
        o.burst_count = 2;
        o.lifetime = 1200.0f;
    });
    source.lifetime = 1200.0;
    source.age = 1200.0;
    // A cycle lasts 1200 / 2.5 = 480, so whole cycles end at 480 and 960. The half cycle left at
    // death emits nothing.
    source.life_cycles = 2.5;
    EmitFromParents(walk, source);
    const std::vector<std::pair<int32_t, double>> two = {{2, 960.0}, {3, 960.0}, {0, 480.0}, {1, 480.0}};
    EXPECT_EQ(Children(), two);

    g_requests.clear();
    // Now a cycle lasts 400 and the third ends exactly at the parent's death, which still counts.
    source.life_cycles = 3.0;
    EmitFromParents(walk, source);
    const std::vector<std::pair<int32_t, double>> three = {{4, 1200.0}, {5, 1200.0}, {2, 800.0},
                                                           {3, 800.0},  {0, 400.0},  {1, 400.0}};
    EXPECT_EQ(Children(), three);
}

TEST_F(Offspring, ContinuousChildrenOutliveTheirParentButAreNotBornAfterIt)
{
    child.trigger = TriggerContinuous;
    Set([](OffspringRecord& o) { o.rate = 10.0f; });  // one slot per 60
    source.lifetime = 600.0;
    source.age = 900.0;  // died 0.5 s ago; children live 1 s
    EmitFromParents(walk, source);
    // Living children were born after 900 - 600 = 300, and none is born after the parent's death
    // at 600. That leaves slots 5 to 9, recorded here from oldest to newest.
    ASSERT_EQ(g_requests.size(), 5u);
    for (size_t n = 0; n < g_requests.size(); ++n) {
        const int32_t slot = int32_t(5 + n);
        const ParticleId id = ChildId(slot);
        const ParticleRequest& r = g_requests[n].request;
        EXPECT_EQ(r.particle_id, id);
        // The random offset in [0, 1) places the birth somewhere inside its slot. It is drawn from
        // the child's own id, so the test can work it out again without asking the emitter.
        const double birth = (double(ParticleRandom(frame.fs->seed, id, StreamBirthOffset)) + slot) * 60.0;
        EXPECT_DOUBLE_EQ(r.birth_time, source.birth_time + birth);
        EXPECT_LE(birth, 600.0);
        EXPECT_DOUBLE_EQ(r.age, 900.0 - birth);
    }
}

TEST_F(Offspring, NoMoreThanTheLimitOfChildrenWithDistinctIds)
{
    child.trigger = TriggerContinuous;
    Set([](OffspringRecord& o) {
        // A slot is 600 / 60000 = 0.01 units long, so 120,000 slots fall within the parent's 1200
        // units and the limit has to cut them.
        o.rate = 60000.0f;
        o.lifetime = 1200.0f;
    });
    source.age = 1200.0;
    EmitFromParents(walk, source);
    // The newest 1024 slots; the newest child may be born just after the frame.
    ASSERT_GE(g_requests.size(), 1023u);
    ASSERT_LE(g_requests.size(), 1024u);
    // Ids keep 10 bits of the index, so 1024 slots in a row are all distinct; a longer run would
    // wrap round and repeat ids.
    std::set<uint32_t> ids;
    for (const auto& r : g_requests) ids.insert(r.request.particle_id);
    EXPECT_EQ(ids.size(), g_requests.size());

    g_requests.clear();
    child.children_per_parent = 500;
    EmitFromParents(walk, source);
    EXPECT_GE(g_requests.size(), 499u);
    EXPECT_LE(g_requests.size(), 500u);
}

TEST_F(Offspring, AtCollisionSeesEveryEventOfMixedKinds)
{
    child.trigger = TriggerAtCollision;
    Set([](OffspringRecord& o) {
        o.burst_count = 2;
        o.inherit_motion = 1.0f;
    });
    CollisionEvent events[4]{};
    const double times[4] = {0.5, 1.0, 1.25, 1.5};  // seconds
    const int32_t kinds[4] = {ResponseReflect, ResponsePassThrough, ResponseReflect, ResponseKill};
    for (int e = 0; e < 4; ++e) {
        events[e].time = times[e];
        events[e].response = kinds[e];
        events[e].position[0] = float(100 * e);
        // Opposite signs and a size of e + 1 let a child's velocity tell both which event it came
        // from and which side of the hit was used.
        events[e].velocity_in[1] = -float(e + 1);
        events[e].velocity_out[1] = float(e + 1);
    }
    PathView view{};
    view.event_count = 4;
    view.killed = 1;
    view.kill_time = 1.5;
    view.events = events;
    // The view is held by pointer, so it and the events it points to must outlive the emit call.
    source.path_view = &view;
    source.lifetime = 1200.0;
    source.age = 960.0;  // the children of events at 600 s-units and later are seen
    EmitFromParents(walk, source);
    // Indices count events of every kind, two children to each: event 3 gives 6 and 7. Event 0, at
    // 300, is missing because its children would be 660 old, but it still keeps indices 0 and 1.
    const std::vector<std::pair<int32_t, double>> expected = {{6, 900.0}, {7, 900.0}, {4, 750.0},
                                                              {5, 750.0}, {2, 600.0}, {3, 600.0}};
    EXPECT_EQ(Children(), expected);
    // Killed: the velocity it hit with; Pass Through and Reflect: the velocity after.
    EXPECT_EQ(g_requests[0].request.velocity[1], -4.0f);
    EXPECT_EQ(g_requests[2].request.velocity[1], 3.0f);
    EXPECT_EQ(g_requests[4].request.velocity[1], 2.0f);
    EXPECT_EQ(g_requests[4].request.position[0], 100.0f);
}

TEST_F(Offspring, RequestCarriesTheParentsTermsAndThePlainClosedFormState)
{
    child.trigger = TriggerAtDeath;
    Set([](OffspringRecord& o) {
        // Halves the inherited velocity but leaves the birth position alone: x is 10 + 60·2 = 130
        // and y is 100·4 = 400, while the velocities 60 and 400 become 30 and 200.
        o.inherit_motion = 0.5f;
        o.life_cycles = 2.0f;
    });
    source.lifetime = 1200.0;
    source.age = 1300.0;
    EmitFromParents(walk, source);
    ASSERT_EQ(g_requests.size(), 1u);
    const ParticleRequest& r = g_requests[0].request;
    // β = 2 s: P + V·β + g·β², V + 2·g·β.
    EXPECT_FLOAT_EQ(r.position[0], 130.0f);
    EXPECT_FLOAT_EQ(r.position[1], 400.0f);
    EXPECT_FLOAT_EQ(r.velocity[0], 30.0f);
    EXPECT_FLOAT_EQ(r.velocity[1], 200.0f);
    EXPECT_EQ(r.pin_centre[0], 7.0f);   // the parent's birth position
    EXPECT_EQ(r.half_acceleration, parent.half_acceleration);
    EXPECT_EQ(r.parent_position[0], 10.0f);
    EXPECT_EQ(r.parent_velocity[0], 60.0f);
    EXPECT_EQ(r.parent_id, source.parent_id);
    // The parent's age at the child's birth, in seconds: 1200 / 600.
    EXPECT_EQ(r.parent_span, 2.0);
    // Compared by address: the request refers to the summary in the frame state.
    EXPECT_EQ(r.emitter, &child);
    EXPECT_EQ(r.look_block, &frame.fs->looks[0]);
    EXPECT_EQ(r.birth_time, 2200.0);
    EXPECT_EQ(r.age, 100.0);
    EXPECT_EQ(r.age_clamped, 100.0);
    EXPECT_FLOAT_EQ(r.age_seconds, 100.0f / 600.0f);
    EXPECT_EQ(r.lifetime, 600.0);
    EXPECT_EQ(r.life_cycles, 2.0);
    EXPECT_EQ(r.shutter_start, 0.0f);
    EXPECT_EQ(r.shutter_end, 1.0f);
    EXPECT_FALSE(g_requests[0].has_path);
}

TEST_F(Offspring, ChildrenFollowTheParentsStoredPathAndNotPastItsKill)
{
    child.trigger = TriggerAtCycle;
    source.lifetime = 1200.0;
    source.age = 1200.0;
    source.life_cycles = 4.0;  // cycle ends at 300, 600, 900, 1200
    Set([](OffspringRecord& o) {
        o.lifetime = 1200.0f;
        o.inherit_motion = 1.0f;
    });
    auto path = std::make_unique<PathRecord>();
    path->segment_count = 2;
    path->segments[0] = PathSegment{};
    path->segments[0].velocity[0] = 10.0f;
    path->segments[1] = PathSegment{};
    path->segments[1].state = SegmentDead;
    path->segments[1].start = 1.25;  // killed at 750
    path->killed = 1;
    path->kill_time = 1.25;
    const PathView view = ClosedFormPathView(*path);
    source.path_view = &view;
    EmitFromParents(walk, source);
    // The kill at 750 removes the cycle ends at 900 and 1200, although the parent's lifetime alone
    // would allow them.
    const std::vector<std::pair<int32_t, double>> expected = {{1, 600.0}, {0, 300.0}};
    EXPECT_EQ(Children(), expected);
    // The closed form from path_start and launch_velocity would give 70 here, so 10 shows that the
    // stored path was used.
    EXPECT_FLOAT_EQ(g_requests[0].request.position[0], 10.0f);  // 1 s along the stored path
    EXPECT_FLOAT_EQ(g_requests[0].request.velocity[0], 10.0f);
}

TEST_F(Offspring, ParentShareChoosesTheSameParentsEveryFrame)
{
    child.trigger = TriggerAtDeath;
    Set([](OffspringRecord& o) { o.parent_share = 0.5f; });
    source.lifetime = 1200.0;
    int emitting = 0;
    for (int32_t i = 0; i < 200; ++i) {
        // Only the id changes from parent to parent; parent_index stays 5, so the choice has to
        // hang on the id.
        source.parent_id = MakeParticleId(0, i);
        for (double age : {1250.0, 1500.0}) {  // two frames
            source.age = age;
            g_requests.clear();
            EmitFromParents(walk, source);
            const bool chosen = ParticleRandom(frame.fs->seed, source.parent_id, StreamParentShare) < 0.5f;
            EXPECT_EQ(g_requests.size(), chosen ? 1u : 0u) << i;
            // Counts a chosen parent once, at the first of its two ages. Of 200 parents about 100
            // are expected with a spread of about 7, so the bounds of 70 and 130 leave ample room.
            emitting += chosen && age == 1250.0;
        }
    }
    EXPECT_GT(emitting, 70);
    EXPECT_LT(emitting, 130);
}

TEST_F(Offspring, NoLookOnEitherSideMeansNoChildren)
{
    child.trigger = TriggerAtDeath;
    source.lifetime = 1200.0;
    source.age = 1300.0;
    child.no_look_in_use = 1;
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
    child.no_look_in_use = 0;
    source.parent_look = -1;
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
    source.parent_look = 1;  // look 1 is not in the child's parent look mask
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
    source.parent_look = 0;
    // With every obstacle taken away the same set-up does emit, so the empty results above come
    // from the looks alone.
    EmitFromParents(walk, source);
    EXPECT_EQ(g_requests.size(), 1u);
}

TEST_F(Offspring, PositivePhaseKeepsChildrenBornUpToTheShuttersClose)
{
    // Shutter from T + 6 to T + 30.
    child.trigger = TriggerAtDeath;
    walk.shutter_lo = 0.0;
    walk.shutter_hi = 30.0;
    source.age = 600.0;
    source.lifetime = 628.0;
    EmitFromParents(walk, source);
    ASSERT_EQ(g_requests.size(), 1u);
    // The parent dies at 628, after the frame's age of 600 but before the shutter closes at 630.
    // The child is kept with a negative age, and age_clamped holds it at 0.
    EXPECT_EQ(g_requests[0].request.age, -28.0);
    EXPECT_EQ(g_requests[0].request.age_clamped, 0.0);

    // With a path, it is traced to the latest age the shutter needs.
    g_requests.clear();
    frame.fs->closed_form_needed = 1;
    // Drag on the child makes its request carry a path, which the plain request above goes
    // without.
    child.drag_on = 1;
    child.drag_rate = 1.0f;
    EmitFromParents(walk, source);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_TRUE(g_requests[0].has_path);

    g_requests.clear();
    // One unit past the shutter's close at 630, so the child is not born in time to be seen.
    source.lifetime = 631.0;
    EmitFromParents(walk, source);
    EXPECT_TRUE(g_requests.empty());
}

}  // namespace
