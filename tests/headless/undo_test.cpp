// The host's undo groups: nested groups make one user step named by the
// outermost, holding every stream value, keyframe, expression and layer
// changed inside; undo and redo put them back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless/host.h"
#include "params/param_index.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "records/board_record.h"

namespace headless {
namespace {

// Makes changes through the same suites the effect uses, inside undo groups, and then checks the
// host's parameters, layers and undo history directly. The fixture loads the effect, puts it on a
// solid in a composition and acquires the suites; its small writers each open a stream, change it
// and dispose it. Groups must be started and ended in pairs, and a step can be undone only once
// the outermost has ended. Layers are compared by address, so undo and redo must bring back the
// same objects.
template <class Suite>
const Suite* Acquire(Host& host, const char* name, A_long version)
{
    const void* s = nullptr;
    EXPECT_EQ(host.suites().basic()->AcquireSuite(name, version, &s), kSPNoError) << name;
    return static_cast<const Suite*>(s);
}

// Widens each character to one unit, which is right only for ASCII. The closing 0 is needed
// because the suites get a bare pointer and no length.
std::vector<A_u_short> Utf16(const std::string& ascii)
{
    std::vector<A_u_short> units(ascii.begin(), ascii.end());
    units.push_back(0);
    return units;
}

ParamValue Number(double v)
{
    ParamValue p;
    p.v[0] = v;
    return p;
}

// Fixture with a loaded effect placed on a solid. The effect reference taken last in SetUp is
// disposed first in TearDown, because AllDisposed would otherwise count it; a test that opens a
// stream itself must dispose it too.
class UndoGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
        Project& p = host.project();
        comp = p.NewComposition("Main", 1920, 1080, 24, 1, 4);
        // "Top" is added first and stands at index 0, with the effect's own solid below it at
        // index 1.
        top = p.AddSolid(comp, "Top", 10, 10, {1, 1, 1, 1});
        solid = p.AddSolid(comp, "Solid 1", 10, 10, {1, 1, 0, 0});
        // The composition and layer id tell the project where the effect sits; they need the solid
        // made above.
        p.effect().comp = comp;
        p.effect().layer = solid->id;
        util = Acquire<AEGP_UtilitySuite13>(host, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
        iface = Acquire<AEGP_PFInterfaceSuite1>(host, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        streams = Acquire<AEGP_StreamSuite10>(host, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
        keys = Acquire<AEGP_KeyframeSuite5>(host, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5);
        effects = Acquire<AEGP_EffectSuite4>(host, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
        comps = Acquire<AEGP_CompSuite25>(host, kAEGPCompSuite, kAEGPCompSuiteVersion25);
        layers = Acquire<AEGP_LayerSuite14>(host, kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
        ASSERT_EQ(iface->AEGP_GetNewEffectForEffect(1000, host.in_data().effect_ref, &effect), 0);
    }
    void TearDown() override
    {
        effects->AEGP_DisposeEffect(effect);
        EXPECT_TRUE(host.streams().AllDisposed());
    }

    // Each writes one stream of the effect the way the effect does.
    void SetNumber(int index, double v)
    {
        AEGP_StreamRefH s = nullptr;
        ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1000, effect, index, &s), 0);
        AEGP_StreamValue2 value{};
        value.val.one_d = v;
        EXPECT_EQ(streams->AEGP_SetStreamValue(1000, s, &value), 0);
        streams->AEGP_DisposeStream(s);
    }
    void SetExpression(int index, const std::string& text)
    {
        AEGP_StreamRefH s = nullptr;
        ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1000, effect, index, &s), 0);
        EXPECT_EQ(streams->AEGP_SetExpression(1000, s, Utf16(text).data()), 0);
        // The text and its enabled state are set by two calls, so undo has two things to put back,
        // and the tests check both.
        EXPECT_EQ(streams->AEGP_SetExpressionState(1000, s, 1), 0);
        streams->AEGP_DisposeStream(s);
    }
    void DeleteFirstKey(int index)
    {
        AEGP_StreamRefH s = nullptr;
        ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1000, effect, index, &s), 0);
        EXPECT_EQ(keys->AEGP_DeleteKeyframe(s, 0), 0);
        streams->AEGP_DisposeStream(s);
    }
    void SetBoardCounter(A_u_long counter)
    {
        BoardRecord board;
        // The whole record is filled with defaults first, so the counter is the only thing that
        // differs from a default board.
        InitDefaultBoard(&board);
        board.change_counter = counter;
        PF_Handle h = host.handles().New(sizeof board);
        std::memcpy(host.handles().Lock(h), &board, sizeof board);
        host.handles().Unlock(h);
        AEGP_StreamRefH s = nullptr;
        ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1000, effect, AssemblyBoard, &s), 0);
        AEGP_StreamValue2 value{};
        value.val.arbH = h;
        EXPECT_EQ(streams->AEGP_SetStreamValue(1000, s, &value), 0);
        streams->AEGP_DisposeStream(s);
        // The test frees its own handle here and BoardCounter still reads 7 later, so the stream
        // has to hold its own copy.
        host.handles().Dispose(h);
    }
    A_u_long BoardCounter()
    {
        PF_Handle h = host.params().StaticValue(AssemblyBoard).arb;
        BoardRecord board;
        // Copied out while the handle is locked, so nothing refers to the host's memory after the
        // unlock.
        std::memcpy(&board, host.handles().Lock(h), sizeof board);
        host.handles().Unlock(h);
        return board.change_counter;
    }
    double Value(int index) { return host.params().StaticValue(index).v[0]; }
    // A layer handle is the layer's own address, which lets the test turn a handle back into a
    // Layer pointer and compare it.
    AEGP_LayerH H(Layer* l) { return reinterpret_cast<AEGP_LayerH>(l); }

    Host host;
    Composition* comp = nullptr;
    Layer *top = nullptr, *solid = nullptr;
    AEGP_EffectRefH effect = nullptr;
    const AEGP_UtilitySuite13* util = nullptr;
    const AEGP_PFInterfaceSuite1* iface = nullptr;
    const AEGP_StreamSuite10* streams = nullptr;
    const AEGP_KeyframeSuite5* keys = nullptr;
    const AEGP_EffectSuite4* effects = nullptr;
    const AEGP_CompSuite25* comps = nullptr;
    const AEGP_LayerSuite14* layers = nullptr;
};

TEST_F(UndoGroups, NestedGroupsMakeOneStepHoldingEveryChange)
{
    const int rate = EmitterParamIndex(0, EmitterRate);
    const int life = EmitterParamIndex(0, EmitterLifetime);
    // Both keys are made before any group opens, so they belong to the state that undo must return
    // to and not to the step.
    ASSERT_TRUE(host.params().AddKeyframe(life, 0, 24, Number(1)));
    ASSERT_TRUE(host.params().AddKeyframe(life, 24, 24, Number(3)));
    const double rate_before = Value(rate);

    ASSERT_EQ(util->AEGP_StartUndoGroup("Remove Emitter"), 0);
    SetNumber(EmitterCount, 3);
    // The second group opens inside the first. What follows its end, the new null and the deleted
    // layer, is covered by the outer group alone.
    ASSERT_EQ(util->AEGP_StartUndoGroup("Remove Emitter"), 0);
    SetNumber(rate, 250);
    SetExpression(rate, "time * 10");
    DeleteFirstKey(life);
    SetBoardCounter(7);
    ASSERT_EQ(util->AEGP_EndUndoGroup(), 0);
    AEGP_LayerH made = nullptr;
    ASSERT_EQ(comps->AEGP_CreateNullInComp(Utf16("Solid 1 Emitter 1").data(), reinterpret_cast<AEGP_CompH>(comp),
                                           nullptr, &made),
              0);
    ASSERT_EQ(layers->AEGP_SetLayerFlag(made, AEGP_LayerFlag_LAYER_IS_3D, 1), 0);
    ASSERT_EQ(layers->AEGP_DeleteLayer(H(top)), 0);
    // Two groups were started and one has ended, so one is still open.
    EXPECT_EQ(host.undo().depth(), 1);
    EXPECT_TRUE(host.undo().UndoNames().empty());  // not a step while the outer group is open
    ASSERT_EQ(util->AEGP_EndUndoGroup(), 0);

    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Remove Emitter"});
    Layer* null_layer = reinterpret_cast<Layer*>(made);
    // The null goes in above the others and "Top" is deleted, so the order after the step is the
    // null, then the solid.
    const std::vector<Layer*> after = {null_layer, solid};

    ASSERT_TRUE(host.undo().Undo());
    // Undo returns the parameter to never having been set, which is more than giving it its old
    // number back.
    EXPECT_FALSE(host.params().IsSet(EmitterCount));
    EXPECT_EQ(Value(rate), rate_before);
    EXPECT_TRUE(host.params().param(rate)->expression.empty());
    EXPECT_FALSE(host.params().param(rate)->expression_enabled);
    // The deleted key is back: 2 keys before the step, 1 after it, 2 again now.
    EXPECT_EQ(host.params().param(life)->keys.size(), 2u);
    EXPECT_EQ(BoardCounter(), 0u);
    // The null has left the project, but its address must stay good, since the redo below brings
    // back the same object.
    EXPECT_FALSE(host.project().Contains(null_layer));
    ASSERT_EQ(comp->layers.size(), 2u);
    EXPECT_EQ(comp->layers[0].get(), top);  // back in its place, same address and id
    EXPECT_EQ(comp->layers[1].get(), solid);
    EXPECT_EQ(host.undo().RedoNames(), std::vector<std::string>{"Remove Emitter"});

    ASSERT_TRUE(host.undo().Redo());
    EXPECT_EQ(Value(EmitterCount), 3);
    EXPECT_EQ(Value(rate), 250);
    EXPECT_EQ(host.params().param(rate)->expression, "time * 10");
    EXPECT_TRUE(host.params().param(rate)->expression_enabled);
    EXPECT_EQ(host.params().param(life)->keys.size(), 1u);
    EXPECT_EQ(BoardCounter(), 7u);
    ASSERT_EQ(comp->layers.size(), 2u);
    // The same addresses as before the undo: redo puts the kept null back and does not make a new
    // one, so references to it stay usable.
    EXPECT_EQ(comp->layers[0].get(), after[0]);
    EXPECT_EQ(comp->layers[1].get(), after[1]);
    EXPECT_EQ(null_layer->name, "Solid 1 Emitter 1");
    EXPECT_TRUE(null_layer->flags & AEGP_LayerFlag_LAYER_IS_3D);
    EXPECT_FALSE(host.project().Contains(top));
}

TEST_F(UndoGroups, StepsUndoLastFirstAndANewChangeDropsTheRedo)
{
    for (const char* name : {"Add Look", "Add Emitter"}) {
        ASSERT_EQ(util->AEGP_StartUndoGroup(name), 0);
        // Each step changes a different count from 1 to 2, so the values show which step was
        // undone.
        SetNumber(std::string(name) == "Add Look" ? LookCount : EmitterCount, 2);
        ASSERT_EQ(util->AEGP_EndUndoGroup(), 0);
    }
    EXPECT_EQ(host.undo().UndoNames(), (std::vector<std::string>{"Add Look", "Add Emitter"}));
    ASSERT_TRUE(host.undo().Undo());
    // Only the later step is undone: the emitter count is back to 1 and the look count is still 2.
    EXPECT_EQ(Value(EmitterCount), 1);
    EXPECT_EQ(Value(LookCount), 2);
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_EQ(Value(LookCount), 1);
    // With no step left, Undo answers false and changes nothing that a later redo relies on.
    EXPECT_FALSE(host.undo().Undo());
    // The first name is the next to be redone: "Add Look" was undone last, and the Redo below
    // brings it back first.
    EXPECT_EQ(host.undo().RedoNames(), (std::vector<std::string>{"Add Look", "Add Emitter"}));

    ASSERT_TRUE(host.undo().Redo());
    EXPECT_EQ(Value(LookCount), 2);
    // A change outside any group (the user's) leaves nothing to redo.
    ASSERT_TRUE(host.params().SetNumber(Seed, 9));
    // "Add Emitter" was still waiting to be redone; the change to the seed drops it.
    EXPECT_TRUE(host.undo().RedoNames().empty());
    EXPECT_FALSE(host.undo().Redo());
    EXPECT_EQ(util->AEGP_EndUndoGroup(), 1);  // no group is open
}

TEST_F(UndoGroups, LayerStreamsAndALayerDeletedInsideComeBack)
{
    // This reference stays open while its layer is deleted and restored, so that its use can be
    // checked at the end.
    AEGP_StreamRefH pos = nullptr;
    ASSERT_EQ(streams->AEGP_GetNewLayerStream(1000, H(top), AEGP_LayerStream_POSITION, &pos), 0);
    const A_Time t0{0, 24};
    AEGP_KeyframeIndex k = 0;
    ASSERT_EQ(keys->AEGP_InsertKeyframe(pos, AEGP_LTimeMode_CompTime, &t0, &k), 0);
    // A copy, not a reference: the key it comes from is deleted a few lines below.
    const StreamValue before = top->streams.at(AEGP_LayerStream_POSITION).keys.at(0).value;

    ASSERT_EQ(util->AEGP_StartUndoGroup("Create Position Null"), 0);
    // With its only key gone the stream is constant, so the value set next is the one found in
    // `constant` after the first undo.
    ASSERT_EQ(keys->AEGP_DeleteKeyframe(pos, 0), 0);
    AEGP_StreamValue2 v{};
    v.val.three_d = {1, 2, 3};
    ASSERT_EQ(streams->AEGP_SetStreamValue(1000, pos, &v), 0);
    ASSERT_EQ(streams->AEGP_SetExpression(1000, pos, Utf16("value").data()), 0);
    ASSERT_EQ(util->AEGP_EndUndoGroup(), 0);
    // The deletion is a step of its own, so the first undo brings back the layer as edited and the
    // second takes back the edits.
    ASSERT_EQ(util->AEGP_StartUndoGroup("Delete Position Null"), 0);
    ASSERT_EQ(layers->AEGP_DeleteLayer(H(top)), 0);
    ASSERT_EQ(util->AEGP_EndUndoGroup(), 0);

    ASSERT_TRUE(host.undo().Undo());
    ASSERT_TRUE(host.project().Contains(top));
    // A position fills three of the four numbers, and the last stays 0.
    EXPECT_EQ(top->streams.at(AEGP_LayerStream_POSITION).constant.v, (std::array<double, 4>{1, 2, 3, 0}));
    ASSERT_TRUE(host.undo().Undo());
    // Taken after the second undo, so it refers to the stream as that undo left it.
    const Stream& restored = top->streams.at(AEGP_LayerStream_POSITION);
    ASSERT_EQ(restored.keys.size(), 1u);
    EXPECT_EQ(restored.keys[0].value.v, before.v);
    EXPECT_TRUE(restored.expression.empty());
    // The stream reference the effect holds still works on the restored layer.
    A_long count = 0;
    EXPECT_EQ(keys->AEGP_GetStreamNumKFs(pos, &count), 0);
    EXPECT_EQ(count, 1);
    // Must come before TearDown, which expects every stream to be disposed.
    streams->AEGP_DisposeStream(pos);
}

}  // namespace
}  // namespace headless
