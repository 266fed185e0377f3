/*
 * Presents a popup as a row of toggle chips and turns a click on a chip back into a popup value.
 * KindOf sorts the parameter into a kind of row, ChipRowChoices lists the slots on offer and
 * ChipRowLayout places them. Drawing and clicking both work these out afresh from the parameter
 * array, which keeps the chip under the pointer the same as the chip on screen. A Parent row holds
 * a single choice; the other kinds hold a bit mask in which bit v stands for slot v.
 */
#include "ui/chip_rows.h"

#include <cstdio>

#include "params/param_index.h"
#include "params/param_reads.h"
#include "records/mix_record.h"
#include "ui/board_model.h"
#include "ui/board_writes.h"
#include "ui/control_events.h"
#include "ui/modifier_strip.h"

namespace {

// What the chips of a row stand for and how its popup holds the choice.
enum class RowKind { None, Parent, ParentParticle, FlowAround, Affected };

// The emitter whose "Parent" or "Parent Particle" a parameter is, else -1.
A_long EmitterOf(A_long index, EmitterParam offset)
{
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, offset)) return k;
    }
    return -1;
}

// The modifier slot whose affected-emitters popup a parameter is, else -1.
A_long AffectedSlotOf(A_long index)
{
    for (A_long s = 0; s < ModifierSlotCount; ++s) {
        if (ModifierSlotTable[s].affected_emitters == index) return s;
    }
    return -1;
}

RowKind KindOf(A_long index)
{
    // The bare FlowAround is the parameter's index, while RowKind::FlowAround is the kind of row.
    if (index == FlowAround) return RowKind::FlowAround;
    if (EmitterOf(index, EmitterParent) >= 0) return RowKind::Parent;
    if (EmitterOf(index, EmitterParentParticle) >= 0) return RowKind::ParentParticle;
    if (AffectedSlotOf(index) >= 0) return RowKind::Affected;
    return RowKind::None;
}

}  // namespace

bool IsChipRowParam(A_long index)
{
    return KindOf(index) != RowKind::None;
}

bool IsGradientParam(A_long index)
{
    for (A_long j = 0; j < MaxLooks; ++j) {
        if (index == LookParamIndex(j, LookColorGradient)) return true;
    }
    for (A_long z = 0; z < MaxZones; ++z) {
        if (index == ZoneParamIndex(z, ZoneColorGradient)) return true;
    }
    return false;
}

// Each kind adds at most one entry per slot, so ChipRowMaxChips has to be at least as large as
// MaxEmitters, MaxLooks and MaxColliders.
A_long ChipRowChoices(PF_InData* in_data, PF_ParamDef* params[], A_long index, A_long values[ChipRowMaxChips])
{
    A_long n = 0;
    switch (KindOf(index)) {
    case RowKind::Parent: {
        const A_long k = EmitterOf(index, EmitterParent);
        const A_u_long active = ActiveEmitterMask(params);
        for (A_long j = 0; j < MaxEmitters; ++j) {
            // An emitter is not offered as its own parent. The shift binds tighter than the `&`,
            // so this tests bit j of the mask.
            if (j == k || !(active >> j & 1u)) continue;
            // An active emitter whose Emits From popup stands at 6 is not offered as a parent
            // either.
            if (ParamArrayNumber(params, EmitterParamIndex(j, EmitterEmitsFrom)) == 6) continue;
            values[n++] = j;
        }
        break;
    }
    case RowKind::ParentParticle: {
        const A_long k = EmitterOf(index, EmitterParentParticle);
        const A_long parent = NamedParent(k, ParamArrayNumber(params, EmitterParamIndex(k, EmitterParent)));
        // Without a parent there are no particles to choose from, so the row is empty.
        if (parent < 0) break;
        MixRecord mix;
        ReadMixParam(in_data, params, EmitterParamIndex(parent, EmitterSetParticles), &mix);
        const A_u_long active = ActiveLookMask(params);
        for (A_long look = 0; look < MaxLooks; ++look) {
            // A look is offered only if it is active and the parent's mix gives it a weight above
            // 0.
            if ((active >> look & 1u) && mix.weight[look] > 0) values[n++] = look;
        }
        break;
    }
    case RowKind::FlowAround:
        for (A_long c = 0; c < MaxColliders; ++c) {
            // The value kept is the collider's own number from 0, not its modifier slot. This
            // relies on the collider slots following one another.
            if (IsModifierOnBoard(params, ModifierSlotCollider1 + c)) values[n++] = c;
        }
        break;
    case RowKind::Affected: {
        const A_u_long active = ActiveEmitterMask(params);
        for (A_long j = 0; j < MaxEmitters; ++j) {
            if (active >> j & 1u) values[n++] = j;
        }
        break;
    }
    case RowKind::None: break;
    }
    return n;
}

ChipRowGeometry ChipRowLayout(const PF_Rect& frame, A_long count)
{
    ChipRowGeometry row{};
    row.x0 = float(frame.left) + 8;
    row.top = float(frame.top) + 5;
    row.bottom = row.top + 16;
    row.gap = 4;
    row.count = count > 0 ? count : 0;
    // A row without chips keeps the widest chip rather than dividing by 0.
    float w = 76;
    if (count > 0) {
        // Takes off 8 pixels at each side and the gaps between chips. A frame from 0 to 300 with 4
        // chips gives (300 - 16 - 12) / 4 = 68; with 3 chips the result is 92 and the width stays
        // at 76.
        const float fitted = (float(frame.right) - 8 - row.x0 - row.gap * float(count - 1)) / float(count);
        if (fitted < 76) w = fitted;
    }
    // Chips never get narrower than 12 pixels, so in a very narrow frame the row runs past the
    // right edge.
    row.width = w < 12 ? 12 : w;
    return row;
}

A_long ChipRowChipAt(const ChipRowGeometry& row, float x, float y)
{
    if (y < row.top || y > row.bottom) return -1;
    for (A_long i = 0; i < row.count; ++i) {
        // The gaps belong to no chip. With x0 = 8 and width 68, chip 0 ends at 76 and chip 1
        // starts at 80, so x = 78 gives -1.
        const float cx = row.x0 + float(i) * (row.width + row.gap);
        if (cx <= x && x <= cx + row.width) return i;
    }
    return -1;
}

namespace {

// Sets a popup of the array and flags it changed.
void SetPopup(PF_ParamDef* params[], A_long index, A_long value)
{
    params[index]->u.pd.value = value;
    params[index]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

}  // namespace

PF_Err ChipRowClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    if (!IsChipRowParam(index) || extra->effect_win.area != PF_EA_CONTROL || !params || !params[index])
        return PF_Err_NONE;
    A_long values[ChipRowMaxChips];
    const A_long count = ChipRowChoices(in_data, params, index, values);
    const ChipRowGeometry row = ChipRowLayout(extra->effect_win.current_frame, count);
    const A_long chip =
        ChipRowChipAt(row, float(extra->u.do_click.screen_point.h), float(extra->u.do_click.screen_point.v));
    // A click beside the chips changes nothing and is not marked as handled.
    if (chip < 0) return PF_Err_NONE;
    const A_long v = values[chip];
    switch (KindOf(index)) {
    case RowKind::Parent: {
        // Emitter v among the other three of emitter k.
        const A_long k = EmitterOf(index, EmitterParent);
        // The popup leaves out emitter k itself, so slots above k move down by one: for k = 2,
        // slots 0, 1 and 3 become 1, 2 and 3. This must agree with NamedParent, by which
        // DrawChipRow finds the chosen chip.
        const A_long value = v < k ? v + 1 : v;
        // Clicking the parent already chosen sets no change flag; the row is only redrawn.
        if (ParamArrayNumber(params, index) != value) SetPopup(params, index, value);
        break;
    }
    case RowKind::Affected:
        // The exclusive or flips bit v alone: mask 0101 with v = 1 becomes 0111. Bits of slots not
        // on offer at the moment keep their state.
        SetModifierEmitterLink(in_data, out_data, params, AffectedSlotOf(index), PopupMask(params, index) ^ (1u << v));
        break;
    case RowKind::ParentParticle:
        SetPopup(params, index, PopupValueFromMask(PopupMask(params, index) ^ (1u << v)));
        break;
    case RowKind::FlowAround: {
        const double value = PopupValueFromMask(PopupMask(params, index) ^ (1u << v));
        SetPopup(params, index, A_long(value));
        // The enabling rules follow the new value at once.
        ApplyValuesAndUpdateUi(in_data, out_data, params, &index, &value, 1);
        break;
    }
    case RowKind::None: break;
    }
    SuiteHolder suites(in_data->pica_basicP);
    return InvalidateControl(suites, extra);
}

PF_Err DrawChipRow(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    const RowKind kind = KindOf(index);
    if (kind == RowKind::None) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    DrawTarget t;
    PF_Err err = PF_Err_NONE;
    // `err` can be PF_Err_NONE here, when the host gives no drawing reference; the row is then
    // simply not drawn.
    if (!BeginControlDraw(suites, extra, &t, &err)) return err;
    const ChipColours c = ReadChipColours(suites);
    const PF_Rect& f = extra->effect_win.current_frame;
    if ((err = PaintControlArea(t, f, c.panel)) != PF_Err_NONE) return err;
    FontScope font(t, 0);

    A_long values[ChipRowMaxChips];
    const A_long count = ChipRowChoices(in_data, params, index, values);
    const ChipRowGeometry row = ChipRowLayout(f, count);
    const A_u_long mask = PopupMask(params, index);
    // Only a Parent row uses `chosen`; its popup value is a choice and not a mask, so `mask` is
    // ignored for it below.
    const A_long chosen =
        kind == RowKind::Parent ? NamedParent(EmitterOf(index, EmitterParent), ParamArrayNumber(params, index)) : -1;
    const char* noun = kind == RowKind::ParentParticle ? "Particle" : kind == RowKind::FlowAround ? "Collider" : "Emitter";
    for (A_long i = 0; i < count; ++i) {
        const bool selected = kind == RowKind::Parent ? values[i] == chosen : (mask >> values[i] & 1u) != 0;
        char label[24], short_label[16];
        std::snprintf(label, sizeof label, "%s %d", noun, int(values[i] + 1));
        // Labels count from 1, so emitter slot 1 reads "Emitter 2", or "E2" in the short form.
        std::snprintf(short_label, sizeof short_label, "%c%d", noun[0], int(values[i] + 1));
        const float x = row.x0 + float(i) * (row.width + row.gap);
        DrawChip(t, c, font.font, font.size, x, row.top, row.width, label, !selected, short_label);
        // The box starts 12 pixels inside the chip's right edge, which on a chip of the minimum
        // width is its left edge.
        DrawCheckbox(t, x + row.width - 12, float(f.top) + 8.5f, selected, &c.box, &c.mark, &c.unchecked);
    }
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
