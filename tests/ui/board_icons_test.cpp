// The board's icons: the eye open and closed, the parent badge, and the
// glyph of each modifier kind, as exact primitives in the colour given.
#include <cmath>
#include <string>

#include "tests/ui/draw_fixture.h"
#include "ui/board_icons.h"

namespace {

constexpr DRAWBOT_ColorRGBA kInk = {0.9f, 0.8f, 0.7f, 1.0f};

std::string Ops(const headless::DrawCall& c)
{
    std::string s;
    for (const headless::PathStep& step : c.path) s += step.op;
    return s;
}

TEST_F(DrawFixture, EyeOpenHasTwoLidsAndAPupilClosedHasLashes)
{
    DrawEyeIcon(target, 20, 10, true, &kInk);
    ASSERT_EQ(calls().size(), 2u);
    const headless::DrawCall& lids = calls()[0];
    EXPECT_EQ(lids.call, "StrokePath");
    EXPECT_FLOAT_EQ(lids.width, 1.2f);
    EXPECT_EQ(Ops(lids), "MLLLLLLLLMLLLLLLLL");
    EXPECT_NEAR(lids.path[4].v[1], 10 + 3.2, 1e-5);   // the lower lid's middle
    EXPECT_NEAR(lids.path[13].v[1], 10 - 3.2, 1e-5);  // the upper lid's middle
    EXPECT_FLOAT_EQ(lids.path[8].v[0], 25);
    EXPECT_EQ(headless::DescribeDrawCall(calls()[1]), "FillPath rgba(0.9,0.8,0.7,1) A 20 10 1.8 0 360");

    host.drawing().ClearCalls();
    DrawEyeIcon(target, 20, 10, false, &kInk);
    ASSERT_EQ(calls().size(), 1u);
    const headless::DrawCall& closed = calls()[0];
    EXPECT_EQ(Ops(closed), "MLLLLLLLLMLMLML");
    // The first lash hangs from the lid at a quarter of its width, leaning out.
    const float lid_y = 10 + 3.2f * std::sin(3.14159265f * 0.25f);
    EXPECT_NEAR(closed.path[9].v[0], 17.5, 1e-5);
    EXPECT_NEAR(closed.path[9].v[1], lid_y, 1e-5);
    EXPECT_NEAR(closed.path[10].v[0], 17.5 - 0.75, 1e-5);
    EXPECT_NEAR(closed.path[10].v[1], lid_y + 2.6, 1e-5);
    ExpectAllReleased();
}

TEST_F(DrawFixture, ParentBadgeIsAHookArrowAndTheParentsName)
{
    DRAWBOT_FontRef font = NewFont(10);
    DrawParentBadge(target, font, 10, 30, 20, 2, &kInk);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(headless::DescribeDrawCall(calls()[0]),
              "StrokePath rgba(0.9,0.8,0.7,1) width 1 M 37 14 L 37 22.5 L 43 22.5 M 40.5 20 L 43 22.5 L 40.5 25");
    EXPECT_EQ(calls()[1].text, "E3");
    EXPECT_FLOAT_EQ(calls()[1].origin.x, 45);
    EXPECT_FLOAT_EQ(calls()[1].origin.y, 23.6f);
    EXPECT_EQ(calls()[1].alignment, kDRAWBOT_TextAlignment_Left);
    EXPECT_EQ(calls()[1].truncation, kDRAWBOT_TextTruncation_None);
    // Without a font only the arrow.
    host.drawing().ClearCalls();
    DrawParentBadge(target, nullptr, 10, 30, 20, 2, &kInk);
    EXPECT_EQ(calls().size(), 1u);
    target.supplier_suite->ReleaseObject(font);
    ExpectAllReleased();
}

TEST_F(DrawFixture, ModifierKindGlyphs)
{
    const struct {
        int kind;
        const char* ops;
        size_t calls;
    } cases[] = {
        {0, "MCCMCCMCC", 1},        // three waves
        {1, "MLMLMCMCMC", 1},       // two rails, a wave and two posts
        {2, "MLMLL", 1},            // an arrow
        {3, "MLMLMLMLMLMLMLML", 2}, // eight ticks, then the centre disc
        {4, "MLLLZ", 1},            // a parallelogram
        {9, "MLLLZ", 1},            // any higher kind draws the collider
    };
    for (const auto& c : cases) {
        host.drawing().ClearCalls();
        DrawModifierKindIcon(target, c.kind, 100, 200, &kInk);
        ASSERT_EQ(calls().size(), c.calls) << c.kind;
        EXPECT_EQ(Ops(calls()[0]), c.ops) << c.kind;
        EXPECT_FLOAT_EQ(calls()[0].width, 1.3f);
        for (const auto& step : calls()[0].path) {
            if (step.op == 'Z') continue;
            EXPECT_GE(step.v[0], 100);
            EXPECT_LE(step.v[0], 114);
        }
    }
    EXPECT_EQ(headless::DescribeDrawCall(calls().size() ? calls()[0] : headless::DrawCall{}),
              "StrokePath rgba(0.9,0.8,0.7,1) width 1.3 M 101 211 L 105 203 L 113 203 L 109 211 Z");
    ExpectAllReleased();
}

}  // namespace
