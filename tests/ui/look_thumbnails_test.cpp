// Look thumbnails: the first cell of a look's texture layer fitted into the
// board's 14 × 14 tile, kept in the process-wide cache until the look's
// texture, grid or layer change or the entry is two seconds old.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board_fixture.h"
#include "params/param_index.h"
#include "ui/look_thumbnails.h"

namespace {

int64_t g_now = 1000;
int64_t FakeSeconds() { return g_now; }

class LookThumbnailTest : public BoardInstance {
protected:
    void SetUp() override
    {
        BoardInstance::SetUp();
        LookThumbnails = {};
        g_now = 1000;
        ThumbnailClock = &FakeSeconds;
        // A 64 × 32 texture in a 4 × 2 grid: the first cell red, the rest blue.
        auto p = std::make_shared<headless::Picture>();
        p->width = 64;
        p->height = 32;
        p->pixels.assign(64 * 32, PF_PixelFloat{1, 0, 0, 1});
        for (A_long y = 0; y < 16; ++y)
            for (A_long x = 0; x < 16; ++x) p->pixels[size_t(y) * 64 + size_t(x)] = {1, 1, 0, 0};
        texture = host.project().AddImage(comp, "Sprites", p, "sprites.png");
        Set(LookParamIndex(0, LookTextureLayer), texture->id);
        Set(LookParamIndex(0, LookTextureGridColumns), 4);
        Set(LookParamIndex(0, LookTextureGridRows), 2);
    }
    void TearDown() override
    {
        ThumbnailClock = &CalendarSeconds;
        LookThumbnails = {};
        BoardInstance::TearDown();
    }

    bool Render(A_long look = 0)
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        return RenderLookThumbnail(&host.in_data(), params.array(), look, pixels);
    }
    int Renders() { return host.failures().Calls("AEGP_RenderAndCheckoutLayerFrame"); }
    const uint8_t* At(int row, int column) { return pixels + (row * ThumbnailSize + column) * 4; }

    headless::Layer* texture = nullptr;
    uint8_t pixels[ThumbnailBytes] = {};
};

TEST_F(LookThumbnailTest, TheFirstCellFitsTwelvePixelsCentredInTheTile)
{
    ASSERT_TRUE(Render());
    // 16 × 16 cell scaled by 12/16, one pixel of margin on every side.
    const uint8_t red[4] = {255, 255, 0, 0};
    for (int i = 0; i < ThumbnailSize; ++i)
        for (int k = 0; k < ThumbnailSize; ++k) {
            const bool inside = i >= 1 && i <= 12 && k >= 1 && k <= 12;
            if (inside)
                EXPECT_EQ(std::memcmp(At(i, k), red, 4), 0) << i << "," << k;
            else
                EXPECT_EQ(At(i, k)[0], 0) << i << "," << k;
        }
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(LookThumbnailTest, TheCacheAnswersUntilTheLookChangesOrTwoSecondsPass)
{
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 1);
    g_now += 1;
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 1);  // one second later: still current

    Set(LookParamIndex(0, LookTextureGridRows), 1);  // a new grid refreshes at once
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 2);
    // The whole first column of cells now: 16 × 32, fitted 6 × 12.
    EXPECT_EQ(At(1, 3)[0], 0);
    EXPECT_EQ(At(1, 4)[0], 255);

    headless::Layer* other = host.project().AddSolid(comp, "Blue", 40, 40, {1, 0, 0, 1});
    Set(LookParamIndex(0, LookTextureLayer), other->id);  // so does another layer
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 3);
    EXPECT_EQ(At(7, 7)[3], 255);

    g_now += 2;  // stale: the layer's content is read again
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 4);
    g_now -= 5;  // a clock that went back counts as stale
    ASSERT_TRUE(Render());
    EXPECT_EQ(Renders(), 5);
}

TEST_F(LookThumbnailTest, AFailedRenderWaitsUntilTheEntryIsStale)
{
    host.failures().Fail("AEGP_RenderAndCheckoutLayerFrame", PF_Err_OUT_OF_MEMORY, 0, 1);
    EXPECT_FALSE(Render());
    EXPECT_FALSE(Render());  // not tried again within the second
    EXPECT_EQ(Renders(), 1);
    g_now += 2;
    EXPECT_TRUE(Render());
    EXPECT_EQ(Renders(), 2);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(LookThumbnailTest, AMissingLayerIsLookedUpOnceUntilTheEntryIsStale)
{
    // The parameter names a layer the composition does not hold: the failed
    // lookup is stamped like a made thumbnail, not retried at every draw.
    Set(LookParamIndex(0, LookTextureLayer), texture->id + 1000);
    const int before = host.failures().Calls("AEGP_GetLayerFromLayerID");
    EXPECT_FALSE(Render());
    EXPECT_FALSE(Render());
    EXPECT_EQ(host.failures().Calls("AEGP_GetLayerFromLayerID") - before, 1);
    EXPECT_EQ(Renders(), 0);
    g_now += 2;
    EXPECT_FALSE(Render());
    EXPECT_EQ(host.failures().Calls("AEGP_GetLayerFromLayerID") - before, 2);
}

TEST_F(LookThumbnailTest, NoThumbnailWithoutATextureOfItsOwn)
{
    Set(LookParamIndex(0, LookTextureLayer), solid->id);  // the effect's own layer
    EXPECT_FALSE(Render());
    Set(LookParamIndex(0, LookTextureLayer), 0);
    EXPECT_FALSE(Render());
    EXPECT_FALSE(Render(-1));
    EXPECT_FALSE(Render(4));
    EXPECT_EQ(Renders(), 0);
}

}  // namespace
