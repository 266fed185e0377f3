// The headless host's parameter streams as a user sets them and as the
// effect reads them back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "headless/host.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "platform/aegp_stream_suites.h"

namespace {

using headless::ParamValue;

// Writes parameter values by one route and checks them by another, mostly the view the effect gets
// from EffectView. The Streams tests set numbers, keyframes, expressions and records directly on
// host.params(), after the host has loaded the effect and sent it the parameter setup.
// StreamSuitesTest builds on that fixture and reaches the same parameters through acquired suites,
// where each opened stream and returned value must be disposed. Its teardown fails the test if a
// suite or a reference is still held.
ParamValue Value(double a, double b = 0, double c = 0, double d = 0)
{
    return ParamValue{{a, b, c, d}, nullptr};
}

// Setup has a fixed order: load, global setup, then the command in which the effect declares its
// parameters. The lookups by name and index in the tests depend on that last step. A fatal failure
// in SetUp keeps the test body from running.
class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    }
    headless::Host host;
};

TEST_F(Streams, ParametersAreFoundByTheirDeclaredNames)
{
    auto& p = host.params();
    // The label counts emitters from 1 and the index from 0, so "[E2]" is emitter index 1.
    EXPECT_EQ(p.Find("Rate [E2]"), EmitterParamIndex(1, EmitterRate));
    EXPECT_EQ(p.Find("Seed"), Seed);
    EXPECT_EQ(p.Find("Look"), EmitterParamIndex(0, EmitterLook));  // the first of four
    EXPECT_EQ(p.Find("No Such Parameter"), -1);
    ASSERT_TRUE(p.SetNumber("Rate [E2]", 320));
    // The last two arguments are a time and its scale, so 0 and 24 mean 0 s, and 48 and 24 mean 2
    // s.
    EXPECT_EQ(p.EffectView(EmitterParamIndex(1, EmitterRate), 0, 24).u.fs_d.value, 320);
    EXPECT_FALSE(p.SetNumber("No Such Parameter", 1));
}

TEST_F(Streams, NumbersColoursAndPointsInterpolateOthersHold)
{
    auto& p = host.params();
    struct Case {
        A_long index;
        ParamValue first, second;  // at 0 s and 2 s
    };
    const A_long checkbox = EmitterParamIndex(0, EmitterPin);
    const A_long popup = EmitterParamIndex(0, EmitterAim);
    const A_long layer = EmitterParamIndex(0, EmitterLayer);
    const A_long color = LookParamIndex(0, LookColor);
    const A_long point = ZoneParamIndex(0, ZonePosition);
    const A_long angle = LookParamIndex(0, LookSpinZ);
    const Case cases[] = {
        {checkbox, Value(0), Value(1)}, {popup, Value(2), Value(5)},       {layer, Value(3), Value(8)},
        {color, Value(255, 0, 100, 200), Value(255, 100, 200, 0)},          {point, Value(0, 0, 0), Value(20, 40, -60)},
        {angle, Value(0), Value(360)},
    };
    for (const Case& c : cases) {
        // Both keys go in before any reading, so each parameter has a first and a second value to
        // hold or to blend.
        ASSERT_TRUE(p.AddKeyframe(c.index, 0, 24, c.first)) << c.index;
        ASSERT_TRUE(p.AddKeyframe(c.index, 48, 24, c.second)) << c.index;
    }
    // Halfway: held kinds keep the first key, the others are halfway.
    EXPECT_EQ(p.EffectView(checkbox, 24, 24).u.bd.value, 0);
    EXPECT_EQ(p.EffectView(popup, 24, 24).u.pd.value, 2);
    // ValueAt takes seconds, so 1.0 is the same moment as 24 at scale 24 in the other checks.
    EXPECT_EQ(p.ValueAt(layer, 1.0).v[0], 3);
    // The four numbers of a colour are alpha, red, green and blue. Halfway, red is (0 + 100) / 2 =
    // 50, green (100 + 200) / 2 = 150 and blue (200 + 0) / 2 = 100.
    const PF_Pixel px = p.EffectView(color, 24, 24).u.cd.value;
    EXPECT_EQ(px.alpha, 255);
    EXPECT_EQ(px.red, 50);
    EXPECT_EQ(px.green, 150);
    EXPECT_EQ(px.blue, 100);
    const PF_Point3DDef pt = p.EffectView(point, 24, 24).u.point3d_d;
    EXPECT_EQ(pt.x_value, 10);
    EXPECT_EQ(pt.y_value, 20);
    EXPECT_EQ(pt.z_value, -30);
    // The effect sees an angle as 16.16 fixed point: halfway from 0 to 360 is 180 degrees, or 180
    // * 65536.
    EXPECT_EQ(p.EffectView(angle, 24, 24).u.ad.value, 180 * 65536);
    // At the second key everything has its second value.
    EXPECT_EQ(p.EffectView(checkbox, 48, 24).u.bd.value, 1);
    EXPECT_EQ(p.EffectView(popup, 48, 24).u.pd.value, 5);
    // Past the last key its value holds: 1000 at scale 24 is over 41 s, well after the key at 2 s.
    EXPECT_EQ(p.EffectView(popup, 1000, 24).u.pd.value, 5);
    // The views taken above must not leave a parameter checked out.
    EXPECT_EQ(p.OutstandingCheckouts(), 0);
    EXPECT_TRUE(p.IsTimeVarying(popup));
    EXPECT_FALSE(p.IsTimeVarying(Seed));
}

TEST_F(Streams, ParametersThatCannotVaryRefuseKeyframes)
{
    auto& p = host.params();
    EXPECT_FALSE(p.AddKeyframe(AddedModifiers, 0, 24, Value(1)));
    EXPECT_FALSE(p.AddKeyframe(EmitterParamIndex(0, EmitterParent), 0, 24, Value(2)));
    EXPECT_FALSE(p.CanVaryOverTime(AssemblyBoard));
    // Refusing keyframes does not make the parameter read-only: its constant value can still be
    // set.
    EXPECT_TRUE(p.SetNumber(AddedModifiers, 4095));
    EXPECT_EQ(p.EffectView(AddedModifiers, 0, 24).u.fs_d.value, 4095);
    // Groups and buttons carry no value.
    EXPECT_FALSE(p.SetNumber(EmittersGroup, 1));
    EXPECT_FALSE(p.SetNumber(EmitterParamIndex(0, EmitterNullCreate), 1));
    EXPECT_FALSE(p.SetExpression(CompositeEnd, "1", true));
}

TEST_F(Streams, ExpressionsAreKeptButDoNotChangeTheValue)
{
    auto& p = host.params();
    ASSERT_TRUE(p.SetNumber(Ambient, 30));
    ASSERT_TRUE(p.SetExpression(Ambient, "value * 2", true));
    EXPECT_EQ(p.param(Ambient)->expression, "value * 2");
    EXPECT_TRUE(p.param(Ambient)->expression_enabled);
    EXPECT_EQ(p.EffectView(Ambient, 0, 24).u.fs_d.value, 30);
    // An enabled expression counts as varying even though the host does not evaluate it: the value
    // above is still 30, not 60.
    EXPECT_TRUE(p.IsTimeVarying(Ambient));
    ASSERT_TRUE(p.SetExpression(Ambient, "value * 2", false));
    // The text is the same as before, so only the enabled state decides the answer.
    EXPECT_FALSE(p.IsTimeVarying(Ambient));
}

TEST_F(Streams, ArbitraryValuesAreHostHandlesHeldBetweenKeys)
{
    auto& p = host.params();
    const A_long curve = LookParamIndex(0, LookOpacityByAge);
    // The declared default is the first value.
    void* declared = p.param(curve)->def.u.arb_d.dephault;
    // This compares the handles, not their contents: until a value is set, the effect gets the
    // declared default itself.
    EXPECT_EQ(p.EffectView(curve, 0, 24).u.arb_d.value, declared);
    unsigned char bytes[272];
    std::memset(bytes, 0x11, sizeof bytes);
    ASSERT_TRUE(p.SetArbitrary(curve, bytes, sizeof bytes));
    PF_Handle h = static_cast<PF_Handle>(p.EffectView(curve, 0, 24).u.arb_d.value);
    // Setting a record gives the parameter a handle of its own and leaves the declared default's
    // handle alone.
    ASSERT_NE(static_cast<void*>(h), declared);
    EXPECT_EQ(host.handles().Size(h), sizeof bytes);
    // A handle points to a pointer to its bytes, so *h is the start of the record.
    EXPECT_EQ(static_cast<unsigned char*>(*h)[100], 0x11);
    EXPECT_FALSE(p.AddKeyframe(curve, 0, 24, ParamValue{}));  // a record parameter cannot vary

    // Every handle the streams own goes when the parameters are cleared.
    p.Clear();
    // Both the declared default and the record set above count here, so `declared` and `h` must
    // not be used after the clear.
    EXPECT_EQ(host.handles().Live(), 0);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

TEST_F(Streams, CheckinOfAnUnknownDefinitionIsRefused)
{
    PF_ParamDef def{};
    // This definition was never filled by a checkout, so there is nothing to give back; the host
    // refuses it and counts the attempt.
    EXPECT_EQ(host.in_data().inter.checkin_param(host.in_data().effect_ref, &def), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.params().bad_checkins(), 1);
    EXPECT_EQ(host.in_data().inter.checkout_param(host.in_data().effect_ref, 9999, 0, 1, 24, &def),
              PF_Err_BAD_CALLBACK_PARAM);
    PF_ParamDef extra{};
    EXPECT_EQ(host.in_data().inter.add_param(host.in_data().effect_ref, 5, &extra), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace

namespace {

// The stream suites on the effect's own parameters, as a plug-in uses them.
class StreamSuitesTest : public Streams {
protected:
    void SetUp() override
    {
        Streams::SetUp();
        suites = std::make_unique<SuiteHolder>(host.suites().basic());
        pf = AcquireSuite<AEGP_PFInterfaceSuite1>(*suites, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        streams = AcquireSuite<AEGP_StreamSuite10>(*suites, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
        effects = AcquireSuite<AEGP_EffectSuite4>(*suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
        ASSERT_EQ(pf->AEGP_GetNewEffectForEffect(7, host.in_data().effect_ref, &effect), 0);
    }
    void TearDown() override
    {
        // The order matters. The effect reference is disposed through a suite, so the suites must
        // still be held; resetting the holder then gives them back, and only after that can the
        // balance be checked.
        effects->AEGP_DisposeEffect(effect);
        suites.reset();
        EXPECT_TRUE(host.suites().Balanced());
        EXPECT_TRUE(host.streams().AllDisposed());
        EXPECT_EQ(host.streams().BadRefs(), 0);
    }
    // Opens the stream of one effect parameter. The caller must dispose it, or the AllDisposed
    // check in TearDown fails.
    AEGP_StreamRefH Open(A_long index)
    {
        AEGP_StreamRefH s = nullptr;
        EXPECT_EQ(streams->AEGP_GetNewEffectStreamByIndex(7, effect, index, &s), 0);
        return s;
    }

    // Held by pointer so that TearDown can release the suites before the host is asked whether
    // they balance.
    std::unique_ptr<SuiteHolder> suites;
    const AEGP_PFInterfaceSuite1* pf = nullptr;
    const AEGP_StreamSuite10* streams = nullptr;
    const AEGP_EffectSuite4* effects = nullptr;
    AEGP_EffectRefH effect = nullptr;
};

TEST_F(StreamSuitesTest, ValuesRoundTripInTheStreamsUnits)
{
    AEGP_StreamRefH color = Open(LookParamIndex(0, LookColor));
    AEGP_StreamValue2 v{};
    // The order is alpha, red, green, blue, each from 0 to 1. In the 8-bit view 0.5 * 255 = 127.5
    // becomes 128, and 0.25 * 255 = 63.75 becomes 64.
    v.val.color = {1.0, 0.5, 0.25, 0.0};
    ASSERT_EQ(streams->AEGP_SetStreamValue(7, color, &v), 0);
    const PF_Pixel px = host.params().EffectView(LookParamIndex(0, LookColor), 0, 24).u.cd.value;
    EXPECT_EQ(px.alpha, 255);
    EXPECT_EQ(px.red, 128);
    EXPECT_EQ(px.green, 64);
    EXPECT_EQ(px.blue, 0);
    const A_Time zero{0, 1};
    AEGP_StreamValue2 back{};
    ASSERT_EQ(streams->AEGP_GetNewStreamValue(7, color, AEGP_LTimeMode_CompTime, &zero, 0, &back), 0);
    // The stream keeps the value as it was set: going through the 8-bit 128 would give back about
    // 0.502.
    EXPECT_DOUBLE_EQ(back.val.color.redF, 0.5);
    EXPECT_EQ(streams->AEGP_DisposeStreamValue(&back), 0);
    // The first disposal has to mark the value as spent, so that the second one is refused and
    // does not free again.
    EXPECT_NE(streams->AEGP_DisposeStreamValue(&back), 0);  // only once
    streams->AEGP_DisposeStream(color);

    AEGP_StreamRefH angle = Open(WorldYRotation);
    AEGP_StreamType type = -1;
    ASSERT_EQ(streams->AEGP_GetStreamType(angle, &type), 0);
    EXPECT_EQ(type, AEGP_StreamType_OneD);
    // The stream takes degrees while the effect's view is fixed point, so 30 is read back as 30 *
    // 65536.
    v.val.one_d = 30;
    ASSERT_EQ(streams->AEGP_SetStreamValue(7, angle, &v), 0);
    EXPECT_EQ(host.params().EffectView(WorldYRotation, 0, 24).u.ad.value, 30 * 65536);
    streams->AEGP_DisposeStream(angle);
}

TEST_F(StreamSuitesTest, RecordValuesAreCopiesFreedWithTheValue)
{
    // Counted before the value is asked for, so the checks below see just the handles this value
    // adds and frees.
    const int live_before = host.handles().Live();
    AEGP_StreamRefH curve = Open(VisibilityByDepth);
    const A_Time zero{0, 1};
    AEGP_StreamValue2 v{};
    ASSERT_EQ(streams->AEGP_GetNewStreamValue(7, curve, AEGP_LTimeMode_CompTime, &zero, 0, &v), 0);
    // Kept apart from `v`, since disposing the value may clear the field.
    PF_Handle copy = v.val.arbH;
    ASSERT_TRUE(host.handles().IsLive(copy));
    // The value must not share the parameter's own handle, or disposing it would free the declared
    // default as well.
    EXPECT_NE(static_cast<void*>(copy), host.params().param(VisibilityByDepth)->def.u.arb_d.dephault);
    EXPECT_EQ(host.handles().Size(copy), 272u);
    EXPECT_EQ(host.handles().Live(), live_before + 1);
    streams->AEGP_DisposeStreamValue(&v);
    EXPECT_FALSE(host.handles().IsLive(copy));
    EXPECT_EQ(host.handles().Live(), live_before);
    streams->AEGP_DisposeStream(curve);
}

TEST_F(StreamSuitesTest, HiddenIsSetAndClearedElidedComesFromTheDefinition)
{
    const auto* dynamic = AcquireSuite<AEGP_DynamicStreamSuite5>(*suites, kAEGPDynamicStreamSuite,
                                                                 kAEGPDynamicStreamSuiteVersion5);
    // Opens and disposes a stream of its own on each call, so any number of calls leaves nothing
    // for TearDown to find. The flags start at -1, which matches none of the expected values if
    // the suite leaves them unwritten.
    auto flags_of = [&](A_long index) {
        AEGP_StreamRefH s = Open(index);
        AEGP_DynStreamFlags flags = -1;
        EXPECT_EQ(dynamic->AEGP_GetDynamicStreamFlags(s, &flags), 0);
        streams->AEGP_DisposeStream(s);
        return flags;
    };
    auto set_hidden = [&](A_long index, bool hidden) {
        AEGP_StreamRefH s = Open(index);
        EXPECT_EQ(dynamic->AEGP_SetDynamicStreamFlag(s, AEGP_DynStreamFlag_HIDDEN, 0, hidden), 0);
        streams->AEGP_DisposeStream(s);
    };
    EXPECT_EQ(flags_of(Seed), 0);
    EXPECT_EQ(flags_of(EmitterCount), AEGP_DynStreamFlag_ELIDED);  // declared invisible
    set_hidden(Seed, true);
    EXPECT_EQ(flags_of(Seed), AEGP_DynStreamFlag_HIDDEN);
    EXPECT_TRUE(host.params().param(Seed)->hidden);
    set_hidden(Seed, false);
    EXPECT_EQ(flags_of(Seed), 0);
    // Hiding an elided stream is accepted.
    set_hidden(EmitterCount, true);
    // The two flags are separate bits: hiding adds one and leaves the other in place.
    EXPECT_EQ(flags_of(EmitterCount), AEGP_DynStreamFlag_ELIDED | AEGP_DynStreamFlag_HIDDEN);
    // The definition is left alone.
    EXPECT_EQ(host.params().param(Seed)->def.ui_flags & PF_PUI_INVISIBLE, 0);
}

}  // namespace
