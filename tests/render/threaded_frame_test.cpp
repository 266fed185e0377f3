// One frame drawn on the host's threads (the iterate suite's generic
// iteration): the particles evaluated in ranges of indices, then drawn in
// bands of the output. The frame must equal, byte for byte, the one the
// effect draws on one thread when the host refuses the suite, at every depth
// and for any number of threads, with motion blur, depth of field, textured
// sprites in depth order, rods and self-shadows, whatever the host's new
// memory holds.
#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "headless/scene_file.h"
#include "headless/scene_host.h"
#include "params/param_index.h"
#include "platform/pf_suites.h"
#include "tests/render/same_bytes.h"

namespace {

const std::string kExamples = std::string(ONDRAVELL_SOURCE_DIR) + "/examples";

// Three emitters with a look each (a textured sprite in Normal blend, which
// asks for the depth sort; a soft disc; a rod), a spot light casting
// self-shadows, depth of field and motion blur.
const char* kMixedScene = R"json({
  "format": "ondravell-scene/1",
  "composition": {"name": "Mixed", "width": 320, "height": 180, "frame_rate": 24, "duration": 2,
                  "shutter_angle": 180, "shutter_phase": -90},
  "layers": [
    {"type": "camera", "name": "Camera 1", "zoom": 444.4, "depth_of_field": true, "focus_distance": 420,
     "aperture": 25, "blur_level": 100,
     "transform": {"position": {"keys": [{"t": 0, "v": [160, 90, -444.4]}, {"t": 2, "v": [200, 80, -400]}]}}},
    {"type": "light", "name": "Key", "light_type": "spot", "intensity": 120, "cone_angle": 70, "cone_feather": 40,
     "casts_shadows": true, "transform": {"position": [60, 20, -300], "orientation": [20, 15, 0]}},
    {"type": "light", "name": "Fill", "light_type": "ambient", "intensity": 25},
    {"type": "image", "name": "Spark", "file": "images/spark.png", "3d": true, "video": false,
     "transform": {"position": [160, 90, 50]}},
    {"type": "solid", "name": "Background", "color": [0.05, 0.05, 0.1]}
  ],
  "effect": {
    "layer": "Background",
    "params": [
      {"name": "Seed", "value": 7},
      {"name": "Emitters", "value": 3},
      {"name": "Looks", "value": 3},
      {"name": "Rate [E1]", "value": 400},
      {"name": "Position [E1]", "value": [120, 100, 0]},
      {"name": "Aim Spread [E1]", "value": 60},
      {"name": "Launch Speed [E1]", "value": 150},
      {"name": "Set Particles [E1]", "text": "QMX1 n=16 (1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)"},
      {"name": "Rate [E2]", "value": 300},
      {"name": "Emits From [E2]", "value": 3},
      {"name": "Position [E2]", "value": [160, 90, 100]},
      {"name": "Sphere Radius [E2]", "value": 80},
      {"name": "Set Particles [E2]", "text": "QMX1 n=16 (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)"},
      {"name": "Rate [E3]", "value": 200},
      {"name": "Position [E3]", "value": [200, 60, -50]},
      {"name": "Launch Speed [E3]", "value": 200},
      {"name": "Set Particles [E3]", "text": "QMX1 n=16 (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)"},
      {"name": "Texture Layer [P1]", "layer": "Spark"},
      {"name": "Size [P1]", "value": 8},
      {"name": "Size [P2]", "value": 6},
      {"name": "Softness [P2]", "value": 50},
      {"name": "Particle Shape [P3]", "value": 2},
      {"name": "Rod Length [P3]", "value": 20},
      {"name": "Size [P3]", "value": 2},
      {"name": "Use Comp Lights", "value": true},
      {"name": "Volume Shadow", "value": 60},
      {"name": "Depth of Field", "value": true},
      {"name": "Motion Blur", "value": true},
      {"name": "Motion Blur Segments", "value": 6}
    ]
  }
})json";

struct ThreadedCase {
    const char* name;
    const char* scene_file;  // a scene file under the source folder, or null for the mixed scene above
    A_long frame;
    std::vector<int> depths;
    int background;  // the "Background" popup (2 Black, 3 Transparent), or 0 for the scene's own
};

class ThreadedFrame : public ::testing::TestWithParam<ThreadedCase> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        const ThreadedCase& c = GetParam();
        headless::SceneSummary summary;
        if (c.scene_file) {
            ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/" + c.scene_file, &summary, &error)) << error;
        } else {
            headless::Scene scene;
            ASSERT_TRUE(headless::ParseScene(kMixedScene, kExamples, "mixed", &scene, &error)) << error;
            ASSERT_TRUE(headless::ApplyScene(host, std::move(scene), &summary, &error)) << error;
        }
        if (c.background != 0) host.params().SetNumber(Background, c.background);
    }

    headless::FrameResult Render(int depth)
    {
        headless::FrameRequest request;
        request.frame = GetParam().frame;
        request.depth = depth;
        return host.RenderSmart(request);
    }

    headless::Host host;
};

TEST_P(ThreadedFrame, EqualsTheOneThreadFrameForAnyThreadCount)
{
    for (int depth : GetParam().depths) {
        // The host refuses the suite: the effect draws on its own thread.
        host.suites().Refuse(kPFIterate8Suite);
        const int calls_before = host.iterate().Calls();
        const headless::FrameResult alone = Render(depth);
        ASSERT_EQ(alone.err, PF_Err_NONE) << depth;
        ASSERT_TRUE(alone.output) << depth;
        EXPECT_EQ(host.iterate().Calls(), calls_before) << "the refused suite was used";
        host.suites().Allow(kPFIterate8Suite);

        for (int threads : {1, 2, 3, 8}) {
            host.iterate().SetThreads(threads);
            const int before = host.iterate().Calls();
            const headless::FrameResult threaded = Render(depth);
            ASSERT_EQ(threaded.err, PF_Err_NONE) << depth << " bits, " << threads << " threads";
            ASSERT_TRUE(threaded.output);
            EXPECT_GT(host.iterate().Calls(), before) << "the frame did not use the host's threads";
            EXPECT_TRUE(SameBytes(*alone.output, *threaded.output)) << depth << " bits, " << threads << " threads";
        }

        // A host that gives up part way through its iterations: the effect
        // runs the ones left on its own thread.
        host.iterate().SetThreads(3);
        for (A_long first_failing : {0, 1, 5}) {
            host.iterate().FailIterationsFrom(first_failing);
            const headless::FrameResult partial = Render(depth);
            host.iterate().FailIterationsFrom(-1);
            ASSERT_EQ(partial.err, PF_Err_NONE) << depth << " bits, failing from " << first_failing;
            ASSERT_TRUE(partial.output);
            EXPECT_TRUE(SameBytes(*alone.output, *partial.output)) << depth << " bits, failing from " << first_failing;
        }
    }
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

// A host's new memory holds whatever was there before: the frame, on one
// thread and on several, must not depend on it.
TEST_P(ThreadedFrame, DoesNotDependOnWhatNewHandlesHold)
{
    const int depth = GetParam().depths.front();
    host.iterate().SetThreads(3);
    for (bool threaded : {false, true}) {
        if (threaded) host.suites().Allow(kPFIterate8Suite);
        else host.suites().Refuse(kPFIterate8Suite);
        host.handles().FillNewHandles(0x00);
        const headless::FrameResult zeroed = Render(depth);
        host.handles().FillNewHandles(0xA5);
        const headless::FrameResult filled = Render(depth);
        host.handles().FillNewHandles(0xFF);
        const headless::FrameResult ones = Render(depth);
        host.handles().FillNewHandles(-1);
        ASSERT_EQ(zeroed.err, PF_Err_NONE);
        ASSERT_EQ(filled.err, PF_Err_NONE);
        ASSERT_EQ(ones.err, PF_Err_NONE);
        ASSERT_TRUE(zeroed.output && filled.output && ones.output);
        EXPECT_TRUE(SameBytes(*zeroed.output, *filled.output)) << (threaded ? "threaded" : "one thread");
        EXPECT_TRUE(SameBytes(*zeroed.output, *ones.output)) << (threaded ? "threaded" : "one thread");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ThreadedFrame,
    ::testing::Values(ThreadedCase{"mixed", nullptr, 30, {8, 16, 32}, 0},
                      ThreadedCase{"mixed_transparent", nullptr, 30, {8, 16, 32}, 3},
                      ThreadedCase{"default", "tests/render/scenes/default.json", 30, {8, 32}, 0},
                      ThreadedCase{"default_black", "tests/render/scenes/default.json", 30, {8, 16}, 2},
                      ThreadedCase{"bounce", "examples/bounce.json", 120, {8}, 0},
                      ThreadedCase{"rain", "tests/render/scenes/rain.json", 30, {16}, 0},
                      ThreadedCase{"confetti", "tests/render/scenes/confetti.json", 40, {8}, 0}),
    [](const ::testing::TestParamInfo<ThreadedCase>& info) { return std::string(info.param.name); });

}  // namespace
