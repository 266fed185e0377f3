// Which groups the panel shows for each count and removed mask, the
// sub-groups that follow their owners' values, the developer ranges and the
// fixed rules, as a user's changes drive them.
#include <gtest/gtest.h>

#include "controls/group_visibility.h"
#include "panel_fixture.h"
#include "params/param_index.h"
#include "params/param_reads.h"

namespace {

class GroupVisibility : public PanelInstance {};

TEST_F(GroupVisibility, EmitterAndLookGroupsForEachCountAndRemovedMask)
{
    for (int count = 1; count <= 4; ++count) {
        for (int removed = 0; removed < 16; ++removed) {
            SCOPED_TRACE("count " + std::to_string(count) + ", removed mask " + std::to_string(removed));
            TearDown();
            SetUp();
            // The passes hide what is not in use and never reveal (the board's
            // commands reveal what they add): a fresh instance shows everything.
            Set(RemovedEmitters, removed + 1);
            Set(RemovedLooks, removed + 1);
            Set(LookCount, count);
            Change(EmitterCount, count);
            const A_u_long active = ActiveSlotMask(count, removed + 1);
            for (A_long k = 0; k < 4; ++k) {
                const bool in_use = (active >> k & 1) != 0;
                EXPECT_EQ(Shown(EmitterParamIndex(k, EmitterGroup)), in_use) << "emitter " << k + 1;
                EXPECT_EQ(Shown(LookParamIndex(k, LookGroup)), in_use) << "look " << k + 1;
            }
        }
    }
}

TEST_F(GroupVisibility, ModifierGroupsShowWhileOnTheBoard)
{
    struct Case {
        const char* what;
        double added;          // "Added Modifiers" bits
        A_long zone_affected;  // popup value of Zone 1's "Affected Emitters"
        A_long emitters;
        bool fluid, zone1, collider2;
    };
    const Case cases[] = {
        {"nothing added", 0, 1, 1, false, false, false},
        {"fluid and collider 2 added", 1 + (1 << 9), 1, 1, true, false, true},
        {"zone 1 linked to emitter 1", 0, 2, 1, false, true, false},
        {"zone 1 linked to emitter 2 only, which is not in use", 0, 3, 1, false, false, false},
        {"zone 1 linked to emitter 2 in use", 0, 3, 2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Set(AddedModifiers, c.added);
        Set(ZoneParamIndex(0, ZoneAffectedEmitters), c.zone_affected);
        Set(EmitterCount, c.emitters);
        Show();
        EXPECT_EQ(Shown(FluidGroup), c.fluid);
        EXPECT_EQ(Shown(ZoneParamIndex(0, ZoneGroup)), c.zone1);
        EXPECT_EQ(Shown(ColliderParamIndex(1, ColliderGroup)), c.collider2);
        EXPECT_FALSE(Shown(ForceParamIndex(0, ForceGroup)));
        EXPECT_FALSE(Shown(AddedModifiers));
    }
}

TEST_F(GroupVisibility, AHiddenGroupTakesItsKeyframedMembersAlong)
{
    const A_long rate = EmitterParamIndex(1, EmitterRate);
    ASSERT_TRUE(host.params().AddKeyframe(rate, 0, 24, headless::ParamValue{{10}}));
    ASSERT_TRUE(host.params().AddKeyframe(rate, 24, 24, headless::ParamValue{{50}}));
    Set(EmitterCount, 2);
    Show();
    EXPECT_FALSE(Hidden(rate));
    Change(EmitterCount, 1);
    EXPECT_TRUE(Hidden(EmitterParamIndex(1, EmitterGroup)));
    EXPECT_TRUE(Hidden(rate));
    EXPECT_FALSE(Hidden(EmitterParamIndex(1, EmitterLifetime)));  // no keyframes: its own flag stays
    // Hiding again visits nothing: the group is already hidden.
    host.params().SetHidden(rate, false);
    Change(RemovedEmitters, 1);
    EXPECT_FALSE(Hidden(rate));
}

TEST_F(GroupVisibility, SubgroupsFollowTheirOwnersValues)
{
    Show();
    const A_long layer = EmitterParamIndex(0, EmitterLayerSettingsGroup);
    const A_long burst = EmitterParamIndex(0, EmitterBurstGroup);
    const A_long offspring = EmitterParamIndex(0, EmitterOffspringGroup);
    const A_long rod = LookParamIndex(0, LookRodGroup);
    EXPECT_FALSE(Shown(layer));
    EXPECT_FALSE(Shown(burst));
    EXPECT_FALSE(Shown(offspring));
    EXPECT_FALSE(Shown(rod));

    Change(Index("Emits From [E1]"), 5);
    EXPECT_TRUE(Shown(layer));
    EXPECT_TRUE(Shown(EmitterParamIndex(0, EmitterLayer)));
    EXPECT_FALSE(Open(layer));  // revealed twisted closed
    Change(Index("Emission [E1]"), 2);
    EXPECT_TRUE(Shown(burst));
    Change(Index("Emits From [E1]"), 6);  // an offspring: its Trigger decides the burst
    EXPECT_FALSE(Shown(layer));
    EXPECT_TRUE(Shown(offspring));
    EXPECT_FALSE(Shown(burst));
    Change(Index("Trigger [E1]"), 3);
    EXPECT_TRUE(Shown(burst));
    Change(Index("Particle Shape [P1]"), 2);
    EXPECT_TRUE(Shown(rod));

    // A sub-group of a hidden emitter stays hidden when it starts to apply.
    Change(EmitterCount, 2);
    Change(RemovedEmitters, 3);  // emitter 2 removed
    Change(EmitterCount, 1);
    Change(Index("Emits From [E2]"), 5);
    EXPECT_TRUE(Hidden(EmitterParamIndex(1, EmitterGroup)));
    EXPECT_TRUE(Hidden(EmitterParamIndex(1, EmitterLayerSettingsGroup)));
}

TEST_F(GroupVisibility, DeveloperRangesFollowThePreference)
{
    Set(AddedModifiers, 3);  // fluid and displacement on the board
    Show();
    for (const ParamRange& r : DeveloperParamRanges) EXPECT_TRUE(Hidden(r.first)) << Name(r.first);
    SetPref(PrefDeveloperMode, 1);
    Show();
    for (const ParamRange& r : DeveloperParamRanges) EXPECT_FALSE(Hidden(r.first)) << Name(r.first);
    EXPECT_TRUE(Shown(TurbulenceReference));

    // Off again, with a keyframed member: hidden with the group, unless the
    // group start was hidden already (the pass stops there).
    ASSERT_TRUE(host.params().AddKeyframe(FrictionModel, 0, 24, headless::ParamValue{{1}}, true));
    ASSERT_TRUE(host.params().AddKeyframe(FrictionModel, 24, 24, headless::ParamValue{{2}}, true));
    SetPref(PrefDeveloperMode, 0);
    Show();
    EXPECT_TRUE(Hidden(ColliderDevGroup));
    EXPECT_TRUE(Hidden(FrictionModel));
    host.params().SetHidden(FrictionModel, false);
    Show();
    EXPECT_FALSE(Hidden(FrictionModel));
}

TEST_F(GroupVisibility, FixedRulesAtEveryUpdate)
{
    for (A_long k = 0; k < 4; ++k) host.params().SetHidden(EmitterParamIndex(k, EmitterParent), true);
    Show();
    for (A_long k = 0; k < 4; ++k) {
        EXPECT_FALSE(Hidden(EmitterParamIndex(k, EmitterParent)));  // even with its sub-group hidden
        EXPECT_TRUE(Hidden(EmitterParamIndex(k, EmitterLook)));
    }
    // The counts are declared invisible: the host elides them and they are left alone.
    for (const A_long count : {A_long(EmitterCount), A_long(LookCount), A_long(AddedModifiers)}) {
        EXPECT_FALSE(Hidden(count)) << Name(count);
        EXPECT_FALSE(Shown(count)) << Name(count);
    }
}

TEST_F(GroupVisibility, RevealingARangeAndRefreshingThePanel)
{
    Show();
    int refreshes = 0;
    RunCommand([&](PF_ParamDef** params) {
        SuiteHolder suites(host.in_data().pica_basicP);
        ScopedEffectEdit edit(&host.in_data(), suites);
        // Emitter 1 is visible and complete: a reveal changes nothing, not even the collapse state.
        host.params().ClearUiUpdates();
        RevealParamRange(&host.in_data(), params, suites, &edit.scope, EmitterParamIndex(0, EmitterGroup),
                         EmitterParamIndex(0, EmitterEnd));
        EXPECT_TRUE(host.params().ui_updates().empty());
        EXPECT_EQ(edit.scope.reveals, 0);
        RefreshEffectControls(&host.in_data(), params, suites, &edit.scope);
        EXPECT_TRUE(host.params().ui_updates().empty());

        // Hidden, then revealed: the group and its applicable members come
        // back, twisted closed; "Look" and inapplicable sub-groups stay hidden.
        HideParamGroup(suites, &edit.scope, EmitterParamIndex(0, EmitterGroup), EmitterParamIndex(0, EmitterEnd),
                       false);
        host.params().SetHidden(EmitterParamIndex(0, EmitterRate), true);
        RevealParamRange(&host.in_data(), params, suites, &edit.scope, EmitterParamIndex(0, EmitterGroup),
                         EmitterParamIndex(0, EmitterEnd));
        EXPECT_EQ(edit.scope.reveals, 2);
        refreshes = int(host.params().ui_updates().size());
        RefreshEffectControls(&host.in_data(), params, suites, &edit.scope);
        EXPECT_EQ(edit.scope.reveals, 0);
    });
    EXPECT_FALSE(Hidden(EmitterParamIndex(0, EmitterGroup)));
    EXPECT_FALSE(Hidden(EmitterParamIndex(0, EmitterRate)));
    EXPECT_TRUE(Hidden(EmitterParamIndex(0, EmitterLook)));
    EXPECT_TRUE(Hidden(EmitterParamIndex(0, EmitterBurstGroup)));
    EXPECT_FALSE(Open(EmitterParamIndex(0, EmitterGroup)));
    EXPECT_FALSE(Open(EmitterParamIndex(0, EmitterNullControllerGroup)));
    EXPECT_GE(refreshes, 2);
    // The board ends visible and open.
    EXPECT_FALSE(Hidden(AssemblyBoard));
    EXPECT_TRUE(Open(AssemblyBoard));
}

}  // namespace
