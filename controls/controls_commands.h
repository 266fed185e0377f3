// The Effect Controls commands: UPDATE_PARAMS_UI and USER_CHANGED_PARAM.
#pragma once

#include "platform/ae_effect.h"
#include "records/board_record.h"

struct SuiteHolder;

// Repairs group visibility, then greys out every control that has no effect
// under the current values. Returns the first error of PF_UpdateParamUI.
PF_Err HandleUpdateParamsUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// What the changed-parameter handling hands to higher layers: the board's
// undoable writes, and the position nulls' buttons (Create, Delete, Reset of
// an emitter's or a zone's null), which run their action for the button
// `changed_index` names and answer false for any other index.
// host/entry.cpp fills it; a null function does nothing.
using SetParamsUndoableFn = void (*)(PF_InData* in_data, SuiteHolder& suites, const A_long* indices,
                                     const double* values, A_long count, const char* undo_name,
                                     const BoardRecord* record);
using NullButtonActionFn = bool (*)(PF_InData* in_data, PF_ParamDef* params[], A_long changed_index);
struct ChangedParamActions {
    SetParamsUndoableFn set_params_undoable;
    NullButtonActionFn run_null_button;
};

// The follow-up of a user's change or button press: hides the groups of
// emitters or looks no longer in use, applies a turbulence reference,
// repairs an offspring emitter's "Parent", runs the null buttons. The result
// of the reference, else 0 (the null actions report nothing); 0 at once
// without `extra`.
PF_Err HandleUserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                              PF_UserChangedParamExtra* extra, const ChangedParamActions& actions);

// The process-wide state of the Effect Controls management back to its
// start (the solo selection and the Position enable cache), as when the
// plug-in is loaded; for tests that drive the effect in their own process.
void ResetControlsState();
