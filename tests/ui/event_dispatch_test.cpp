// Routing of the custom controls' events through EffectMain: by window, event
// kind and parameter index; events nobody handles change nothing.
#include <set>

#include "board_fixture.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "ui/chip_rows.h"
#include "ui/curve_editor.h"
#include "ui/mix_editor.h"
#include "ui/modifier_strip.h"

namespace {

using EventRouting = BoardInstance;

constexpr PF_Rect kStripFrame = {0, 0, 260, 83};
constexpr PF_Rect kRowFrame = {0, 0, 220, 26};

std::set<A_long> IndicesWhere(bool (*accepts)(A_long))
{
    std::set<A_long> out;
    for (A_long i = 0; i < ParamCount; ++i) {
        if (accepts(i)) out.insert(i);
    }
    return out;
}

TEST(EventRoutes, EachControlKnowsExactlyItsParameters)
{
    EXPECT_EQ(IndicesWhere(&IsChipRowParam),
              (std::set<A_long>{23, 24, 74, 75, 125, 126, 176, 177, 415, 423, 459, 496, 503, 510, 517, 551, 585, 619,
                                650, 681, 712}));
    EXPECT_EQ(IndicesWhere(&IsGradientParam), (std::set<A_long>{237, 286, 335, 384, 541, 575, 609}));
    EXPECT_EQ(IndicesWhere(&IsCurveParam), (std::set<A_long>{241, 244, 290, 293, 339, 342, 388, 391, 766, 767}));
    EXPECT_EQ(IndicesWhere([](A_long i) { return StripEmitter(i) >= 0; }), (std::set<A_long>{9, 60, 111, 162}));
    EXPECT_EQ(IndicesWhere([](A_long i) { return MixEditorEmitter(i) >= 0; }), (std::set<A_long>{8, 59, 110, 161}));
}

TEST(EventRoutes, ChipWidthsFitTheRowAndNeverDivideByZero)
{
    // Four chips in a 220-pixel control: (220 - 16 - 12) / 4.
    EXPECT_FLOAT_EQ(ChipRowLayout(kRowFrame, 4).width, 48);
    EXPECT_FLOAT_EQ(ChipRowLayout(kRowFrame, 1).width, 76);
    const ChipRowGeometry none = ChipRowLayout(kRowFrame, 0);
    EXPECT_FLOAT_EQ(none.width, 76);
    EXPECT_EQ(ChipRowChipAt(none, 20, 10), -1);
    EXPECT_FLOAT_EQ(ChipRowLayout({0, 0, 40, 26}, 4).width, 12);  // never below 12
    // Edges belong to the chip; the gap between chips to none.
    const ChipRowGeometry four = ChipRowLayout(kRowFrame, 4);
    EXPECT_EQ(ChipRowChipAt(four, 8, 5), 0);
    EXPECT_EQ(ChipRowChipAt(four, 56, 21), 0);
    EXPECT_EQ(ChipRowChipAt(four, 58, 10), -1);
    EXPECT_EQ(ChipRowChipAt(four, 60, 10), 1);
    EXPECT_EQ(ChipRowChipAt(four, 20, 22), -1);
}

// Layer-window events and event kinds nobody handles change nothing and
// are left unhandled, whatever control they name.
TEST_F(EventRouting, UnknownWindowsKindsAndIndicesAreRefusedWithoutEffect)
{
    Set(EmitterCount, 2);
    Set(AddedModifiers, 1 << ModifierSlotForce1);
    const std::vector<std::string> before = Streams();
    struct Case {
        PF_WindowType window;
        PF_EventType type;
        PF_ParamIndex index;
    };
    const Case cases[] = {
        {PF_Window_LAYER, PF_Event_DO_CLICK, 9},          {PF_Window_LAYER, PF_Event_DRAG, 9},
        {PF_Window_LAYER, PF_Event_DRAW, 9},              {PF_Window_LAYER, PF_Event_ADJUST_CURSOR, 9},
        {PF_Window_EFFECT, PF_Event_IDLE, 9},             {PF_Window_EFFECT, PF_Event_KEYDOWN, 415},
        {PF_Window_EFFECT, PF_Event_NEW_CONTEXT, 241},    {PF_Window_EFFECT, PF_Event_CLOSE_CONTEXT, 1},
        {PF_Window_EFFECT, PF_Event_MOUSE_EXITED, 8},     {PF_Window_EFFECT, PF_Event_ACTIVATE, 237},
        {PF_Window_EFFECT, PF_Event_DRAG, 9},             {PF_Window_EFFECT, PF_Event_DRAG, 415},
        {PF_Window_EFFECT, PF_Event_DO_CLICK, Seed},      {PF_Window_EFFECT, PF_Event_DRAG, EmitterCount},
        {PF_Window_EFFECT, PF_Event_ADJUST_CURSOR, 2000}, {PF_Window_EFFECT, PF_Event_DO_CLICK, -3},
    };
    for (const Case& c : cases) {
        headless::Pointer pointer = c.window == PF_Window_EFFECT ? headless::Pointer(&host, c.index, kStripFrame)
                                                                 : headless::Pointer(&host, c.window);
        PF_EventExtra e;
        EXPECT_EQ(pointer.Send(c.type, 70, 30, &e), PF_Err_NONE) << c.window << " " << c.type << " " << c.index;
        EXPECT_EQ(e.evt_out_flags, 0) << c.window << " " << c.type << " " << c.index;
        EXPECT_FALSE(e.u.do_click.send_drag);
    }
    EXPECT_EQ(Streams(), before);
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

// The modifier strip's cursor: the finger over a chip, only in the control area.
TEST_F(EventRouting, TheStripShowsTheFingerOverItsChips)
{
    Set(AddedModifiers, (1 << ModifierSlotForce2) | (1 << ModifierSlotFluid));
    headless::Pointer strip(&host, EmitterParamIndex(1, EmitterSetModifiers), kStripFrame);
    // Force 2 alone in its row sits in the first column: x from 64, y 24..40.
    EXPECT_EQ(strip.Cursor(66, 30), PF_Cursor_FINGER_POINTER);
    EXPECT_EQ(strip.Cursor(66, 10), PF_Cursor_FINGER_POINTER);  // Fluid
    EXPECT_EQ(strip.Cursor(66, 50), -1);                        // no zone on the board
    EXPECT_EQ(strip.Cursor(20, 30), -1);                        // the row label
    // The same point outside the control area leaves the cursor alone.
    PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_ADJUST_CURSOR, 9, kStripFrame);
    e.effect_win.area = PF_EA_PARAM_TITLE;
    e.u.adjust_cursor.screen_point = {66, 30};
    EXPECT_EQ(host.SendEvent(&e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, 0);
    EXPECT_EQ(e.u.adjust_cursor.set_cursor, PF_Cursor_NONE);
}

TEST_F(EventRouting, ChipRowsShowTheFingerOverChipsOnly)
{
    Set(EmitterCount, 2);
    headless::Pointer affected(&host, FluidAffectedEmitters, kRowFrame);
    EXPECT_EQ(affected.Cursor(10, 10), PF_Cursor_FINGER_POINTER);
    EXPECT_EQ(affected.Cursor(90, 10), PF_Cursor_FINGER_POINTER);  // the second of two 76-pixel chips
    EXPECT_EQ(affected.Cursor(170, 10), -1);
    // No collider on the board: "Flow Around" has no chips and never sets a cursor.
    headless::Pointer flow_around(&host, FlowAround, kRowFrame);
    for (A_long x = 0; x <= 220; x += 4) EXPECT_EQ(flow_around.Cursor(x, 10), -1) << x;
}

// An event without a context is an Effect Controls event, routed by its index.
TEST_F(EventRouting, AnEventWithoutAContextGoesByItsIndex)
{
    Set(AddedModifiers, 1 << ModifierSlotFluid);
    PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_ADJUST_CURSOR, 9, kStripFrame);
    e.contextH = nullptr;
    e.u.adjust_cursor.screen_point = {66, 10};
    EXPECT_EQ(host.SendEvent(&e), PF_Err_NONE);
    EXPECT_EQ(e.u.adjust_cursor.set_cursor, PF_Cursor_FINGER_POINTER);
    EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT);
}

}  // namespace
