// PARAMS_SETUP through the module: what the host receives, in what order,
// and what a failure leaves declared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "headless/host.h"
#include "params/param_index.h"
#include "params/param_setup.h"
#include "params_fixture.h"

namespace {

// Sends PARAMS_SETUP to the plug-in inside a headless host and checks the parameters, counts and
// live handles the host ends up with. The DeclaredParams tests look at a setup that has already
// succeeded. The failure tests arm one fault by its ordinal through RunSetup and compare the disk
// ids that still got through with lists built by Range, Without and Concat. The last test calls
// the handler directly, so that the effect's own globals can be read as well.
constexpr PF_Err kUntouched = 0x7777;

// Values copied out of the host, because the host in RunSetup is destroyed when that function
// returns.
struct SetupRun {
    PF_Err result;
    A_long num_params;
    std::vector<A_long> declared;  // disk ids the host took, in order
    int add_param_calls;
    int register_ui_calls;
    int live_handles;
};

// Runs PARAMS_SETUP on a fresh host with the given failure injected.
SetupRun RunSetup(int fail_add_param_at, int fail_allocation_at)
{
    headless::Host host;
    std::string err;
    EXPECT_TRUE(host.Load(&err)) << err;
    EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
    // A marker no real count equals: if it is still there afterwards, the command ended without
    // writing num_params.
    host.out_data().num_params = kUntouched;
    // Both ordinals count from 1, and 0 arms nothing: RunSetup(5, 0) fails the fifth add_param,
    // RunSetup(0, 2) the second handle allocation.
    host.params().FailAddParam(fail_add_param_at);
    host.handles().FailAllocation(fail_allocation_at);
    SetupRun run;
    run.result = host.Send(PF_Cmd_PARAMS_SETUP);
    run.num_params = host.out_data().num_params;
    // Starts at 1 because entry 0 is the input layer, which the host owns and the effect does not
    // declare.
    for (int i = 1; i < host.params().count(); ++i) run.declared.push_back(host.params().param(i)->def.uu.id);
    run.add_param_calls = host.params().add_param_calls();
    run.register_ui_calls = host.params().register_ui_calls();
    // Clearing the list gives back the default records the host took over, so a handle still live
    // on the next line is one the effect leaked. The declared ids must be read before this.
    host.params().Clear();
    run.live_handles = host.handles().Live();
    return run;
}

// Both ends are included: Range(1, 4) is 1, 2, 3, 4.
std::vector<A_long> Range(A_long first, A_long last)
{
    std::vector<A_long> v;
    for (A_long i = first; i <= last; ++i) v.push_back(i);
    return v;
}

// Keeps the order of what remains, since the tests compare declaration order as well as content.
std::vector<A_long> Without(std::vector<A_long> v, std::vector<A_long> drop)
{
    std::erase_if(v, [&](A_long i) { return std::find(drop.begin(), drop.end(), i) != drop.end(); });
    return v;
}

std::vector<A_long> Concat(std::initializer_list<std::vector<A_long>> parts)
{
    std::vector<A_long> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(DeclaredParams, CompleteRunDeclaresEveryParameterInIndexOrder)
{
    // 778 declared parameters plus the input layer at index 0.
    EXPECT_EQ(host.out_data().num_params, 779);
    EXPECT_EQ(host.params().add_param_calls(), 778);
    // An index of -1 means append, so the order of the calls alone gives a parameter its index,
    // and the next check ties that index to its disk id.
    for (PF_ParamIndex i : host.params().add_param_indices()) ASSERT_EQ(i, -1);
    for (int i = 1; i <= 778; ++i) ASSERT_EQ(Def(i).uu.id, i);
    EXPECT_EQ(host.params().register_ui_calls(), 1);
    EXPECT_EQ(host.params().custom_ui().events, PF_CustomEFlag_COMP | PF_CustomEFlag_EFFECT);
    EXPECT_EQ(host.params().custom_ui().comp_ui_width, 0);
    EXPECT_EQ(host.params().custom_ui().layer_ui_height, 0);

    // 22 default records, all now held by the host.
    int arbitrary = 0;
    for (int i = 1; i <= 778; ++i) {
        if (Def(i).param_type != PF_Param_ARBITRARY_DATA) continue;
        ++arbitrary;
        PF_Handle h = static_cast<PF_Handle>(Def(i).u.arb_d.dephault);
        ASSERT_TRUE(host.handles().IsLive(h)) << i;
        EXPECT_EQ(Def(i).u.arb_d.id, i);
    }
    // One board, four emitter mixes, three records in each of four looks, three zone gradients and
    // two camera curves: 1 + 4 + 12 + 3 + 2 = 22.
    EXPECT_EQ(arbitrary, 22);
    EXPECT_EQ(host.handles().Live(), 22);
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(DeclaredParams, RecordSizesFollowTheirTags)
{
    const std::pair<int, size_t> cases[] = {
        {AssemblyBoard, 0}, {EmitterParamIndex(0, EmitterSetParticles), 0},
        {LookParamIndex(2, LookColorGradient), 336}, {LookParamIndex(3, LookSizeByAge), 272},
        {ZoneParamIndex(1, ZoneColorGradient), 336}, {VisibilityByDepth, 272}, {SizeByDepth, 272},
    };
    for (const auto& [index, size] : cases) {
        PF_Handle h = static_cast<PF_Handle>(Def(index).u.arb_d.dephault);
        ASSERT_TRUE(host.handles().IsLive(h)) << index;
        // A size of 0 in the table means the exact size is not pinned here, just that the record
        // is not empty.
        if (size) {
            EXPECT_EQ(host.handles().Size(h), size) << index;
        } else {
            EXPECT_GT(host.handles().Size(h), 0u) << index;
        }
    }
}

TEST_F(DeclaredParams, NamesFitTheHostsBuffer)
{
    size_t longest = 0;
    for (int i = 1; i <= 778; ++i) {
        const size_t n = strnlen(Def(i).name, sizeof Def(i).name);
        // A length equal to the buffer size would mean there is no terminator inside it.
        ASSERT_LT(n, sizeof Def(i).name) << i;
        longest = std::max(longest, n);
        if (Def(i).param_type == PF_Param_GROUP_END) {
            EXPECT_EQ(n, 0u) << i;
        }
    }
    // An exact figure, reached for instance by "Displacement Octave Multiplier". A longer name or
    // a cut one changes it.
    EXPECT_EQ(longest, 30u);
}

// The fixture has already run setup once. Still 22 live handles, not 44, shows the first run's
// records were freed, and no bad calls shows none was freed twice.
TEST_F(DeclaredParams, SecondRunDeclaresTheSameAndReleasesNothingTwice)
{
    ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    EXPECT_EQ(host.params().count(), 779);
    EXPECT_EQ(host.handles().Live(), 22);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

// An add_param error stops the command on the spot, unlike the allocation failures below, after
// which setup goes on for a while.
TEST(ParamsSetupFailure, FifthAddParamFailingEndsTheCommandAtOnce)
{
    const SetupRun run = RunSetup(5, 0);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(run.add_param_calls, 5);
    EXPECT_EQ(run.declared, Range(1, 4));
    EXPECT_EQ(run.num_params, kUntouched);
    EXPECT_EQ(run.register_ui_calls, 0);
    EXPECT_EQ(run.live_handles, 0);
}

TEST(ParamsSetupFailure, FailingAddParamOfARecordDisposesTheRecord)
{
    // The first call is the board: its record must not leak.
    const SetupRun run = RunSetup(1, 0);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_TRUE(run.declared.empty());
    EXPECT_EQ(run.live_handles, 0);
    // The mix record of emitter 2.
    const SetupRun mix = RunSetup(EmitterParamIndex(1, EmitterSetParticles), 0);
    EXPECT_EQ(mix.declared.size(), size_t(EmitterParamIndex(1, EmitterSetParticles) - 1));
    EXPECT_EQ(mix.live_handles, 0);
}

// After a failed record the error is kept while plain parameters are still declared. The emitter
// and look blocks are skipped whole, and the run ends at the first 3D point outside them, without
// a count.
TEST(ParamsSetupFailure, BoardRecordFailingDeclaresUpToTheFirstPoint)
{
    const SetupRun run = RunSetup(0, 1);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(run.declared, Concat({Range(Seed, RemovedEmitters), Range(EmittersEnd, RemovedLooks),
                                    Range(ParticlesEnd, TurbulenceMask)}));
    EXPECT_EQ(run.num_params, kUntouched);
    EXPECT_EQ(run.register_ui_calls, 0);
    EXPECT_EQ(run.live_handles, 0);
}

// Emitter 1 loses its mix at index 8 but goes on up to its position, the first 3D point it meets.
// Its remaining members and the other three emitters are missing, then the run continues as in the
// board case.
TEST(ParamsSetupFailure, EmitterMixFailingStopsTheBlockBeforeItsPosition)
{
    // Allocation 2 is the mix of emitter 1.
    const SetupRun run = RunSetup(0, 2);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(run.declared,
              Concat({Range(AssemblyBoard, 7), Range(9, EmitterParamIndex(0, EmitterNullControllerEnd)),
                      Range(EmittersEnd, RemovedLooks), Range(ParticlesEnd, TurbulenceMask)}));
    EXPECT_EQ(run.num_params, kUntouched);
}

// A look has no 3D point to stop it, so look 1 runs to its group end, leaving out the gradient and
// the two curves that would need further records. Looks 2 to 4 are skipped.
TEST(ParamsSetupFailure, LookGradientFailingFinishesTheLookWithoutItsCurves)
{
    // Allocations: board, four mixes, then the gradient of look 1.
    const SetupRun run = RunSetup(0, 6);
    const A_long g = LookParamIndex(0, LookColorGradient);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(run.declared,
              Concat({Range(AssemblyBoard, RemovedLooks),
                      Without(Range(LookParamIndex(0, LookGroup), LookParamIndex(0, LookEnd)),
                              {g, LookParamIndex(0, LookOpacityByAge), LookParamIndex(0, LookSizeByAge)}),
                      Range(ParticlesEnd, TurbulenceMask)}));
    EXPECT_EQ(run.live_handles, 0);
}

// Zone 1's own position comes before its gradient, so the next 3D point is in zone 2. That block
// is begun, not skipped, and breaks off there.
TEST(ParamsSetupFailure, ZoneGradientFailingStopsAtTheNextZonesPosition)
{
    // 1 board + 4 mixes + 12 look records, then zone 1's gradient.
    const SetupRun run = RunSetup(0, 18);
    EXPECT_EQ(run.result, PF_Err_OUT_OF_MEMORY);
    const A_long gradient = ZoneParamIndex(0, ZoneColorGradient);
    EXPECT_EQ(run.declared, Without(Range(AssemblyBoard, ZoneParamIndex(1, ZonePosition) - 1), {gradient}));
    EXPECT_EQ(run.num_params, kUntouched);
}

// No 3D point follows the camera curves, so the run reaches the end and writes 779 even though a
// parameter is missing. The error is still returned and the UI is not registered.
TEST(ParamsSetupFailure, CameraCurvesFailingStillReportTheCount)
{
    // 1 + 4 + 12 + 3 records before the camera: 21 is the first curve, 22 the last.
    const SetupRun last = RunSetup(0, 22);
    EXPECT_EQ(last.result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(last.declared, Without(Range(1, 778), {SizeByDepth}));
    EXPECT_EQ(last.num_params, 779);
    EXPECT_EQ(last.register_ui_calls, 0);
    EXPECT_EQ(last.live_handles, 0);

    const SetupRun first = RunSetup(0, 21);
    EXPECT_EQ(first.result, PF_Err_OUT_OF_MEMORY);
    // Once the first curve fails, the second is not declared either.
    EXPECT_EQ(first.declared, Without(Range(1, 778), {VisibilityByDepth, SizeByDepth}));
    EXPECT_EQ(first.num_params, 779);
}

TEST(ParamsSetupFailure, RegisterUiErrorIsTheResult)
{
    headless::Host host;
    std::string err;
    ASSERT_TRUE(host.Load(&err)) << err;
    host.GlobalSetup();
    host.params().FailRegisterUi(PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.params().register_ui_calls(), 1);
    EXPECT_EQ(host.out_data().num_params, 779);
}

TEST(ParamsSetupFailure, MissingHandleSuiteIs516)
{
    headless::Host host;
    std::string err;
    ASSERT_TRUE(host.Load(&err)) << err;
    host.GlobalSetup();
    host.suites().Refuse(kPFHandleSuite);
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host.suites().Balanced());
}

// The effect's own table of what it declared, driven in this process.
TEST(ParamDefTableTest, IndexedByDiskIdAndCompleteOnlyAfterAFullRun)
{
    headless::Host host;
    host.params().Clear();
    ASSERT_EQ(HandleParamsSetup(&host.in_data(), &host.out_data(), nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(DeclaredParamCount, 778);
    EXPECT_TRUE(ParamDefTableComplete());
    EXPECT_EQ(ParamDefTable[0].param_type, 0);
    for (int i = 1; i <= 778; ++i) {
        ASSERT_EQ(ParamDefTable[i].uu.id, i);
        ASSERT_STREQ(ParamDefTable[i].name, host.params().param(i)->def.name);
    }

    // A board that cannot be made: the table holds only what was declared, each at its own index.
    host.params().Clear();
    host.handles().FailAllocation(1);
    EXPECT_EQ(HandleParamsSetup(&host.in_data(), &host.out_data(), nullptr, nullptr), PF_Err_OUT_OF_MEMORY);
    EXPECT_FALSE(ParamDefTableComplete());
    // The full run above had filled this entry, so a zero also shows that setup clears the table
    // before it starts.
    EXPECT_EQ(ParamDefTable[AssemblyBoard].param_type, 0);
    EXPECT_EQ(ParamDefTable[Seed].uu.id, Seed);
    EXPECT_EQ(ParamDefTable[EmittersEnd].uu.id, EmittersEnd);
    // Index 6 is the group start of emitter 1, in a block that was skipped.
    EXPECT_EQ(ParamDefTable[6].uu.id, 0);

    // add_param failing on the fifth call: counted, not kept.
    host.params().Clear();
    host.params().FailAddParam(5);
    EXPECT_EQ(HandleParamsSetup(&host.in_data(), &host.out_data(), nullptr, nullptr), PF_Err_OUT_OF_MEMORY);
    // The count includes the failed call, while entry 5 stays empty. The board has to succeed
    // again here: if it still failed, the fifth call would be EmittersEnd and entry 5 would be
    // filled.
    EXPECT_EQ(DeclaredParamCount, 5);
    EXPECT_EQ(ParamDefTable[4].uu.id, 4);
    EXPECT_EQ(ParamDefTable[5].uu.id, 0);
    host.params().Clear();
}

}  // namespace
