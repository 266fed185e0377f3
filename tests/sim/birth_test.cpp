// Particle birth: schedules, acceptance in the shutter, shapes, launch
// velocities, and the absence of any state carried between particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "scene/transform.h"
#include "sim/birth.h"
#include "sim/collider_set.h"
#include "sim/path_trace.h"
#include "scene/layer_emission.h"
#include "sim_frame.h"
#include "tests/flow/flow_test_fields.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One emitter (slot 0) of two equal steps at 0 and 24, a frame at 600 host
// units per second, seed 1234.
struct BirthFixture : ::testing::Test {
    // Declaration order matters here: members are built from top to bottom, so the counts must
    // exist before the frame takes them, and the frame before the reference into its state is
    // bound.
    const int32_t steps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{steps};
    EmitterSummary& summary = frame.fs->emitters[0];
    // One record is reused by every Born call, so a test must read its results before asking for
    // the next particle.
    std::unique_ptr<BirthRecord> record = std::make_unique<BirthRecord>();

    // The defaults switch off what a test does not ask for. Equal aim cosines of 1 shrink the cone
    // to a single direction, and a lifetime of 1e6 lies far beyond the frame times used here, so
    // no particle dies of age unless a test shortens it.
    BirthFixture()
    {
        summary.active = 1;
        summary.first_step = 0;
        summary.step_count = 2;
        summary.emission_interval = 60.0;
        summary.lifetime = 1e6;
        for (int k = 0; k < 2; ++k) {
            EmitterStepRecord& s = frame.Steps(0)[k];
            s.launch_speed = 100.0f;
            s.aim_lower_cosine = 1.0f;
            s.aim_upper_cosine = 1.0f;
            s.lifetime = 1e6f;
            s.life_cycles = 1.0f;
        }
    }

    // Writing both steps alike keeps a value constant between them, so a result does not depend on
    // where in the step the birth falls. The parameter is a plain function pointer, which accepts
    // only lambdas without captures.
    void EachStep(void (*set)(EmitterStepRecord&))
    {
        set(frame.Steps(0)[0]);
        set(frame.Steps(0)[1]);
    }

    // Call this after the summary, the steps and closed_form_needed are set, since it copies the
    // flag and runs PrepareEmitterBirth on the state as it stands. The tests build a new context
    // after changing step values for that reason. s0 and s1 are shutter offsets from the frame
    // time, in host units; both 0 means no shutter.
    BirthContext Context(double frame_time, double s0 = 0.0, double s1 = 0.0)
    {
        BirthContext c{};
        c.frame_state = frame.fs;
        c.time_scale = frame.fs->time_scale;
        c.frame_time = frame_time;
        c.time_step = frame.fs->time_step;
        // 600 host units per second over steps of 24 gives 25 steps per second.
        c.steps_per_second = float(c.time_scale / c.time_step);
        c.shutter_start = s0;
        c.shutter_end = s1;
        c.closed_form_paths = frame.fs->closed_form_needed;
        c.emitter = 0;
        PrepareEmitterBirth(&c);
        return c;
    }

    // The hint starts at 0 on each call, so a test may ask for indices in any order. The result
    // says whether the particle was accepted for this frame.
    bool Born(BirthContext& c, int32_t index)
    {
        int32_t hint = 0;
        return BirthParticle(&c, index, MakeParticleId(0, index), &hint, record.get());
    }
};

TEST_F(BirthFixture, ConstantRatePutsOneParticleInEachSlotAtItsRandomOffset)
{
    // (index + r0) × interval, r0 from stream 0 of seed 1234.
    const struct {
        // Index 0 has r0 ≈ 0.35907, so it is born at 0.35907 × 60 ≈ 21.544; index 1 has r0 ≈
        // 0.27537, giving 1.27537 × 60 ≈ 76.522.
        int32_t index;
        double birth;
    } cases[] = {{0, 21.544393301010132}, {1, 76.52245759963989}, {2, 152.5167167186737},
                 {7, 423.5405945777893}, {1000, 60047.71219611168}};
    // The frame time must lie past the last expected birth, about 60047.7, or index 1000 would be
    // refused as not yet born.
    BirthContext c = Context(70000.0);
    for (const auto& k : cases) {
        ASSERT_TRUE(Born(c, k.index)) << k.index;
        EXPECT_DOUBLE_EQ(record->birth_time, k.birth) << k.index;
        EXPECT_GE(record->birth_time, 60.0 * k.index);
        // The upper bound is strict: an offset of a whole interval would put the birth in the next
        // particle's slot.
        EXPECT_LT(record->birth_time, 60.0 * (k.index + 1));
    }
}

TEST_F(BirthFixture, BurstsShareTheirBirthTime)
{
    // The burst number is the index divided by the count, rounded down: 499 / 500 gives burst 0 at
    // 120, 500 and 999 give burst 1 at 120 + 600 = 720, and 1000 gives burst 2 at 1320.
    summary.burst = 1;
    summary.burst_count = 500;
    summary.burst_start = 120.0;
    summary.burst_every = 600.0;
    // 1500 is later than the third burst at 1320, so all the indices below are already born.
    BirthContext c = Context(1500.0);
    const struct {
        int32_t index;
        double birth;
    } cases[] = {{0, 120.0}, {499, 120.0}, {500, 720.0}, {999, 720.0}, {1000, 1320.0}};
    for (const auto& k : cases) {
        ASSERT_TRUE(Born(c, k.index)) << k.index;
        EXPECT_EQ(record->birth_time, k.birth) << k.index;
    }
}

TEST_F(BirthFixture, VaryingRateFollowsTheCumulativeCountWithAForwardHint)
{
    // Four steps at 0, 24, 48, 72 with 0, 10, 10, 40 particles emitted by each.
    const int32_t four[kEmitterSlots] = {4, 0, 0, 0};
    // The fixture's frame is laid out for two steps, so this test builds its own with four.
    SimFrame f(four);
    EmitterSummary& s = f.fs->emitters[0];
    s.first_step = 0;
    s.step_count = 4;
    s.lifetime = 1e6;
    s.rate_integrated = 1;
    // These are running totals at each step, not amounts per step. The equal pair 10, 10 is the
    // case to watch: interpolating inside that flat stretch would divide by zero.
    const double counts[4] = {0.0, 10.0, 10.0, 40.0};
    for (int k = 0; k < 4; ++k) f.Steps(0)[k].rate_or_count = counts[k];
    BirthContext c{};
    c.frame_state = f.fs;
    c.time_scale = 600.0;
    c.frame_time = 100.0;
    c.time_step = 24;
    c.emitter = 0;
    PrepareEmitterBirth(&c);
    // Unlike in Born, the hint lives outside the loop and is carried from one particle to the
    // next. That works because the indices, and so their counts, only rise.
    int32_t hint = 0;
    auto rec = std::make_unique<BirthRecord>();
    double last = -1.0;
    for (int32_t i = 0; i < 39; ++i) {
        const ParticleId id = MakeParticleId(0, i);
        ASSERT_TRUE(BirthParticle(&c, i, id, &hint, rec.get())) << i;
        // The expected count is rebuilt from the same seed, id and random stream as the birth
        // uses. For example, n = 5 gives 24 × 0.5 = 12, and n = 25 gives 24 × (2 + 15 / 30) = 60.
        const double n = double(i) + double(ParticleRandom(f.fs->seed, id, StreamBirthOffset));
        // The count n falls in step 0..1 below 10, in step 2..3 above (step 1..2 emits none).
        const double expected = n < 10.0 ? 24.0 * (n / 10.0) : 24.0 * (2.0 + (n - 10.0) / 30.0);
        EXPECT_NEAR(rec->birth_time, expected, 1e-9) << i;
        EXPECT_GE(rec->birth_time, last);
        last = rec->birth_time;
    }
    // The last births lie between the steps at 48 and 72, so the hint rests on step 2, having
    // passed the flat stretch.
    EXPECT_EQ(hint, 2);
}

TEST_F(BirthFixture, AcceptanceFollowsTheShutterAndTheChildReach)
{
    summary.burst = 1;
    // With one particle per burst the birth time has no random part, which lets the limits below
    // be tested exactly.
    summary.burst_count = 1;
    summary.burst_start = 0.0;
    summary.burst_every = 100.0;   // index i is born at 100·i
    summary.lifetime = 1000.0;
    summary.child_reach = 400.0;
    {
        BirthContext c = Context(300.0);
        EXPECT_TRUE(Born(c, 3));   // born exactly at the frame time
        EXPECT_FALSE(Born(c, 4));  // after it, without a shutter
    }
    {
        // Age 1200 at the shutter start: dead, but within the child reach of 400.
        BirthContext c = Context(1500.0);
        ASSERT_TRUE(Born(c, 3));
        EXPECT_EQ(record->alive_at_shutter_start, 0);
        // Index 10 is born at 1000, so its age of 500 is within the lifetime.
        ASSERT_TRUE(Born(c, 10));
        EXPECT_EQ(record->alive_at_shutter_start, 1);
        EXPECT_FALSE(Born(c, 0));  // age 1500 > lifetime + reach = 1400
    }
}

TEST_F(BirthFixture, PositiveShutterPhaseKeepsParticlesBornLateInTheShutter)
{
    // Shutter from T + 6 to T + 30: the end offset is phase + duration.
    summary.burst = 1;
    summary.burst_count = 1;
    summary.burst_every = 1.0;  // index i born at i
    // This has to be set before Context copies it; together with the drag below it makes the birth
    // produce a path view.
    frame.fs->closed_form_needed = 1;
    summary.drag_on = 1;
    summary.drag_rate = 1.0f;
    BirthContext c = Context(600.0, 0.0, 30.0);
    // Index 628 is born after the frame time of 600 but before the close at 600 + 30 = 630, so it
    // is kept, while 631 falls past the close.
    ASSERT_TRUE(Born(c, 628));
    // Age is measured from the frame time, 600 − 628 = −28, and keeps its sign; the clamped copy
    // stops at 0.
    EXPECT_EQ(record->age, -28.0);
    EXPECT_EQ(record->age_clamped, 0.0);
    ASSERT_NE(record->path_view, nullptr);  // traced up to the shutter's close
    EXPECT_FALSE(Born(c, 631));
}

TEST_F(BirthFixture, UnrotatedAimIsUpAndBidirectionalSplitsBothWays)
{
    // Both aim cosines are 1, so the launch has no spread and the full speed of 100 lands on one
    // axis. Up is negative y.
    BirthContext c = Context(600.0);
    ASSERT_TRUE(Born(c, 3));
    EXPECT_FLOAT_EQ(record->launch_velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(record->launch_velocity[1], -100.0f);
    EXPECT_FLOAT_EQ(record->launch_velocity[2], 0.0f);

    EachStep([](EmitterStepRecord& s) { s.aim_both_ways = 1.0f; });
    c = Context(600.0);
    // The choice of side is drawn per particle, so for this seed it is a fixed pattern rather than
    // a strict alternation.
    const float expected_y[8] = {-100, 100, 100, 100, -100, 100, -100, 100};
    for (int32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(Born(c, i));
        EXPECT_NEAR(record->launch_velocity[0], 0.0f, 1e-4f) << i;
        EXPECT_FLOAT_EQ(record->launch_velocity[1], expected_y[i]) << i;
    }
}

TEST_F(BirthFixture, ConeDirectionsAndSpeedVariationForFixedSeeds)
{
    EachStep([](EmitterStepRecord& s) {
        // A lower cosine of 0.5 opens the cone to 60° from the aim. Index 0 leaves at a speed of
        // about 103.95 instead of 100, and its cosine to −Y is 86.83 / 103.95 ≈ 0.835, inside the
        // cone.
        s.aim_lower_cosine = 0.5f;
        s.speed_variation = 0.5f;
    });
    // These vectors pin down the random draws themselves: assigning a draw to another stream or
    // changing how it maps to a direction shows up here even if the distribution stays the same.
    const struct {
        int32_t index;
        float v[3];
    } cases[] = {{0, {22.41514213f, -86.82625311f, -52.58059342f}},
                 {4, {-56.49381522f, -102.22312598f, -47.43458956f}},
                 {11, {18.91031245f, -106.33191712f, -76.38357948f}}};
    BirthContext c = Context(2000.0);
    for (const auto& k : cases) {
        ASSERT_TRUE(Born(c, k.index));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(record->launch_velocity[i], k.v[i], 2e-3f) << k.index << "/" << i;
    }
}

TEST_F(BirthFixture, RotatedEmitterAimsAlongItsOwnMinusY)
{
    // Z rotation of 90°: the emitter's y axis points along −x, so it launches along +x.
    EachStep([](EmitterStepRecord& s) { s.rotation[2] = float(kPi / 2); });
    summary.rotated = 1;
    BirthContext c = Context(600.0);
    ASSERT_TRUE(Born(c, 2));
    EXPECT_NEAR(record->launch_velocity[0], 100.0f, 1e-3f);
    // The cosine of a float π/2 is about −4e-8 rather than 0, which leaves a residue near 4e-6 at
    // a speed of 100, so an exact comparison with zero would be too strict.
    EXPECT_NEAR(record->launch_velocity[1], 0.0f, 1e-3f);
    EXPECT_NEAR(record->launch_velocity[2], 0.0f, 1e-3f);
}

TEST_F(BirthFixture, BoxAndSpherePositionsForFixedSeeds)
{
    EachStep([](EmitterStepRecord& s) {
        s.position[0] = 320.0f;
        s.position[1] = 240.0f;
        s.box_size[0] = 200.0f;
        s.box_size[1] = 100.0f;
        s.box_size[2] = 50.0f;
    });
    summary.box = 1;
    // Offsets from the position stay within half the box size: for index 1, z is −23.54 against a
    // limit of ±25.
    const struct {
        int32_t index;
        float p[3];
    } boxes[] = {{0, {350.55847883f, 229.21512365f, -18.5474962f}},
                 {1, {290.31826973f, 237.74596692f, -23.53717387f}},
                 {5, {291.69755697f, 236.48218751f, -4.64704633f}}};
    BirthContext c = Context(2000.0);
    for (const auto& k : boxes) {
        ASSERT_TRUE(Born(c, k.index));
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(record->birth_position[i], k.p[i]) << k.index << "/" << i;
    }

    // The box is switched off before the sphere is switched on, and the emitter moves to the
    // origin so that a birth position is also its offset from the centre.
    summary.box = 0;
    summary.sphere = 1;
    EachStep([](EmitterStepRecord& s) {
        s.position[0] = s.position[1] = 0.0f;
        s.sphere_radius = 100.0f;
        s.shell_exponent = 1.0f / 3.0f;
    });
    // With the exponent of 1/3 particles also fill the inside: index 0 lies about 83.4 from the
    // centre of a sphere of radius 100.
    const struct {
        int32_t index;
        float p[3];
    } spheres[] = {{0, {-70.84749725f, 19.74372156f, -39.3996366f}},
                   {3, {-43.85619923f, -22.61618445f, 55.34248955f}},
                   {9, {-17.45882181f, -83.89384658f, -35.52813883f}}};
    c = Context(2000.0);
    for (const auto& k : spheres) {
        ASSERT_TRUE(Born(c, k.index));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(record->birth_position[i], k.p[i], 1e-3f) << k.index << "/" << i;
    }

    // A shell exponent of 0 puts every particle on the sphere.
    EachStep([](EmitterStepRecord& s) { s.shell_exponent = 0.0f; });
    c = Context(2000.0);
    for (int32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(Born(c, i));
        const float* p = record->birth_position;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 100.0f, 1e-3f);
    }
}

TEST_F(BirthFixture, OutwardAimLaunchesAwayFromTheCentreUnlessBornAtIt)
{
    summary.sphere = 1;
    summary.radial_aim = 1;
    EachStep([](EmitterStepRecord& s) {
        s.sphere_radius = 50.0f;
        // An exponent of 0 fixes the distance from the centre at 50, so one factor relates
        // position and velocity for every particle.
        s.shell_exponent = 0.0f;
        s.aim_radial_sign = 1.0f;
    });
    BirthContext c = Context(2000.0);
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(Born(c, i));
        const float* p = record->birth_position;
        const float* v = record->launch_velocity;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], 2.0f * p[k], 1e-2f) << i;  // 100 / 50 × p
    }
    // Inward; and at the centre (radius 0) the emitter's own frame, −Y.
    EachStep([](EmitterStepRecord& s) { s.aim_radial_sign = -1.0f; });
    c = Context(2000.0);
    ASSERT_TRUE(Born(c, 0));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(record->launch_velocity[k], -2.0f * record->birth_position[k], 1e-2f);
    // With no radius the position gives no direction to aim along. The sign is still −1 here, yet
    // the launch is the plain −Y one, so the fallback ignores the sign.
    EachStep([](EmitterStepRecord& s) { s.sphere_radius = 0.0f; });
    c = Context(2000.0);
    ASSERT_TRUE(Born(c, 0));
    EXPECT_FLOAT_EQ(record->launch_velocity[1], -100.0f);
}

TEST_F(BirthFixture, InheritedMotionAddsTheEmitterVelocityPerSecond)
{
    summary.inherit_motion = 1;
    EachStep([](EmitterStepRecord& s) {
        // Without a launch speed of its own, the particle's velocity is the inherited part alone.
        s.launch_speed = 0.0f;
        s.inherit_motion = 0.5f;
        s.velocity[0] = 4.0f;  // per step of 1/25 s: 100 per second
    });
    BirthContext c = Context(600.0);
    ASSERT_TRUE(Born(c, 1));
    // 4 per step × 25 steps per second × the inherited share of 0.5 = 50.
    EXPECT_FLOAT_EQ(record->launch_velocity[0], 50.0f);
    EXPECT_FLOAT_EQ(record->launch_velocity[1], 0.0f);
}

TEST(BirthLights, SpotLightKeepsLaunchesInsideItsCone)
{
    const int32_t steps[kEmitterSlots] = {2, 0, 0, 0};
    // The frame is told the light count when it is built; one light per step makes the light
    // record of step k simply entry k.
    const int32_t lights[kEmitterSlots] = {1, 0, 0, 0};
    SimFrame f(steps, lights);
    EmitterSummary& s = f.fs->emitters[0];
    s.first_step = 0;
    s.step_count = 2;
    s.emission_interval = 1.0;
    s.lifetime = 1e6;
    s.emits_from_lights = 1;
    s.light_count = 1;
    // The stored cosine is that of the half angle: π/12 is 15°, giving about 0.966.
    const float cone = std::cos(float(kPi / 12));  // 30° cone
    for (int k = 0; k < 2; ++k) {
        EmitterStepRecord& r = f.Steps(0)[k];
        r.launch_speed = 10.0f;
        // Cosines from −1 to 1 allow every direction, so any limit seen on the launches comes from
        // the light's cone.
        r.aim_lower_cosine = -1.0f;  // Aim Spread 100 %
        r.aim_upper_cosine = 1.0f;
        r.light_count = 1;
        LightRecord& l = f.Lights(0)[k];
        l.position[0] = 5.0f;
        l.axis[2] = 1.0f;
        l.cone_cosine = cone;
        l.type = EmitterLightSpot;
    }
    BirthContext c{};
    c.frame_state = f.fs;
    c.time_scale = 600.0;
    c.frame_time = 500.0;
    c.time_step = 24;
    c.emitter = 0;
    PrepareEmitterBirth(&c);
    auto rec = std::make_unique<BirthRecord>();
    for (int32_t i = 0; i < 200; ++i) {
        int32_t hint = 0;
        ASSERT_TRUE(BirthParticle(&c, i, MakeParticleId(0, i), &hint, rec.get()));
        EXPECT_EQ(rec->birth_position[0], 5.0f);
        // The light points along +z and the speed is 10, so z velocity / 10 is the cosine between
        // the launch and the light's axis. The small slack covers float rounding.
        EXPECT_GE(rec->launch_velocity[2] / 10.0f, cone - 1e-5f) << i;
    }
}

TEST_F(BirthFixture, AParticleIsTheSameAloneOrAfterOtherFrames)
{
    summary.box = 1;
    summary.drag_on = 1;
    summary.drag_rate = 2.0f;
    frame.fs->closed_form_needed = 1;
    EachStep([](EmitterStepRecord& s) {
        s.box_size[0] = s.box_size[1] = s.box_size[2] = 80.0f;
        s.aim_lower_cosine = 0.0f;
        s.speed_variation = 0.3f;
    });
    // The reference result gets its own record, because the loop below overwrites the shared one.
    auto alone = std::make_unique<BirthRecord>();
    BirthContext c = Context(900.0);
    int32_t hint = 0;
    ASSERT_TRUE(BirthParticle(&c, 9, MakeParticleId(0, 9), &hint, alone.get()));

    // Other frames and indices first, then the same frame again.
    for (double t : {300.0, 1200.0, 660.0}) {
        BirthContext other = Context(t);
        int32_t h = 0;
        // The return value is ignored on purpose: at frame time 300, for example, indices 6 to 11
        // have slots starting at 360 or later and are not yet born.
        for (int32_t i = 0; i < 12; ++i) BirthParticle(&other, i, MakeParticleId(0, i), &h, record.get());
    }
    c = Context(900.0);
    hint = 0;
    ASSERT_TRUE(Born(c, 9));
    EXPECT_EQ(record->birth_time, alone->birth_time);
    EXPECT_EQ(record->age, alone->age);
    // Comparing bytes demands identical bits, which a tolerance would not; any value left over
    // from an earlier particle would show.
    EXPECT_EQ(std::memcmp(record->birth_position, alone->birth_position, sizeof(float[3])), 0);
    EXPECT_EQ(std::memcmp(record->launch_velocity, alone->launch_velocity, sizeof(float[3])), 0);
    ASSERT_NE(record->path_view, nullptr);
    float pa[3], va[3], pb[3], vb[3];
    // The two records have separate path views, so the paths are compared by evaluating both at an
    // age of 0.3. Birth time and age are passed in seconds, hence the division by 600.
    ASSERT_TRUE(ParticlePathAt(*alone->path_view, nullptr, alone->birth_time / 600.0, 0.3, pa, va));
    ASSERT_TRUE(ParticlePathAt(*record->path_view, nullptr, record->birth_time / 600.0, 0.3, pb, vb));
    EXPECT_EQ(std::memcmp(pa, pb, sizeof pa), 0);
    EXPECT_EQ(std::memcmp(va, vb, sizeof va), 0);
}

TEST_F(BirthFixture, TheFluidOrAForceZoneTakesTheSteppedBranch)
{
    // A Curl fluid carrying only a uniform flow of 40 along x.
    const float flow[3] = {40.0f, 0.0f, 0.0f};
    // The uniform flow makes the fluid velocity the same everywhere, so the expected numbers do
    // not depend on where the particle is.
    const auto field = flow_test::Build(flow_test::Settings(FlowModelCurl, 0.0), flow);
    FrameState& fs = *frame.fs;
    fs.fluid_field.model = FlowModelCurl;
    std::memcpy(&fs.fluid_field.field, field.get(), sizeof(FlowField));
    fs.max_step = float(1.0 / 15.0);
    fs.integrator_order = 4;
    fs.closed_form_needed = 1;
    summary.drag_on = 1;
    summary.drag_rate = 2.0f;
    summary.inherit_fluid_motion = 1;
    EachStep([](EmitterStepRecord& s) { s.inherit_fluid_motion = 0.5f; });
    // There is one set per emitter slot, all cleared, so no collider takes part.
    auto sets = std::make_unique<EmitterColliderSet[]>(kEmitterSlots);
    std::memset(static_cast<void*>(sets.get()), 0, sizeof(EmitterColliderSet) * kEmitterSlots);
    // 900 / 600 = 1.5 seconds. All three times agree because the contexts below have no shutter.
    const double shutter_times[3] = {1.5, 1.5, 1.5};
    // A Force zone far from the particles.
    ZoneRecord zones[kEmitterSlots * kZoneSlots]{};
    zones[0].movement = ZoneMovementRepel;
    zones[0].influence_type = ZoneInfluenceForce;
    // At a distance of 1e5 with a radius of 10 the zone is out of reach, so only its presence can
    // affect the choice of branch.
    zones[0].frame.position[0] = 1e5f;
    zones[0].frame.radius = 10.0f;
    // Equal frames at the shutter's open and close keep the zone still.
    zones[0].open = zones[0].close = zones[0].frame;

    // Stepping needs either a Force zone, or a fluid that is active in the steps, affects this
    // emitter and has drag to act through. Inheriting the fluid's motion needs the first two fluid
    // conditions but not drag, so the second case launches with 40 × 0.5 = 20 and is still not
    // stepped.
    const struct {
        const char* what;
        uint8_t fluid_steps, fluid_affects, force_zone;
        float drag;
        bool stepped;
        float inherited;  // along x: half the fluid's velocity when it drives the emitter
    } cases[] = {
        {"fluid", 1, 1, 0, 2.0f, true, 20.0f},
        {"fluid without drag", 1, 1, 0, 0.0f, false, 20.0f},
        {"emitter not in the fluid", 1, 0, 0, 2.0f, false, 0.0f},
        {"fluid at evaluation only", 0, 1, 0, 2.0f, false, 0.0f},
        {"a Force zone", 0, 0, 1, 0.0f, true, 0.0f},
    };
    for (const auto& k : cases) {
        summary.fluid_affects = k.fluid_affects;
        summary.drag_rate = k.drag;
        summary.force_zone_movement = k.force_zone;
        // The context keeps a pointer to this array, so it must live until the last path
        // evaluation of this pass.
        const int32_t zone_counts[kEmitterSlots] = {k.force_zone, 0, 0, 0};
        BirthContext c = Context(900.0);
        c.fluid_steps = k.fluid_steps;
        c.collider_sets = sets.get();
        c.shutter_times = shutter_times;
        c.zone_lists = zones;
        c.zone_counts = zone_counts;
        ASSERT_TRUE(Born(c, 9)) << k.what;
        // A view with a context is a stepped path; the closed-form path pointer is then expected
        // to be null.
        const bool stepped = record->path_view && record->path_view->context;
        EXPECT_EQ(stepped, k.stepped) << k.what;
        EXPECT_NEAR(record->launch_velocity[0], k.inherited, 0.01f) << k.what;
        if (!stepped) continue;
        EXPECT_EQ(record->path_view->path, nullptr);
        float p[3], v[3];
        ASSERT_TRUE(ParticlePathAt(*record->path_view, nullptr, record->birth_time / 600.0, 0.0, p, v));
        // At age 0 the integrator must hand back the start position bit for bit.
        EXPECT_EQ(std::memcmp(p, record->path_start, sizeof p), 0);
        // Dragged towards the flow: by 0.4 s most of the way to 40 along x.
        ASSERT_TRUE(ParticlePathAt(*record->path_view, nullptr, record->birth_time / 600.0, 0.4, p, v));
        if (k.fluid_affects) {
            // Starting at 20, linear drag at a rate of 2 gives 40 − 20 × e^−0.8 ≈ 31 after 0.4
            // seconds, just over the bound. The zone case has no flow to follow and skips this
            // check.
            EXPECT_GT(v[0], 30.0f) << k.what;
        }
    }
}

TEST(BirthLayer, AStepWithoutAnEmissionMapEmitsNothing)
{
    const int32_t steps[kEmitterSlots] = {4, 0, 0, 0};
    // The layer flag is passed when the frame is built, for the slot whose samples are copied in
    // below.
    const uint8_t layers[kEmitterSlots] = {1, 0, 0, 0};
    SimFrame f(steps, nullptr, layers);
    EmitterSummary& s = f.fs->emitters[0];
    s.first_step = 0;
    s.step_count = 4;
    s.emission_interval = 6.0;  // four particles per step
    s.lifetime = 1e6;
    s.layer_samples = 1;
    LayerEmitterSample samples[4];
    // Each sample is cleared first, so the steps other than step 1 emit as usual.
    for (auto& l : samples) ClearLayerEmitterSample(&l);
    samples[1].emits_from_layer = 1;  // step 1 emits from a layer that has no map
    std::memcpy(EmitterLayerSamplesOf(f.fs, 0), samples, sizeof samples);
    BirthContext c{};
    c.frame_state = f.fs;
    c.time_scale = 600.0;
    c.frame_time = 100.0;
    c.time_step = 24;
    c.emitter = 0;
    PrepareEmitterBirth(&c);
    auto rec = std::make_unique<BirthRecord>();
    for (int32_t i = 0; i < 12; ++i) {
        int32_t hint = 0;
        // Indices 4 to 7 are born between 24 and 48, in step 1, and are refused although their age
        // would allow them. The neighbours on both sides are still accepted, so a refusal does not
        // end the emission.
        EXPECT_EQ(BirthParticle(&c, i, MakeParticleId(0, i), &hint, rec.get()), i < 4 || i >= 8) << i;
    }
}

TEST_F(BirthFixture, WorldTransformTurnsTheBirthAboutTheCompCentre)
{
    WorldTransform world{};
    world.active = 1;
    world.x_axis[1] = 1.0f;  // a quarter turn about z: x → y, y → −x
    world.y_axis[0] = -1.0f;
    world.z_axis[2] = 1.0f;
    frame.fs->world_position[2] = 5.0;
    EachStep([](EmitterStepRecord& s) { s.position[0] = 120.0f; });
    BirthContext c = Context(600.0);
    c.centre_x = 100.0f;
    c.centre_y = 50.0f;
    // The context points at this transform, so the later edits to it take effect without building
    // the context again.
    c.world = &world;
    ASSERT_TRUE(Born(c, 2));
    // C + W + B·(P − C): (100, 50, 0) + (0, 0, 5) + turned (20, −50, 0).
    EXPECT_FLOAT_EQ(record->birth_position[0], 150.0f);
    // The turned offset is 20 × (0, 1, 0) − 50 × (−1, 0, 0) = (50, 20, 0), which gives (150, 70,
    // 5) in all.
    EXPECT_FLOAT_EQ(record->birth_position[1], 70.0f);
    EXPECT_FLOAT_EQ(record->birth_position[2], 5.0f);
    EXPECT_FLOAT_EQ(record->launch_velocity[0], 100.0f);  // −Y turned to +X
    EXPECT_NEAR(record->launch_velocity[1], 0.0f, 1e-4f);
    // While the world stands still, the path starts exactly at the birth position.
    EXPECT_EQ(record->path_start[0], record->birth_position[0]);

    // A world moving at 30 per second: the path starts where the world carried it from.
    world.moving = 1;
    world.origin_velocity[0] = 30.0f;
    ASSERT_TRUE(Born(c, 2));
    // Index 2 is born at about 152.52, so tau is (600 − 152.52) / 600 ≈ 0.746 seconds and the path
    // starts near 150 − 22.4 = 127.6.
    const float tau = record->age_seconds;
    EXPECT_GT(tau, 0.0f);
    EXPECT_FLOAT_EQ(record->launch_velocity[0], 130.0f);
    EXPECT_FLOAT_EQ(record->path_start[0], 150.0f - 30.0f * tau);
}

TEST_F(BirthFixture, RemappedTimeTakesTheAgeFromTheSteps)
{
    frame.fs->time_remapped = 1;
    frame.fs->time_multiplier = 2.0;
    EachStep([](EmitterStepRecord& s) { s.simulation_time = 300.0f; });
    // The steps must differ to show the interpolation. Index 2 is born at 12, halfway between
    // them, so its age is (300 + 200) / 2 = 250, whereas frame time minus birth would give 4988.
    frame.Steps(0)[1].simulation_time = 200.0f;
    summary.lifetime = 1000.0;
    summary.burst = 1;
    summary.burst_count = 1;
    summary.burst_every = 6.0;  // index i born at 6·i: u = i / 4
    // The shutter offsets of ±12 are scaled by the time multiplier of 2, so the ages over the
    // shutter run from 226 to 274.
    BirthContext c = Context(5000.0, -12.0, 12.0);
    ASSERT_TRUE(Born(c, 2));
    EXPECT_DOUBLE_EQ(record->age, 250.0);
    EXPECT_EQ(record->alive_at_shutter_start, 1);
    // The same context is reused, so the birth has to read the lifetime from the summary each
    // time.
    summary.lifetime = 220.0;  // the smaller shutter age, 226, is past it
    EXPECT_FALSE(Born(c, 2));
    // The limit becomes 220 + 10 = 230, which takes in 226 again, but the particle itself still
    // counts as dead.
    summary.child_reach = 10.0;  // ... but its offspring may live
    ASSERT_TRUE(Born(c, 2));
    EXPECT_EQ(record->alive_at_shutter_start, 0);
}

TEST(BasisAboutAxis, SecondRowIsMinusTheAxisAndTheFrameIsRightHanded)
{
    // The axes are of unit length and include coordinate axes of either sign, where a fixed helper
    // direction could turn out parallel to the axis.
    const float axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0.0f, 0.8f}, {0, 0.6f, -0.8f}};
    for (const auto& a : axes) {
        float u[3], w[3], v[3];
        BasisAboutAxis(a, u, w, v);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(w[i], -a[i]);
        EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1.0f, 1e-6f);
        EXPECT_NEAR(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], 0.0f, 1e-6f);
        // v = u × w.
        EXPECT_NEAR(v[0], u[1] * w[2] - u[2] * w[1], 1e-6f);
        EXPECT_NEAR(v[2], u[0] * w[1] - u[1] * w[0], 1e-6f);
    }
}

}  // namespace
