// USER_CHANGED_PARAM: the offspring "Parent" repair, the turbulence
// reference values, the null buttons handed to their actions, and the host's
// protocol around a user's change (one undo step, the follow-up commands).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/turbulence_reference.h"
#include "headless/scene_host.h"
#include "panel_fixture.h"
#include "params/param_index.h"
#include "platform/pf_param_ui.h"
#include "records/mix_record.h"
#include "tests/render/same_bytes.h"
#include "ui/board_writes.h"

namespace {

class ChangedParams : public PanelInstance {};

TEST_F(ChangedParams, AnOffspringGetsAParentThatCanBeOne)
{
    struct Case {
        const char* what;
        A_long emitter;         // switched to Particles
        A_long parent;          // its "Parent" before
        A_long emits_from[4];   // of every emitter before the switch
        A_long removed;         // "Removed Emitters" popup value
        double parent_after;
        const char* undo;       // the last undo step's name
    };
    const Case cases[] = {
        {"its parent emits from a box", 1, 1, {2, 1, 1, 1}, 1, 1, "Emits From [E2]"},
        {"the first active non-offspring", 0, 1, {1, 6, 1, 3}, 5, 3, "Parent"},
        {"the first non-offspring, active or not", 0, 1, {1, 6, 1, 3}, 13, 2, "Parent"},
        {"no emitter can be a parent", 0, 2, {1, 6, 6, 6}, 1, 2, "Emits From [E1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Set(EmitterCount, 4);
        Set(RemovedEmitters, c.removed);
        for (A_long k = 0; k < 4; ++k) Set(EmitterParamIndex(k, EmitterEmitsFrom), c.emits_from[k]);
        Set(EmitterParamIndex(c.emitter, EmitterParent), c.parent);
        Change(EmitterParamIndex(c.emitter, EmitterEmitsFrom), 6);
        EXPECT_EQ(Value(EmitterParamIndex(c.emitter, EmitterParent)), c.parent_after);
        ASSERT_FALSE(host.undo().UndoNames().empty());
        EXPECT_EQ(host.undo().UndoNames().back(), c.undo);
    }
}

TEST_F(ChangedParams, TheRepairIsOneUndoStepNamedParent)
{
    Set(Index("Emits From [E2]"), 6);
    Change("Emits From [E1]", 6);
    const std::vector<std::string> steps = host.undo().UndoNames();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "Emits From [E1]");
    EXPECT_EQ(steps[1], "Parent");
    EXPECT_EQ(Value(Index("Parent [E1]")), 2);
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_EQ(Value(Index("Parent [E1]")), 1);
    EXPECT_EQ(Value(Index("Emits From [E1]")), 6);
    // Other sources never touch "Parent".
    Set(Index("Parent [E3]"), 1);
    Change("Emits From [E3]", 3);
    EXPECT_EQ(Value(Index("Parent [E3]")), 1);
}

TEST_F(ChangedParams, ReferenceValuesPerModel)
{
    struct Case {
        const FlowParamTable* table;
        int model;
        int writes;
        double detail;  // -1: not written
        double evolution;
    };
    const Case cases[] = {
        {&FluidParamTable, 2, 18, 4, 0.3},        {&FluidParamTable, 3, 17, -1, 0.3},
        {&FluidParamTable, 4, 18, 4, 0.3},        {&DisplacementParamTable, 1, 22, -1, -1},
        {&DisplacementParamTable, 2, 24, 4, 0.3}, {&DisplacementParamTable, 3, 23, -1, 0.3},
    };
    for (const Case& c : cases) {
        TurbulenceReferenceWrite w[32];
        const int n = TurbulenceReferenceWrites(*c.table, c.model, w);
        EXPECT_EQ(n, c.writes) << c.model;
        double detail = -1, evolution = -1;
        for (int i = 0; i < n; ++i) {
            if (w[i].entry == FlowEntryDetail) detail = w[i].value;
            if (w[i].entry == FlowEntryEvolution) evolution = w[i].value;
            EXPECT_NE(w[i].entry, FlowEntryModel);
            EXPECT_NE(w[i].entry, FlowEntryStrength);
            EXPECT_NE(w[i].entry, FlowEntryScale);
            EXPECT_NE(w[i].entry, FlowEntryMaskCenter);
        }
        EXPECT_EQ(detail, c.detail) << c.model;
        EXPECT_EQ(evolution, c.evolution) << c.model;
        if (c.model == 3) {
            EXPECT_EQ(w[n - 1].entry, FlowEntryEvolution);  // last
        }
    }
}

TEST_F(ChangedParams, TheReferenceButtonWritesOneUndoableStep)
{
    Set(DisplacementModel, 3);             // Spectral
    Set(DisplacementMask, 2);              // Inside
    Set(DisplacementDistort, 0.8);
    Set(DisplacementStrength, 40);
    Set(DisplacementEvolution, 2);
    ASSERT_TRUE(host.params().AddKeyframe(DisplacementSpectrum, 0, 24, headless::ParamValue{{2.5}}));
    ASSERT_TRUE(host.params().AddKeyframe(DisplacementSpectrum, 24, 24, headless::ParamValue{{3.5}}));
    ASSERT_EQ(headless::UserPressButton(host, DisplacementReference), PF_Err_NONE);

    EXPECT_EQ(Value(DisplacementMask), 1);
    EXPECT_EQ(Value(DisplacementDistort), 0);
    EXPECT_DOUBLE_EQ(Value(DisplacementOctaveScale), 2.03);
    EXPECT_EQ(Value(DisplacementModes), 48);
    EXPECT_DOUBLE_EQ(Value(DisplacementEvolution), 0.3);
    EXPECT_EQ(Value(DisplacementStrength), 40);  // never touched
    EXPECT_EQ(Value(DisplacementModel), 3);
    EXPECT_EQ(host.params().param(DisplacementSpectrum)->keys.size(), 2u);  // keeps its animation
    ASSERT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Turbulence Reference"});
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_EQ(Value(DisplacementMask), 2);
    EXPECT_DOUBLE_EQ(Value(DisplacementDistort), 0.8);
    EXPECT_EQ(Value(DisplacementEvolution), 2);

    // The fluid's button acts on the fluid's block only.
    host.undo().Forget();
    ASSERT_EQ(headless::UserPressButton(host, TurbulenceReference), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Value(TurbulenceDetail), 4);
    EXPECT_EQ(Value(DisplacementMask), 2);
}

TEST_F(ChangedParams, TheFluidReferenceChangesTheFrameAndUndoBringsItBack)
{
    headless::SceneSummary summary;
    std::string error;
    ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/dust.json", &summary,
                                    &error))
        << error;
    Set(TurbulenceDetail, 2);
    Set(TurbulenceOctaveScale, 3);
    headless::FrameRequest crop;
    crop.frame = 40;
    crop.whole_layer = false;
    crop.rect = PF_LRect{400, 500, 1200, 1000};
    const headless::FrameResult before = host.RenderSmart(crop);
    ASSERT_TRUE(before.output);
    ASSERT_EQ(headless::UserPressButton(host, TurbulenceReference), PF_Err_NONE);
    EXPECT_EQ(Value(TurbulenceDetail), 4);
    const headless::FrameResult after = host.RenderSmart(crop);
    ASSERT_TRUE(after.output);
    EXPECT_FALSE(SameBytes(*before.output, *after.output));
    ASSERT_TRUE(host.undo().Undo());
    const headless::FrameResult undone = host.RenderSmart(crop);
    ASSERT_TRUE(undone.output);
    EXPECT_TRUE(SameBytes(*before.output, *undone.output));
}

// The changed index goes to the null buttons' runner with the command's array.
std::vector<A_long> g_null_presses;
PF_ParamDef** g_null_params = nullptr;

bool RecordNullButton(PF_InData*, PF_ParamDef* params[], A_long changed_index)
{
    g_null_presses.push_back(changed_index);
    g_null_params = params;
    return true;
}

TEST_F(ChangedParams, NullButtonsGoToTheirRunner)
{
    const ChangedParamActions actions = {SetParamsUndoable, RecordNullButton};
    g_null_presses.clear();
    RunCommand([&](PF_ParamDef** p) {
        PF_UserChangedParamExtra extra{EmitterParamIndex(2, EmitterNullDelete)};
        EXPECT_EQ(HandleUserChangedParam(&host.in_data(), &host.out_data(), p, &extra, actions), PF_Err_NONE);
        EXPECT_EQ(g_null_params, p);
        // Without an extra nothing happens at all.
        EXPECT_EQ(HandleUserChangedParam(&host.in_data(), &host.out_data(), p, nullptr, actions), PF_Err_NONE);
    });
    EXPECT_EQ(g_null_presses, std::vector<A_long>{EmitterParamIndex(2, EmitterNullDelete)});
    // Through the host, as the effect is built: Create (which asks nothing
    // when there is no null) makes Zone 2's null in one undo step.
    const size_t layers = comp->layers.size();
    EXPECT_EQ(headless::UserPressButton(host, ZoneParamIndex(1, ZoneNullCreate)), PF_Err_NONE);
    EXPECT_EQ(comp->layers.size(), layers + 1);
    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Create Position Null"});
}

TEST_F(ChangedParams, AChangeIsOneStepAndRecordsGoThroughTheEffect)
{
    // A mix edited by the user: the host keeps the effect's COPY of it.
    MixRecord mix{};
    InitDefaultMix(&mix);
    mix.weight[1] = 0.5f;
    const A_long set_particles = EmitterParamIndex(0, EmitterSetParticles);
    ASSERT_TRUE(host.params().SetArbitrary(set_particles, &mix, sizeof mix));
    const int adopted = host.params().AdoptedRecords();
    Change("Rate [E1]", 250);
    EXPECT_EQ(host.undo().UndoNames(), std::vector<std::string>{"Rate [E1]"});
    // Not supervised: only UPDATE_PARAMS_UI went out, and the array's record
    // copies were made and given back through the effect.
    EXPECT_EQ(host.params().AdoptedRecords(), adopted);
    ASSERT_TRUE(host.undo().Undo());
    EXPECT_NE(Value(Index("Rate [E1]")), 250);

    // A value the effect flags changed is taken through its COPY and joins the step.
    RunCommand([&](PF_ParamDef** p) {
        auto h = static_cast<PF_Handle>(p[set_particles]->u.arb_d.value);
        ASSERT_NE(h, nullptr);
        p[set_particles]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    });
    EXPECT_TRUE(host.params().IsAdopted(host.params().StaticValue(set_particles).arb));
}

}  // namespace
