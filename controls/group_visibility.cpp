/*
 * Reads each parameter's HIDDEN flag from the host's dynamic stream and writes it only where it
 * has to change, so repeated runs settle without further edits. The passes in the second half each
 * open their own edit scope, decide from the parameter array or a slot mask what applies, and hand
 * index ranges to the hide and reveal routines above them. Those work through SetParamHidden,
 * which reports the earlier state and counts reveals in the scope. RefreshEffectControls consumes
 * that count, so it must receive the same scope as the reveals it follows. Ranges run from a group
 * start to its end parameter, which is itself left untouched.
 */
#include "controls/group_visibility.h"

#include <initializer_list>

#include "controls/preferences.h"
#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "platform/pf_param_ui.h"

namespace {

// Sets or clears HIDDEN on an open stream, without undo.
void SetHiddenFlag(SuiteHolder& suites, AEGP_StreamRefH stream, bool hidden)
{
    DynamicStreamSuite(suites)->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, 0, hidden ? 1 : 0);
}

bool ReadFlags(SuiteHolder& suites, AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags)
{
    *flags = 0;
    // The flags are cleared before the call so that a caller which goes on after a failure does
    // not test an uninitialised value.
    return DynamicStreamSuite(suites)->AEGP_GetDynamicStreamFlags(stream, flags) == 0;
}

// The member has at least one keyframe (a failing count counts as none).
bool HasKeyframes(SuiteHolder& suites, const EffectEditScope& scope, A_long index)
{
    ScopeParamStream s(suites, scope, index);
    if (!s.stream) return false;
    const auto* keys = KeyframeSuite(suites);
    A_long count = 0;
    return keys->AEGP_GetStreamNumKFs(s.stream, &count) == 0 && count >= 1;
}

// Sets HIDDEN when the flags read and it is clear (not counted).
void HideIfShown(SuiteHolder& suites, const EffectEditScope& scope, A_long index)
{
    ScopeParamStream s(suites, scope, index);
    if (!s.stream) return;
    AEGP_DynStreamFlags flags = 0;
    if (ReadFlags(suites, s.stream, &flags) && !(flags & AEGP_DynStreamFlag_HIDDEN)) {
        SetHiddenFlag(suites, s.stream, true);
    }
}

// Every member of (start, end) that has keyframes hidden.
void HideKeyframedMembers(SuiteHolder& suites, const EffectEditScope& scope, A_long start, A_long end)
{
    // Both bounds are left out: for start 10 and end 14 the loop visits 11, 12 and 13. The start
    // is the caller's job, and an empty group does nothing.
    for (A_long i = start + 1; i < end; ++i) {
        if (!scope.effect) continue;
        if (HasKeyframes(suites, scope, i)) HideIfShown(suites, scope, i);
    }
}

bool IsGroupStart(PF_ParamDef* const params[], A_long index)
{
    // The null and range tests must come before the dereference. A null array or entry reads as
    // "not a group start", so RevealParamRange then twists nothing closed.
    return params && index >= 0 && index < ParamCount && params[index] &&
           params[index]->param_type == PF_Param_GROUP_START;
}

// Parameters a range reveal never shows: each emitter's "Look" and "Added Modifiers".
bool NeverRevealed(A_long index)
{
    if (index == AddedModifiers) return true;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, EmitterLook)) return true;
    }
    return false;
}

A_long PopupNumber(PF_ParamDef* const params[], A_long index)
{
    return A_long(ParamArrayNumber(params, index));
}

// Hides an inactive slot's group: the start (unless already hidden), then its
// keyframed members; a start whose flags cannot be read is left but the
// members are still visited.
void HideSlotGroup(SuiteHolder& suites, const EffectEditScope& scope, A_long start, A_long end)
{
    {
        ScopeParamStream s(suites, scope, start);
        if (s.stream) {
            AEGP_DynStreamFlags flags = 0;
            if (ReadFlags(suites, s.stream, &flags)) {
                // A start that is already hidden ends the work here, which keeps the pass cheap
                // when it runs again. Members that gained keyframes since then are not visited.
                if (flags & AEGP_DynStreamFlag_HIDDEN) return;
                SetHiddenFlag(suites, s.stream, true);
            }
        }
    }
    HideKeyframedMembers(suites, scope, start, end);
}

}  // namespace

A_long EmitterGroupStart(A_long emitter)
{
    return EmitterParamIndex(emitter, EmitterGroup);
}
A_long EmitterGroupEnd(A_long emitter)
{
    return EmitterParamIndex(emitter, EmitterEnd);
}
A_long LookGroupStart(A_long look)
{
    return LookParamIndex(look, LookGroup);
}
A_long LookGroupEnd(A_long look)
{
    return LookParamIndex(look, LookEnd);
}

PF_Err PushParamUi(PF_InData* in_data, SuiteHolder& suites, A_long index, const PF_ParamDef& def)
{
    const auto* utils = AcquireSuite<PF_ParamUtilsSuite3>(suites, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
    return utils->PF_UpdateParamUI(in_data ? in_data->effect_ref : nullptr, index, &def);
}

bool SetParamHidden(SuiteHolder& suites, EffectEditScope* scope, A_long index, bool apply, bool hidden)
{
    // Without an effect, or with a negative index, the answer is "visible", the same as for a
    // missing stream. Callers therefore never take a failure for a hidden parameter.
    if (!scope->effect || index < 0) return true;
    ScopeParamStream s(suites, *scope, index);
    if (!s.stream) return true;
    AEGP_DynStreamFlags flags = 0;
    if (!ReadFlags(suites, s.stream, &flags)) return true;
    const bool is_hidden = (flags & AEGP_DynStreamFlag_HIDDEN) != 0;
    if (apply && is_hidden != hidden) {
        SetHiddenFlag(suites, s.stream, hidden);
        // Only a change from hidden to shown counts; showing a visible parameter leaves the count
        // alone, so RefreshEffectControls has no work after a pass that changed nothing.
        if (!hidden) ++scope->reveals;
    }
    // This is the state read before the change: hiding a visible parameter returns true, hiding it
    // again returns false. HideParamGroup and RevealParamRange both depend on that.
    return !is_hidden;
}

void HideParamGroup(SuiteHolder& suites, EffectEditScope* scope, A_long start, A_long end, bool stop_if_hidden)
{
    if (start < 0) return;
    const bool was_visible = SetParamHidden(suites, scope, start, true, true);
    if (stop_if_hidden && !was_visible) return;
    HideKeyframedMembers(suites, *scope, start, end);
}

void RevealParamRange(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                      A_long start, A_long end)
{
    if (start < 0) return;
    bool member_was_hidden = false;
    for (A_long i = start + 1; i < end; ++i) {
        // Skipped members must not reach SetParamHidden. They are normally hidden, so they would
        // set member_was_hidden on every call, and the groups would be twisted closed each time.
        if (NeverRevealed(i)) continue;
        const A_long skip_to = InapplicableSubgroupEnd(params, i);
        if (skip_to >= 0) {
            // Continues from the sub-group's end parameter, and the loop's increment then steps
            // past it. With a sub-group from 20 to 26 that does not apply, the next index looked
            // at is 27, and 20 to 26 keep their flags.
            i = skip_to;
            continue;
        }
        if (!SetParamHidden(suites, scope, i, true, false)) member_was_hidden = true;
    }
    const bool start_was_visible = SetParamHidden(suites, scope, start, true, false);
    // When nothing was hidden the groups keep their current twist, so a group the user has opened
    // stays open when a pass such as SyncDeveloperGroups repeats the reveal.
    if ((start_was_visible && !member_was_hidden) || start >= end) return;
    for (A_long i = start; i < end; ++i) {
        if (!IsGroupStart(params, i)) continue;
        // The flag is changed on a copy, so the command's parameter array keeps its own
        // definition. The loop begins at start itself, so the outer group closes along with the
        // nested ones.
        PF_ParamDef copy = *params[i];
        copy.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
        PushParamUi(in_data, suites, i, copy);
    }
}

void RevealGroupIfHidden(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                         A_long start, A_long end)
{
    if (start < 0 || !scope->effect) return;
    // A group whose start is already shown is left entirely alone, even if some of its members are
    // hidden.
    if (ParamStreamHidden(suites, *scope, start)) RevealParamRange(in_data, params, suites, scope, start, end);
}

void RefreshEffectControls(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope)
{
    if (scope->reveals < 1) return;
    {
        ScopeParamStream s(suites, *scope, AssemblyBoard);
        AEGP_DynStreamFlags flags = 0;
        // The board is hidden only when it is known to be visible. The inner block ends this
        // stream's lifetime before SetParamHidden opens the board's stream again.
        if (s.stream && ReadFlags(suites, s.stream, &flags) && !(flags & AEGP_DynStreamFlag_HIDDEN)) {
            SetHiddenFlag(suites, s.stream, true);
        }
    }
    SetParamHidden(suites, scope, AssemblyBoard, true, false);
    if (params && params[AssemblyBoard]) {
        PF_ParamDef copy = *params[AssemblyBoard];
        copy.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
        PushParamUi(in_data, suites, AssemblyBoard, copy);
    }
    // The reset has to come last, because showing the board again through SetParamHidden adds one
    // to the count.
    scope->reveals = 0;
}

A_long InapplicableSubgroupEnd(PF_ParamDef* const params[], A_long index)
{
    if (index < 0) return -1;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        const A_long emits_from = PopupNumber(params, EmitterParamIndex(k, EmitterEmitsFrom));
        const bool offspring = emits_from == 6;
        if (index == EmitterParamIndex(k, EmitterLayerSettingsGroup)) {
            return emits_from != 5 ? EmitterParamIndex(k, EmitterLayerSettingsEnd) : -1;
        }
        if (index == EmitterParamIndex(k, EmitterOffspringGroup)) {
            return !offspring ? EmitterParamIndex(k, EmitterOffspringEnd) : -1;
        }
        if (index == EmitterParamIndex(k, EmitterBurstGroup)) {
            // The deciding control depends on the emission source. With Emits From at 6, the burst
            // group applies unless Trigger is 1; with any other source it applies only when
            // Emission is 2. So Emits From 1 with Emission 2 gives -1, while Emits From 6 with
            // Trigger 1 gives the burst group's end, whatever Emission holds.
            const bool burst = offspring ? PopupNumber(params, EmitterParamIndex(k, EmitterTrigger)) != 1
                                         : PopupNumber(params, EmitterParamIndex(k, EmitterEmission)) == 2;
            return !burst ? EmitterParamIndex(k, EmitterBurstEnd) : -1;
        }
    }
    for (A_long k = 0; k < MaxLooks; ++k) {
        if (index == LookParamIndex(k, LookRodGroup)) {
            return PopupNumber(params, LookParamIndex(k, LookParticleShape)) != 2 ? LookParamIndex(k, LookRodEnd) : -1;
        }
    }
    return -1;
}

A_long HiddenEmitterGroupsMask(PF_InData* in_data, SuiteHolder& suites)
{
    ScopedEffectEdit edit(in_data, suites);
    A_long mask = 0;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        // Bit k stands for emitter k: with groups 0 and 2 hidden the mask is 1 + 4 = 5.
        if (ParamStreamHidden(suites, edit.scope, EmitterGroupStart(k))) mask |= 1 << k;
    }
    return mask;
}

void HideInactiveLookGroups(PF_InData* in_data, SuiteHolder& suites, A_long active_look_mask)
{
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    for (A_long k = 0; k < MaxLooks; ++k) {
        // The shift binds tighter than the "and", so this tests bit k. A mask of 5 keeps looks 0
        // and 2 and hides 1 and 3. Active looks are not revealed here.
        if (!(active_look_mask >> k & 1)) HideSlotGroup(suites, edit.scope, LookGroupStart(k), LookGroupEnd(k));
    }
}

void HideInactiveEmitterGroups(PF_InData* in_data, SuiteHolder& suites, A_long active_emitter_mask)
{
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (!(active_emitter_mask >> k & 1)) {
            HideSlotGroup(suites, edit.scope, EmitterGroupStart(k), EmitterGroupEnd(k));
        }
    }
}

void SyncDeveloperGroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites)
{
    // The preference is read afresh on each pass, so switching the mode takes effect the next time
    // this runs.
    const bool developer = IsDeveloperMode(suites);
    ScopedEffectEdit edit(in_data, suites);
    for (const ParamRange& r : DeveloperParamRanges) {
        if (developer) {
            RevealParamRange(in_data, params, suites, &edit.scope, r.first, r.last);
        } else {
            HideParamGroup(suites, &edit.scope, r.first, r.last, true);
        }
    }
    // The reveals of this pass never lay the panel out again.
}

void HideInapplicableSubgroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites)
{
    struct Subgroup {
        A_long owner, start, end;
    };
    // Three sub-groups for each of four emitters and one for each of four looks make exactly 16.
    // The loop below walks the whole array, not the first n entries, so the size must change
    // together with the slot counts or the row types.
    Subgroup list[16];
    A_long n = 0;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        const A_long owner = EmitterGroupStart(k);
        list[n++] = {owner, EmitterParamIndex(k, EmitterLayerSettingsGroup), EmitterParamIndex(k, EmitterLayerSettingsEnd)};
        list[n++] = {owner, EmitterParamIndex(k, EmitterBurstGroup), EmitterParamIndex(k, EmitterBurstEnd)};
        list[n++] = {owner, EmitterParamIndex(k, EmitterOffspringGroup), EmitterParamIndex(k, EmitterOffspringEnd)};
    }
    for (A_long k = 0; k < MaxLooks; ++k) {
        list[n++] = {LookGroupStart(k), LookParamIndex(k, LookRodGroup), LookParamIndex(k, LookRodEnd)};
    }

    ScopedEffectEdit edit(in_data, suites);
    for (const Subgroup& g : list) {
        const A_long inapplicable_end = InapplicableSubgroupEnd(params, g.start);
        if (inapplicable_end < 0) {
            if (!ParamStreamHidden(suites, edit.scope, g.start)) continue;
            AEGP_DynStreamFlags owner_flags = 0;
            const bool owner_read = ReadParamStreamFlags(suites, edit.scope, g.owner, &owner_flags);
            // A sub-group that applies stays hidden while its owning emitter or look is hidden;
            // otherwise it would be shown outside a visible group. An owner whose flags cannot be
            // read counts as shown.
            if (!owner_read || !(owner_flags & AEGP_DynStreamFlag_HIDDEN)) {
                RevealParamRange(in_data, params, suites, &edit.scope, g.start, g.end);
            }
        } else {
            HideParamGroup(suites, &edit.scope, g.start, inapplicable_end, true);
        }
    }
}

void HideUnusedModifierGroups(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites)
{
    ScopedEffectEdit edit(in_data, suites);
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        // Slots in use are passed over without being revealed; this pass only hides.
        if (IsModifierOnBoard(params, slot)) continue;
        HideParamGroup(suites, &edit.scope, ModifierSlotTable[slot].group_first, ModifierSlotTable[slot].group_last,
                       true);
    }
}

void EnforceFixedVisibility(PF_InData* in_data, SuiteHolder& suites)
{
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    for (const A_long index : {A_long(LookCount), A_long(EmitterCount), A_long(AddedModifiers)}) {
        ScopeParamStream s(suites, edit.scope, index);
        if (!s.stream) continue;
        AEGP_DynStreamFlags flags = 0;
        const bool read = ReadFlags(suites, s.stream, &flags);
        // An elided parameter is skipped, but only when the flags were really read. After a failed
        // read the code goes on to the HIDDEN test instead of skipping.
        if (read && (flags & AEGP_DynStreamFlag_ELIDED)) continue;
        if (!(flags & AEGP_DynStreamFlag_HIDDEN)) SetHiddenFlag(suites, s.stream, true);
    }
    for (A_long k = 0; k < MaxEmitters; ++k) {
        // The two calls pull in opposite directions: each emitter's EmitterLook is forced hidden
        // and its EmitterParent forced visible, whether or not the emitter is active.
        SetParamHidden(suites, &edit.scope, EmitterParamIndex(k, EmitterLook), true, true);
        SetParamHidden(suites, &edit.scope, EmitterParamIndex(k, EmitterParent), true, false);
    }
    // Its reveal count is dropped with the scope.
}
