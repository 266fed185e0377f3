// Stepped integration: the whole and partial steps of an evaluation, the
// snapshots a trace keeps, the restart protocol, the exponential scheme
// against the closed form, the observed order of both schemes under a flow
// and a force varying in position and time, and the fluid callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/stepped_path.h"
#include "stepped_test_context.h"
#include "test_colliders.h"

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

// A flow and a force that vary in position and time: u = (40 sin(2t +
// 0.01 y), 30 cos(1.5t − 0.02 x), 0) and a = (−4 (x − 50), 60 sin 3t −
// 2 (y − 20) cos t, 0).
void VaryingFlow(const void*, const float* p, double t, float out[3])
{
    out[0] = float(40.0 * std::sin(2.0 * t + 0.01 * p[1]));
    out[1] = float(30.0 * std::cos(1.5 * t - 0.02 * p[0]));
    out[2] = 0.0f;
}
void VaryingForce(const void*, const float* p, double t, float out[3])
{
    out[0] = float(-4.0 * (p[0] - 50.0));
    out[1] = float(60.0 * std::sin(3.0 * t) - 2.0 * (p[1] - 20.0) * std::cos(t));
    out[2] = 0.0f;
}

// The same motion, x'' = k (u(x, t) − x') + a(x, t) with drag k = 2, from
// (0, 0) at (10, −5), by classic Runge-Kutta in double at 1e-4 s: far
// tighter than any step looked at.
void ReferencePath(double T, double out[2])
{
    const double k = 2.0, h = 1e-4;
    auto derivative = [&](const double y[4], double t, double d[4]) {
        const double ux = 40.0 * std::sin(2.0 * t + 0.01 * y[1]), uy = 30.0 * std::cos(1.5 * t - 0.02 * y[0]);
        const double ax = -4.0 * (y[0] - 50.0), ay = 60.0 * std::sin(3.0 * t) - 2.0 * (y[1] - 20.0) * std::cos(t);
        d[0] = y[2];
        d[1] = y[3];
        d[2] = k * (ux - y[2]) + ax;
        d[3] = k * (uy - y[3]) + ay;
    };
    double y[4] = {0.0, 0.0, 10.0, -5.0};
    const int n = int(std::lround(T / h));
    for (int i = 0; i < n; ++i) {
        const double t = i * h;
        double k1[4], k2[4], k3[4], k4[4], z[4];
        derivative(y, t, k1);
        for (int j = 0; j < 4; ++j) z[j] = y[j] + 0.5 * h * k1[j];
        derivative(z, t + 0.5 * h, k2);
        for (int j = 0; j < 4; ++j) z[j] = y[j] + 0.5 * h * k2[j];
        derivative(z, t + 0.5 * h, k3);
        for (int j = 0; j < 4; ++j) z[j] = y[j] + h * k3[j];
        derivative(z, t + h, k4);
        for (int j = 0; j < 4; ++j) y[j] += h / 6.0 * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]);
    }
    out[0] = y[0];
    out[1] = y[1];
}

TEST(SteppedOrder, HalvingTheStepCutsTheErrorByTheSchemesOrder)
{
    // A flow and a force that depend on where the particle is as well as on
    // the time, so that a scheme sampling them at the wrong places loses its
    // order. The error at 2 s against the reference, for each step; the
    // observed order is log2 of the ratio of successive errors.
    constexpr double kT = 2.0;
    double exact[2];
    ReferencePath(kT, exact);
    struct Case {
        int32_t order;
        double steps[3];
        double least_error;      // the largest step's error is above this (the test can see it)
        double lowest, highest;  // the observed orders lie between these
    } cases[] = {
        // Below a tenth of a second the fourth-order errors reach the single
        // precision of the particle's state (some 2e-5 over the path).
        {4, {0.4, 0.2, 0.1}, 1e-3, 3.5, 4.5},
        {2, {0.05, 0.025, 0.0125}, 1e-3, 1.7, 2.3},
    };
    for (const Case& c : cases) {
        double errors[3];
        for (int j = 0; j < 3; ++j) {
            TestStepper stepper(c.steps[j], c.order);
            stepper.c.base_params.drag_rate = 2.0f;
            stepper.Fluid(VaryingFlow, nullptr);
            stepper.Zones(VaryingForce, nullptr);
            ParticleSimState state = stepper.Start(0, 0, 0, 10, -5, 0);
            float p[3], v[3];
            ASSERT_TRUE(EvaluateSteppedStateAt(stepper.c, &state, nullptr, kT, p, v));
            errors[j] = std::hypot(double(p[0]) - exact[0], double(p[1]) - exact[1]);
        }
        EXPECT_GT(errors[0], c.least_error) << "order " << c.order;
        for (int j = 0; j + 1 < 3; ++j) {
            const double observed = std::log2(errors[j] / errors[j + 1]);
            std::printf("order %d: step %.4f error %.3g, step %.4f error %.3g: observed order %.2f\n", int(c.order),
                        c.steps[j], errors[j], c.steps[j + 1], errors[j + 1], observed);
            EXPECT_GT(observed, c.lowest) << "order " << c.order << ", step " << c.steps[j];
            EXPECT_LT(observed, c.highest) << "order " << c.order << ", step " << c.steps[j];
        }
    }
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
