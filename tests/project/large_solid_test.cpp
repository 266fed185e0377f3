// A solid far larger than what is rendered costs pixel memory only for what
// a checkout asks: a 30000 x 30000 solid (14.4 GB as a full-size float
// picture) is checked and rendered at 1/64 size within a few megabytes, by
// the host's own accounting of pixel memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "headless/scene_host.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

TEST(LargeSolid, IsCheckedAndRenderedAtASmallSizeWithoutAFullSizeAllocation)
{
    const fs::path path = fs::temp_directory_path() / ("ondravell_large_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({
      "composition": {"width": 30000, "height": 30000, "frame_rate": 24, "duration": 1, "downsample": [64, 64]},
      "layers": [{"type": "solid", "name": "Big", "width": 30000, "height": 30000, "color": [0.2, 0.3, 0.4]}],
      "effect": {"layer": "Big", "params": [{"name": "Seed", "value": 7}]}
    })";
    constexpr size_t kFewMegabytes = size_t(8) << 20;
    const size_t before = PixelBytesInUse();
    ResetPixelBytesPeak();

    Host host;
    std::string error;
    ASSERT_TRUE(host.Load(&error)) << error;
    SceneSummary summary;
    ASSERT_TRUE(LoadScene(host, path.string(), &summary, &error)) << error;
    fs::remove(path);
    EXPECT_LT(PixelBytesPeak() - before, size_t(1) << 20);  // loading makes no pixels at all

    for (A_long frame : {0, 1}) {
        FrameRequest request;
        request.frame = frame;
        const FrameResult result = host.RenderSmart(request);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_NE(result.output, nullptr);
        EXPECT_EQ(result.output->def.width, 469);  // 30000 / 64, rounded up
        EXPECT_EQ(result.output->def.height, 469);
    }
    EXPECT_LT(PixelBytesPeak() - before, kFewMegabytes);
    // The solid's pixels were made once, at the one size and depth asked.
    EXPECT_EQ(host.project().EffectLayer()->source->solid->made.size(), 1u);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

}  // namespace
}  // namespace headless
