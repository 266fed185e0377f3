// Emitter step records from the values of each step, the passes over all
// steps, child emitter settings, light records, layer emitter frames and the
// colour of the light that emitted a particle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/emitter_steps.h"
#include "scene/look_choice.h"

namespace {

// Frames are counted in units where time_step 1 at time_scale 30 is a thirtieth of a second, so
// current_time 100 is also step 100. The two downsample factors differ on purpose: a test that
// scales a position by the wrong axis gets a visibly different number.
FrameTiming Timing()
{
    FrameTiming t{};
    t.time_step = 1;
    t.time_scale = 30.0;
    t.current_time = 100.0;
    t.history_limit = 4092.0;
    t.time_multiplier = 1.0;
    t.downsample_x = 0.5f;
    t.downsample_y = 0.25f;
    return t;
}

// Box sizes and sphere values are all filled in whatever emits_from says, so a test can tell
// whether a size was dropped because of the shape or was never there. Several inputs lie outside
// their range (launch_speed −5, height −1) to exercise the limits, and percentages are whole
// numbers: 50 becomes 0.5 in a record.
EmitterSettings Settings(int32_t emits_from)
{
    EmitterSettings s{};
    s.active = 1;
    s.emission = EmissionContinuous;
    s.rate = 150;
    s.lifetime = 3;
    s.life_cycles = 2;
    s.launch_speed = -5;  // raised to 0
    s.launch_speed_variation = 50;
    s.inherit_motion = 25;
    s.inherit_fluid_motion = 10;
    s.rotation_x = 90;
    s.aim = AimDirectional;
    s.aim_spread = 50;
    s.emits_from = emits_from;
    s.width = 100;
    s.height = -1;
    s.depth = 30;
    s.sphere_radius = 40;
    s.sphere_shell = 40;
    return s;
}

// The lifetime here is already in steps: 3 seconds from Settings() at 30 steps per second give 90.
// None of the flags for varying or integrated values is set, so a test has to switch on each one
// it depends on.
EmitterSummary Summary()
{
    EmitterSummary s{};
    s.active = 1;
    s.step_count = 4;
    s.lifetime = 90;
    s.rate = 150;
    s.parent = -1;
    return s;
}

// --- Aim cones -------------------------------------------------------------------------------

TEST(AimConeFromMode, ConesOfEveryMode)
{
    // The expected cosines are built from the same rounded float angles as the results, because
    // the checks below compare exactly. The cosine of half of 3.1415927f is a tiny non-zero
    // number, so a literal 0 would not match it.
    const float c90 = std::cos(0.5f * 3.1415927f);
    const float c45 = std::cos(0.5f * 1.5707964f);
    // Spread is a fraction from 0 to 1. For Directional it scales a half-angle of up to 180°, so
    // 0.5 gives 90°; for Bidirectional the half-angle goes up to 90°, so 0.5 gives 45° and 1
    // covers both hemispheres. Disc uses the spread directly as a band of cosines around 0, so
    // 0.25 gives −0.25 to 0.25.
    struct Case {
        int32_t aim;
        float spread;
        AimCone cone;
    } cases[] = {
        {AimUniform, 0.5f, {-1, 1, 0, 0}},
        {AimDirectional, 0.5f, {c90, 1, 0, 0}},
        {AimDirectional, 0.0f, {1, 1, 0, 0}},
        {AimDirectional, 1.0f, {-1, 1, 0, 0}},
        {AimDirectional, 3.0f, {-1, 1, 0, 0}},   // clamped to 1
        {AimBidirectional, 0.5f, {c45, 1, 1, 0}},
        {AimBidirectional, 1.0f, {0, 1, 1, 0}},
        {AimDisc, 0.25f, {-0.25f, 0.25f, 0, 0}},
        {AimDisc, -1.0f, {0, 0, 0, 0}},          // clamped to 0
        {AimOutward, 0.5f, {c90, 1, 0, 1}},
        {AimInward, 0.5f, {c90, 1, 0, -1}},
        {42, 0.5f, {c90, 1, 0, 0}},              // unknown: Directional
    };
    for (const Case& c : cases) {
        const AimCone got = AimConeFromMode(c.aim, c.spread);
        EXPECT_EQ(got.lower_cosine, c.cone.lower_cosine) << c.aim << " " << c.spread;
        EXPECT_EQ(got.upper_cosine, c.cone.upper_cosine) << c.aim << " " << c.spread;
        EXPECT_EQ(got.both_ways, c.cone.both_ways) << c.aim << " " << c.spread;
        EXPECT_EQ(got.radial_sign, c.cone.radial_sign) << c.aim << " " << c.spread;
    }
}

// --- One step ---------------------------------------------------------------------------------

TEST(EmitterStep, FrameTimeValuesWhereTheHostGivesNone)
{
    // With no present bits set, each value has to come from the frame settings, the timing, the
    // summary or the previous step.
    const EmitterSettings s = Settings(EmitsFromBox);
    EmitterStepRecord previous{};
    previous.position[0] = 7;
    previous.position[1] = 8;
    previous.position[2] = 9;
    EmitterStepValues none{};
    EmitterStepRecord r{};
    // The returned kinds are the shape and aim that hold for this step. SetStepAimCone takes them
    // later, so they must come from the same step as the record.
    const StepKinds kinds = FillEmitterStep(Timing(), s, Summary(), none, &previous, &r);
    EXPECT_EQ(kinds.emits_from, EmitsFromBox);
    EXPECT_EQ(kinds.aim, AimDirectional);
    // A carried position is copied as it stands. It is already in the record's scale, and dividing
    // it by the downsample factors again would move a resting emitter further at every step.
    EXPECT_EQ(r.position[0], 7.0f);  // carried from the previous step
    EXPECT_EQ(r.position[2], 9.0f);
    EXPECT_FLOAT_EQ(r.rotation[0], 1.5707964f);
    EXPECT_EQ(r.launch_speed, 0.0f);
    EXPECT_EQ(r.speed_variation, 0.5f);
    EXPECT_EQ(r.inherit_motion, 0.25f);
    EXPECT_FLOAT_EQ(r.inherit_fluid_motion, 0.1f);
    // Width and depth pass through, while the height of −1 is raised to 0. The radius stays 0
    // although the settings hold 40, because a box does not use it.
    EXPECT_EQ(r.box_size[0], 100.0f);
    EXPECT_EQ(r.box_size[1], 0.0f);
    EXPECT_EQ(r.box_size[2], 30.0f);
    EXPECT_EQ(r.sphere_radius, 0.0f);
    EXPECT_EQ(r.shell_exponent, 1.0f / 3.0f);
    EXPECT_EQ(r.lifetime, 90.0f);
    EXPECT_EQ(r.life_cycles, 2.0f);
    EXPECT_EQ(r.simulation_time, 1.0f);
    // The rate stays at 150 per second here; turning rates into a running count is left to a later
    // pass over all steps.
    EXPECT_EQ(r.rate_or_count, 150.0);

    // Step 0 starts at the origin.
    EmitterStepRecord first{};
    FillEmitterStep(Timing(), s, Summary(), none, nullptr, &first);
    EXPECT_EQ(first.position[0], 0.0f);
}

TEST(EmitterStep, HostValuesReplaceTheFrameTimeValues)
{
    // A host value for lifetime, life cycles or rate is used only when the summary marks it as
    // varying or integrated. The present bit alone is not enough, which the last part of this test
    // checks with the same values.
    EmitterSummary summary = Summary();
    summary.lifetime_varies = 1;
    summary.life_cycles_vary = 1;
    summary.rate_integrated = 1;
    EmitterStepValues v{};
    // Sets every present bit, so fields of v left at zero count as real host values as well.
    v.present = ~0u;
    v.position[0] = 10;
    v.position[1] = 10;
    v.position[2] = 10;
    // 200 seconds at 30 steps per second are 6000 steps, more than the history limit of 4092, so
    // the record gets 4092.
    v.lifetime = 200;       // beyond K
    v.life_cycles = 0.5;    // raised to 1
    v.rotation[2] = 180;
    v.launch_speed = 12;
    v.speed_variation = 10;
    v.inherit_motion = 0;
    v.inherit_fluid_motion = 100;
    v.aim = AimOutward;
    v.emits_from = EmitsFromSphere;
    v.time_multiplier = -2;
    v.rate = -4;            // raised to 0
    v.sphere_radius = 60;
    v.sphere_shell = 25;
    EmitterStepRecord r{};
    const StepKinds kinds = FillEmitterStep(Timing(), Settings(EmitsFromPoint), summary, v, nullptr, &r);
    EXPECT_EQ(kinds.emits_from, EmitsFromSphere);
    EXPECT_EQ(kinds.aim, AimOutward);
    // Host positions are divided by the downsample factors: 10 / 0.5 = 20 in x and 10 / 0.25 = 40
    // in y. Depth uses the y factor, so z is 40 too.
    EXPECT_EQ(r.position[0], 20.0f);
    EXPECT_EQ(r.position[1], 40.0f);
    EXPECT_EQ(r.position[2], 40.0f);
    EXPECT_EQ(r.lifetime, 4092.0f);
    EXPECT_EQ(r.life_cycles, 1.0f);
    EXPECT_FLOAT_EQ(r.rotation[2], 3.1415927f);
    EXPECT_EQ(r.launch_speed, 12.0f);
    EXPECT_EQ(r.inherit_motion, 0.0f);
    EXPECT_EQ(r.inherit_fluid_motion, 1.0f);
    // A negative multiplier is kept, unlike a negative rate. The field holds the raw multiplier
    // until IntegrateSimulationTime replaces it with a time span.
    EXPECT_EQ(r.simulation_time, -2.0f);
    EXPECT_EQ(r.rate_or_count, 0.0);
    EXPECT_EQ(r.box_size[0], 0.0f);  // not a box at this step
    EXPECT_EQ(r.sphere_radius, 60.0f);
    // The expected exponents follow (1 − shell / 100) / 3: a shell of 25 gives 0.75 / 3 = 0.25,
    // the 40 in Settings() gives 0.2, and 0 gives the 1/3 seen for shapes that are not spheres.
    EXPECT_EQ(r.shell_exponent, 0.25f);

    // Values the summary says do not vary are not taken.
    EmitterStepRecord plain{};
    FillEmitterStep(Timing(), Settings(EmitsFromPoint), Summary(), v, nullptr, &plain);
    EXPECT_EQ(plain.lifetime, 90.0f);
    EXPECT_EQ(plain.life_cycles, 2.0f);
    EXPECT_EQ(plain.rate_or_count, 150.0);
}

// The shape can change from step to step, so sizes are chosen by the step's emits_from. Frame
// sizes count only if the settings have a shape that uses them, and a size from the step counts
// only if the step's shape does.
TEST(EmitterStep, ShapeFollowsTheStepsEmitsFrom)
{
    struct Case {
        const char* what;
        int32_t settings_from, step_from;
        uint32_t present;
        float box[3];
        float radius, shell;
    } cases[] = {
        {"box keeps frame sizes", EmitsFromBox, EmitsFromBox, 0, {100, 0, 30}, 0, 1.0f / 3.0f},
        {"box at the step only: frame sizes are 0", EmitsFromPoint, EmitsFromBox, StepHasWidth, {70, 0, 0}, 0,
         1.0f / 3.0f},
        {"layer takes only its depth", EmitsFromBox, EmitsFromLayer, StepHasLayerDepth | StepHasWidth, {0, 0, 15}, 0,
         1.0f / 3.0f},
        {"point has no extent", EmitsFromBox, EmitsFromPoint, StepHasWidth, {0, 0, 0}, 0, 1.0f / 3.0f},
        {"sphere from the settings", EmitsFromSphere, EmitsFromSphere, 0, {0, 0, 0}, 40, 0.2f},
    };
    for (const Case& c : cases) {
        EmitterStepValues v{};
        // StepHasEmitsFrom is added to each case so that step_from always overrides the settings.
        // Width and layer depth are always filled in below, and the present bits alone decide
        // whether they may be used.
        v.present = c.present | StepHasEmitsFrom;
        v.emits_from = c.step_from;
        v.width = 70;
        v.layer_depth = 15;
        EmitterStepRecord r{};
        FillEmitterStep(Timing(), Settings(c.settings_from), Summary(), v, nullptr, &r);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.box_size[k], c.box[k]) << c.what << " " << k;
        EXPECT_EQ(r.sphere_radius, c.radius) << c.what;
        EXPECT_FLOAT_EQ(r.shell_exponent, c.shell) << c.what;
    }
}

// Outward needs a centre to point away from. A point, or a layer without a map, offers no such
// direction, so the cone opens to −1..1 with no radial sign instead of keeping the 90° half-angle
// that the 50 % spread would give.
TEST(EmitterStep, OutwardNeedsAnExtent)
{
    struct Case {
        const char* what;
        int32_t emits_from;
        uint8_t layer_map;
        float radial;
        float lower;
    } cases[] = {
        {"point: all directions", EmitsFromPoint, 0, 0, -1},
        {"sphere: outward", EmitsFromSphere, 0, 1, std::cos(0.5f * 3.1415927f)},
        {"box: outward", EmitsFromBox, 0, 1, std::cos(0.5f * 3.1415927f)},
        {"layer without map: all directions", EmitsFromLayer, 0, 0, -1},
        {"layer with map: outward", EmitsFromLayer, 1, 1, std::cos(0.5f * 3.1415927f)},
    };
    for (const Case& c : cases) {
        EmitterSettings s = Settings(c.emits_from);
        s.aim = AimOutward;
        EmitterStepValues none{};
        EmitterStepRecord r{};
        const StepKinds kinds = FillEmitterStep(Timing(), s, Summary(), none, nullptr, &r);
        // Runs after FillEmitterStep because it needs the kinds that call returns, and because it
        // only adds the aim fields to the record already filled.
        SetStepAimCone(s, none, kinds, c.layer_map, &r);
        EXPECT_EQ(r.aim_radial_sign, c.radial) << c.what;
        EXPECT_EQ(r.aim_lower_cosine, c.lower) << c.what;
        EXPECT_EQ(r.aim_upper_cosine, 1.0f) << c.what;
    }

    // The step's spread replaces the frame's unless the aim is Uniform.
    EmitterSettings s = Settings(EmitsFromPoint);
    EmitterStepValues v{};
    v.present = StepHasAimSpread;
    v.aim_spread = 0;
    EmitterStepRecord r{};
    // A step spread of 0 flattens the disc to the single cosine 0. The next call has no step
    // spread, falls back to the frame's 50 % and widens the lower bound to −0.5, which also shows
    // that the old cone is overwritten.
    SetStepAimCone(s, v, StepKinds{EmitsFromPoint, AimDisc}, 0, &r);
    EXPECT_EQ(r.aim_lower_cosine, 0.0f);
    EXPECT_EQ(r.aim_upper_cosine, 0.0f);
    SetStepAimCone(s, EmitterStepValues{}, StepKinds{EmitsFromPoint, AimDisc}, 0, &r);
    EXPECT_EQ(r.aim_lower_cosine, -0.5f);
}

// --- Passes over all steps ---------------------------------------------------------------------

std::vector<EmitterStepRecord> Steps(int32_t count, float multiplier)
{
    std::vector<EmitterStepRecord> steps(count);
    for (EmitterStepRecord& r : steps) {
        std::memset(static_cast<void*>(&r), 0, sizeof(r));
        r.simulation_time = multiplier;
    }
    return steps;
}

// The result is the simulated time from a step to the frame: positive before the frame, 0 at it,
// negative after it. With multiplier 2, step 96 lies four steps back and gets 4 × 2 = 8.
TEST(EmitterSteps, SimulationTimeUnderConstantMultipliers)
{
    // Steps 96..103 with the frame at 100.
    struct Case {
        float multiplier;
        float want[8];
    } cases[] = {
        {2.0f, {8, 6, 4, 2, 0, -2, -4, -6}},
        {-1.0f, {0, 0, 0, 0, 0, -1, -2, -3}},
        {1.0f, {4, 3, 2, 1, 0, -1, -2, -3}},
    };
    for (const Case& c : cases) {
        std::vector<EmitterStepRecord> steps = Steps(8, c.multiplier);
        IntegrateSimulationTime(steps.data(), 8, 96, 1, 100.0, c.multiplier);
        for (int j = 0; j < 8; ++j) EXPECT_EQ(steps[j].simulation_time, c.want[j]) << c.multiplier << " step " << j;
    }
}

TEST(EmitterSteps, SimulationTimeNeverDecreasesTowardsEarlierSteps)
{
    // Multipliers 1, 1, −3, 1, 1 at steps 0..4, frame at step 4: the backward
    // run cancels simulated time, but each step keeps the largest span.
    std::vector<EmitterStepRecord> steps = Steps(5, 1.0f);
    steps[2].simulation_time = -3.0f;
    // Each interval uses the mean of the multipliers at its two ends, times the step length of 10.
    // Between steps 2 and 3 that is (−3 + 1) / 2 × 10 = −10, and the same holds between steps 1
    // and 2.
    IntegrateSimulationTime(steps.data(), 5, 0, 10, 40.0, 1.0);
    // Step 3: 10; step 2: 10 − 10 = 0 → keeps 10; step 1: 0 − 10 → keeps 10;
    // step 0: 10 → still 10 (the span from step 3 to the frame).
    const float want[5] = {10, 10, 10, 10, 0};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(steps[j].simulation_time, want[j]) << j;
}

// Each interval adds the mean of its two rates divided by the time scale: (30 + 30) / 2 / 30 = 1,
// then (30 + 90) / 2 / 30 = 2, then (90 + 0) / 2 / 30 = 1.5, giving totals of 0, 1, 3 and 4.5.
// Results replace the rates in the same field, so a step's rate is still needed after its total is
// known.
TEST(EmitterSteps, EmittedCountFromRates)
{
    std::vector<EmitterStepRecord> steps = Steps(4, 1.0f);
    const double rates[4] = {30, 30, 90, 0};
    for (int j = 0; j < 4; ++j) steps[j].rate_or_count = rates[j];
    IntegrateEmittedCount(steps.data(), 4, 1, 30.0);
    EXPECT_EQ(steps[0].rate_or_count, 0.0);
    EXPECT_EQ(steps[1].rate_or_count, 1.0);
    EXPECT_EQ(steps[2].rate_or_count, 3.0);
    EXPECT_EQ(steps[3].rate_or_count, 4.5);
}

// Velocity is the position difference between neighbouring steps over their distance in steps.
// Steps before time 0 are sampled at time 0, so neighbours can share a time; the difference then
// has to reach on to a step at another time, or the divisor would be 0.
TEST(EmitterSteps, VelocitiesSkipStepsClampedToTimeZero)
{
    // First step −1: steps 0 and 1 both lie at time 0.
    std::vector<EmitterStepRecord> steps = Steps(4, 1.0f);
    const float x[4] = {0, 0, 3, 9};
    for (int j = 0; j < 4; ++j) steps[j].position[0] = x[j];
    ComputeStepVelocities(steps.data(), 4, -1);
    EXPECT_EQ(steps[0].velocity[0], 3.0f);   // (step 2 − step 0) / 1
    EXPECT_EQ(steps[1].velocity[0], 3.0f);
    EXPECT_EQ(steps[2].velocity[0], 4.5f);   // (step 3 − step 1) / 2
    EXPECT_EQ(steps[3].velocity[0], 6.0f);   // (step 3 − step 2) / 1

    // A still emitter has no velocity.
    std::vector<EmitterStepRecord> still = Steps(3, 1.0f);
    for (EmitterStepRecord& r : still) r.position[1] = 5;
    ComputeStepVelocities(still.data(), 3, 10);
    for (const EmitterStepRecord& r : still) EXPECT_EQ(r.velocity[1], 0.0f);

    // Every step clamped to time 0: no movement to measure.
    std::vector<EmitterStepRecord> clamped = Steps(2, 1.0f);
    clamped[1].position[0] = 4;
    // Steps −5 and −4 both clamp to 0. The positions differ by 4, but with no time between them
    // the velocity stays 0 instead of becoming infinite.
    ComputeStepVelocities(clamped.data(), 2, -5);
    EXPECT_EQ(clamped[0].velocity[0], 0.0f);
}

TEST(EmitterSteps, SummaryFlagsOverAllSteps)
{
    std::vector<EmitterStepRecord> steps = Steps(3, 1.0f);
    EmitterSummary s = Summary();
    SetStepSummaryFlags(steps.data(), 3, 0, &s);
    EXPECT_EQ(s.box + s.sphere + s.radial_aim + s.inherit_motion + s.inherit_fluid_motion + s.rotated +
                  s.rotation_varies + s.emits_from_lights + s.layer_emission_usable,
              0);

    // Each property is set on only one step, spread over the first, middle and last, so a scan
    // that stops early or looks only at step 0 misses some flags.
    steps[1].box_size[2] = 1;
    steps[2].sphere_radius = 2;
    steps[0].aim_radial_sign = -1;
    steps[2].inherit_motion = 0.5f;
    steps[1].inherit_fluid_motion = 0.5f;
    steps[2].rotation[1] = 0.1f;
    steps[1].light_count = 2;
    s.light_count = 2;
    s.layer_samples = 1;
    // The handle points at the summary itself, not at real handle memory, so this works only as
    // long as the pass tests it for null and never locks or reads it.
    s.emission_maps = reinterpret_cast<PF_Handle>(&s);  // any non-null handle
    s.emission_map_capacity = 4;
    SetStepSummaryFlags(steps.data(), 3, 1, &s);
    EXPECT_EQ(s.box, 1);
    EXPECT_EQ(s.sphere, 1);
    EXPECT_EQ(s.radial_aim, 1);
    EXPECT_EQ(s.inherit_motion, 1);
    EXPECT_EQ(s.inherit_fluid_motion, 1);
    EXPECT_EQ(s.rotation_varies, 1);
    EXPECT_EQ(s.rotated, 1);
    EXPECT_EQ(s.emits_from_lights, 1);
    EXPECT_EQ(s.layer_emission_usable, 1);

    // A constant rotation is rotated without varying; no map buffer: not usable.
    for (EmitterStepRecord& r : steps) r.rotation[1] = 0.1f;
    s.emission_map_capacity = 0;
    // The second pass starts from flags already set to 1. Flags must be recomputed rather than
    // only switched on, or rotation_varies and layer_emission_usable would stay 1.
    SetStepSummaryFlags(steps.data(), 3, 1, &s);
    EXPECT_EQ(s.rotation_varies, 0);
    EXPECT_EQ(s.rotated, 1);
    EXPECT_EQ(s.layer_emission_usable, 0);
    // The steps still report two lights, but a summary count of 0 turns light emission off.
    s.light_count = 0;
    SetStepSummaryFlags(steps.data(), 3, 1, &s);
    EXPECT_EQ(s.emits_from_lights, 0);
}

// --- Child emitters ----------------------------------------------------------------------------

TEST(OffspringRecord, ChildSettingsAtAStep)
{
    EmitterSettings child = Settings(EmitsFromParticles);
    child.burst_count = 2.5;
    child.burst_start = -1;
    child.burst_every = 0.5;
    child.parent_share = 150;
    const OffspringRecord frame = MakeOffspringRecord(child, OffspringValues{}, 30.0, 4092.0);
    EXPECT_EQ(frame.rate, 150.0f);
    EXPECT_EQ(frame.lifetime, 90.0f);
    EXPECT_EQ(frame.launch_speed, 0.0f);
    EXPECT_EQ(frame.speed_variation, 0.5f);
    EXPECT_EQ(frame.inherit_motion, 0.25f);
    EXPECT_EQ(frame.aim_lower_cosine, std::cos(0.5f * 3.1415927f));
    EXPECT_EQ(frame.aim_both_ways, 0.0f);
    EXPECT_EQ(frame.life_cycles, 2.0f);
    EXPECT_EQ(frame.burst_start, 0.0f);
    EXPECT_EQ(frame.burst_every, 15.0f);
    EXPECT_EQ(frame.parent_share, 1.0f);
    // The count is whole and 2.5 rounds up to 3.
    EXPECT_EQ(frame.burst_count, 3);

    OffspringValues v{};
    v.present = ~0u;
    v.rate = -1;
    v.lifetime = 1000;     // limited to K
    v.launch_speed = 4;
    v.life_cycles = 0;
    v.burst_count = 0;     // at least one
    v.burst_start = 2;
    v.burst_every = 0;
    v.parent_share = 40;
    v.aim = AimInward;     // no radial aim for offspring
    v.aim_spread = 0;
    const OffspringRecord r = MakeOffspringRecord(child, v, 30.0, 4092.0);
    EXPECT_EQ(r.rate, 0.0f);
    EXPECT_EQ(r.lifetime, 4092.0f);
    EXPECT_EQ(r.launch_speed, 4.0f);
    EXPECT_EQ(r.life_cycles, 1.0f);
    EXPECT_EQ(r.burst_count, 1);
    EXPECT_EQ(r.burst_start, 60.0f);
    EXPECT_EQ(r.burst_every, 0.0f);
    EXPECT_FLOAT_EQ(r.parent_share, 0.4f);
    // Inward would need a radial direction, so the cone opens to all directions and the spread of
    // 0, which would otherwise give a single direction, has no effect.
    EXPECT_EQ(r.aim_lower_cosine, -1.0f);
    EXPECT_EQ(r.aim_upper_cosine, 1.0f);
}

// --- Light records -------------------------------------------------------------------------------

LightLayerValues Light(int32_t type)
{
    LightLayerValues v{};
    v.host_light_type = type;
    for (int k = 0; k < 16; ++k) v.layer_to_world[k] = (k % 5 == 0) ? 1.0 : 0.0;
    v.layer_to_world[8] = 0;
    v.layer_to_world[9] = 3;
    v.layer_to_world[10] = 4;
    v.layer_to_world[12] = 10;
    v.layer_to_world[13] = 20;
    v.layer_to_world[14] = 30;
    return v;
}

TEST(LightRecord, FromTheLightLayersValues)
{
    LightRecord r;
    ASSERT_TRUE(MakeLightRecord(Light(2), &r));
    EXPECT_EQ(r.type, EmitterLightPoint);
    EXPECT_EQ(r.position[0], 10.0f);
    EXPECT_EQ(r.position[2], 30.0f);
    EXPECT_FLOAT_EQ(r.axis[1], 0.6f);
    EXPECT_FLOAT_EQ(r.axis[2], 0.8f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.colour[k], 1.0f);  // white at 100 % without values
    EXPECT_EQ(r.cone_cosine, -1.0f);

    LightLayerValues dim = Light(0);
    dim.has_intensity = 1;
    dim.intensity = 50;
    dim.has_colour = 1;
    // Alpha comes first in the host colour, so red, green and blue are elements 1 to 3. At 50 %
    // intensity 1, 0.5 and 0 become 0.5, 0.25 and 0.
    dim.colour[0] = 1;
    dim.colour[1] = 1;
    dim.colour[2] = 0.5;
    dim.colour[3] = 0;
    dim.layer_to_world[9] = 0;
    dim.layer_to_world[10] = 0;
    ASSERT_TRUE(MakeLightRecord(dim, &r));
    EXPECT_EQ(r.type, EmitterLightParallel);
    EXPECT_EQ(r.colour[0], 0.5f);
    EXPECT_EQ(r.colour[1], 0.25f);
    EXPECT_EQ(r.colour[2], 0.0f);
    EXPECT_EQ(r.axis[2], 1.0f);  // a zero axis points along z

    LightLayerValues bright = Light(2);
    bright.has_intensity = 1;
    bright.intensity = 300;
    ASSERT_TRUE(MakeLightRecord(bright, &r));
    EXPECT_EQ(r.colour[0], 1.0f);  // clamped

    EXPECT_FALSE(MakeLightRecord(Light(3), &r));  // ambient
    EXPECT_FALSE(MakeLightRecord(Light(-1), &r));
}

// The host angle is the full opening of the cone and the record stores the cosine of half of it.
// Angles are limited to 0..360, so 720 acts like 360 (cosine −1) and −20 like 0 (cosine 1).
TEST(LightRecord, SpotConeCosines)
{
    struct Case {
        uint8_t has;
        double angle;
        float cosine;
    } cases[] = {
        {0, 0, float(std::cos(45.0 * double(3.1415927f) / 180.0))},  // 90° when it cannot be read
        {1, 90, float(std::cos(45.0 * double(3.1415927f) / 180.0))},
        {1, 360, -1.0f},
        {1, 720, -1.0f},
        {1, -20, 1.0f},
    };
    for (const Case& c : cases) {
        LightLayerValues v = Light(1);
        v.has_cone_angle = c.has;
        v.cone_angle = c.angle;
        LightRecord r;
        ASSERT_TRUE(MakeLightRecord(v, &r));
        EXPECT_EQ(r.type, EmitterLightSpot);
        EXPECT_EQ(r.cone_cosine, c.cosine) << c.angle;
    }
}

// The arguments are time, start and duration, so the layer covers 1 up to 3 with the end excluded.
// Otherwise two layers that meet at time 3 would both count there.
TEST(LightRecord, LayerCoversItsTimeSpan)
{
    EXPECT_TRUE(LightLayerCoversTime(1.0, 1.0, 2.0));
    EXPECT_TRUE(LightLayerCoversTime(2.9, 1.0, 2.0));
    EXPECT_FALSE(LightLayerCoversTime(3.0, 1.0, 2.0));
    EXPECT_FALSE(LightLayerCoversTime(0.5, 1.0, 2.0));
}

// --- Layer emitter frames -------------------------------------------------------------------------

TEST(LayerEmitterFrames, HeldFramesOfStaticAndAnimatedSources)
{
    struct Case {
        const char* what;
        uint8_t still;
        int32_t first_step, steps, history;
        int32_t frame_step, first_held, held;
    } cases[] = {
        {"static source", 1, 500, 4096, 4096, 1, 500, 1},
        {"animated, full history", 0, 500, 4096, 4096, 9, 55, 456},
        {"animated, short history", 0, 8, 95, 94, 1, 8, 95},
        {"grid from −1", 0, -1, 4, 4, 1, 0, 3},
    };
    for (const Case& c : cases) {
        LayerEmitterFrames f;
        ClearLayerEmitterFrames(&f);
        PlanLayerEmitterFrames(c.still, c.first_step, c.steps, c.history, &f);
        EXPECT_EQ(f.valid, 1) << c.what;
        EXPECT_EQ(f.static_source, c.still) << c.what;
        EXPECT_EQ(f.frame_step, c.frame_step) << c.what;
        EXPECT_EQ(f.first_held_frame, c.first_held) << c.what;
        EXPECT_EQ(f.held_frames, c.held) << c.what;
        EXPECT_LE(f.held_frames, 496) << c.what;
    }
}

// --- Light colour ---------------------------------------------------------------------------------

// A frame-like record: the four summaries followed by one emitter's steps and lights.
struct LightFrame {
    EmitterSummary emitters[4];
    int32_t time_step;
    EmitterStepRecord steps[3];
    LightRecord lights[3 * 3];

    LightFrame()
    {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        time_step = 10;
        EmitterSummary& s = emitters[1];
        s.active = 1;
        s.emits_from_lights = 1;
        s.light_count = 3;
        s.first_step = 5;
        s.step_count = 3;
        s.step_records_offset = offsetof(LightFrame, steps);
        s.light_records_offset = offsetof(LightFrame, lights);
        for (int k = 0; k < 3; ++k) {
            steps[k].light_count = 3;
            for (int j = 0; j < 3; ++j) {
                LightRecord& l = lights[3 * k + j];
                l.colour[0] = float(j);        // red names the light
                l.colour[1] = float(k) * 0.5f; // green grows by step
            }
        }
    }
};

TEST(EmittingLightColor, LightByIndexBlendedBetweenSteps)
{
    LightFrame f;
    float c[3] = {-1, -1, -1};
    // Index 7 of three lights: light 1. Birth at time 62: step 6 (k = 1), u = 0.2.
    ASSERT_TRUE(EmittingLightColor(f, 62.0, MakeParticleId(1, 7), c));
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.5f + 0.5f * 0.2f);

    // Before the grid the first step is used, the fraction still from the birth's step.
    ASSERT_TRUE(EmittingLightColor(f, 23.0, MakeParticleId(1, 3), c));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1], 0.5f * 0.3f);

    // When the next step has a different light count, step k's colour alone.
    f.steps[2].light_count = 2;
    ASSERT_TRUE(EmittingLightColor(f, 65.0, MakeParticleId(1, 5), c));
    EXPECT_EQ(c[0], 2.0f);
    EXPECT_EQ(c[1], 0.5f);
}

// Each block builds a new frame and breaks one condition, so no failure can hide behind another.
// Birth 51 falls between steps 5 and 6, inside the grid, and would otherwise succeed.
TEST(EmittingLightColor, FalseWithoutLights)
{
    float c[3] = {-1, -1, -1};
    {
        LightFrame f;
        f.steps[0].light_count = 0;  // no light at the birth step
        EXPECT_FALSE(EmittingLightColor(f, 51.0, MakeParticleId(1, 0), c));
    }
    {
        LightFrame f;
        // A single step leaves no second one to blend with.
        f.emitters[1].step_count = 1;
        EXPECT_FALSE(EmittingLightColor(f, 51.0, MakeParticleId(1, 0), c));
    }
    {
        LightFrame f;
        f.emitters[1].emits_from_lights = 0;
        EXPECT_FALSE(EmittingLightColor(f, 51.0, MakeParticleId(1, 0), c));
    }
    {
        LightFrame f;
        EXPECT_FALSE(EmittingLightColor(f, 51.0, MakeParticleId(2, 0), c));  // another emitter
        // A NaN birth time has no step, so it must be turned away before it is converted to an
        // index.
        EXPECT_FALSE(EmittingLightColor(f, std::nan(""), MakeParticleId(1, 0), c));
    }
    EXPECT_EQ(c[0], -1.0f);  // untouched
}

}  // namespace

namespace {

// The time and count passes are optional, but velocities are computed in both runs. The frame at
// 100 is index 2 of steps 98 to 101.
TEST(EmitterSteps, FinishRunsThePassesTheSummaryAsksFor)
{
    FrameTiming timing = Timing();
    timing.time_multiplier = 2.0;
    EmitterSummary summary = Summary();
    summary.first_step = 98;
    summary.step_count = 4;  // steps 98..101, frame at 100

    // Neither remapped nor integrated: multipliers and rates stay as sampled.
    std::vector<EmitterStepRecord> plain = Steps(4, 1.0f);
    for (int j = 0; j < 4; ++j) {
        plain[j].rate_or_count = 150;
        plain[j].position[0] = float(j) * 2;
    }
    FinishEmitterSteps(plain.data(), timing, 0, 0, &summary);
    EXPECT_EQ(plain[0].simulation_time, 1.0f);
    EXPECT_EQ(plain[3].rate_or_count, 150.0);
    // The central difference (4 − 0) / 2 gives 2.
    EXPECT_EQ(plain[1].velocity[0], 2.0f);

    // Remapped and integrated.
    std::vector<EmitterStepRecord> steps = Steps(4, 2.0f);
    for (EmitterStepRecord& r : steps) r.rate_or_count = 30;
    summary.rate_integrated = 1;
    FinishEmitterSteps(steps.data(), timing, 1, 0, &summary);
    // Index 0 lies two steps before the frame, so the span is 2 × 2 = 4, and index 3 lies one step
    // after it, giving −2. A steady rate of 30 per second adds one particle per step, 3 by index
    // 3.
    EXPECT_EQ(steps[0].simulation_time, 4.0f);
    EXPECT_EQ(steps[3].simulation_time, -2.0f);
    EXPECT_EQ(steps[3].rate_or_count, 3.0);

    // No steps: nothing is touched.
    summary.step_count = 0;
    std::vector<EmitterStepRecord> none = Steps(1, 5.0f);
    FinishEmitterSteps(none.data(), timing, 1, 0, &summary);
    EXPECT_EQ(none[0].simulation_time, 5.0f);
}

}  // namespace
