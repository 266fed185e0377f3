/*
 * Carries out the board's edits. A command checks its slots against the board model, which was
 * built before the edit, works out new counts, masks and popup values, and sends them to the host
 * as index and value pairs, with the row orders where rows change. The same pairs then go to the
 * Effect Controls update. Removals wrap their writes in an undo group of their own, so the group
 * reset and the fix-ups on other emitters belong to the same step. Look links take another path:
 * they edit the mix in the event's array.
 */
#include "ui/board_commands.h"

#include <cstring>

#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_reads.h"
#include "params/param_setup.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_suites.h"
#include "platform/pf_suites.h"
#include "records/record_handles.h"
#include "ui/board_writes.h"
#include "ui/null_naming.h"

namespace {

// Choices of the "Emits From" popup. The second one marks an offspring: ConnectOffspring writes
// it, and DetachOffspringOf turns it back into the first.
constexpr A_long kEmitsFromPoint = 1;
constexpr A_long kEmitsFromParticles = 6;

// Looks and emitters have four slots each. The commands test this before they shift by a slot or
// index an array with it.
bool IsSlot(A_long slot)
{
    return slot >= 0 && slot < 4;
}

bool IsModifierSlot(A_long slot)
{
    return slot >= 0 && slot < ModifierSlotCount;
}

// A mask popup's mask from the event's array; a value that is not a whole
// popup choice holds none.
A_u_long ArrayPopupMask(PF_ParamDef* params[], A_long index)
{
    A_long value = 0;
    if (!RoundStreamNumber(ParamArrayNumber(params, index), &value)) return 0;
    return MaskFromPopupValue(value);
}

// An undo group that a removal command opens around its writes, closed
// however the command ends.
struct OuterUndoGroup {
    // Kept from the constructor so the destructor can close the group without fetching the suite
    // again.
    const AEGP_UtilitySuite13* util;
    OuterUndoGroup(SuiteHolder& suites, const char* name) : util(UtilitySuite(suites))
    {
        util->AEGP_StartUndoGroup(name);
    }
    ~OuterUndoGroup() { util->AEGP_EndUndoGroup(); }
    // A copy would end the same undo group a second time.
    OuterUndoGroup(const OuterUndoGroup&) = delete;
    OuterUndoGroup& operator=(const OuterUndoGroup&) = delete;
};

// The model's board record with each shown row's order byte set to its row.
BoardRecord RenumberedRecord(const BoardModel& m)
{
    // Starts from the stored record, so a slot without a row keeps its old byte. With slot 0 in
    // row 1, slot 2 in row 0 and no other rows, bytes 0 and 2 become 1 and 0 and the rest stay.
    BoardRecord record = m.board_record;
    for (A_long k = 0; k < 4; ++k) {
        if (m.look_slot_to_row[k] >= 0) record.look_order[k] = uint8_t(m.look_slot_to_row[k]);
        if (m.emitter_slot_to_row[k] >= 0) record.emitter_order[k] = uint8_t(m.emitter_slot_to_row[k]);
    }
    return record;
}

// Relies on the rows being filled from the top: the first negative entry ends the count, so {2, 0,
// -1, -1} gives 2.
A_long RowCount(const A_long* row_to_slot)
{
    A_long n = 0;
    while (n < 4 && row_to_slot[n] >= 0) ++n;
    return n;
}

// An index of -1 marks an unused pair in the callers' arrays. They shorten `count` here so that
// such a pair is not passed on.
void ApplyPairs(const BoardCommand& c, const A_long* indices, const double* values, A_long count)
{
    ApplyValuesAndUpdateUi(c.in_data, c.out_data, c.params, indices, values, count);
}

// One undoable write of up to four pairs and the update on the new values.
void WriteAndApply(const BoardCommand& c, const A_long* indices, const double* values, A_long count,
                   const char* undo_name, const BoardRecord* record)
{
    SetParamsUndoable(c.in_data, *c.suites, indices, values, count, undo_name, record);
    ApplyPairs(c, indices, values, count);
}

}  // namespace

void AddModifier(const BoardCommand& c, A_long kind)
{
    if (kind < ModifierKindFluid || kind > ModifierKindCollider) return;
    A_long slot = -1;
    // The search stops at the first match, so the lowest slot of the kind that is off the board
    // wins.
    for (A_long s = 0; s < ModifierSlotCount && slot < 0; ++s) {
        if (ModifierSlotTable[s].kind == kind && !c.model->modifier_on_board[s]) slot = s;
    }
    if (slot < 0) return;
    // The other added modifiers keep their bits: mask 5 with slot 3 gives 13. This mask is stored
    // as it is, without the + 1 that the removed masks get.
    const A_u_long added = AddedModifiersMask(ParamArrayNumber(c.params, AddedModifiers)) | (1u << slot);
    const A_long indices[2] = {AddedModifiers, ModifierSlotTable[slot].activate};
    const double values[2] = {double(added), 1};
    // No board record is passed, since its order bytes cover only looks and emitters.
    SetParamsUndoable(c.in_data, *c.suites, indices, values, 2, "Add Modifier", nullptr);
    if (c.model->auto_solo) {
        SoloModifier(c.in_data, c.params, slot);
    } else {
        // This command is handed no edit scope, so it opens one. When that finds no effect, the
        // modifier is still added but its group is not revealed.
        ScopedEffectEdit edit(c.in_data, *c.suites);
        if (edit.scope.effect) {
            const ModifierSlotInfo& info = ModifierSlotTable[slot];
            RevealParamRange(c.in_data, c.params, *c.suites, &edit.scope, info.group_first, info.group_last);
            CurrentSolo = {SoloModifierKind, slot};
            // The panel is laid out again so the revealed group appears at once.
            RefreshEffectControls(c.in_data, c.params, *c.suites, &edit.scope);
        }
    }
    ApplyPairs(c, indices, values, 2);
}

// The free slot is either a hole left by a removal, which is reopened, or the slot after the last,
// which raises the count. The parameters are written first, then the new item is shown, and the
// panel update runs last on the new count and mask.
void AddEmitterOrLook(const BoardCommand& c, EffectEditScope* scope, bool is_look)
{
    const BoardModel& m = *c.model;
    const A_long slot = is_look ? m.first_free_look : m.first_free_emitter;
    if (!IsSlot(slot)) return;
    const A_long count = is_look ? m.look_count : m.emitter_count;
    // Bits at or above the count belong to slots that do not exist yet and are dropped.
    A_long removed = (is_look ? m.removed_look_mask : m.removed_emitter_mask) & ((1 << count) - 1);
    A_long new_count = count;
    // With count 3 and removed mask 0b010, slot 1 is free: the mask becomes 0 and the count stays
    // 3. With count 3 and nothing removed, slot 3 is free and the count becomes 4.
    if (slot < count) removed &= ~(1 << slot);
    else new_count = slot + 1;

    // Every shown row keeps its place and the new one comes last.
    BoardRecord record = RenumberedRecord(m);
    // Renumbering gave the shown rows 0 to n - 1, so n sorts behind all of them.
    if (is_look) record.look_order[slot] = uint8_t(RowCount(m.look_row_to_slot));
    else record.emitter_order[slot] = uint8_t(RowCount(m.emitter_row_to_slot));

    const A_long count_index = is_look ? LookCount : EmitterCount;
    const A_long removed_index = is_look ? RemovedLooks : RemovedEmitters;
    const A_long indices[2] = {count_index, removed_index};
    // The removed popup counts from 1, so the mask is stored + 1: nothing removed is 1, and mask
    // 0b010 is 3.
    const double values[2] = {double(new_count), double(removed + 1)};
    SetParamsUndoable(c.in_data, *c.suites, indices, values, 2, is_look ? "Add Look" : "Add Emitter", &record);
    StoreBoardOrders(c.params, record);

    // The new item is shown: soloed with "Auto Solo", else its group revealed and selected.
    if (scope && scope->effect) {
        if (m.auto_solo) {
            // The model predates the write, so its active masks lack the new slot and the bit has
            // to be added by hand.
            const A_long bit = 1 << slot;
            ApplyAutoSolo(c.in_data, c.params, *c.suites, scope, m.active_look_mask | (is_look ? bit : 0),
                          m.active_emitter_mask | (is_look ? 0 : bit), is_look, slot);
        } else {
            const A_long first = is_look ? LookGroupStart(slot) : EmitterGroupStart(slot);
            const A_long last = is_look ? LookGroupEnd(slot) : EmitterGroupEnd(slot);
            RevealParamRange(c.in_data, c.params, *c.suites, scope, first, last);
            CurrentSolo = {is_look ? SoloLookKind : SoloEmitterKind, slot};
        }
    }

    if (!is_look) {
        // A new emitter starts with no look.
        const A_long mix_index = EmitterParamIndex(slot, EmitterSetParticles);
        MixRecord mix;
        // The record is read before it is changed, so whatever it holds besides the weights is
        // kept.
        ReadMixParam(c.in_data, c.params, mix_index, &mix);
        for (float& w : mix.weight) w = 0;
        StoreMixParam(c.in_data, c.params, mix_index, mix);
    }
    ApplyTwoValuesAndUpdateUi(c.in_data, c.out_data, c.params, count_index, values[0], removed_index, values[1]);
}

// Needs a scope with an effect, because the group is reset through the effect's streams. The new
// count and mask are worked out first, the writes share one undo group, and the group is hidden
// once that has closed.
void RemoveEmitterOrLook(const BoardCommand& c, EffectEditScope* scope, bool is_look, A_long slot)
{
    if (!IsSlot(slot) || !scope || !scope->effect) return;
    const BoardModel& m = *c.model;
    const A_long active = is_look ? m.active_look_mask : m.active_emitter_mask;
    const A_long active_count = is_look ? m.active_look_count : m.active_emitter_count;
    // Refuses a slot that is not active, and the last active one, so the column never runs empty.
    if (!(active >> slot & 1) || active_count <= 1) return;

    // Trailing removed slots are dropped from the count.
    A_long count = is_look ? m.look_count : m.emitter_count;
    A_long removed = ((is_look ? m.removed_look_mask : m.removed_emitter_mask) & ((1 << count) - 1)) | (1 << slot);
    // Removing slot 2 with count 3 and slot 1 already removed gives mask 0b110. The loop drops
    // slot 2, then slot 1, and ends with count 1 and mask 0. The count stops at 1.
    while (count > 1 && (removed >> (count - 1) & 1)) {
        --count;
        removed &= ~(1 << count);
    }

    const char* name = is_look ? "Remove Look" : "Remove Emitter";
    const A_long first = is_look ? LookGroupStart(slot) : EmitterGroupStart(slot);
    const A_long last = is_look ? LookGroupEnd(slot) : EmitterGroupEnd(slot);
    const A_long count_index = is_look ? LookCount : EmitterCount;
    const A_long removed_index = is_look ? RemovedLooks : RemovedEmitters;
    const A_long indices[2] = {count_index, removed_index};
    const double values[2] = {double(count), double(removed + 1)};
    {
        // Every suite the writes use is held before the group opens.
        StreamSuite(*c.suites);
        HandleSuite(*c.suites);
        // Closed by the end of this block, before the panel work below.
        OuterUndoGroup group(*c.suites, name);
        ResetParamRange(c.in_data, *c.suites, *scope, first, last);
        if (is_look) DropLookFromEmitters(*c.suites, *scope, slot);
        else DetachOffspringOf(c.in_data, *c.suites, *scope, slot);
        // The model still holds the removed item, so the bytes may skip a number: with the middle
        // of three rows removed, the others keep 0 and 2, which is still their order.
        const BoardRecord record = RenumberedRecord(m);
        SetParamsUndoable(c.in_data, *c.suites, indices, values, 2, name, &record);
        StoreBoardOrders(c.params, record);
    }
    HideParamGroup(*c.suites, scope, first, last, false);
    ApplyTwoValuesAndUpdateUi(c.in_data, c.out_data, c.params, count_index, values[0], removed_index, values[1]);
}

void RemoveModifier(const BoardCommand& c, EffectEditScope* scope, A_long slot)
{
    if (!IsModifierSlot(slot) || !scope || !scope->effect || !c.model->modifier_on_board[slot]) return;
    const ModifierSlotInfo& info = ModifierSlotTable[slot];
    const A_u_long added = AddedModifiersMask(ParamArrayNumber(c.params, AddedModifiers)) & ~(1u << slot);
    // A collider leaves the fluid's "Flow Around" mask too, in the same write,
    // so the board's counter rises once for the command.
    A_long indices[2] = {AddedModifiers, -1};
    double values[2] = {double(added), 0};
    if (info.kind == ModifierKindCollider) {
        // Bit 0 stands for the first collider slot, bit 1 for the second, and so on.
        const A_u_long bit = 1u << (slot - ModifierSlotCollider1);
        const A_u_long around = ArrayPopupMask(c.params, FlowAround);
        if (around & bit) {
            indices[1] = FlowAround;
            values[1] = double(PopupValueFromMask(around & ~bit));
        }
    }
    {
        StreamSuite(*c.suites);
        HandleSuite(*c.suites);
        OuterUndoGroup group(*c.suites, "Remove Modifier");
        ResetParamRange(c.in_data, *c.suites, *scope, info.group_first, info.group_last);
        // The pair count is 2 even when the second index is still -1; the update below gets the
        // shortened count instead.
        SetParamsUndoable(c.in_data, *c.suites, indices, values, 2, "Remove Modifier", nullptr);
    }
    HideParamGroup(*c.suites, scope, info.group_first, info.group_last, false);
    ApplyPairs(c, indices, values, indices[1] >= 0 ? 2 : 1);
}

// Rebuilds the row list with the child in its new place, turns it into order bytes, and writes
// these with the parent choice. Both emitters must be active and different.
void ConnectOffspring(const BoardCommand& c, A_long parent, A_long child)
{
    if (!IsSlot(parent) || !IsSlot(child) || parent == child) return;
    const BoardModel& m = *c.model;
    if (!(m.active_emitter_mask >> parent & 1) || !(m.active_emitter_mask >> child & 1)) return;

    // The rows without the child; the child goes right after the parent and
    // the rows nested under it (last when the parent has no row).
    A_long rows[4];
    A_long n = 0;
    for (A_long r = 0; r < 4 && m.emitter_row_to_slot[r] >= 0; ++r) {
        if (m.emitter_row_to_slot[r] != child) rows[n++] = m.emitter_row_to_slot[r];
    }
    // Stays at the end when the parent is not found.
    A_long at = n;
    for (A_long i = 0; i < n; ++i) {
        if (rows[i] != parent) continue;
        // The new child goes behind its siblings. With rows {0, 2, 1}, slot 2 nested under 0, and
        // child 3 for parent 0, `at` becomes 2 and the rows become {0, 2, 3, 1}.
        at = i + 1;
        while (at < n && m.emitter_nested[rows[at]] && m.emitter_parent[rows[at]] == parent) ++at;
        break;
    }
    // Moves from the end backwards, so no entry is overwritten before it has been copied.
    for (A_long i = n; i > at; --i) rows[i] = rows[i - 1];
    rows[at] = child;
    ++n;
    BoardRecord record = RenumberedRecord(m);
    for (A_long i = 0; i < n; ++i) record.emitter_order[rows[i]] = uint8_t(i);

    // "Parent" names the other three emitters in slot order. "Emits From"
    // is written in the same undo step, so one undo takes the whole change back.
    const A_long emits_from = EmitterParamIndex(child, EmitterEmitsFrom);
    // A value that cannot be rounded counts as "not an offspring", so "Emits From" is then
    // written.
    A_long current = 0;
    const bool is_offspring = RoundStreamNumber(ParamArrayNumber(c.params, emits_from), &current) &&
                              current == kEmitsFromParticles;
    const A_long indices[2] = {EmitterParamIndex(child, EmitterParent), is_offspring ? -1 : emits_from};
    // The popup leaves out the child itself, so slots below it shift up by one: for child 2,
    // parents 0, 1 and 3 are choices 1, 2 and 3.
    const double values[2] = {double(parent < child ? parent + 1 : parent), double(kEmitsFromParticles)};
    SetParamsUndoable(c.in_data, *c.suites, indices, values, 2, "Connect Offspring", &record);
    StoreBoardOrders(c.params, record);
    ApplyPairs(c, indices, values, is_offspring ? 1 : 2);
}

void LinkModifier(const BoardCommand& c, A_long slot, A_long emitter, bool link)
{
    if (!IsModifierSlot(slot) || !IsSlot(emitter)) return;
    const BoardModel& m = *c.model;
    const A_long old_mask = m.modifier_linked_mask[slot];
    const A_long new_mask = link ? old_mask | (1 << emitter) : old_mask & ~(1 << emitter);
    // A link that is already as asked writes nothing and adds no undo step.
    if (new_mask == old_mask) return;
    const ModifierSlotInfo& info = ModifierSlotTable[slot];
    const A_u_long added = AddedModifiersMask(ParamArrayNumber(c.params, AddedModifiers));
    const char* name = link ? "Link Modifier" : "Unlink Modifier";
    // One write is enough when the modifier stays on the board anyway: it is being linked, another
    // active emitter still uses it, or its added bit is set.
    if (link || (new_mask & m.active_emitter_mask) || (added >> slot & 1)) {
        const A_long index = info.affected_emitters;
        const double value = double(new_mask + 1);
        WriteAndApply(c, &index, &value, 1, name, nullptr);
        return;
    }
    // The unlink would take the modifier off the board: it stays through "Added Modifiers".
    const A_long indices[2] = {info.affected_emitters, AddedModifiers};
    // Both values share one undo step, so undoing brings the link back and clears the added bit
    // together.
    const double values[2] = {double(new_mask + 1), double(added | (1u << slot))};
    WriteAndApply(c, indices, values, 2, "Unlink Modifier", nullptr);
}

// Unlike LinkModifier, this only ever adds a link, and it requires the modifier to be on the board
// and the emitter to be active.
void LinkModifierByDrop(const BoardCommand& c, A_long slot, A_long emitter)
{
    if (!IsModifierSlot(slot) || !IsSlot(emitter)) return;
    const BoardModel& m = *c.model;
    if (!m.modifier_on_board[slot] || !(m.active_emitter_mask >> emitter & 1)) return;
    if (m.modifier_linked_mask[slot] >> emitter & 1) return;
    // Affected bits of inactive emitters are dropped by this write.
    const A_long index = ModifierSlotTable[slot].affected_emitters;
    const double value = double((m.modifier_linked_mask[slot] | (1 << emitter)) + 1);
    WriteAndApply(c, &index, &value, 1, "Link Modifier", nullptr);
}

void LinkLookByDrop(const BoardCommand& c, A_long look, A_long emitter)
{
    if (!IsSlot(look) || !IsSlot(emitter)) return;
    const BoardModel& m = *c.model;
    if (!(m.active_look_mask >> look & 1) || !(m.active_emitter_mask >> emitter & 1)) return;
    const A_long index = EmitterParamIndex(emitter, EmitterSetParticles);
    MixRecord mix;
    ReadMixParam(c.in_data, c.params, index, &mix);
    // A look that already has weight keeps it, so a repeated drop does not reset its share to 1.
    if (mix.weight[look] > 0) return;
    mix.weight[look] = 1.0f;
    StoreMixParam(c.in_data, c.params, index, mix);
}

void UnlinkLook(const BoardCommand& c, A_long look, A_long emitter)
{
    if (!IsSlot(look) || !IsSlot(emitter)) return;
    const A_long index = EmitterParamIndex(emitter, EmitterSetParticles);
    MixRecord mix;
    ReadMixParam(c.in_data, c.params, index, &mix);
    // Written as a negation so that a NaN weight also counts as not linked.
    if (!(mix.weight[look] > 0)) return;
    mix.weight[look] = 0;
    StoreMixParam(c.in_data, c.params, index, mix);
}

// "Activate" is separate from being on the board: an emitter switched off keeps its slot and its
// row.
void ToggleEmitterActive(const BoardCommand& c, A_long emitter)
{
    if (!IsSlot(emitter)) return;
    const A_long index = EmitterParamIndex(emitter, EmitterActivate);
    const double value = c.model->emitter_activate[emitter] ? 0 : 1;
    WriteAndApply(c, &index, &value, 1, "Emitter Active", nullptr);
}

void ToggleModifierActive(const BoardCommand& c, A_long slot)
{
    if (!IsModifierSlot(slot)) return;
    const A_long index = ModifierSlotTable[slot].activate;
    const double value = c.model->modifier_activate[slot] ? 0 : 1;
    WriteAndApply(c, &index, &value, 1, "Modifier Active", nullptr);
}

// Works on the effect's streams, not on the event's array, and leaves emitters with another parent
// alone.
void DetachOffspringOf(PF_InData* in_data, SuiteHolder& suites, const EffectEditScope& scope, A_long removed)
{
    if (!IsSlot(removed)) return;
    for (A_long i = 0; i < 4; ++i) {
        const A_long parent_index = EmitterParamIndex(i, EmitterParent);
        // Emitters whose parameters were not declared are skipped.
        if (i == removed || parent_index > DeclaredParamCount) continue;
        // "Parent" names the other three emitters in slot order.
        const A_long names_removed = removed < i ? removed + 1 : removed;
        double value = 0;
        A_long parent = 0;
        if (!ReadStreamNumber(suites, scope.effect, parent_index, &value) || !RoundStreamNumber(value, &parent) ||
            parent != names_removed) {
            continue;
        }
        // "Emits From" changes only when it holds the particle choice. "Parent" goes back to its
        // default either way, so an emitter that merely had the removed one selected is cleaned up
        // too.
        SetStreamIfValue(suites, scope, EmitterParamIndex(i, EmitterEmitsFrom), kEmitsFromParticles,
                         kEmitsFromPoint);
        SetStreamIfValue(suites, scope, parent_index, parent, ParamDefTable[parent_index].u.pd.dephault);
    }

    // The removed emitter's position null goes too, when it is this instance's own.
    if (AegpPluginId == 0) return;
    // The emitter's group name is the label by which its null is looked up. Without a target or an
    // own null, nothing is deleted.
    const char* label = kEmitterGroupNames[removed];
    NullTarget target;
    if (!ResolveNullTarget(suites, in_data, label, &target)) return;
    if (AEGP_LayerH null_layer = FindOwnNull(suites, target, label)) {
        LayerSuite(suites)->AEGP_DeleteLayer(null_layer);
    }
}

void DropLookFromEmitters(SuiteHolder& suites, const EffectEditScope& scope, A_long removed)
{
    if (!IsSlot(removed) || !scope.effect) return;
    const auto* handles = HandleSuite(suites);
    const A_u_long bit = 1u << removed;
    // Goes through all four slots without asking which are active, so an inactive emitter loses
    // its reference to the look as well.
    for (A_long e = 0; e < 4; ++e) {
        // "Parent Particle": a mask left empty becomes all four looks.
        const A_long mask_index = EmitterParamIndex(e, EmitterParentParticle);
        double value = 0;
        A_long popup = 0;
        if (ReadStreamNumber(suites, scope.effect, mask_index, &value) && RoundStreamNumber(value, &popup)) {
            const A_u_long mask = MaskFromPopupValue(popup);
            if (mask & bit) {
                // For look 1, mask 0b0110 becomes 0b0100, while 0b0010 has nothing left and takes
                // the all-looks value.
                const A_u_long rest = mask & ~bit;
                WriteStreamValue(suites, scope.effect, mask_index, rest ? PopupValueFromMask(rest) : MaskPopupAll,
                                 nullptr);
            }
        }
        // The mix: a new record with the look's weight 0.
        const A_long mix_index = EmitterParamIndex(e, EmitterSetParticles);
        MixRecord mix;
        // A mix that cannot be read, or that gives the look no weight, is left unwritten.
        if (!ReadStreamRecord(suites, scope.effect, mix_index, &mix, sizeof mix) || mix.weight[removed] == 0) continue;
        mix.weight[removed] = 0;
        PF_Handle fresh = nullptr;
        // When no handle can be made, this emitter's mix stays as it was and the loop goes on.
        if (NewMixHandle(suites, &fresh) != PF_Err_NONE || !fresh) continue;
        if (auto* stored = static_cast<MixRecord*>(handles->host_lock_handle(fresh))) {
            *stored = mix;
            // The remaining weights are normalised after the look is gone, and the handle is
            // unlocked before it is written.
            NormaliseMix(stored);
            handles->host_unlock_handle(fresh);
            WriteStreamValue(suites, scope.effect, mix_index, 0, fresh);
        }
        // Reached whether or not the lock succeeded, so the new handle is disposed of on both
        // paths.
        handles->host_dispose_handle(fresh);
    }
}
