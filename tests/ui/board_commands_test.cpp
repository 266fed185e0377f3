// The board's commands: what each writes, its undo name, one undo step that
// takes back every stream, the board record and any deleted null, and the
// board counter raised once per command.
#include <cmath>
#include <functional>
#include <map>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "params/param_index.h"
#include "params/param_setup.h"
#include "ui/board_commands.h"
#include "ui/board_writes.h"

namespace {

// Runs the board's commands against a headless host and compares the host's streams, undo history
// and board counter before and after. A test first writes the streams it starts from, then hands a
// body to Command, which wraps the board event's arguments in a BoardCommand and passes on the
// edit scope. OneStep surrounds that call with snapshots, the test's own checks, one undo and one
// redo, so it ends in the state the command left and the next step in a test builds on it.
// NothingHappens is the counterpart for calls that must be refused. Values are read back from the
// host, not from the command.
class BoardCommands : public BoardInstance {
protected:
    using Body = std::function<void(const BoardCommand&, EffectEditScope*)>;

    // Runs one command as a board event does.
    void Command(const Body& body)
    {
        Run([&](PF_ParamDef** p, SuiteHolder& s, const BoardModel& model, EffectEditScope* scope) {
            // The command holds pointers to the callback's own arguments, so it is good only while
            // the body runs; a body must not keep it for later.
            const BoardCommand c{&host.in_data(), &host.out_data(), p, &s, &model};
            body(c, scope);
        });
    }
    // Runs a command that must be one undo step named `name`, raising the
    // board counter by one; one undo brings every stream back.
    void OneStep(const char* name, const Body& body, const std::function<void()>& check)
    {
        const std::vector<std::string> before = Streams();
        // The counter, step count and streams are all read before the command, because the checks
        // compare against them and not against fixed numbers. That lets a test call OneStep
        // several times in a row.
        const A_u_long counter = Board().change_counter;
        const size_t steps = host.undo().UndoNames().size();
        Command(body);
        // The caller's checks run here, before the undo, so they see the state straight after the
        // command, including the host's UI updates and the current selection.
        check();
        EXPECT_EQ(Board().change_counter, counter + 1) << name;
        const std::vector<std::string> names = host.undo().UndoNames();
        // The assertion guards names.back() below, which must not be called on an empty list. A
        // failed ASSERT leaves OneStep but not the test, so later steps then run from whatever
        // state this one reached.
        ASSERT_EQ(names.size(), steps + 1) << name;
        EXPECT_EQ(names.back(), name);
        // Taken before the undo so that the redo can be held to the exact state the command
        // produced. The redo also puts the host back there for the next step.
        const std::vector<std::string> after = Streams();
        ASSERT_TRUE(host.undo().Undo());
        EXPECT_EQ(Streams(), before) << name << ": one undo restores every stream";
        ASSERT_TRUE(host.undo().Redo());
        EXPECT_EQ(Streams(), after) << name;
    }
    void NothingHappens(const Body& body)
    {
        const std::vector<std::string> before = Streams();
        const size_t steps = host.undo().UndoNames().size();
        // The log of opened undo groups is compared apart from the list of undo names, so a
        // refused command must neither add a step nor open a group.
        const size_t groups = host.utility().undo_groups.size();
        Command(body);
        EXPECT_EQ(Streams(), before);
        EXPECT_EQ(host.undo().UndoNames().size(), steps);
        EXPECT_EQ(host.utility().undo_groups.size(), groups);
    }
    A_u_long Mask(A_long popup_index) { return MaskFromPopupValue(A_long(Value(popup_index))); }
    void Emitters(A_long count, A_u_long removed)
    {
        Set(EmitterCount, count);
        // The stored popup value is one more than the mask, because popup entries count from 1: no
        // removals is stored as 1, and 0b001 as 2. Mask turns a stored value back into bits.
        Set(RemovedEmitters, removed + 1);
    }
};

TEST_F(BoardCommands, CountsAndMasksFollowRemovalsAndAdditions)
{
    Set(LookCount, 2);
    Emitters(3, 0);
    // The rows run in order on one board, each starting where the last ended. The count is the
    // highest slot in use plus one, holes included, not the number of emitters shown. From three
    // emitters, removing slot 1 leaves count 3 and mask 0b010; removing slot 2 then drops the
    // count past the hole to 1 and clears the mask. A slot of -1 marks an add row, which does not
    // read it.
    const struct Step {
        const char* what;
        bool add;
        A_long slot;
        A_long count;
        A_u_long removed;
        const char* undo_name;
    } steps[] = {
        {"remove emitter 2 of 3", false, 1, 3, 0b010, "Remove Emitter"},
        {"remove the highest, dropping the trailing removed ones", false, 2, 1, 0, "Remove Emitter"},
        {"add reuses the lowest free slot", true, -1, 2, 0, "Add Emitter"},
        {"add again", true, -1, 3, 0, "Add Emitter"},
        {"remove the first", false, 0, 3, 0b001, "Remove Emitter"},
        {"add fills the hole", true, -1, 3, 0, "Add Emitter"},
        {"remove the highest of three", false, 2, 2, 0, "Remove Emitter"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        OneStep(s.undo_name,
                [&](const BoardCommand& c, EffectEditScope* scope) {
                    // The flag picks the kind of row: false works on emitters and true on looks,
                    // here and in RemoveEmitterOrLook.
                    if (s.add) AddEmitterOrLook(c, scope, false);
                    else RemoveEmitterOrLook(c, scope, false, s.slot);
                },
                [&] {
                    EXPECT_EQ(Value(EmitterCount), s.count);
                    EXPECT_EQ(Mask(RemovedEmitters), s.removed);
                });
    }
    // The last emitter left is never removed.
    Emitters(1, 0);
    NothingHappens([](const BoardCommand& c, EffectEditScope* scope) { RemoveEmitterOrLook(c, scope, false, 0); });
}

TEST_F(BoardCommands, AnAddedRowComesLastAndANewEmitterUsesNoLook)
{
    Emitters(3, 0b001);  // emitters 2 and 3 shown, in this order
    BoardRecord orders;
    InitDefaultBoard(&orders);
    // The array is indexed by emitter slot and holds a rank, the lower rank being the higher row.
    // Rank 1 therefore puts slot 2 above slot 1 with its rank 5. The ranks may have gaps; the add
    // below is expected to renumber them.
    orders.emitter_order[1] = 5;
    orders.emitter_order[2] = 1;  // rows: emitter 3, emitter 2
    SetRecord(AssemblyBoard, orders);
    OneStep("Add Emitter", [](const BoardCommand& c, EffectEditScope* s) { AddEmitterOrLook(c, s, false); },
            [&] {
                EXPECT_EQ(Value(EmitterCount), 3);
                EXPECT_EQ(Mask(RemovedEmitters), 0u);
                const BoardRecord b = Board();
                // Ranks 1 and 5 become 0 and 1 with their order kept, and the refilled slot 0 gets
                // rank 2. Reusing the lowest slot thus does not bring back a place at the top.
                EXPECT_EQ(b.emitter_order[2], 0);
                EXPECT_EQ(b.emitter_order[1], 1);
                EXPECT_EQ(b.emitter_order[0], 2);  // the new row last
                // A zero weight for every look means that the new emitter starts unlinked, even
                // though its slot was used before.
                for (float w : Mix(0).weight) EXPECT_EQ(w, 0);
            });
    OneStep("Add Look", [](const BoardCommand& c, EffectEditScope* s) { AddEmitterOrLook(c, s, true); },
            [&] { EXPECT_EQ(Value(LookCount), 2); });
}

TEST_F(BoardCommands, RemovingAnEmitterResetsItsGroupAndFreesItsOffspring)
{
    Emitters(3, 0);
    const A_long rate = EmitterParamIndex(0, EmitterRate);
    Set(rate, 123);
    ASSERT_TRUE(host.params().AddKeyframe(rate, 24, 24, headless::ParamValue{{50}}));
    ASSERT_TRUE(host.params().SetExpression(EmitterParamIndex(0, EmitterPosition), "value", true));
    // Emitter 2 is an offspring of emitter 1 ("Parent" 1 names the first of
    // the other three); emitter 3 is an offspring of emitter 2.
    Set(EmitterParamIndex(1, EmitterEmitsFrom), 6);
    Set(EmitterParamIndex(1, EmitterParent), 1);
    Set(EmitterParamIndex(2, EmitterEmitsFrom), 6);
    // The "Parent" popup leaves out the emitter it belongs to. For emitter 3 the choices are 1, 2
    // and 4, so value 2 names emitter 2, while value 1 on emitter 2 names emitter 1.
    Set(EmitterParamIndex(2, EmitterParent), 2);
    const double parent_default = ParamDefTable[EmitterParamIndex(1, EmitterParent)].u.pd.dephault;
    OneStep("Remove Emitter", [](const BoardCommand& c, EffectEditScope* s) { RemoveEmitterOrLook(c, s, false, 0); },
            [&] {
                EXPECT_EQ(Mask(RemovedEmitters), 0b001u);
                // The reset covers more than the value: the keyframe and the expression set above
                // must go too, or they would go on driving the stream after the default was
                // written.
                EXPECT_EQ(Value(rate), ParamDefTable[rate].u.fs_d.dephault);
                EXPECT_TRUE(host.params().param(rate)->keys.empty());
                EXPECT_FALSE(host.params().param(EmitterParamIndex(0, EmitterPosition))->expression_enabled);
                // Freeing an offspring sets both streams, the source back to entry 1 and the
                // parent to its declared default. This reaches direct children alone: emitter 3
                // hangs from emitter 2, which is still there, so its link stays.
                EXPECT_EQ(Value(EmitterParamIndex(1, EmitterEmitsFrom)), 1);
                EXPECT_EQ(Value(EmitterParamIndex(1, EmitterParent)), parent_default);
                EXPECT_EQ(Value(EmitterParamIndex(2, EmitterEmitsFrom)), 6);  // not a child of emitter 1
                EXPECT_EQ(Value(EmitterParamIndex(2, EmitterParent)), 2);
            });
    // The earliest group in the log must carry the command's name, so a group opened ahead of it,
    // for the resets or the freed offspring, would show up here.
    EXPECT_EQ(host.utility().undo_groups.front(), "Remove Emitter");
}

TEST_F(BoardCommands, RemovingALookTakesItOutOfEveryEmitter)
{
    Set(LookCount, 3);
    Emitters(2, 0);
    Set(EmitterParamIndex(0, EmitterParentParticle), PopupValueFromMask(0b010));  // look 2 alone
    Set(EmitterParamIndex(1, EmitterParentParticle), PopupValueFromMask(0b011));
    MixRecord mix;
    InitDefaultMix(&mix);
    mix.weight[1] = 2;
    SetRecord(EmitterParamIndex(1, EmitterSetParticles), mix);
    OneStep("Remove Look", [](const BoardCommand& c, EffectEditScope* s) { RemoveEmitterOrLook(c, s, true, 1); },
            [&] {
                // The count stays 3 because look 3 is still in use above the removed one; look 2
                // becomes a hole, bit 1 of the mask.
                EXPECT_EQ(Value(LookCount), 3);
                EXPECT_EQ(Mask(RemovedLooks), 0b010u);
                // Taking look 2 out of 0b010 would leave no look at all, so the popup goes to its
                // "all" entry instead. Emitter 2 had 0b011 and simply keeps 0b001.
                EXPECT_EQ(Value(EmitterParamIndex(0, EmitterParentParticle)), MaskPopupAll);
                EXPECT_EQ(Mask(EmitterParamIndex(1, EmitterParentParticle)), 0b001u);
                // The weight of 2 on the removed look goes to zero, while the link to look 1 in
                // the same mix is left alone.
                EXPECT_EQ(Mix(1).weight[1], 0);
                EXPECT_EQ(Mix(1).weight[0], 1);
            });
}

TEST_F(BoardCommands, ModifiersComeAndGo)
{
    const A_long force1 = ModifierSlotForce1;
    OneStep("Add Modifier", [](const BoardCommand& c, EffectEditScope*) { AddModifier(c, ModifierKindForce); },
            [&] {
                // The shift binds tighter than the &, so this tests the single bit of the slot.
                // Adding a modifier must both set that bit and switch the slot's activate stream
                // on.
                EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)) >> force1 & 1, 1u);
                EXPECT_EQ(Value(ModifierSlotTable[force1].activate), 1);
            });
    // The caller names a kind, not a slot. With force 1 taken by the step before, the second add
    // lands in force 2.
    OneStep("Add Modifier", [](const BoardCommand& c, EffectEditScope*) { AddModifier(c, ModifierKindForce); },
            [&] { EXPECT_EQ(Value(ModifierSlotTable[ModifierSlotForce2].activate), 1); });

    // A collider in "Flow Around" leaves it too, in the same step.
    const A_long collider = ModifierSlotCollider2;
    // This overwrites the mask, so the two forces added above are off the board from here on, and
    // the check after the removal can compare the whole mask with collider 1's bit.
    Set(AddedModifiers, double((1u << collider) | (1u << ModifierSlotCollider1)));
    Set(ModifierSlotTable[collider].activate, 1);
    // Bit 0 stands for collider 1 and bit 1 for collider 2, so removing collider 2 must turn
    // 0b0011 into 0b0001.
    Set(FlowAround, PopupValueFromMask(0b0011));
    const A_long restitution = ColliderParamIndex(1, ColliderRestitution);
    Set(restitution, 0.25);
    ASSERT_TRUE(host.params().SetExpression(restitution, "time", true));
    OneStep("Remove Modifier", [&](const BoardCommand& c, EffectEditScope* s) { RemoveModifier(c, s, collider); },
            [&] {
                EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)), 1u << ModifierSlotCollider1);
                EXPECT_EQ(Mask(FlowAround), 0b0001u);
                EXPECT_EQ(Value(restitution), ParamDefTable[restitution].u.fs_d.dephault);
                EXPECT_EQ(host.params().param(restitution)->expression, "");
            });
    // A modifier not on the board, and slots out of range, change nothing.
    NothingHappens([](const BoardCommand& c, EffectEditScope* s) {
        // These calls share one command, so a failure tells that one of them wrote something but
        // not which. Take them apart to find it.
        RemoveModifier(c, s, ModifierSlotZone3);
        RemoveModifier(c, s, -1);
        RemoveModifier(c, s, 12);
        AddModifier(c, -1);
        AddModifier(c, 5);
        LinkModifier(c, -1, 0, true);
        LinkModifier(c, 0, -1, true);
        RemoveEmitterOrLook(c, s, false, -1);
        RemoveEmitterOrLook(c, s, true, 4);
        ConnectOffspring(c, -1, 0);
        // Here parent and child are the same slot; an emitter cannot become its own offspring.
        ConnectOffspring(c, 1, 1);
        ToggleEmitterActive(c, -2);
        ToggleModifierActive(c, 99);
    });
}

// The Effect Controls follow the board: an added item's hidden group is
// shown, twisted closed and selected, a removed item's group hidden again;
// the visibility changes leave the one undo step as it was.
TEST_F(BoardCommands, AddedGroupsAreShownAndSelectedAndRemovedOnesHidden)
{
    // Clears the selection first, so the CurrentSolo checks below see what the commands select and
    // not a leftover.
    ResetSoloSelection();
    Emitters(2, 0);
    Set(LookCount, 1);
    // Each row pairs an add with the removal of the slot that add must pick. With two emitters and
    // one look on the board, the next free slots are emitter slot 2 and look slot 1, so changing
    // the setup above means changing the indices here. The member is a parameter inside the group,
    // used to see that the contents are revealed along with the header.
    const struct Item {
        const char* what;
        A_long first, last, member;
        A_long kind, index;
        const char* add_name;
        const char* remove_name;
        Body add, remove;
    } items[] = {
        {"emitter 3", EmitterGroupStart(2), EmitterGroupEnd(2), EmitterParamIndex(2, EmitterRate), SoloEmitterKind, 2,
         "Add Emitter", "Remove Emitter", [](const BoardCommand& c, EffectEditScope* s) { AddEmitterOrLook(c, s, false); },
         [](const BoardCommand& c, EffectEditScope* s) { RemoveEmitterOrLook(c, s, false, 2); }},
        {"look 2", LookGroupStart(1), LookGroupEnd(1), LookParamIndex(1, LookOpacity), SoloLookKind, 1, "Add Look",
         "Remove Look", [](const BoardCommand& c, EffectEditScope* s) { AddEmitterOrLook(c, s, true); },
         [](const BoardCommand& c, EffectEditScope* s) { RemoveEmitterOrLook(c, s, true, 1); }},
        {"force 1", ModifierSlotTable[ModifierSlotForce1].group_first, ModifierSlotTable[ModifierSlotForce1].group_last,
         ModifierSlotTable[ModifierSlotForce1].activate + 1, SoloModifierKind, ModifierSlotForce1, "Add Modifier",
         "Remove Modifier", [](const BoardCommand& c, EffectEditScope*) { AddModifier(c, ModifierKindForce); },
         [](const BoardCommand& c, EffectEditScope* s) { RemoveModifier(c, s, ModifierSlotForce1); }},
    };
    auto hidden = [&](A_long index) { return (host.params().DynamicFlags(index) & AEGP_DynStreamFlag_HIDDEN) != 0; };
    for (const Item& item : items) {
        SCOPED_TRACE(item.what);
        ASSERT_TRUE(host.params().SetHidden(item.first, true));
        ASSERT_TRUE(host.params().SetHidden(item.member, true));
        // Drops earlier updates so that the loop in the check sees those of the add. The check
        // runs before OneStep's undo and redo, so theirs are not mixed in either.
        host.params().ClearUiUpdates();
        OneStep(item.add_name, item.add, [&] {
            EXPECT_FALSE(hidden(item.first));
            EXPECT_FALSE(hidden(item.member));
            EXPECT_EQ(CurrentSolo.kind, item.kind);
            EXPECT_EQ(CurrentSolo.index, item.index);
            // A later update for the same index overrides an earlier one, so the last state sent
            // to the panel is what counts. Without any update both flags stay false.
            bool collapsed = false, board_opened = false;
            for (const auto& u : host.params().ui_updates()) {
                if (u.index == item.first) collapsed = (u.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0;
                if (u.index == AssemblyBoard) board_opened = !(u.flags & PF_ParamFlag_COLLAPSE_TWIRLY);
            }
            EXPECT_TRUE(collapsed) << "the revealed group comes twisted closed";
            // The modifier's reveal runs in a scope of its own, which lays the
            // panel out again; the board's click does that for the others.
            EXPECT_EQ(board_opened, item.kind == SoloModifierKind);
        });
        // This depends on the redo at the end of the add step, which leaves the item on the board
        // to be removed.
        OneStep(item.remove_name, item.remove, [&] { EXPECT_TRUE(hidden(item.first)); });
    }
}

TEST_F(BoardCommands, WithAutoSoloTheAddedItemIsTheOnlyGroupShown)
{
    ResetSoloSelection();
    SetAutoSolo(true);
    Set(LookCount, 1);
    auto hidden = [&](A_long index) { return (host.params().DynamicFlags(index) & AEGP_DynStreamFlag_HIDDEN) != 0; };
    // The look about to be added starts hidden, so finding it visible afterwards proves that the
    // add revealed it.
    ASSERT_TRUE(host.params().SetHidden(LookGroupStart(1), true));
    OneStep("Add Look", [](const BoardCommand& c, EffectEditScope* s) { AddEmitterOrLook(c, s, true); }, [&] {
        EXPECT_FALSE(hidden(LookGroupStart(1)));
        // The test hid neither look 1 nor emitter 1 itself; soloing the new look is expected to
        // hide them.
        EXPECT_TRUE(hidden(LookGroupStart(0)));
        EXPECT_TRUE(hidden(EmitterGroupStart(0)));
        EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
        EXPECT_EQ(CurrentSolo.index, 1);
    });
    const ModifierSlotInfo& zone = ModifierSlotTable[ModifierSlotZone1];
    ASSERT_TRUE(host.params().SetHidden(zone.group_first, true));
    OneStep("Add Modifier", [](const BoardCommand& c, EffectEditScope*) { AddModifier(c, ModifierKindZone); }, [&] {
        EXPECT_FALSE(hidden(zone.group_first));
        // Look 2 was the group shown after the previous step, so the solo has to move: the new
        // zone is revealed and the earlier choice is hidden in the same step.
        EXPECT_TRUE(hidden(LookGroupStart(1)));
        EXPECT_TRUE(hidden(ModifierSlotTable[ModifierSlotForce1].group_first));
        EXPECT_EQ(CurrentSolo.kind, SoloModifierKind);
        EXPECT_EQ(CurrentSolo.index, ModifierSlotZone1);
    });
}

TEST_F(BoardCommands, ConnectingOffspringIsOneStepAndNestsTheRow)
{
    Emitters(3, 0);
    // The parent slot comes first and the child slot second, so this hangs emitter 3 from emitter
    // 1.
    OneStep("Connect Offspring", [](const BoardCommand& c, EffectEditScope*) { ConnectOffspring(c, 0, 2); },
            [&] {
                EXPECT_EQ(Value(EmitterParamIndex(2, EmitterParent)), 1);  // emitter 1, first of the others
                EXPECT_EQ(Value(EmitterParamIndex(2, EmitterEmitsFrom)), 6);
                const BoardRecord b = Board();
                // The child's row moves to just below its parent: emitter 1 keeps rank 0, emitter
                // 3 takes rank 1 and emitter 2 is pushed down to rank 2.
                EXPECT_EQ(b.emitter_order[0], 0);
                EXPECT_EQ(b.emitter_order[2], 1);
                EXPECT_EQ(b.emitter_order[1], 2);
            });
    // Emitter 2 under emitter 3: for emitter 2 the others are 1, 3 and 4, so emitter 3 is "Parent" 2.
    OneStep("Connect Offspring", [](const BoardCommand& c, EffectEditScope*) { ConnectOffspring(c, 2, 1); },
            [&] { EXPECT_EQ(Value(EmitterParamIndex(1, EmitterParent)), 2); });
}

TEST_F(BoardCommands, LinksAndToggles)
{
    Emitters(2, 0);
    const A_long slot = ModifierSlotZone1;
    const A_long affected = ModifierSlotTable[slot].affected_emitters;
    // The zone starts with its activate stream on but without its bit in this mask. The check
    // after the last unlink expects the bit, so the link commands in between have to write it.
    Set(AddedModifiers, 0);
    Set(ModifierSlotTable[slot].activate, 1);
    Set(affected, PopupValueFromMask(0b01));
    // The steps from here pass the mask along: 0b01 becomes 0b11, then 0b01, then 0, then 0b10.
    // Moving or dropping one changes what the next must expect.
    OneStep("Link Modifier", [&](const BoardCommand& c, EffectEditScope*) { LinkModifierByDrop(c, slot, 1); },
            [&] { EXPECT_EQ(Mask(affected), 0b11u); });
    OneStep("Unlink Modifier", [&](const BoardCommand& c, EffectEditScope*) { LinkModifier(c, slot, 1, false); },
            [&] { EXPECT_EQ(Mask(affected), 0b01u); });
    // Unlinking the last active emitter keeps the modifier on the board.
    OneStep("Unlink Modifier", [&](const BoardCommand& c, EffectEditScope*) { LinkModifier(c, slot, 0, false); },
            [&] {
                // An empty mask is kept as empty here. The look popup of an emitter behaves
                // differently and turns to "all" when its last look is removed.
                EXPECT_EQ(Mask(affected), 0u);
                EXPECT_EQ(AddedModifiersMask(Value(AddedModifiers)), 1u << slot);
            });
    OneStep("Link Modifier", [&](const BoardCommand& c, EffectEditScope*) { LinkModifier(c, slot, 1, true); },
            [&] { EXPECT_EQ(Mask(affected), 0b10u); });
    OneStep("Emitter Active", [](const BoardCommand& c, EffectEditScope*) { ToggleEmitterActive(c, 1); },
            [&] { EXPECT_EQ(Value(EmitterParamIndex(1, EmitterActivate)), 0); });
    OneStep("Modifier Active", [&](const BoardCommand& c, EffectEditScope*) { ToggleModifierActive(c, slot); },
            [&] { EXPECT_EQ(Value(ModifierSlotTable[slot].activate), 0); });

    // Look links are in-place edits of the mix: no undo step, the board touched once.
    Set(LookCount, 2);
    // Clears the steps recorded above, so the empty list at the end of the test speaks for both
    // look commands. They go through Command because OneStep insists on a new undo step.
    host.undo().Forget();
    const A_u_long counter = Board().change_counter;
    // The look comes first and the emitter second: look slot 1 on emitter slot 0 is weight[1] of
    // Mix(0). Linking gives it weight 1 and unlinking sets it back to 0.
    Command([](const BoardCommand& c, EffectEditScope*) { LinkLookByDrop(c, 1, 0); });
    EXPECT_EQ(Mix(0).weight[1], 1);
    EXPECT_EQ(Board().change_counter, counter + 1);
    Command([](const BoardCommand& c, EffectEditScope*) { UnlinkLook(c, 1, 0); });
    EXPECT_EQ(Mix(0).weight[1], 0);
    EXPECT_EQ(Board().change_counter, counter + 2);
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

// Which layer removing emitter 1 deletes, of the layers named like its null.
TEST_F(BoardCommands, RemovingAnEmitterDeletesOnlyItsOwnNull)
{
    headless::Project& p = host.project();
    // For each case setup runs first and keep second, since setup may rename the effect's layer. A
    // null result from setup means that the command must delete no layer.
    const struct Case {
        const char* what;
        std::function<headless::Layer*()> setup;  // the layer that must go, or null
        std::function<headless::Layer*()> keep;   // a layer that must stay
    } cases[] = {
        {"its own null", [&] { return p.AddNull(comp, "Solid 1 Emitter 1"); }, [&] { return solid; }},
        {"a user's solid of the same name", [] { return nullptr; },
         [&] { return p.AddSolid(comp, "Solid 1 Emitter 1", 4, 4, {1, 1, 1, 1}); }},
        {"another instance's null", [] { return nullptr; }, [&] { return p.AddNull(comp, "Solid 2 Emitter 1"); }},
        {"the emitter's other null", [] { return nullptr; }, [&] { return p.AddNull(comp, "Solid 1 Emitter 2"); }},
        {"a name cut to fit is the effect's own layer",
         [&] {
             // The name looked for is the layer's name plus " Emitter 1", cut at 255 characters.
             // With 255 characters already used, the cut removes the whole suffix and leaves the
             // name of the effect's own layer, which must survive.
             solid->name = std::string(255, 'n');
             return nullptr;
         },
         [&] { return solid; }},
        {"a null of a cut name",
         [&] {
             // 250 characters plus the 10 of " Emitter 1" make 260, and the cut to 255 leaves "
             // Emit". The emitter number is lost, so such a null could belong to any emitter and
             // has to stay.
             solid->name = std::string(250, 'n');
             return nullptr;
         },
         [&] { return p.AddNull(comp, std::string(250, 'n') + " Emit"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Emitters(2, 0);
        headless::Layer* gone = c.setup();
        headless::Layer* keep = c.keep();
        // Counted after both layers exist, so the difference in the check comes from the command
        // alone.
        const size_t layers = comp->layers.size();
        OneStep("Remove Emitter", [](const BoardCommand& b, EffectEditScope* s) { RemoveEmitterOrLook(b, s, false, 0); },
                [&] {
                    EXPECT_EQ(comp->layers.size(), layers - (gone ? 1 : 0));
                    if (gone) {
                        EXPECT_EQ(p.LayerIndex(comp, gone), -1);
                    }
                    EXPECT_GE(p.LayerIndex(comp, keep), 0);
                });
        // The step holds the deleted null: undo brings it back (checked by OneStep's undo).
        ASSERT_TRUE(host.undo().Undo());
        if (gone) {
            // The lookup uses the pointer from before the deletion, so undo has to put back the
            // same layer object and not a copy.
            EXPECT_GE(p.LayerIndex(comp, gone), 0);
            p.DeleteLayer(gone);
        }
        // The rest restores the scene for the next case. The effect's own layer must not be
        // deleted, and its name has to be "Solid 1" again because the names in the table are built
        // on it. The history is cleared last, after the deletions.
        if (keep != solid) p.DeleteLayer(keep);
        solid->name = "Solid 1";
        host.undo().Forget();
    }
}

TEST_F(BoardCommands, EveryParameterKindResetsToItsDeclaredDefault)
{
    // One parameter of each kind, moved away from its default with a keyframe and an expression.
    std::map<PF_ParamType, A_long> first_of;
    // emplace leaves a key that is already there alone, so each kind maps to its lowest index,
    // counting from 2, where the reset below also starts.
    for (A_long i = 2; i < ParamCount; ++i) first_of.emplace(ParamDefTable[i].param_type, i);
    const A_long gradient = LookParamIndex(0, LookColorGradient);
    // Arbitrary data holds records of several types, so the entry is pointed at a gradient, the
    // type written and read back below.
    first_of[PF_Param_ARBITRARY_DATA] = gradient;
    headless::Layer* other = host.project().AddSolid(comp, "Other", 8, 8, {1, 1, 1, 1});
    for (const auto& [type, index] : first_of) {
        const PF_ParamDef& def = ParamDefTable[index];
        switch (type) {
        case PF_Param_POINT_3D: ASSERT_TRUE(host.params().SetPoint(index, 1, 2, 3)); break;
        case PF_Param_COLOR: ASSERT_TRUE(host.params().SetColor(index, 1, 0.5, 0.25, 0)); break;
        case PF_Param_LAYER: Set(index, other->id); break;
        case PF_Param_ARBITRARY_DATA: {
            GradientRecord g;
            InitDefaultGradient(&g);
            g.count = 3;
            g.position[1] = 0.5f;
            g.position[2] = 1;
            SetRecord(index, g);
            break;
        }
        // The new value is picked to differ from the default whatever that is: a checkbox is
        // flipped, and a popup goes to 2 if its default is 1 and to 1 otherwise.
        case PF_Param_CHECKBOX: Set(index, def.u.bd.dephault ? 0 : 1); break;
        case PF_Param_POPUP: Set(index, def.u.pd.dephault == 1 ? 2 : 1); break;
        case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
        // Inside the switch, continue goes on with the loop and so also skips the expression
        // below; groups and buttons have no value to move.
        case PF_Param_BUTTON: continue;
        default: Set(index, 3); break;
        }
        if (type != PF_Param_LAYER && type != PF_Param_ARBITRARY_DATA) {
            ASSERT_TRUE(host.params().SetExpression(index, "value", true));
        }
    }
    Run([&](PF_ParamDef**, SuiteHolder& s, const BoardModel&, EffectEditScope* scope) {
        // The range includes its last index, hence ParamCount - 1. It runs over group markers and
        // buttons as well, so the reset has to cope with kinds that hold no value.
        ResetParamRange(&host.in_data(), s, *scope, 2, ParamCount - 1);
    });
    for (const auto& [type, index] : first_of) {
        SCOPED_TRACE(testing::Message() << "kind " << type << ", index " << index);
        const PF_ParamDefUnion& u = ParamDefTable[index].u;
        const headless::ParamValue v = host.params().StaticValue(index);
        EXPECT_EQ(host.params().param(index)->expression, "");
        EXPECT_TRUE(host.params().param(index)->keys.empty());
        switch (type) {
        case PF_Param_SLIDER: EXPECT_EQ(v.v[0], u.sd.dephault); break;
        // Angle defaults are 16.16 fixed point while the stream holds degrees: a default of
        // 5898240 reads as 90.
        case PF_Param_ANGLE: EXPECT_EQ(v.v[0], u.ad.dephault / 65536.0); break;
        case PF_Param_CHECKBOX: EXPECT_EQ(v.v[0], u.bd.dephault ? 1 : 0); break;
        case PF_Param_POPUP: EXPECT_EQ(v.v[0], u.pd.dephault); break;
        case PF_Param_FLOAT_SLIDER: EXPECT_EQ(v.v[0], u.fs_d.dephault); break;
        case PF_Param_COLOR:
            EXPECT_EQ(v.v[1], u.cd.dephault.red);  // the host keeps 8-bit channels
            EXPECT_EQ(v.v[3], u.cd.dephault.blue);
            break;
        // Id 0 means that no layer is chosen, so the link to the extra solid set above must be
        // gone.
        case PF_Param_LAYER: EXPECT_EQ(host.params().LayerIdAt(index, 0), 0); break;
        case PF_Param_POINT_3D:  // percent of the effect layer's 1000 x 500 source
            // The declared default is a percentage and the stream holds pixels: 50 gives 500
            // across and 250 down. The z default is compared as it is, with no scaling.
            EXPECT_DOUBLE_EQ(v.v[0], u.point3d_d.x_dephault * 0.01 * 1000);
            EXPECT_DOUBLE_EQ(v.v[1], u.point3d_d.y_dephault * 0.01 * 500);
            EXPECT_EQ(v.v[2], u.point3d_d.z_dephault);
            break;
        case PF_Param_ARBITRARY_DATA: {
            // The record written above had three stops, so a count of two shows that the default
            // gradient replaced it.
            EXPECT_EQ(RecordOf<GradientRecord>(index).count, 2u);
            break;
        }
        default: break;
        }
    }
}

}  // namespace
