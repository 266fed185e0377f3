// The modifier strip and the chip rows used with the mouse through the
// headless host: links made and broken, "Unlink Modifier" as one undo step,
// inherited links, and which chips each row offers.
#include <string>
#include <vector>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "ui/chip_rows.h"
#include "ui/modifier_strip.h"

namespace {

// A 260 × 83 strip: Force chips 38 wide from x 64 at y 24..40, their
// checkboxes from x 88; a 220 × 26 chip row at y 5..21.
constexpr PF_Rect kStripFrame = {0, 0, 260, 83};
constexpr PF_Rect kRowFrame = {0, 0, 220, 26};
const A_long kForce1 = ForceParamIndex(0, ForceAffectedEmitters);

class StripAndChips : public BoardInstance {
public:
    headless::Pointer Strip(A_long emitter) { return {&host, EmitterParamIndex(emitter, EmitterSetModifiers), kStripFrame}; }
    headless::Pointer Row(A_long index) { return {&host, index, kRowFrame}; }
    A_long Chips(A_long index, std::vector<A_long>* values = nullptr)
    {
        headless::CommandParams params(&host.params(), &host.in_data(), nullptr);
        A_long v[ChipRowMaxChips];
        const A_long n = ChipRowChoices(&host.in_data(), params.array(), index, v);
        if (values) values->assign(v, v + n);
        return n;
    }
};

TEST_F(StripAndChips, UnlinkingOneOfTwoEmittersIsAPlainChange)
{
    Set(EmitterCount, 2);
    Set(kForce1, PopupValueFromMask(0b11));
    Strip(0).Click(95, 30);
    EXPECT_EQ(Value(kForce1), PopupValueFromMask(0b10));
    EXPECT_EQ(Board().change_counter, 1u);
    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Set Modifiers [E1]"});  // the host names it after the control
    EXPECT_TRUE(host.utility().undo_groups.empty());  // the effect opened no group
}

TEST_F(StripAndChips, UnlinkingTheLastEmitterKeepsTheModifierOnTheBoardInOneUndoStep)
{
    Set(EmitterCount, 2);
    Set(kForce1, PopupValueFromMask(0b10));
    headless::Pointer strip = Strip(1);
    strip.Click(95, 30);
    EXPECT_EQ(Value(kForce1), PopupValueFromMask(0));
    EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)), 1u << ModifierSlotForce1);
    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Unlink Modifier"});
    // The chip stays, now unlinked: a click links it again as a plain change.
    EXPECT_EQ(strip.Cursor(95, 30), PF_Cursor_FINGER_POINTER);
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_EQ(Value(kForce1), PopupValueFromMask(0b10));
    EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)), 0u);
}

TEST_F(StripAndChips, AnOffspringShowsItsParentsLinksAndAClickLinksItDirectly)
{
    Set(EmitterCount, 2);
    Set(EmitterParamIndex(1, EmitterEmitsFrom), 6);
    Set(EmitterParamIndex(1, EmitterInheritModifiers), 1);
    Set(EmitterParamIndex(1, EmitterParent), 1);  // emitter 1
    Set(kForce1, PopupValueFromMask(0b01));
    {
        headless::CommandParams params(&host.params(), &host.in_data(), nullptr);
        EXPECT_EQ(InheritedModifierParent(params.array(), 1), 0);
        EXPECT_EQ(InheritedModifierParent(params.array(), 0), -1);
    }
    // Drawn hollow: the tick in the box colour without the filled box.
    ASSERT_EQ(host.DrawControl(EmitterParamIndex(1, EmitterSetModifiers), kStripFrame), PF_Err_NONE);
    int ticks = 0;
    for (const headless::DrawCall& c : host.drawing().calls()) {
        if (c.call == "StrokePath" && c.width == 1.5f && c.path.size() == 3 && c.colour.blue > 0.7f) ++ticks;
    }
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(host.drawing().LiveObjects(), 0);
    Strip(1).Click(95, 30);
    EXPECT_EQ(Value(kForce1), PopupValueFromMask(0b11));
}

// A double click on a strip chip's body: Auto Solo off only selects the
// modifier; on, the panel shows only its group. Neither writes a value.
TEST_F(StripAndChips, ADoubleClickOnAStripChipSelectsOrSolosTheModifier)
{
    auto hidden = [&](A_long index) { return (host.params().DynamicFlags(index) & AEGP_DynStreamFlag_HIDDEN) != 0; };
    const ModifierSlotInfo& force = ModifierSlotTable[ModifierSlotForce1];
    const ModifierSlotInfo& zone = ModifierSlotTable[ModifierSlotZone1];
    Set(kForce1, PopupValueFromMask(0b01));
    ASSERT_TRUE(host.params().SetHidden(force.group_first, true));
    const std::vector<std::string> before = Streams();
    for (const bool auto_solo : {false, true}) {
        SCOPED_TRACE(auto_solo ? "Auto Solo on" : "Auto Solo off");
        ResetSoloSelection();
        SetAutoSolo(auto_solo);
        host.out_data().out_flags = 0;
        Strip(0).DoubleClick(70, 30);
        EXPECT_EQ(CurrentSolo.kind, SoloModifierKind);
        EXPECT_EQ(CurrentSolo.index, ModifierSlotForce1);
        EXPECT_EQ(hidden(force.group_first), !auto_solo);
        EXPECT_EQ(hidden(zone.group_first), auto_solo);
        EXPECT_EQ(hidden(EmitterGroupStart(0)), auto_solo);
        if (!auto_solo) {
            EXPECT_TRUE(host.out_data().out_flags & PF_OutFlag_REFRESH_UI);
        }
        EXPECT_EQ(Streams(), before);
    }
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

TEST_F(StripAndChips, AParentRowOffersOnlyOtherActiveEmittersThatAreNoOffspring)
{
    Set(EmitterCount, 4);
    Set(RemovedEmitters, PopupValueFromMask(0b0010));     // emitter 2 removed
    Set(EmitterParamIndex(0, EmitterEmitsFrom), 6);      // emitter 1 is offspring
    const A_long parent_of_3 = EmitterParamIndex(2, EmitterParent);
    std::vector<A_long> values;
    EXPECT_EQ(Chips(parent_of_3, &values), 1);
    EXPECT_EQ(values, std::vector<A_long>{3});
    Set(EmitterParamIndex(0, EmitterEmitsFrom), 1);
    EXPECT_EQ(Chips(parent_of_3, &values), 2);
    EXPECT_EQ(values, (std::vector<A_long>{0, 3}));
    // Two chips of 76 pixels: the second (emitter 4) is stored as its place among the others, 3.
    headless::Pointer row = Row(parent_of_3);
    row.Click(100, 12);
    EXPECT_EQ(Value(parent_of_3), 3);
    row.Click(20, 12);
    EXPECT_EQ(Value(parent_of_3), 1);
    const size_t steps = host.undo().UndoNames().size();
    row.Click(20, 12);  // the chosen parent again: no change
    EXPECT_EQ(host.undo().UndoNames().size(), steps);
}

TEST_F(StripAndChips, AParentParticleRowListsTheLooksTheParentEmits)
{
    Set(EmitterCount, 2);
    Set(LookCount, 3);
    const A_long row_index = EmitterParamIndex(1, EmitterParentParticle);
    Set(EmitterParamIndex(1, EmitterParent), 1);  // emitter 1
    Set(row_index, PopupValueFromMask(0));
    MixRecord m;
    InitDefaultMix(&m);
    m.weight[0] = 1;
    m.weight[2] = 2;
    m.weight[3] = 5;  // look 4 is not active
    SetRecord(EmitterParamIndex(0, EmitterSetParticles), m);
    std::vector<A_long> values;
    EXPECT_EQ(Chips(row_index, &values), 2);
    EXPECT_EQ(values, (std::vector<A_long>{0, 2}));
    Row(row_index).Click(100, 12);
    EXPECT_EQ(Value(row_index), PopupValueFromMask(0b100));
}

TEST_F(StripAndChips, AffectedEmitterRowsToggleLinksAndKeepTheLastModifierOnTheBoard)
{
    Set(EmitterCount, 2);
    Set(FluidAffectedEmitters, PopupValueFromMask(0b01));
    headless::Pointer row = Row(FluidAffectedEmitters);
    row.Click(100, 12);
    EXPECT_EQ(Value(FluidAffectedEmitters), PopupValueFromMask(0b11));
    row.Click(100, 12);
    row.Click(20, 12);
    EXPECT_EQ(Value(FluidAffectedEmitters), PopupValueFromMask(0));
    EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)), 1u << ModifierSlotFluid);
    EXPECT_EQ(host.undo().UndoNames().back(), "Unlink Modifier");
}

TEST_F(StripAndChips, FlowAroundOffersTheCollidersOnTheBoard)
{
    EXPECT_EQ(Chips(FlowAround), 0);
    Set(AddedModifiers, 1 << ModifierSlotCollider2);
    std::vector<A_long> values;
    EXPECT_EQ(Chips(FlowAround, &values), 1);
    EXPECT_EQ(values, std::vector<A_long>{1});
    Row(FlowAround).Click(20, 12);
    EXPECT_EQ(Value(FlowAround), PopupValueFromMask(0b10));
}

// The labels as drawn, after any cut, of the control drawn last.
std::vector<std::string> ShownTexts(headless::Host& host)
{
    std::vector<std::string> shown;
    for (const headless::DrawCall& c : host.drawing().calls()) {
        if (c.call == "DrawString") shown.push_back(c.shown);
    }
    return shown;
}

// Chips too narrow for "Emitter 1" (at most 76 pixels, 50 of them for the
// label) show "E1", never "E…": four chips stay four different labels.
TEST_F(StripAndChips, NarrowChipsShowShortLabelsThatKeepTheirNumbers)
{
    struct Case {
        A_long emitters;
        A_long right;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {4, 220, {"E1", "E2", "E3", "E4"}},
        {3, 220, {"E1", "E2", "E3"}},
        {2, 440, {"E1", "E2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.emitters) + " at " + std::to_string(c.right));
        Set(EmitterCount, c.emitters);
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(kForce1, {0, 0, c.right, 26}), PF_Err_NONE);
        EXPECT_EQ(ShownTexts(host), c.labels);
    }
}

}  // namespace
