// The layer examples as the headless host renders them: particles born from
// an emblem's alpha (examples/emblem.json), sprites textured from an image
// sequence (examples/flipbook.json), particles passing behind an occluding
// layer (examples/behind.json) and the sparks emitted from their layer
// (examples/sparks.json). A frame or two each. The sanitizer build draws the
// same frames at the host's quarter resolution and leaves the pictures'
// checks to the ordinary build.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tests/render/example_host.h"
#include "tests/sanitized.h"

namespace {

class LayerExamples : public ::testing::Test {
protected:
    void Load(const char* scene)
    {
        LoadExampleScene(host, scene);
        if (kSanitized && !HasFatalFailure()) DrawAtQuarterResolution(host);
    }
    headless::FrameResult Render(A_long frame)
    {
        headless::FrameRequest request;
        request.frame = frame;
        request.depth = 8;
        headless::FrameResult r = host.RenderSmart(request);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.output);
        return r;
    }
    // Pixels of the output where `test` holds, within columns [x0, x1).
    static int Count(const headless::World& w, const std::function<bool(const PF_PixelFloat&)>& test, A_long x0 = 0,
                     A_long x1 = 1 << 30)
    {
        int n = 0;
        for (A_long y = 0; y < w.def.height; ++y)
            for (A_long x = std::max<A_long>(0, x0); x < std::min(x1, w.def.width); ++x)
                if (test(headless::ReadPixel(w.def, x, y))) ++n;
        return n;
    }

    headless::Host host;
};

bool Bright(const PF_PixelFloat& p) { return p.red + p.green + p.blue > 0.6f; }
bool Blue(const PF_PixelFloat& p) { return p.blue > 0.6f && p.blue > p.red + 0.25f; }

TEST_F(LayerExamples, TheEmblemShowsThroughItsParticles)
{
    Load("emblem.json");
    const headless::FrameResult r = Render(24);
    ASSERT_TRUE(r.output);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the picture is checked at full size";
    // The emblem (640 × 360 at 250 %) covers x 160..1760, y 90..990; its ring
    // about the centre is 300..375 units out, its star within 250.
    int inside = 0, outside = 0, ring = 0, between = 0;
    for (A_long y = 0; y < r.output->def.height; ++y)
        for (A_long x = 0; x < r.output->def.width; ++x) {
            if (!Bright(headless::ReadPixel(r.output->def, x, y))) continue;
            (x >= 140 && x < 1780 && y >= 70 && y < 1010 ? inside : outside)++;
            const double d = std::hypot(double(x) - 960.0, double(y) - 540.0);
            if (d > 310.0 && d < 365.0) ++ring;
            if (d > 260.0 && d < 290.0) ++between;  // between star and ring: no alpha
        }
    EXPECT_GT(inside, 5000);
    EXPECT_LT(outside, inside / 50);
    EXPECT_GT(ring, 8 * between);
}

TEST_F(LayerExamples, FlipbookSpritesShowTheSequencesCells)
{
    Load("flipbook.json");
    const headless::FrameResult r = Render(48);
    ASSERT_TRUE(r.output);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the picture is checked at full size";
    // The cells are orange, yellow, light blue and pink: textured sprites
    // show both warm and blue pixels where plain discs would be one colour.
    auto warm = [](const PF_PixelFloat& p) { return p.red > 0.6f && p.red > p.blue + 0.3f; };
    EXPECT_GT(Count(*r.output, Blue), 500);
    EXPECT_GT(Count(*r.output, warm), 500);

    // Without the texture layer the same particles are plain white discs.
    ASSERT_TRUE(host.params().SetNumber("Texture Layer [P1]", 0));
    const headless::FrameResult plain = Render(48);
    ASSERT_TRUE(plain.output);
    EXPECT_EQ(Count(*plain.output, Blue), 0);
}

TEST_F(LayerExamples, ParticlesBehindThePillarAreHidden)
{
    Load("behind.json");
    const headless::FrameResult hidden = Render(72);
    ASSERT_TRUE(hidden.output);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the picture is checked at full size";
    const int column = Count(*hidden.output, Blue, 850, 1070);
    const int left = Count(*hidden.output, Blue, 500, 720);
    ASSERT_TRUE(host.params().SetNumber("Occluder Layer", 0));
    const headless::FrameResult open = Render(72);
    ASSERT_TRUE(open.output);
    const int open_column = Count(*open.output, Blue, 850, 1070);
    // In the pillar's columns only the particles in front of it are seen
    // (about half: the emitter is 800 deep about the pillar's plane);
    // elsewhere the occluder changes nothing.
    ASSERT_GT(open_column, 1000);
    EXPECT_GT(column, open_column / 5);
    EXPECT_LT(column, open_column * 4 / 5);
    EXPECT_EQ(left, Count(*open.output, Blue, 500, 720));
}

TEST_F(LayerExamples, SparksAreBornOnTheirLayer)
{
    Load("sparks.json");
    const headless::FrameResult r = Render(30);
    ASSERT_TRUE(r.output);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the picture is checked at full size";
    EXPECT_GT(Count(*r.output, Bright), 20);
}

}  // namespace
