// `ondravell handles`: a rendered frame with the emitter handles over it.
// The handles' pixels sit where the renderer projects the emitters, and bad
// arguments are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/scene_host.h"
#include "headless/ui_events.h"
#include "host/suite_holder.h"
#include "run_tool.h"
#include "scene/camera.h"
#include "scene/camera_reads.h"

namespace {

namespace fs = std::filesystem;

// A black 320 × 180 composition seen through a moved camera, with two point
// emitters that give no particles.
const char kScene[] = R"({
  "format": "ondravell-scene/1",
  "composition": {"name": "Handles", "width": 320, "height": 180, "frame_rate": 24, "duration": 1,
                  "background": [0, 0, 0]},
  "layers": [
    {"type": "camera", "name": "Camera 1", "zoom": 444.4, "transform": {"position": [175, 80, -520]}},
    {"type": "solid", "name": "Ground", "color": [0, 0, 0]}
  ],
  "effect": {
    "layer": "Ground",
    "params": [
      {"name": "Emitters", "value": 2},
      {"name": "Rate [E1]", "value": 0},
      {"name": "Emits From [E1]", "value": 1},
      {"name": "Position [E1]", "value": [100, 60, 0]},
      {"name": "Rate [E2]", "value": 0},
      {"name": "Emits From [E2]", "value": 1},
      {"name": "Position [E2]", "value": [230, 120, 150]}
    ]
  }
})";

class HandlesCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell-handles-" + std::to_string(getpid()));
        fs::create_directories(dir);
        scene = dir / "handles.json";
        std::ofstream(scene) << kScene;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The renderer's projection of a point of the scene at frame 3, in layer
    // pixels (the solid fills the composition, so composition pixels too).
    void Project(const float p[3], float* sx, float* sy)
    {
        headless::Host host;
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        headless::SceneSummary summary;
        ASSERT_TRUE(headless::LoadScene(host, scene.string(), &summary, &error)) << error;
        headless::ShowCompFrame(&host, 3);
        SuiteHolder suites(host.in_data().pica_basicP);
        CameraRecord camera{};
        ASSERT_TRUE(ReadEffectCamera(suites, host.in_data().effect_ref, host.in_data().current_time,
                                     host.in_data().time_scale, &camera));
        const ProjectionSettings settings{0.0f, 1e9f, 0, 0, 0, 0, 0};
        const float zero[3] = {0, 0, 0};
        float size = 0, blur = 0;
        ASSERT_TRUE(ProjectPoint(settings, zero, camera, 160, 90, p, zero, 1.0f, 0.0f, sx, sy, &size, &blur));
    }

    fs::path dir, scene;
};

// The brightest blue in the (2 reach + 1)² pixels round (x, y).
float BlueNear(const headless::Picture& picture, float x, float y, int reach = 1)
{
    float best = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            best = std::max(best, headless::PicturePixel(picture, size_t(py) * size_t(picture.width) + size_t(px)).blue);
        }
    return best;
}

TEST_F(HandlesCommand, DrawsTheHandlesWhereTheRendererProjectsTheEmitters)
{
    const fs::path out = dir / "comp.png";
    const ToolRun run = RunTool("handles " + scene.string() + " --frame 3 --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("with the emitter handles"), std::string::npos) << run.out;
    headless::Picture picture;
    std::string error;
    ASSERT_TRUE(headless::ReadPng(out.string(), &picture, &error)) << error;
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 180);

    const float emitters[2][3] = {{100, 60, 0}, {230, 120, 150}};
    for (const auto& e : emitters) {
        SCOPED_TRACE(testing::Message() << e[0] << ", " << e[1] << ", " << e[2]);
        float x = 0, y = 0;
        Project(e, &x, &y);
        // The centre cross and the 9-pixel circle are drawn in the handle colour ...
        EXPECT_GT(BlueNear(picture, x, y), 0.6f);
        EXPECT_GT(BlueNear(picture, x + 9, y), 0.6f);
        EXPECT_GT(BlueNear(picture, x, y - 9), 0.6f);
        EXPECT_GT(BlueNear(picture, x - 9, y), 0.6f);
        // ... and between them, and away from the handle, the black frame shows.
        EXPECT_LT(BlueNear(picture, x + 4.5f, y + 4.5f, 0), 0.02f);
        EXPECT_LT(BlueNear(picture, x - 20, y + 20), 0.02f);
    }
}

TEST_F(HandlesCommand, RefusesBadArguments)
{
    const std::string out = "--out " + (dir / "x.png").string();
    const std::string bad[] = {
        out,                                      // no scene
        scene.string(),                           // no --out
        scene.string() + " " + out + " --frame",  // no frame number
        scene.string() + " " + out + " --frame -1",
        scene.string() + " " + out + " --frame 2x",
        scene.string() + " " + out + " --frame 24",  // the composition has frames 0-23
        scene.string() + " " + out + " --mode neutral",
        scene.string() + " " + scene.string() + " " + out,
    };
    for (const std::string& args : bad) EXPECT_EQ(RunTool("handles " + args).status, 2) << args;
    EXPECT_EQ(RunTool("handles " + scene.string() + " --out " + (dir / "missing" / "x.png").string()).status, 1);
    EXPECT_EQ(RunTool("handles " + (dir / "none.json").string() + " " + out).status, 1);
}

}  // namespace
