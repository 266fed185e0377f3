// The host's parameter-UI protocol as a user's change in the Effect Controls
// panel drives it:
//   1. the new value is stored as one undo step named after the parameter
//      (a button stores nothing and makes no step);
//   2. USER_CHANGED_PARAM goes to the effect for a supervised parameter
//      (PF_ParamFlag_SUPERVISE) or a button, with the changed index;
//   3. UPDATE_PARAMS_UI goes to the effect when it asked for it at
//      GLOBAL_SETUP (PF_OutFlag_SEND_UPDATE_PARAMS_UI).
// Each command gets a parameter array snapshot taken at its start (the
// current time's values; arbitrary data as the effect's COPY of each record);
// after it returns, the values the effect flagged CHANGED_VALUE are taken
// into their streams, joining the undo step the command made, if any.
// Collapse and greying come back through PF_UpdateParamUI
// (headless/param_utils_suite.h), visibility through the HIDDEN stream flag.
#pragma once

#include "headless/command_params.h"
#include "headless/host.h"

namespace headless {

// Record copies made and disposed of by the loaded effect (COPY, DISPOSE).
RecordCopies EffectRecordCopies(Host& host);

// Sends USER_CHANGED_PARAM for `index`, or UPDATE_PARAMS_UI (index ignored),
// with a snapshot of the array at in_data's current time; then takes the
// flagged values. The effect's result.
PF_Err SendParamCommand(Host& host, PF_Cmd cmd, int index = 0);

// The panel shows the effect: UPDATE_PARAMS_UI, as the host sends it when
// the effect's controls come into view.
PF_Err ShowEffectControls(Host& host);

// A user sets parameter `index` to `value` (units as ParamStreams keeps
// them), or presses button `index`. The first error of the effect's
// commands; PF_Err_BAD_CALLBACK_PARAM when the parameter cannot take the
// value (nothing is sent then).
PF_Err UserChangeParam(Host& host, int index, const ParamValue& value);
PF_Err UserPressButton(Host& host, int index);
// A user twirls group `index` open or closed (nothing is sent to the
// effect); false when `index` is no group start.
bool UserTwirlGroup(Host& host, int index, bool open);

}  // namespace headless
