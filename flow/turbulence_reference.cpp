/*
 * Turns a fixed set of reference values into writes for one block and pushes them into the host's
 * parameter streams. ModelOf derives the model number from the popup, TurbulenceReferenceWrites
 * uses it to fill a compact list of the entries the block has, and ApplyTurbulenceReference
 * resolves each one to a stream and sets it. The list is complete before any host object is
 * requested.
 */
#include "flow/turbulence_reference.h"

#include <cmath>

#include "host/effect_globals.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/aegp_suites.h"

namespace {

// The reference values every model gets, in the order they are written.
constexpr TurbulenceReferenceWrite kCommonWrites[] = {
    {FlowEntryEvolutionMode, 1},  // "Extra Dimension"
    {FlowEntryOctaveScale, 2.03},
    {FlowEntryOctaveMultiplier, 0.5},
    {FlowEntryKolmogorovGain, 1},
    {FlowEntryOctaveRotation, 1},
    {FlowEntryRateExponent, 0.667},
    {FlowEntryFlowAdvect, 0},
    {FlowEntryParticleJitter, 0},
    {FlowEntrySpectrum, 1.667},
    {FlowEntryModes, 48},
    {FlowEntryKRange, 16},
    {FlowEntryMask, 1},  // "None"
    {FlowEntryMaskRadius, 500},
    {FlowEntryMaskSoftness, 200},
    {FlowEntryObstacle, 1},  // "None"
    {FlowEntryObstacleRadius, 300},
    {FlowEntryObstacleNormalX, 0},
    {FlowEntryObstacleNormalY, -1},
    {FlowEntryObstacleNormalZ, 0},
    {FlowEntryObstacleSkin, 150},
    {FlowEntryDistort, 0},
    {FlowEntryDistortScale, 0.5},
};

// The model's value read from the parameter array (popups are 1-based).
int ModelOf(PF_ParamDef* params[], const FlowParamTable& table)
{
    const A_long index = table.entry[FlowEntryModel];
    // A missing or non-popup parameter yields the bare offset, as if the popup value were 0. With
    // offset 1, a popup value of 2 gives model 3.
    if (!params || index < 0 || !params[index] || params[index]->param_type != PF_Param_POPUP) {
        return table.entry[FlowEntryModelOffset];
    }
    return table.entry[FlowEntryModelOffset] + params[index]->u.pd.value;
}

}  // namespace

int TurbulenceReferenceWrites(const FlowParamTable& table, int model, TurbulenceReferenceWrite* out)
{
    int n = 0;
    auto add = [&](FlowParamEntry entry, double value) {
        // A negative index marks an entry the block lacks; n stays put for it, so out has no gaps.
        if (table.entry[entry] >= 0) out[n++] = {entry, value};
    };
    for (const TurbulenceReferenceWrite& w : kCommonWrites) add(w.entry, w.value);
    if (model == 2 || model == 4) {
        add(FlowEntryDetail, 4);
        add(FlowEntryEvolution, 0.3);
    } else if (model == 3) {
        add(FlowEntryEvolution, 0.3);
    }
    return n;
}

PF_Err ApplyTurbulenceReference(PF_InData* in_data, PF_ParamDef* params[], const FlowParamTable& table)
{
    if (AegpPluginId == 0 || !in_data) return PF_Err_NONE;
    // Room for the 22 common values plus the two at most that a model adds.
    TurbulenceReferenceWrite writes[32];
    const int count = TurbulenceReferenceWrites(table, ModelOf(params, table), writes);

    // The suites are acquired before the effect reference and the undo group, so a refused suite
    // leaves neither of them open.
    SuiteHolder suites(in_data->pica_basicP);
    const auto* pf = PFInterfaceSuite(suites);
    const auto* effects = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    const auto* util = UtilitySuite(suites);
    const auto* streams = StreamSuite(suites);
    const auto* keys = KeyframeSuite(suites);

    AEGP_EffectRefH effect = nullptr;
    if (!in_data->effect_ref || pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 ||
        !effect) {
        // The undo group has not been started yet, so there is none to close here.
        return PF_Err_NONE;
    }
    util->AEGP_StartUndoGroup("Turbulence Reference");
    for (int i = 0; i < count; ++i) {
        AEGP_StreamRefH stream = nullptr;
        if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, table.entry[writes[i].entry], &stream) != 0 ||
            !stream) {
            continue;
        }
        A_long key_count = 0;
        if (keys->AEGP_GetStreamNumKFs(stream, &key_count) == 0 && key_count <= 0) {
            AEGP_StreamValue2 value{};
            value.streamH = stream;
            value.val.one_d = writes[i].value;
            streams->AEGP_SetStreamValue(AegpPluginId, stream, &value);
        }
        // Released on each pass, whether or not the value was written.
        streams->AEGP_DisposeStream(stream);
    }
    util->AEGP_EndUndoGroup();
    effects->AEGP_DisposeEffect(effect);
    return PF_Err_NONE;
}
