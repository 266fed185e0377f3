// The mix editor used with the mouse through the headless host: the look
// checkboxes, divider drags up to the weight clamp, equal shares, the
// board record touched by every edit, and the chips' labels.
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "controls/preferences.h"
#include "controls/solo.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "ui/mix_editor.h"

namespace {

const A_long kMix = EmitterParamIndex(0, EmitterSetParticles);
// A 220 × 56 control: chips from x 72 at y 6..22, the bar x 8..212, y 26..50.
constexpr PF_Rect kFrame = {0, 0, 220, 56};
constexpr A_long kBarY = 38, kChipY = 14;

class MixEditor : public BoardInstance {
public:
    headless::Pointer pointer{&host, kMix, kFrame};

    void SetWeights(std::initializer_list<float> weights)
    {
        MixRecord m;
        InitDefaultMix(&m);
        A_long i = 0;
        for (float w : weights) m.weight[i++] = w;
        SetRecord(kMix, m);
    }
    std::vector<float> Weights(int n = 4)
    {
        const MixRecord m = Mix(0);
        return std::vector<float>(m.weight, m.weight + n);
    }
    static A_long X(float t) { return A_long(8 + 204 * t + 0.5f); }
};

void ExpectWeights(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "look " << i + 1;
}

TEST_F(MixEditor, ACheckboxSwitchesItsLookOnAndOffAndTouchesTheBoard)
{
    Set(LookCount, 3);
    // Three chips 44 wide from x 72; chip 1's checkbox zone is x 150..164.
    pointer.Click(156, kChipY);
    EXPECT_EQ(Weights(), (std::vector<float>{1, 1, 0, 0}));
    EXPECT_EQ(Board().change_counter, 1u);
    pointer.Click(156, kChipY);
    EXPECT_EQ(Weights(), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Board().change_counter, 2u);
    // The body of the chip selects, it does not switch.
    pointer.Click(125, kChipY);
    EXPECT_EQ(Weights(), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(host.undo().UndoNames().size(), 2u);
}

TEST_F(MixEditor, UncheckingTheOnlyLookLeavesNothingToDraw)
{
    Set(LookCount, 2);
    pointer.Click(72 + 68 - 5, kChipY);
    EXPECT_EQ(Weights(), (std::vector<float>{0, 0, 0, 0}));
    ASSERT_EQ(host.DrawControl(kMix, kFrame), PF_Err_NONE);
    bool said = false;
    for (const headless::DrawCall& c : host.drawing().calls()) said |= c.text == "No look: nothing draws";
    EXPECT_TRUE(said);
}

TEST_F(MixEditor, ADividerDragMovesWeightBetweenItsNeighboursOnly)
{
    Set(LookCount, 3);
    SetWeights({1, 1, 2});  // dividers at 0.25 and 0.5
    pointer.Press(X(0.25f), kBarY, 1, PF_Mod_NONE, {{X(0.3f), kBarY}, {X(0.4f), kBarY}});
    ExpectWeights(Weights(), {1.6f, 0.4f, 2, 0}, 0.03f);
    EXPECT_EQ(host.undo().UndoNames().size(), 1u);
    // A divider stays a percent from its neighbours.
    pointer.Press(X(0.4f), kBarY, 1, PF_Mod_NONE, {{X(0.9f), kBarY}});
    ExpectWeights(Weights(), {1.96f, 0.04f, 2, 0}, 1e-3f);
    ASSERT_TRUE(host.undo().Undo());
    ExpectWeights(Weights(), {1.6f, 0.4f, 2, 0}, 0.03f);
}

TEST_F(MixEditor, AMixDraggedToTheClampKeepsItsProportions)
{
    Set(LookCount, 2);
    SetWeights({1000, 1000});
    pointer.Press(X(0.5f), kBarY, 1, PF_Mod_NONE, {{X(1), kBarY}});
    // 1980 : 20 does not fit under 1000; 1000 : 10.1 keeps the same shares.
    const std::vector<float> w = Weights(2);
    EXPECT_FLOAT_EQ(w[0], 1000);
    EXPECT_NEAR(w[1], 1000 * 0.01f / 0.99f, 0.01f);
}

TEST_F(MixEditor, ADoubleClickOnTheBarGivesEqualShares)
{
    Set(LookCount, 4);
    SetWeights({5, 0, 1, 3});
    pointer.DoubleClick(X(0.95f), kBarY);
    EXPECT_EQ(Weights(), (std::vector<float>{1, 0, 1, 1}));
}

TEST_F(MixEditor, ADoubleClickOnAChipWithoutAutoSoloOnlySelectsTheLook)
{
    ResetSoloSelection();
    Set(LookCount, 2);
    ASSERT_TRUE(host.params().SetHidden(LookGroupStart(0), true));
    const std::vector<std::string> before = Streams();
    host.out_data().out_flags = 0;
    const headless::GestureResult r = pointer.DoubleClick(80, kChipY);
    EXPECT_EQ(r.press.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW);
    EXPECT_TRUE(host.out_data().out_flags & PF_OutFlag_REFRESH_UI);
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    EXPECT_EQ(CurrentSolo.index, 0);
    EXPECT_TRUE(host.params().DynamicFlags(LookGroupStart(0)) & AEGP_DynStreamFlag_HIDDEN) << "no group shown";
    EXPECT_EQ(Streams(), before);
}

TEST_F(MixEditor, ADoubleClickOnAChipWithAutoSoloShowsOnlyThatLook)
{
    ResetSoloSelection();
    SetAutoSolo(true);
    Set(LookCount, 2);
    ASSERT_TRUE(host.params().SetHidden(LookGroupStart(1), true));
    const std::vector<std::string> before = Streams();
    pointer.DoubleClick(150, kChipY);  // the body of look 2's chip (x 144..212)
    auto hidden = [&](A_long index) { return (host.params().DynamicFlags(index) & AEGP_DynStreamFlag_HIDDEN) != 0; };
    EXPECT_FALSE(hidden(LookGroupStart(1)));
    EXPECT_TRUE(hidden(LookGroupStart(0)));
    EXPECT_TRUE(hidden(EmitterGroupStart(0)));
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    EXPECT_EQ(CurrentSolo.index, 1);
    EXPECT_EQ(Streams(), before);
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

TEST_F(MixEditor, TheCursorFindsChipsAndDividers)
{
    Set(LookCount, 2);
    EXPECT_EQ(pointer.Cursor(X(0.5f), kBarY), -1);  // one share: nothing to drag
    SetWeights({1, 3});
    EXPECT_EQ(pointer.Cursor(80, kChipY), PF_Cursor_FINGER_POINTER);
    EXPECT_EQ(pointer.Cursor(X(0.25f) + 5, kBarY), PF_Cursor_RESIZE_HORIZONTAL);
    EXPECT_EQ(pointer.Cursor(X(0.25f) + 6, kBarY), PF_Cursor_ARROW);
    EXPECT_EQ(pointer.Cursor(X(0.25f), 53), -1);  // below the bar
}

TEST_F(MixEditor, TheNeutralTopBandStaysInTheBarsTopThreePixels)
{
    // Frames starting at and above the panel's top: the band's fills never
    // reach below BY0 + 3 (BY0 = top + 26), the segments' fills reach the
    // bar's bottom (BY1 = top + 50) at every top.
    Set(LookCount, 2);
    SetWeights({1, 3});
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        WritePreference(suites, PrefUiMode, 1);
    }
    int whole_at_0 = 0;
    for (const A_long top : {0, -20, -30}) {
        SCOPED_TRACE(top);
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(kMix, {0, top, 220, top + 56}), PF_Err_NONE);
        int band = 0, whole = 0;
        for (const headless::DrawCall& c : host.drawing().calls()) {
            if (c.call != "FillPath" || c.path.empty() || c.path[0].op != 'M') continue;
            float lowest = -1e9f, highest = 1e9f;
            for (const headless::PathStep& step : c.path) {
                if (step.op != 'M' && step.op != 'L') continue;
                lowest = std::max(lowest, step.v[1]);
                highest = std::min(highest, step.v[1]);
            }
            if (highest < float(top) + 26.0f - 0.01f) continue;  // not in the bar
            if (lowest <= float(top) + 29.0f + 0.01f) ++band;
            else if (lowest >= float(top) + 50.0f - 0.01f) ++whole;
        }
        EXPECT_EQ(band, 2);  // one band fill per share
        if (top == 0) whole_at_0 = whole;
        EXPECT_EQ(whole, whole_at_0);
    }
}

// Chips too narrow for "Particle 1" (three or four at the declared 220
// pixels, two at 220) show "P1", never "P…": the chips keep the numbers
// that tell them apart, clear of the colour bar on their left and of their
// checkbox.
TEST_F(MixEditor, NarrowChipsShowShortLabelsThatKeepTheirNumbers)
{
    struct Case {
        A_long looks;
        A_long right;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {4, 220, {"P1", "P2", "P3", "P4"}},
        {3, 220, {"P1", "P2", "P3"}},
        {2, 220, {"P1", "P2"}},
        {1, 220, {"Particle 1"}},
        {2, 440, {"Particle 1", "Particle 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.looks) + " at " + std::to_string(c.right));
        Set(LookCount, double(c.looks));
        host.drawing().ClearCalls();
        const PF_Rect frame = {0, 0, c.right, 56};
        ASSERT_EQ(host.DrawControl(kMix, frame), PF_Err_NONE);
        std::vector<const headless::DrawCall*> chips;
        for (const headless::DrawCall& d : host.drawing().calls())
            if (d.call == "DrawString" && d.origin.x >= 72 && d.origin.y < 22) chips.push_back(&d);
        ASSERT_EQ(chips.size(), c.labels.size());
        const MixEditorGeometry g = MixLayout(frame, c.looks);
        const headless::DrawnPicture picture = host.drawing().Picture();
        for (size_t i = 0; i < chips.size(); ++i) {
            EXPECT_EQ(chips[i]->shown, c.labels[i]);
            const float x = g.chip_x0 + float(i) * (g.chip_width + 4);
            EXPECT_GE(chips[i]->origin.x, x + 6) << "past the colour bar";
            // Nothing of the label shows inside the outline of an unchecked
            // checkbox (looks 2 on): each row there is one colour.
            if (i == 0) continue;
            const int box = int(x + g.chip_width - 12);
            int marked = 0;
            for (int y = int(g.chip_top) + 6; y <= int(g.chip_top) + 10; ++y) {
                const unsigned char* row = picture.rgba.data() + size_t(y * picture.width) * 4;
                for (int k = box + 3; k <= box + 6; ++k)
                    marked += std::memcmp(row + size_t(k) * 4, row + size_t(box + 2) * 4, 4) != 0;
            }
            EXPECT_EQ(marked, 0) << "chip " << i + 1;
        }
    }
}

TEST(MixLayouts, AShortControlHasNoChipRow)
{
    const MixEditorGeometry g = MixLayout({0, 0, 220, 40}, 3);
    EXPECT_FALSE(g.chips_shown);
    EXPECT_FLOAT_EQ(g.bar_y0, 6);
    EXPECT_EQ(MixChipAt(g, 80, 10), -1);
    EXPECT_FLOAT_EQ(MixLayout({0, 0, 220, 56}, 0).chip_width, 96);  // no chips, no division by 0
}

}  // namespace
