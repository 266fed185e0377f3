// Zone and collider records of a frame built from parameter settings through
// the headless host: packing in slot order, states at shutter open and
// close, per-frame samples of animated zones and colliders, ground planes,
// and layer colliders while the host gives no layer.
#include <gtest/gtest.h>

#include <vector>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "records/gradient_record.h"
#include "scene/modifier_reads.h"

namespace {

using headless::ParamValue;

// Builds the zone and collider records of one frame from parameters set in a headless host, with
// the time at 30. Each build test first reads the slots and asks which transforms vary, then hands
// both to BuildFrameZones or BuildFrameColliders together with the result of Timing. The builders
// pack the usable slots in order and write samples over time into arrays that the test owns. Those
// arrays are laid out differently: zone samples go by slot, collider samples by packed record. The
// last tests cover refused reads and the choice of colliders that particles flow around.
ParamValue Point(double x, double y, double z)
{
    ParamValue p;
    p.v[0] = x, p.v[1] = y, p.v[2] = z;
    return p;
}

class ModifierReads : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        // Has to agree with the frame_time of 30 in Timing, or the values read at the current time
        // and those sampled by the timing would belong to different frames.
        AtTime(30);
    }

    // Frame 30 at 30 units per second; a shutter of half a frame opening a
    // quarter frame early when `shutter` is set; per-frame samples when
    // `sampled`.
    ModifierTiming Timing(bool shutter, bool sampled)
    {
        ModifierTiming t{};
        t.frame_time = 30;
        t.time_step = 1;
        t.time_scale = 30;
        t.shutter_phase = shutter ? -0.25 : 0;
        t.shutter_duration = shutter ? 0.5 : 0;
        t.downsample_x = t.downsample_y = 1;
        t.bit_depth = 8;
        TimeSampleInputs s{};
        s.frame_time = 30;
        s.time_step = 1;
        s.time_scale = 30;
        // This is the phase plus the duration, -0.25 + 0.5, so the samples and the collider track
        // end at the same shutter close. Change the three numbers together.
        s.shutter_end_offset = shutter ? 0.25 : 0;
        s.anything_sampled = sampled ? 1 : 0;
        t.samples = ComputeTimeSamples(s);
        // The track gets the same frame time, phase and duration as the timing itself, so collider
        // poses and zone states describe the same shutter.
        t.track = ComputeColliderFrameTrack(30, t.shutter_phase, t.shutter_duration, 30);
        return t;
    }
};

TEST_F(ModifierReads, ZonesArePackedInSlotOrderWithTheirSamples)
{
    auto& p = host.params();
    // Zone 1: active, a sphere of radius 0, left out.
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(0, ZoneActivate), 1));
    // A sphere without a radius encloses nothing, so the slot is dropped although it is active.
    // This makes packed index and slot differ in the checks below.
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(0, ZoneRadius), 0));
    // Zone 2: a box coloured by a gradient, changing size.
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(1, ZoneActivate), 1));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(1, ZoneShape), ZoneShapeBox));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(1, ZoneColorSource), ZoneColourGradient));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(1, ZoneChangesSize), 150));
    GradientRecord g;
    InitDefaultGradient(&g);
    // Marks this gradient so that it can be recognised in the record, where blue[0] must be 0
    // again.
    g.blue[0] = 0.0f;
    ASSERT_TRUE(p.SetArbitrary(ZoneParamIndex(1, ZoneColorGradient), &g, sizeof g));
    // Zone 3: an attracting force moving along x.
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(2, ZoneActivate), 1));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(2, ZoneInfluenceType), 2));
    ASSERT_TRUE(p.SetNumber(ZoneParamIndex(2, ZoneMovement), ZoneMovementAttract));
    ASSERT_TRUE(p.AddKeyframe(ZoneParamIndex(2, ZonePosition), 0, 30, Point(0, 10, 0)));
    // The zone moves 600 over 60 time units, which is 10 per unit, so it stands at x = 300 at
    // frame 30.
    ASSERT_TRUE(p.AddKeyframe(ZoneParamIndex(2, ZonePosition), 60, 30, Point(600, 10, 0)));

    ZoneSlotReads slots[kZoneSlots] = {};
    uint8_t sampled[kZoneSlots] = {};
    for (A_long z = 0; z < kZoneSlots; ++z) {
        ASSERT_EQ(ReadZoneSlot(in(), z, &slots[z]), PF_Err_NONE);
        const uint8_t varies = ZoneTransformVaries(in(), z);
        EXPECT_EQ(varies, z == 2 ? 1 : 0) << z;
        // A moving transform is not enough for samples over time; the zone's activity, influence
        // type and movement are weighed as well. Zone 3 passes as an active, attracting force with
        // keyframes.
        sampled[z] = ZoneSampledOverTime(slots[z].active, slots[z].values.influence_type, slots[z].values.movement,
                                         varies)
                         ? 1
                         : 0;
    }
    const ModifierTiming timing = Timing(true, true);
    const int32_t n = timing.samples.count;
    ASSERT_GE(n, 1);
    // Samples lie in blocks of n per slot. Three blocks are enough because zone 3, in slot 2, is
    // the last one sampled; marking a later slot as sampled would need a larger array.
    std::vector<ZoneSample> samples(size_t(3 * n));
    ZoneRecord records[kZoneSlots] = {};
    FrameZones f{};
    BuildFrameZones(in(), timing, slots, sampled, records, samples.data(), &f);

    // `slots` leads from a packed index back to the slot: record 0 comes from slot 1 and record 1
    // from slot 2.
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.slots[0], 1);
    EXPECT_EQ(f.slots[1], 2);
    EXPECT_EQ(records[0].zone_index, 1);
    EXPECT_EQ(records[0].shape, ZoneShapeBox);
    EXPECT_EQ(records[0].colour_source, ZoneColourGradient);
    EXPECT_EQ(records[0].gradient.count, 2u);
    EXPECT_EQ(records[0].gradient.blue[0], 0.0f);
    EXPECT_EQ(f.colour_on, 1);
    EXPECT_EQ(f.change_appearance, 1);
    EXPECT_EQ(records[1].influence_type, ZoneInfluenceForce);
    // Shutter from 29.75 to 30.25, truncated to whole units: 29 and 30.
    EXPECT_NEAR(records[1].frame.position[0], 300.0f, 1e-3);
    // At 10 per unit, whole time 29 gives 290. Close falls on 30, the same time as the frame, so
    // both give 300.
    EXPECT_NEAR(records[1].open.position[0], 290.0f, 1e-3);
    EXPECT_NEAR(records[1].close.position[0], 300.0f, 1e-3);
    // Unlike the records, f.sampled is indexed by slot, so zone 3 is entry 2 although its record
    // is number 1.
    EXPECT_EQ(f.sampled[0], 0);
    EXPECT_EQ(f.sampled[1], 0);
    ASSERT_EQ(f.sampled[2], 1);
    for (int32_t k = 0; k < n; ++k) {
        const double t = double(TimeSampleTime(timing.samples, k, 1));
        // Slot 2 starts at 2 × n. The minimum is there because the position stays at 600 after the
        // last key at time 60.
        EXPECT_NEAR(samples[size_t(2 * n + k)].position[0], std::min(600.0, 10.0 * t), 1e-3) << k;
    }
    EXPECT_EQ(records[2].zone_index, 0);  // the third record stays clear
}

TEST_F(ModifierReads, CollidersFromTheirSettings)
{
    auto& p = host.params();
    // Collider 1: a sphere of radius 0, left out.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(0, ColliderActivate), 1));
    // Type 2 is a sphere and type 3 a layer in these settings, while the records use the
    // ColliderType names checked below.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(0, ColliderType), 2));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(0, ColliderSphereRadius), 0));
    // Collider 2: a ground plane, turned and sized, which both count for nothing.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(1, ColliderActivate), 1));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(1, ColliderGround), 1));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(1, ColliderWidth), 200));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(1, ColliderXRotation), 30));
    ASSERT_TRUE(p.SetValue(ColliderParamIndex(1, ColliderPosition), Point(10, 500, 20)));
    // Scatter is set in degrees and kept in radians: 45 becomes 0.7853982.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(1, ColliderScatter), 45));
    // Collider 3: a sphere moving along x.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(2, ColliderActivate), 1));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(2, ColliderType), 2));
    ASSERT_TRUE(p.AddKeyframe(ColliderParamIndex(2, ColliderPosition), 0, 30, Point(0, 0, 0)));
    ASSERT_TRUE(p.AddKeyframe(ColliderParamIndex(2, ColliderPosition), 60, 30, Point(600, 0, 0)));
    // Collider 4: a layer collider; the host gives no layer.
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(3, ColliderActivate), 1));
    ASSERT_TRUE(p.SetNumber(ColliderParamIndex(3, ColliderType), 3));

    ColliderSlotReads slots[kColliderSlots] = {};
    ColliderBuildInputs inputs{};
    inputs.friction_model = 1;
    inputs.resolution_factor = 0.5f;
    for (A_long c = 0; c < kColliderSlots; ++c) {
        ASSERT_EQ(ReadColliderSlot(in(), c, &slots[c]), PF_Err_NONE);
        // The builder does not get this from the slot reads, so it has to be filled in for each
        // slot before the build.
        inputs.transform_varies[c] = ColliderTransformVaries(in(), c);
    }
    EXPECT_EQ(inputs.transform_varies[1], 0);
    EXPECT_EQ(inputs.transform_varies[2], 1);

    const ModifierTiming timing = Timing(true, true);
    const int32_t n = timing.samples.count;
    // Room for n samples in each of kColliderRecords records. The builder writes through the raw
    // pointer set on the next line, so the vector must not be resized and must outlive the build.
    std::vector<TransformSample> per_frame(size_t(kColliderRecords * n));
    inputs.collider_samples = per_frame.data();
    SuiteHolder suites(host.in_data().pica_basicP);
    FrameColliders f{};
    BuildFrameColliders(in(), suites, timing, slots, inputs, &f);

    // Two of the four active slots drop out: the sphere of radius 0 and the layer collider without
    // a layer.
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.slots[0], 1);
    EXPECT_EQ(f.slots[1], 2);

    const ColliderRecord& ground = f.records[0];
    EXPECT_EQ(ground.type, ColliderTypePlane);
    // The width of 200 leaves no trace, since a ground plane has no extents.
    EXPECT_EQ(ground.half_extents[0], 0.0f);
    EXPECT_NEAR(ground.scatter, 0.7853982f, 1e-6);
    // A still collider keeps three poses for the shutter, stored in f.samples under its packed
    // index.
    EXPECT_EQ(ground.track.count, 3);
    // A fixed basis, a quarter turn about x, whatever rotation was set. The rotation of 30 would
    // show up here as other numbers, while the position is still used: y stays at 500.
    const float up[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(f.samples[0][s].translation[1], 500.0f) << s;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(f.samples[0][s].basis[k], up[k]) << s;
    }
    EXPECT_EQ(f.animated[0], 0);

    const ColliderRecord& moving = f.records[1];
    EXPECT_EQ(moving.type, ColliderTypeSphere);
    EXPECT_EQ(f.animated[1], 1);
    // A collider sampled over time has as many track entries as there are time samples, in place
    // of the three of the ground plane.
    EXPECT_EQ(moving.track.count, n);
    // The record itself holds no pointer to its samples at this stage, so they are read from
    // per_frame below.
    EXPECT_EQ(moving.track.samples, nullptr);
    // The shutter poses are filled for the moving sphere too: the first is at time 29 and the
    // second at time 30.
    EXPECT_NEAR(f.samples[1][0].translation[0], 290.0f, 1e-3);
    EXPECT_NEAR(f.samples[1][1].translation[0], 300.0f, 1e-3);
    for (int32_t s = 0; s < n; ++s) {
        const double t = double(TimeSampleTime(timing.samples, s, 1));
        // This collider comes from slot 2 but is packed as record 1, so its block starts at n and
        // not at 2 × n.
        EXPECT_NEAR(per_frame[size_t(n + s)].translation[0], std::min(600.0, 10.0 * t), 1e-3) << s;
    }
    EXPECT_NEAR(moving.max_linear_speed, 300.0f, 0.5f);  // 10 px per unit at 30 units per second
    // Neither remaining collider is made from a layer, so neither record has a grid.
    EXPECT_EQ(f.grid_handles[0], nullptr);
    EXPECT_EQ(f.grid_handles[1], nullptr);
}

TEST_F(ModifierReads, ARefusedReadIsTheSlotsError)
{
    // The test activates neither of the two slots it reads, yet a refused parameter still fails
    // the read. The error must not be swallowed because a slot is switched off.
    host.params().FailCheckout(ColliderParamIndex(2, ColliderFriction), PF_Err_OUT_OF_MEMORY);
    ColliderSlotReads c{};
    EXPECT_EQ(ReadColliderSlot(in(), 2, &c), PF_Err_OUT_OF_MEMORY);
    host.params().FailCheckout(ColliderParamIndex(2, ColliderFriction), 0);
    // The gradient is an arbitrary record and not a plain number, which shows that refusals of
    // that kind are passed on too.
    host.params().FailCheckout(ZoneParamIndex(0, ZoneColorGradient), PF_Err_OUT_OF_MEMORY);
    ZoneSlotReads z{};
    EXPECT_EQ(ReadZoneSlot(in(), 0, &z), PF_Err_OUT_OF_MEMORY);
    host.params().FailCheckout(ZoneParamIndex(0, ZoneColorGradient), 0);
}

TEST_F(ModifierReads, FlowAroundSlotsFromTheSharedColliderSettings)
{
    auto& p = host.params();
    // "Flow Around" chooses colliders 1 and 3; both are active, collider 1 is
    // on the board, collider 3 acts on no active emitter and is not on it.
    ASSERT_TRUE(p.SetNumber(FlowAround, PopupValueFromMask(0b0101)));
    // Only one bit is set, the one for collider 1. Collider 3 therefore fails this condition
    // although "Flow Around" names it.
    ASSERT_TRUE(p.SetNumber(AddedModifiers, double(1 << 8)));
    ASSERT_TRUE(p.SetNumber(FlowAroundReach, 40));
    ASSERT_TRUE(p.SetNumber(SdfResolution, 3));
    ColliderFrameSettings s{};
    ASSERT_EQ(ReadColliderFrameSettings(in(), &s), PF_Err_NONE);
    EXPECT_EQ(s.friction_model, 1);
    // Setting 3 stands for a quarter of the resolution, so the setting is not itself the factor.
    EXPECT_FLOAT_EQ(SdfResolutionFactor(s.sdf_resolution), 0.25f);
    EXPECT_DOUBLE_EQ(s.flow_around_reach, 40.0);
    // Activation is passed in by hand and not read from the host. It is the same for both chosen
    // colliders, as are the emitters they affect, so added_modifiers is what separates them.
    const uint8_t activate[kColliderSlots] = {1, 1, 1, 1};
    const int32_t affected[kColliderSlots] = {1, 1, 1, 1};
    // Of the chosen mask 0b0101 only bit 0 remains, which is collider 1. Colliders 2 and 4 are
    // active but not chosen, so they do not appear.
    EXPECT_EQ(FlowAroundSlotMask(s.flow_around, activate, s.added_modifiers, affected, 0b0001), 0b0001u);
}

}  // namespace
