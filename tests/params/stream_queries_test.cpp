// Queries on the effect's own streams through the host's plug-in services:
// keyframes, expressions, time-varying groups, layer parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/entry.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "params/stream_queries.h"
#include "params_fixture.h"

namespace {

using headless::ParamValue;

// Adds a check around every test here: call counts start at zero once the host is ready, and at
// the end no stream call may have been made with a bad ref, on top of the balance checks of the
// base fixture.
class StreamQueries : public ParamReadingTest {
protected:
    void SetUp() override
    {
        // The base goes first because it loads the host and declares the parameters. Resetting
        // afterwards keeps anything done during setup out of the counts the tests compare exactly.
        ParamReadingTest::SetUp();
        host.streams().ResetCounts();
    }
    void TearDown() override
    {
        ParamReadingTest::TearDown();
        EXPECT_EQ(host.streams().BadRefs(), 0);
    }
};

TEST_F(StreamQueries, WithoutAPluginIdNothingAsksTheHost)
{
    // Overwrites the id the fixture has just set. The fixture's ScopedEffectGlobals still puts
    // back the value it found, so the zero does not leak into other tests.
    AegpPluginId = 0;
    // A key and a layer are set first, so the zero and false answers below come from the missing
    // id and not from empty parameters.
    ASSERT_TRUE(host.params().AddKeyframe(FluidDensity, 24, 24, Number(2)));
    ASSERT_TRUE(host.params().SetNumber(OccluderLayer, 7));
    EXPECT_EQ(FirstKeyframeStep(in(), FluidDensity, 1), 0);
    EXPECT_FALSE(ParamHasKeyframes(in(), FluidDensity));
    EXPECT_FALSE(LayerParamIsSet(in(), OccluderLayer));
    const A_long indices[] = {Seed, FluidDensity};
    std::uint8_t flags[2] = {0, 0};
    // Unlike the other queries, this one answers 1 when it cannot ask, so a caller treats the
    // parameter as changing. The flags start at 0, which shows that the 1 was really written.
    ReadParamsTimeVarying(in(), indices, flags, 2);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(host.streams().TotalCalls(), 0);
    EXPECT_EQ(host.suites().Acquires(kAEGPStreamSuite), 0);
}

TEST_F(StreamQueries, ActiveExpressionOnlyWhereTheStreamCanVary)
{
    const A_long pos = EmitterParamIndex(0, EmitterPosition);
    const A_long pos2 = EmitterParamIndex(1, EmitterPosition);
    ASSERT_TRUE(host.params().SetExpression(pos, "wiggle(2, 30)", true));
    ASSERT_TRUE(host.params().SetExpression(pos2, "wiggle(2, 30)", false));
    ASSERT_TRUE(host.params().SetExpression(AddedModifiers, "time", true));  // cannot vary over time
    EXPECT_TRUE(ParamHasActiveExpression(in(), pos));
    EXPECT_FALSE(ParamHasActiveExpression(in(), pos2));
    EXPECT_FALSE(ParamHasActiveExpression(in(), AddedModifiers));
    EXPECT_FALSE(ParamHasActiveExpression(in(), EmitterParamIndex(2, EmitterPosition)));
    // Four queries but three reads: AddedModifiers cannot vary over time, so its query ends before
    // the expression state is asked for.
    EXPECT_EQ(host.streams().Calls("AEGP_GetExpressionState"), 3);

    // The plug-in id goes to the host even when registration gave none.
    AegpPluginId = 0;
    // The queries above ran with id 1000, so the recorded ids have to be cleared before the loop
    // can expect only zeros. The check for a non-empty list keeps that loop from passing on no
    // calls at all.
    host.streams().ResetCounts();
    EXPECT_TRUE(ParamHasActiveExpression(in(), pos));
    for (AEGP_PluginID id : host.streams().plugin_ids()) EXPECT_EQ(id, 0);
    EXPECT_FALSE(host.streams().plugin_ids().empty());
}

TEST_F(StreamQueries, HostRefusalsGiveTheSafeAnswer)
{
    const A_long pos = EmitterParamIndex(0, EmitterPosition);
    ASSERT_TRUE(host.params().SetExpression(pos, "time", true));
    ASSERT_TRUE(host.params().AddKeyframe(FluidDensity, 24, 24, Number(2)));
    // The host calls the expression query depends on, refused one at a time. The expression on
    // this parameter is active, so a false answer can only come from the refusal, and each refusal
    // is lifted before the next one is tried.
    const char* const calls[] = {"AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex",
                                 "AEGP_CanVaryOverTime", "AEGP_GetExpressionState"};
    for (const char* call : calls) {
        host.streams().FailCall(call);
        EXPECT_FALSE(ParamHasActiveExpression(in(), pos)) << call;
        host.streams().FailCall(call, 0);
    }
    host.streams().FailCall("AEGP_GetStreamNumKFs");
    EXPECT_FALSE(ParamHasKeyframes(in(), FluidDensity));
    EXPECT_EQ(FirstKeyframeStep(in(), FluidDensity, 1), 0);
    host.streams().FailCall("AEGP_GetStreamNumKFs", 0);
    // A null ref has to end the query just as a refusal does; using it in a further call would be
    // caught by the bad-ref check at tear-down.
    host.streams().give_null_refs = true;
    EXPECT_FALSE(ParamHasActiveExpression(in(), pos));
    EXPECT_FALSE(ParamHasKeyframes(in(), FluidDensity));
    host.streams().give_null_refs = false;
}

TEST_F(StreamQueries, FirstKeyframeStep)
{
    // The key lies at key_value / key_scale seconds. Multiplied by time_scale that gives host time
    // units, and divided by step, rounding down, the expected step number. Keys at or before time
    // 0 give 0.
    struct Case {
        A_long key_value;
        A_u_long key_scale;
        A_u_long time_scale;
        A_long step;
        A_long expected;
    };
    // In the first case 3 / 2 s * 30 = 45 units, and 45 / 2 rounds down to 22. In the last,
    // 2000000000 * 2000000000 = 4e18 still fits a signed 64-bit integer but not the 32-bit result,
    // so the answer is capped.
    const Case cases[] = {
        {3, 2, 30, 2, 22},                     // 1.5 s = 45 units: floor(45 / 2)
        {3, 2, 30, 1, 45},
        {0, 1, 30, 2, 0},                      // at time 0
        {-1, 1, 30, 2, 0},                     // before time 0
        {1, 30, 30, 2, 0},                     // one unit, step 2
        {2000000000, 1, 2000000000, 1, 2147483647},  // beyond 32 bits: held at the largest step
    };
    const A_long index = EmitterParamIndex(0, EmitterRate);
    for (const Case& c : cases) {
        // All cases reuse one parameter, so keys left from the case before would change which key
        // comes first.
        ASSERT_TRUE(host.params().ClearKeyframes(index));
        ASSERT_TRUE(host.params().AddKeyframe(index, c.key_value, c.key_scale, Number(10)));
        // A second key, later than the first one in every case, shows that the query takes the
        // first key and not the last.
        ASSERT_TRUE(host.params().AddKeyframe(index, 2100000000, 1, Number(20)));
        host.in_data().time_scale = c.time_scale;
        EXPECT_EQ(FirstKeyframeStep(in(), index, c.step), c.expected) << c.key_value << "/" << c.key_scale;
    }
    // A step below 1 asks nothing.
    host.streams().ResetCounts();
    EXPECT_EQ(FirstKeyframeStep(in(), index, 0), 0);
    EXPECT_EQ(host.streams().TotalCalls(), 0);
    // No keyframes, or a key time the host will not give.
    EXPECT_EQ(FirstKeyframeStep(in(), Seed, 1), 0);
    // The parameter still holds the two keys of the last case, so the 0 comes from the refused key
    // time and not from a lack of keys.
    host.streams().FailCall("AEGP_GetKeyframeTime");
    EXPECT_EQ(FirstKeyframeStep(in(), index, 1), 0);
}

TEST_F(StreamQueries, KeyframesAndTimeVaryingFlags)
{
    ASSERT_TRUE(host.params().AddKeyframe(FluidDensity, 0, 24, Number(1)));
    ASSERT_TRUE(host.params().SetExpression(Ambient, "50", true));
    ASSERT_TRUE(host.params().SetExpression(Diffuse, "50", false));
    EXPECT_FALSE(host.params().AddKeyframe(AddedModifiers, 0, 24, Number(3)));  // cannot vary over time
    EXPECT_TRUE(ParamHasKeyframes(in(), FluidDensity));
    // An active expression makes a parameter time-varying but gives it no keyframes, so the two
    // queries differ on Ambient.
    EXPECT_FALSE(ParamHasKeyframes(in(), Ambient));
    EXPECT_FALSE(ParamHasKeyframes(in(), AddedModifiers));

    const A_long indices[] = {FluidDensity, Seed, Ambient, Diffuse, AddedModifiers, 5000};
    // Filled with 9, a value the query does not write, so an entry it skipped would show up.
    std::uint8_t flags[6] = {9, 9, 9, 9, 9, 9};
    ReadParamsTimeVarying(in(), indices, flags, 6);
    // FluidDensity varies by its key, even a single one at time 0, and Ambient by its enabled
    // expression, although that is the constant 50. Diffuse's expression is disabled. Index 5000
    // lies past the 779 declared parameters, and a stream that cannot be had counts as varying.
    const std::uint8_t expected[6] = {1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], expected[i]) << indices[i];

    host.streams().FailCall("AEGP_IsStreamTimevarying");
    std::uint8_t refused[2] = {0, 0};
    // Starting at indices + 1 asks for Seed and Ambient. Seed gave 0 above, so its 1 here comes
    // from the refusal.
    ReadParamsTimeVarying(in(), indices + 1, refused, 2);
    EXPECT_EQ(refused[0], 1);
    EXPECT_EQ(refused[1], 1);
    host.streams().FailCall("AEGP_IsStreamTimevarying", 0);
    host.streams().FailCall("AEGP_GetNewEffectForEffect");
    std::uint8_t no_effect[1] = {0};
    ReadParamsTimeVarying(in(), indices + 1, no_effect, 1);
    EXPECT_EQ(no_effect[0], 1);
}

TEST_F(StreamQueries, LayerParamIsSetReadsTheLayerIdAtTimeZero)
{
    const A_long texture = LookParamIndex(1, LookTextureLayer);
    EXPECT_FALSE(LayerParamIsSet(in(), texture));
    ASSERT_TRUE(host.params().SetNumber(texture, 12));
    EXPECT_TRUE(LayerParamIsSet(in(), texture));
    // Both queries so far, the unset one and the set one, read a stream value, and each has to
    // dispose of it.
    EXPECT_EQ(host.streams().Calls("AEGP_DisposeStreamValue"), 2);
    host.streams().FailCall("AEGP_GetNewStreamValue");
    EXPECT_FALSE(LayerParamIsSet(in(), texture));
    // A copy, so that clearing effect_ref does not disturb the host's own in_data. The layer is
    // still set, so false comes from the missing ref.
    PF_InData no_ref = host.in_data();
    no_ref.effect_ref = nullptr;
    EXPECT_FALSE(LayerParamIsSet(&no_ref, texture));
    EXPECT_FALSE(LayerParamIsSet(nullptr, texture));
}

TEST_F(StreamQueries, GroupWalkStopsAtDepthAndBudget)
{
    auto& s = host.streams();
    // Local to the test body, so it is destroyed before tear-down checks that the suites are
    // balanced.
    SuiteHolder suites(host.in_data().pica_basicP);

    // Ten nested groups over a still leaf: cut off as time-varying at depth 9.
    int node = s.NewLeafNode(false);
    // Each pass wraps the previous node, so the last one is the outermost group, the one the walk
    // enters at depth 0.
    for (int level = 0; level < 10; ++level) node = s.NewGroupNode({node});
    AEGP_StreamRefH deep = s.RefForNode(node);
    A_long budget = 4000;
    s.ResetCounts();
    EXPECT_TRUE(StreamGroupIsTimeVarying(suites, deep, 0, &budget));
    // Groups at depths 0 to 8 each fetch their one member, nine fetches in all; the group at depth
    // 9 is answered yes without being opened. The leaf is never reached, and since only leaves are
    // charged to the budget, it stays at 4000.
    EXPECT_EQ(s.Calls("AEGP_GetNewStreamRefByIndex"), 9);
    EXPECT_EQ(s.Calls("AEGP_IsStreamTimevarying"), 0);
    EXPECT_EQ(budget, 4000);

    // An empty group does not vary; nor do still leaves.
    AEGP_StreamRefH empty = s.RefForNode(s.NewGroupNode({}));
    EXPECT_FALSE(StreamGroupIsTimeVarying(suites, empty, 0, &budget));
    const int a = s.NewLeafNode(false), b = s.NewLeafNode(false), c = s.NewLeafNode(false);
    AEGP_StreamRefH still = s.RefForNode(s.NewGroupNode({a, b, c}));
    EXPECT_FALSE(StreamGroupIsTimeVarying(suites, still, 0, &budget));
    // Three leaves cost one each, 4000 - 3, and the empty group cost nothing.
    EXPECT_EQ(budget, 3997);

    // A varying leaf anywhere answers yes, and the walk stops there.
    AEGP_StreamRefH moving = s.RefForNode(s.NewGroupNode({a, s.NewLeafNode(true), b}));
    s.ResetCounts();
    EXPECT_TRUE(StreamGroupIsTimeVarying(suites, moving, 0, &budget));
    // The still leaf and then the varying one are asked; the third is not.
    EXPECT_EQ(s.Calls("AEGP_IsStreamTimevarying"), 2);

    // Once the budget is spent every further stream counts as varying.
    budget = 2;
    // Two still leaves use up the budget of 2, and the third counts as varying without being
    // asked, so a group that gave false above now gives true.
    EXPECT_TRUE(StreamGroupIsTimeVarying(suites, still, 0, &budget));
    EXPECT_EQ(budget, 0);

    // A member the host will not give counts as varying.
    budget = 100;
    s.FailCall("AEGP_GetNewStreamRefByIndex");
    EXPECT_TRUE(StreamGroupIsTimeVarying(suites, still, 0, &budget));
    s.FailCall("AEGP_GetNewStreamRefByIndex", 0);
    s.FailCall("AEGP_GetStreamGroupingType");
    // The empty group gave false above, so the yes comes from the refused grouping type.
    EXPECT_TRUE(StreamGroupIsTimeVarying(suites, empty, 0, &budget));
    s.FailCall("AEGP_GetStreamGroupingType", 0);

    // The refs from RefForNode belong to the test, and the walk leaves them open. Tear-down
    // expects every stream to be disposed of, so they are given back here.
    const auto* streams = AcquireSuite<AEGP_StreamSuite10>(suites, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
    for (AEGP_StreamRefH r : {deep, empty, still, moving}) streams->AEGP_DisposeStream(r);
}

TEST_F(StreamQueries, DeleteAllKeyframesGoesFromLastToFirst)
{
    const A_long index = EmitterParamIndex(3, EmitterLaunchSpeed);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(host.params().AddKeyframe(index, k * 10, 24, Number(k)));
    SuiteHolder suites(host.in_data().pica_basicP);
    // DeleteAllKeyframes takes a stream ref and not a parameter index, so the test acquires the
    // effect and the stream itself and has to dispose of both at the end.
    const auto* pf = AcquireSuite<AEGP_PFInterfaceSuite1>(suites, kAEGPPFInterfaceSuite, 1);
    const auto* streams = AcquireSuite<AEGP_StreamSuite10>(suites, kAEGPStreamSuite, 10);
    const auto* effects = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, 4);
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(pf->AEGP_GetNewEffectForEffect(AegpPluginId, host.in_data().effect_ref, &effect), 0);
    AEGP_StreamRefH stream = nullptr;
    ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream), 0);

    DeleteAllKeyframes(suites, stream);
    // Keys are addressed by index, and deleting one moves the later ones down. Going from 4 to 0
    // leaves the indices still to be visited unchanged; going upwards, deleting 0 would turn key 1
    // into key 0 and it would be skipped.
    EXPECT_EQ(host.streams().deleted_keys(), (std::vector<A_long>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(host.params().param(index)->keys.empty());
    EXPECT_FALSE(ParamHasKeyframes(in(), index));

    // A failing delete does not stop the others.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(host.params().AddKeyframe(index, k, 24, Number(k)));
    host.streams().ResetCounts();
    host.streams().FailCall("AEGP_DeleteKeyframe");
    DeleteAllKeyframes(suites, stream);
    // One attempt for each of the three keys, though every one is refused.
    EXPECT_EQ(host.streams().Calls("AEGP_DeleteKeyframe"), 3);
    host.streams().FailCall("AEGP_DeleteKeyframe", 0);

    streams->AEGP_DisposeStream(stream);
    effects->AEGP_DisposeEffect(effect);
}

TEST_F(StreamQueries, MissingSuiteRaises516WithNothingHeld)
{
    host.suites().Refuse(kAEGPKeyframeSuite);
    ASSERT_TRUE(host.params().AddKeyframe(FluidDensity, 24, 24, Number(2)));
    try {
        FirstKeyframeStep(in(), FluidDensity, 1);
        // Reached only when the call returns normally. The error is thrown as a plain PF_Err
        // value, so the handler catches that type and not a standard exception.
        ADD_FAILURE() << "no error raised";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    // The missing suite is noticed before the first stream call, so no effect or stream ref is
    // open when the error leaves the query.
    EXPECT_EQ(host.streams().TotalCalls(), 0);
    host.suites().AllowAll();
}

}  // namespace
