// An emitter's parameters, emission window and step records read through the
// headless host: keyframed values, the time multiplier, a shutter that opens
// before the frame, a host that refuses a read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "platform/aegp_project_suites.h"
#include "params/param_index.h"
#include "scene/emission_window.h"
#include "scene/emitter_reads.h"
#include "scene/emitter_steps.h"
#include "scene/layer_emission.h"

namespace {

using headless::ParamValue;

// Not slot 0, so a read that ignored the slot number would miss the values set by these tests.
constexpr A_long kSlot = 1;
A_long E(EmitterParam offset) { return EmitterParamIndex(kSlot, offset); }

// Tests put values into the host's parameters, then read them back through ReadWindow, which runs
// the parameter read and the window computation in turn. The step tests pass that window on to
// SampleEmitterSteps.
class EmitterReads : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        // Frame 100 at 30 units per second, one unit per frame.
        AtTime(100);
    }

    // The frame time comes from the host, so AtTime must run before this. The multiplier is only
    // an argument here: a test that changes it has to set the host's parameter as well. Motion
    // blur is on only for a positive angle, so the defaults give a shutter with both offsets 0.
    FrameTiming Timing(double shutter_angle = 0, double shutter_phase = 0, double multiplier = 1)
    {
        FrameTimingInputs t{};
        t.time_step = 1;
        t.time_scale = 30;
        t.current_time = host.in_data().current_time;
        t.motion_blur = shutter_angle > 0 ? 1 : 0;
        t.shutter_angle = shutter_angle;
        t.shutter_phase = shutter_phase;
        t.time_multiplier = multiplier;
        t.bit_depth = 8;
        t.downsample_x_num = t.downsample_x_den = t.downsample_y_num = t.downsample_y_den = 1;
        return ComputeFrameTiming(t);
    }

    struct Window {
        EmitterSettings settings;
        EmitterSummary summary;
        uint8_t remapped;
    };
    // The order matters: defaults first, because a failed read leaves them in place, then the
    // parameters, then the window, which is derived from both the settings and the timing.
    Window ReadWindow(const FrameTiming& timing)
    {
        Window w{};
        InitEmitterSettings(kSlot, &w.settings);
        w.settings.active = 1;
        // EXPECT instead of ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(ReadEmitterParams(in(), kSlot, &w.settings), PF_Err_NONE);
        // Zero is itself a slot number, so the zeroed summary would name slot 0 as the parent.
        w.summary.parent = -1;
        SuiteHolder suites(host.in_data().pica_basicP);
        ComputeEmissionWindow(in(), suites, kSlot, timing, &w.settings, &w.summary, &w.remapped);
        return w;
    }
};

// At time 30, halfway between the keys at 0 and 60, the rate is 150. The offset of 90 degrees is
// read as 90 / 360 = 0.25 turns.
TEST_F(EmitterReads, ReadsTheBlockAtTheCurrentTime)
{
    auto& p = host.params();
    ASSERT_TRUE(p.AddKeyframe(E(EmitterRate), 0, 30, Number(100)));
    ASSERT_TRUE(p.AddKeyframe(E(EmitterRate), 60, 30, Number(200)));
    ASSERT_TRUE(p.SetNumber(E(EmitterCycleOffset), 90));
    ASSERT_TRUE(p.SetNumber(E(EmitterEmitsFrom), EmitsFromSphere));
    ASSERT_TRUE(p.SetNumber(E(EmitterXRotation), -45));
    ASSERT_TRUE(p.SetNumber(E(EmitterPin), 1));
    AtTime(30);
    EmitterSettings s;
    InitEmitterSettings(kSlot, &s);
    ASSERT_EQ(ReadEmitterParams(in(), kSlot, &s), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(s.rate, 150.0);
    EXPECT_DOUBLE_EQ(s.cycle_offset, 0.25);
    EXPECT_EQ(s.emits_from, EmitsFromSphere);
    EXPECT_DOUBLE_EQ(s.rotation_x, -45.0);
    EXPECT_EQ(s.pin_emitter, 1);
    // This and the next two values are not set by the test, so they show the defaults.
    EXPECT_DOUBLE_EQ(s.lifetime, 3.0);
    EXPECT_DOUBLE_EQ(s.life_cycles, 1.0);
    EXPECT_EQ(s.trigger, TriggerContinuous);
}

// The results depend on the order of the reads: life cycles, cycle offset, launch speed, aim. The
// first pass stops at the life cycles, before the offset; the second gets past the offset and
// stops at the launch speed, still before the aim.
TEST_F(EmitterReads, AFailedReadEndsTheBlockButTheOffsetStillBecomesTurns)
{
    ASSERT_TRUE(host.params().SetNumber(E(EmitterCycleOffset), 180));
    ASSERT_TRUE(host.params().SetNumber(E(EmitterAim), AimDisc));
    host.params().FailCheckout(E(EmitterLaunchSpeed), PF_Err_OUT_OF_MEMORY);
    EmitterSettings s;
    InitEmitterSettings(kSlot, &s);
    s.life_cycles = 0.25;  // a value below one is raised whatever happens
    host.params().FailCheckout(E(EmitterLifeCycles), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(ReadEmitterParams(in(), kSlot, &s), PF_Err_OUT_OF_MEMORY);
    EXPECT_DOUBLE_EQ(s.life_cycles, 1.0);
    EXPECT_DOUBLE_EQ(s.cycle_offset, 0.0);  // not read: the default 0 turns
    EXPECT_EQ(s.aim, AimUniform);           // after the failure: the default

    // An error code of 0 lifts the refusal. The launch speed is still refused, so the second read
    // fails later in the block.
    host.params().FailCheckout(E(EmitterLifeCycles), 0);
    // Starting from defaults again keeps values of the first pass from being mistaken for newly
    // read ones.
    InitEmitterSettings(kSlot, &s);
    EXPECT_EQ(ReadEmitterParams(in(), kSlot, &s), PF_Err_OUT_OF_MEMORY);
    // 180 degrees is 180 / 360 = 0.5 turns; a second division would leave a value near 0.0014.
    EXPECT_DOUBLE_EQ(s.cycle_offset, 0.5);  // read before the failure, divided once
    EXPECT_EQ(s.aim, AimUniform);
    host.params().FailCheckout(E(EmitterLaunchSpeed), 0);
}

TEST_F(EmitterReads, ConstantRateWindowWithAndWithoutAnEarlyShutter)
{
    // Rate 150, lifetime 3 s at frame 100: one particle every 0.2 units.
    const Window plain = ReadWindow(Timing());
    // 30 units per second divided by 150 particles per second.
    EXPECT_DOUBLE_EQ(plain.summary.emission_interval, 0.2);
    // The look-back starts at 100 − 90 = 10, where 10 / 0.2 = 50 particles have been emitted; one
    // index of margin gives 49. At the frame it is 100 / 0.2 = 500, and the margin on that side
    // gives 501.
    EXPECT_EQ(plain.summary.first_index, 49);
    EXPECT_EQ(plain.summary.last_index, 501);
    // The grid runs from step 8 to step 102: two steps before the look-back start at 10 and two
    // past the frame.
    EXPECT_EQ(plain.summary.first_step, 8);
    EXPECT_EQ(plain.summary.step_count, 95);
    EXPECT_EQ(plain.settings.history_steps, 94);
    EXPECT_EQ(plain.remapped, 0);
    EXPECT_EQ(plain.settings.lifetime_varies, 0);
    EXPECT_EQ(plain.settings.rate_varies, 0);

    // A half-frame shutter opening half a frame before the frame: the look-back
    // starts 0.5 units earlier (two more particles), the shutter ends at the frame.
    const Window early = ReadWindow(Timing(0.5, -0.5));
    // The look-back now starts at 9.5, and 9.5 / 0.2 = 47.5 rounds up to 48, less one for the
    // margin.
    EXPECT_EQ(early.summary.first_index, 47);
    EXPECT_EQ(early.summary.last_index, 501);
}

// A varying rate has no constant interval, so indices come from the running count of particles.
// The window's ends are that count at times 10 and 100, each widened by one index.
TEST_F(EmitterReads, KeyframedRateIsIntegratedFromTimeZero)
{
    // Rate rises from 0 to 300 over 10 s: 15 t² particles by t seconds.
    ASSERT_TRUE(host.params().AddKeyframe(E(EmitterRate), 0, 30, Number(0)));
    ASSERT_TRUE(host.params().AddKeyframe(E(EmitterRate), 300, 30, Number(300)));
    const Window w = ReadWindow(Timing());
    EXPECT_EQ(w.settings.rate_varies, 1);
    EXPECT_EQ(w.summary.rate_integrated, 1);
    // The rate at the frame itself, 300 × 100 / 300; the counts below come from the integral, not
    // from this value.
    EXPECT_DOUBLE_EQ(w.summary.rate, 100.0);
    // With a time step of 1 a step number is also a time in units, so dividing by 30 gives
    // seconds.
    const double g = w.summary.first_step;
    EXPECT_NEAR(w.summary.count_at_first_step, 15.0 * (g / 30) * (g / 30), 1e-9);
    EXPECT_EQ(w.summary.first_index, 1);    // ⌈15 (1/3)²⌉ − 1
    EXPECT_EQ(w.summary.last_index, 167);   // ⌊15 (10/3)²⌋ + 1
}

TEST_F(EmitterReads, TimeMultiplierRemapsTheFrameAndLooksBackTheWholeHistory)
{
    // Both places need the 0.5: the parameter is what reads at past times return, while the timing
    // carries the value at the frame.
    ASSERT_TRUE(host.params().SetNumber(TimeMultiplier, 0.5));
    const Window w = ReadWindow(Timing(0, 0, 0.5));
    EXPECT_EQ(w.remapped, 1);
    // The multiplier differs from 1 but has no keyframes, so time is remapped although nothing
    // varies.
    EXPECT_EQ(w.settings.time_multiplier_varies, 0);
    EXPECT_EQ(w.settings.history_steps, 4096);
    // Half speed: particles born up to 6 s before the frame are alive.
    EXPECT_EQ(w.summary.first_index, 0);
}

TEST_F(EmitterReads, LightEmitterWithoutACompositionHasNoLights)
{
    // The host does not say which layer the effect is on: no lights are listed.
    ASSERT_TRUE(host.params().SetNumber(E(EmitterEmitsFrom), EmitsFromLights));
    const Window w = ReadWindow(Timing());
    // The window depends on rate and lifetime, so it is there even when no light is found to emit
    // from.
    EXPECT_GT(w.summary.step_count, 0);
    EXPECT_EQ(w.summary.light_count, 0);
}

TEST_F(EmitterReads, LayerEmitterWithoutALayerHasSamplesButNoFrames)
{
    ASSERT_TRUE(host.params().SetNumber(E(EmitterEmitsFrom), EmitsFromLayer));
    const Window w = ReadWindow(Timing());
    // The prepared flag tells only that the emitter needs layer frames; whether there are any to
    // use is told by the valid field.
    EXPECT_EQ(w.settings.layer_frames_prepared, 1);
    EXPECT_EQ(w.settings.layer_frames.valid, 0);
    EXPECT_EQ(w.summary.layer_samples, 1);
}

// Both keyframe pairs are linear over 150 units, so each step has a value that can be worked out:
// 300 / 150 = 2 in x, −30 / 150 = −0.2 in z and 90 / 150 = 0.6 degrees of rotation per unit.
TEST_F(EmitterReads, StepsFollowAKeyframedPositionAndRotation)
{
    auto& p = host.params();
    ParamValue a, b;
    a.v[0] = 0, a.v[1] = 50, a.v[2] = 0;
    b.v[0] = 300, b.v[1] = 50, b.v[2] = -30;
    ASSERT_TRUE(p.AddKeyframe(E(EmitterPosition), 0, 30, a));
    ASSERT_TRUE(p.AddKeyframe(E(EmitterPosition), 150, 30, b));
    ASSERT_TRUE(p.AddKeyframe(E(EmitterZRotation), 0, 30, Number(0)));
    ASSERT_TRUE(p.AddKeyframe(E(EmitterZRotation), 150, 30, Number(90)));
    ASSERT_TRUE(p.SetNumber(E(EmitterAim), AimOutward));  // on a point: all directions
    // The same timing must serve the window and the sampling, because the step grid was laid out
    // from it.
    const FrameTiming timing = Timing();
    Window w = ReadWindow(timing);
    ASSERT_GT(w.summary.step_count, 2);

    // The caller provides the memory, one record per step, so the window has to be known before
    // the buffer can be sized.
    std::vector<EmitterStepRecord> records(size_t(w.summary.step_count));
    // The sampling takes the settings of every slot; only the slot under test is filled in.
    EmitterSettings all[kEmitterSlots] = {};
    all[kSlot] = w.settings;
    SuiteHolder suites(host.in_data().pica_basicP);
    ASSERT_EQ(SampleEmitterSteps(in(), suites, reinterpret_cast<uint8_t*>(records.data()), kSlot, timing, w.settings,
                                 &w.summary, 0, all),
              PF_Err_NONE);
    for (int32_t i = 0; i < w.summary.step_count; ++i) {
        // The grid ends two steps past frame 100, well before the last key at 150, so no step
        // falls where the values are held and the slope is the same throughout.
        const double t = double(EmitterStepTime(w.summary.first_step, i, 1));
        const EmitterStepRecord& r = records[size_t(i)];
        EXPECT_NEAR(r.position[0], 2.0 * t, 1e-3) << i;  // 300 over 150 units
        EXPECT_NEAR(r.position[2], -0.2 * t, 1e-3) << i;
        // The parameter is in degrees and the record in radians, hence the factor π / 180.
        EXPECT_NEAR(r.rotation[2], t * 0.6 * 0.017453292519943295, 1e-5) << i;
        EXPECT_NEAR(r.velocity[0], 2.0f, 1e-3) << i;  // per step
        EXPECT_EQ(r.aim_radial_sign, 0.0f) << i;
        // A lower cosine of −1 reaches the direction opposite to the aim, so no direction is cut
        // off.
        EXPECT_EQ(r.aim_lower_cosine, -1.0f) << i;
    }
    EXPECT_EQ(w.summary.rotated, 1);
    EXPECT_EQ(w.summary.rotation_varies, 1);
}

TEST_F(EmitterReads, LightEmitterStepsHoldTheLightsPresentAtEachStep)
{
    // Lights of the composition, listed by hand: the host does not yet say
    // which composition the effect is in.
    auto& project = host.project();
    headless::Composition* comp = project.NewComposition("Main", 640, 360, 30, 1, 10);
    headless::Layer* spot = project.AddLight(comp, "Spot", AEGP_LightType_SPOT);
    headless::Layer* bulb = project.AddLight(comp, "Bulb", AEGP_LightType_POINT);
    headless::SetLayerStream(bulb, AEGP_LayerStream_POSITION, 5, 6, 7);
    // 3.2 s × 30 units per second = 96, which lies inside the grid, so the test sees steps both
    // with and without the spot light.
    spot->in_point = 3.2;  // present from step 96 on
    // 10 s is time 300, past the end of the grid, so the spot does not leave again.
    spot->out_point = 10;

    ASSERT_TRUE(host.params().SetNumber(E(EmitterEmitsFrom), EmitsFromLights));
    const FrameTiming timing = Timing();
    Window w = ReadWindow(timing);
    const int32_t count = w.summary.step_count;
    ASSERT_GT(count, 0);
    // These entries are written after ReadWindow, whose own listing finds no lights here. The spot
    // comes first, so its absence shows as the bulb moving up.
    w.settings.light_layers[0] = reinterpret_cast<AEGP_LayerH>(spot);
    w.settings.light_layers[1] = reinterpret_cast<AEGP_LayerH>(bulb);
    w.summary.light_count = 2;

    // Step records, then the light records, as the frame state lays them out.
    const size_t steps_bytes = sizeof(EmitterStepRecord) * size_t(count);
    // Room for both lights at every step, even at those where only one is present.
    std::vector<uint8_t> frame(steps_bytes + sizeof(LightRecord) * size_t(2 * count));
    w.summary.step_records_offset = 0;
    w.summary.light_records_offset = steps_bytes;
    EmitterSettings all[kEmitterSlots] = {};
    all[kSlot] = w.settings;
    SuiteHolder suites(host.in_data().pica_basicP);
    ASSERT_EQ(SampleEmitterSteps(in(), suites, frame.data(), kSlot, timing, w.settings, &w.summary, 0, all),
              PF_Err_NONE);
    const auto* records = reinterpret_cast<const EmitterStepRecord*>(frame.data());
    const auto* lights = reinterpret_cast<const LightRecord*>(frame.data() + steps_bytes);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = EmitterStepTime(w.summary.first_step, i, 1);
        const bool spot_on = t >= 96;
        ASSERT_EQ(records[i].light_count, spot_on ? 2 : 1) << t;
        // The lights present move up in the order of the settings.
        const LightRecord& first = lights[2 * i];
        EXPECT_EQ(first.type, spot_on ? EmitterLightSpot : EmitterLightPoint) << t;
        // The bulb is second while the spot is present and first before that; its fixed position
        // of 5, 6, 7 confirms that the whole record moved with it.
        const LightRecord& last = lights[2 * i + (spot_on ? 1 : 0)];
        EXPECT_EQ(last.type, EmitterLightPoint) << t;
        EXPECT_FLOAT_EQ(last.position[0], 5.0f) << t;
        EXPECT_FLOAT_EQ(last.position[2], 7.0f) << t;
    }
    EXPECT_EQ(w.summary.emits_from_lights, 1);
}

// Between the keys at 0 and 60 the rate at 45 is 100 + 100 × 45 / 60 = 175. Times outside the keys
// take the value of the nearest one.
TEST_F(EmitterReads, ValuesAtPastStepsWithTheirFallbacks)
{
    auto& p = host.params();
    ASSERT_TRUE(p.AddKeyframe(E(EmitterRate), 0, 30, Number(100)));
    ASSERT_TRUE(p.AddKeyframe(E(EmitterRate), 60, 30, Number(200)));
    ASSERT_TRUE(p.SetNumber(E(EmitterInheritMotion), -50));
    struct Case {
        const char* name;
        A_long index;
        int64_t time;
        double expected;
    } cases[] = {
        {"between keys", E(EmitterRate), 45, 175.0},
        {"before time 0: at 0", E(EmitterRate), -300, 100.0},
        {"far past 32 bits: held after the last key", E(EmitterRate), int64_t(1) << 40, 200.0},
        {"negative values are raised to 0", E(EmitterInheritMotion), 10, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParamValueAtStep(in(), c.index, c.time, -1.0), c.expected) << c.name;
    p.FailCheckout(E(EmitterRate), PF_Err_OUT_OF_MEMORY);
    // A refused read returns the caller's fallback, here a positive number that no key could
    // produce at this time.
    EXPECT_DOUBLE_EQ(ParamValueAtStep(in(), E(EmitterRate), 45, 123.0), 123.0);
    p.FailCheckout(E(EmitterRate), 0);
}

// Refusing the suite must be harmless in both places that need it: the listing finds no lights,
// and the sampling leaves each step's count at 0 without returning an error.
TEST_F(EmitterReads, AHostRefusingTheLightSuiteLeavesEveryStepWithoutLights)
{
    auto& project = host.project();
    headless::Composition* comp = project.NewComposition("Main", 640, 360, 30, 1, 10);
    headless::Layer* bulb = project.AddLight(comp, "Bulb", AEGP_LightType_POINT);
    // Refused before ReadWindow, so that the listing meets the refusal too.
    host.suites().Refuse(kAEGPLightSuite);

    ASSERT_TRUE(host.params().SetNumber(E(EmitterEmitsFrom), EmitsFromLights));
    const FrameTiming timing = Timing();
    Window w = ReadWindow(timing);
    EXPECT_EQ(w.summary.light_count, 0);  // the listing gives up
    const int32_t count = w.summary.step_count;
    ASSERT_GT(count, 0);
    // Puts an existing light into the settings by hand, so the sampling has one to ask about and
    // the empty steps come from the refusal, not from an empty list.
    w.settings.light_layers[0] = reinterpret_cast<AEGP_LayerH>(bulb);
    w.summary.light_count = 1;
    const size_t steps_bytes = sizeof(EmitterStepRecord) * size_t(count);
    std::vector<uint8_t> frame(steps_bytes + sizeof(LightRecord) * size_t(count));
    w.summary.light_records_offset = steps_bytes;
    EmitterSettings all[kEmitterSlots] = {};
    all[kSlot] = w.settings;
    SuiteHolder suites(host.in_data().pica_basicP);
    ASSERT_EQ(SampleEmitterSteps(in(), suites, frame.data(), kSlot, timing, w.settings, &w.summary, 0, all),
              PF_Err_NONE);
    const auto* records = reinterpret_cast<const EmitterStepRecord*>(frame.data());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(records[i].light_count, 0) << i;
    // The listed light alone does not set this flag; in the test with readable lights it ends up
    // as 1.
    EXPECT_EQ(w.summary.emits_from_lights, 0);
}

}  // namespace
