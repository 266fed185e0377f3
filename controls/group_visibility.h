// Which parameter groups the Effect Controls panel shows.
//
// The effect declares four emitters, four looks and twelve modifier slots
// once and shows only what is in use. Visibility is the host's HIDDEN flag on
// each parameter's stream, set without undo; the effect stores none of it. A
// group is hidden by hiding its group start, and every member that carries
// keyframes is hidden with it. Revealing a range shows the members that
// apply under the current values (sub-groups that do not apply stay as they
// are) and twists the range's groups closed. Collapse state is the
// COLLAPSE_TWIRLY flag of a group start, pushed with PF_UpdateParamUI on a
// copy of its definition.
//
// The passes at the end run at the start of every UPDATE_PARAMS_UI and after
// the count parameters change; each opens and closes its own scope and
// reports nothing. Stream calls that fail are skipped; flags that cannot be
// read count as visible; PF_UpdateParamUI errors are ignored here.
//
//   - primitives: SetParamHidden, HideParamGroup, RevealParamRange,
//     RevealGroupIfHidden, RefreshEffectControls, InapplicableSubgroupEnd,
//     HiddenEmitterGroupsMask, PushParamUi
//   - passes: HideInactiveLookGroups, HideInactiveEmitterGroups,
//     SyncDeveloperGroups, HideInapplicableSubgroups, HideUnusedModifierGroups,
//     EnforceFixedVisibility
#pragma once

#include "controls/effect_edit_scope.h"
#include "platform/ae_effect.h"

// PF_UpdateParamUI of `def` for parameter `index` of in_data's effect
// ("PF Param Utils Suite" 3; a refused suite raises 516). Its result.
PF_Err PushParamUi(PF_InData* in_data, SuiteHolder& suites, A_long index, const PF_ParamDef& def);

// True when the parameter was visible before the call. With `apply` and a
// different state, sets HIDDEN to `hidden`; a reveal counts in the scope.
bool SetParamHidden(SuiteHolder& suites, EffectEditScope* scope, A_long index, bool apply, bool hidden);
// Hides the group start, then every member in (start, end) with keyframes.
// With `stop_if_hidden`, a start that was already hidden ends the call.
void HideParamGroup(SuiteHolder& suites, EffectEditScope* scope, A_long start, A_long end, bool stop_if_hidden);
// Reveals the members of (start, end) that apply and the start, then twists
// every group start in [start, end) closed (only when something was hidden).
void RevealParamRange(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                      A_long start, A_long end);
// RevealParamRange only when the group start is hidden now.
void RevealGroupIfHidden(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                         A_long start, A_long end);
// After at least one reveal: hides and shows the board again and opens it,
// so the host lays the panel out anew; resets the scope's count.
void RefreshEffectControls(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope);
// The end of the sub-group starting at `index` when it does not apply under
// the current values, else -1 (also for any other index).
A_long InapplicableSubgroupEnd(PF_ParamDef* const params[], A_long index);
// Bit k set when emitter k's group start is HIDDEN (0 without an effect).
A_long HiddenEmitterGroupsMask(PF_InData* in_data, SuiteHolder& suites);

// The passes.
void HideInactiveLookGroups(PF_InData* in_data, SuiteHolder& suites, A_long active_look_mask);
void HideInactiveEmitterGroups(PF_InData* in_data, SuiteHolder& suites, A_long active_emitter_mask);
void SyncDeveloperGroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites);
void HideInapplicableSubgroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites);
void HideUnusedModifierGroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites);
void EnforceFixedVisibility(PF_InData* in_data, SuiteHolder& suites);

// The group of an emitter or look slot: its start and the exclusive end.
A_long EmitterGroupStart(A_long emitter);
A_long EmitterGroupEnd(A_long emitter);
A_long LookGroupStart(A_long look);
A_long LookGroupEnd(A_long look);
