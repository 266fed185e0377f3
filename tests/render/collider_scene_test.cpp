// The bounce example (examples/bounce.json) as the headless host renders it:
// a frame rendered alone equals the same frame rendered after others and on
// several threads; with the colliders and gravity off the fluid's drag
// carries the particles along Flow X; the fluid's preview bends around the
// sphere when the fluid flows around it, and away from it shows the world
// flow once, however the fluid acts.
#include <gtest/gtest.h>

#include <algorithm>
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

    // A crop of frame 12 in float, where the fluid's preview shows its
    // vectors unrounded.
    static headless::FrameRequest PreviewCrop(PF_LRect rect)
    {
        headless::FrameRequest r;
        r.frame = 12;
        r.depth = 32;
        r.whole_layer = false;
        r.rect = rect;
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
    ExpectSameAloneAndInSequence(host, Crop(100), 96, 104, 4);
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
    const headless::FrameRequest request = PreviewCrop({600, 300, 1100, 800});  // about the sphere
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

TEST_F(BounceScene, TheFluidPreviewShowsTheWorldFlowOnceHoweverTheFluidActs)
{
    // The preview codes a vector s as s · k + 0.5 with k = 0.5 / (|F| + the
    // turbulence strength). Where the fluid's velocity already holds the world
    // flow F (a stepped Curl field carries it; a stepped fluid flowing around
    // colliders has it added with the collider terms) the preview must not add
    // it again; where the velocity is not shown (not stepped) or does not hold
    // it, the preview adds F. Either way the frame shows F once. Rendered with
    // F and with −F, the turbulence and k are the same, so far from the sphere
    // (where the flow around it changes nothing) the two decode to vectors 2F
    // apart.
    struct Case {
        const char* name;
        int model;  // 1 Curl, 2 Spectral
        double strength;
        bool legacy_advect;
        bool flow_around;
    };
    const Case cases[] = {
        {"advected, not stepped: Curl", 1, 0.0, true, false},
        {"advected, not stepped: Spectral", 2, 20.0, true, false},
        {"stepped Spectral", 2, 20.0, false, false},
        {"stepped Spectral flowing around the sphere", 2, 0.0, false, true},
        {"stepped Spectral with turbulence flowing around the sphere", 2, 20.0, false, true},
        {"stepped Curl", 1, 20.0, false, false},
        {"stepped Curl flowing around the sphere", 1, 0.0, false, true},
    };
    const double F[3] = {120.0, -90.0, 40.0};
    const double length = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);

    auto& params = host.params();
    host.prefs().Set(host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "Developer Mode", 1LL);
    ASSERT_TRUE(params.SetNumber("Field Preview", 1));  // the fluid's, the first of the name
    // A small sphere: still in the set the fluid flows around, but its Curl
    // potential, which reaches far, fades below the tolerance over the crop.
    ASSERT_TRUE(params.SetNumber("Sphere Radius [Col2]", 10));
    const headless::FrameRequest request = PreviewCrop({760, 40, 1160, 200});  // above the sphere, beyond its reach
    for (const Case& c : cases) {
        ASSERT_TRUE(params.SetNumber("Turbulence Model", c.model));
        ASSERT_TRUE(params.SetNumber("Turbulence Strength", c.strength));
        ASSERT_TRUE(params.SetNumber("Legacy Advect", c.legacy_advect ? 1 : 0));
        ASSERT_TRUE(params.SetNumber("Flow Around", c.flow_around ? 3 : 1));  // collider 2, or none
        headless::FrameResult shown[2];
        for (int sign = 0; sign < 2; ++sign) {
            ASSERT_TRUE(params.SetNumber("Flow X", sign == 0 ? F[0] : -F[0]));
            ASSERT_TRUE(params.SetNumber("Flow Y", sign == 0 ? F[1] : -F[1]));
            ASSERT_TRUE(params.SetNumber("Flow Z", sign == 0 ? F[2] : -F[2]));
            shown[sign] = host.RenderSmart(request);
            ASSERT_EQ(shown[sign].err, PF_Err_NONE) << c.name;
            ASSERT_TRUE(shown[sign].output) << c.name;
        }
        const PF_EffectWorld& plus = shown[0].output->def;
        const PF_EffectWorld& minus = shown[1].output->def;
        ASSERT_EQ(plus.width, 400);
        ASSERT_EQ(plus.height, 160);
        const double k = 0.5 / (length + c.strength);
        double worst = 0.0;
        for (A_long y = 0; y < plus.height; ++y)
            for (A_long x = 0; x < plus.width; ++x) {
                const PF_PixelFloat p = headless::ReadPixel(plus, x, y), m = headless::ReadPixel(minus, x, y);
                const double half[3] = {(double(p.red) - double(m.red)) / (2.0 * k),
                                        (double(p.green) - double(m.green)) / (2.0 * k),
                                        (double(p.blue) - double(m.blue)) / (2.0 * k)};
                for (int a = 0; a < 3; ++a) worst = std::max(worst, std::abs(half[a] - F[a]));
            }
        EXPECT_LT(worst, 0.01) << c.name;
    }
}

}  // namespace
