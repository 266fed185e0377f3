// The bounce example (examples/bounce.json) as the headless host renders it:
// a frame rendered alone equals the same frame rendered after others and on
// several threads; with the colliders and gravity off the fluid's drag
// carries the particles along Flow X; the fluid's preview bends around the
// sphere when the fluid flows around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tests/render/same_bytes.h"

namespace {

class BounceScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        headless::SceneSummary summary;
        ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/bounce.json", &summary,
                                        &err))
            << err;
    }

    static headless::FrameRequest Crop(A_long frame)
    {
        headless::FrameRequest r;
        r.frame = frame;
        r.depth = 16;
        r.whole_layer = false;
        r.rect = PF_LRect{640, 560, 1280, 920};
        return r;
    }

    headless::Host host;
};

// Pixels whose colour differs between two outputs of one size.
int DifferingPixels(const headless::World& a, const headless::World& b)
{
    int n = 0;
    for (A_long y = 0; y < a.def.height; ++y)
        for (A_long x = 0; x < a.def.width; ++x) {
            const PF_PixelFloat p = headless::ReadPixel(a.def, x, y), q = headless::ReadPixel(b.def, x, y);
            if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.01f) ++n;
        }
    return n;
}

// The mean column of the output's bright pixels, and how many there are.
double MeanBrightColumn(const headless::World& world, int* count)
{
    double sum = 0.0;
    *count = 0;
    for (A_long y = 0; y < world.def.height; ++y)
        for (A_long x = 0; x < world.def.width; ++x)
            if (headless::ReadPixel(world.def, x, y).red > 0.3f) {
                sum += double(x);
                ++*count;
            }
    return *count > 0 ? sum / *count : 0.0;
}

TEST_F(BounceScene, AFrameAloneEqualsTheSameFrameAfterOthersAndOnThreads)
{
    const headless::FrameResult alone = host.RenderSmart(Crop(100));
    ASSERT_EQ(alone.err, PF_Err_NONE);
    ASSERT_TRUE(alone.output);
    std::vector<headless::FrameRequest> sequence;
    for (A_long f = 96; f <= 104; ++f) sequence.push_back(Crop(f));
    for (int threads : {1, 4}) {
        const std::vector<headless::FrameResult> frames = host.RenderSmartFrames(sequence, threads);
        ASSERT_EQ(frames.size(), sequence.size());
        ASSERT_TRUE(frames[4].output);
        EXPECT_TRUE(SameBytes(*alone.output, *frames[4].output)) << "on " << threads;
    }
}

TEST_F(BounceScene, DragCarriesTheParticlesAlongTheFlow)
{
    // Colliders and gravity off; the fluid's drag (no turbulence) acts on the
    // emitter, which sits in the middle of the frame.
    auto& params = host.params();
    ASSERT_TRUE(params.SetNumber("Activate [Col1]", 0));
    ASSERT_TRUE(params.SetNumber("Activate [Col2]", 0));
    ASSERT_TRUE(params.SetNumber("Y Intensity [Force 1]", 0));
    ASSERT_TRUE(params.SetPoint(params.Find("Position [E1]"), 700, 540, 0));
    ASSERT_TRUE(params.SetNumber("Affected by Fluid", 2));
    ASSERT_TRUE(params.SetNumber("Fluid Density", 2));
    headless::FrameRequest request;
    request.frame = 36;
    double still = 0.0, carried = 0.0;
    for (double flow : {0.0, 400.0}) {
        ASSERT_TRUE(params.SetNumber("Flow X", flow));
        const headless::FrameResult r = host.RenderSmart(request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_TRUE(r.output);
        int count = 0;
        (flow == 0.0 ? still : carried) = MeanBrightColumn(*r.output, &count);
        EXPECT_GT(count, 1000) << flow;
    }
    // Particles of ages 0 to 1.5 s, dragged at a rate of 2 per second towards
    // 400 per second, drift on average about 180 pixels to the right.
    EXPECT_GT(carried - still, 120.0);
}

TEST_F(BounceScene, TheFluidPreviewFlowsAroundTheSphere)
{
    // A uniform flow previewed without turbulence: with the sphere in "Flow
    // Around" the flow bends near it.
    auto& params = host.params();
    ASSERT_TRUE(params.SetNumber("Field Preview", 1));  // the fluid's, the first of the name
    ASSERT_TRUE(params.SetNumber("Flow X", 200));
    headless::FrameRequest request;
    request.frame = 12;
    request.depth = 32;
    request.whole_layer = false;
    request.rect = PF_LRect{600, 300, 1100, 800};  // about the sphere
    for (int model : {1, 2}) {  // Curl, Spectral
        ASSERT_TRUE(params.SetNumber("Turbulence Model", model));
        ASSERT_TRUE(params.SetNumber("Flow Around", 1));  // none
        const headless::FrameResult plain = host.RenderSmart(request);
        ASSERT_TRUE(params.SetNumber("Flow Around", 3));  // collider 2, the sphere
        const headless::FrameResult around = host.RenderSmart(request);
        ASSERT_TRUE(plain.output && around.output) << model;
        const int changed = DifferingPixels(*plain.output, *around.output);
        EXPECT_GT(changed, 2000) << model;
    }
}

}  // namespace
