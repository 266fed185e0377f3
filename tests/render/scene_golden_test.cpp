// Golden frames of example scenes: one crop of a frame of each scene at each
// bit depth, rendered through SMART_RENDER by the headless host and compared
// with the references in tests/render/golden/ (regenerate with
// ONDRAVELL_UPDATE_GOLDEN=1, see golden_image.h).
//
// A whole scene sums thousands of particles, so a few channels may land one
// rounding step apart between compilers and optimisation levels: besides the
// per-channel tolerance, a small share of channels may differ by a little more.
#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tests/render/golden_image.h"

namespace {

constexpr double kMostDifferingShare = 0.002;
constexpr int kWorstDifference = 24;

GoldenPixels Quantise(const PF_EffectWorld& world)
{
    GoldenPixels g;
    g.width = world.width;
    g.height = world.height;
    for (A_long y = 0; y < world.height; ++y)
        for (A_long x = 0; x < world.width; ++x) {
            const PF_PixelFloat p = headless::ReadPixel(world, x, y);
            for (float c : {p.red, p.green, p.blue, p.alpha}) g.rgba.push_back(GoldenChannel(c));
        }
    return g;
}

// The 320 x 180 scenes are kept in tests/render/scenes/ (the examples of the
// same names are full-size shots); the others are the examples themselves.
const std::string kSmallScenes = std::string(ONDRAVELL_SOURCE_DIR) + "/tests/render/scenes/";
const std::string kExamples = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/";

struct SceneShot {
    const char* scene;
    bool small;
    A_long frame;
    PF_LRect crop;
};

class SceneGolden : public ::testing::TestWithParam<SceneShot> {};

TEST_P(SceneGolden, MatchesItsReferenceAtEachDepth)
{
    const SceneShot& shot = GetParam();
    headless::Host host;
    std::string err;
    ASSERT_TRUE(host.Load(&err)) << err;
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    headless::SceneSummary summary;
    ASSERT_TRUE(headless::LoadScene(host, (shot.small ? kSmallScenes : kExamples) + shot.scene + ".json",
                                    &summary, &err))
        << err;
    for (int depth : {8, 16, 32}) {
        headless::FrameRequest request;
        request.frame = shot.frame;
        request.depth = depth;
        request.whole_layer = false;
        request.rect = shot.crop;
        headless::FrameResult r = host.RenderSmart(request);
        ASSERT_EQ(r.err, PF_Err_NONE) << depth;
        ASSERT_TRUE(r.output) << depth;
        const GoldenPixels actual = Quantise(r.output->def);
        const std::string name = std::string("scene_") + shot.scene + "_" + std::to_string(depth);
        const std::string path = GoldenPath(name);
        const char* update = std::getenv("ONDRAVELL_UPDATE_GOLDEN");
        if (update != nullptr && update[0] != '\0' && update[0] != '0') {
            ASSERT_TRUE(WriteGolden(path, actual)) << "cannot write " << path;
            continue;
        }
        GoldenPixels expected;
        ASSERT_TRUE(ReadGolden(path, &expected)) << "no reference image " << path;
        ASSERT_EQ(expected.width, actual.width);
        ASSERT_EQ(expected.height, actual.height);
        int differing = 0, worst = 0;
        for (size_t i = 0; i < actual.rgba.size(); ++i) {
            const int d = std::abs(int(actual.rgba[i]) - int(expected.rgba[i]));
            worst = std::max(worst, d);
            if (d > GoldenTolerance) ++differing;
        }
        EXPECT_LE(differing, int(kMostDifferingShare * double(actual.rgba.size()))) << name << " worst " << worst;
        EXPECT_LE(worst, kWorstDifference) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, SceneGolden,
                         ::testing::Values(SceneShot{"default", true, 30, {96, 54, 224, 126}},
                                           SceneShot{"smoke", true, 36, {40, 54, 168, 180}},
                                           SceneShot{"streaks", true, 20, {64, 54, 192, 126}},
                                           SceneShot{"bounce", false, 120, {640, 560, 1280, 920}},
                                           SceneShot{"dust", false, 48, {600, 540, 1240, 900}},
                                           SceneShot{"sweep", false, 120, {700, 560, 1340, 920}},
                                           SceneShot{"logo", false, 72, {400, 460, 1040, 820}},
                                           SceneShot{"rise", false, 60, {400, 640, 1040, 1000}}),
                         [](const ::testing::TestParamInfo<SceneShot>& info) { return info.param.scene; });

}  // namespace
