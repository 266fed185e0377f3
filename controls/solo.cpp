/*
 * Narrows the effect's parameter panel to one look, emitter or modifier slot by hiding and
 * revealing parameter groups, and keeps the selection in the global CurrentSolo. SoloEmitter,
 * SoloModifier and ReapplySolo (which SoloLook goes through) acquire the suites, open an edit
 * scope and give up when it holds no effect. They then hand over to ApplyAutoSolo or
 * SoloModifierCore, which change the groups and record the selection. Neither of those two lays
 * the panel out, so a direct caller must finish with RefreshEffectControls.
 */
#include "controls/solo.h"

#include "controls/group_visibility.h"
#include "controls/preferences.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "platform/pf_suites.h"

SoloSelection CurrentSolo = {SoloNone, -1};

namespace {

// Tolerates a null array, an index outside 0..ParamCount-1 and a null entry, so callers can pass
// an unchecked index.
bool IsGroupStart(PF_ParamDef* const params[], A_long index)
{
    return params && index >= 0 && index < ParamCount && params[index] &&
           params[index]->param_type == PF_Param_GROUP_START;
}

// Hides a group as every solo does: the start, then its keyframed members.
void HideGroup(SuiteHolder& suites, EffectEditScope* scope, A_long start, A_long end)
{
    HideParamGroup(suites, scope, start, end, false);
}

// Bit i of a mask stands for slot i: a look_mask of 5 (binary 101) hides looks 0 and 2 and leaves
// the others as they are.
void HideActiveGroups(SuiteHolder& suites, EffectEditScope* scope, A_long look_mask, A_long emitter_mask)
{
    for (A_long i = 0; i < MaxLooks; ++i) {
        if (look_mask >> i & 1) HideGroup(suites, scope, LookGroupStart(i), LookGroupEnd(i));
    }
    for (A_long i = 0; i < MaxEmitters; ++i) {
        if (emitter_mask >> i & 1) HideGroup(suites, scope, EmitterGroupStart(i), EmitterGroupEnd(i));
    }
}

}  // namespace

void ResetSoloSelection()
{
    CurrentSolo = {SoloNone, -1};
}

void ExpandGroupParam(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, A_long index)
{
    if (!IsGroupStart(params, index)) return;
    // The flag is cleared on a copy, so the entry in the caller's array keeps its own flags.
    PF_ParamDef copy = *params[index];
    copy.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
    PushParamUi(in_data, suites, index, copy);
}

// Slots whose mask bit is clear are skipped, neither hidden nor revealed. With look_mask 3,
// emitter_mask 5, is_look true and index 1, look 0 is hidden, look 1 revealed, and emitters 0 and
// 2 hidden. An index that matches no active slot hides every active group.
void ApplyAutoSolo(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                   A_long look_mask, A_long emitter_mask, bool is_look, A_long index)
{
    for (A_long i = 0; i < MaxLooks; ++i) {
        if (!(look_mask >> i & 1)) continue;
        if (is_look && i == index) {
            RevealParamRange(in_data, params, suites, scope, LookGroupStart(i), LookGroupEnd(i));
        } else {
            HideGroup(suites, scope, LookGroupStart(i), LookGroupEnd(i));
        }
    }
    for (A_long i = 0; i < MaxEmitters; ++i) {
        if (!(emitter_mask >> i & 1)) continue;
        if (!is_look && i == index) {
            RevealParamRange(in_data, params, suites, scope, EmitterGroupStart(i), EmitterGroupEnd(i));
        } else {
            HideGroup(suites, scope, EmitterGroupStart(i), EmitterGroupEnd(i));
        }
    }
    ExpandGroupParam(in_data, params, suites, is_look ? ParticlesGroup : EmittersGroup);
    // The section above opens for any index, but the group only for one in range, so -1 never
    // reaches LookGroupStart or EmitterGroupStart.
    if (is_look && index >= 0 && index < MaxLooks) {
        ExpandGroupParam(in_data, params, suites, LookGroupStart(index));
    } else if (!is_look && index >= 0 && index < MaxEmitters) {
        ExpandGroupParam(in_data, params, suites, EmitterGroupStart(index));
    }
    CurrentSolo = {is_look ? SoloLookKind : SoloEmitterKind, index};
}

void SoloEmitter(PF_InData* in_data, PF_ParamDef* params[], A_long emitter, bool toggle)
{
    SuiteHolder suites(in_data->pica_basicP);
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    // Testing toggle first means the preference is not read for a toggle, which acts whether "Auto
    // Solo" is on or off.
    if (!toggle && !ReadAutoSoloPref(suites)) {
        CurrentSolo = {SoloEmitterKind, emitter};
        CloseEffectEditScope(suites, &edit.scope);
        AcquireSuite<PF_AdvAppSuite2>(suites, kPFAdvAppSuite, kPFAdvAppSuiteVersion2)->PF_RefreshAllWindows();
        return;
    }
    if (!toggle) {
        ApplyAutoSolo(in_data, params, suites, &edit.scope, A_long(ActiveLookMask(params)),
                      A_long(ActiveEmitterMask(params)), false, emitter);
    } else if (emitter >= 0 && emitter < MaxEmitters) {
        // The group as the board shows it: a stream that cannot be read counts as shown.
        if (!ParamStreamHidden(suites, edit.scope, EmitterGroupStart(emitter))) {
            HideGroup(suites, &edit.scope, EmitterGroupStart(emitter), EmitterGroupEnd(emitter));
        } else {
            RevealParamRange(in_data, params, suites, &edit.scope, EmitterGroupStart(emitter),
                             EmitterGroupEnd(emitter));
        }
    }
    RefreshEffectControls(in_data, params, suites, &edit.scope);
}

void SoloLook(PF_InData* in_data, PF_ParamDef* params[], A_long look)
{
    // Every active look but `look` and every active emitter hidden, `look` open.
    ReapplySolo(in_data, params, true, look);
}

void SoloModifierCore(PF_InData* in_data, PF_ParamDef* params[], SuiteHolder& suites, EffectEditScope* scope,
                      A_long slot)
{
    HideActiveGroups(suites, scope, A_long(ActiveLookMask(params)), A_long(ActiveEmitterMask(params)));
    // Comes before the loop so that the loop has the last word on which slots stay visible.
    RevealGroupIfHidden(in_data, params, suites, scope, ModifiersGroup, ModifiersEnd);
    // A slot that matches no table entry, such as -1, leaves every modifier slot hidden.
    for (A_long f = 0; f < ModifierSlotCount; ++f) {
        const ModifierSlotInfo& info = ModifierSlotTable[f];
        if (f != slot) {
            HideGroup(suites, scope, info.group_first, info.group_last);
        } else {
            RevealGroupIfHidden(in_data, params, suites, scope, info.group_first, info.group_last);
        }
    }
    // Runs after the reveals, so a range one of them brought back is hidden again. HideParamGroup
    // is called directly because these ranges pass true where HideGroup passes false.
    if (!IsDeveloperMode(suites)) {
        for (const ParamRange& r : DeveloperParamRanges) HideParamGroup(suites, scope, r.first, r.last, true);
    }
    ExpandGroupParam(in_data, params, suites, ModifiersGroup);
    // Keeps an out-of-range slot from indexing past ModifierSlotTable; it is still recorded below.
    if (slot >= 0 && slot < ModifierSlotCount) {
        ExpandGroupParam(in_data, params, suites, ModifierSlotTable[slot].group_first);
    }
    CurrentSolo = {SoloModifierKind, slot};
}

void SoloModifier(PF_InData* in_data, PF_ParamDef* params[], A_long slot)
{
    SuiteHolder suites(in_data->pica_basicP);
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    SoloModifierCore(in_data, params, suites, &edit.scope, slot);
    RefreshEffectControls(in_data, params, suites, &edit.scope);
}

// Takes the item from its arguments, not from CurrentSolo, and reads the active masks afresh from
// params on each call.
void ReapplySolo(PF_InData* in_data, PF_ParamDef* params[], bool is_look, A_long index)
{
    SuiteHolder suites(in_data->pica_basicP);
    ScopedEffectEdit edit(in_data, suites);
    if (!edit.scope.effect) return;
    ApplyAutoSolo(in_data, params, suites, &edit.scope, A_long(ActiveLookMask(params)),
                  A_long(ActiveEmitterMask(params)), is_look, index);
    RefreshEffectControls(in_data, params, suites, &edit.scope);
}
