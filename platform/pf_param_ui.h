// The host's parameter user-interface services: the record of
// USER_CHANGED_PARAM, "PF Param Utils Suite" (a parameter's flags and UI
// flags changed while the effect runs) and "PF AE Adv App Suite" (every
// window of the host redrawn). Each table holds the calls this system uses.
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

#define kPFAdvAppSuite "PF AE Adv App Suite"
#define kPFAdvAppSuiteVersion2 2

struct PF_AdvAppSuite2 {
    // Asks the host to redraw all of its windows.
    PF_Err (*PF_RefreshAllWindows)(void);
};
