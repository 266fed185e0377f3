// The Assembly Board's model decoded from the parameters of an effect
// instance in the headless host.
#include <gtest/gtest.h>

#include <cstring>

#include "../controls/effect_fixture.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "records/board_record.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"
#include "ui/board_model.h"

namespace {

// Each test writes parameters and records into an effect instance in the headless host, decodes
// them into a BoardModel and checks the result. The fixture supplies the host and the parameter
// setters, and the helpers here add whole records and offspring links. A model is a snapshot, so a
// test that changes parameters afterwards has to build again. Between them the tests cover active
// and removed slots, row order, mixes, modifiers, colours, visibility and the fallback for a
// damaged record. Slots count from 0 in the model, while the comments number emitters and looks
// from 1.
class BoardModelTest : public EffectInstance {
protected:
    // Visibility reading is off by default, so most tests decode parameters without asking for the
    // hidden state of groups.
    BoardModel Build(bool read_visibility = false)
    {
        BoardModel m;
        BuildBoardModel(&host.in_data(), Params(), &m, read_visibility);
        return m;
    }
    // Entry k of the list is the sort position of slot k, not the slot shown in row k: {3, 0, 1,
    // 2} puts slot 1 first and slot 0 last. Slots that are not listed keep their default position,
    // and the list must not be longer than emitter_order.
    void SetEmitterOrder(std::initializer_list<int> order)
    {
        BoardRecord board;
        InitDefaultBoard(&board);
        int k = 0;
        for (int o : order) board.emitter_order[k++] = uint8_t(o);
        SetRecord(AssemblyBoard, board);
    }
    // Weights go to the looks in slot order. A list shorter than the weight array leaves the
    // remaining looks at their default weights, because the record starts from InitDefaultMix.
    void SetMix(A_long emitter, std::initializer_list<float> weights)
    {
        MixRecord mix;
        InitDefaultMix(&mix);
        int j = 0;
        for (float w : weights) mix.weight[j++] = w;
        SetRecord(EmitterParamIndex(emitter, EmitterSetParticles), mix);
    }
    // The emitter argument is a slot counted from 0, but parent_value is the popup's value counted
    // from 1, so MakeOffspring(1, 1) makes slot 1 an offspring of slot 0.
    void MakeOffspring(A_long emitter, A_long parent_value)
    {
        Set(EmitterParamIndex(emitter, EmitterEmitsFrom), 6);
        Set(EmitterParamIndex(emitter, EmitterParent), parent_value);
    }
};

TEST_F(BoardModelTest, ARemovedLookLeavesAGapThatTheAddRowFills)
{
    // Three counted looks give mask 0b111, and taking out 0b010 leaves 0b101. Slot 2 therefore
    // moves up to row 1, slot 1 becomes the first free one, and the add row follows the two
    // occupied rows.
    Set(LookCount, 3);
    Set(RemovedLooks, 3);  // mask 2: look 2 removed
    const BoardModel m = Build();
    EXPECT_EQ(m.look_count, 3);
    EXPECT_EQ(m.removed_look_mask, 2);
    EXPECT_EQ(m.active_look_mask, 0b101);
    EXPECT_EQ(m.active_look_count, 2);
    EXPECT_EQ(m.first_free_look, 1);
    EXPECT_EQ(m.add_look_row, 2);
    EXPECT_EQ(m.look_row_to_slot[0], 0);
    EXPECT_EQ(m.look_row_to_slot[1], 2);
    // A slot without a row maps to -1, so code that goes from slot to row has to check for it.
    EXPECT_EQ(m.look_slot_to_row[1], -1);
}

TEST_F(BoardModelTest, CountsAndRemovedMasksNeverLeaveAnEmptyBoard)
{
    struct Case {
        double count, removed;
        A_long active, first_free, add_row;
    };
    // The removed value is a mask plus one: 4 is mask 0b011, which covers both slots of a count of
    // 2 and is therefore ignored, while 6 is mask 0b101 and leaves 0b1010. When all four slots are
    // active, both the free slot and the add row are -1.
    const Case cases[] = {
        {2, 4, 0b011, 2, 2},    // removing every counted slot keeps them all
        {4, 16, 0b1111, -1, -1},
        {0, 1, 0b0001, 1, 1},   // counts clamp to 1..4
        {9, 0, 0b1111, -1, -1},
        {4, 6, 0b1010, 0, 2},   // slots 0 and 2 removed
    };
    for (const Case& c : cases) {
        Set(EmitterCount, c.count);
        Set(RemovedEmitters, c.removed);
        const BoardModel m = Build();
        EXPECT_EQ(m.active_emitter_mask, c.active) << c.count << " " << c.removed;
        EXPECT_EQ(m.first_free_emitter, c.first_free) << c.count << " " << c.removed;
        EXPECT_EQ(m.add_emitter_row, c.add_row) << c.count << " " << c.removed;
        // The per-slot flags have to agree with the mask bit for bit, since both describe the same
        // active set.
        for (A_long k = 0; k < 4; ++k) EXPECT_EQ(m.emitter_active[k], (c.active >> k) & 1);
    }
}

TEST_F(BoardModelTest, AnOffspringRowFollowsItsParentIndented)
{
    Set(EmitterCount, 3);
    MakeOffspring(1, 1);        // emitter 2 emits from emitter 1
    // By position alone the rows would be slots 1, 0, 2. Nesting overrides that: slot 1 waits for
    // its parent in slot 0 and comes directly below it, which gives 0, 1, 2.
    SetEmitterOrder({1, 0, 2}); // slot 1 sorts first
    const BoardModel m = Build();
    EXPECT_EQ(m.emitter_parent[1], 0);
    EXPECT_EQ(m.emitter_has_offspring[0], 1);
    EXPECT_EQ(m.emitter_row_to_slot[0], 0);
    EXPECT_EQ(m.emitter_row_to_slot[1], 1);
    EXPECT_EQ(m.emitter_row_to_slot[2], 2);
    EXPECT_EQ(m.emitter_nested[1], 1);
    EXPECT_EQ(m.emitter_nested[0], 0);
    EXPECT_EQ(m.emitter_nested[2], 0);
    EXPECT_EQ(m.add_emitter_row, 3);
}

TEST_F(BoardModelTest, ParentsThatAreNotRootsOrNotActiveNestNothing)
{
    // Emitters 1 and 2 name each other, so neither is a root that the other could be placed under.
    // Both parents are still recorded, but all three emitters stay as plain rows in slot order. A
    // parent that is not active is recorded as -1.
    Set(EmitterCount, 3);
    MakeOffspring(0, 1);  // emitter 1 names emitter 2
    MakeOffspring(1, 1);  // emitter 2 names emitter 1
    MakeOffspring(2, 3);  // emitter 3 names emitter 4, which is not active
    const BoardModel m = Build();
    EXPECT_EQ(m.emitter_parent[0], 1);
    EXPECT_EQ(m.emitter_parent[1], 0);
    EXPECT_EQ(m.emitter_parent[2], -1);
    for (A_long k = 0; k < 3; ++k) {
        EXPECT_EQ(m.emitter_nested[k], 0) << k;
        EXPECT_EQ(m.emitter_row_to_slot[k], k) << k;
    }
}

TEST_F(BoardModelTest, MixesGiveLinksAndShares)
{
    Set(EmitterCount, 3);
    Set(LookCount, 3);
    // The weight of 5 is left out of the sum, so the shares are 1/4 and 3/4 rather than ninths.
    SetMix(0, {1, 3, 0, 5});  // look 4 is not active
    SetMix(1, {0, 0, 0, 7});  // only an inactive look: empty
    SetMix(2, {-4, 2000, 1}); // weights are normalised first
    const BoardModel m = Build();
    EXPECT_EQ(m.emitter_uses_look[0][0], 1);
    EXPECT_EQ(m.emitter_uses_look[0][1], 1);
    EXPECT_EQ(m.emitter_uses_look[0][2], 0);
    EXPECT_EQ(m.emitter_uses_look[0][3], 0);
    EXPECT_FLOAT_EQ(m.look_share[0][0], 0.25f);
    EXPECT_FLOAT_EQ(m.look_share[0][1], 0.75f);
    EXPECT_EQ(m.mix_empty[0], 0);
    EXPECT_EQ(m.mix_empty[1], 1);
    // With no weight on an active look there is no total to divide by, so every share is zero and
    // mix_empty carries the state.
    for (A_long j = 0; j < 4; ++j) EXPECT_EQ(m.look_share[1][j], 0.0f);
    // Weights are limited to 0 to 1000 before shares are taken: -4 becomes 0 and 2000 becomes
    // 1000, so the total with the third weight is 1001.
    EXPECT_EQ(m.emitter_mix[2].weight[0], 0.0f);
    EXPECT_EQ(m.emitter_mix[2].weight[1], 1000.0f);
    EXPECT_FLOAT_EQ(m.look_share[2][1], 1000.0f / 1001.0f);
    // The inactive emitter keeps the default mix and no links.
    EXPECT_EQ(m.emitter_mix[3].weight[0], 1.0f);
    for (A_long j = 0; j < 4; ++j) EXPECT_EQ(m.emitter_uses_look[3][j], 0);
}

TEST_F(BoardModelTest, ModifierRowsLabelsAndDimming)
{
    // Force 1 and Collider 1 added; Zone 1 acts on emitter 1 and displaces.
    Set(AddedModifiers, (1 << ModifierSlotForce1) | (1 << ModifierSlotCollider1));
    // The link to emitter 1 alone puts the zone on the board, as its bit is not set in
    // AddedModifiers.
    Set(ZoneParamIndex(0, ZoneAffectedEmitters), PopupValueFromMask(1));
    Set(ZoneParamIndex(0, ZoneMovement), 5);
    // The two intensities are equal in size and opposite in sign, which shows that the label picks
    // the axis by magnitude but prints the signed value.
    Set(ForceParamIndex(0, ForceYIntensity), -120);
    Set(ForceParamIndex(0, ForceZIntensity), 120);
    Set(ColliderParamIndex(0, ColliderGround), 1);
    BoardModel m = Build();
    EXPECT_EQ(m.modifier_row_count, 3);
    // The first group holds the modifiers that do not displace, here the force and the collider.
    // The zone is row 2, outside that group.
    EXPECT_EQ(m.modifier_first_group_rows, 2);
    EXPECT_EQ(m.modifier_row_to_slot[0], ModifierSlotForce1);
    EXPECT_EQ(m.modifier_row_to_slot[1], ModifierSlotCollider1);
    EXPECT_EQ(m.modifier_row_to_slot[2], ModifierSlotZone1);  // displacing modifiers come last
    EXPECT_STREQ(m.modifier_label[ModifierSlotForce1], "Y -120");  // Y wins the tie with Z
    EXPECT_STREQ(m.modifier_label[ModifierSlotZone1], "Vortex");
    EXPECT_STREQ(m.modifier_label[ModifierSlotCollider1], "Ground");
    EXPECT_EQ(m.modifier_dimmed[ModifierSlotForce1], 0);
    EXPECT_EQ(m.modifier_linked_mask[ModifierSlotZone1], 1);
    EXPECT_EQ(m.modifier_on_board[ModifierSlotFluid], 0);
    EXPECT_EQ(m.modifier_slot_to_row[ModifierSlotFluid], -1);
    // Every kind still has a slot off the board.
    EXPECT_EQ(m.free_modifier_kinds, 0b11111);
    // The fluid and displacement are dimmed at their defaults only when they do nothing.
    EXPECT_EQ(m.modifier_dimmed[ModifierSlotFluid], uint8_t(!m.fluid_has_flow && !m.turbulence_on));

    // With no intensity left on any axis the force has nothing to name, so its label is empty and
    // its row is dimmed, yet it stays on the board because it was added.
    Set(ForceParamIndex(0, ForceYIntensity), 0);
    Set(ForceParamIndex(0, ForceZIntensity), 0);
    Set(ZoneParamIndex(0, ZoneInfluenceType), 2);  // Force: no longer displacing
    Set(ColliderParamIndex(0, ColliderType), 2);
    // The earlier model does not follow parameter changes, so it is decoded again.
    m = Build();
    EXPECT_EQ(m.modifier_dimmed[ModifierSlotForce1], 1);
    EXPECT_STREQ(m.modifier_label[ModifierSlotForce1], "");
    EXPECT_STREQ(m.modifier_label[ModifierSlotCollider1], "Sphere");
    EXPECT_EQ(m.modifier_first_group_rows, 3);
    // Once the zone no longer displaces, it joins the first group and sorts between forces and
    // colliders, which pushes the collider to row 2.
    EXPECT_EQ(m.modifier_row_to_slot[1], ModifierSlotZone1);
}

TEST_F(BoardModelTest, OnlyAddedOrLinkedModifiersAreOnTheBoard)
{
    struct Case {
        double added;
        double fluid_affected;
        double emitters;
        bool fluid_on_board;
    };
    // A link counts only if it reaches an active emitter. Value 3 is mask 0b10, emitter 2, so it
    // has no effect with one emitter and puts the fluid on the board with two.
    const Case cases[] = {
        {1, 1, 1, true},     // bit 0 added
        {0.6, 1, 1, true},   // rounded to 1
        {0.4, 1, 1, false},  // rounded to 0
        {0, 2, 1, true},     // acts on emitter 1
        {0, 3, 1, false},    // acts only on emitter 2, which does not exist
        {0, 3, 2, true},
        {0, 17, 4, false},   // a value outside 1..16 names no emitter
    };
    for (const Case& c : cases) {
        Set(AddedModifiers, c.added);
        Set(FluidAffectedEmitters, c.fluid_affected);
        Set(EmitterCount, c.emitters);
        PF_ParamDef** params = Params();
        // The standalone check and the full decode are held to the same answer for each case, so a
        // change to one rule must reach both.
        EXPECT_EQ(IsModifierOnBoard(params, ModifierSlotFluid), c.fluid_on_board)
            << c.added << " " << c.fluid_affected << " " << c.emitters;
        EXPECT_EQ(Build().modifier_on_board[ModifierSlotFluid], c.fluid_on_board);
    }
    PF_ParamDef** params = Params();
    // Slots just below and just above the valid range answer false.
    EXPECT_FALSE(IsModifierOnBoard(params, -1));
    EXPECT_FALSE(IsModifierOnBoard(params, ModifierSlotCount));
}

TEST_F(BoardModelTest, OffspringInheritModifiersFromAnActiveParent)
{
    // An offspring inherits only if its parent is active and its own inherit switch is on. The
    // switch is on by default, which is why slot 1 inherits from slot 0 before it is touched.
    Set(EmitterCount, 3);
    MakeOffspring(1, 1);
    MakeOffspring(2, 3);  // names emitter 4: inactive
    BoardModel m = Build();
    EXPECT_EQ(m.inherit_parent[0], -1);
    EXPECT_EQ(m.inherit_parent[1], 0);
    EXPECT_EQ(m.inherit_parent[2], -1);
    // Turning the switch off ends the inheritance although the parent link itself is unchanged.
    Set(EmitterParamIndex(1, EmitterInheritModifiers), 0);
    m = Build();
    EXPECT_EQ(m.inherit_parent[1], -1);
}

TEST_F(BoardModelTest, LookColoursFromColourOrGradient)
{
    Set(LookCount, 4);
    // The channels are given alpha first, so this is red 255, green 0, blue 128, and it decodes to
    // 0xFFFF0080.
    ASSERT_TRUE(host.params().SetColor(LookParamIndex(0, LookColor), 255, 255, 0, 128));
    Set(LookParamIndex(1, LookColorSource), 2);  // gradient by age
    GradientRecord g;
    InitDefaultGradient(&g);
    // Only the first key is changed. The others keep the default white, which is what makes the
    // gradient vary.
    g.red[0] = 0.25f;
    g.green[0] = 0.5f;
    g.blue[0] = 0.75f;
    SetRecord(LookParamIndex(1, LookColorGradient), g);
    Set(LookParamIndex(2, LookColorSource), 4);  // gradient by depth, all white
    Set(LookParamIndex(3, LookColorSource), 6);  // inherit
    const BoardModel m = Build();

    const LookColour& solid = m.look_colour[0];
    EXPECT_EQ(solid.colour, 0xFFFF0080u);
    EXPECT_EQ(solid.uses_gradient, 0);
    const LookSwatch s0 = LookSwatchOf(solid);
    EXPECT_FLOAT_EQ(s0.red, 1.0f);
    EXPECT_FLOAT_EQ(s0.blue, 128 / 255.0f);
    EXPECT_EQ(s0.alpha, 1.0f);
    EXPECT_EQ(s0.gradient, nullptr);

    const LookColour& varying = m.look_colour[1];
    EXPECT_EQ(varying.uses_gradient, 1);
    EXPECT_EQ(varying.gradient_varies, 1);
    const LookSwatch s1 = LookSwatchOf(varying);
    // The plain colour of a gradient swatch comes from the first key, the one set above.
    EXPECT_FLOAT_EQ(s1.red, 0.25f);
    EXPECT_FLOAT_EQ(s1.green, 0.5f);
    EXPECT_FLOAT_EQ(s1.blue, 0.75f);
    // The swatch points into the model's own gradient instead of holding a copy, so it must not
    // outlive the LookColour it was made from.
    EXPECT_EQ(s1.gradient, &varying.gradient);

    EXPECT_EQ(m.look_colour[2].uses_gradient, 1);
    EXPECT_EQ(m.look_colour[2].gradient_varies, 0);
    // A gradient whose keys are all alike is shown as a flat colour, so the swatch carries no
    // gradient pointer.
    EXPECT_EQ(LookSwatchOf(m.look_colour[2]).gradient, nullptr);
    EXPECT_EQ(m.look_colour[3].colour_from_elsewhere, 1);
    EXPECT_EQ(m.look_colour[3].uses_gradient, 0);
}

TEST_F(BoardModelTest, FadingMovesColoursTowardTheBase)
{
    LookColour c{};
    c.colour = 0xFFFF0080u;
    c.uses_gradient = 1;
    InitDefaultGradient(&c.gradient);
    LookColour unchanged = c;
    // The last argument is the share of the original colour that is kept: 1 changes nothing and 0
    // gives the base colour.
    FadeLookColour(&unchanged, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(unchanged.colour, c.colour);
    EXPECT_EQ(unchanged.gradient.red[0], 1.0f);

    // Half way to 0.5, red goes from 255 to 191.25, green from 0 to 63.75 and blue from 128 to
    // 127.75. These round to 191, 64 and 128, while alpha stays at 0xFF. The gradient keys fade
    // along with the colour, from 1.0 to 0.75.
    FadeLookColour(&c, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(c.colour, 0xFFBF4080u);  // 191, 64, 128
    EXPECT_FLOAT_EQ(c.gradient.red[1], 0.75f);

    // This works on the already faded colour, but with nothing kept the result is purely the base:
    // 0, 0.2 * 255 = 51 (0x33) and 255.
    FadeLookColour(&c, 0.0f, 0.2f, 1.0f, 0.0f);
    EXPECT_EQ(c.colour, 0xFF0033FFu);
    EXPECT_FLOAT_EQ(c.gradient.green[0], 0.2f);
}

TEST_F(BoardModelTest, GradientsInUseByColourSource)
{
    struct Case {
        A_long source_index;
        double source;
        A_long activate_index;
        double activate;
        A_long gradient_index;
        bool in_use;
    };
    const A_long look_source = LookParamIndex(2, LookColorSource);
    const A_long zone_source = ZoneParamIndex(1, ZoneColorSource);
    const A_long zone_on = ZoneParamIndex(1, ZoneActivate);
    const A_long look_gradient = LookParamIndex(2, LookColorGradient);
    const A_long zone_gradient = ZoneParamIndex(1, ZoneColorGradient);
    // A look's gradient depends on its colour source alone, whereas a zone's also needs the zone
    // to be switched on. Source 3 selects the gradient for both.
    const Case cases[] = {
        {look_source, 1, zone_on, 0, look_gradient, false},
        {look_source, 3, zone_on, 0, look_gradient, true},
        {look_source, 5, zone_on, 0, look_gradient, false},
        {zone_source, 3, zone_on, 0, zone_gradient, false},  // the zone is off
        {zone_source, 3, zone_on, 1, zone_gradient, true},
        {zone_source, 2, zone_on, 1, zone_gradient, false},
        {look_source, 3, zone_on, 1, LookParamIndex(2, LookColor), false},  // not a gradient
    };
    // Parameters carry over from one case to the next, so each case sets both its source and its
    // switch.
    for (const Case& c : cases) {
        Set(c.source_index, c.source);
        Set(c.activate_index, c.activate);
        EXPECT_EQ(IsGradientInUse(Params(), c.gradient_index), c.in_use) << c.gradient_index << " " << c.source;
    }
}

TEST_F(BoardModelTest, VisibilityIsReadOnlyWhenAsked)
{
    Set(AddedModifiers, 1 << ModifierSlotZone2);
    ASSERT_TRUE(host.params().SetHidden(EmitterParamIndex(2, EmitterGroup), true));
    ASSERT_TRUE(host.params().SetHidden(LookParamIndex(1, LookGroup), true));
    ASSERT_TRUE(host.params().SetHidden(LightingGroup, true));
    ASSERT_TRUE(host.params().SetHidden(ZoneParamIndex(1, ZoneGroup), true));
    ASSERT_TRUE(host.params().SetHidden(ZoneParamIndex(2, ZoneGroup), true));  // not on the board

    BoardModel m = Build(false);
    // Without the request, hidden groups still read as shown. The bitwise and checks the emitter
    // flag and the look flag together.
    for (A_long k = 0; k < 4; ++k) EXPECT_EQ(m.emitter_group_shown[k] & m.look_group_shown[k], 1);
    EXPECT_EQ(m.modifier_group_shown[ModifierSlotZone2], 1);

    // The counts are cleared so that the disposal check below covers only the build that reads
    // streams.
    host.streams().ResetCounts();
    m = Build(true);
    EXPECT_EQ(m.emitter_group_shown[2], 0);
    EXPECT_EQ(m.emitter_group_shown[0], 1);
    EXPECT_EQ(m.look_group_shown[1], 0);
    EXPECT_EQ(m.section_shown[2], 0);  // LIGHTING
    EXPECT_EQ(m.section_shown[1], 1);
    EXPECT_EQ(m.modifier_group_shown[ModifierSlotZone2], 0);
    // Zone 3 was hidden too, but it is off the board, so its flag keeps the shown default.
    EXPECT_EQ(m.modifier_group_shown[ModifierSlotZone3], 1);
    EXPECT_TRUE(host.streams().AllDisposed());

    // Streams that cannot be read count as shown.
    host.streams().FailCall("AEGP_GetDynamicStreamFlags");
    m = Build(true);
    EXPECT_EQ(m.emitter_group_shown[2], 1);
    EXPECT_EQ(m.section_shown[2], 1);
    host.streams().FailCall("AEGP_GetDynamicStreamFlags", 0);
    // Streams must be released on the failing path as well, not only when their flags could be
    // read.
    EXPECT_TRUE(host.streams().AllDisposed());
}

TEST_F(BoardModelTest, ADamagedBoardRecordReadsAsTheDefault)
{
    BoardRecord bad;
    InitDefaultBoard(&bad);
    // The record has both a version that is not accepted and a position beyond the four slots. It
    // is replaced as a whole rather than repaired field by field.
    bad.version = 9;
    bad.emitter_order[0] = 7;
    SetRecord(AssemblyBoard, bad);
    Set(EmitterCount, 2);
    const BoardModel m = Build();
    BoardRecord def;
    InitDefaultBoard(&def);
    // The comparison covers every byte, including any padding, so the fallback has to match
    // InitDefaultBoard exactly.
    EXPECT_EQ(std::memcmp(&m.board_record, &def, sizeof def), 0);
    EXPECT_EQ(m.emitter_row_to_slot[0], 0);
    // No preference was stored in this test, so auto solo reads as on.
    EXPECT_EQ(m.auto_solo, 1);
}

TEST_F(BoardModelTest, ABusySceneDecodesWhole)
{
    // Four emitters with the second removed; three looks; an offspring whose
    // parent is the first emitter; mixes, links and modifiers of every kind.
    Set(EmitterCount, 4);
    Set(RemovedEmitters, PopupValueFromMask(0b0010));
    Set(LookCount, 3);
    MakeOffspring(3, 1);  // emitter 4 from emitter 1
    // Switching an emitter off is not the same as removing it: slot 2 keeps its bit in the active
    // mask, its row and its links to looks.
    Set(EmitterParamIndex(2, EmitterActivate), 0);
    SetMix(0, {1, 1, 0});
    SetMix(2, {0, 0, 2});
    SetMix(3, {0, 5, 5});
    Set(AddedModifiers, (1 << ModifierSlotDisplacement) | (1 << ModifierSlotCollider3));
    Set(FluidAffectedEmitters, PopupValueFromMask(0b0010));  // only the removed emitter
    // Force 2 and Zone 3 are not in AddedModifiers. Their links to active emitters are what bring
    // them onto the board.
    Set(ForceParamIndex(1, ForceAffectedEmitters), PopupValueFromMask(0b1000));
    Set(ForceParamIndex(1, ForceXIntensity), 35.4);
    Set(ZoneParamIndex(2, ZoneAffectedEmitters), PopupValueFromMask(0b0101));
    Set(ZoneParamIndex(2, ZoneInfluenceType), 2);
    Set(FlowY, 3);
    host.prefs().Set(host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "Auto Solo", 0LL);
    // Offspring 4 has position 2, ahead of its parent at 3, yet it still has to appear below the
    // parent.
    SetEmitterOrder({3, 0, 1, 2});

    const BoardModel m = Build();
    EXPECT_EQ(m.active_emitter_mask, 0b1101);
    EXPECT_EQ(m.active_emitter_count, 3);
    EXPECT_EQ(m.first_free_emitter, 1);
    EXPECT_EQ(m.active_look_mask, 0b111);
    EXPECT_EQ(m.emitter_activate[2], 0);
    EXPECT_EQ(m.auto_solo, 0);
    // Rows: emitter 3 (order 1), then emitter 1 (order 3) with its offspring 4 nested.
    EXPECT_EQ(m.emitter_row_to_slot[0], 2);
    EXPECT_EQ(m.emitter_row_to_slot[1], 0);
    EXPECT_EQ(m.emitter_row_to_slot[2], 3);
    EXPECT_EQ(m.emitter_nested[3], 1);
    EXPECT_EQ(m.add_emitter_row, 3);
    EXPECT_EQ(m.inherit_parent[3], 0);
    // Emitter 4 weighs looks 2 and 3 at 5 each, so look 2 gets 5/10.
    EXPECT_FLOAT_EQ(m.look_share[3][1], 0.5f);
    EXPECT_EQ(m.emitter_uses_look[2][2], 1);
    // Modifiers: Force 2, Collider 3, then the Displacement; the fluid acts
    // only on a removed emitter and is off the board, but has flow.
    EXPECT_EQ(m.modifier_on_board[ModifierSlotFluid], 0);
    EXPECT_EQ(m.fluid_has_flow, 1);
    // Dimming does not depend on being on the board: the fluid has flow from FlowY, so it is not
    // dimmed even without a row.
    EXPECT_EQ(m.modifier_dimmed[ModifierSlotFluid], 0);
    EXPECT_EQ(m.modifier_row_count, 4);
    EXPECT_EQ(m.modifier_row_to_slot[0], ModifierSlotForce2);
    EXPECT_EQ(m.modifier_row_to_slot[1], ModifierSlotZone3);
    EXPECT_EQ(m.modifier_row_to_slot[2], ModifierSlotCollider3);
    EXPECT_EQ(m.modifier_row_to_slot[3], ModifierSlotDisplacement);
    // Force, zone and collider form the first group, and the displacement follows in row 3.
    EXPECT_EQ(m.modifier_first_group_rows, 3);
    // The label shows whole numbers, so 35.4 appears as 35.
    EXPECT_STREQ(m.modifier_label[ModifierSlotForce2], "X 35");
    EXPECT_EQ(m.modifier_linked_mask[ModifierSlotZone3], 0b0101);
    EXPECT_EQ(m.modifier_linked_mask[ModifierSlotForce2], 0b1000);
    EXPECT_EQ(m.free_modifier_kinds, 0b11101);  // the one displacement slot is taken
}

}  // namespace
