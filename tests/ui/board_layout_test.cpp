// The Assembly Board's layout and hit test on the model of an effect
// instance in the headless host: every region of a board with several
// emitters, looks and modifiers, the layout's figures, the drop plans.
#include <gtest/gtest.h>

#include "../controls/effect_fixture.h"
#include "params/param_index.h"
#include "records/board_record.h"
#include "records/mix_record.h"
#include "ui/board_layout.h"
#include "ui/board_model.h"
#include "ui/board_state.h"

namespace {

class BoardLayoutTest : public EffectInstance {
protected:
    void SetUp() override
    {
        EffectInstance::SetUp();
        ResetBoard();
    }
    void TearDown() override { ResetBoard(); }
    static void ResetBoard() { BoardUi = {{nullptr, DragNone, -1, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr, 0, {0, -1, 0}}; }

    BoardModel Build()
    {
        BoardModel m;
        BuildBoardModel(&host.in_data(), Params(), &m, false);
        return m;
    }
    void SetMix(A_long emitter, std::initializer_list<float> weights)
    {
        MixRecord mix;
        InitDefaultMix(&mix);
        int j = 0;
        for (float w : weights) mix.weight[j++] = w;
        SetRecord(EmitterParamIndex(emitter, EmitterSetParticles), mix);
    }
    void MakeOffspring(A_long emitter, A_long parent_value)
    {
        Set(EmitterParamIndex(emitter, EmitterEmitsFrom), 6);
        Set(EmitterParamIndex(emitter, EmitterParent), parent_value);
    }
    // Three emitters (the second nested under the first), two looks, and
    // three modifiers: Force 1 on emitter 1, Collider 1 placed on the board
    // unlinked, and the Displacement (listed after a gap) on emitter 3.
    void BusyBoard()
    {
        Set(EmitterCount, 3);
        Set(LookCount, 2);
        SetMix(0, {1, 1});
        SetMix(1, {1, 0});
        SetMix(2, {0, 1});
        MakeOffspring(1, 1);
        Set(ModifierSlotTable[ModifierSlotForce1].affected_emitters, 1 + 1);
        Set(ModifierSlotTable[ModifierSlotDisplacement].affected_emitters, 4 + 1);
        Set(AddedModifiers, 1 << ModifierSlotCollider1);
    }
    BoardLayout Layout(const BoardModel& m, const PF_Rect& frame)
    {
        BoardLayout l;
        ComputeBoardLayout(frame, &m, nullptr, &l);
        return l;
    }
};

struct Point {
    float x, y;
};

// Centre of a look or emitter row box.
Point RowCentre(const BoardLayout& l, float x, float w, A_long row)
{
    return {x + w / 2, LookRowTop(l, row) + BoardRowHeight / 2};
}

TEST_F(BoardLayoutTest, TheStandardBoardPutsItsColumnsAndButtonsWhereTheyBelong)
{
    BusyBoard();
    const BoardModel m = Build();
    ASSERT_EQ(m.modifier_row_count, 3);
    ASSERT_EQ(m.modifier_first_group_rows, 2);

    struct Case {
        A_long compact;
        float look_x, look_w, emitter_x, emitter_w, modifier_x, modifier_w;
    };
    const Case cases[] = {
        {0, 18, 64, 98, 64, 174, 148},  // 320 wide: the flexible columns at their least
        {CompactLooks | CompactEmitters | CompactModifiers, 18, 89, 129, 82, 233, 89},
        {CompactModifiers, 18, 64, 125.5f, 64, 233, 89},
    };
    for (const Case& c : cases) {
        BoardUi.compact_bits = c.compact;
        const BoardLayout l = Layout(m, {10, 100, 330, 302});
        EXPECT_FLOAT_EQ(l.look_x, c.look_x) << c.compact;
        EXPECT_FLOAT_EQ(l.look_w, c.look_w) << c.compact;
        EXPECT_FLOAT_EQ(l.emitter_x, c.emitter_x) << c.compact;
        EXPECT_FLOAT_EQ(l.emitter_w, c.emitter_w) << c.compact;
        EXPECT_FLOAT_EQ(l.modifier_x, c.modifier_x) << c.compact;
        EXPECT_FLOAT_EQ(l.modifier_w, c.modifier_w) << c.compact;
    }
    BoardUi.compact_bits = 0;
    const BoardLayout l = Layout(m, {10, 100, 330, 302});
    EXPECT_FLOAT_EQ(l.auto_solo_x, 260);
    EXPECT_FLOAT_EQ(l.show_all_x, 198);
    EXPECT_FLOAT_EQ(l.global_x, 148);
    EXPECT_FLOAT_EQ(l.overlay_x, 120);
    EXPECT_FLOAT_EQ(l.button_y, 102);
    EXPECT_FLOAT_EQ(l.header_y, 118);
    EXPECT_FLOAT_EQ(l.modifier_list_y, 138);
    EXPECT_FLOAT_EQ(l.modifier_row_h, 16);
    EXPECT_FLOAT_EQ(l.fluid_row_h, 26);
    // Force 1, Collider 1, then 6 pixels of gap before the Displacement.
    EXPECT_FLOAT_EQ(ModifierRowCenterY(l, m, ModifierSlotForce1), 146);
    EXPECT_FLOAT_EQ(ModifierRowCenterY(l, m, ModifierSlotCollider1), 162);
    EXPECT_FLOAT_EQ(ModifierRowCenterY(l, m, ModifierSlotDisplacement), 184);
    EXPECT_FLOAT_EQ(ModifierRowCenterY(l, m, ModifierSlotZone1), -1);
    float ey = 0, eh = 0;
    AddModifierEntryRect(l, &m, &ey, &eh);
    EXPECT_FLOAT_EQ(ey, 194);
    EXPECT_FLOAT_EQ(eh, 16);
}

TEST_F(BoardLayoutTest, ModifierRowsShrinkToFitTenRowsAndTheAddEntry)
{
    // Fluid, Displacement, three forces, three zones, two colliders: ten rows
    // in two groups, and a free collider for the add entry.
    Set(AddedModifiers, 0x3FF);
    const BoardModel m = Build();
    ASSERT_EQ(m.modifier_row_count, 10);
    const BoardLayout l = Layout(m, {0, 0, 320, 202});
    EXPECT_FLOAT_EQ(l.modifier_row_h, 13);  // floor((160 - 6 - 10) / 11)
    EXPECT_FLOAT_EQ(l.fluid_row_h, 13);

    BoardLayout none;
    ComputeBoardLayout({0, 0, 320, 202}, nullptr, nullptr, &none);
    EXPECT_FLOAT_EQ(none.modifier_row_h, 16);
    EXPECT_FLOAT_EQ(none.fluid_row_h, 26);
}

TEST_F(BoardLayoutTest, EveryRegionOfABusyBoardIsHitWhereItIs)
{
    BusyBoard();
    const BoardModel m = Build();
    // 480 wide: the flexible columns leave room for the wires between them.
    const BoardLayout l = Layout(m, {10, 100, 490, 302});
    const float look_right = l.look_x + l.look_w;
    const float emitter_right = l.emitter_x + l.emitter_w;
    const float modifier_right = l.modifier_x + l.modifier_w;
    const float nested_x = l.emitter_x + BoardNestIndent;
    const A_long e0 = m.emitter_slot_to_row[0], e1 = m.emitter_slot_to_row[1], e2 = m.emitter_slot_to_row[2];
    ASSERT_EQ(e0, 0);
    ASSERT_EQ(e1, 1);  // nested under emitter 1
    ASSERT_EQ(e2, 2);
    ASSERT_TRUE(m.emitter_nested[1]);
    const float collider_y = ModifierRowCenterY(l, m, ModifierSlotCollider1);
    float entry_y = 0, entry_h = 0;
    AddModifierEntryRect(l, &m, &entry_y, &entry_h);

    WireCurve look_wire, modifier_wire;
    LookWireCurve(l, m, 1, 2, &look_wire);
    ModifierWireCurve(l, m, 0, ModifierSlotForce1, &modifier_wire);
    const DRAWBOT_PointF32 look_mid = WirePoint(look_wire, 0.5f);
    const DRAWBOT_PointF32 modifier_mid = WirePoint(modifier_wire, 0.5f);

    struct Case {
        const char* what;
        Point at;
        BoardHitCode code;
        A_long index;
    };
    const Case cases[] = {
        {"show all", {l.show_all_x + 28, l.button_y + 7}, BoardHit_ShowAllButton, -1},
        {"global", {l.global_x + 22, l.button_y + 7}, BoardHit_GlobalButton, -1},
        {"overlay", {l.overlay_x + 11, l.button_y + 7}, BoardHit_OverlayButton, -1},
        {"auto solo", {l.auto_solo_x + 31, l.button_y + 7}, BoardHit_AutoSoloButton, -1},
        {"between buttons", {l.left + 20, l.button_y + 7}, BoardHit_None, -1},
        {"look header arrow", {l.look_x + 89 - 7, l.header_y + 7}, BoardHit_ColumnHeader, 0},
        {"emitter header arrow", {l.emitter_x + 82 - 7, l.header_y + 7}, BoardHit_ColumnHeader, 1},
        {"modifier header arrow", {l.modifier_x + 89 - 7, l.header_y + 7}, BoardHit_ColumnHeader, 2},
        {"header title", {l.look_x + 20, l.header_y + 7}, BoardHit_None, -1},
        {"look port", {look_right + 5, RowPortY(l, 1)}, BoardHit_LookPort, 1},
        {"nested input port", {nested_x - 5, RowPortY(l, e1)}, BoardHit_EmitterInputPort, 1},
        {"input port", {l.emitter_x - 5, RowPortY(l, e2)}, BoardHit_EmitterInputPort, 2},
        {"output port", {emitter_right + 5, RowPortY(l, e0)}, BoardHit_EmitterOutputPort, 0},
        {"modifier port", {l.modifier_x - 5, collider_y}, BoardHit_ModifierPort, ModifierSlotCollider1},
        {"look row", RowCentre(l, l.look_x, l.look_w, 0), BoardHit_LookRow, 0},
        {"look eye", {l.look_x + 11, RowPortY(l, 0)}, BoardHit_LookVisibility, 0},
        {"look remove", {look_right - 7, RowPortY(l, 1)}, BoardHit_RemoveLookButton, 1},
        {"look row margin", {l.look_x + 40, LookRowTop(l, 0) - 5}, BoardHit_LookRow, 0},
        {"add look", RowCentre(l, l.look_x, l.look_w, 2), BoardHit_AddLookEntry, 2},
        {"emitter box", {l.emitter_x + 6, RowPortY(l, e0)}, BoardHit_EmitterActiveBox, 0},
        {"emitter eye", {l.emitter_x + 20, RowPortY(l, e0)}, BoardHit_EmitterVisibility, 0},
        {"nested box", {nested_x + 6, RowPortY(l, e1)}, BoardHit_EmitterActiveBox, 1},
        {"nested eye", {nested_x + 20, RowPortY(l, e1)}, BoardHit_EmitterVisibility, 1},
        {"emitter row", RowCentre(l, l.emitter_x, l.emitter_w, e2), BoardHit_EmitterRow, 2},
        {"emitter remove", {emitter_right - 7, RowPortY(l, e2)}, BoardHit_RemoveEmitterButton, 2},
        {"add emitter", RowCentre(l, l.emitter_x, l.emitter_w, 3), BoardHit_AddEmitterEntry, 3},
        {"modifier box", {l.modifier_x + 6, collider_y}, BoardHit_ModifierActiveBox, ModifierSlotCollider1},
        {"modifier eye", {l.modifier_x + 20, collider_y}, BoardHit_ModifierVisibility, ModifierSlotCollider1},
        {"modifier row", {l.modifier_x + 70, collider_y}, BoardHit_ModifierRow, ModifierSlotCollider1},
        {"displacement row", {l.modifier_x + 70, ModifierRowCenterY(l, m, ModifierSlotDisplacement)},
         BoardHit_ModifierRow, ModifierSlotDisplacement},
        {"modifier remove", {modifier_right - 7, collider_y}, BoardHit_RemoveModifierButton, ModifierSlotCollider1},
        {"add modifier", {l.modifier_x + 70, entry_y + entry_h / 2}, BoardHit_AddModifierEntry, -1},
        {"look wire", {look_mid.x, look_mid.y}, BoardHit_LookWire, 2 + 4 * 1},
        {"modifier wire", {modifier_mid.x, modifier_mid.y}, BoardHit_ModifierWire, ModifierSlotForce1 + 12 * 0},
        {"empty space", {l.look_x + 30, l.top + l.height - 3}, BoardHit_None, -1},
        {"outside", {l.left - 40, l.top - 40}, BoardHit_None, -1},
    };
    for (const Case& c : cases) {
        A_long index = 99;
        EXPECT_EQ(BoardHitTest(l, m, c.at.x, c.at.y, &index), c.code) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
}

TEST_F(BoardLayoutTest, OneLookHasNoRemoveZoneAndCompactColumnsNoAddEntries)
{
    Set(EmitterCount, 2);
    const BoardModel m = Build();
    BoardLayout l = Layout(m, {0, 0, 320, 202});
    A_long index = 0;
    EXPECT_EQ(BoardHitTest(l, m, l.look_x + l.look_w - 3, RowPortY(l, 0), &index), BoardHit_LookRow);
    EXPECT_EQ(BoardHitTest(l, m, l.emitter_x + l.emitter_w - 3, RowPortY(l, 0), &index),
              BoardHit_RemoveEmitterButton);

    BoardUi.compact_bits = CompactLooks | CompactEmitters;
    l = Layout(m, {0, 0, 320, 202});
    EXPECT_EQ(BoardHitTest(l, m, l.look_x + 40, RowPortY(l, 1), &index), BoardHit_None);
    EXPECT_EQ(BoardHitTest(l, m, l.emitter_x + 40, RowPortY(l, 2), &index), BoardHit_None);
}

TEST_F(BoardLayoutTest, AnOpenMenuTakesEveryClickOnItsBoard)
{
    BusyBoard();
    const BoardModel m = Build();
    int window = 0;
    const PF_ContextH context = reinterpret_cast<PF_ContextH>(&window);
    BoardUi.menu_open = 1;
    BoardUi.menu_context = context;
    BoardLayout l;
    ComputeBoardLayout({0, 0, 320, 202}, &m, context, &l);
    ASSERT_TRUE(l.menu_open);
    float mx = 0, my = 0;
    AddModifierMenuRect(l, &m, &mx, &my);
    // Entry at 94..110: below it the menu would pass the bottom, above it
    // the top, so it stands at the top (2); it fits the width at 164.
    EXPECT_FLOAT_EQ(mx, 164);
    EXPECT_FLOAT_EQ(my, 2);

    struct Case {
        Point at;
        A_long index;
    };
    const Case cases[] = {
        {{mx + 50, my + 4 + 17 * 0 + 8}, 0},
        {{mx + 50, my + 4 + 17 * 3 + 8}, 3},
        {{mx + 50, my + 2}, -1},                      // above the first entry
        {{mx + 50, my + 92}, -1},                     // below the fifth
        {{l.look_x + 30, RowPortY(l, 0)}, -2},        // a look row under a closed menu would hit
        {{l.auto_solo_x + 60, l.button_y + 5}, -2},  // beside the menu
    };
    for (const Case& c : cases) {
        A_long index = 99;
        EXPECT_EQ(BoardHitTest(l, m, c.at.x, c.at.y, &index), BoardHit_AddModifierMenu);
        EXPECT_EQ(index, c.index) << c.at.x << "," << c.at.y;
    }

    // Another window's board is not covered by this menu.
    int other = 0;
    ComputeBoardLayout({0, 0, 320, 202}, &m, reinterpret_cast<PF_ContextH>(&other), &l);
    EXPECT_FALSE(l.menu_open);
}

TEST_F(BoardLayoutTest, TheMenuOpensUpwardsWhenItWouldPassTheBottom)
{
    Set(AddedModifiers, 0x0FF);  // eight rows: the entry sits low
    const BoardModel m = Build();
    BoardLayout l = Layout(m, {0, 0, 320, 202});
    float ey = 0, eh = 0, mx = 0, my = 0;
    AddModifierEntryRect(l, &m, &ey, &eh);
    AddModifierMenuRect(l, &m, &mx, &my);
    EXPECT_FLOAT_EQ(my, std::max(ey - 2 - 93, 2.0f));
    EXPECT_LT(my, ey);
}

TEST_F(BoardLayoutTest, OffspringDropTargetsOnlyRootsThatAreNotTheCurrentParent)
{
    BusyBoard();  // emitter 2 (slot 1) is emitter 1's child
    const BoardModel m = Build();
    const BoardLayout l = Layout(m, {0, 0, 320, 202});
    auto band = [&](A_long slot) {
        return Point{l.emitter_x + l.emitter_w / 2 + 8, LookRowTop(l, m.emitter_slot_to_row[slot]) + 14};
    };
    struct Case {
        A_long dragged;
        A_long over;
        A_long expected;
    };
    const Case cases[] = {
        {2, 0, 0},   // a root onto a root
        {1, 0, -1},  // onto its current parent
        {1, 2, 2},   // a child onto another root
        {0, 2, -1},  // a parent cannot become offspring
        {2, 1, -1},  // onto an offspring emitter
        {-1, 0, -1},
    };
    for (const Case& c : cases) {
        const Point p = band(c.over);
        EXPECT_EQ(OffspringDropTarget(l, m, c.dragged, p.x, p.y), c.expected) << c.dragged << " on " << c.over;
    }
    // Outside the band's height (the row's top 6 pixels) nothing is targeted.
    EXPECT_EQ(OffspringDropTarget(l, m, 2, band(0).x, LookRowTop(l, 0) + 3), -1);
}

TEST_F(BoardLayoutTest, RowDropsReorderLooksAndLeaveANestedBlock)
{
    BusyBoard();
    Set(LookCount, 3);
    const BoardModel m = Build();
    const BoardLayout l = Layout(m, {0, 0, 320, 202});
    const float T = l.top + 34;
    RowDropPlan plan;
    BoardRecord record;

    // Look 1 dropped on its own place: no move, no record.
    ASSERT_TRUE(PlanRowDrop(l, m, true, 0, RowPortY(l, 0), &plan));
    EXPECT_EQ(plan.candidate_count, 2);
    EXPECT_TRUE(plan.no_move);
    EXPECT_FALSE(ApplyRowDrop(m, true, 0, plan, &record));

    // Look 1 dropped below look 3: order 1, 2, 0 by slot.
    ASSERT_TRUE(PlanRowDrop(l, m, true, 0, RowPortY(l, 2) + 10, &plan));
    EXPECT_EQ(plan.insert_index, 2);
    EXPECT_FALSE(plan.no_move);
    EXPECT_FLOAT_EQ(plan.line_y, T + 42 * 3);
    EXPECT_FLOAT_EQ(plan.line_x, l.look_x);
    ASSERT_TRUE(ApplyRowDrop(m, true, 0, plan, &record));
    EXPECT_EQ(record.look_order[0], 2);
    EXPECT_EQ(record.look_order[1], 0);
    EXPECT_EQ(record.look_order[2], 1);
    EXPECT_EQ(record.emitter_order[0], m.board_record.emitter_order[0]);

    // The nested emitter inside its block: only its parent's children move,
    // and it is the only one, so nothing to plan.
    EXPECT_FALSE(PlanRowDrop(l, m, false, 1, RowPortY(l, 1), &plan));

    // Dragged below the block: it leaves the group and lands after emitter 3,
    // listed once.
    ASSERT_TRUE(PlanRowDrop(l, m, false, 1, RowPortY(l, 2) + 10, &plan));
    EXPECT_TRUE(plan.leaves_group);
    EXPECT_EQ(plan.candidate_count, 2);
    EXPECT_EQ(plan.insert_index, 2);
    ASSERT_TRUE(ApplyRowDrop(m, false, 1, plan, &record));
    EXPECT_EQ(record.emitter_order[0], 0);
    EXPECT_EQ(record.emitter_order[2], 1);
    EXPECT_EQ(record.emitter_order[1], 2);

    // A root with its nested child moves as one block.
    ASSERT_TRUE(PlanRowDrop(l, m, false, 2, RowPortY(l, 0) - 10, &plan));
    EXPECT_EQ(plan.insert_index, 0);
    ASSERT_TRUE(ApplyRowDrop(m, false, 2, plan, &record));
    EXPECT_EQ(record.emitter_order[2], 0);
    EXPECT_EQ(record.emitter_order[0], 1);
    EXPECT_EQ(record.emitter_order[1], 2);

    // Bad slots are refused before anything is read.
    EXPECT_FALSE(PlanRowDrop(l, m, true, -1, 0, &plan));
    EXPECT_FALSE(PlanRowDrop(l, m, true, 4, 0, &plan));
    EXPECT_FALSE(PlanRowDrop(l, m, true, 3, 0, &plan));  // no row
    RowDropPlan damaged = plan;
    damaged.candidates[0] = -7;
    EXPECT_FALSE(ApplyRowDrop(m, false, 2, damaged, &record));
}

TEST_F(BoardLayoutTest, WiresAreMeasuredAlongTheirChords)
{
    const WireCurve straight = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    EXPECT_NEAR(DistanceToWire(straight, 15, 4), 4, 1e-4);
    EXPECT_NEAR(DistanceToWire(straight, -3, -4), 5, 1e-4);
    const WireCurve point = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    EXPECT_NEAR(DistanceToWire(point, 8, 9), 5, 1e-4);
}

}  // namespace
