// The Legacy displacement: its phases from the frame's seed, and the sum of
// sines against values worked out by hand from its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "flow/legacy_displacement.h"

namespace {

TEST(LegacyDisplacementPhases, HashedFromTheSeedWithOneSaltPerPhase)
{
    // 2π × the 24-bit hash of (seed, id 0, the phase's salt), worked out
    // apart from the effect's code.
    struct Case {
        std::uint32_t seed;
        float expected[18];
    };
    const Case cases[] = {
        {12345, {1.0437702f, 2.2605645f, 6.2105463f, 6.0567205f, 3.1376446f, 0.2382449f, 3.0754274f, 0.1527820f,
                 3.2352928f, 5.9569567f, 2.9358838f, 0.0535923f, 0.6006576f, 5.3057411f, 0.5442542f, 1.5083480f,
                 4.9142176f, 5.8858266f}},
        {0, {1.8402328f, 4.4669951f, 5.3674572f, 3.0925202f, 2.1345605f, 0.9206622f, 5.2128989f, 0.0239572f,
             5.7897944f, 2.4375296f, 1.8131117f, 3.0154890f, 4.3990139f, 3.2846300f, 5.6649708f, 1.7798480f,
             5.5252011f, 5.6431595f}},
    };
    for (const Case& c : cases) {
        LegacyPhases phases;
        LegacyDisplacementPhases(c.seed, &phases);
        for (int k = 0; k < 18; ++k) {
            EXPECT_NEAR(phases.phase[k], c.expected[k], 2e-6f) << "seed " << c.seed << " phase " << k;
            EXPECT_GE(phases.phase[k], 0.0f);
            EXPECT_LT(phases.phase[k], 6.2831855f);
        }
    }
}

// Phases 0.1, 0.2, ..., 1.8 so that each octave's triple is known.
LegacyPhases TestPhases()
{
    LegacyPhases phases;
    for (int k = 0; k < 18; ++k) phases.phase[k] = 0.1f * float(k + 1);
    return phases;
}

TEST(LegacySineDisplacement, MatchesHandWorkedSums)
{
    // Strength 12, scale 200, evolution 0.25, time 0.4, p = (30, −50, 80).
    struct Case {
        int detail;
        float v[3];
        float displacement[3];
        float rate[3];
    };
    const Case cases[] = {
        // Detail 1: one sine per axis of amplitude 12.
        {1, {0, 0, 0}, {-8.955536f, -2.384032f, 11.464038f}, {12.546560f, -18.473820f, -5.570425f}},
        {1, {100, 40, -60}, {-8.955536f, -2.384032f, 11.464038f}, {22.583809f, 3.694764f, -16.711274f}},
        {2, {0, 0, 0}, {-9.396086f, -2.101221f, 7.755951f}, {5.120619f, -6.084352f, -9.994283f}},
        {2, {100, 40, -60}, {-9.396086f, -2.101221f, 7.755951f}, {6.622110f, -6.260963f, -42.544180f}},
        // Detail 6: the first octave carries 32/63 of the strength.
        {6, {0, 0, 0}, {-4.411419f, -3.037724f, 4.478222f}, {4.015072f, -4.658645f, -7.412210f}},
        {6, {100, 40, -60}, {-4.411419f, -3.037724f, 4.478222f}, {-0.803808f, -2.356059f, -34.656101f}},
    };
    const LegacyPhases phases = TestPhases();
    const float p[3] = {30, -50, 80};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << " v.x " << c.v[0]);
        float d[3], rate[3];
        LegacySineDisplacement(12.0f, 200.0f, 0.25f, c.detail, phases, p, c.v, 0.4f, d, rate);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(d[k], c.displacement[k], 1e-4f) << k;
            EXPECT_NEAR(rate[k], c.rate[k], 2e-4f) << k;
        }
        // The rate is optional and changes nothing else.
        float d2[3];
        LegacySineDisplacement(12.0f, 200.0f, 0.25f, c.detail, phases, p, c.v, 0.4f, d2, nullptr);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d2[k], d[k]) << k;
    }
}

TEST(LegacySineDisplacement, DisplacesNothingWithoutStrengthOrOctaves)
{
    const LegacyPhases phases = TestPhases();
    const float p[3] = {30, -50, 80};
    const float v[3] = {100, 40, -60};
    struct Case {
        float strength;
        int detail;
    };
    // Strength 0 is "Activate Displacement" off.
    const Case cases[] = {{0.0f, 1}, {0.0f, 6}, {12.0f, 0}, {12.0f, -3}};
    for (const Case& c : cases) {
        float d[3] = {5, 5, 5}, rate[3] = {5, 5, 5};
        LegacySineDisplacement(c.strength, 200.0f, 0.25f, c.detail, phases, p, v, 0.4f, d, rate);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(d[k], 0.0f) << c.strength << " " << c.detail;
            EXPECT_EQ(rate[k], 0.0f) << c.strength << " " << c.detail;
        }
    }
}

TEST(LegacySineDisplacement, DetailBeyondThePhasesActsAsSixOctaves)
{
    const LegacyPhases phases = TestPhases();
    const float p[3] = {30, -50, 80};
    const float v[3] = {100, 40, -60};
    float d6[3], r6[3], d9[3], r9[3];
    LegacySineDisplacement(12.0f, 200.0f, 0.25f, 6, phases, p, v, 0.4f, d6, r6);
    LegacySineDisplacement(12.0f, 200.0f, 0.25f, 9, phases, p, v, 0.4f, d9, r9);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(d9[k], d6[k]);
        EXPECT_EQ(r9[k], r6[k]);
    }
}

// Still particles: the rate is the pure evolution term a·ω·cos(…), which
// a finite difference over time confirms.
TEST(LegacySineDisplacement, RateIsTheTimeDerivativeAlongTheMotion)
{
    const LegacyPhases phases = TestPhases();
    const float v[3] = {100, 40, -60};
    const double h = 1e-3;
    const float t = 0.4f;
    const float p[3] = {30, -50, 80};
    float d[3], rate[3];
    LegacySineDisplacement(12.0f, 200.0f, 0.25f, 3, phases, p, v, t, d, rate);
    float pa[3], pb[3];
    for (int k = 0; k < 3; ++k) {
        pa[k] = float(p[k] - v[k] * h);
        pb[k] = float(p[k] + v[k] * h);
    }
    float da[3], db[3];
    LegacySineDisplacement(12.0f, 200.0f, 0.25f, 3, phases, pa, v, float(t - h), da, nullptr);
    LegacySineDisplacement(12.0f, 200.0f, 0.25f, 3, phases, pb, v, float(t + h), db, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rate[k], (db[k] - da[k]) / (2 * h), 0.05) << k;
}

}  // namespace
