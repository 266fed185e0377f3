// Golden pictures of a busy Assembly Board (four emitters, one of them
// another's offspring, three looks with a gradient and a rod, five modifiers
// in both groups; emitter 1 soloed by a click, so its row carries the
// selection outline and its wires lie emphasised on top), drawn through the
// headless host's draw event in the colour and the neutral interface modes
// and kept in tests/ui/golden/.
//
// Tolerance: the board is drawn by Cairo with antialiased edges and text, so
// a channel may differ by a few levels where an edge falls a fraction of a
// pixel apart between compilers; at most 0.5 percent of the channels may
// differ by more than 8 levels of 255, none by more than 128.
//
// To regenerate the references deliberately, run with ONDRAVELL_UPDATE_GOLDEN=1
// and look at the pictures before committing them:
//   ONDRAVELL_UPDATE_GOLDEN=1 build/tests/test_ui --gtest_filter='BoardGolden*'
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../render/golden_image.h"
#include "controls/preferences.h"
#include "controls/solo.h"
#include "headless/command_params.h"
#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/ui_events.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "ui/board_layout.h"
#include "ui/board_model.h"
#include "ui/board_state.h"

namespace {

constexpr int kLooseLevels = 8;
constexpr int kWorstLevels = 128;
constexpr double kLooseShare = 0.005;
constexpr PF_Rect kFrame = {0, 0, 480, 202};

class BoardGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoardUi = {{nullptr, DragNone, -1, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr, 0, {0, -1, 0}};
        ResetSoloSelection();
        host.Attach(&EffectMain, &PluginDataEntryFunction2);
        ASSERT_EQ(host.Register(), PF_Err_NONE);
        headless::SceneSummary summary;
        std::string error;
        ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/tests/ui/data/busy_board.json",
                                        &summary, &error))
            << error;
    }
    void TearDown() override { ResetSoloSelection(); }

    // A press and release on emitter 1's row: with Auto Solo on, its group
    // is soloed (the other emitters' and the looks' groups hidden).
    void SoloFirstEmitter(const PF_Rect& frame)
    {
        BoardModel m;
        {
            headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
            BuildBoardModel(&host.in_data(), params.array(), &m, false);
        }
        BoardLayout l;
        ComputeBoardLayout(frame, &m, nullptr, &l);
        headless::Pointer pointer(&host, 1, frame);
        const A_long x = A_long(l.emitter_x + l.emitter_w / 2 + 8), y = A_long(RowPortY(l, m.emitter_slot_to_row[0]));
        ASSERT_EQ(pointer.Click(x, y).err, PF_Err_NONE);
        ASSERT_EQ(CurrentSolo.kind, SoloEmitterKind);
        ASSERT_EQ(CurrentSolo.index, 0);
    }

    void ExpectBoardMatches(bool neutral, const std::string& name, const PF_Rect& frame = kFrame)
    {
        {
            SuiteHolder suites(host.in_data().pica_basicP);
            WritePreference(suites, PrefUiMode, neutral ? 1 : 0);
        }
        SoloFirstEmitter(frame);
        ASSERT_EQ(host.DrawControl(1, frame), PF_Err_NONE);
        EXPECT_EQ(host.drawing().LiveObjects(), 0);
        const headless::DrawnPicture picture = host.drawing().Picture();
        GoldenPixels actual;
        actual.width = picture.width;
        actual.height = picture.height;
        actual.rgba.assign(picture.rgba.begin(), picture.rgba.end());

        const std::string path = std::string(ONDRAVELL_SOURCE_DIR) + "/tests/ui/golden/" + name + ".png";
        const char* update = std::getenv("ONDRAVELL_UPDATE_GOLDEN");
        if (update && update[0] != '\0' && update[0] != '0') {
            ASSERT_TRUE(WriteGolden(path, actual)) << "cannot write " << path;
            std::printf("wrote %s\n", path.c_str());
            return;
        }
        GoldenPixels expected;
        ASSERT_TRUE(ReadGolden(path, &expected)) << "no reference image " << path;
        ASSERT_EQ(expected.width, actual.width);
        ASSERT_EQ(expected.height, actual.height);
        size_t loose = 0;
        int worst = 0;
        for (size_t i = 0; i < actual.rgba.size(); ++i) {
            const int d = std::abs(int(actual.rgba[i]) - int(expected.rgba[i]));
            worst = std::max(worst, d);
            if (d > kLooseLevels) ++loose;
        }
        EXPECT_LE(double(loose), kLooseShare * double(actual.rgba.size()))
            << name << ": " << loose << " channels differ by more than " << kLooseLevels;
        EXPECT_LE(worst, kWorstLevels) << name;
    }

    headless::Host host;
};

TEST_F(BoardGolden, BusyBoardInColour) { ExpectBoardMatches(false, "busy_board_color"); }

TEST_F(BoardGolden, BusyBoardNeutral) { ExpectBoardMatches(true, "busy_board_neutral"); }

// At the narrowest panel: every look and emitter still shows its number.
TEST_F(BoardGolden, BusyBoardAt320Pixels) { ExpectBoardMatches(false, "busy_board_320_color", {0, 0, 320, 202}); }

// At every width from the narrowest panel up, each look and emitter row
// shows its number: its whole label, or its short form ("P1", "E2").
TEST_F(BoardGolden, EveryRowKeepsItsNumberAtEveryWidth)
{
    for (const A_long width : {320, 360, 400, 440, 480, 640}) {
        SCOPED_TRACE(width);
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(1, {0, 0, width, 202}), PF_Err_NONE);
        std::vector<std::string> shown;
        for (const headless::DrawCall& c : host.drawing().calls()) {
            if (c.call == "DrawString") shown.push_back(c.shown);
        }
        auto has = [&](const std::string& a, const std::string& b) {
            return std::count(shown.begin(), shown.end(), a) + std::count(shown.begin(), shown.end(), b) > 0;
        };
        for (int j = 1; j <= 3; ++j) {
            EXPECT_TRUE(has("Particle " + std::to_string(j), "P" + std::to_string(j))) << j;
        }
        for (int e = 1; e <= 4; ++e) {
            EXPECT_TRUE(has("Emitter " + std::to_string(e), "E" + std::to_string(e))) << e;
        }
    }
}

}  // namespace
