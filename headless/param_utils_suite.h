// "PF Param Utils Suite" version 3: PF_UpdateParamUI, with which the effect
// changes a parameter's collapse state (PF_ParamFlag_COLLAPSE_TWIRLY) and
// greying (PF_PUI_DISABLED) while it runs. The parameter takes the flags
// and UI flags of the definition given; every call is counted by name
// ("PF_UpdateParamUI" in Host::failures().Calls) and can be told to fail like
// any call; every call not told to fail is logged (ParamStreams::ui_updates). Calls are
// accepted in every command, a draw event included: the host's own answer
// there is its business, and this host takes the permissive one.
#pragma once

#include "headless/param_streams.h"
#include "platform/pf_param_ui.h"

namespace headless {

// The suite, answering for `params` (the effect instance whose in_data
// effect_ref is the address of `params`).
const PF_ParamUtilsSuite3* ParamUtilsSuite(ParamStreams* params);
// Forgets `params` (the host goes).
void UnbindParamUtils(ParamStreams* params);

}  // namespace headless
