// The stepped examples as the headless host renders them: dust carried by the
// fluid's turbulence (examples/dust.json) and particles a Force zone sweeps
// along a floor collider (examples/sweep.json). A frame rendered alone equals
// the same frame after others and on threads; the turbulence spreads the dust
// up the frame; the zone carries the particles along the floor; and a
// Displace zone pressing them into the floor does not push them through it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tests/render/example_host.h"
#include "tests/render/same_bytes.h"
#include "tests/sanitized.h"

namespace {

// The bright pixels of an output: how many, the mean row, the lowest row
// (largest y) and how many lie right of a column.
struct Bright {
    int count = 0;
    double mean_row = 0.0;
    int lowest_row = -1;
    int right_of = 0;
};

Bright BrightPixels(const headless::World& world, float threshold, int column)
{
    Bright b;
    double rows = 0.0;
    for (A_long y = 0; y < world.def.height; ++y)
        for (A_long x = 0; x < world.def.width; ++x) {
            const PF_PixelFloat p = headless::ReadPixel(world.def, x, y);
            if (p.red + p.green + p.blue < threshold) continue;
            ++b.count;
            rows += double(y);
            b.lowest_row = std::max(b.lowest_row, int(y));
            if (x > column) ++b.right_of;
        }
    b.mean_row = b.count > 0 ? rows / b.count : 0.0;
    return b;
}

class SteppedScene : public ::testing::Test {
protected:
    void Load(const char* scene) { LoadExampleScene(host, scene); }

    headless::FrameResult Render(A_long frame)
    {
        headless::FrameRequest request;
        request.frame = frame;
        return host.RenderSmart(request);
    }

    // The dust's bright pixels at frame 60 with the turbulence off and at the
    // example's strength.
    void DustWithAndWithoutTurbulence(Bright* still, Bright* carried);

    headless::Host host;
};

void SteppedScene::DustWithAndWithoutTurbulence(Bright* still, Bright* carried)
{
    for (double strength : {0.0, 380.0}) {
        ASSERT_TRUE(host.params().SetNumber("Turbulence Strength", strength));
        const headless::FrameResult r = Render(60);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_TRUE(r.output);
        *(strength == 0.0 ? still : carried) = BrightPixels(*r.output, 0.6f, 1920);
    }
    EXPECT_GT(still->count, 1000);
    EXPECT_GT(carried->count, 1000);
}

TEST_F(SteppedScene, ADustFrameAloneEqualsTheSameFrameAfterOthersAndOnThreads)
{
    Load("dust.json");
    headless::FrameRequest crop;
    crop.frame = 40;
    crop.depth = 16;
    crop.whole_layer = false;
    crop.rect = PF_LRect{400, 500, 1200, 1000};
    if (kSanitized) {
        // The same equality at the host's quarter resolution, over the same part of the frame.
        DrawAtQuarterResolution(host);
        crop.rect = PF_LRect{100, 125, 300, 250};
    }
    ExpectSameAloneAndInSequence(host, crop, 38, 41, 3);
}

TEST_F(SteppedScene, TheTurbulenceSpreadsTheDustUpTheFrame)
{
    Load("dust.json");
    Bright still, carried;
    DustWithAndWithoutTurbulence(&still, &carried);
    // Both rise with the flow; the turbulence lifts part of the dust higher
    // and spreads the rest.
    EXPECT_LT(carried.mean_row, still.mean_row - 20.0);
}

TEST_F(SteppedScene, WithLegacyAdvectTheTurbulenceMovesTheDustAtEvaluation)
{
    // In Developer Mode the fluid's "Legacy Advect" carries an offset along
    // the fluid at evaluation instead of driving stepped paths.
    Load("dust.json");
    host.prefs().Set(host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "Developer Mode", 1LL);
    ASSERT_TRUE(host.params().SetNumber("Legacy Advect", 1));
    Bright still, carried;
    DustWithAndWithoutTurbulence(&still, &carried);
    EXPECT_GT(std::fabs(carried.mean_row - still.mean_row), 20.0);
}

TEST_F(SteppedScene, TheForceZoneSweepsTheParticlesAlongTheFloor)
{
    Load("sweep.json");
    Bright swept, still;
    for (int movement : {4, 1}) {  // Directional, Off
        ASSERT_TRUE(host.params().SetNumber("Movement [Zone 1]", movement));
        const headless::FrameResult r = Render(120);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_TRUE(r.output);
        (movement == 4 ? swept : still) = BrightPixels(*r.output, 0.8f, 1100);
    }
    EXPECT_GT(swept.right_of, 2000);
    EXPECT_EQ(still.right_of, 0);
    // Resting on the floor, not through it.
    EXPECT_LE(std::abs(swept.lowest_row - still.lowest_row), 6);
}

TEST_F(SteppedScene, ADisplaceZonePressingIntoTheFloorDoesNotPushThroughIt)
{
    Load("sweep.json");
    const headless::FrameResult plain = Render(120);
    ASSERT_TRUE(plain.output);
    const Bright before = BrightPixels(*plain.output, 0.8f, 1920);

    // A box zone about the floor displacing every particle 150 units down.
    auto& p = host.params();
    ASSERT_TRUE(p.SetNumber("Activate [Zone 2]", 1));
    ASSERT_TRUE(p.SetNumber("Affected Emitters [Zone 2]", 2));
    ASSERT_TRUE(p.SetNumber("Shape [Zone 2]", 2));
    ASSERT_TRUE(p.SetPoint(p.Find("Position [Zone 2]"), 1150, 950, 0));
    ASSERT_TRUE(p.SetNumber("Width [Zone 2]", 2400));
    ASSERT_TRUE(p.SetNumber("Height [Zone 2]", 2400));
    ASSERT_TRUE(p.SetNumber("Depth [Zone 2]", 600));
    ASSERT_TRUE(p.SetNumber("Falloff [Zone 2]", 0));
    ASSERT_TRUE(p.SetNumber("X Rotation [Zone 2]", -90));
    ASSERT_TRUE(p.SetNumber("Movement [Zone 2]", 4));
    ASSERT_TRUE(p.SetNumber("Movement Strength [Zone 2]", 50));
    const headless::FrameResult pressed = Render(120);
    ASSERT_TRUE(pressed.output);
    const Bright after = BrightPixels(*pressed.output, 0.8f, 1920);

    // The falling particles moved down, the ones on the floor stayed on it.
    int moved = 0;
    for (A_long y = 0; y < plain.output->def.height; ++y)
        for (A_long x = 0; x < plain.output->def.width; ++x) {
            const PF_PixelFloat a = headless::ReadPixel(plain.output->def, x, y);
            const PF_PixelFloat b = headless::ReadPixel(pressed.output->def, x, y);
            if (std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue) > 0.1f) ++moved;
        }
    EXPECT_GT(moved, 3000);
    EXPECT_GT(after.count, before.count / 2);
    EXPECT_LE(after.lowest_row, before.lowest_row + 6);
}

}  // namespace
