// How the board changes the project. Commands the user can undo write the
// parameters through the host's effect streams inside one named undo group,
// and always rewrite the board record in that group so its change counter
// rises. Edits of arbitrary-data values (mixes, the rows' order) go in place
// into the parameter array of the event, flagged as changed, without an undo
// group. Removals reset a whole parameter group to its declared defaults.
// After a write the board runs the Effect Controls update against the new
// values.
//
// Host failures of single streams are skipped; a write without an effect
// reference does nothing. A suite the host refuses raises 516 (SuiteHolder)
// before anything is written or opened.
#pragma once

#include "controls/effect_edit_scope.h"
#include "records/board_record.h"
#include "records/mix_record.h"

// This effect instance's reference in a fresh scope; false (and a null
// reference) when the host gives none.
bool GetEffectRef(PF_InData* in_data, SuiteHolder& suites, EffectEditScope* scope);

// One undo group named `undo_name`: each (index, value) pair written to the
// parameter's stream (negative indices skipped), then the board record
// rewritten with its counter raised and the orders of `record` (null: the
// current orders).
void SetParamsUndoable(PF_InData* in_data, SuiteHolder& suites, const A_long* indices, const double* values,
                       A_long count, const char* undo_name, const BoardRecord* record);
// The board record's stream rewritten: current flags, counter + 1, and the
// orders of `record` (null: the current ones). A damaged value counts as the
// default record.
void WriteBoardRecord(SuiteHolder& suites, AEGP_EffectRefH effect, const BoardRecord* record);

// In place, in the board parameter of the event's array (through the basic
// suite saved at GLOBAL_SETUP; nothing without it or without a record):
// the counter raised by one and the value flagged changed ...
void TouchBoardRecord(PF_ParamDef* params[]);
// ... or the 16 order bytes of `record` copied in (no counter, no flag).
void StoreBoardOrders(PF_ParamDef* params[], const BoardRecord& record);
// The mix written into parameter `index`'s record in place, normalised and
// flagged changed; the board record touched.
void StoreMixParam(PF_InData* in_data, PF_ParamDef* params[], A_long index, const MixRecord& mix);

// The Effect Controls update (UPDATE_PARAMS_UI) run on the array with up to
// four values put in (checkboxes, popups, float sliders), so that hiding and
// disabling follow values just written through the streams; the array is
// handed back as it was.
void ApplyValuesAndUpdateUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], const A_long* indices,
                            const double* values, A_long count);
// The same with two pairs; nothing when either index is negative.
void ApplyTwoValuesAndUpdateUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], A_long index_a,
                               double value_a, A_long index_b, double value_b);

// A parameter stream's number at layer time 0, before expressions; false
// when the stream or its value cannot be had.
bool ReadStreamNumber(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, double* out);
// The first `size` bytes of the record a parameter stream holds at layer
// time 0; false (and `out` untouched) when it cannot be had or is smaller.
bool ReadStreamRecord(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, void* out, size_t size);
// Sets a parameter stream to a number, or to a record (`record` not null;
// the host keeps its own copy).
void WriteStreamValue(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, double number, PF_Handle record);

// A stream's number rounded as the host rounds popups; false (and `out`
// untouched) for a value that is not a number or lies outside the integers.
bool RoundStreamNumber(double value, A_long* out);

// Sets the stream to `value` only when its current value rounds to `expected`.
void SetStreamIfValue(SuiteHolder& suites, const EffectEditScope& scope, A_long index, A_long expected, double value);

// The effect layer's source size, or in_data's width and height when the host cannot say.
void EffectLayerSize(PF_InData* in_data, SuiteHolder& suites, A_long* width, A_long* height);
// Every parameter from `first` to `last` back to its declared default, its
// expression and keyframes removed. Nothing unless all 778 parameters were declared.
void ResetParamRange(PF_InData* in_data, SuiteHolder& suites, const EffectEditScope& scope, A_long first,
                     A_long last);
void ResetParamToDefault(SuiteHolder& suites, AEGP_EffectRefH effect, A_long index, A_long layer_width,
                         A_long layer_height);
