// Worlds from the host's pixel pool: a frame's output and layer pictures
// reuse the pixels of worlds freed before them, uncleared, so a frame must
// never show anything of the frame rendered before it. A sparse frame
// rendered after a busy one equals, byte for byte, the same frame rendered
// alone by a fresh host, for every background and depth.
#include <gtest/gtest.h>

#include <string>

#include "headless/accounting.h"
#include "headless/host.h"
#include "headless/scene_file.h"
#include "headless/scene_host.h"
#include "tests/render/same_bytes.h"

namespace {

// A burst at the start, so frame 2 holds few particles and frame 30 many.
std::string SceneText(int background)
{
    return R"json({
  "format": "ondravell-scene/1",
  "composition": {"name": "Pool", "width": 320, "height": 180, "frame_rate": 24, "duration": 2},
  "layers": [
    {"type": "camera", "name": "Camera 1", "zoom": 444.4, "transform": {"position": [160, 90, -444.4]}},
    {"type": "solid", "name": "Background", "color": [0.2, 0.3, 0.4]}
  ],
  "effect": {
    "layer": "Background",
    "params": [
      {"name": "Rate [E1]", "value": 2000},
      {"name": "Lifetime [E1]", "value": 2},
      {"name": "Position [E1]", "value": [160, 90, 0]},
      {"name": "Launch Speed [E1]", "value": 200},
      {"name": "Size [P1]", "value": 6},
      {"name": "Background", "value": )json" +
           std::to_string(background) + R"json(}
    ]
  }
})json";
}

void LoadInto(headless::Host& host, int background)
{
    std::string error;
    ASSERT_TRUE(host.Load(&error)) << error;
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    headless::Scene scene;
    ASSERT_TRUE(headless::ParseScene(SceneText(background), ".", "pool", &scene, &error)) << error;
    headless::SceneSummary summary;
    ASSERT_TRUE(headless::ApplyScene(host, std::move(scene), &summary, &error)) << error;
}

headless::FrameRequest Frame(A_long frame, int depth)
{
    headless::FrameRequest r;
    r.frame = frame;
    r.depth = depth;
    return r;
}

TEST(WorldPool, AFrameAfterABusierFrameEqualsTheFrameAlone)
{
    for (int background : {1, 2, 3}) {  // Input Layer, Black, Transparent
        for (int depth : {8, 16, 32}) {
            SCOPED_TRACE(std::to_string(background) + " background, " + std::to_string(depth) + " bits");
            headless::Host fresh;
            LoadInto(fresh, background);
            const headless::FrameResult alone = fresh.RenderSmart(Frame(2, depth));
            ASSERT_EQ(alone.err, PF_Err_NONE);
            ASSERT_TRUE(alone.output);

            headless::Host reused;
            LoadInto(reused, background);
            {
                const headless::FrameResult busy = reused.RenderSmart(Frame(30, depth));
                ASSERT_EQ(busy.err, PF_Err_NONE);
                EXPECT_FALSE(SameBytes(*busy.output, *alone.output));
            }
            const size_t reuses = headless::PooledPixelReuses();
            const headless::FrameResult after = reused.RenderSmart(Frame(2, depth));
            ASSERT_EQ(after.err, PF_Err_NONE);
            EXPECT_GT(headless::PooledPixelReuses(), reuses) << "the busy frame's world was not reused";
            EXPECT_TRUE(SameBytes(*after.output, *alone.output));
        }
    }
}

TEST(WorldPool, AZeroedWorldIsZeroEvenFromThePool)
{
    {
        auto dirty = headless::NewUnclearedWorld(300, 200, 32);
        std::memset(dirty->def.data, 0x5a, size_t(dirty->def.rowbytes) * 200);
    }
    const size_t reuses = headless::PooledPixelReuses();
    auto clean = headless::NewWorld(300, 200, 32);
    EXPECT_GT(headless::PooledPixelReuses(), reuses);
    for (A_long y = 0; y < 200; y += 37)
        for (A_long x = 0; x < 300; x += 41) EXPECT_EQ(headless::ReadPixel(clean->def, x, y).alpha, 0.0f);
}

}  // namespace
