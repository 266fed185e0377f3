// The host's parameter user-interface services: the record of
// USER_CHANGED_PARAM and "PF Param Utils Suite" (a parameter's flags and UI
// flags changed while the effect runs). "PF AE Adv App Suite" (every window
// of the host redrawn) is in platform/pf_suites.h.
#pragma once

#include "platform/ae_effect.h"

// USER_CHANGED_PARAM: the parameter the user changed or the button pressed.
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3

struct PF_ParamUtilsSuite3 {
    // Takes the flags (PF_ParamFlag_COLLAPSE_TWIRLY) and UI flags
    // (PF_PUI_DISABLED) of `def` for parameter `index` of the effect instance.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def);
};
