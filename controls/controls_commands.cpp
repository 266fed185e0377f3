/*
 * Answers the two Effect Controls commands from the current parameter values. An interface update
 * goes straight to ApplyVisibilityAndEnabling. A user's change is matched by its parameter index
 * against a few cases (emitter and look counts, turbulence references, an emitter's source) and is
 * then offered to the null buttons. The "Parent" repair and the button actions run through the
 * function pointers of ChangedParamActions, so this layer calls the higher ones without including
 * them.
 */
#include "controls/controls_commands.h"

#include "controls/enabling_rules.h"
#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "flow/turbulence_reference.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "platform/pf_param_ui.h"

namespace {

A_long Number(PF_ParamDef* const params[], A_long index)
{
    return A_long(ParamArrayNumber(params, index));
}

bool IsOffspring(PF_ParamDef* const params[], A_long emitter)
{
    return Number(params, EmitterParamIndex(emitter, EmitterEmitsFrom)) == 6;
}

// Emitter `a` emits from particles now: when its "Parent" names no emitter
// that can be a parent, it names the first active emitter that is no
// offspring, else the first one that is no offspring at all, as one
// undoable step "Parent". Nothing when every other emitter is an offspring.
void RepairOffspringParent(PF_InData* in_data, PF_ParamDef* params[], A_long a, const ChangedParamActions& actions)
{
    const A_long p = Number(params, EmitterParamIndex(a, EmitterParent));
    // A value outside 1 to 3 names no emitter, so it goes on to the search below.
    if (p >= 1 && p <= 3) {
        // The choices list the three other emitters and leave out `a` itself: for a = 1, choice 1
        // is emitter 0 and choice 2 is emitter 2.
        const A_long named = a < p ? p : p - 1;
        if (!IsOffspring(params, named)) return;
    }
    const A_long active = A_long(ActiveEmitterMask(params));
    A_long chosen = -1;
    for (A_long c = 0; c < MaxEmitters && chosen < 0; ++c) {
        if (c != a && (active >> c & 1) && !IsOffspring(params, c)) chosen = c;
    }
    for (A_long c = 0; c < MaxEmitters && chosen < 0; ++c) {
        if (c != a && !IsOffspring(params, c)) chosen = c;
    }
    if (chosen < 0 || !actions.set_params_undoable) return;
    const A_long index = EmitterParamIndex(a, EmitterParent);
    // The inverse of the mapping above: for a = 2, emitter 0 becomes choice 1 and emitter 3 stays
    // choice 3.
    const double value = chosen < a ? chosen + 1 : chosen;
    SuiteHolder suites(in_data->pica_basicP);
    actions.set_params_undoable(in_data, suites, &index, &value, 1, "Parent", nullptr);
}

}  // namespace

PF_Err HandleUpdateParamsUi(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef*)
{
    return ApplyVisibilityAndEnabling(in_data, params);
}

PF_Err HandleUserChangedParam(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_UserChangedParamExtra* extra,
                              const ChangedParamActions& actions)
{
    if (!extra) return PF_Err_NONE;
    if (!in_data || !params) return PF_Err_BAD_CALLBACK_PARAM;
    const A_long i = extra->param_index;
    PF_Err result = PF_Err_NONE;
    if (i == LookCount || i == RemovedLooks) {
        SuiteHolder suites(in_data->pica_basicP);
        HideInactiveLookGroups(in_data, suites, A_long(ActiveLookMask(params)));
    }
    if (i == DisplacementReference || i == TurbulenceReference) {
        // An error here holds back the null buttons below and becomes the command's result.
        result = ApplyTurbulenceReference(in_data, params,
                                          i == DisplacementReference ? DisplacementParamTable : FluidParamTable);
    } else {
        if (i == EmitterCount || i == RemovedEmitters) {
            SuiteHolder suites(in_data->pica_basicP);
            HideInactiveEmitterGroups(in_data, suites, A_long(ActiveEmitterMask(params)));
        }
        for (A_long a = 0; a < MaxEmitters; ++a) {
            if (i == EmitterParamIndex(a, EmitterEmitsFrom) && IsOffspring(params, a)) {
                RepairOffspringParent(in_data, params, a, actions);
            }
        }
    }
    // The null buttons of the emitters and zones, when nothing failed before.
    if (result == PF_Err_NONE && actions.run_null_button) actions.run_null_button(in_data, params, i);
    return result;
}

void ResetControlsState()
{
    ResetSoloSelection();
    ResetPositionEnableCache();
}
