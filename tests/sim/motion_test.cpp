// Closed-form motion: the exact solution against a fine numerical
// integration of the same equation, the drag factors, mass, life-cycle
// phase, and reading stored paths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sim/collider_set.h"
#include "sim/path_trace.h"
#include "sim_frame.h"

namespace {

// dv/dt = k·(w − v) + 2·g integrated with classic fourth-order steps.
void Integrate(const MotionParams& m, const float p0[3], const float v0[3], double t, double out_p[3],
               double out_v[3])
{
    // The step count is fixed, so the step grows with the span: 2e-4 s for the longest case of 4
    // s. With its drag of 8 that is only 0.0016 of a decay time per step, so the fourth-order
    // error stays far below the tolerances of the comparison.
    const int n = 20000;
    const double h = t / n;
    // A drag rate of zero or less counts as no drag, which also takes the target velocity out of
    // the equation.
    const double k = m.drag_rate > 0.0f ? m.drag_rate : 0.0;
    double p[3], v[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = p0[i];
        v[i] = v0[i];
    }
    // The stored acceleration is half the real one, hence the factor 2. The axes do not couple, so
    // each can be integrated on its own.
    auto acc = [&](int i, double vi) { return k * (m.target_velocity[i] - vi) + 2.0 * m.half_acceleration[i]; };
    for (int s = 0; s < n; ++s) {
        for (int i = 0; i < 3; ++i) {
            // The acceleration depends on velocity alone, so the position slopes are simply the
            // velocities at each stage. All four stages are taken before p and v change.
            const double k1v = acc(i, v[i]), k1p = v[i];
            const double k2v = acc(i, v[i] + 0.5 * h * k1v), k2p = v[i] + 0.5 * h * k1v;
            const double k3v = acc(i, v[i] + 0.5 * h * k2v), k3p = v[i] + 0.5 * h * k2v;
            const double k4v = acc(i, v[i] + h * k3v), k4p = v[i] + h * k3v;
            p[i] += h / 6.0 * (k1p + 2 * k2p + 2 * k3p + k4p);
            v[i] += h / 6.0 * (k1v + 2 * k2v + 2 * k3v + k4v);
        }
    }
    for (int i = 0; i < 3; ++i) {
        out_p[i] = p[i];
        out_v[i] = v[i];
    }
}

TEST(BallisticMotion, MatchesAFineIntegrationOfTheSameEquation)
{
    // The products k·t are 0, 0.75, 0.15, 32 and 0.06, running from no drag, through weak drag, to
    // a start velocity that has decayed away completely.
    const struct {
        float k;
        float w[3];
        float g[3];
        float v[3];
        double t;
    } cases[] = {
        {0.0f, {0, 0, 0}, {0, 5, 0}, {3, -10, 1}, 2.0},
        {0.5f, {10, 0, -4}, {0, 50, 0}, {100, -200, 30}, 1.5},
        {3.0f, {0, 0, 0}, {2, 98, -1}, {-40, -300, 12}, 0.05},   // x·t below the series' limit
        {8.0f, {-20, 5, 0}, {0, 250, 0}, {400, 0, -90}, 4.0},
        {0.02f, {0, 0, 0}, {0, 0, 7}, {1, 2, 3}, 3.0},
    };
    const float p0[3] = {320.0f, 240.0f, -50.0f};
    for (const auto& c : cases) {
        MotionParams m{};
        m.drag_rate = c.k;
        for (int i = 0; i < 3; ++i) {
            m.target_velocity[i] = c.w[i];
            m.half_acceleration[i] = c.g[i];
        }
        float p[3], v[3];
        BallisticMotion(m, p0, c.v, c.t, p, v);
        double ep[3], ev[3];
        Integrate(m, p0, c.v, c.t, ep, ev);
        for (int i = 0; i < 3; ++i) {
            // The tolerance has a relative part because the results are floats: near 320 it allows
            // about 0.0042, near zero only 0.001.
            EXPECT_NEAR(p[i], ep[i], 1e-3 + 1e-5 * std::fabs(ep[i])) << c.k << "/" << i;
            EXPECT_NEAR(v[i], ev[i], 1e-3 + 1e-5 * std::fabs(ev[i])) << c.k << "/" << i;
        }
    }
}

// A half acceleration of 5 is a real one of 10, so y = 2 − 10·2 + 5·2² = 2 and the velocity is −10
// + 10·2 = 10: back at the start height with the speed reversed.
TEST(BallisticMotion, ThrownUpReturnsAfterTwoSeconds)
{
    MotionParams m{};
    m.half_acceleration[1] = 5.0f;
    const float p0[3] = {1, 2, 3}, v0[3] = {0, -10, 0};
    float p[3], v[3];
    BallisticMotion(m, p0, v0, 2.0, p, v);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
}

TEST(BallisticMotion, DragApproachesTheTargetPlusGravityOverDrag)
{
    MotionParams m{};
    m.drag_rate = 2.0f;
    m.target_velocity[0] = 30.0f;
    m.half_acceleration[1] = 10.0f;
    const float p0[3] = {0, 0, 0}, v0[3] = {-500, 0, 80};
    float p[3], v[3];
    // After 30 s at a drag rate of 2 the start velocity is scaled by e^−60, so even −500 leaves
    // nothing measurable and only the terminal velocity remains.
    BallisticMotion(m, p0, v0, 30.0, p, v);
    EXPECT_NEAR(v[0], 30.0f, 1e-3f);
    EXPECT_NEAR(v[1], 10.0f, 1e-3f);  // 2·g / k
    EXPECT_NEAR(v[2], 0.0f, 1e-3f);
}

TEST(DragFactors, SeriesAndFormulaMeetAndLimitsHold)
{
    // At zero both formulas are 0/0, so the limits 1 and 1/2 have to come back exactly.
    EXPECT_EQ(DragVelocityFactor(0.0), 1.0);
    EXPECT_EQ(DragPositionFactor(0.0), 0.5);
    // On both sides of the switches, against the formulas in extended precision.
    auto position = [](long double x) { return double((std::exp(-x) + x - 1.0L) / (x * x)); };
    // expm1 keeps the reference accurate near 1e-6, where 1 − e^−x would cancel most of its
    // digits.
    auto velocity = [](long double x) { return double(-std::expm1(-x) / x); };
    for (double x : {0.0999999, 0.1, 0.1000001, 0.05, 0.01}) EXPECT_NEAR(DragPositionFactor(x), position(x), 1e-9) << x;
    for (double x : {0.99999e-6, 1e-6, 1.00001e-6}) EXPECT_NEAR(DragVelocityFactor(x), velocity(x), 1e-12) << x;
    EXPECT_NEAR(DragVelocityFactor(2.0), (1.0 - std::exp(-2.0)) / 2.0, 1e-15);
    // The general formula (e^−x + x − 1) / x² at x = 2.
    EXPECT_NEAR(DragPositionFactor(2.0), (std::exp(-2.0) + 1.0) / 4.0, 1e-15);
}

// The phase is the fraction of age / lifetime · cycles + offset: age 2 of 4 with offset 0.75 gives
// 1.25, so 0.25. Age is held within the lifetime, and a whole number of cycles ends at 1 instead
// of wrapping to 0, so age 5 of 3 also gives 1. A zero or NaN lifetime gives 0.
TEST(LifeCyclePhase, CyclesOffsetsAndTheEndOfLife)
{
    const struct {
        double age, lifetime, cycles, offset;
        float phase;
    } cases[] = {
        {3, 3, 2, 0, 1.0f},    {3, 3, 2.5, 0, 0.5f},  {0, 3, 1, 0.25, 0.25f}, {1.5, 3, 1, 0, 0.5f},
        {1, 4, 2, 0, 0.5f},    {3, 4, 2, 0, 0.5f},    {5, 3, 1, 0, 1.0f},      {-1, 3, 1, 0, 0.0f},
        {1, 0, 1, 0, 0.0f},    {1, NAN, 1, 0, 0.0f},  {2, 4, 1, 0.75, 0.25f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(LifeCyclePhase(c.age, c.lifetime, c.cycles, c.offset), c.phase)
            << c.age << " " << c.lifetime << " " << c.cycles << " " << c.offset;
    }
}

struct MotionFrame : ::testing::Test {
    // Must stay declared before the frame, which is constructed from it; members are initialised
    // in declaration order.
    const int32_t steps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{steps};
    EmitterColliderSet colliders{};
    std::unique_ptr<PathRecord> path = std::make_unique<PathRecord>();
};

TEST_F(MotionFrame, MassIsTheLooksUnlessItVariesSymmetricallyInRatio)
{
    frame.fs->looks[0].mass = 2.5f;
    EXPECT_EQ(ParticleMass(*frame.fs, MakeParticleId(0, 17)), 2.5f);
    frame.fs->looks[0].mass_variation = 1.0f;
    for (int32_t i = 0; i < 50; ++i) {
        const ParticleId id = MakeParticleId(0, i);
        // Draws the same number the mass is made from, by using the same seed, id and stream, and
        // maps it to −1..1.
        const float c = 2.0f * ParticleRandom(frame.fs->seed, id, StreamMass) - 1.0f;
        const float m = ParticleMass(*frame.fs, id);
        EXPECT_GE(m, 1.25f);
        EXPECT_LE(m, 5.0f);
        // The variation is symmetric as a ratio, not as a difference: c = 0.5 multiplies 2.5 by
        // 1.5 to 3.75, and c = −0.5 divides it by 1.5 to about 1.67. This gives the bounds 1.25
        // and 5.
        EXPECT_FLOAT_EQ(c >= 0 ? m / 2.5f : 2.5f / m, 1.0f + std::fabs(c));
    }
}

TEST_F(MotionFrame, ClosedFormPathsOnlyWithCollidersOrDrag)
{
    EmitterSummary& s = frame.fs->emitters[0];
    s.half_acceleration[1] = 50.0f;
    const float p0[3] = {10, 20, 30}, v0[3] = {5, -100, 0};
    EXPECT_FALSE(TraceClosedFormPath(*frame.fs, s, &colliders, 0, p0, v0, 600.0, 600.0, 600.0, path.get()));
    // The flag alone is not enough: with neither a collider nor drag there is still no path.
    frame.fs->closed_form_needed = 1;
    EXPECT_FALSE(TraceClosedFormPath(*frame.fs, s, &colliders, 0, p0, v0, 600.0, 600.0, 600.0, path.get()));

    // A collider alone asks for a path: here the plane z = 0, which the
    // particle at z = 30 moving within its plane never meets.
    colliders.count = 1;
    ASSERT_TRUE(TraceClosedFormPath(*frame.fs, s, &colliders, 0, p0, v0, 600.0, 600.0, 600.0, path.get()));
    EXPECT_EQ(path->segment_count, 1);
    EXPECT_EQ(path->segments[0].motion.drag_rate, 0.0f);
    // Taken away again so that drag alone has to account for the next path.
    colliders.count = 0;

    // With drag: one free piece carrying the particle's motion, drag over mass.
    s.drag_on = 1;
    s.drag_rate = 3.0f;
    frame.fs->looks[0].mass = 2.0f;
    // Becomes the target velocity of the traced piece, as the last check of this test shows.
    colliders.emitter_vector[0] = 40.0f;
    ASSERT_TRUE(TraceClosedFormPath(*frame.fs, s, &colliders, 0, p0, v0, 600.0, 600.0, 600.0, path.get()));
    EXPECT_EQ(path->segment_count, 1);
    EXPECT_EQ(path->event_count, 0);
    EXPECT_EQ(path->killed, 0);
    // −1 marks a particle that is never killed.
    EXPECT_EQ(path->kill_time, -1.0);
    // Drag is divided by mass: 3 / 2.
    EXPECT_FLOAT_EQ(path->segments[0].motion.drag_rate, 1.5f);
    const PathView view = ClosedFormPathView(*path);
    float p[3], v[3], ep[3], ev[3];
    ASSERT_TRUE(ParticlePathAt(view, colliders.colliders, 1.0, 0.7, p, v));
    BallisticMotion(path->segments[0].motion, p0, v0, 0.7, ep, ev);
    for (int i = 0; i < 3; ++i) {
        // Compared exactly, not within a tolerance: reading a free piece must give the very result
        // of BallisticMotion at that age, whatever the 1.0 passed before the age.
        EXPECT_EQ(p[i], ep[i]);
        EXPECT_EQ(v[i], ev[i]);
    }
    EXPECT_EQ(path->segments[0].motion.target_velocity[0], 40.0f);
}

TEST_F(MotionFrame, PathReadsTheSegmentThatCoversTheAgeAndDiesAfterAKill)
{
    // Free pieces starting at 0, 0.5, ..., then a dead piece from 4.0.
    PathRecord& r = *path;
    r.segment_count = 10;
    for (int32_t i = 0; i < 9; ++i) {
        // Cleared pieces have no drag or acceleration, so each moves in a straight line: x = 100·i
        // + 10·(age − start).
        r.segments[i] = PathSegment{};
        r.segments[i].state = SegmentFree;
        r.segments[i].start = 0.5 * i;
        r.segments[i].position[0] = float(100 * i);
        r.segments[i].velocity[0] = 10.0f;
    }
    r.segments[9] = PathSegment{};
    r.segments[9].state = SegmentDead;
    // The ninth free piece also starts at 4.0, so it has no length, and the later, dead piece must
    // win at that age.
    r.segments[9].start = 4.0;
    r.segments[9].position[0] = -7.0f;
    r.killed = 1;
    r.kill_time = 4.0;
    const PathView view = ClosedFormPathView(r);
    // A piece includes its own start: age 0.5 reads 100 from the second piece, not 5 from the
    // first. Age 2.2 falls in the piece from 2.0, giving 400 + 10·0.2 = 402. An age before the
    // first piece runs that piece backwards, to −10.
    const struct {
        double age;
        bool alive;
        float x;
    } cases[] = {{-1.0, true, -10.0f}, {0.0, true, 0.0f},  {0.25, true, 2.5f},   {0.5, true, 100.0f},
                 {2.2, true, 402.0f},  {3.99, true, 704.9f}, {4.0, false, -7.0f}, {9.0, false, -7.0f}};
    for (const auto& c : cases) {
        float p[3], v[3];
        // The position is checked for the dead ages too: the call returns false there but still
        // writes the place of the dead piece.
        EXPECT_EQ(ParticlePathAt(view, nullptr, 0.0, c.age, p, v), c.alive) << c.age;
        EXPECT_NEAR(p[0], c.x, 1e-3f) << c.age;
    }
}

TEST(CollisionEvents, KeptInTimeOrderWhateverTheirKind)
{
    auto r = std::make_unique<PathRecord>();
    r->event_count = 0;
    const struct {
        double time;
        int32_t response;
    } added[] = {{0.5, ResponseReflect}, {0.2, ResponsePassThrough}, {0.9, ResponseKill}, {0.5, ResponsePassThrough}};
    for (const auto& a : added) {
        CollisionEvent e{};
        e.time = a.time;
        e.response = a.response;
        EXPECT_TRUE(InsertCollisionEvent(r.get(), e));
    }
    const double times[] = {0.2, 0.5, 0.5, 0.9};
    const int32_t responses[] = {ResponsePassThrough, ResponseReflect, ResponsePassThrough, ResponseKill};
    ASSERT_EQ(r->event_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->events[i].time, times[i]);
        EXPECT_EQ(r->events[i].response, responses[i]);
    }
    // Four events are already held, so this fills the record exactly to its capacity. The next
    // insertion must be refused and leave the count unchanged.
    for (int i = 4; i < kPathMaxEvents; ++i) EXPECT_TRUE(InsertCollisionEvent(r.get(), CollisionEvent{}));
    EXPECT_FALSE(InsertCollisionEvent(r.get(), CollisionEvent{}));
    EXPECT_EQ(r->event_count, kPathMaxEvents);
}

}  // namespace
