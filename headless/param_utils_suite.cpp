/*
 * Routes the suite's one callback to a single process-wide ParamStreams, which ParamUtilsSuite
 * binds and UnbindParamUtils clears; a later bind replaces the earlier one.
 */
#include "headless/param_utils_suite.h"

#include <atomic>

#include "headless/project_services.h"

namespace headless {

namespace {

std::atomic<ParamStreams*> g_params{nullptr};

PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def)
{
    A_Err err = 0;
    EnterCall("PF_UpdateParamUI", &err);
    if (err) return PF_Err(err);
    ParamStreams* params = g_params.load();
    if (!params || effect_ref != static_cast<PF_ProgPtr>(params) || !def) return PF_Err_BAD_CALLBACK_PARAM;
    return params->UpdateParamUi(index, *def) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

const PF_ParamUtilsSuite3 kSuite = {UpdateParamUI};

}  // namespace

const PF_ParamUtilsSuite3* ParamUtilsSuite(ParamStreams* params)
{
    g_params.store(params);
    return &kSuite;
}

void UnbindParamUtils(ParamStreams* params)
{
    // Clears the slot only while it still holds `params`, so a late unbind cannot drop a newer
    // binding.
    ParamStreams* expected = params;
    g_params.compare_exchange_strong(expected, nullptr);
}

}  // namespace headless
