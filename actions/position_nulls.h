// The Create, Delete and Reset buttons of the emitters' and zones' position
// nulls. Each asks the user first where something could be lost, then makes
// one undo step ("Create Position Null", "Delete Position Null", "Reset
// Position"): the null layer made, replaced or deleted, and the expressions
// that tie the null and the controls together (ui/null_naming.h) written or
// removed. Nothing happens on any answer but Yes.
//
// A null is replaced or deleted only when it is this instance's own
// (FindOwnNull): a null layer, not the effect's layer, with the whole name
// the instance gives it. A user's layer of that name is never touched.
//
// The actions always return 0; a host suite that cannot be had raises 516
// (SuiteHolder), which the entry point returns.
#pragma once

#include "host/suite_holder.h"
#include "platform/ae_effect.h"
#include "ui/null_naming.h"

// One owner's row of buttons and the controls they act on.
struct PositionNullButtons {
    A_long create, remove, reset;  // the three buttons
    A_long position;               // the Position control
    A_long rotation[3];            // the X, Y and Z Rotation controls
    const char* label;             // "Emitter 1".."Emitter 4", "Zone 1".."Zone 3"
};

// The button rows of the four emitters and the three zones.
constexpr A_long kPositionNullOwners = 7;
PositionNullButtons PositionNullButtonsOf(A_long owner);

// The three actions, with the host's parameter array of the current call.
PF_Err CreatePositionNull(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                          const A_long rotation_indices[3], const char* label);
PF_Err DeletePositionNull(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                          const A_long rotation_indices[3], const char* label);
PF_Err ResetPositionControl(PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                            const A_long rotation_indices[3], const char* label);

// Runs the action of the button `changed_index` names; false when the index
// is no null button.
bool RunPositionNullButton(PF_InData* in_data, PF_ParamDef* params[], A_long changed_index);
using PositionNullButtonFn = bool (*)(PF_InData* in_data, PF_ParamDef* params[], A_long changed_index);

// The null of `target`, made in its composition at the place and turn the
// controls give it under the WORLD group, with its expressions, and the
// controls' expressions reading it back; left as the only selected layer.
void BuildPositionNull(SuiteHolder& suites, PF_InData* in_data, PF_ParamDef* params[], A_long position_index,
                       const A_long rotation_indices[3], const NullTarget& target);
// A layer stream's expression set and enabled.
void SetLayerStreamExpression(SuiteHolder& suites, AEGP_LayerH layer, AEGP_LayerStream which,
                              const A_u_short* text);
// A layer stream's keyframes removed and its value set (x alone unless `three`).
void SetLayerStreamValue(SuiteHolder& suites, AEGP_LayerH layer, AEGP_LayerStream which, bool three, double x,
                         double y, double z);
// One of the effect's parameter streams without expression and keyframes; its value stays.
void UnlinkControlStream(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index);
