// Flow field sampling: the Curl field stays divergence-free through every
// shaping step, the potential's Jacobian is exact, the normalisation and
// the soft speed limit, masks, obstacles and the still point at their
// boundaries, and the Spectral and fBm Direct models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "flow/flow_sample.h"
#include "flow/noise.h"
#include "tests/flow/flow_test_fields.h"

namespace {

using flow_potential::Potential;
using flow_test::Build;
using flow_test::Settings;

constexpr float Zero3[3] = {0.0f, 0.0f, 0.0f};

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Settings whose field units equal comp pixels (scale 1.35).
FlowSettings UnitSettings(std::int32_t model, std::int32_t mode, std::int32_t detail)
{
    // The strength of 1 has no effect on tests that call DispatchFlowModel, since that returns the
    // model's output before normalisation and speed limit.
    FlowSettings s = Settings(model, 1.0);
    s.scale = 1.35;
    s.evolution_mode = mode;
    s.detail = detail;
    return s;
}

// Worst relative divergence of the raw model output over points in [-1, 1)^3.
double WorstDivergence(const FlowField& field, const float* q2 = nullptr, float still_inverse_radius = 0.0f,
                       int count = 150)
{
    // The fixed seed gives each call the same points, so the divergences of two fields can be
    // compared and a failure can be repeated.
    flow_test::PointStream points{7u, -1.0f, 1.0f};
    double worst = 0.0;
    for (int i = 0; i < count; ++i) {
        float q[3];
        points.Next(q);
        double jac[3][3];
        flow_test::NumericJacobian(
            [&](const float x[3], float v[3]) {
                // Calling the model directly leaves out the speed limit, whose factor varies with
                // the speed and would add divergence of its own. The point is passed twice, as
                // field point and as comp position, which agree only because UnitSettings makes
                // the two units equal.
                DispatchFlowModel(field, x, 0.7f, q2, still_inverse_radius, nullptr, x, Zero3, v);
            },
            q, 1e-4f, jac);
        // Near 1 a step of 1e-4 spans only some 1700 float steps, so the numeric derivatives carry
        // rounding noise. The divergence is therefore judged as a ratio against a small bound, not
        // against zero.
        worst = std::max(worst, flow_test::RelativeDivergence(jac));
    }
    return worst;
}

// The three modes and eight detail levels give 24 fields, each checked at 150 points. The fBm
// Direct check at the end is the control: its bound is ten times the one the Curl field must stay
// under, so a measure that always returned something small would fail.
TEST(SampleFlowField, CurlFieldIsDivergenceFreeAtEveryDetailLevelAndEvolutionMode)
{
    for (std::int32_t mode = 1; mode <= 3; ++mode) {
        for (std::int32_t detail = 1; detail <= 8; ++detail) {
            FlowSettings s = UnitSettings(FlowModelCurl, mode, detail);
            EXPECT_LT(WorstDivergence(*Build(s)), 0.05) << "mode " << mode << " detail " << detail;
        }
    }
    // The fBm Direct potential is no curl: the same measure sees it.
    EXPECT_GT(WorstDivergence(*Build(UnitSettings(FlowModelFbmDirect, 1, 4))), 0.5);
}

TEST(SampleFlowField, CurlFieldStaysDivergenceFreeThroughEveryShapingStep)
{
    // Lambdas without captures convert to plain function pointers. Each one changes a fresh set of
    // settings, so no shaping step carries over into the next case.
    struct Case {
        const char* name;
        void (*setup)(FlowSettings&);
    };
    // Lengths are in pixels of a field sampled in [-1, 1), hence the small numbers: the inside
    // mask is whole out to 0.7 - 0.4 = 0.3 and zero beyond 0.7, so the points fall in the core, on
    // the soft edge and outside. Shaping has to act on the potential before the curl is taken;
    // multiplying the velocity by a mask m would leave a divergence of grad m · v.
    const Case cases[] = {
        {"distortion", [](FlowSettings& s) { s.distort = 0.6; }},
        {"advected flow noise with distortion",
         [](FlowSettings& s) {
             s.evolution_mode = 3;
             s.flow_advect = 0.8;
             s.distort = 0.6;
         }},
        {"mask inside",
         [](FlowSettings& s) {
             s.mask = FieldMaskInside;
             s.mask_radius = 0.7;
             s.mask_softness = 0.4;
         }},
        {"mask outside",
         [](FlowSettings& s) {
             s.mask = FieldMaskOutside;
             s.mask_center[0] = 0.2f;
             s.mask_radius = 0.6;
             s.mask_softness = 0.5;
         }},
        {"sphere obstacle",
         [](FlowSettings& s) {
             // With radius 0.5 and skin 0.3 the flow is still within 0.2 of the centre and free
             // beyond 0.8, so the points also cover the ramp on both sides of the surface.
             s.obstacle = ObstacleSphere;
             s.obstacle_radius = 0.5;
             s.obstacle_skin = 0.3;
         }},
        {"plane obstacle",
         [](FlowSettings& s) {
             // The y component keeps its default of -1, so the normal (0.3, -1, 0.2) is tilted and
             // has length 1.063, not 1.
             s.obstacle = ObstaclePlane;
             s.obstacle_normal[0] = 0.3;
             s.obstacle_normal[2] = 0.2;
             s.obstacle_skin = 0.4;
         }},
    };
    for (const Case& c : cases) {
        FlowSettings s = UnitSettings(FlowModelCurl, 1, 4);
        c.setup(s);
        EXPECT_LT(WorstDivergence(*Build(s)), 0.05) << c.name;
    }
    // The uniform flow with a sphere obstacle (the field carries the flow).
    FlowSettings s = UnitSettings(FlowModelCurl, 2, 4);
    // The flow is given to Build, which makes it part of the field; the obstacle then has to turn
    // the flow and the noise together.
    s.obstacle = ObstacleSphere;
    s.obstacle_radius = 0.4;
    s.obstacle_skin = 0.3;
    const float flow[3] = {0.8f, -0.3f, 0.2f};
    EXPECT_LT(WorstDivergence(*Build(s, flow)), 0.05) << "uniform flow";
    // The still point.
    const float still[3] = {0.1f, 0.2f, -0.3f};
    // An inverse radius of 1.5 means a radius of 0.67, so the points lie both inside and outside
    // the slowed region.
    EXPECT_LT(WorstDivergence(*Build(UnitSettings(FlowModelCurl, 1, 4)), still, 1.5f), 0.05) << "still point";
}

// The analytic Jacobian of the shaped potential against finite differences
// of the potential itself.
TEST(FlowPotential, JacobianMatchesFiniteDifferencesOfThePotential)
{
    // Flow noise, distortion, mask, obstacle, uniform flow and still point are all on at once.
    // Each factor multiplies or bends the potential, so a missing product-rule or chain-rule term
    // between two of them shows up here though it may not in a test of one step.
    FlowSettings s = UnitSettings(FlowModelCurl, 3, 5);
    s.flow_advect = 0.5;
    s.distort = 0.4;
    s.mask = FieldMaskInside;
    s.mask_radius = 0.8;
    s.mask_softness = 0.5;
    s.obstacle = ObstacleSphere;
    s.obstacle_center[1] = 0.3f;
    s.obstacle_radius = 0.3;
    // The skin is wider than the radius of 0.3, so this sphere also takes the path where the fade
    // inside is shortened to the radius.
    s.obstacle_skin = 0.4;
    const float flow[3] = {0.5f, 0.25f, -0.1f};
    const auto field = Build(s, flow);
    const float still[3] = {-0.4f, 0.0f, 0.2f};

    flow_test::PointStream points{99u, -1.0f, 1.0f};
    for (int i = 0; i < 100; ++i) {
        float q[3];
        points.Next(q);
        Potential pot;
        // The velocity is the curl of psi, made from differences of these Jacobian entries, so an
        // error here becomes an error in the flow.
        FlowPotential(*field, q, 1.1f, still, 1.2f, nullptr, q, Zero3, &pot);
        double numeric[3][3];
        flow_test::NumericJacobian(
            [&](const float x[3], float out[3]) {
                Potential p;
                FlowPotential(*field, x, 1.1f, still, 1.2f, nullptr, x, Zero3, &p);
                out[0] = p.psi[0], out[1] = p.psi[1], out[2] = p.psi[2];
            },
            q, 1e-4f, numeric);
        // The largest numeric entry at the point sets the tolerance: with a largest entry of 4 it
        // is 0.08. The floor keeps the tolerance at 2e-5 or more where the mask or obstacle clears
        // the potential and all entries can be zero.
        double scale = 1e-3;
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                scale = std::max(scale, std::fabs(numeric[c][k]));
            }
        }
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(pot.jac[c][k], numeric[c][k], 0.02 * scale) << "point " << i << " J" << c << k;
            }
        }
    }
}

TEST(SampleFlowField, SoftSpeedLimitLeavesSlowFlowAloneAndStaysBelowTheLimit)
{
    // fBm Direct gives a raw vector; the normalisation is set so that the
    // scaled speed is a chosen fraction of the limit strength x sqrt(3).
    auto field = Build(Settings(FlowModelFbmDirect, 10.0));
    const float p[3] = {123.0f, -456.0f, 789.0f};
    // SampleFlowField reaches the same field point when the offset is zero. Raw vector and limited
    // vector must come from one point, or the ratios below mean nothing.
    const float q[3] = {p[0] * field->base_frequency, p[1] * field->base_frequency, p[2] * field->base_frequency};
    float raw[3];
    DispatchFlowModel(*field, q, 0.5f, nullptr, 0.0f, nullptr, p, Zero3, raw);
    const float raw_speed = Length(raw);
    // An assertion that ends the test is needed here because the speed is a divisor in every case
    // that follows.
    ASSERT_GT(raw_speed, 0.0f);
    // With strength 10 the limit is 17.32 and the knee, where limiting starts, is 12.99.
    const double limit = 10.0 * std::sqrt(3.0);
    const double knee = 0.75 * limit;

    // Fraction of the limit before limiting -> expected speed after.
    struct Case {
        double fraction;
        double expected;
    };
    // For fraction 0.8 the speed before limiting is 13.856. The part above the knee is 0.866,
    // which is 0.2 of the 4.330 between knee and limit, and tanh(0.2) = 0.1974, so the result is
    // 12.990 + 0.855 = 13.845. Fraction 1.0 gives 16.288, still short of the limit.
    const Case cases[] = {
        {0.25, 0.25 * limit},
        {0.75, 0.75 * limit},
        {0.8, knee + (limit - knee) * std::tanh((0.8 * limit - knee) / (limit - knee))},
        {1.0, knee + (limit - knee) * std::tanh((limit - knee) / (limit - knee))},
        {3.0, knee + (limit - knee) * std::tanh((3.0 * limit - knee) / (limit - knee))},
        {1000.0, limit},
    };
    for (const Case& c : cases) {
        // Changing the normalisation in the built field scales the speed without touching the
        // noise, so raw stays valid for all cases.
        field->normalisation = float(c.fraction * limit / raw_speed);
        float v[3];
        SampleFlowField(*field, p, 0.5f, Zero3, nullptr, 0.0f, nullptr, v);
        const float speed = Length(v);
        EXPECT_NEAR(speed, c.expected, 1e-4 * limit) << c.fraction;
        // For fraction 1000 tanh rounds to 1 and the speed lands on the limit itself, so the bound
        // needs a little room for float rounding.
        EXPECT_LE(speed, limit * (1.0 + 1e-6)) << c.fraction;
        // The direction is kept.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k] / speed, raw[k] / raw_speed, 1e-5) << c.fraction;
        }
        // Up to the knee the vector must be the plain product, a stricter check than the 0.0017
        // allowed above. At exactly 0.75 rounding may choose either branch, which does no harm
        // since tanh(x) starts out as x and the two branches meet.
        if (c.fraction <= 0.75) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(v[k], raw[k] * field->normalisation) << c.fraction;
            }
        }
    }
}

TEST(SampleFlowField, StrengthZeroIsStillUnlessTheFieldCarriesTheUniformFlow)
{
    flow_test::PointStream points{3u, -3000.0f, 3000.0f};
    // Without a flow, strength zero must give exactly zero, not merely a small speed.
    const auto still = Build(Settings(FlowModelCurl, 0.0));
    const float flow[3] = {30.0f, -40.0f, 12.0f};
    const auto uniform = Build(Settings(FlowModelCurl, 0.0), flow);
    // If the field did not carry the flow, the comparisons below would test the wrong path, so the
    // test stops here.
    ASSERT_EQ(uniform->uniform_on, 1);
    for (int i = 0; i < 50; ++i) {
        float p[3];
        points.Next(p);
        float v[3];
        SampleFlowField(*still, p, 2.0f, Zero3, nullptr, 0.0f, nullptr, v);
        EXPECT_EQ(Length(v), 0.0f);
        SampleFlowField(*uniform, p, 2.0f, Zero3, nullptr, 0.0f, nullptr, v);
        for (int k = 0; k < 3; ++k) {
            // The carried flow must not be scaled by the strength: multiplied by zero it would
            // vanish along with the noise.
            EXPECT_NEAR(v[k], flow[k], 1e-4f);
        }
    }
    for (std::int32_t model : {FlowModelSpectral, FlowModelFbmDirect}) {
        const auto field = Build(Settings(model, 0.0));
        float v[3];
        const float p[3] = {5.0f, 6.0f, 7.0f};
        SampleFlowField(*field, p, 2.0f, Zero3, nullptr, 0.0f, nullptr, v);
        EXPECT_EQ(Length(v), 0.0f) << model;
    }
}

// A uniform flow riding on noise is the noise velocity plus the flow, with
// no limit on the sum.
TEST(SampleFlowField, UniformFlowAddsToTheScaledNoise)
{
    // The flow alone has speed 316, far above the 86.6 that strength 50 allows the noise, so a
    // limit applied to the sum would show up as a large miss.
    const float flow[3] = {300.0f, 0.0f, -100.0f};
    const auto plain = Build(Settings(FlowModelCurl, 50.0));
    const auto carried = Build(Settings(FlowModelCurl, 50.0), flow);
    flow_test::PointStream points{11u, -2000.0f, 2000.0f};
    for (int i = 0; i < 30; ++i) {
        float p[3];
        points.Next(p);
        float a[3], b[3];
        const float q[3] = {p[0] * plain->base_frequency, p[1] * plain->base_frequency, p[2] * plain->base_frequency};
        // The model output of the plain field is the noise before scaling; multiplying it by the
        // normalisation below gives the velocity the flow is added to.
        DispatchFlowModel(*plain, q, 1.0f, nullptr, 0.0f, nullptr, p, Zero3, a);
        SampleFlowField(*carried, p, 1.0f, Zero3, nullptr, 0.0f, nullptr, b);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b[k], a[k] * plain->normalisation + flow[k], 1e-3f);
        }
    }
}

// Samples the field with and without the mask along rays from the mask
// centre; `full` and `none` are distances (comp pixels) where the mask must
// leave the field whole and where it must clear it.
TEST(SampleFlowField, MaskActsBetweenItsSoftEdgeAndItsRadius)
{
    const float center[3] = {100.0f, 200.0f, -50.0f};
    struct Case {
        std::int32_t mask;
        float whole_at[2];  // distances where the field is untouched
        float clear_at[2];  // distances where it is zero
    };
    // Radius 500, softness 200: "Inside" is whole out to 300, zero beyond 500.
    const Case cases[] = {
        {FieldMaskInside, {0.0f, 299.0f}, {501.0f, 2000.0f}},
        {FieldMaskOutside, {501.0f, 2000.0f}, {0.5f, 299.0f}},
    };
    // Both fields start from the same settings and differ only in the mask, so any difference
    // between their samples is the mask's doing.
    FlowSettings base = Settings(FlowModelCurl, 80.0);
    base.scale = 800.0;
    const auto unmasked = Build(base);
    for (const Case& c : cases) {
        FlowSettings s = base;
        s.mask = c.mask;
        for (int k = 0; k < 3; ++k) {
            s.mask_center[k] = center[k];
        }
        const auto masked = Build(s);
        // The stream restarts for each mask, so both masks are tested along the same 20
        // directions.
        flow_test::PointStream dirs{5u, -1.0f, 1.0f};
        for (int i = 0; i < 20; ++i) {
            float d[3];
            dirs.Next(d);
            const float len = Length(d);
            for (int j = 0; j < 2; ++j) {
                float p[3], a[3], b[3];
                for (int k = 0; k < 3; ++k) {
                    // Dividing by the length makes the distance from the mask centre exactly the
                    // table's value, whatever the length of the random vector.
                    p[k] = center[k] + d[k] / len * c.whole_at[j];
                }
                SampleFlowField(*unmasked, p, 0.3f, Zero3, nullptr, 0.0f, nullptr, a);
                SampleFlowField(*masked, p, 0.3f, Zero3, nullptr, 0.0f, nullptr, b);
                for (int k = 0; k < 3; ++k) {
                    // The tolerance grows with the value: for a component of 80 it is 0.0081, and
                    // for one near zero it is 0.0001.
                    EXPECT_NEAR(b[k], a[k], 1e-4f * (1.0f + std::fabs(a[k]))) << c.mask << " at " << c.whole_at[j];
                }
                for (int k = 0; k < 3; ++k) {
                    p[k] = center[k] + d[k] / len * c.clear_at[j];
                }
                SampleFlowField(*masked, p, 0.3f, Zero3, nullptr, 0.0f, nullptr, b);
                // Once the mask is zero its slope must be zero too. A potential cut off with a
                // slope left over would still have a curl and so a velocity.
                EXPECT_EQ(Length(b), 0.0f) << c.mask << " at " << c.clear_at[j];
            }
        }
    }
    // Masks are ignored by the other models.
    FlowSettings s = Settings(FlowModelSpectral, 80.0);
    s.mask = FieldMaskInside;
    float v[3];
    // The point is a hundred mask radii out, where the Curl field with this mask would be zero.
    const float far[3] = {50000.0f, 0.0f, 0.0f};
    SampleFlowField(*Build(s), far, 0.3f, Zero3, nullptr, 0.0f, nullptr, v);
    EXPECT_GT(Length(v), 0.0f);
}

TEST(SampleFlowField, SphereObstacleTurnsTheFlowAlongItsSurfaceAndStillsItsCore)
{
    FlowSettings s = Settings(FlowModelCurl, 60.0);
    s.scale = 900.0;
    s.obstacle = ObstacleSphere;
    s.obstacle_center[0] = 40.0f;
    s.obstacle_radius = 300.0;
    s.obstacle_skin = 150.0;
    const auto field = Build(s);
    // The copy keeps the seed and all noise settings, so the free field is the same flow without
    // the sphere.
    FlowSettings free_settings = s;
    free_settings.obstacle = ObstacleNone;
    const auto free_field = Build(free_settings);

    flow_test::PointStream dirs{21u, -1.0f, 1.0f};
    double tangent_speed = 0.0;
    for (int i = 0; i < 40; ++i) {
        float d[3];
        dirs.Next(d);
        const float len = Length(d);
        const float n[3] = {d[0] / len, d[1] / len, d[2] / len};
        // The direction n is also the outward normal of the sphere at that point, so v · n is the
        // speed at which the flow would pass through the surface.
        auto at = [&](float r, float p[3]) {
            for (int k = 0; k < 3; ++k) {
                p[k] = s.obstacle_center[k] + n[k] * r;
            }
        };
        float p[3], v[3], w[3];
        // On the surface the flow is tangent.
        at(300.0f, p);
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
        const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        // The leak allowed is 0.06 plus 0.2 percent of the local speed: at speed 50 it may be
        // 0.16.
        EXPECT_LT(std::fabs(vn), 1e-3f * 60.0f + 2e-3f * Length(v)) << i;
        tangent_speed += Length(v);
        // Deeper than the skin it is still.
        at(140.0f, p);
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
        EXPECT_EQ(Length(v), 0.0f) << i;
        // A skin width outside it is the free field.
        at(451.0f, p);
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
        SampleFlowField(*free_field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, w);
        for (int k = 0; k < 3; ++k) {
            // Outside the skin the ramp must be exactly one with no slope; a remaining slope would
            // add a velocity of its own.
            EXPECT_FLOAT_EQ(v[k], w[k]) << i;
        }
    }
    EXPECT_GT(tangent_speed / 40.0, 1.0);  // the surface flow is not simply stopped

    // A sphere smaller than its skin fades out over its radius: towards
    // its centre the flow dies away although the centre lies less than a
    // skin width deep.
    s.obstacle_radius = 100.0;
    const auto small = Build(s);
    float v[3], w[3];
    // This point is 1 pixel from the centre and so 99 deep, less than the skin of 150. A fade
    // measured by the skin alone would leave much of the flow here.
    const float core[3] = {40.0f, 1.0f, 0.0f};
    SampleFlowField(*small, core, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
    SampleFlowField(*free_field, core, 0.0f, Zero3, nullptr, 0.0f, nullptr, w);
    // The bound is one thousandth of the free speed plus 0.05, not zero, because the point is
    // close to the centre but not on it.
    EXPECT_LT(Length(v), 1e-3f * Length(w) + 0.05f);
}

TEST(SampleFlowField, PlaneObstacleTurnsTheFlowAlongThePlane)
{
    FlowSettings s = Settings(FlowModelCurl, 60.0);
    s.scale = 900.0;
    s.obstacle = ObstaclePlane;
    s.obstacle_center[1] = 100.0f;  // default normal (0, -1, 0): the field lives above y = 100
    s.obstacle_skin = 150.0;
    const auto field = Build(s);
    flow_test::PointStream points{8u, -1500.0f, 1500.0f};
    for (int i = 0; i < 40; ++i) {
        float p[3], v[3];
        points.Next(p);
        // Only x and z stay random; moving y to 100 puts every point on the plane, whose normal
        // runs along y, so v[1] is the speed through it.
        p[1] = 100.0f;
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
        EXPECT_LT(std::fabs(v[1]), 1e-3f * 60.0f) << i;
        p[1] = 100.0f + 151.0f;  // behind the plane, deeper than the skin
        SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, v);
        EXPECT_EQ(Length(v), 0.0f) << i;
    }
}

TEST(SampleFlowField, StillPointHoldsTheCurlFieldStillAndReleasesItAtItsRadius)
{
    FlowSettings s = Settings(FlowModelCurl, 70.0);
    const auto field = Build(s);
    // SampleFlowField takes the still point in comp pixels, as it does the sample position, while
    // the inverse radius is in field units.
    const float still[3] = {250.0f, -80.0f, 40.0f};
    const float pin_radius = 120.0f;  // comp pixels
    // A distance of d pixels is d × base_frequency in field units, so multiplying by this value
    // gives d / 120. The still point's influence ends where that reaches 1.
    const float inverse_radius = 1.0f / (field->base_frequency * pin_radius);

    float v[3];
    // At the point itself the distance is zero and has no direction. The result must still be
    // exactly zero; a NaN from dividing by that distance would fail the comparison.
    SampleFlowField(*field, still, 0.4f, Zero3, still, inverse_radius, nullptr, v);
    EXPECT_EQ(Length(v), 0.0f);

    flow_test::PointStream dirs{13u, -1.0f, 1.0f};
    for (int i = 0; i < 20; ++i) {
        float d[3];
        dirs.Next(d);
        const float len = Length(d);
        float p[3], free_v[3];
        for (int k = 0; k < 3; ++k) {
            // At 121.2 pixels the relative distance is 1.01, just past the release, and the field
            // must match the free one within float rounding.
            p[k] = still[k] + d[k] / len * pin_radius * 1.01f;
        }
        SampleFlowField(*field, p, 0.4f, Zero3, still, inverse_radius, nullptr, v);
        SampleFlowField(*field, p, 0.4f, Zero3, nullptr, 0.0f, nullptr, free_v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(v[k], free_v[k]);
        }
        // Close to the point the flow is slowed down.
        for (int k = 0; k < 3; ++k) {
            // Two pixels are 1/60 of the radius, and there the speed may be at most 5 percent of
            // the free speed, plus 0.001 for places where the free flow is slow itself.
            p[k] = still[k] + d[k] / len * 2.0f;
        }
        SampleFlowField(*field, p, 0.4f, Zero3, still, inverse_radius, nullptr, v);
        SampleFlowField(*field, p, 0.4f, Zero3, nullptr, 0.0f, nullptr, free_v);
        EXPECT_LT(Length(v), 0.05f * Length(free_v) + 1e-3f);
    }
}

TEST(SampleFlowField, OffsetShiftsTheFieldPointInFieldUnits)
{
    const auto field = Build(Settings(FlowModelCurl, 40.0));
    const float p[3] = {300.0f, 20.0f, -70.0f};
    const float offset[3] = {0.3f, -0.2f, 0.1f};
    // The field point is p × base_frequency + offset, so an offset o equals a move of o /
    // base_frequency pixels. The two routes round differently, hence a tolerance below in place of
    // equality.
    const float shifted[3] = {p[0] + offset[0] / field->base_frequency, p[1] + offset[1] / field->base_frequency,
                              p[2] + offset[2] / field->base_frequency};
    float a[3], b[3];
    SampleFlowField(*field, p, 1.0f, offset, nullptr, 0.0f, nullptr, a);
    SampleFlowField(*field, shifted, 1.0f, Zero3, nullptr, 0.0f, nullptr, b);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a[k], b[k], 1e-3f * (1.0f + std::fabs(b[k])));
    }
}

TEST(DispatchFlowModel, FbmDirectReturnsTheNoisePotentialItself)
{
    for (std::int32_t mode = 1; mode <= 3; ++mode) {
        FlowSettings s = Settings(FlowModelFbmDirect, 25.0);
        s.evolution_mode = mode;
        s.detail = 4;
        const auto field = Build(s);
        const float q[3] = {0.37f, -1.2f, 2.5f};
        const float time = 3.0f;
        float v[3];
        DispatchFlowModel(*field, q, time, nullptr, 0.0f, nullptr, q, Zero3, v);
        // The tables hold eight entries, so octave_count must not exceed eight.
        float cos_theta[8], sin_theta[8];
        for (int i = 0; i < field->octave_count; ++i) {
            // Each octave turns by a quarter turn per unit of time_rate × time: a rate of 1 at
            // time 3 gives three quarters of a turn. The noise takes the sine and cosine, so they
            // are worked out once and shared by the three components.
            const float theta = field->octaves[i].time_rate * 1.57079632679f * time;
            cos_theta[i] = std::cos(theta);
            sin_theta[i] = std::sin(theta);
        }
        for (int c = 0; c < 3; ++c) {
            float g[3];
            const float expected =
                OctaveNoiseSum(field->octaves, field->octave_count, field->octave_norm, field->evolution_mode,
                               field->flow_advect, cos_theta, sin_theta, c, q, time, g);
            // The value for component c becomes velocity component c directly, with no curl
            // between them, which is why this model is not free of divergence.
            EXPECT_FLOAT_EQ(v[c], expected) << mode << " " << c;
        }
    }
}

TEST(DispatchFlowModel, SpectralSamplesItsModesAtTheDistortedPoint)
{
    FlowSettings s = Settings(FlowModelSpectral, 25.0);
    s.distort = 0.7;
    const auto field = Build(s);
    const float q[3] = {0.37f, -1.2f, 2.5f};
    float v[3], qd[3], D[3][3], expected[3];
    DispatchFlowModel(*field, q, 2.0f, nullptr, 0.0f, nullptr, q, Zero3, v);
    // The two steps are repeated by hand and must match exactly. D is filled but not used:
    // Spectral takes only the moved point, so its flow keeps zero divergence only without
    // distortion.
    DistortDomain(*field, q, 2.0f, qd, D);
    SpectralSum(*field, qd, 2.0f, expected);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(v[k], expected[k]);
        // If the distortion did nothing, the comparison above would pass even for a model that
        // ignores it.
        EXPECT_NE(qd[k], q[k]);
    }
    // Undistorted Spectral flow is divergence-free too: every mode is
    // transverse.
    FlowSettings plain = Settings(FlowModelSpectral, 1.0);
    plain.scale = 1.35;
    EXPECT_LT(WorstDivergence(*Build(plain)), 0.05);
}

TEST(SampleFlowField, EvolutionMovesTheFieldOnlyWhenAboveZero)
{
    for (std::int32_t model : {FlowModelCurl, FlowModelSpectral, FlowModelFbmDirect}) {
        for (std::int32_t mode = 1; mode <= 3; ++mode) {
            FlowSettings s = Settings(model, 40.0);
            s.evolution_mode = mode;
            const float p[3] = {310.0f, -20.0f, 75.0f};
            float a[3], b[3];
            s.evolution = 0.0;
            auto field = Build(s);
            SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, a);
            // Five units of time must change nothing at all here, so any term that depends on time
            // has to carry the evolution as a factor.
            SampleFlowField(*field, p, 5.0f, Zero3, nullptr, 0.0f, nullptr, b);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(a[k], b[k]) << model << " " << mode;
            }
            s.evolution = 0.5;
            // Evolution is taken in when the field is built, so changing the settings has no
            // effect until Build runs again.
            field = Build(s);
            SampleFlowField(*field, p, 0.0f, Zero3, nullptr, 0.0f, nullptr, a);
            SampleFlowField(*field, p, 5.0f, Zero3, nullptr, 0.0f, nullptr, b);
            // The three differences are summed because a single component may happen to be equal
            // at both times.
            EXPECT_GT(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]), 1e-3f)
                << model << " " << mode;
        }
    }
}

TEST(ObstacleRamp, RampsFromTheSurfaceOverOneSkinWidth)
{
    FlowSettings s = Settings(FlowModelCurl);
    s.scale = 1.35;  // field units = pixels
    s.obstacle = ObstaclePlane;
    // The plane passes through the origin with normal (0, 1, 0), so the signed distance of a point
    // is simply its y.
    s.obstacle_normal[1] = 1.0;
    s.obstacle_skin = 2.0;
    const auto field = Build(s);
    struct Case {
        float y;
        float ramp;
    };
    // R(r) = (1.875 - 1.25 r^2 + 0.375 r^4) r with r = s / skin.
    const Case cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.79296875f}, {2.0f, 1.0f}, {5.0f, 1.0f}};
    for (const Case& c : cases) {
        const float q[3] = {3.0f, c.y, -2.0f};
        float n[3], dn[3][3], R, grad[3], sd;
        ObstacleRamp(*field, q, n, dn, &R, grad, &sd);
        EXPECT_FLOAT_EQ(R, c.ramp) << c.y;
        // The ramp is held between 0 and 1 but the distance is not: it reads -1 behind the plane
        // and 5 far in front of it.
        EXPECT_FLOAT_EQ(sd, c.y);
        EXPECT_EQ(n[1], 1.0f);
    }
}

}  // namespace
