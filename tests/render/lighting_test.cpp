// Particle lighting: ambient, the lit sphere and card, each light type with
// its falloff and cone, scattering and self-shadow factors.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/lighting.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The eye 100 units in front of the particle at the origin, along -z.
CameraRecord Eye()
{
    CameraRecord c{};
    c.position[2] = -100.0f;
    c.valid = 1;
    return c;
}

ShadingLight Parallel(float dx, float dy, float dz)
{
    ShadingLight l{};
    l.type = ShadingLight_Parallel;
    l.direction[0] = dx, l.direction[1] = dy, l.direction[2] = dz;
    l.colour[0] = l.colour[1] = l.colour[2] = 1.0f;
    l.cone_inner_cos = 1.0f;
    l.cone_outer_cos = -1.0f;
    l.falloff = LightFalloff_None;
    l.shadow_index = -1;
    return l;
}

ShadingLight Point(float x, float y, float z, int falloff, float radius, float distance)
{
    ShadingLight l = Parallel(0, 0, 1);
    l.type = ShadingLight_Point;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.falloff = falloff;
    l.falloff_radius = radius;
    l.falloff_distance = distance;
    return l;
}

LightingInputs Lighting(const ShadingLight* lights, int count, float directionality = 1.0f)
{
    LightingInputs in{};
    in.diffuse = 1.0f;
    in.directionality = directionality;
    in.light_count = count;
    in.lights = lights;
    return in;
}

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

TEST(LightParticle, AmbientAloneIsExactlyOne)
{
    const ShadingLight light = Parallel(0, 0, 1);
    LightingInputs in = Lighting(&light, 1);
    in.ambient = 1.0f;
    in.diffuse = 0.0f;
    const LightFactor f = LightParticle(in, Eye(), kOrigin, nullptr, nullptr);
    EXPECT_EQ(f.r, 1.0f);
    EXPECT_EQ(f.g, 1.0f);
    EXPECT_EQ(f.b, 1.0f);

    in.ambient_light_colour[0] = 0.25f;  // the composition's ambient lights add per channel
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, nullptr).r, 1.25f);
    // Without lights, or with the eye on the particle, only ambient.
    in.diffuse = 1.0f;
    in.light_count = 0;
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, nullptr).g, 1.0f);
}

struct SphereCase {
    const char* name;
    float direction[3];  // of the parallel light
    float directionality;
    float expected;
};

TEST(LightParticle, LitSphereSeenFromTheEye)
{
    const SphereCase cases[] = {
        {"behind the eye", {0, 0, 1}, 1.0f, 1.0f},
        {"beside the particle", {1, 0, 0}, 1.0f, 1.0f / kPi},
        {"behind the particle", {0, 0, -1}, 1.0f, 0.0f},
        {"beside, half directional", {0, 1, 0}, 0.5f, 1.0f + (1.0f / kPi - 1.0f) * 0.5f},
        {"behind the particle, no directionality", {0, 0, -1}, 0.0f, 1.0f},
        {"45 degrees", {-0.70710678f, 0, 0.70710678f}, 1.0f,
         (0.70710678f + (kPi - kPi / 4.0f) * 0.70710678f) / kPi},
    };
    for (const SphereCase& c : cases) {
        const ShadingLight light = Parallel(c.direction[0], c.direction[1], c.direction[2]);
        const LightFactor f = LightParticle(Lighting(&light, 1, c.directionality), Eye(), kOrigin, nullptr, nullptr);
        EXPECT_NEAR(f.r, c.expected, 1e-5f) << c.name;
    }
    EXPECT_FLOAT_EQ(SphereLitFraction(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(SphereLitFraction(-2.0f), 0.0f);
}

TEST(LightParticle, ColourAndDiffuseScaleEachChannel)
{
    ShadingLight light = Parallel(0, 0, 1);
    light.colour[0] = 2.0f, light.colour[1] = 0.5f, light.colour[2] = 0.0f;
    LightingInputs in = Lighting(&light, 1);
    in.diffuse = 0.5f;
    in.ambient = 0.1f;
    const LightFactor f = LightParticle(in, Eye(), kOrigin, nullptr, nullptr);
    EXPECT_FLOAT_EQ(f.r, 1.1f);  // not clamped above 1
    EXPECT_FLOAT_EQ(f.g, 0.35f);
    EXPECT_FLOAT_EQ(f.b, 0.1f);
}

TEST(LightParticle, ScatteringLobe)
{
    struct Case {
        float direction_z;
        float expected;
    };
    // Light Scatter 100: g = 0.45. Straight behind the particle the lobe is 1
    // (D = 0); behind the eye D = 1 and the lobe (0.55 / 1.45)^3.
    const Case cases[] = {{-1.0f, 1.0f}, {1.0f, 1.0f + std::pow(0.55f / 1.45f, 3.0f)}};
    for (const Case& c : cases) {
        const ShadingLight light = Parallel(0, 0, c.direction_z);
        LightingInputs in = Lighting(&light, 1);
        in.scatter = 1.0f;
        in.scatter_g = 0.45f;
        EXPECT_NEAR(LightParticle(in, Eye(), kOrigin, nullptr, nullptr).r, c.expected, 1e-5f) << c.direction_z;
    }
}

TEST(LightParticle, SpotConeWithFeather)
{
    // A spot 100 units above the particle's plane pointing at it: half cone
    // 30 degrees, feather 50 %: full inside 15 degrees.
    const float outer = std::cos(30.0f * kPi / 180.0f), inner = std::cos(15.0f * kPi / 180.0f);
    struct Case {
        float degrees;
        float expected;
    };
    auto smooth = [&](float degrees) {
        const float t = (std::cos(degrees * kPi / 180.0f) - outer) / (inner - outer);
        return (3.0f - 2.0f * t) * t * t;
    };
    const Case cases[] = {{0.0f, 1.0f}, {10.0f, 1.0f}, {20.0f, smooth(20.0f)}, {25.0f, smooth(25.0f)},
                          {30.0f, 0.0f}, {40.0f, 0.0f}};
    for (const Case& c : cases) {
        ShadingLight light = Point(0, 0, -100, LightFalloff_None, 0, 0);
        light.type = ShadingLight_Spot;
        light.direction[2] = 1.0f;
        light.cone_outer_cos = outer;
        light.cone_inner_cos = inner;
        const float p[3] = {100.0f * std::tan(c.degrees * kPi / 180.0f), 0.0f, 0.0f};
        const LightFactor f = LightParticle(Lighting(&light, 1, 0.0f), Eye(), p, nullptr, nullptr);
        EXPECT_NEAR(f.r, c.expected, 2e-5f) << c.degrees;
    }
    // The feathered samples lie strictly inside the band.
    EXPECT_GT(smooth(20.0f), 0.0f);
    EXPECT_LT(smooth(20.0f), 1.0f);
}

TEST(LightParticle, PointLightFalloff)
{
    struct Case {
        const char* name;
        int falloff;
        float radius, distance;
        float d;  // distance of the light from the particle
        float expected;
    };
    const Case cases[] = {
        {"none", LightFalloff_None, 50, 100, 400, 1.0f},
        {"inverse square inside the radius", LightFalloff_InverseSquareClamped, 50, 0, 25, 1.0f},
        {"inverse square beyond", LightFalloff_InverseSquareClamped, 50, 0, 100, 0.25f},
        {"inverse square without radius", LightFalloff_InverseSquareClamped, 0, 0, 100, 1.0f},
        {"smooth inside the radius", LightFalloff_Smooth, 50, 100, 40, 1.0f},
        {"smooth half way", LightFalloff_Smooth, 50, 100, 100, 0.5f},
        {"smooth beyond", LightFalloff_Smooth, 50, 100, 160, 0.0f},
        {"smooth without distance", LightFalloff_Smooth, 50, 0, 60, 0.0f},
    };
    for (const Case& c : cases) {
        // The light behind the eye, on the axis: D = 1.
        const ShadingLight light = Point(0, 0, -c.d, c.falloff, c.radius, c.distance);
        EXPECT_NEAR(LightParticle(Lighting(&light, 1), Eye(), kOrigin, nullptr, nullptr).r, c.expected, 1e-6f)
            << c.name;
    }
    // A light on the particle is skipped.
    const ShadingLight on = Point(0, 0, 0, LightFalloff_None, 0, 0);
    EXPECT_EQ(LightParticle(Lighting(&on, 1), Eye(), kOrigin, nullptr, nullptr).r, 0.0f);
}

TEST(LightParticle, CardTurnsFromSphereToFlatSurface)
{
    const float facing[3] = {0.0f, 0.0f, -1.0f};  // towards the eye
    const float edge_on[3] = {1.0f, 0.0f, 0.0f};
    const float behind_card[3] = {-1.0f, 0.0f, 0.0f};

    // Light from the side (+x): a sphere shows 1/pi of its lit side.
    const ShadingLight side = Parallel(-1, 0, 0);
    const LightingInputs in = Lighting(&side, 1);
    EXPECT_NEAR(LightParticle(in, Eye(), kOrigin, facing, nullptr).r, 1.0f / kPi, 1e-6f);
    // Edge-on the card is a flat surface lit head on.
    EXPECT_NEAR(LightParticle(in, Eye(), kOrigin, edge_on, nullptr).r, 1.0f, 1e-6f);
    // Lit from behind the card, light passes through weakened by the sphere.
    EXPECT_NEAR(LightParticle(in, Eye(), kOrigin, behind_card, nullptr).r, 1.0f / kPi, 1e-6f);
}

TEST(LightParticle, SelfShadowFactorsScaleTheirLight)
{
    ShadingLight lights[2] = {Parallel(0, 0, 1), Parallel(0, 0, 1)};
    lights[0].shadow_index = 1;
    lights[1].shadow_index = -1;
    LightingInputs in = Lighting(lights, 2);
    in.ambient = 0.2f;
    const float row[2] = {1.0f, 0.0f};  // column 1 belongs to light 0
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, row).r, 1.2f);
    const float half[2] = {0.0f, 0.5f};
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, half).r, 1.7f);
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, nullptr).r, 2.2f);
}

TEST(LightParticle, NotANumberFallsBackToAmbient)
{
    const ShadingLight light = Parallel(0, 0, 1);
    LightingInputs in = Lighting(&light, 1);
    in.ambient = 0.3f;
    const float p[3] = {std::nanf(""), 0.0f, 0.0f};
    const LightFactor f = LightParticle(in, Eye(), p, nullptr, nullptr);
    EXPECT_FLOAT_EQ(f.r, 0.3f);
    in.light_count = 1000;  // a count beyond the table reads no further than 16
    ShadingLight many[ShadingLightsMax];
    for (ShadingLight& l : many) l = Parallel(0, 0, 1);
    in.lights = many;
    EXPECT_FLOAT_EQ(LightParticle(in, Eye(), kOrigin, nullptr, nullptr).r, 16.3f);
}

}  // namespace
