// The Assembly Board drawn through the headless host's draw events: the
// primitives and palette colours of a small board, every object released
// after each draw and each injected failure, the colour and neutral modes,
// and the look thumbnails with their cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "draw_fixture.h"
#include "ui/board_layout.h"
#include "ui/board_state.h"
#include "ui/draw_kit.h"
#include "ui/look_thumbnails.h"
#include "ui/palette.h"
#include "controls/preferences.h"
#include "params/param_index.h"
#include "records/mix_record.h"

namespace {

constexpr PF_Rect kFrame = {0, 0, 320, 202};

class BoardDrawTest : public BoardInstance {
protected:
    void SetUp() override
    {
        BoardInstance::SetUp();
        ResetBoardUi();
    }
    void TearDown() override
    {
        ResetBoardUi();
        BoardInstance::TearDown();
    }
    static void ResetBoardUi() { BoardUi = {{nullptr, DragNone, -1, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr, 0, {0, -1, 0}}; }

    void SetNeutral(bool on)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        WritePreference(suites, PrefUiMode, on ? 1 : 0);
    }
    PF_Err Draw(PF_EventExtra* event = nullptr) { return host.DrawControl(AssemblyBoard, kFrame, event); }

    std::vector<std::string> Described()
    {
        std::vector<std::string> out;
        for (const headless::DrawCall& c : host.drawing().calls()) out.push_back(headless::DescribeDrawCall(c));
        return out;
    }
    // The calls whose description starts with `prefix`.
    std::vector<const headless::DrawCall*> CallsStarting(const std::string& prefix)
    {
        std::vector<const headless::DrawCall*> out;
        for (const headless::DrawCall& c : host.drawing().calls())
            if (headless::DescribeDrawCall(c).rfind(prefix, 0) == 0) out.push_back(&c);
        return out;
    }
    PanelPalette Panel()
    {
        const PF_App_Color& bg = host.custom_ui().bg_color;
        return MakePanelPalette(bg.red / 65535.0f, bg.green / 65535.0f, bg.blue / 65535.0f);
    }
    BoardLayout Layout()
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        BoardModel model;
        BuildBoardModel(&host.in_data(), params.array(), &model, false);
        BoardLayout layout;
        ComputeBoardLayout(kFrame, &model, nullptr, &layout);
        return layout;
    }
    void ExpectAllReleased(const std::string& after)
    {
        EXPECT_EQ(host.drawing().LiveObjects(), 0) << after;
        EXPECT_TRUE(host.ledger().Balanced()) << after << "\n" << host.ledger().Report();
    }
};

std::string Rgba(const DRAWBOT_ColorRGBA& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "rgba(%g,%g,%g,%g)", double(c.red), double(c.green), double(c.blue),
                  double(c.alpha));
    return text;
}

TEST_F(BoardDrawTest, ASmallBoardDrawsItsPrimitivesInThePaletteColours)
{
    // One emitter fed by one look, no modifiers, Auto Solo off, the colour mode.
    PF_EventExtra event;
    ASSERT_EQ(Draw(&event), PF_Err_NONE);
    EXPECT_TRUE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
    const PanelPalette panel = Panel();
    const std::vector<std::string> log = Described();
    ASSERT_FALSE(log.empty());

    // The background first, in the panel tone.
    EXPECT_EQ(log.front(), "PaintRect " + Rgba(Tint(panel, 0.06f)) + " 0 0 320 202");

    // Every text in painting order, each in its colour.
    const std::string text = Rgba(Tint(panel, 0.62f)), white95 = "rgba(1,1,1,0.95)";
    std::vector<std::string> strings;
    for (const headless::DrawCall& c : host.drawing().calls())
        if (c.call == "DrawString") strings.push_back(c.text + " " + Rgba(c.colour));
    const std::vector<std::string> expected_strings = {
        "PARTICLES " + text, "EMITTERS " + text, "MODIFIERS " + text, "Show All " + text, "Auto Solo " + text,
        "Global " + white95,  // every section shown: lit
        // At 320 pixels "Particle 1" and "Emitter 1" would be cut: their short forms.
        "P1 " + white95, "+ " + text, "E1 " + white95, "+ " + text, "+ " + text,
    };
    EXPECT_EQ(strings, expected_strings);

    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    // The header rule, the look wire (a white look dimmed, 1.5 + 3 × share wide).
    EXPECT_TRUE(has("StrokePath " + Rgba(Tint(panel, 0.30f)) + " width 1 M 8 33.5 L 312 33.5"));
    const auto wires = CallsStarting("StrokePath rgba(0.65,0.65,0.65,1) width 4.5 M 82 55");
    EXPECT_EQ(wires.size(), 1u);
    // The look row: accent fill, a 1.5 border and its halo in the accent border colour.
    EXPECT_EQ(CallsStarting("FillPath rgba(0.22,0.44,0.78,1) M 8 46").size(), 1u);
    EXPECT_EQ(CallsStarting("StrokePath rgba(0.812,0.878,1,1) width 1.5 M 8.5 46").size(), 1u);
    EXPECT_EQ(CallsStarting("StrokePath rgba(0.812,0.878,1,0.28) width 2 M 6 46").size(), 1u);
    // The emitter's Activate dot, the overlay glyph, the preview tile.
    EXPECT_TRUE(has("FillPath rgba(0.36,0.82,0.46,1) A 95 55 3.5 0 360"));
    EXPECT_TRUE(has("StrokePath rgba(1,1,1,0.95) width 1 A 121 9 4 0 360 M 119 9 L 123 9 M 121 7 L 121 11"));
    EXPECT_TRUE(has("DrawImage 14x14 layout 4 at 52 48 alpha 1"));
    // The ports last: the look's in its colour, the emitter's in the wire tone.
    const std::string wire = Rgba(Tint(panel, 0.55f));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "FillPath rgba(1,1,1,1) A 77 55 5 0 360");
    EXPECT_EQ(log[log.size() - 2], "FillPath " + wire + " A 83 55 5 0 360");
    EXPECT_EQ(log[log.size() - 1], "FillPath " + wire + " A 157 55 5 0 360");
    ExpectAllReleased("the small board");
}

TEST_F(BoardDrawTest, TheAddModifierEntryIsDrawnAboveThePanelToo)
{
    // The board scrolled up by 60 pixels: the add-modifier entry's top lies
    // above the panel; it is drawn like the other two entries.
    for (const A_long top : {0, -60}) {
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(AssemblyBoard, {0, top, 320, top + 202}), PF_Err_NONE);
        int entries = 0;
        for (const headless::DrawCall& c : host.drawing().calls()) entries += c.call == "DrawString" && c.text == "+";
        EXPECT_EQ(entries, 3) << "top " << top;
    }
    BoardModel m;
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        BuildBoardModel(&host.in_data(), params.array(), &m, false);
    }
    BoardLayout l;
    ComputeBoardLayout({0, -60, 320, 142}, &m, nullptr, &l);
    float y = 0, h = 0;
    ASSERT_TRUE(AddModifierEntryRect(l, &m, &y, &h));
    EXPECT_LT(y, 0.0f);
}

TEST_F(BoardDrawTest, OnlyTheBoardsOwnParameterIsDrawn)
{
    PF_EventExtra event;
    ASSERT_EQ(host.DrawControl(AssemblyBoard + 1, kFrame, &event), PF_Err_NONE);
    EXPECT_TRUE(host.drawing().calls().empty());
    EXPECT_FALSE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
}

TEST_F(BoardDrawTest, EveryObjectIsReleasedAfterEachDrawAndEachFailure)
{
    // A busy board: four emitters (one offspring), three looks, modifiers.
    Set(EmitterCount, 4);
    Set(LookCount, 3);
    Set(EmitterParamIndex(1, EmitterEmitsFrom), 6);
    Set(EmitterParamIndex(1, EmitterParent), 1);
    Set(ModifierSlotTable[ModifierSlotFluid].affected_emitters, 2);
    Set(ModifierSlotTable[ModifierSlotDisplacement].affected_emitters, 9);
    Set(ModifierSlotTable[ModifierSlotForce1].affected_emitters, 6);
    MixRecord mix;
    InitDefaultMix(&mix);
    mix.weight[1] = 0.5f;
    SetRecord(EmitterParamIndex(0, EmitterSetParticles), mix);

    struct Case {
        const char* call;
        bool null_result;  // the maker succeeds with a null object instead of failing
        PF_Err returned;   // what the draw event gives back
        bool handled;
    };
    const Case cases[] = {
        {"", false, PF_Err_NONE, true},
        {"NewPen", false, PF_Err_NONE, true},
        {"NewBrush", false, PF_Err_NONE, true},
        {"NewPath", false, PF_Err_NONE, true},
        {"NewDefaultFont", false, PF_Err_NONE, true},
        {"NewImageFromBuffer", false, PF_Err_NONE, true},
        {"GetDefaultFontSize", false, PF_Err_NONE, true},
        {"FillPath", false, PF_Err_NONE, true},
        {"StrokePath", false, PF_Err_NONE, true},
        {"DrawString", false, PF_Err_NONE, true},
        {"DrawImage", false, PF_Err_NONE, true},
        {"PF_AppGetBgColor", false, PF_Err_NONE, true},
        {"PF_AppGetColor", false, PF_Err_NONE, true},
        {"NewPen", true, PF_Err_NONE, true},
        {"NewBrush", true, PF_Err_NONE, true},
        {"NewPath", true, PF_Err_NONE, true},
        {"NewDefaultFont", true, PF_Err_NONE, true},
        {"NewImageFromBuffer", true, PF_Err_NONE, true},
        {"PF_GetDrawingReference", false, PF_Err_OUT_OF_MEMORY, false},
        {"GetSupplier", false, PF_Err_OUT_OF_MEMORY, false},
        {"GetSurface", false, PF_Err_OUT_OF_MEMORY, false},
        {"PaintRect", false, PF_Err_OUT_OF_MEMORY, false},
        {"GetSupplier", true, PF_Err_NONE, false},
        {"GetSurface", true, PF_Err_NONE, false},
    };
    for (const Case& c : cases) {
        for (const bool neutral : {false, true}) {
            const std::string what = std::string(c.call) + (c.null_result ? " (null)" : "") +
                                     (neutral ? " neutral" : " colour");
            SetNeutral(neutral);
            host.drawing().ClearCalls();
            if (*c.call) {
                if (c.null_result)
                    host.drawing().GiveNull(c.call);
                else
                    host.failures().Fail(c.call, PF_Err_OUT_OF_MEMORY);
            }
            PF_EventExtra event;
            EXPECT_EQ(Draw(&event), c.returned) << what;
            EXPECT_EQ((event.evt_out_flags & PF_EO_HANDLED_EVENT) != 0, c.handled) << what;
            ExpectAllReleased(what);
            if (*c.call) {
                host.drawing().GiveNull(c.call, false);
                host.failures().Clear(c.call);
            }
        }
    }
}

// A textured look's tile shows its layer's first cell for every layer the
// look's texture takes, one with collapsed transformations too; a layer
// showing the effect's own composition gets the placeholder.
TEST_F(BoardDrawTest, ATexturedLookShowsItsLayerUnlessTheLayerShowsTheEffectsComposition)
{
    headless::Project& p = host.project();
    auto green = std::make_shared<headless::Picture>();
    green->width = green->height = 32;
    green->pixels.assign(32 * 32, PF_PixelFloat{1, 0, 1, 0});
    headless::Layer* plain = p.AddImage(comp, "Sprites", green, "sprites.png");
    headless::Layer* collapsed = p.AddImage(comp, "Collapsed sprites", green, "sprites.png");
    collapsed->flags |= AEGP_LayerFlag_COLLAPSE;
    headless::Composition* holder = p.NewComposition("Holder", 64, 64, 24, 1, 4);
    p.AddPrecomp(holder, "Main again", comp);
    headless::Layer* holding = p.AddPrecomp(comp, "Holding", holder);

    struct Case {
        const char* name;
        const headless::Layer* layer;
        bool thumbnail;
    };
    const Case cases[] = {
        {"an image layer", plain, true},
        {"collapsed transformations", collapsed, true},
        {"a precomposition holding the effect's composition", holding, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookThumbnails = {};
        Set(LookParamIndex(0, LookTextureLayer), c.layer->id);
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(AssemblyBoard, {0, 0, 640, 202}), PF_Err_NONE);
        std::vector<const headless::DrawCall*> tiles;
        for (const headless::DrawCall& d : host.drawing().calls())
            if (d.call == "DrawImage" && d.image_width == ThumbnailSize && d.image_height == ThumbnailSize)
                tiles.push_back(&d);
        ASSERT_EQ(tiles.size(), c.thumbnail ? 1u : 0u);
        if (!c.thumbnail) continue;
        // The tile's middle is the layer's green.
        const headless::DrawnPicture picture = host.drawing().Picture();
        const size_t at =
            (size_t(tiles[0]->origin.y + 7) * size_t(picture.width) + size_t(tiles[0]->origin.x + 7)) * 4;
        EXPECT_EQ(picture.rgba[at + 0], 0);
        EXPECT_EQ(picture.rgba[at + 1], 255);
        EXPECT_EQ(picture.rgba[at + 2], 0);
    }
    LookThumbnails = {};
}

TEST_F(BoardDrawTest, TheNeutralModeDrawsInLevelsOfThePanelColour)
{
    SetNeutral(true);
    host.custom_ui().hot_text_color = {0, 32768, 65535};
    ASSERT_EQ(Draw(), PF_Err_NONE);
    const PanelPalette panel = Panel();
    const std::string fill_on = Rgba(Tint(panel, 0.2f));
    // Rows in the 0.2 level, bordered in the host's hot-text colour.
    EXPECT_EQ(CallsStarting("FillPath " + fill_on + " M 8 46").size(), 1u);
    EXPECT_EQ(CallsStarting("StrokePath " + Rgba({0, 32768 / 65535.0f, 1, 1}) + " width 1.5 M 8.5 46").size(), 1u);
    // The active dot in the 0.8 level.
    EXPECT_EQ(CallsStarting("FillPath " + Rgba(Tint(panel, 0.8f)) + " A 95 55 3.5").size(), 1u);
    // The look wire: grey of look 1 (level 0.3) dimmed, with the look's
    // colour (white, 42 percent of it kept) as a stripe 0.65 as wide.
    const DRAWBOT_ColorRGBA grey = DimWireColour(Tint(panel, 0.3f));
    EXPECT_EQ(CallsStarting("StrokePath " + Rgba(grey) + " width 4.5").size(), 1u);
    const DRAWBOT_ColorRGBA text = Tint(panel, 0.62f);
    auto faded = [&](float t) { return float(int(((1.0f - t) * 0.42f + t) * 255.0f + 0.5f)) / 255.0f; };
    const DRAWBOT_ColorRGBA stripe = DimWireColour({faded(text.red), faded(text.green), faded(text.blue), 1});
    EXPECT_EQ(CallsStarting("StrokePath " + Rgba(stripe) + " width 2.925").size(), 1u);

    // A light panel turns every tone towards black; the accents of the
    // colour mode do not change.
    SetNeutral(false);
    host.custom_ui().SetTheme(headless::PanelTheme::Light);
    host.drawing().ClearCalls();
    ASSERT_EQ(Draw(), PF_Err_NONE);
    const PanelPalette light = Panel();
    ASSERT_LT(light.direction, 0);
    EXPECT_EQ(Described().front(), "PaintRect " + Rgba(Tint(light, 0.06f)) + " 0 0 320 202");
    EXPECT_LT(Tint(light, 0.06f).red, light.red);
    EXPECT_EQ(CallsStarting("FillPath rgba(0.22,0.44,0.78,1) M 8 46").size(), 1u);
}

}  // namespace
