// Every example scene in examples/ is a 1920 x 1080 shot that loads with the
// effect and renders a frame;
// the default shot has what it is there to show: several emitters with
// different looks, a 3-D camera with depth of field, lights and motion blur.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "headless/scene_host.h"
#include "params/param_index.h"

namespace headless {
namespace {

std::string Example(const char* name)
{
    return std::string(ONDRAVELL_SOURCE_DIR) + "/examples/" + name;
}

TEST(ExampleScenes, EachLoadsAndRendersAFrame)
{
    struct Case {
        const char* file;
        const char* composition;
        const char* effect_layer = "Background";
    };
    const Case cases[] = {
        {"default.json", "Default Shot"}, {"sparks.json", "Sparks"},     {"rain.json", "Rain"},
        {"smoke.json", "Smoke"},          {"streaks.json", "Streaks"}, {"confetti.json", "Confetti"},
        {"dust.json", "Dust"},            {"sweep.json", "Sweep"},
        // The effect sits on a precomposition that shows the collider's picture dimmed.
        {"logo.json", "Logo", "Backdrop"}, {"rise.json", "Rise", "Stage"},
        {"emblem.json", "Emblem"},         {"flipbook.json", "Flipbook"}, {"behind.json", "Behind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Host host;
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        SceneSummary summary;
        ASSERT_TRUE(LoadScene(host, Example(c.file), &summary, &error)) << error;
        EXPECT_EQ(summary.composition, c.composition);
        EXPECT_EQ(summary.effect_layer, c.effect_layer);
        EXPECT_EQ(summary.layers.front(), "Camera 1 (camera)");
        // Examples are full-size shots.
        EXPECT_EQ(summary.width, 1920);
        EXPECT_EQ(summary.height, 1080);
        // Rendered at quarter resolution, as a user previews: the whole scene is
        // evaluated, at a sixteenth of the pixels (the claims tests draw full size).
        Composition* comp = host.project().effect().comp;
        ASSERT_NE(comp, nullptr);
        comp->downsample_x = comp->downsample_y = 4;
        FrameRequest request;
        request.frame = 6;
        const FrameResult result = host.RenderSmart(request);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.rendered);
        EXPECT_EQ(host.handles().LockedNow(), 0);
    }
}

TEST(ExampleScenes, TheDefaultShotShowsTheMainFeatures)
{
    Host host;
    std::string error;
    ASSERT_TRUE(host.Load(&error)) << error;
    SceneSummary summary;
    ASSERT_TRUE(LoadScene(host, Example("default.json"), &summary, &error)) << error;
    ParamStreams& p = host.params();
    EXPECT_EQ(p.StaticValue(EmitterCount).v[0], 3);
    EXPECT_EQ(p.StaticValue(LookCount).v[0], 3);
    EXPECT_EQ(p.StaticValue(MotionBlur).v[0], 1);
    EXPECT_EQ(p.StaticValue(DepthOfField).v[0], 1);
    EXPECT_EQ(p.StaticValue(UseCompLights).v[0], 1);
    // Each emitter draws with its own look through its "Set Particles" mix:
    // tests/render/example_claims_test.cpp renders the three looks' colours.
    // A camera with depth of field, and two lights.
    std::ifstream file(Example("default.json"));
    const nlohmann::json scene = nlohmann::json::parse(file);
    const nlohmann::json& camera = scene["layers"][0];
    EXPECT_EQ(camera["type"], "camera");
    EXPECT_EQ(camera["depth_of_field"], true);
    EXPECT_GT(camera["aperture"].get<double>(), 0);
    int lights = 0;
    for (const std::string& layer : summary.layers) lights += layer.find("(light") != std::string::npos;
    EXPECT_EQ(lights, 2);
}

}  // namespace
}  // namespace headless
