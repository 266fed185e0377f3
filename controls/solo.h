// Solo: selecting an emitter, a look or a modifier (on the board, by a
// double click in an editor, or on an emitter's handle) records it in
// SoloSelection and, with "Auto Solo" on, reduces the Effect Controls panel to
// that item's group: its section and group twisted open, every other emitter
// and look group hidden. Built on the hide and reveal primitives of
// group_visibility.h.
//
// An operation that finds no effect reference does nothing at all (not even
// the selection changes). Errors of PF_UpdateParamUI and of stream calls are
// ignored; a suite the host refuses raises 516.
#pragma once

#include "controls/effect_edit_scope.h"
#include "platform/ae_effect.h"

enum SoloKind : A_long { SoloNone = 0, SoloLookKind = 1, SoloEmitterKind = 2, SoloModifierKind = 3 };

// The item selected last in any instance of the effect in this process;
// the board draws it as its selected row. Never saved.
struct SoloSelection {
    A_long kind;   // SoloKind
    A_long index;  // look or emitter 0..3, modifier slot 0..11; -1 with none
};
extern SoloSelection CurrentSolo;
void ResetSoloSelection();

// Twists a group open (even when it is open already); nothing for an index
// that is not a group start.
void ExpandGroupParam(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, A_long index);

// Inside an open scope, without laying the panel out again: among the slots
// of the masks, reveals the chosen look (is_look) or emitter group and hides
// the others of both kinds; opens its section and group; records it.
void ApplyAutoSolo(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                   A_long look_mask, A_long emitter_mask, bool is_look, A_long index);

// Emitter `emitter` selected; "Auto Solo" decides whether the panel follows
// (off: only the selection and a redraw of every window). With `toggle`, its
// group is hidden when shown and revealed when hidden, and nothing else changes.
void SoloEmitter(PF_InData* in_data, PF_ParamDef* params[], A_long emitter, bool toggle);
// Look `look` solo'd (the caller has checked "Auto Solo").
void SoloLook(PF_InData* in_data, PF_ParamDef* params[], A_long look);
// Modifier slot `slot` solo'd inside an open scope: every emitter and look
// group hidden, the MODIFIERS section and the slot shown, the other slots
// hidden, the developer ranges hidden unless "Developer Mode" is on.
void SoloModifierCore(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                      A_long slot);
void SoloModifier(PF_InData* in_data, PF_ParamDef* params[], A_long slot);
// ApplyAutoSolo with the active masks of the array, then the panel laid out again.
void ReapplySolo(PF_InData* in_data, PF_ParamDef* params[], bool is_look, A_long index);
