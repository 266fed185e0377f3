// The board's write operations: undoable stream writes with the board
// record, in-place edits of the event's array, and the update that runs on
// the array with values put in.
#include <cmath>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "params/param_index.h"
#include "ui/board_writes.h"

namespace {

using BoardWrites = BoardInstance;

TEST_F(BoardWrites, UndoableWritesSkipNegativeIndicesAndAlwaysRaiseTheCounter)
{
    const A_long indices[3] = {Seed, -4, EmitterCount};
    const double values[3] = {77, 1, 3};
    BoardRecord orders;
    InitDefaultBoard(&orders);
    orders.look_order[0] = 5;
    Run([&](PF_ParamDef**, SuiteHolder& s, const BoardModel&, EffectEditScope*) {
        SetParamsUndoable(&host.in_data(), s, indices, values, 3, "Add Emitter", &orders);
    });
    EXPECT_EQ(Value(Seed), 77);
    EXPECT_EQ(Value(EmitterCount), 3);
    EXPECT_EQ(Board().change_counter, 1u);
    EXPECT_EQ(Board().look_order[0], 5);
    EXPECT_EQ(host.utility().undo_groups, std::vector<std::string>{"Add Emitter"});
    // The record and the values are one step.
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_EQ(Board().change_counter, 0u);
    EXPECT_FALSE(host.params().IsSet(Seed));
}

TEST_F(BoardWrites, WithoutAnEffectReferenceNothingIsWritten)
{
    host.streams().give_null_refs = true;
    const A_long index = Seed;
    const double value = 77;
    Run([&](PF_ParamDef**, SuiteHolder& s, const BoardModel&, EffectEditScope*) {
        SetParamsUndoable(&host.in_data(), s, &index, &value, 1, "Emitter Active", nullptr);
    });
    EXPECT_FALSE(host.params().IsSet(Seed));
    EXPECT_TRUE(host.utility().undo_groups.empty());
}

TEST_F(BoardWrites, ADamagedRecordIsRewrittenFromTheDefault)
{
    BoardRecord damaged;
    InitDefaultBoard(&damaged);
    damaged.tag = 0;
    damaged.change_counter = 41;
    damaged.emitter_order[0] = 9;
    SetRecord(AssemblyBoard, damaged);
    Run([&](PF_ParamDef**, SuiteHolder& s, const BoardModel&, EffectEditScope* e) {
        WriteBoardRecord(s, e->effect, nullptr);
    });
    const BoardRecord b = Board();
    EXPECT_TRUE(BoardAccepted(b));
    EXPECT_EQ(b.change_counter, 1u);
    EXPECT_EQ(b.emitter_order[0], 0);
}

TEST_F(BoardWrites, InPlaceEditsFlagTheirParametersAndTouchTheBoard)
{
    BoardRecord orders;
    InitDefaultBoard(&orders);
    orders.emitter_order[2] = 0;
    orders.emitter_order[0] = 2;
    MixRecord mix;
    InitDefaultMix(&mix);
    mix.weight[2] = 5000;  // normalised into range
    Run([&](PF_ParamDef** p, SuiteHolder&, const BoardModel&, EffectEditScope*) {
        StoreBoardOrders(p, orders);
        EXPECT_EQ(p[AssemblyBoard]->uu.change_flags, 0) << "orders alone are not a change";
        StoreMixParam(&host.in_data(), p, EmitterParamIndex(1, EmitterSetParticles), mix);
        EXPECT_EQ(p[EmitterParamIndex(1, EmitterSetParticles)]->uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
        EXPECT_EQ(p[AssemblyBoard]->uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
        StoreMixParam(&host.in_data(), p, -1, mix);
        StoreMixParam(&host.in_data(), p, Seed, mix);  // not a record: left alone
    });
    EXPECT_EQ(Board().emitter_order[0], 2);
    EXPECT_EQ(Board().change_counter, 1u);
    EXPECT_EQ(Mix(1).weight[2], kMixMaxWeight);
    EXPECT_EQ(Value(Seed), host.params().StaticValue(Seed).v[0]);
}

TEST_F(BoardWrites, TheUpdateSeesAtMostFourValuesAndTheArrayComesBackUnchanged)
{
    // The update shows the groups of the emitters and looks the array counts:
    // it sees three emitters (2.6 rounded), and not the fifth value's three looks.
    Set(EmitterCount, 1);
    Set(LookCount, 1);
    auto hidden = [&](A_long index) { return host.params().param(index)->hidden; };
    const A_long indices[5] = {EmitterParamIndex(0, EmitterActivate), EmitterCount, AddedModifiers, Seed, LookCount};
    const double values[5] = {std::nan(""), 2.6, 12, 5, 3};
    Run([&](PF_ParamDef** p, SuiteHolder&, const BoardModel&, EffectEditScope*) {
        const PF_ParamDefUnion before = p[EmitterCount]->u;
        ApplyValuesAndUpdateUi(&host.in_data(), &host.out_data(), p, indices, values, 5);
        EXPECT_EQ(std::memcmp(&p[EmitterCount]->u, &before, sizeof before), 0);
        EXPECT_FALSE(hidden(EmitterGroupStart(2)));
        EXPECT_TRUE(hidden(EmitterGroupStart(3)));
        EXPECT_TRUE(hidden(LookGroupStart(1)));
        // A pair with a negative index is not applied at all.
        ApplyTwoValuesAndUpdateUi(&host.in_data(), &host.out_data(), p, -1, 1, EmitterCount, 4);
        EXPECT_TRUE(hidden(EmitterGroupStart(3)));
    });
    EXPECT_TRUE(host.undo().UndoNames().empty());
}

}  // namespace
