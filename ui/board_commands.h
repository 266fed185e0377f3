// The board's commands: adding, removing, linking and connecting emitters,
// looks and modifiers by writing the parameters that hold the board's state.
//
// Every undoable command is one host undo group named after it ("Add
// Modifier", "Add Emitter", "Add Look", "Remove Emitter", "Remove Look",
// "Remove Modifier", "Connect Offspring", "Link Modifier", "Unlink Modifier",
// "Emitter Active", "Modifier Active"), rewrites the board record in that
// group so its counter rises once, and then runs the Effect Controls update
// against the new values. Look links live in the emitters' mixes and are
// edited in place in the event's array, without an undo group.
//
// Commands that find nothing to do (no free slot, the last item, already
// linked, not on the board, a slot out of range) write nothing. Slots and
// emitters are checked before any array is read.
#pragma once

#include "controls/effect_edit_scope.h"
#include "ui/board_model.h"

// The context of one board command: the host's records of the event, the
// suites of the call, the event's parameter array and its board model.
struct BoardCommand {
    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;
    SuiteHolder* suites;
    const BoardModel* model;
};

// The first slot of modifier kind `kind` (0..4) not on the board goes on it,
// activated, and is shown: soloed with "Auto Solo", else its group revealed
// (through a scope of its own, the panel laid out again) and selected.
void AddModifier(const BoardCommand& c, A_long kind);
// The lowest free look or emitter slot becomes active, its row last, and is
// shown: soloed with "Auto Solo", else its group revealed and selected. A new
// emitter starts with no look.
void AddEmitterOrLook(const BoardCommand& c, EffectEditScope* scope, bool is_look);
// An active look or emitter that is not its column's only one is removed: its
// group reset to the declared defaults, trailing removed slots dropped from
// the count, and the fix-ups below run in the same undo step; its group is
// hidden afterwards.
void RemoveEmitterOrLook(const BoardCommand& c, EffectEditScope* scope, bool is_look, A_long slot);
// A modifier on the board leaves it: its group reset, its bit cleared from
// "Added Modifiers" and, for a collider, from "Flow Around"; its group is
// hidden afterwards.
void RemoveModifier(const BoardCommand& c, EffectEditScope* scope, A_long slot);
// Emitter `child` becomes an offspring of `parent`: its "Parent" and "Emits
// From" in one undo step, and its row placed right under the parent's block.
void ConnectOffspring(const BoardCommand& c, A_long parent, A_long child);
// Links or unlinks a modifier and an emitter (the modifier's affected-emitters
// popup). Unlinking the last active emitter keeps the modifier on the board.
void LinkModifier(const BoardCommand& c, A_long slot, A_long emitter, bool link);
// A port dropped between a modifier on the board and an active emitter not yet linked to it.
void LinkModifierByDrop(const BoardCommand& c, A_long slot, A_long emitter);
// A look's port dropped on an active emitter: the look gets weight 1 in the
// emitter's mix unless it has weight already. Unlinking sets its weight to 0.
void LinkLookByDrop(const BoardCommand& c, A_long look, A_long emitter);
void UnlinkLook(const BoardCommand& c, A_long look, A_long emitter);
// The "Activate" box of an emitter or a modifier slot, flipped.
void ToggleEmitterActive(const BoardCommand& c, A_long emitter);
void ToggleModifierActive(const BoardCommand& c, A_long slot);

// Fix-ups inside the removal commands' undo groups. Every emitter that is an
// offspring of `removed` becomes a Point emitter with the default "Parent",
// and the removed emitter's position null is deleted when it is this
// instance's own null (FindOwnNull).
void DetachOffspringOf(PF_InData* in_data, SuiteHolder& suites, const EffectEditScope& scope, A_long removed);
// Look `removed` leaves every emitter's "Parent Particle" mask (a mask left
// empty becomes all four looks) and every emitter's mix.
void DropLookFromEmitters(SuiteHolder& suites, const EffectEditScope& scope, A_long removed);
