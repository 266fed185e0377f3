// Solo of an emitter, a look and a modifier, with "Auto Solo" on and off,
// what a toggle and a second solo bring back, and the selection every board
// reads.
#include <gtest/gtest.h>

#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "panel_fixture.h"
#include "params/param_index.h"

namespace {

class Solo : public PanelInstance {
protected:
    // Three emitters and three looks in use, every group shown.
    void SetUp() override
    {
        PanelInstance::SetUp();
        Set(EmitterCount, 3);
        Set(LookCount, 3);
        Show();
    }
    bool EmitterShown(A_long k) { return !Hidden(EmitterParamIndex(k, EmitterGroup)); }
    bool LookShown(A_long k) { return !Hidden(LookParamIndex(k, LookGroup)); }
    int Refreshes() { return host.failures().Calls("PF_RefreshAllWindows"); }
};

TEST_F(Solo, AnEmitterWithAutoSoloOnShowsOnlyItsGroupOpen)
{
    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 1, false); });
    EXPECT_FALSE(EmitterShown(0));
    EXPECT_TRUE(EmitterShown(1));
    EXPECT_FALSE(EmitterShown(2));
    for (A_long k = 0; k < 3; ++k) EXPECT_FALSE(LookShown(k)) << k;
    EXPECT_TRUE(Hidden(EmitterParamIndex(3, EmitterGroup)));  // not in use: left as it was
    EXPECT_TRUE(Open(EmittersGroup));
    EXPECT_TRUE(Open(EmitterParamIndex(1, EmitterGroup)));
    EXPECT_EQ(CurrentSolo.kind, SoloEmitterKind);
    EXPECT_EQ(CurrentSolo.index, 1);
    EXPECT_EQ(Refreshes(), 0);

    // Another emitter: the first one comes back twisted open, the other hides.
    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 0, false); });
    EXPECT_TRUE(EmitterShown(0));
    EXPECT_FALSE(EmitterShown(1));
    EXPECT_TRUE(Open(EmitterParamIndex(0, EmitterGroup)));
    EXPECT_FALSE(Open(EmitterParamIndex(0, EmitterNullControllerGroup)));
}

TEST_F(Solo, AnEmitterWithAutoSoloOffOnlySelectsAndRedraws)
{
    SetPref(PrefAutoSolo, 0);
    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 1, false); });
    for (A_long k = 0; k < 3; ++k) {
        EXPECT_TRUE(EmitterShown(k)) << k;
        EXPECT_TRUE(LookShown(k)) << k;
    }
    EXPECT_EQ(CurrentSolo.kind, SoloEmitterKind);
    EXPECT_EQ(CurrentSolo.index, 1);
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(Solo, ToggleHidesAndRevealsOneEmitter)
{
    const A_long rate = EmitterParamIndex(1, EmitterRate);
    ASSERT_TRUE(host.params().AddKeyframe(rate, 0, 24, headless::ParamValue{{10}}));
    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 1, true); });
    EXPECT_FALSE(EmitterShown(1));
    EXPECT_TRUE(Hidden(rate));
    EXPECT_TRUE(EmitterShown(0));
    EXPECT_TRUE(LookShown(0));
    EXPECT_EQ(CurrentSolo.kind, SoloNone);  // a toggle selects nothing

    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 1, true); });
    EXPECT_TRUE(EmitterShown(1));
    EXPECT_FALSE(Hidden(rate));
    EXPECT_FALSE(Open(EmitterParamIndex(1, EmitterGroup)));  // back twisted closed
    EXPECT_TRUE(Hidden(EmitterParamIndex(1, EmitterBurstGroup)));  // sub-groups that do not apply stay out
}

TEST_F(Solo, ALookHidesEveryEmitterAndLeavesTheModifiers)
{
    const bool fluid_hidden = Hidden(FluidGroup);
    RunCommand([&](PF_ParamDef** p) { SoloLook(&host.in_data(), p, 2); });
    EXPECT_FALSE(LookShown(0));
    EXPECT_TRUE(LookShown(2));
    for (A_long k = 0; k < 3; ++k) EXPECT_FALSE(EmitterShown(k)) << k;
    EXPECT_FALSE(Hidden(ModifiersGroup));
    EXPECT_EQ(Hidden(FluidGroup), fluid_hidden);
    EXPECT_TRUE(Open(ParticlesGroup));
    EXPECT_TRUE(Open(LookParamIndex(2, LookGroup)));
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    EXPECT_EQ(CurrentSolo.index, 2);

    // Un-solo: the board solos another item or re-applies; every active look
    // but the chosen one stays hidden, the chosen one returns with its members.
    RunCommand([&](PF_ParamDef** p) { ReapplySolo(&host.in_data(), p, true, 0); });
    EXPECT_TRUE(LookShown(0));
    EXPECT_FALSE(LookShown(2));
    EXPECT_FALSE(Hidden(LookParamIndex(0, LookColor)));
}

TEST_F(Solo, ALookNotInUseHidesTheOthersAndStillSelects)
{
    RunCommand([&](PF_ParamDef** p) { SoloLook(&host.in_data(), p, 3); });
    for (A_long k = 0; k < 3; ++k) EXPECT_FALSE(LookShown(k)) << k;
    EXPECT_TRUE(Hidden(LookParamIndex(3, LookGroup)));
    EXPECT_TRUE(Open(LookParamIndex(3, LookGroup)));
    EXPECT_EQ(CurrentSolo.index, 3);
}

TEST_F(Solo, AModifierWithDeveloperModeOffKeepsTheDeveloperRangesHidden)
{
    // The MODIFIERS section hidden whole: the solo reveals everything in it
    // that applies, then hides the developer ranges again.
    RunCommand([&](PF_ParamDef**) {
        SuiteHolder suites(host.in_data().pica_basicP);
        ScopedEffectEdit edit(&host.in_data(), suites);
        HideParamGroup(suites, &edit.scope, ModifiersGroup, ModifiersEnd, false);
    });
    RunCommand([&](PF_ParamDef** p) { SoloModifier(&host.in_data(), p, ModifierSlotZone1); });
    EXPECT_FALSE(Hidden(ModifiersGroup));
    EXPECT_FALSE(Hidden(ZoneParamIndex(0, ZoneGroup)));
    EXPECT_TRUE(Hidden(ZoneParamIndex(1, ZoneGroup)));
    EXPECT_TRUE(Hidden(FluidGroup));
    for (const ParamRange& r : DeveloperParamRanges) EXPECT_TRUE(Hidden(r.first)) << Name(r.first);
    for (A_long k = 0; k < 3; ++k) {
        EXPECT_FALSE(EmitterShown(k)) << k;
        EXPECT_FALSE(LookShown(k)) << k;
    }
    EXPECT_TRUE(Open(ModifiersGroup));
    EXPECT_TRUE(Open(ZoneParamIndex(0, ZoneGroup)));
    EXPECT_EQ(CurrentSolo.kind, SoloModifierKind);
    EXPECT_EQ(CurrentSolo.index, ModifierSlotZone1);
    EXPECT_FALSE(Hidden(AssemblyBoard));
}

TEST_F(Solo, WithoutAnEffectReferenceNothingHappens)
{
    host.streams().FailCall("AEGP_GetNewEffectForEffect");
    RunCommand([&](PF_ParamDef** p) { SoloEmitter(&host.in_data(), p, 1, false); });
    RunCommand([&](PF_ParamDef** p) { SoloModifier(&host.in_data(), p, 0); });
    EXPECT_EQ(CurrentSolo.kind, SoloNone);
    EXPECT_TRUE(EmitterShown(0));
}

TEST_F(Solo, TheSelectionIsResetBetweenTests)
{
    RunCommand([&](PF_ParamDef** p) { SoloLook(&host.in_data(), p, 1); });
    EXPECT_EQ(CurrentSolo.kind, SoloLookKind);
    ResetControlsState();
    EXPECT_EQ(CurrentSolo.kind, SoloNone);
    EXPECT_EQ(CurrentSolo.index, -1);
}

}  // namespace
