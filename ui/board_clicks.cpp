// The board's mouse handlers:
//
//   Helpers       repaint, drag state, group toggles, the buttons' reveals
//   BoardClick    presses: drags started, immediate changes, commands
//   BoardDrag     drags: pointer followed, drops on release
//   Cursor        the cursor table
#include "ui/board_clicks.h"

#include <cmath>

#include "controls/group_visibility.h"
#include "controls/preferences.h"
#include "controls/solo.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "platform/pf_suites.h"
#include "ui/board_commands.h"
#include "ui/board_layout.h"
#include "ui/board_model.h"
#include "ui/board_state.h"
#include "ui/board_writes.h"

namespace {

// Turns mouse events on the board into edits of the scene and of the panel. A press is hit-tested
// against a model and layout built for that event, then handled in two phases: ImmediatePress
// deals with what needs no effect reference, and EditEffectForPress runs the rest inside a scoped
// effect edit. Look and emitter rows start a drag on a plain press, so whether it was a click or a
// move is settled on release in BoardDrag. Between events the drag's identity travels in the
// host's continue_refcon values, while BoardUi.drag holds the state that must persist, such as
// whether the pointer has moved. The cursor handler repeats the tests of the press handlers, so a
// change to what a press does needs the matching change there.
constexpr float kClickSlop = 4.0f;  // a row press that moves no further is a click

// ----- Helpers --------------------------------------------------------------

// Asks the host to repaint the board now; the result of that request.
PF_Err Invalidate(SuiteHolder& suites, PF_EventExtra* event)
{
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    const PF_Err err = app->PF_InvalidateRect(event->contextH, &event->effect_win.current_frame);
    // The flags are set whatever PF_InvalidateRect returned: the event counts as handled even if
    // the repaint request failed, and the error goes back to the host.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW;
    return err;
}

// Accepts a null event and answers false, so callers put this test first and may read the event
// after it.
bool OnBoard(const PF_EventExtra* event) { return event && event->effect_win.index == AssemblyBoard; }

// Looks and emitters have four slots each, 0 to 3; the -1 that stands for no hit fails here.
// Modifiers are bounded by ModifierSlotCount instead.
bool IsSlot(A_long slot) { return slot >= 0 && slot < 4; }

// Starts a drag of `kind` from `slot`; row drags also carry the press point.
void StartDrag(PF_EventExtra* event, BoardDragKind kind, A_long slot, float x, float y, bool row)
{
    PF_DoClickEventInfo& click = event->u.do_click;
    // Asks the host to follow this press with drag events. Without it BoardDrag would not be
    // called for the press.
    click.send_drag = 1;
    // The host hands these values back with each drag event, and BoardDrag reads the kind from [0]
    // and the slot from [1]. The layout of the four values must stay the same in both places.
    click.continue_refcon[0] = kind;
    click.continue_refcon[1] = slot;
    if (row) {
        // The refcon values are integers, so the press point is rounded. BoardDrag measures the
        // pointer's travel from it to tell a click from a move; wire drags make no such
        // distinction and leave [2] and [3] alone.
        click.continue_refcon[2] = A_intptr_t(std::lround(x));
        click.continue_refcon[3] = A_intptr_t(std::lround(y));
    }
    // The whole state is replaced, so a moved flag left by an earlier drag cannot carry over into
    // this one.
    BoardUi.drag = {event->contextH, kind, slot, x, y, 1, 0, row ? x : 0.0f, row ? y : 0.0f};
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

// A look's or emitter's group hidden when shown, revealed when hidden.
void ToggleItemGroup(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                     const BoardModel& m, bool is_look, A_long slot)
{
    // The slot indexes the model's arrays and selects a parameter range, so an index outside 0 to
    // 3 ends the toggle here.
    if (!IsSlot(slot)) return;
    const A_long start = is_look ? LookGroupStart(slot) : EmitterGroupStart(slot);
    const A_long end = is_look ? LookGroupEnd(slot) : EmitterGroupEnd(slot);
    const bool shown = is_look ? m.look_group_shown[slot] : m.emitter_group_shown[slot];
    if (shown)
        HideParamGroup(suites, scope, start, end, false);
    else
        RevealParamRange(in_data, params, suites, scope, start, end);
}

// The same toggle for a modifier slot, whose first and last parameters come from
// ModifierSlotTable. The choice between hiding and revealing rests on the model built for this
// press, not on a new look at the panel.
void ToggleModifierGroup(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                         const BoardModel& m, A_long slot)
{
    if (slot < 0 || slot >= ModifierSlotCount) return;
    const ModifierSlotInfo& info = ModifierSlotTable[slot];
    if (m.modifier_group_shown[slot])
        HideParamGroup(suites, scope, info.group_first, info.group_last, false);
    else
        RevealParamRange(in_data, params, suites, scope, info.group_first, info.group_last);
}

// The developer-only groups hidden unless "Developer Mode" is on.
void HideDeveloperRanges(SuiteHolder& suites, EffectEditScope* scope)
{
    // With the mode on nothing is hidden, so whatever a preceding reveal opened stays open.
    if (IsDeveloperMode(suites)) return;
    for (const ParamRange& r : DeveloperParamRanges) HideParamGroup(suites, scope, r.first, r.last, true);
}

// "Show All": every active look and emitter group, every modifier on the board.
void ShowAll(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
             const BoardModel& m)
{
    // Bit j of the mask stands for slot j: a mask of 5 (binary 0101) reveals groups 0 and 2.
    // Groups of inactive slots are left as they are, not hidden.
    for (A_long j = 0; j < 4; ++j)
        if (m.active_look_mask & (1 << j))
            RevealParamRange(in_data, params, suites, scope, LookGroupStart(j), LookGroupEnd(j));
    for (A_long e = 0; e < 4; ++e)
        if (m.active_emitter_mask & (1 << e))
            RevealParamRange(in_data, params, suites, scope, EmitterGroupStart(e), EmitterGroupEnd(e));
    // Modifiers are chosen by their presence on the board, not by an active mask, so one that is
    // switched off but still on the board is revealed too.
    for (A_long s = 0; s < ModifierSlotCount; ++s)
        if (m.modifier_on_board[s])
            RevealGroupIfHidden(in_data, params, suites, scope, ModifierSlotTable[s].group_first,
                                ModifierSlotTable[s].group_last);
    // Has to follow the reveals: run earlier, it could be undone by a range that contains a
    // developer group.
    HideDeveloperRanges(suites, scope);
}

// The five sections of the panel, first and last index.
constexpr ParamRange kSections[BoardSectionCount] = {
    {WorldGroup, WorldEnd}, {ModifiersGroup, ModifiersEnd}, {LightingGroup, LightingEnd},
    {CameraGroup, CameraEnd}, {CompositeGroup, CompositeEnd},
};

// "Global": the five sections revealed when any is hidden, else all hidden.
void ToggleSections(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                    const BoardModel& m)
{
    // A single hidden section is enough to make the button reveal. With four of the five shown,
    // the first press shows all five and the next hides them.
    bool all_shown = true;
    for (A_long s = 0; s < BoardSectionCount; ++s) all_shown = all_shown && m.section_shown[s];
    if (all_shown) {
        for (const ParamRange& r : kSections) HideParamGroup(suites, scope, r.first, r.last, false);
        return;
    }
    // Revealing whole sections also uncovers groups inside them that should stay out of sight, so
    // the two calls after this loop hide the unused modifier and developer groups again. They must
    // come after it.
    for (const ParamRange& r : kSections) RevealParamRange(in_data, params, suites, scope, r.first, r.last);
    HideUnusedModifierGroups(in_data, params, suites);
    HideDeveloperRanges(suites, scope);
}

// The flag covers Option on macOS and Alt on Windows.
bool AltHeld(PF_Modifiers m) { return (m & PF_Mod_OPT_ALT_KEY) != 0; }
bool ShiftHeld(PF_Modifiers m) { return (m & PF_Mod_SHIFT_KEY) != 0; }

}  // namespace

// ----- BoardClick -------------------------------------------------------------

namespace {

// Where a press landed on the board and with which keys.
struct BoardPress {
    BoardHitCode hit = BoardHit_None;
    // For wires this is a pair packed into one number, which PortOrWirePress takes apart by
    // division and remainder.
    A_long index = -1;  // the slot, wire or menu entry hit
    float x = 0.0f, y = 0.0f;
    bool alt = false, shift = false;
    A_long clicks = 0;
};

// What the first phase of a press leaves to do.
enum class PressStep {
    Done,        // handled: nothing to repaint
    Repaint,     // handled: the board is repainted
    EditEffect,  // the press works on the effect's streams
};

// The press hit-tested against the board laid out for model `m`.
BoardPress PressOf(PF_EventExtra* event, const BoardModel& m)
{
    // The layout comes from the same model the press later acts on, so the index returned by the
    // hit test refers to the slots in that model.
    BoardLayout l;
    ComputeBoardLayout(event->effect_win.current_frame, &m, event->contextH, &l);
    const PF_DoClickEventInfo& click = event->u.do_click;
    BoardPress press;
    press.x = float(click.screen_point.h);
    press.y = float(click.screen_point.v);
    press.hit = BoardHitTest(l, m, press.x, press.y, &press.index);
    press.alt = AltHeld(click.modifiers);
    press.shift = ShiftHeld(click.modifiers);
    press.clicks = click.num_clicks;
    return press;
}

// For presses that belong to the board but change nothing. Since BoardClick returns at once on
// Done, without reaching Invalidate, the handled flag has to be set here.
PressStep Handled(PF_EventExtra* event)
{
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PressStep::Done;
}

// Ports start a wire drag; Alt on a wire cuts it.
PressStep PortOrWirePress(const BoardCommand& command, PF_EventExtra* event, const BoardPress& p)
{
    switch (p.hit) {
        case BoardHit_LookPort:
            // Wire drags pass false and carry no press point: their outcome depends on what lies
            // under the pointer at release, not on how far it travelled.
            StartDrag(event, DragLookPort, p.index, p.x, p.y, false);
            return PressStep::Done;
        case BoardHit_EmitterOutputPort:
            StartDrag(event, DragEmitterOutput, p.index, p.x, p.y, false);
            return PressStep::Done;
        case BoardHit_ModifierPort:
            StartDrag(event, DragModifierPort, p.index, p.x, p.y, false);
            return PressStep::Done;
        case BoardHit_LookWire:
            // A plain press on a wire is claimed but has no effect; cutting needs Alt.
            if (!p.alt) return Handled(event);
            // The wire index packs two slots of four: index 6 gives 6 / 4 = 1 and 6 % 4 = 2.
            UnlinkLook(command, p.index / 4, p.index % 4);
            return PressStep::Repaint;
        case BoardHit_ModifierWire:
            if (!p.alt) return Handled(event);
            // Packed in the other order from a look wire: the remainder is the modifier slot and
            // the quotient the emitter slot, with ModifierSlotCount as the divisor. The false asks
            // for the link to be removed.
            LinkModifier(command, p.index % ModifierSlotCount, p.index / ModifierSlotCount, false);
            return PressStep::Repaint;
        default:  // the emitter's input port
            return Handled(event);
    }
}

// The board's own state: the modifier menu, compact columns, the overlay
// and the Auto Solo preference.
PressStep BoardStatePress(const BoardCommand& command, PF_EventExtra* event, const BoardPress& p)
{
    SuiteHolder& suites = *command.suites;
    const BoardModel& m = *command.model;
    switch (p.hit) {
        case BoardHit_AddModifierMenu:
            // The menu closes before the entry is examined, so picking a kind that is not free
            // just dismisses it.
            BoardUi.menu_open = 0;
            BoardUi.menu_context = nullptr;
            // Entries run from 0 to 4, and bit n of the mask says that kind n is free. With a mask
            // of 18 (binary 10010) entries 1 and 4 add a modifier and the others do nothing. The
            // range test comes first so that a negative index is not used as a shift count.
            if (p.index >= 0 && p.index <= 4 && (m.free_modifier_kinds & (1 << p.index)))
                AddModifier(command, p.index);
            break;
        case BoardHit_AddModifierEntry:
            // With no free kind the menu stays as it was, though the board is still repainted.
            if (m.free_modifier_kinds != 0) {
                BoardUi.menu_open = 1;
                BoardUi.menu_context = event->contextH;
            }
            break;
        case BoardHit_ColumnHeader:
            // Flips one column's bit and leaves the other two: 1 (binary 001) with column 2
            // pressed becomes 5 (binary 101).
            if (p.index >= 0 && p.index <= 2) BoardUi.compact_bits ^= 1 << p.index;
            break;
        case BoardHit_OverlayButton:
            BoardUi.handles_hidden = !BoardUi.handles_hidden;
            // The repaint at the end of the press covers just the board, while the overlay's
            // handles appear in other windows, so those are refreshed here.
            AcquireSuite<PF_AdvAppSuite2>(suites, kPFAdvAppSuite, kPFAdvAppSuiteVersion2)->PF_RefreshAllWindows();
            break;
        default:  // the Auto Solo button
            WritePreference(suites, PrefAutoSolo, m.auto_solo ? 0 : 1);
            break;
    }
    return PressStep::Repaint;
}

// A plain press on a look or emitter row: a double click re-applies the
// solo, any other press starts a row drag. Shift (toggle) and Alt (remove,
// when more than one is left) are left to the effect edit.
PressStep ItemRowPress(const BoardCommand& command, PF_EventExtra* event, const BoardPress& p)
{
    const BoardModel& m = *command.model;
    const bool is_look = p.hit == BoardHit_LookRow;
    const A_long active = is_look ? m.active_look_count : m.active_emitter_count;
    // Alt on the last active item falls through and is treated as a plain press, so it can start a
    // drag but not remove the item. With Shift held as well it goes to the effect edit, which then
    // toggles the group.
    if (p.shift || (p.alt && active > 1)) return PressStep::EditEffect;
    // With Auto Solo on there is no double click to look for, because the release of a single
    // click already solos the row in SelectRow.
    if (!m.auto_solo && IsDoubleClick(is_look ? 1 : 2, p.index, p.clicks)) {
        ReapplySolo(command.in_data, command.params, is_look, p.index);
        return PressStep::Repaint;
    }
    // Nothing is selected yet. BoardDrag selects the row if the pointer stayed put, or drops it if
    // the pointer moved.
    StartDrag(event, is_look ? DragLookRow : DragEmitterRow, p.index, p.x, p.y, true);
    return PressStep::Done;
}

// The presses that need no effect reference.
PressStep ImmediatePress(const BoardCommand& command, PF_EventExtra* event, const BoardPress& p)
{
    // A hit code missing from this list goes on to EditEffectForPress. A new code that needs no
    // effect reference must be added here and in the handler it is routed to.
    switch (p.hit) {
        case BoardHit_LookPort:
        case BoardHit_EmitterOutputPort:
        case BoardHit_ModifierPort:
        case BoardHit_EmitterInputPort:
        case BoardHit_LookWire:
        case BoardHit_ModifierWire:
            return PortOrWirePress(command, event, p);
        case BoardHit_AddModifierMenu:
        case BoardHit_AddModifierEntry:
        case BoardHit_ColumnHeader:
        case BoardHit_OverlayButton:
        case BoardHit_AutoSoloButton:
            return BoardStatePress(command, event, p);
        case BoardHit_LookRow:
        case BoardHit_EmitterRow:
            return ItemRowPress(command, event, p);
        default:
            return PressStep::EditEffect;
    }
}

// A modifier row: Alt removes it, Shift toggles its group, a double click
// (or any click with Auto Solo) solos it, a single click selects it.
void ModifierRowPress(const BoardCommand& command, EffectEditScope* scope, const BoardPress& p)
{
    const BoardModel& m = *command.model;
    // Alt is tested first, so Alt with Shift removes the modifier. Unlike looks and emitters,
    // modifiers have no last-item rule here, and they act on the press itself because their rows
    // start no drag.
    if (p.alt) {
        RemoveModifier(command, scope, p.index);
    } else if (p.shift) {
        ToggleModifierGroup(command.in_data, command.params, *command.suites, scope, m, p.index);
    } else if (!m.auto_solo && !IsDoubleClick(3, p.index, p.clicks)) {
        // Selection records the modifier as the current solo without changing which groups are
        // shown.
        CurrentSolo = {SoloModifierKind, p.index};
    } else {
        SoloModifierCore(command.in_data, command.params, *command.suites, scope, p.index);
    }
}

// The press applied to the effect's streams in `scope`.
void EditEffectForPress(const BoardCommand& command, EffectEditScope* scope, const BoardPress& p)
{
    PF_InData* in_data = command.in_data;
    PF_ParamDef** params = command.params;
    SuiteHolder& suites = *command.suites;
    const BoardModel& m = *command.model;
    const A_long index = p.index;
    switch (p.hit) {
        case BoardHit_LookRow:
        case BoardHit_EmitterRow: {
            // Alt before Shift, as on modifier rows: Alt removes the item
            // while another of its column stays active.
            const bool is_look = p.hit == BoardHit_LookRow;
            const A_long active = is_look ? m.active_look_count : m.active_emitter_count;
            // ItemRowPress lets a row through only for Shift, or for Alt with more than one active
            // item. The else branch is therefore a Shift press, including Shift with Alt on the
            // last active item.
            if (p.alt && active > 1)
                RemoveEmitterOrLook(command, scope, is_look, index);
            else
                ToggleItemGroup(in_data, params, suites, scope, m, is_look, index);
            break;
        }
        case BoardHit_LookVisibility:
        case BoardHit_EmitterVisibility:
            ToggleItemGroup(in_data, params, suites, scope, m, p.hit == BoardHit_LookVisibility, index);
            break;
        case BoardHit_AddLookEntry:
        case BoardHit_AddEmitterEntry:
            AddEmitterOrLook(command, scope, p.hit == BoardHit_AddLookEntry);
            break;
        case BoardHit_ShowAllButton:
            ShowAll(in_data, params, suites, scope, m);
            break;
        case BoardHit_GlobalButton:
            ToggleSections(in_data, params, suites, scope, m);
            break;
        case BoardHit_EmitterActiveBox:
            ToggleEmitterActive(command, index);
            break;
        case BoardHit_ModifierActiveBox:
            ToggleModifierActive(command, index);
            break;
        case BoardHit_RemoveLookButton:
        case BoardHit_RemoveEmitterButton:
            RemoveEmitterOrLook(command, scope, p.hit == BoardHit_RemoveLookButton, index);
            break;
        case BoardHit_ModifierRow:
            ModifierRowPress(command, scope, p);
            break;
        case BoardHit_RemoveModifierButton:
            RemoveModifier(command, scope, index);
            break;
        case BoardHit_ModifierVisibility:
            ToggleModifierGroup(in_data, params, suites, scope, m, index);
            break;
        default:
            break;
    }
    // Runs after each case, the default included, and while the effect reference in the scope is
    // still held.
    RefreshEffectControls(in_data, params, suites, scope);
}

}  // namespace

PF_Err BoardClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event)
{
    // Presses outside the control area, such as on the effect's title, are left unhandled for the
    // host.
    if (!OnBoard(event) || event->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    BoardModel m;
    BuildBoardModel(in_data, params, &m, true);
    const BoardPress press = PressOf(event, m);
    // A press on an empty part of the board returns without the handled flag, and nothing is
    // repainted.
    if (press.hit == BoardHit_None) return PF_Err_NONE;
    // The command points at the local suites and model, so it must not be kept beyond this call.
    const BoardCommand command = {in_data, out_data, params, &suites, &m};

    const PressStep step = ImmediatePress(command, event, press);
    // Starting a drag paints nothing; the first drag event that follows does.
    if (step == PressStep::Done) return PF_Err_NONE;
    if (step == PressStep::EditEffect) {
        ScopedEffectEdit edit(in_data, suites);
        // When no effect reference can be had the edit is skipped, but the board is still
        // repainted. The reference lives in this block and is gone before the repaint request.
        if (edit.scope.effect) EditEffectForPress(command, &edit.scope, press);
    }
    return Invalidate(suites, event);
}

// ----- BoardDrag --------------------------------------------------------------

namespace {

bool IsRowDrag(A_long kind) { return kind == DragLookRow || kind == DragEmitterRow; }

// The output port is left out on purpose of the tests below: a modifier wire may be dropped on it,
// and BoardDrag adds it for that case, while a look wire dropped there links nothing.
bool IsEmitterPart(BoardHitCode code)
{
    return code == BoardHit_EmitterRow || code == BoardHit_EmitterVisibility || code == BoardHit_EmitterInputPort ||
           code == BoardHit_EmitterActiveBox || code == BoardHit_RemoveEmitterButton;
}

// Any part of a modifier's row, its port included, accepts a wire from an emitter's output.
bool IsModifierPart(BoardHitCode code)
{
    return code == BoardHit_ModifierRow || code == BoardHit_ModifierVisibility || code == BoardHit_ModifierActiveBox ||
           code == BoardHit_RemoveModifierButton || code == BoardHit_ModifierPort;
}

// A press and release on a row without moving: the item is selected, and
// with Auto Solo its group is soloed.
void SelectRow(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, const BoardModel& m, bool is_look,
               A_long slot)
{
    // Without Auto Solo a click changes the selection alone, so no effect reference is opened and
    // no group is shown or hidden.
    if (!m.auto_solo) {
        CurrentSolo = {is_look ? SoloLookKind : SoloEmitterKind, slot};
        return;
    }
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    ApplyAutoSolo(in_data, params, suites, &edit.scope, m.active_look_mask, m.active_emitter_mask, is_look, slot);
    RefreshEffectControls(in_data, params, suites, &edit.scope);
}

// A moved row dropped at height y: the new order written in place; an
// emitter dragged out of its parent's block also becomes a Point emitter in
// the parameter array. Reordering rows is no undo step.
void DropRow(PF_ParamDef* params[], const BoardLayout& l, const BoardModel& m, bool is_look, A_long slot, float y)
{
    RowDropPlan plan;
    // The tests run in this order so that ApplyRowDrop is reached only with a valid plan that
    // moves something. It fills the record stored below; if it fails, the parameters are left
    // untouched.
    BoardRecord record;
    if (!PlanRowDrop(l, m, is_look, slot, y, &plan) || plan.no_move || !ApplyRowDrop(m, is_look, slot, plan, &record))
        return;
    StoreBoardOrders(params, record);
    const A_long emits_from = EmitterParamIndex(slot, EmitterEmitsFrom);
    // Popup values count from 1. An emitter set to 3 becomes 1 and is flagged as changed; one
    // already at 1 is not flagged, and a null parameter is skipped.
    if (plan.leaves_group && params[emits_from] && params[emits_from]->u.pd.value != 1) {
        params[emits_from]->u.pd.value = 1;  // "Point"
        // Tells the host that the value in the parameter array was changed and should be taken
        // over.
        params[emits_from]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }
    TouchBoardRecord(params);
}

}  // namespace

PF_Err BoardDrag(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event)
{
    // The area is not tested as it is in BoardClick, so a drag that leaves the control area still
    // follows the pointer and still ends properly.
    if (!OnBoard(event)) return PF_Err_NONE;
    PF_DoClickEventInfo& click = event->u.do_click;
    const A_intptr_t kind = click.continue_refcon[0], slot = click.continue_refcon[1];
    // The slot limit depends on the kind, because a modifier slot may lie beyond the four that
    // looks and emitters have.
    const A_intptr_t slots = kind == DragModifierPort ? ModifierSlotCount : 4;
    const bool known = kind == DragLookPort || kind == DragLookRow || kind == DragEmitterRow ||
                       kind == DragEmitterOutput || kind == DragModifierPort;
    // Ends a drag whose values do not fit one of the board's kinds. The slot later indexes the
    // model's arrays and serves as a shift count, so it must be in range past this point.
    if (!known || slot < 0 || slot >= slots) {
        click.send_drag = 0;
        BoardUi.drag.dragging = 0;
        return PF_Err_NONE;
    }
    const float x = float(click.screen_point.h), y = float(click.screen_point.v);
    // Meaningful for row drags alone, as StartDrag does not store a press point for wires.
    const float press_x = float(click.continue_refcon[2]), press_y = float(click.continue_refcon[3]);
    BoardDragState& d = BoardUi.drag;
    bool moved = false;
    if (IsRowDrag(A_long(kind))) {
        const bool same = d.context == event->contextH && d.kind == kind && d.index == slot;
        // Each axis is measured on its own and must exceed the slop: from x = 100, 104 is still a
        // click and 105 is a move, while 4 across and 4 down together remain a click. Once set,
        // the flag persists for the same drag, so returning to the press point does not turn a
        // move back into a click. The comparison with the stored drag keeps another drag's flag
        // out.
        moved = (same && d.moved) || std::fabs(x - press_x) > kClickSlop || std::fabs(y - press_y) > kClickSlop;
    }

    SuiteHolder suites(in_data->pica_basicP);
    if (!click.last_time) {
        // Stores the pointer for painting and the moved flag for the next event. While the button
        // is down neither model nor layout is built here.
        d = {event->contextH, A_long(kind), A_long(slot), x, y, 1, uint8_t(moved), press_x, press_y};
        return Invalidate(suites, event);
    }

    // The release.
    d.dragging = 0;
    // The local moved already holds the answer for this release, so the stored flag can be cleared
    // before it is used below.
    d.moved = 0;
    BoardModel m;
    // Built anew at release, so the drop is judged by the board as it is now and not as it was at
    // the press.
    BuildBoardModel(in_data, params, &m, false);
    BoardLayout l;
    ComputeBoardLayout(event->effect_win.current_frame, &m, event->contextH, &l);
    const BoardCommand command = {in_data, out_data, params, &suites, &m};
    if (IsRowDrag(A_long(kind))) {
        const bool is_look = kind == DragLookRow;
        const A_long row = is_look ? m.look_slot_to_row[slot] : m.emitter_slot_to_row[slot];
        // A negative row means the slot has no place on the board at release; the drop then
        // changes nothing.
        if (row >= 0) {
            // Offspring targets are sought for moved emitters alone; looks and plain clicks get
            // -1. A target found here takes precedence over reordering, so DropRow is the fallback
            // for a moved row.
            const A_long parent = is_look || !moved ? -1 : OffspringDropTarget(l, m, A_long(slot), x, y);
            if (!moved)
                SelectRow(in_data, params, suites, m, is_look, A_long(slot));
            else if (parent >= 0)
                ConnectOffspring(command, parent, A_long(slot));
            else
                DropRow(params, l, m, is_look, A_long(slot), y);
        }
    } else {
        A_long index = -1;
        const BoardHitCode under = BoardHitTest(l, m, x, y, &index);
        // IsSlot comes first because the index is -1 when nothing was hit, and shifting by a
        // negative count is undefined.
        const bool emitter_under = IsSlot(index) && (m.active_emitter_mask & (1 << index));
        // A link needs both ends present: the modifier must have a row and the emitter must be
        // active. A wire released over anything unsuitable links nothing, and the repaint below
        // removes it from view.
        if (kind == DragEmitterOutput && IsModifierPart(under) && index >= 0 && index < ModifierSlotCount &&
            m.modifier_slot_to_row[index] >= 0 && (m.active_emitter_mask & (1 << slot))) {
            // The modifier slot goes first here and in the next branch, so a wire gives the same
            // link whichever end it was drawn from.
            LinkModifierByDrop(command, index, A_long(slot));
        } else if (kind == DragModifierPort && (IsEmitterPart(under) || under == BoardHit_EmitterOutputPort) &&
                   emitter_under && m.modifier_slot_to_row[slot] >= 0) {
            LinkModifierByDrop(command, A_long(slot), index);
        } else if (kind == DragLookPort && IsEmitterPart(under) && emitter_under &&
                   (m.active_look_mask & (1 << slot))) {
            LinkLookByDrop(command, A_long(slot), index);
        }
    }
    return Invalidate(suites, event);
}

// ----- Cursor -----------------------------------------------------------------

PF_Err BoardAdjustCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* event)
{
    if (!OnBoard(event) || event->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    BoardModel m;
    BuildBoardModel(in_data, params, &m, false);
    // The same layout and hit test as for a press, so the cursor describes what a click at this
    // point would meet.
    BoardLayout l;
    ComputeBoardLayout(event->effect_win.current_frame, &m, event->contextH, &l);
    const PF_AdjustCursorEventInfo& at = event->u.adjust_cursor;
    A_long index = -1;
    const BoardHitCode hit = BoardHitTest(l, m, float(at.screen_point.h), float(at.screen_point.v), &index);
    const bool alt = AltHeld(at.modifiers);

    bool clickable = false;
    switch (hit) {
        case BoardHit_LookRow: case BoardHit_EmitterRow: case BoardHit_LookVisibility:
        case BoardHit_EmitterVisibility: case BoardHit_ShowAllButton: case BoardHit_GlobalButton:
        case BoardHit_EmitterActiveBox: case BoardHit_RemoveLookButton: case BoardHit_RemoveEmitterButton:
        case BoardHit_OverlayButton: case BoardHit_ModifierRow: case BoardHit_ModifierVisibility:
        case BoardHit_ModifierActiveBox: case BoardHit_RemoveModifierButton: case BoardHit_ColumnHeader:
        case BoardHit_AutoSoloButton:
            clickable = true;
            break;
        // A negative first free slot means all are taken, and the entry then shows the plain
        // arrow.
        case BoardHit_AddLookEntry: clickable = m.first_free_look >= 0; break;
        case BoardHit_AddEmitterEntry: clickable = m.first_free_emitter >= 0; break;
        case BoardHit_AddModifierEntry: clickable = m.free_modifier_kinds != 0; break;
        case BoardHit_AddModifierMenu:
            // The same test that BoardStatePress makes before adding, so an entry that would do
            // nothing does not look clickable.
            clickable = index >= 0 && index <= 4 && (m.free_modifier_kinds & (1 << index));
            break;
        default: break;
    }

    PF_CursorType cursor = clickable ? PF_Cursor_FINGER_POINTER : PF_Cursor_ARROW;
    // These tests override the finger. The three ports listed are those that start a wire drag; an
    // emitter's input port starts none and keeps the arrow. Wires show the delete pen with Alt, as
    // do modifier rows, while look and emitter rows also need more than one active item, matching
    // the rule for removal.
    if (hit == BoardHit_LookPort || hit == BoardHit_ModifierPort || hit == BoardHit_EmitterOutputPort)
        cursor = PF_Cursor_PEN_DRAG;
    else if (hit == BoardHit_LookWire || hit == BoardHit_ModifierWire)
        cursor = alt ? PF_Cursor_PEN_DELETE : PF_Cursor_ARROW;
    else if (alt && ((hit == BoardHit_LookRow && m.active_look_count > 1) ||
                     (hit == BoardHit_EmitterRow && m.active_emitter_count > 1) || hit == BoardHit_ModifierRow))
        cursor = PF_Cursor_PEN_DELETE;
    event->u.adjust_cursor.set_cursor = cursor;
    // Marks the event as handled, so that the host uses the cursor set above.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
