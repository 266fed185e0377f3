// Stepped integration: the whole and partial steps of an evaluation, the
// snapshots a trace keeps, the restart protocol, the exponential scheme
// against the closed form and an analytic forcing, and the fluid callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "scene/frame_state.h"
#include "sim/collider_set.h"
#include "sim/stepped_path.h"
#include "sim_frame.h"
#include "stepped_test_context.h"
#include "test_colliders.h"
#include "tests/flow/flow_test_fields.h"

namespace {

// Counts the force samples and keeps the time of the last.
struct SampleLog {
    int calls = 0;
    double last = -1.0;
};

void LogSample(const void* data, const float*, double time, float out[3])
{
    auto* log = const_cast<SampleLog*>(static_cast<const SampleLog*>(data));
    ++log->calls;
    log->last = time;
    out[0] = out[1] = out[2] = 0.0f;
}

// A constant fluid velocity.
void ConstantFlow(const void* data, const float*, double, float out[3])
{
    const float* u = static_cast<const float*>(data);
    for (int i = 0; i < 3; ++i) out[i] = u[i];
}

// A fluid velocity A·sin(ω·t) along x.
struct Wave {
    double amplitude, omega;
};
void WaveFlow(const void* data, const float*, double time, float out[3])
{
    const Wave& w = *static_cast<const Wave*>(data);
    out[0] = float(w.amplitude * std::sin(w.omega * time));
    out[1] = out[2] = 0.0f;
}

TEST(PhiFunctions, SeriesBelowHalfAndRecurrencesAbove)
{
    for (double z : {0.0, 1e-6, 0.25, 0.4999999, 0.5, 2.0, 40.0}) {
        double phi[5];
        PhiFunctions(z, phi);
        // The defining recurrences, in long double where they are stable.
        long double e = std::exp(-(long double)z), f[5] = {e, 1, 0.5L, 1.0L / 6, 1.0L / 24};
        if (z > 0.1) {
            f[1] = (1 - e) / z;
            f[2] = (1 - f[1]) / z;
            f[3] = (0.5L - f[2]) / z;
            f[4] = (1.0L / 6 - f[3]) / z;
        } else if (z > 0.0) {
            for (int j = 1; j < 5; ++j) {  // a long series
                long double sum = 0, term = 1, fact = 1;
                for (int k = 1; k <= j; ++k) fact *= k;
                term = 1 / fact;
                for (int n = 0; n < 30; ++n) {
                    sum += term;
                    term *= -(long double)z / (n + j + 1);
                }
                f[j] = sum;
            }
        }
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(phi[j], double(f[j]), 1e-12) << "z " << z << " phi " << j;
    }
}

TEST(EvaluateSteppedStateAt, WholeStepsInPlaceAndTheRemainderOnACopy)
{
    const double s = kDefaultStep;
    EXPECT_EQ(s, 0.06666667014360428);
    EXPECT_EQ(double(float(1.0 / 30.0)), 0.03333333507180214);
    const struct {
        double t;
        int whole;
        double partial;  // 0: no partial step
    } cases[] = {
        {0.25, 3, 0.0499999896},
        {0.2, 2, 0.0666666597},  // 0.2 / s = 2.99999984
        {1.0, 14, 0.0666666180},
        {2 * s + 5e-13, 2, 0.0},      // a remainder of 1e-12 or less takes no step
        {3 * s - 3e-11, 3, 0.0},      // within 1e-9 steps of a whole number: that number
    };
    for (const auto& k : cases) {
        TestStepper stepper;
        SampleLog log;
        stepper.Fluid(LogSample, &log);
        ParticleSimState state = stepper.Start(0, 0, 0, 10, 0, 0);
        float p[3], v[3];
        EXPECT_TRUE(EvaluateSteppedStateAt(stepper.c, &state, nullptr, k.t, p, v));
        EXPECT_EQ(std::lround(state.time / s), k.whole) << k.t;
        EXPECT_NEAR(state.time, k.whole * s, 1e-12) << k.t;
        const int steps = k.whole + (k.partial > 0.0 ? 1 : 0);
        EXPECT_EQ(log.calls, 4 * steps) << k.t;  // four samples a fourth-order step
        if (k.partial > 0.0) {
            EXPECT_NEAR(log.last - state.time, k.partial, 1e-10) << k.t;
        }
    }
}

// A frame whose emitter 0 the fluid drives with drag, in a field of the
// given strength (0: no field at all).
struct FluidFrame {
    SimFrame frame;
    std::unique_ptr<EmitterColliderSet> set = std::make_unique<EmitterColliderSet>();

    explicit FluidFrame(float strength)
        : frame(kSteps)
    {
        FrameState& fs = *frame.fs;
        fs.max_step = float(1.0 / 15.0);
        fs.integrator_order = 4;
        fs.fluid_stepped = 1;
        EmitterSummary& e = fs.emitters[0];
        e.fluid_affects = 1;
        e.drag_rate = 2.0f;
        e.drag_on = 1;
        e.half_acceleration[1] = 150.0f;
        if (strength > 0.0f) {
            FlowSettings settings = flow_test::Settings(FlowModelCurl, strength);
            settings.scale = 300.0;
            const auto field = flow_test::Build(settings);
            fs.fluid_field.model = FlowModelCurl;
            fs.fluid_field.strength = strength;
            fs.fluid_field.particle_jitter = 0.3f;
            std::memcpy(&fs.fluid_field.field, field.get(), sizeof(FlowField));
        }
        std::memset(static_cast<void*>(set.get()), 0, sizeof(EmitterColliderSet));
    }

    static constexpr int32_t kSteps[kEmitterSlots] = {2, 0, 0, 0};
    const double keyed[3] = {0.0, 0.0, 0.0};
    const float start_position[3] = {400.0f, 300.0f, 0.0f};
    const float start_velocity[3] = {80.0f, -120.0f, 30.0f};

    SteppedPathStart Start(double earliest_seconds, double latest_seconds, bool keep) const
    {
        SteppedPathStart in{};
        in.frame = frame.fs;
        in.summary = &frame.fs->emitters[0];
        in.colliders = set.get();
        in.keyed_times = keyed;
        in.id = 42;
        in.start_position = start_position;
        in.start_velocity = start_velocity;
        in.pin_centre = start_position;
        in.fluid_drives = 1;
        in.birth_time = 600.0 * 3.0;
        in.earliest_age = 600.0 * earliest_seconds;
        in.latest_age = 600.0 * latest_seconds;
        in.time_scale = 600.0;
        in.keep_snapshots = keep ? 1 : 0;
        return in;
    }
};

TEST(TraceSteppedPath, SnapshotsEveryIntervalUpToTheEarliestTime)
{
    const struct {
        int n;  // whole steps to the earliest time
        std::vector<long> steps;
    } cases[] = {
        {30, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30}},
        {12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {200, {17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 200}},
        {1, {1}},
        {0, {0}},
    };
    FluidFrame f(0.0f);
    for (const auto& k : cases) {
        auto context = std::make_unique<SimContext>();
        const double earliest = (k.n + 0.5) * kDefaultStep;
        ASSERT_TRUE(TraceSteppedPath(f.Start(earliest, earliest + 0.01, true), context.get()));
        ASSERT_EQ(context->snapshot_count, int(k.steps.size())) << k.n;
        for (size_t j = 0; j < k.steps.size(); ++j)
            EXPECT_EQ(std::lround(context->snapshots[j].time / kDefaultStep), k.steps[j]) << k.n << " " << j;
    }
    // Without keeping, only the final snapshot.
    auto context = std::make_unique<SimContext>();
    ASSERT_TRUE(TraceSteppedPath(f.Start(30.5 * kDefaultStep, 31 * kDefaultStep, false), context.get()));
    ASSERT_EQ(context->snapshot_count, 1);
    EXPECT_EQ(std::lround(context->snapshots[0].time / kDefaultStep), 30);
}

TEST(TraceSteppedPath, NoDragAndNoForceZoneMeansNoSteppedPath)
{
    FluidFrame f(0.0f);
    f.frame.fs->emitters[0].drag_rate = 0.0f;
    auto context = std::make_unique<SimContext>();
    EXPECT_FALSE(TraceSteppedPath(f.Start(1.0, 1.0, false), context.get()));
    EXPECT_EQ(context->base_params.drag_rate, 0.0f);
}

TEST(SteppedPathStateAt, RestartingFromASnapshotEqualsIntegratingStraightThrough)
{
    // Turbulence and gravity over a ground plane: the particle bounces.
    FluidFrame f(120.0f);
    TestCollider ground(ColliderTypePlane, 0, 420, 0);
    TestCollider::Ground(&ground);
    ground.c.restitution = 0.5f;
    ground.c.scatter = 0.2f;
    f.set->colliders[0] = ground.c;
    f.set->count = 1;
    auto context = std::make_unique<SimContext>();
    ASSERT_TRUE(TraceSteppedPath(f.Start(2.5, 2.6, true), context.get()));
    EXPECT_GT(context->events.count, 0);
    EXPECT_EQ(context->snapshot_count, 10);  // 37 steps: every 4th, and the last

    // Forward, back into an earlier snapshot's span, forward again.
    for (double t : {2.5, 2.55, 2.6, 1.2, 1.21, 0.3, 2.58, 0.0}) {
        float p[3], v[3], q[3], u[3];
        const bool alive = SteppedPathStateAt(context.get(), t, p, v);
        ParticleSimState straight = context->initial;
        EXPECT_EQ(EvaluateSteppedStateAt(*context, &straight, nullptr, t, q, u), alive);
        EXPECT_EQ(std::memcmp(p, q, sizeof p), 0) << t;
        EXPECT_EQ(std::memcmp(v, u, sizeof v), 0) << t;
    }
}

TEST(ExponentialRk4Step, ConstantForcesTakeTheExactClosedForm)
{
    TestStepper stepper;
    MotionParams& base = stepper.c.base_params;
    base.drag_rate = 2.0f;
    base.target_velocity[0] = 30.0f;
    base.half_acceleration[1] = 150.0f;
    const float u[3] = {5.0f, -3.0f, 1.0f};
    stepper.Fluid(ConstantFlow, u);
    const float p0[3] = {10.0f, 20.0f, 30.0f}, v0[3] = {-40.0f, 5.0f, 12.0f};
    float p1[3], v1[3], q[3], w[3];
    MotionParams m;
    EXPECT_EQ(ExponentialRk4Step(stepper.c, p0, v0, 4.0, kDefaultStep, p1, v1, &m), 1);
    EXPECT_EQ(m.target_velocity[0], 35.0f);
    EXPECT_EQ(m.target_velocity[1], -3.0f);
    BallisticMotion(m, p0, v0, kDefaultStep, q, w);
    EXPECT_EQ(std::memcmp(p1, q, sizeof q), 0);
    EXPECT_EQ(std::memcmp(v1, w, sizeof w), 0);

    // Without colliders the stepped path is the base motion's closed form.
    ParticleSimState state = stepper.Start(10, 20, 30, -40, 5, 12);
    float p[3], v[3];
    EvaluateSteppedStateAt(stepper.c, &state, nullptr, 1.3, p, v);
    BallisticMotion(m, p0, v0, 1.3, q, w);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i], q[i], 1e-3) << i;
        EXPECT_NEAR(v[i], w[i], 1e-3) << i;
    }
}

TEST(ExponentialRk4Step, HalvingTheStepCutsTheErrorSixteenfold)
{
    // dv/dt = k·(A·sin(ω·t) − v) from rest: its exact path.
    const double k = 2.0, A = 100.0, omega = 3.0, T = 2.0;
    const double c = k * A / (k * k + omega * omega);
    const double exact =
        c * (k * (1.0 - std::cos(omega * T)) / omega - std::sin(omega * T) + omega / k * (1.0 - std::exp(-k * T)));
    const Wave wave{A, omega};
    double errors[2];
    const double steps[2] = {0.125, 0.0625};
    for (int j = 0; j < 2; ++j) {
        TestStepper stepper(steps[j]);
        stepper.c.base_params.drag_rate = float(k);
        stepper.Fluid(WaveFlow, &wave);
        ParticleSimState state = stepper.Start(0, 0, 0, 0, 0, 0);
        float p[3], v[3];
        EvaluateSteppedStateAt(stepper.c, &state, nullptr, T, p, v);
        errors[j] = std::fabs(double(p[0]) - exact);
    }
    EXPECT_GT(errors[0], 1e-4);
    const double ratio = errors[0] / errors[1];
    EXPECT_GT(ratio, 12.0);
    EXPECT_LT(ratio, 20.0);
}

TEST(FitMotionParamsToStep, TheClosedFormLandsOnTheStepsEnd)
{
    const float p0[3] = {1.0f, 2.0f, 3.0f}, v0[3] = {40.0f, -10.0f, 5.0f}, p1[3] = {4.5f, 1.0f, 3.2f};
    for (float k : {0.0f, 0.5f, 12.0f}) {
        MotionParams m{};
        m.drag_rate = k;
        m.target_velocity[0] = 99.0f;
        m.radius = 1.5f;
        m.mass = 1.0f;
        MotionParams fitted;
        FitMotionParamsToStep(m, p0, v0, kDefaultStep, p1, &fitted);
        EXPECT_EQ(fitted.target_velocity[0], 0.0f);
        EXPECT_EQ(fitted.drag_rate, k);
        EXPECT_EQ(fitted.radius, 1.5f);
        float p[3], v[3];
        BallisticMotion(fitted, p0, v0, kDefaultStep, p, v);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], p1[i], 1e-5) << k << " " << i;
    }
}

TEST(FluidVelocityCallback, PinnedFadesInFromThePinAndNothingWithoutAField)
{
    FluidFrame f(120.0f);
    f.frame.fs->fluid_field.model = FlowModelSpectral;
    FlowSettings settings = flow_test::Settings(FlowModelSpectral, 120.0);
    settings.scale = 300.0;
    const auto field = flow_test::Build(settings);
    std::memcpy(&f.frame.fs->fluid_field.field, field.get(), sizeof(FlowField));
    const float pin[3] = {500.0f, 500.0f, 0.0f};
    FluidCallbackData data{f.frame.fs, 42, pin, 1.0f / 50.0f, 0.0f, 0, nullptr, nullptr, 0};
    auto sample = [&](const float x[3], float out[3]) { FluidVelocityCallback(&data, x, 3.5, out); };

    const float far[3] = {560.0f, 500.0f, 0.0f}, mid[3] = {525.0f, 500.0f, 0.0f};
    float free_far[3], free_mid[3], u[3];
    sample(far, free_far);
    sample(mid, free_mid);
    EXPECT_GT(std::fabs(free_far[0]) + std::fabs(free_far[1]) + std::fabs(free_far[2]), 1.0f);
    data.pinned = 1;
    sample(pin, u);
    EXPECT_EQ(u[0], 0.0f);
    EXPECT_EQ(u[1], 0.0f);
    EXPECT_EQ(u[2], 0.0f);
    sample(mid, u);  // half a radius: the smoothstep of 0.5
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(u[i], 0.5f * free_mid[i]);
    sample(far, u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], free_far[i]);

    // The world flow joins a field that is not Curl; without strength or a
    // carried flow the field gives nothing.
    const float flow[3] = {30.0f, 0.0f, -4.0f};
    data.pinned = 0;
    data.flow_vector = flow;
    f.frame.fs->fluid_field.strength = 0.0f;
    sample(far, u);
    EXPECT_EQ(u[0], 30.0f);
    EXPECT_EQ(u[1], 0.0f);
    EXPECT_EQ(u[2], -4.0f);
}

}  // namespace
