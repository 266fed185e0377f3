// The Assembly Board's mouse through the headless host's events, driven as a
// user's mouse drives the host: presses on items (the layout gives the
// rectangle, the press goes to its centre), drags along a path carrying the
// refcons back, releases with last_time, cursor requests; repaint requests
// and window refreshes recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "ui/board_layout.h"
#include "ui/board_state.h"

namespace {

// The frame is 480 wide and 202 high. The layout, the hit tests and the events sent to the host
// share it, so a point found in one is the same point in the others.
constexpr PF_Rect kFrame = {0, 0, 480, 202};

// Time in nanoseconds stands still unless a test moves it. Two presses on the same row with no
// step in between look simultaneous, so tests add a second where the next press must not pair up
// as a double click.
int64_t g_now_ns = 0;
int64_t FakeClock() { return g_now_ns; }

// Each test finds a point with Centre, sends it through Click, Drag or Cursor, and then reads the
// result from the host's parameters, the undo list or the board's globals.
class BoardClicksTest : public BoardInstance {
protected:
    void SetUp() override
    {
        BoardInstance::SetUp();
        ResetState();
        // The board reads time through this pointer, so it must point at the fake clock before the
        // first press.
        BoardClock = &FakeClock;
        g_now_ns = 1'000'000'000;
    }
    void TearDown() override
    {
        // The board's state and clock are globals that outlive the fixture. A drag left open or a
        // clock left fake would otherwise carry over into the next test.
        ResetState();
        BoardClock = &SteadyClockNs;
        BoardInstance::TearDown();
    }
    static void ResetState()
    {
        // The values are given by position, so a field added to or moved in the board's state must
        // be matched here. They stand for no drag, no compact column, overlay handles shown and
        // the menu closed.
        BoardUi = {{nullptr, DragNone, -1, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr, 0, {0, -1, 0}};
        ResetSoloSelection();
    }

    // Three emitters (the second nested under the first), two looks, and
    // Force 1 on emitter 1.
    void BusyBoard()
    {
        Set(EmitterCount, 3);
        Set(LookCount, 2);
        MixRecord mix;
        // The defaults go in first because only one weight is set afterwards; without them the
        // rest of the record would be written uninitialised.
        InitDefaultMix(&mix);
        mix.weight[1] = 1;
        SetRecord(EmitterParamIndex(0, EmitterSetParticles), mix);
        // The value 6 together with a parent of 1 nests emitter 2 under emitter 1. A drop onto a
        // root row writes the same 6, and dragging a child out of its block puts back 1.
        Set(EmitterParamIndex(1, EmitterEmitsFrom), 6);
        Set(EmitterParamIndex(1, EmitterParent), 1);
        // The value is 1 plus a bit mask of emitters. Emitter 1 is bit 0, so 1 + 1 = 2; no
        // emitters gives 1, and emitters 1 and 3 give 1 + (1 | 4) = 6.
        Set(ModifierSlotTable[ModifierSlotForce1].affected_emitters, 1 + 1);
    }

    // The model is built anew from the host's current parameters on each call, so one taken before
    // an edit does not show it. Take a fresh one after a click or a Set.
    BoardModel Model()
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        BoardModel m;
        BuildBoardModel(&host.in_data(), params.array(), &m, false);
        return m;
    }
    BoardLayout Layout(const BoardModel& m)
    {
        BoardLayout l;
        ComputeBoardLayout(kFrame, &m, host.custom_ui().Context(PF_Window_EFFECT), &l);
        return l;
    }
    // The centre of a region (its centroid, or the region's point nearest to
    // it when the region bends around something else).
    PF_Point Centre(BoardHitCode code, A_long index)
    {
        // Finds the region by asking the board's own hit test about every pixel of the frame.
        // Where items overlap, only pixels that really answer to this code and index count, so a
        // press at the result reaches that item.
        const BoardModel m = Model();
        const BoardLayout l = Layout(m);
        std::vector<PF_Point> points;
        double sx = 0, sy = 0;
        for (A_long y = kFrame.top; y < kFrame.bottom; ++y)
            for (A_long x = kFrame.left; x < kFrame.right; ++x) {
                // Starts at -1 for every pixel, so no index is carried over from the pixel before.
                // Callers pass -1 for buttons that have no index.
                A_long i = -1;
                if (BoardHitTest(l, m, float(x), float(y), &i) != code || i != index) continue;
                points.push_back({x, y});
                sx += x;
                sy += y;
            }
        if (points.empty()) {
            // This failure does not stop the test. The point returned lies outside the frame, so
            // the press that follows lands on no item by chance.
            ADD_FAILURE() << "no region " << code << " " << index;
            return {-100, -100};
        }
        const double cx = sx / double(points.size()), cy = sy / double(points.size());
        PF_Point best = points.front();
        double best_d = 1e18;
        for (const PF_Point& p : points) {
            const double d = (p.h - cx) * (p.h - cx) + (p.v - cy) * (p.v - cy);
            // The strict comparison keeps the first of equally near points. For a region of one
            // row with x from 10 to 13 the mean is 11.5; 11 and 12 are equally near, and 11 is
            // returned.
            if (d < best_d) best_d = d, best = p;
        }
        return best;
    }
    headless::GestureResult Click(PF_Point at, PF_Modifiers mods = PF_Mod_NONE, int clicks = 1)
    {
        // Press and release at one point with no moves between. The count is the one the host
        // reports; a double click by time is made with count 1 and the fake clock instead.
        return pointer.Press(at.h, at.v, clicks, mods);
    }
    // Pressed at the first point, held along the others, released at the last.
    headless::GestureResult Drag(std::vector<PF_Point> path, PF_Modifiers mods = PF_Mod_NONE)
    {
        // The path needs at least one point. The points after the first become drag events, so a
        // path of three points is reported as two drags.
        return pointer.Press(path[0].h, path[0].v, 1, mods, std::vector<PF_Point>(path.begin() + 1, path.end()));
    }
    PF_CursorType Cursor(PF_Point at, PF_Modifiers mods = PF_Mod_NONE)
    {
        return pointer.Cursor(at.h, at.v, mods);
    }
    bool Hidden(A_long index) { return host.params().param(index)->hidden; }

    headless::Pointer pointer{&host, AssemblyBoard, kFrame};
};

TEST_F(BoardClicksTest, ButtonsAndHeadersChangeTheBoardsOwnState)
{
    BusyBoard();
    // A column header's arrow makes the column compact and back.
    ASSERT_EQ(Click(Centre(BoardHit_ColumnHeader, 1)).err, PF_Err_NONE);
    EXPECT_EQ(BoardUi.compact_bits, CompactEmitters);
    ASSERT_FALSE(host.custom_ui().invalidations().empty());
    // The last repaint request must reach the frame's right edge: a column that changes its width
    // moves what lies beside it.
    const headless::Invalidation& inv = host.custom_ui().invalidations().back();
    EXPECT_EQ(inv.rect.right, kFrame.right);
    // Put back by hand so that the points looked up next come from the full-width layout.
    BoardUi.compact_bits = 0;

    // The overlay switch flips and every window is redrawn; Auto Solo flips
    // the preference. Neither needs the effect's reference.
    const int refreshes = host.failures().Calls("PF_RefreshAllWindows");
    // Both points are found while the effect reference is still there, because the model is built
    // from the same in_data that loses it below.
    const PF_Point overlay = Centre(BoardHit_OverlayButton, -1);
    const PF_Point auto_solo = Centre(BoardHit_AutoSoloButton, -1);
    host.in_data().effect_ref = nullptr;
    Click(overlay);
    EXPECT_EQ(BoardUi.handles_hidden, 1);
    // Counted against the number taken beforehand, so refreshes from the header click do not
    // matter.
    EXPECT_EQ(host.failures().Calls("PF_RefreshAllWindows"), refreshes + 1);
    Click(auto_solo);
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        EXPECT_EQ(ReadPreference(suites, PrefAutoSolo), 1);
    }
    Click(overlay);
    EXPECT_EQ(BoardUi.handles_hidden, 0);
}

TEST_F(BoardClicksTest, AClickOnEachCommandRunsIt)
{
    BusyBoard();
    struct Case {
        const char* what;
        BoardHitCode code;
        A_long index;
        PF_Modifiers mods;
        A_long param;
        double before, after;
        const char* undo;
    };
    // Indices count from 0, and the entry that adds an item has the index of the first slot not in
    // use: 3 with three emitters, 2 with two looks.
    const Case cases[] = {
        {"emitter box", BoardHit_EmitterActiveBox, 2, 0, EmitterParamIndex(2, EmitterActivate), 1, 0, "Emitter Active"},
        {"modifier box", BoardHit_ModifierActiveBox, ModifierSlotForce1, 0,
         ModifierSlotTable[ModifierSlotForce1].activate, 1, 0, "Modifier Active"},
        {"add emitter", BoardHit_AddEmitterEntry, 3, 0, EmitterCount, 3, 4, "Add Emitter"},
        {"add look", BoardHit_AddLookEntry, 2, 0, LookCount, 2, 3, "Add Look"},
        {"remove emitter", BoardHit_RemoveEmitterButton, 2, 0, EmitterCount, 3, 2, "Remove Emitter"},
        {"remove look", BoardHit_RemoveLookButton, 1, 0, LookCount, 2, 1, "Remove Look"},
        {"alt on a look row", BoardHit_LookRow, 1, PF_Mod_OPT_ALT_KEY, LookCount, 2, 1, "Remove Look"},
        {"modifier wire", BoardHit_ModifierWire, ModifierSlotForce1 + 12 * 0, PF_Mod_OPT_ALT_KEY,
         ModifierSlotTable[ModifierSlotForce1].affected_emitters, 2, 1, "Unlink Modifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Streams();
        // Checks the starting value first, so a case cannot pass because the parameter already
        // held the expected result.
        ASSERT_DOUBLE_EQ(Value(c.param), c.before);
        const headless::GestureResult g = Click(Centre(c.code, c.index), c.mods);
        EXPECT_EQ(g.err, PF_Err_NONE);
        EXPECT_TRUE(g.press.evt_out_flags & PF_EO_HANDLED_EVENT);
        EXPECT_DOUBLE_EQ(Value(c.param), c.after);
        ASSERT_FALSE(host.undo().UndoNames().empty());
        EXPECT_EQ(host.undo().UndoNames().back(), c.undo);
        // A single undo must bring back every stream, which shows that the command was one step
        // however many parameters it touched. It also gives the next case the same board.
        host.undo().Undo();
        EXPECT_EQ(Streams(), before);
    }
}

TEST_F(BoardClicksTest, AltBeforeShiftOnEveryRowKind)
{
    // Both keys held: Alt removes on every kind of row (while another item
    // of the column stays active); the group's visibility is not toggled.
    BusyBoard();
    struct Case {
        const char* what;
        BoardHitCode code;
        A_long index;
        A_long group;
        const char* undo;
    } cases[] = {
        {"look row", BoardHit_LookRow, 1, LookGroupStart(1), "Remove Look"},
        {"emitter row", BoardHit_EmitterRow, 2, EmitterGroupStart(2), "Remove Emitter"},
        {"modifier row", BoardHit_ModifierRow, ModifierSlotForce1, ModifierSlotTable[ModifierSlotForce1].group_first,
         "Remove Modifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Streams();
        const headless::GestureResult g = Click(Centre(c.code, c.index), PF_Mod_OPT_ALT_KEY | PF_Mod_SHIFT_KEY);
        EXPECT_FALSE(g.press.u.do_click.send_drag);
        // Exactly one step: the previous case was undone, so the list holds only this removal.
        ASSERT_EQ(host.undo().UndoNames().size(), 1u);
        EXPECT_EQ(host.undo().UndoNames().back(), c.undo);
        host.undo().Undo();
        EXPECT_EQ(Streams(), before);
        // Visibility is no undo step, so the group is set to shown by hand rather than left to the
        // undo above.
        host.params().SetHidden(c.group, false);
        g_now_ns += 1'000'000'000;
    }
    // With one look left, Alt does not remove it: Shift toggles its group.
    Set(LookCount, 1);
    Click(Centre(BoardHit_LookRow, 0), PF_Mod_OPT_ALT_KEY | PF_Mod_SHIFT_KEY);
    // Empty because the removals above were undone and the toggle records nothing.
    EXPECT_TRUE(host.undo().UndoNames().empty());
    EXPECT_TRUE(Hidden(LookGroupStart(0)));
}

TEST_F(BoardClicksTest, TheAddModifierMenuOpensAddsAndCloses)
{
    BusyBoard();
    Click(Centre(BoardHit_AddModifierEntry, -1));
    ASSERT_TRUE(BoardUi.menu_open);
    // A press outside the menu only closes it.
    Click(Centre(BoardHit_AddModifierMenu, -2));
    EXPECT_FALSE(BoardUi.menu_open);
    EXPECT_TRUE(host.undo().UndoNames().empty());

    // The press outside closed the menu, so it has to be opened again before an entry can be
    // found.
    Click(Centre(BoardHit_AddModifierEntry, -1));
    // The menu's index is a modifier kind, not a slot. The board picks the slot, here Zone 1, as
    // the bit checked below shows.
    Click(Centre(BoardHit_AddModifierMenu, ModifierKindZone));
    EXPECT_FALSE(BoardUi.menu_open);
    // The parameter holds one bit per modifier slot. Its value is read as a double, so it is cast
    // before the mask is applied.
    EXPECT_EQ(A_long(Value(AddedModifiers)) & (1 << ModifierSlotZone1), 1 << ModifierSlotZone1);
    EXPECT_EQ(host.undo().UndoNames().back(), "Add Modifier");
}

TEST_F(BoardClicksTest, APressAndReleaseWithinFourPixelsSelectsAFiveStartsAReorder)
{
    BusyBoard();
    const PF_Point look = Centre(BoardHit_LookRow, 1);
    const std::vector<std::string> before = Streams();
    // Auto Solo off: only the selection changes.
    headless::GestureResult g = Drag({look, {look.h + 4, look.v - 4}});
    EXPECT_EQ(g.press.u.do_click.continue_refcon[0], DragLookRow);
    // The move did reach the board as a drag. It was 4 pixels on both axes, about 5.7 along the
    // diagonal, so the limit holds for each axis and not for the distance.
    EXPECT_EQ(g.drags, 1);
    EXPECT_EQ(Streams(), before);  // nothing moves
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    EXPECT_EQ(CurrentSolo.index, 1);
    EXPECT_FALSE(Hidden(LookGroupStart(0)));
    EXPECT_FALSE(BoardUi.drag.dragging);

    // Auto Solo on: the look's group is soloed, the others hidden.
    SetAutoSolo(true);
    // Clears the selection made above, so the checks below can only pass through the new press.
    ResetSoloSelection();
    g_now_ns += 1'000'000'000;
    Drag({look, look});
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    EXPECT_EQ(CurrentSolo.index, 1);
    EXPECT_TRUE(Hidden(LookGroupStart(0)));
    EXPECT_TRUE(Hidden(EmitterGroupStart(0)));
    EXPECT_FALSE(Hidden(LookGroupStart(1)));
    EXPECT_EQ(Streams(), before);

    // Five pixels: a reorder; the row lands above look 1, nothing is
    // selected. (A second apart, so that the press is no double click.)
    SetAutoSolo(false);
    ResetSoloSelection();
    g_now_ns += 1'000'000'000;
    const PF_Point first = Centre(BoardHit_LookRow, 0);
    // The first move of 5 pixels upwards starts the reorder; the second goes 12 pixels above the
    // centre of look 1's row, so the drop falls before it.
    g = Drag({look, {look.h, look.v - 5}, {first.h, first.v - 12}});
    EXPECT_EQ(g.drags, 2);
    EXPECT_EQ(CurrentSolo.kind, SoloNone);
    const BoardRecord board = Board();
    // The order is stored per look, not per row: a smaller value for look 2 means that its row
    // stands above look 1's.
    EXPECT_LT(board.look_order[1], board.look_order[0]);
    EXPECT_FALSE(BoardUi.drag.dragging);
}

TEST_F(BoardClicksTest, TheDragIsFollowedUntilTheRelease)
{
    BusyBoard();
    const PF_Point row = Centre(BoardHit_EmitterRow, 2);
    // Held: the drag state follows the pointer and the board is repainted.
    PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_DO_CLICK, AssemblyBoard, kFrame);
    // The events are made by hand because a Pointer press runs through to the release, and this
    // test looks at the state while the button is still held.
    e.u.do_click.screen_point = row;
    e.u.do_click.num_clicks = 1;
    ASSERT_EQ(host.SendEvent(&e), PF_Err_NONE);
    ASSERT_TRUE(e.u.do_click.send_drag);
    PF_EventExtra d = host.custom_ui().EffectControlEvent(PF_Event_DRAG, AssemblyBoard, kFrame);
    // The host hands a press's fields on to its drags. The copy brings along send_drag and the
    // refcons that tell the board what is being dragged.
    d.u.do_click = e.u.do_click;
    d.u.do_click.screen_point = {row.h + 2, row.v + 9};
    // Drops the requests made by the press, so the single one counted below belongs to the drag.
    host.custom_ui().ClearInvalidations();
    ASSERT_EQ(host.SendEvent(&d), PF_Err_NONE);
    EXPECT_TRUE(BoardUi.drag.dragging);
    EXPECT_TRUE(BoardUi.drag.moved);
    EXPECT_FLOAT_EQ(BoardUi.drag.cur_y, float(row.v + 9));
    EXPECT_EQ(host.custom_ui().invalidations().size(), 1u);
    EXPECT_TRUE(d.evt_out_flags & PF_EO_UPDATE_NOW);
    // Back within 4 pixels: still moved.
    d.u.do_click.screen_point = row;
    host.SendEvent(&d);
    // Once set, the flag stays for the whole gesture, so a row dragged away and back does not
    // count as a click. No release is sent here; TearDown clears the open drag.
    EXPECT_TRUE(BoardUi.drag.moved);
}

TEST_F(BoardClicksTest, DoubleClicksByCountAndByTheClock)
{
    BusyBoard();
    const PF_Point row = Centre(BoardHit_EmitterRow, 2);
    const PF_Point other = Centre(BoardHit_EmitterRow, 0);
    // The host's click count.
    headless::GestureResult g = Click(row, PF_Mod_NONE, 2);
    EXPECT_FALSE(g.press.u.do_click.send_drag);  // soloed, no drag
    EXPECT_EQ(CurrentSolo.kind, SoloEmitterKind);
    EXPECT_EQ(CurrentSolo.index, 2);
    EXPECT_TRUE(Hidden(EmitterGroupStart(0)));
    EXPECT_FALSE(Hidden(EmitterGroupStart(2)));

    // By the clock: two presses 300 ms apart; a press elsewhere in between breaks the pair.
    ResetSoloSelection();
    Click(row);
    g_now_ns += 300'000'000;
    g = Click(row);
    EXPECT_FALSE(g.press.u.do_click.send_drag);
    // Row, other row and row again fall within 200 ms, which is short enough for a pair. Only the
    // press in between keeps the last one single.
    Click(row);
    g_now_ns += 100'000'000;
    Click(other);
    g_now_ns += 100'000'000;
    g = Click(row);
    EXPECT_TRUE(g.press.u.do_click.send_drag);  // a single press again: a drag starts
    // 300 ms made a pair above and 401 ms must not, which holds the limit of 400 ms from both
    // sides.
    g_now_ns += 401'000'000;
    g = Click(row);
    EXPECT_TRUE(g.press.u.do_click.send_drag);  // too late for a double click
}

TEST_F(BoardClicksTest, AModifierRowIsSelectedOrSoloed)
{
    BusyBoard();
    const PF_Point force = Centre(BoardHit_ModifierRow, ModifierSlotForce1);
    const A_long force_group = ModifierSlotTable[ModifierSlotForce1].group_first;
    // Auto Solo off: selected only.
    Click(force);
    EXPECT_EQ(CurrentSolo.kind, SoloModifierKind);
    EXPECT_EQ(CurrentSolo.index, ModifierSlotForce1);
    EXPECT_FALSE(Hidden(EmitterGroupStart(0)));
    // A second press within 400 ms: soloed.
    g_now_ns += 200'000'000;
    Click(force);
    EXPECT_TRUE(Hidden(EmitterGroupStart(0)));
    EXPECT_TRUE(Hidden(LookGroupStart(0)));
    EXPECT_FALSE(Hidden(force_group));
    // The section must stay shown along with Force 1's own group; soloing a modifier hides the
    // emitters and looks, not the modifiers' section.
    EXPECT_FALSE(Hidden(ModifiersGroup));
    // Auto Solo on: soloed at once; the board's own stream shown again.
    host.params().SetHidden(EmitterGroupStart(0), false);
    ResetSoloSelection();
    SetAutoSolo(true);
    g_now_ns += 1'000'000'000;
    Click(force);
    EXPECT_EQ(CurrentSolo.kind, SoloModifierKind);
    EXPECT_TRUE(Hidden(EmitterGroupStart(0)));
    // The board's own control is spared by a solo, or the user would lose the place to undo it
    // from.
    EXPECT_FALSE(Hidden(AssemblyBoard));
}

TEST_F(BoardClicksTest, EyeZonesAndShiftClicksHideAndShowAGroup)
{
    BusyBoard();
    struct Case {
        const char* what;
        BoardHitCode code;
        A_long index;
        PF_Modifiers mods;
        A_long group;
    };
    const Case cases[] = {
        {"emitter eye", BoardHit_EmitterVisibility, 2, PF_Mod_NONE, EmitterGroupStart(2)},
        {"look eye", BoardHit_LookVisibility, 1, PF_Mod_NONE, LookGroupStart(1)},
        {"modifier eye", BoardHit_ModifierVisibility, ModifierSlotForce1, PF_Mod_NONE,
         ModifierSlotTable[ModifierSlotForce1].group_first},
        {"shift on an emitter row", BoardHit_EmitterRow, 0, PF_Mod_SHIFT_KEY, EmitterGroupStart(0)},
        {"shift on a look row", BoardHit_LookRow, 0, PF_Mod_SHIFT_KEY, LookGroupStart(0)},
        {"shift on a modifier row", BoardHit_ModifierRow, ModifierSlotForce1, PF_Mod_SHIFT_KEY,
         ModifierSlotTable[ModifierSlotForce1].group_first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Found once and used for both presses, since hiding a group must not move the item on the
        // board.
        const PF_Point at = Centre(c.code, c.index);
        ASSERT_FALSE(Hidden(c.group));
        const headless::GestureResult g = Click(at, c.mods);
        EXPECT_FALSE(g.press.u.do_click.send_drag);
        EXPECT_TRUE(Hidden(c.group));
        EXPECT_EQ(CurrentSolo.kind, SoloNone);  // not selected
        // Without this second the next press at the same point would fall within the double-click
        // time and solo the row instead of toggling its group.
        g_now_ns += 1'000'000'000;
        Click(at, c.mods);
        EXPECT_FALSE(Hidden(c.group));
        EXPECT_TRUE(host.undo().UndoNames().empty());  // visibility is no undo step
        g_now_ns += 1'000'000'000;
    }
}

TEST_F(BoardClicksTest, ShowAllRevealsTheBoardsGroupsAndKeepsTheDeveloperRangesHidden)
{
    BusyBoard();
    const A_long force_group = ModifierSlotTable[ModifierSlotForce1].group_first;
    const A_long zone_group = ModifierSlotTable[ModifierSlotZone1].group_first;  // not on the board
    for (const A_long group : {EmitterGroupStart(0), EmitterGroupStart(3), LookGroupStart(1), force_group, zone_group})
        host.params().SetHidden(group, true);
    // Shown on purpose beforehand: the button must hide it again, not merely leave it alone.
    host.params().SetHidden(DeveloperParamRanges[0].first, false);
    Click(Centre(BoardHit_ShowAllButton, -1));
    EXPECT_FALSE(Hidden(EmitterGroupStart(0)));
    EXPECT_FALSE(Hidden(LookGroupStart(1)));
    EXPECT_FALSE(Hidden(force_group));
    // Index 3 is the fourth slot, and the board has three emitters. Show All goes by what is in
    // use, so this group stays hidden although it was hidden in the same way as the others.
    EXPECT_TRUE(Hidden(EmitterGroupStart(3)));  // emitter 4 is not in use
    EXPECT_TRUE(Hidden(zone_group));
    EXPECT_TRUE(Hidden(DeveloperParamRanges[0].first));
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

TEST_F(BoardClicksTest, GlobalHidesTheSectionsAndRevealsThemAgain)
{
    BusyBoard();
    const A_long sections[] = {WorldGroup, ModifiersGroup, LightingGroup, CameraGroup, CompositeGroup};
    const PF_Point global = Centre(BoardHit_GlobalButton, -1);
    for (const A_long s : sections) ASSERT_FALSE(Hidden(s));
    Click(global);
    for (const A_long s : sections) EXPECT_TRUE(Hidden(s)) << s;
    // One section hidden is enough for the next click to reveal all five;
    // the modifiers not on the board stay hidden.
    host.params().SetHidden(WorldGroup, false);
    // Keeps the second press on the button clear of the first in time.
    g_now_ns += 1'000'000'000;
    Click(global);
    for (const A_long s : sections) EXPECT_FALSE(Hidden(s)) << s;
    EXPECT_FALSE(Hidden(ModifierSlotTable[ModifierSlotForce1].group_first));
    EXPECT_TRUE(Hidden(ModifierSlotTable[ModifierSlotZone1].group_first));
    EXPECT_TRUE(Hidden(DeveloperParamRanges[0].first));
}

TEST_F(BoardClicksTest, DraggingANestedEmitterOutOfItsBlockUnparentsItInPlace)
{
    BusyBoard();
    const PF_Point child = Centre(BoardHit_EmitterRow, 1);
    const PF_Point last = Centre(BoardHit_EmitterRow, 2);
    const A_long counter = Board().change_counter;
    // The first 10 pixels pass the drag limit; the drop is 12 pixels below the centre of the last
    // row, so it falls after that row and not onto it.
    Drag({child, {child.h, child.v + 10}, {last.h, last.v + 12}});
    EXPECT_DOUBLE_EQ(Value(EmitterParamIndex(1, EmitterEmitsFrom)), 1);
    const BoardModel m = Model();
    EXPECT_FALSE(m.emitter_nested[1]);
    // Row 2 now holds slot 1, so the rows read emitter 1, emitter 3, emitter 2. The slots and
    // their parameters keep their numbers; only the order changes.
    EXPECT_EQ(m.emitter_row_to_slot[2], 1);  // listed once, where it was dropped
    EXPECT_GT(Board().change_counter, counter);
    // An in-place edit, as every reorder: no undo step of the effect's own,
    // only the host's record of the control's changed values.
    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Assembly Board"});
}

TEST_F(BoardClicksTest, DraggingARowOntoARootMakesItOffspring)
{
    BusyBoard();
    const PF_Point dragged = Centre(BoardHit_EmitterRow, 2);
    const BoardModel m = Model();
    const BoardLayout l = Layout(m);
    // The target is the middle of the emitter column, 14 pixels below the top of row 0. It is
    // inside the row, because a drop between rows would reorder instead of connecting.
    const PF_Point target = {A_long(l.emitter_x + l.emitter_w / 2), A_long(LookRowTop(l, 0) + 14)};
    Drag({dragged, {dragged.h, dragged.v - 20}, target});
    EXPECT_DOUBLE_EQ(Value(EmitterParamIndex(2, EmitterEmitsFrom)), 6);
    EXPECT_EQ(host.undo().UndoNames().back(), "Connect Offspring");
}

TEST_F(BoardClicksTest, DraggingAPortWiresIt)
{
    BusyBoard();
    // Look 2's port onto emitter 3's row: weight 1 in its mix.
    const PF_Point look_port = Centre(BoardHit_LookPort, 1);
    const PF_Point emitter = Centre(BoardHit_EmitterRow, 2);
    headless::GestureResult g = Drag({look_port, {look_port.h + 30, look_port.v}, emitter});
    EXPECT_EQ(g.press.u.do_click.continue_refcon[0], DragLookPort);
    // Mix takes the emitter's index and weight the look's, both from 0: emitter 3 and look 2.
    EXPECT_FLOAT_EQ(Mix(2).weight[1], 1);

    // Emitter 3's output onto Force 1: linked, one step.
    Drag({Centre(BoardHit_EmitterOutputPort, 2), Centre(BoardHit_ModifierRow, ModifierSlotForce1)});
    // Emitter 1 was linked already and keeps its bit, so the value goes from 2 to 1 + (1 | 4) = 6.
    EXPECT_DOUBLE_EQ(Value(ModifierSlotTable[ModifierSlotForce1].affected_emitters), 1 + (1 | 4));
    EXPECT_EQ(host.undo().UndoNames().back(), "Link Modifier");

    // Dropped on empty space: nothing.
    const std::vector<std::string> before = Streams();
    // The point is near the frame's lower left corner, where the cursor test also expects no
    // region.
    Drag({Centre(BoardHit_LookPort, 0), {5, 195}});
    EXPECT_EQ(Streams(), before);
}

TEST_F(BoardClicksTest, ADamagedRefconEndsTheDragBeforeAnythingIsRead)
{
    BusyBoard();
    for (const A_intptr_t kind : {A_intptr_t(2), A_intptr_t(9), A_intptr_t(-1)}) {
        PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_DRAG, AssemblyBoard, kFrame);
        // Set by hand as if a drag were under way, so the check below sees the board itself turn
        // it off.
        e.u.do_click.send_drag = 1;
        e.u.do_click.continue_refcon[0] = kind;
        e.u.do_click.continue_refcon[1] = 0;
        EXPECT_EQ(host.SendEvent(&e), PF_Err_NONE);
        EXPECT_FALSE(e.u.do_click.send_drag) << kind;
    }
    // The last slot is 2 to the power of 40, whose low 32 bits are all zero. Cut to 32 bits before
    // the range check, it would pass as slot 0, so the check has to see the full width.
    for (const A_intptr_t slot : {A_intptr_t(-1), A_intptr_t(4), A_intptr_t(1) << 40}) {
        PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_DRAG, AssemblyBoard, kFrame);
        e.u.do_click.send_drag = 1;
        e.u.do_click.continue_refcon[0] = DragEmitterRow;
        e.u.do_click.continue_refcon[1] = slot;
        // Marks the event as the release, the moment when a drop would use the slot as an index.
        e.u.do_click.last_time = 1;
        EXPECT_EQ(host.SendEvent(&e), PF_Err_NONE);
        EXPECT_FALSE(e.u.do_click.send_drag) << slot;
    }
}

TEST_F(BoardClicksTest, TheCursorFollowsTheRegionAndAlt)
{
    BusyBoard();
    struct Case {
        BoardHitCode code;
        A_long index;
        PF_CursorType plain, alt;
    };
    // Alt turns the cursor into the delete pen only over wires and rows, the items that an Alt
    // click removes or unlinks. Ports keep the drag pen, and buttons keep the finger.
    const Case cases[] = {
        {BoardHit_LookPort, 0, PF_Cursor_PEN_DRAG, PF_Cursor_PEN_DRAG},
        {BoardHit_EmitterOutputPort, 0, PF_Cursor_PEN_DRAG, PF_Cursor_PEN_DRAG},
        {BoardHit_ModifierPort, ModifierSlotForce1, PF_Cursor_PEN_DRAG, PF_Cursor_PEN_DRAG},
        {BoardHit_LookWire, 0 + 4 * 1, PF_Cursor_ARROW, PF_Cursor_PEN_DELETE},
        {BoardHit_ModifierWire, ModifierSlotForce1, PF_Cursor_ARROW, PF_Cursor_PEN_DELETE},
        {BoardHit_LookRow, 0, PF_Cursor_FINGER_POINTER, PF_Cursor_PEN_DELETE},
        {BoardHit_EmitterRow, 2, PF_Cursor_FINGER_POINTER, PF_Cursor_PEN_DELETE},
        {BoardHit_ModifierRow, ModifierSlotForce1, PF_Cursor_FINGER_POINTER, PF_Cursor_PEN_DELETE},
        {BoardHit_EmitterInputPort, 2, PF_Cursor_ARROW, PF_Cursor_ARROW},
        {BoardHit_ShowAllButton, -1, PF_Cursor_FINGER_POINTER, PF_Cursor_FINGER_POINTER},
        {BoardHit_AddEmitterEntry, 3, PF_Cursor_FINGER_POINTER, PF_Cursor_FINGER_POINTER},
        {BoardHit_None, -1, PF_Cursor_ARROW, PF_Cursor_ARROW},
    };
    for (const Case& c : cases) {
        const PF_Point at = c.code == BoardHit_None ? PF_Point{5, 195} : Centre(c.code, c.index);
        EXPECT_EQ(Cursor(at), c.plain) << c.code;
        EXPECT_EQ(Cursor(at, PF_Mod_OPT_ALT_KEY), c.alt) << c.code;
    }
    // One emitter left: Alt over its row is no delete.
    Set(EmitterCount, 1);
    // The row is looked up again after the count changes, because the layout with one emitter
    // differs. The cursor follows the same rule as the click: the last item of a column cannot be
    // removed.
    EXPECT_EQ(Cursor(Centre(BoardHit_EmitterRow, 0), PF_Mod_OPT_ALT_KEY), PF_Cursor_FINGER_POINTER);
}

}  // namespace
