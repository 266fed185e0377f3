// Frame timing, particle history, alive windows, step grids and emission schedules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/emission_window.h"

namespace {

constexpr int32_t kLifetimeIndex = 30;
constexpr int32_t kMultiplierIndex = 2;
constexpr int32_t kRateIndex = 29;

// Past values: each parameter constant (or absent) unless a step table is given.
struct PastValues {
    bool has_multiplier = false;
    double multiplier = 1.0;
    bool has_lifetime = false;
    double lifetime = 0.0;     // seconds
    bool has_rate = false;
    double rate = 0.0;
    int64_t rate_change_time = -1;  // from this host time on, the rate is rate_after
    double rate_after = 0.0;
    mutable int fetches = 0;
};

bool FetchPast(const void* context, int32_t index, int64_t time, double* value)
{
    const PastValues& p = *static_cast<const PastValues*>(context);
    ++p.fetches;
    if (index == kMultiplierIndex && p.has_multiplier) { *value = p.multiplier; return true; }
    if (index == kLifetimeIndex && p.has_lifetime) { *value = p.lifetime; return true; }
    if (index == kRateIndex && p.has_rate) {
        *value = (p.rate_change_time >= 0 && time >= p.rate_change_time) ? p.rate_after : p.rate;
        return true;
    }
    return false;
}

ParamValueSource SourceOf(const PastValues& p) { return ParamValueSource{FetchPast, &p}; }

// The common timing of the examples: time step 1, time scale 30, no motion blur.
FrameTiming Timing(double frame_time, double multiplier = 1.0, double start_offset = 0.0, double end_offset = 0.0)
{
    FrameTiming t{};
    t.time_step = 1;
    t.time_scale = 30.0;
    t.current_time = frame_time;
    t.shutter_start_offset = start_offset;
    t.shutter_end_offset = end_offset;
    t.history_limit = 4092.0;
    t.time_multiplier = multiplier;
    t.bit_depth = 8;
    t.downsample_x = 1.0f;
    t.downsample_y = 1.0f;
    return t;
}

EmitterSettings Continuous(double rate, double lifetime)
{
    EmitterSettings s{};
    s.active = 1;
    s.emission = EmissionContinuous;
    s.rate = rate;
    s.lifetime = lifetime;
    s.life_cycles = 1.0;
    s.burst_count = 100.0;
    s.emits_from = EmitsFromPoint;
    s.aim = AimUniform;
    return s;
}

EmitterSettings Burst(double count, double start, double every, double lifetime)
{
    EmitterSettings s = Continuous(0.0, lifetime);
    s.emission = EmissionBurst;
    s.burst_count = count;
    s.burst_start = start;
    s.burst_every = every;
    return s;
}

EmissionWindowInputs Unvarying()
{
    EmissionWindowInputs in{};
    in.lifetime_index = kLifetimeIndex;
    in.multiplier_index = kMultiplierIndex;
    in.rate_index = kRateIndex;
    return in;
}

struct Window {
    EmitterSummary summary;
    EmitterSettings settings;
    EmissionWindowFollowUp follow;
    uint8_t remapped;
};

Window Compute(EmitterSettings settings, const FrameTiming& timing, const EmissionWindowInputs& inputs = Unvarying(),
               const PastValues& past = PastValues{}, double child_reach = 0.0)
{
    Window w{};
    w.settings = settings;
    w.summary.child_reach = child_reach;
    w.follow = ComputeEmissionWindowFromValues(SourceOf(past), inputs, timing, &w.settings, &w.summary, &w.remapped);
    return w;
}

// --- Frame timing ------------------------------------------------------------------------

TEST(FrameTiming, ShutterOffsetsFollowPhaseAndAngle)
{
    struct Case {
        uint8_t blur;
        double angle, phase;
        double start, end;
    } cases[] = {
        {0, 0.5, -0.25, 0.0, 0.0},   // motion blur off
        {1, 0.0, -0.25, 0.0, 0.0},   // zero shutter angle
        {1, 0.5, -0.25, -0.5, 0.5},  // opens before the frame, closes after it
        {1, 0.5, -1.0, -2.0, 0.0},   // wholly before the frame
        {1, 0.5, 0.25, 0.0, 1.5},    // opens after the frame: start held at the frame
    };
    for (const Case& c : cases) {
        FrameTimingInputs in{};
        in.time_step = 2;
        in.time_scale = 60.0;
        in.current_time = 200.0;
        in.motion_blur = c.blur;
        in.shutter_angle = c.angle;
        in.shutter_phase = c.phase;
        in.time_multiplier = 1.5;
        in.bit_depth = 16;
        in.downsample_x_num = 1;
        in.downsample_x_den = 2;
        in.downsample_y_num = 1;
        in.downsample_y_den = 4;
        const FrameTiming t = ComputeFrameTiming(in);
        EXPECT_EQ(t.shutter_start_offset, c.start) << c.phase;
        EXPECT_EQ(t.shutter_end_offset, c.end) << c.phase;
        EXPECT_EQ(t.history_limit, 8184.0);
        EXPECT_EQ(t.time_multiplier, 1.5);
        EXPECT_EQ(t.bit_depth, 16);
        EXPECT_EQ(t.downsample_x, 0.5f);
        EXPECT_EQ(t.downsample_y, 0.25f);
    }
}

TEST(FrameTiming, TimeStepIsAtLeastOne)
{
    FrameTimingInputs in{};
    in.time_step = 0;
    in.time_scale = 30.0;
    const FrameTiming t = ComputeFrameTiming(in);
    EXPECT_EQ(t.time_step, 1);
    EXPECT_EQ(t.history_limit, 4092.0);
    EXPECT_EQ(t.downsample_x, 1.0f);  // no denominator: full resolution
}

// --- Worked examples ----------------------------------------------------------------------

TEST(EmissionWindow, WorkedExamplesGiveExactWindowsAndGrids)
{
    struct Case {
        const char* what;
        EmitterSettings settings;
        FrameTiming timing;
        int32_t first_index, last_index, first_step, step_count, history_steps;
        double interval;
    } cases[] = {
        {"constant rate 150, lifetime 3", Continuous(150, 3), Timing(100), 49, 501, 8, 95, 94, 0.2},
        {"bursts of 500 from 1 s every 2 s", Burst(500, 1, 2, 3), Timing(100), 0, 999, 9, 94, 94, 0.0},
        // The shutter opens a quarter frame early and closes a quarter frame late.
        {"constant rate, negative shutter phase", Continuous(150, 3), Timing(100, 1.0, -0.25, 0.25), 48, 502, 8, 95,
         95, 0.2},
        // A shutter wholly before the frame: nothing newer than the frame.
        {"constant rate, shutter before the frame", Continuous(150, 3), Timing(100, 1.0, -1.0, 0.0), 44, 501, 7, 96,
         95, 0.2},
        {"frame 0", Continuous(30, 1), Timing(0), 0, 1, -1, 4, 34, 1.0},
    };
    for (const Case& c : cases) {
        const Window w = Compute(c.settings, c.timing);
        EXPECT_EQ(w.summary.first_index, c.first_index) << c.what;
        EXPECT_EQ(w.summary.last_index, c.last_index) << c.what;
        EXPECT_EQ(w.summary.first_step, c.first_step) << c.what;
        EXPECT_EQ(w.summary.step_count, c.step_count) << c.what;
        EXPECT_EQ(w.settings.history_steps, c.history_steps) << c.what;
        EXPECT_DOUBLE_EQ(w.summary.emission_interval, c.interval) << c.what;
        EXPECT_EQ(w.remapped, 0) << c.what;
        EXPECT_EQ(w.summary.lifetime, c.settings.lifetime * 30.0) << c.what;
    }
}

TEST(EmissionWindow, BurstTermsAndSingleBursts)
{
    // Burst counts round half up through trunc(x + 0.5), never below one.
    struct CountCase {
        double count;
        int32_t per_burst;
    } counts[] = {{0.4, 1}, {0.0, 1}, {2.5, 3}, {500, 500}};
    for (const CountCase& c : counts) {
        const Window w = Compute(Burst(c.count, 1, 0, 3), Timing(100));
        EXPECT_EQ(w.summary.burst_count, c.per_burst) << c.count;
        EXPECT_EQ(w.summary.first_index, 0);
        EXPECT_EQ(w.summary.last_index, c.per_burst - 1);
        EXPECT_EQ(w.summary.burst, 1);
        EXPECT_EQ(w.summary.burst_start, 30.0);
        EXPECT_EQ(w.summary.burst_every, 0.0);
    }

    // A single burst after the shutter end or before the look-back start: empty.
    struct EmptyCase {
        const char* what;
        double start;
    } empties[] = {{"after the shutter", 4.0}, {"before the look-back", 0.2}};
    for (const EmptyCase& c : empties) {
        const Window w = Compute(Burst(10, c.start, 0, 3), Timing(100));
        EXPECT_LT(w.summary.last_index, w.summary.first_index) << c.what;
        EXPECT_EQ(w.summary.step_count, 0) << c.what;
        EXPECT_EQ(w.summary.light_count, 0) << c.what;
    }

    // A repeating burst whose first burst is still ahead: empty too.
    const Window ahead = Compute(Burst(10, 5, 1, 3), Timing(100));
    EXPECT_EQ(ahead.summary.step_count, 0);
    EXPECT_LT(ahead.summary.last_index, ahead.summary.first_index);
}

TEST(EmissionWindow, BurstIndicesDoNotOverflow)
{
    // A million particles per burst, a burst every frame, frame 2000: the burst
    // index times the count passes 2^31; the window is limited, not wrapped.
    const Window w = Compute(Burst(1000000, 0, 1.0 / 30.0, 100), Timing(2000));
    EXPECT_EQ(w.summary.last_index, kMaxParticleIndex);
    EXPECT_EQ(w.summary.first_index, kMaxParticleIndex - 999999);
    EXPECT_GE(w.summary.step_count, 2);
}

TEST(EmissionWindow, EmittersThatEmitNothing)
{
    struct Case {
        const char* what;
        EmitterSettings settings;
    } cases[] = {
        {"lifetime 0", Continuous(150, 0)},
        {"rate 0, not keyframed", Continuous(0, 3)},
    };
    for (const Case& c : cases) {
        const Window w = Compute(c.settings, Timing(100));
        EXPECT_EQ(w.summary.first_index, 0) << c.what;
        EXPECT_EQ(w.summary.last_index, -1) << c.what;
        EXPECT_EQ(w.summary.step_count, 0) << c.what;
        EXPECT_EQ(w.summary.first_step, 0) << c.what;
        EXPECT_EQ(w.summary.lifetime, 0.0) << c.what;
        EXPECT_EQ(w.settings.history_steps, 0) << c.what;
        EXPECT_EQ(w.follow.list_lights, 0) << c.what;
    }
}

TEST(EmissionWindow, ChildEmitterKeepsOnlyItsCycles)
{
    EmitterSettings s = Continuous(150, 3);
    s.emits_from = EmitsFromParticles;
    s.life_cycles = 3.0;
    s.cycle_offset = 0.25;
    Window w{};
    w.settings = s;
    w.summary.step_count = 0;
    w.settings.history_steps = 77;  // untouched
    w.follow = ComputeEmissionWindowFromValues(SourceOf(PastValues{}), Unvarying(), Timing(100), &w.settings,
                                               &w.summary, &w.remapped);
    EXPECT_EQ(w.summary.first_index, 0);
    EXPECT_EQ(w.summary.last_index, -1);
    EXPECT_EQ(w.summary.step_count, 0);
    EXPECT_EQ(w.summary.life_cycles, 3.0);
    EXPECT_EQ(w.summary.cycle_offset, 0.25);
    EXPECT_EQ(w.settings.history_steps, 77);
}

TEST(EmissionWindow, WindowHoldsTheNewestMillion)
{
    // 100,000 particles per second for 30 s: three million candidates.
    const Window w = Compute(Continuous(100000, 30), Timing(1000));
    EXPECT_EQ(w.summary.last_index - w.summary.first_index + 1, 1000000);
    EXPECT_EQ(w.summary.last_index, int32_t(std::floor(1000.0 / (30.0 / 100000.0))) + 1);
}

TEST(EmissionWindow, ChildReachIsLoweredToTheHistoryLimit)
{
    // L = 90, K = 4092: the reach is lowered to 4002 so that L + X = K.
    const Window w = Compute(Continuous(30, 3), Timing(10000), Unvarying(), PastValues{}, 5000.0);
    EXPECT_EQ(w.summary.child_reach, 4002.0);
    // The look-back starts K before the frame.
    EXPECT_EQ(w.summary.first_index, int32_t(10000 - 4092) - 1);
}

// --- Time multiplier and history --------------------------------------------------------------

TEST(EmissionWindow, TimeMultiplierShortensOrLengthensTheLookBack)
{
    // Lifetime 1 s (30 units) at frame 100. With the multiplier 2 a particle
    // born at step 85 has lived 30 simulated units at the frame: the walk stops
    // there. With 0.5 it reaches back to step 40.
    struct Case {
        double multiplier;
        int32_t first_index, first_step, step_count;
    } cases[] = {
        {2.0, 424, 83, 20},
        {0.5, 199, 38, 65},
    };
    for (const Case& c : cases) {
        const Window w = Compute(Continuous(150, 1), Timing(100, c.multiplier));
        EXPECT_EQ(w.remapped, 1) << c.multiplier;
        EXPECT_EQ(w.settings.history_steps, 4096) << c.multiplier;
        EXPECT_EQ(w.summary.first_index, c.first_index) << c.multiplier;
        EXPECT_EQ(w.summary.last_index, 501) << c.multiplier;
        EXPECT_EQ(w.summary.first_step, c.first_step) << c.multiplier;
        EXPECT_EQ(w.summary.step_count, c.step_count) << c.multiplier;
    }
}

TEST(EmissionWindow, HistoryWalkRunsOnlyWhenTimeMayBeRemapped)
{
    // Multiplier 1, not keyframed, lifetime not animated: no walk, no fetch.
    PastValues quiet;
    Window plain = Compute(Continuous(150, 3), Timing(100), Unvarying(), quiet);
    EXPECT_EQ(quiet.fetches, 0);
    EXPECT_EQ(plain.settings.history_steps, 94);
    EXPECT_EQ(plain.remapped, 0);

    // An animated lifetime with the multiplier 1 everywhere: the walk runs and
    // the history is the full 4096 steps, but time is not remapped.
    PastValues lifetime;
    lifetime.has_lifetime = true;
    lifetime.lifetime = 3.0;
    lifetime.has_multiplier = true;
    lifetime.multiplier = 1.0;
    EmissionWindowInputs in = Unvarying();
    in.lifetime_varies = 1;
    in.multiplier_varies = 1;
    const Window walked = Compute(Continuous(150, 3), Timing(100), in, lifetime);
    EXPECT_GT(lifetime.fetches, 0);
    EXPECT_EQ(walked.remapped, 0);
    EXPECT_EQ(walked.settings.history_steps, 4096);
    EXPECT_EQ(walked.summary.lifetime_varies, 1);
    EXPECT_EQ(walked.settings.lifetime_varies, 1);
    EXPECT_EQ(walked.settings.time_multiplier_varies, 1);
    // Particles of up to 90 units: the walk keeps step 11 and looks back from step 10.
    EXPECT_EQ(walked.summary.first_index, 49);

    // A keyframed multiplier that is 0.5 in the past remaps time.
    PastValues slow;
    slow.has_multiplier = true;
    slow.multiplier = 0.5;
    EmissionWindowInputs keyed = Unvarying();
    keyed.multiplier_varies = 1;
    const Window slowed = Compute(Continuous(150, 1), Timing(100), keyed, slow);
    EXPECT_EQ(slowed.remapped, 1);
    EXPECT_EQ(slowed.summary.first_index, 199);
}

TEST(ParticleHistorySteps, NegativeMultiplierNeverShortensTheLookBack)
{
    // −1 throughout: simulated time runs backwards, so −A_min stays 0 and the
    // walk goes on to the step limit (or time 0).
    PastValues none;
    HistoryWalk walk{kLifetimeIndex, kMultiplierIndex, 100.0, 1, 30.0, 30.0, 0.0, -1.0, 0, 0, 4092};
    uint8_t remapped = 0;
    EXPECT_EQ(ParticleHistorySteps(SourceOf(none), walk, &remapped), -1);
    EXPECT_EQ(remapped, 1);

    // No lifetime: nothing to walk.
    walk.lifetime_bound = 0.0;
    EXPECT_EQ(ParticleHistorySteps(SourceOf(none), walk, &remapped), 0);
}

// --- Step grid limit -------------------------------------------------------------------

TEST(EmissionWindow, LongGridKeepsTheStepsNearestTheFrame)
{
    // Multiplier 0.5 and a 200 s lifetime at frame 10000: the walk reaches the
    // step limit and the grid would need 4098 steps. It keeps the 4096 that end
    // two steps past the frame.
    const Window w = Compute(Continuous(30, 200), Timing(10000, 0.5));
    EXPECT_EQ(w.summary.first_index, 5906);
    EXPECT_EQ(w.summary.last_index, 10001);
    EXPECT_EQ(w.summary.step_count, 4096);
    EXPECT_EQ(w.summary.first_step, 5907);
    EXPECT_EQ(w.summary.first_step + w.summary.step_count - 1, 10000 + 2);

    // The same with bursts every frame.
    const Window b = Compute(Burst(1, 0, 1.0 / 30.0, 200), Timing(10000, 0.5));
    EXPECT_EQ(b.summary.step_count, 4096);
    EXPECT_EQ(b.summary.first_step + b.summary.step_count - 1, 10002);
}

TEST(EmissionWindow, IntegratedRateCountsFromTheKeptGrid)
{
    // A keyframed rate of 30 per second (one particle per step) under the
    // same long look-back: the count at the first step is the count at the
    // kept grid's first step.
    PastValues rate;
    rate.has_rate = true;
    rate.rate = 30.0;
    EmissionWindowInputs in = Unvarying();
    in.rate_varies = 1;
    in.rate_first_key_step = 0;
    const Window w = Compute(Continuous(30, 200), Timing(10000, 0.5), in, rate);
    EXPECT_EQ(w.summary.rate_integrated, 1);
    EXPECT_EQ(w.summary.first_step, 5907);
    EXPECT_EQ(w.summary.step_count, 4096);
    EXPECT_DOUBLE_EQ(w.summary.count_at_first_step, 5907.0);
    EXPECT_EQ(w.summary.first_index, 5906);
    EXPECT_EQ(w.summary.last_index, 10001);
}

TEST(EmissionWindow, IntegratedRateFollowsRateChanges)
{
    // Rate 30 per second (one a step) until time 60, then 60 (two a step);
    // the step of the change is averaged.
    PastValues rate;
    rate.has_rate = true;
    rate.rate = 30.0;
    rate.rate_change_time = 60;
    rate.rate_after = 60.0;
    EmissionWindowInputs in = Unvarying();
    in.rate_varies = 1;
    in.rate_first_key_step = 0;
    const Window w = Compute(Continuous(60, 1), Timing(100), in, rate);
    EXPECT_EQ(w.summary.rate_integrated, 1);
    EXPECT_EQ(w.summary.emission_interval, 0.0);
    // c(60) = 59 + 1.5 = 60.5, then 2 a step: c(100) = 140.5 → last 141;
    // a = 70, c(70) = 80.5 → first 80; the grid starts at 69, c(69) = 78.5.
    EXPECT_EQ(w.summary.last_index, 141);
    EXPECT_EQ(w.summary.first_index, 80);
    EXPECT_EQ(w.summary.first_step, 69);
    EXPECT_DOUBLE_EQ(w.summary.count_at_first_step, 78.5);

    // A rate of 0 at the frame that is keyframed still emits.
    const Window zero = Compute(Continuous(0, 1), Timing(100), in, rate);
    EXPECT_EQ(zero.summary.rate_integrated, 1);
    EXPECT_GT(zero.summary.step_count, 0);
}

// --- Lights and layer frames ---------------------------------------------------------

TEST(EmissionWindow, FollowUpAsksForLightsAndLayerFrames)
{
    struct Case {
        int32_t emits_from;
        uint8_t keyed;
        uint8_t lights, layer;
    } cases[] = {
        {EmitsFromPoint, 0, 0, 0},
        {EmitsFromLights, 0, 1, 0},
        {EmitsFromLayer, 0, 0, 1},
        {EmitsFromPoint, 1, 1, 1},  // keyframed between kinds: both prepared
    };
    for (const Case& c : cases) {
        EmitterSettings s = Continuous(150, 3);
        s.emits_from = c.emits_from;
        s.layer_frames.current_slot = 5;  // cleared by the computation
        EmissionWindowInputs in = Unvarying();
        in.emits_from_keyed = c.keyed;
        const Window w = Compute(s, Timing(100), in);
        EXPECT_EQ(w.follow.list_lights, c.lights) << c.emits_from;
        EXPECT_EQ(w.follow.prepare_layer_frames, c.layer) << c.emits_from;
        EXPECT_EQ(w.settings.layer_frames_prepared, c.layer) << c.emits_from;
        EXPECT_EQ(w.summary.layer_samples, c.layer) << c.emits_from;
        EXPECT_EQ(w.settings.layer_frames.current_slot, -1);
        EXPECT_EQ(w.settings.layer_frames.bit_depth, 8);
    }

    // No window: no lights and no layer frames whatever the source.
    EmitterSettings s = Continuous(150, 0);
    s.emits_from = EmitsFromLayer;
    const Window none = Compute(s, Timing(100));
    EXPECT_EQ(none.follow.list_lights, 0);
    EXPECT_EQ(none.follow.prepare_layer_frames, 0);
}

TEST(ParamValueAtStep, FallsBackAndRaisesToZero)
{
    PastValues p;
    EXPECT_EQ(ParamValueAtStep(SourceOf(p), kRateIndex, 10, 7.0), 7.0);
    EXPECT_EQ(ParamValueAtStep(SourceOf(p), kRateIndex, 10, -7.0), 0.0);
    p.has_rate = true;
    p.rate = -3.0;
    EXPECT_EQ(ParamValueAtStep(SourceOf(p), kRateIndex, -5, 7.0), 0.0);
    p.rate = 12.0;
    EXPECT_EQ(ParamValueAtStep(SourceOf(p), kRateIndex, -5, 7.0), 12.0);
}

}  // namespace

namespace {

TEST(EmissionWindow, ExtremeTimesStayWithinTheLimits)
{
    // Far-off frame times and tiny intervals: the results stay limited
    // instead of overflowing (the sanitizer build checks the arithmetic).
    struct Case {
        const char* what;
        EmitterSettings settings;
        double frame_time;
        double multiplier;
    } cases[] = {
        {"constant rate far off", Continuous(1e9, 1000), 4e15, 1.0},
        {"bursts far off", Burst(1e9, 0, 1e-9, 1000), 4e15, 1.0},
        {"remapped far off", Continuous(150, 3), 4e15, 0.5},
        {"not a number", Continuous(std::nan(""), 3), 100, 1.0},
    };
    for (const Case& c : cases) {
        const Window w = Compute(c.settings, Timing(c.frame_time, c.multiplier));
        EXPECT_LE(w.summary.last_index, kMaxParticleIndex) << c.what;
        EXPECT_GE(w.summary.first_index, 0) << c.what;
        if (w.summary.last_index >= w.summary.first_index) {
            EXPECT_LE(w.summary.last_index - w.summary.first_index + 1, kMaxAliveParticles) << c.what;
        }
        EXPECT_GE(w.summary.step_count, 0) << c.what;
        EXPECT_LE(w.summary.step_count, kMaxEmitterSteps) << c.what;
    }
}

}  // namespace
