/*
 * Decodes the effect's parameters into a BoardModel and colours the looks for drawing.
 * BuildBoardModel clears the model and then runs its fill steps in a fixed order, because later
 * steps read what earlier ones stored: the slot masks feed the mixes, the mixes and masks feed the
 * offspring fields, and these decide the emitter rows. The modifier rows need only the active
 * emitter mask, and group visibility is read last, over defaults of 1. The look colour functions
 * work on a LookColour alone: one reads it, one turns it into a swatch, one fades it.
 */
#include "ui/board_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/effect_edit_scope.h"
#include "controls/preferences.h"
#include "params/param_reads.h"
#include "records/record_params.h"

namespace {

// Popup values 1..16 hold an emitter mask; anything else holds none.
A_long PopupMask(PF_ParamDef* const params[], A_long index)
{
    // The popup counts from 1, so value 1 is the empty mask and value 6 is mask 5, emitters 0 and
    // 2. A NaN fails both comparisons and gives 0.
    const double v = ParamArrayNumber(params, index);
    return v >= 1 && v <= double(MaskPopupChoiceCount) ? A_long(v) - 1 : 0;
}

// Mask 11 (slots 0, 1 and 3) gives 2; a full mask gives -1, which the row code takes as having no
// add entry.
A_long LowestClearSlot(A_long mask)
{
    for (A_long k = 0; k < 4; ++k) {
        if (!(mask >> k & 1)) return k;
    }
    return -1;
}

A_long BitCount(A_long mask)
{
    A_long n = 0;
    for (A_long k = 0; k < 4; ++k) n += mask >> k & 1;
    return n;
}

// The active slots of a count and removed-mask popup pair, from the raw values.
void DecodeSlots(PF_ParamDef* const params[], A_long count_index, A_long removed_index, A_long* count,
                 A_long* removed_mask, A_long* active_mask, A_long* active_count, A_long* first_free)
{
    // The raw values go to ActiveSlotMask as they are; the clamped count and the removed mask are
    // separate fields of the model.
    const A_long count_value = A_long(ParamArrayNumber(params, count_index));
    const A_long removed_value = A_long(ParamArrayNumber(params, removed_index));
    *count = count_value < 1 ? 1 : (count_value > 4 ? 4 : count_value);
    *removed_mask = removed_value - 1 > 0 ? removed_value - 1 : 0;
    *active_mask = A_long(ActiveSlotMask(count_value, removed_value));
    *active_count = BitCount(*active_mask);
    *first_free = LowestClearSlot(*active_mask);
}

// Value 6 of "Emits From" is "Particles".
bool IsOffspring(PF_ParamDef* const params[], A_long k)
{
    return ParamArrayNumber(params, EmitterParamIndex(k, EmitterEmitsFrom)) == 6;
}

// Slots of `mask` ordered by the key order[slot] * 8 + slot (insertion sort).
A_long SortSlots(A_long mask, const uint8_t* order, A_long* slots)
{
    A_long n = 0;
    for (A_long k = 0; k < 4; ++k) {
        if (!(mask >> k & 1)) continue;
        // A slot is below 8, so no two keys are equal and slots that share an order value stand in
        // slot order. Orders 1, 0, 1, 0 give the keys 8, 1, 10, 3 and so the slots 1, 3, 0, 2.
        const A_long key = A_long(order[k]) * 8 + k;
        A_long i = n++;
        while (i > 0 && A_long(order[slots[i - 1]]) * 8 + slots[i - 1] > key) {
            slots[i] = slots[i - 1];
            --i;
        }
        slots[i] = k;
    }
    return n;
}

void FillMixes(PF_InData* in_data, PF_ParamDef* params[], BoardModel* m)
{
    // With no active look, look 0 stands in, so the mixes still have a look to refer to.
    const A_long looks = m->active_look_mask != 0 ? m->active_look_mask : 1;
    for (A_long k = 0; k < 4; ++k) {
        m->emitter_active[k] = uint8_t(m->active_emitter_mask >> k & 1);
        InitDefaultMix(&m->emitter_mix[k]);
        // An inactive emitter keeps the default mix, and its uses and shares stay at the zeros
        // BuildBoardModel wrote.
        if (!m->emitter_active[k]) continue;
        ReadMixParam(in_data, params, EmitterParamIndex(k, EmitterSetParticles), &m->emitter_mix[k]);
        float sum = 0;
        for (A_long j = 0; j < 4; ++j) {
            const float w = m->emitter_mix[k].weight[j];
            // Only active looks enter the sum, so the shares of the looks in use add up to 1.
            // Weights 0.5, 0.25 and 0.25 with the third look inactive sum to 0.75 and give shares
            // of about 0.67 and 0.33.
            m->emitter_uses_look[k][j] = uint8_t((looks >> j & 1) && w > 0);
            if (m->emitter_uses_look[k][j]) sum += w;
        }
        m->mix_empty[k] = uint8_t(!(sum > 0));
        // Leaving here avoids a division by zero; the shares stay 0.
        if (m->mix_empty[k]) continue;
        for (A_long j = 0; j < 4; ++j) {
            if (m->emitter_uses_look[k][j]) m->look_share[k][j] = m->emitter_mix[k].weight[j] / sum;
        }
    }
}

// Reads emitter_active, so FillMixes must have run. A parent that is not active counts as none,
// which later makes its offspring a root row.
void FillOffspring(PF_ParamDef* params[], BoardModel* m)
{
    for (A_long k = 0; k < 4; ++k) {
        m->emitter_may_be_offspring[k] = 1;
        m->emitter_is_offspring[k] = uint8_t(IsOffspring(params, k));
        m->emitter_parent[k] = -1;
        if (!m->emitter_is_offspring[k]) continue;
        const A_long p = NamedParent(k, ParamArrayNumber(params, EmitterParamIndex(k, EmitterParent)));
        if (p >= 0 && (m->active_emitter_mask >> p & 1)) m->emitter_parent[k] = p;
    }
    for (A_long k = 0; k < 4; ++k) {
        // An inactive emitter may still name a parent, but it does not mark that parent as having
        // offspring.
        if (m->emitter_active[k] && m->emitter_is_offspring[k] && m->emitter_parent[k] >= 0) {
            m->emitter_has_offspring[m->emitter_parent[k]] = 1;
        }
    }
}

// Zero when the group start's stream was read and is HIDDEN.
void ReadGroupVisibility(PF_InData* in_data, BoardModel* m)
{
    SuiteHolder suites(in_data->pica_basicP);
    // Declared after the suite holder it uses, so the edit scope is destroyed first, while the
    // holder still exists.
    ScopedEffectEdit edit(in_data, suites);
    auto shown = [&](A_long index) { return uint8_t(!ParamStreamHidden(suites, edit.scope, index)); };
    for (A_long k = 0; k < 4; ++k) m->look_group_shown[k] = shown(LookParamIndex(k, LookGroup));
    for (A_long k = 0; k < 4; ++k) m->emitter_group_shown[k] = shown(EmitterParamIndex(k, EmitterGroup));
    for (A_long s = 0; s < BoardSectionCount; ++s) m->section_shown[s] = shown(kBoardSections[s]);
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        // Needs modifier_on_board from BuildModifierRows; slots off the board keep the 1 set
        // there.
        if (m->modifier_on_board[slot]) m->modifier_group_shown[slot] = shown(ModifierSlotTable[slot].group_first);
    }
}

// A force with no intensity on any axis is dimmed and keeps the empty label BuildModifierRows gave
// it.
void LabelForce(PF_ParamDef* params[], A_long force, A_long slot, BoardModel* m)
{
    const double axis[3] = {ParamArrayNumber(params, ForceParamIndex(force, ForceXIntensity)),
                            ParamArrayNumber(params, ForceParamIndex(force, ForceYIntensity)),
                            ParamArrayNumber(params, ForceParamIndex(force, ForceZIntensity))};
    if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) {
        m->modifier_dimmed[slot] = 1;
        return;
    }
    // The component of greatest magnitude; the earlier axis wins a tie.
    int best = 0;
    for (int a = 1; a < 3; ++a) {
        if (std::fabs(axis[a]) > std::fabs(axis[best])) best = a;
    }
    // The sign is kept although magnitude picks the axis: 3, -7, 7 gives "Y -7". The value is
    // rounded to a whole number, so 0.4 on X alone reads "X 0".
    std::snprintf(m->modifier_label[slot], BoardModifierLabelSize, "%c %.0f", "XYZ"[best], axis[best]);
}

void LabelZone(PF_ParamDef* params[], A_long zone, A_long slot, BoardModel* m)
{
    static constexpr const char* kMovements[5] = {"Off", "Attract", "Repel", "Directional", "Vortex"};
    // Must be set before the rows are assigned, since it decides which of the two row groups the
    // zone joins.
    m->modifier_displaces[slot] = uint8_t(ParamArrayNumber(params, ZoneParamIndex(zone, ZoneInfluenceType)) == 1);
    const double movement = ParamArrayNumber(params, ZoneParamIndex(zone, ZoneMovement));
    m->modifier_dimmed[slot] = uint8_t(movement == 1);
    // The range check keeps the table index within 0..4; for other values the label stays empty.
    if (movement >= 1 && movement <= 5) {
        std::snprintf(m->modifier_label[slot], BoardModifierLabelSize, "%s", kMovements[A_long(movement) - 1]);
    }
}

void LabelCollider(PF_ParamDef* params[], A_long collider, A_long slot, BoardModel* m)
{
    const double type = ParamArrayNumber(params, ColliderParamIndex(collider, ColliderType));
    const bool ground = ParamArrayNumber(params, ColliderParamIndex(collider, ColliderGround)) != 0;
    // The ground flag matters for type 1 only: a sphere or layer keeps its own label even with the
    // flag set.
    const char* label = type == 2 ? "Sphere" : type == 3 ? "Layer" : (ground && type == 1) ? "Ground" : "Plane";
    std::snprintf(m->modifier_label[slot], BoardModifierLabelSize, "%s", label);
}

}  // namespace

void BuildBoardModel(PF_InData* in_data, PF_ParamDef* params[], BoardModel* model, bool read_visibility)
{
    BoardModel& m = *model;
    // The fill steps rely on these zeros: look_share and emitter_has_offspring are written only
    // where they apply.
    std::memset(model, 0, sizeof *model);
    DecodeSlots(params, LookCount, RemovedLooks, &m.look_count, &m.removed_look_mask, &m.active_look_mask,
                &m.active_look_count, &m.first_free_look);
    m.slot_count = 4;
    DecodeSlots(params, EmitterCount, RemovedEmitters, &m.emitter_count, &m.removed_emitter_mask,
                &m.active_emitter_mask, &m.active_emitter_count, &m.first_free_emitter);
    for (A_long k = 0; k < 4; ++k) {
        m.emitter_activate_shown[k] = 1;
        m.emitter_activate[k] = uint8_t(ParamArrayNumber(params, EmitterParamIndex(k, EmitterActivate)) != 0);
    }
    for (A_long j = 0; j < 4; ++j) ReadLookColour(in_data, params, j, &m.look_colour[j]);
    std::memset(m.look_group_shown, 1, sizeof m.look_group_shown);
    std::memset(m.emitter_group_shown, 1, sizeof m.emitter_group_shown);
    std::memset(m.section_shown, 1, sizeof m.section_shown);
    // FillMixes sets emitter_active for FillOffspring, whose parents BuildBoardRowOrder needs to
    // nest rows.
    FillMixes(in_data, params, &m);
    FillOffspring(params, &m);
    BuildBoardRowOrder(in_data, params, &m);
    BuildModifierRows(params, &m);
    {
        // The block ends this holder's life before ReadGroupVisibility creates its own.
        SuiteHolder suites(in_data->pica_basicP);
        m.auto_solo = uint8_t(ReadAutoSoloPref(suites));
    }
    // Comes after BuildModifierRows, which resets modifier_group_shown to 1 and would overwrite
    // what is read here.
    if (read_visibility) ReadGroupVisibility(in_data, &m);
}

void BuildBoardRowOrder(PF_InData* in_data, PF_ParamDef* params[], BoardModel* model)
{
    BoardModel& m = *model;
    // The record is initialised before the read and validated after it, before its order values
    // serve as sort keys.
    InitDefaultBoard(&m.board_record);
    ReadRecordParam(in_data, params, AssemblyBoard, &m.board_record, sizeof m.board_record);
    ValidateBoardRecord(&m.board_record);

    for (A_long k = 0; k < 4; ++k) {
        m.look_slot_to_row[k] = m.look_row_to_slot[k] = -1;
        m.emitter_slot_to_row[k] = m.emitter_row_to_slot[k] = -1;
        m.emitter_nested[k] = 0;
    }
    A_long looks[4];
    const A_long look_rows = SortSlots(m.active_look_mask, m.board_record.look_order, looks);
    for (A_long r = 0; r < look_rows; ++r) {
        m.look_row_to_slot[r] = looks[r];
        m.look_slot_to_row[looks[r]] = r;
    }
    // The add entry takes the row just below the last look: with two active looks it is row 2.
    m.add_look_row = m.first_free_look >= 0 ? look_rows : -1;

    // Offspring follow their parent's row, indented, when the parent is a root.
    A_long list[4];
    const A_long n = SortSlots(m.active_emitter_mask, m.board_record.emitter_order, list);
    // An offspring whose parent is missing or inactive counts as a root too, so it still gets a
    // row.
    auto is_root = [&m](A_long e) { return !m.emitter_is_offspring[e] || m.emitter_parent[e] == -1; };
    A_long row = 0;
    auto place = [&m, &row](A_long e) {
        m.emitter_row_to_slot[row] = e;
        m.emitter_slot_to_row[e] = row++;
    };
    for (A_long i = 0; i < n; ++i) {
        const A_long e = list[i];
        const A_long p = m.emitter_parent[e];
        // Such an offspring is placed by its parent's pass below, whichever of the two sorts
        // first. Nesting is one level deep: if 1 comes from 0 and 2 from 1, then 1 is nested under
        // 0, while 2 gets an unindented row at its own sorted place. Two emitters that name each
        // other are both placed this way, so every active emitter gets exactly one row.
        if (p >= 0 && p != e && is_root(p)) continue;
        place(e);
        if (!is_root(e)) continue;
        for (A_long j = 0; j < n; ++j) {
            if (m.emitter_parent[list[j]] != e) continue;
            place(list[j]);
            m.emitter_nested[list[j]] = 1;
        }
    }
    m.add_emitter_row = m.first_free_emitter >= 0 ? row : -1;
}

void BuildModifierRows(PF_ParamDef* params[], BoardModel* model)
{
    BoardModel& m = *model;
    m.modifier_row_count = 0;
    m.modifier_first_group_rows = 0;
    m.free_modifier_kinds = 0;
    m.fluid_has_flow = 0;
    m.turbulence_on = 0;
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        const ModifierSlotInfo& info = ModifierSlotTable[slot];
        m.modifier_on_board[slot] = uint8_t(IsModifierOnBoard(params, slot));
        // One slot off the board is enough to make its kind free, even when other slots of that
        // kind are in use.
        if (!m.modifier_on_board[slot]) m.free_modifier_kinds |= 1 << info.kind;
        m.modifier_activate[slot] = uint8_t(ParamArrayNumber(params, info.activate) != 0);
        m.modifier_group_shown[slot] = 1;
        m.modifier_displaces[slot] = 0;
        m.modifier_dimmed[slot] = 0;
        // Inactive emitters are dropped: popup value 6 is mask 5, and with only emitters 0 and 1
        // active the link is to emitter 0.
        m.modifier_linked_mask[slot] = PopupMask(params, info.affected_emitters) & m.active_emitter_mask;
        m.modifier_slot_to_row[slot] = m.modifier_row_to_slot[slot] = -1;
        m.modifier_label[slot][0] = 0;
        switch (info.kind) {
        case ModifierKindFluid:
            m.fluid_has_flow = uint8_t(ParamArrayNumber(params, FlowX) != 0 || ParamArrayNumber(params, FlowY) != 0 ||
                                       ParamArrayNumber(params, FlowZ) != 0);
            m.turbulence_on = uint8_t(ParamArrayNumber(params, TurbulenceStrength) > 0);
            m.modifier_dimmed[slot] = uint8_t(!m.fluid_has_flow && !m.turbulence_on);
            break;
        case ModifierKindDisplacement:
            m.modifier_displaces[slot] = 1;
            m.modifier_dimmed[slot] = uint8_t(ParamArrayNumber(params, DisplacementStrength) <= 0);
            break;
        case ModifierKindForce: LabelForce(params, slot - ModifierSlotForce1, slot, &m); break;
        case ModifierKindZone: LabelZone(params, slot - ModifierSlotZone1, slot, &m); break;
        default: LabelCollider(params, slot - ModifierSlotCollider1, slot, &m); break;
        }
    }
    // Rows: the modifiers that do not displace, then those that do, each in slot order.
    for (int displacing = 0; displacing < 2; ++displacing) {
        for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
            if (!m.modifier_on_board[slot] || m.modifier_displaces[slot] != displacing) continue;
            m.modifier_row_to_slot[m.modifier_row_count] = slot;
            m.modifier_slot_to_row[slot] = m.modifier_row_count++;
        }
        // The count after the first pass is also the row index of the first displacing modifier.
        if (displacing == 0) m.modifier_first_group_rows = m.modifier_row_count;
    }
    for (A_long k = 0; k < 4; ++k) {
        m.inherit_parent[k] = -1;
        // Asks the parameters instead of emitter_is_offspring, so this function depends on no
        // offspring field.
        if (!(m.active_emitter_mask >> k & 1) || !IsOffspring(params, k)) continue;
        if (ParamArrayNumber(params, EmitterParamIndex(k, EmitterInheritModifiers)) == 0) continue;
        const A_long p = NamedParent(k, ParamArrayNumber(params, EmitterParamIndex(k, EmitterParent)));
        if (p >= 0 && p != k && (m.active_emitter_mask >> p & 1)) m.inherit_parent[k] = p;
    }
}

A_long NamedParent(A_long k, double v)
{
    // Written as a negated range so that NaN also gives -1.
    if (!(v >= 1 && v <= 3)) return -1;
    const A_long c = A_long(v) - 1;
    // The list skips the emitter itself, so for emitter 1 the values 1, 2, 3 name 0, 2, 3; the
    // result is never k.
    return c + (c >= k ? 1 : 0);
}

void ReadLookColour(PF_InData* in_data, PF_ParamDef* params[], A_long look, LookColour* colour)
{
    std::memset(colour, 0, sizeof *colour);
    if (look < 0 || look >= MaxLooks) return;
    const A_long colour_index = LookParamIndex(look, LookColor);
    // The type check guards the union: u.cd is read only from a colour parameter. Otherwise the
    // colour stays 0.
    if (params && params[colour_index] && params[colour_index]->param_type == PF_Param_COLOR) {
        const PF_Pixel& c = params[colour_index]->u.cd.value;
        colour->colour = A_u_long(c.alpha) << 24 | A_u_long(c.red) << 16 | A_u_long(c.green) << 8 | A_u_long(c.blue);
    }
    const double source = ParamArrayNumber(params, LookParamIndex(look, LookColorSource));
    const A_long gradient_index = LookParamIndex(look, LookColorGradient);
    colour->uses_gradient = uint8_t(IsGradientInUse(params, gradient_index));
    colour->colour_from_elsewhere = uint8_t(!colour->uses_gradient && (source == 5 || source == 6));
    // The gradient stays zeroed from the memset above, and gradient_varies stays 0.
    if (!colour->uses_gradient) return;
    GradientRecord raw;
    ReadGradientParam(in_data, params, gradient_index, &raw);
    bool one_colour = true;
    PrepareGradient(&raw, &colour->gradient, &colour->exponents, &one_colour);
    colour->gradient_varies = uint8_t(!one_colour);
}

// The swatch holds pointers into the argument, so the LookColour must outlive it.
LookSwatch LookSwatchOf(const LookColour& colour)
{
    LookSwatch s{};
    if (colour.uses_gradient) {
        // The flat colour of a gradient look is its gradient's value at position 0.
        EvaluateGradient(colour.gradient, colour.exponents, 0.0f, &s.red, &s.green, &s.blue);
    } else {
        s.red = float(colour.colour >> 16 & 0xFF) * (1.0f / 255.0f);
        s.green = float(colour.colour >> 8 & 0xFF) * (1.0f / 255.0f);
        s.blue = float(colour.colour & 0xFF) * (1.0f / 255.0f);
    }
    s.alpha = 1.0f;
    // A gradient of one colour is given as null, as the flat colour already describes it.
    s.gradient = colour.gradient_varies ? &colour.gradient : nullptr;
    s.exponents = &colour.exponents;
    s.colour_from_elsewhere = colour.colour_from_elsewhere;
    return s;
}

void FadeLookColour(LookColour* colour, float base_red, float base_green, float base_blue, float keep)
{
    auto fade_byte = [keep](A_u_long c, float base) {
        // Adding 0.5 before truncating rounds to the nearest byte: 200 with base 0.5 and keep 0.5
        // becomes 163.75 and so 164. The clamp keeps a result outside 0..255 from spilling into
        // the neighbouring channel.
        const double v = std::trunc(((double(c) / 255.0 - base) * keep + base) * 255.0 + 0.5);
        return A_u_long(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    const A_u_long c = colour->colour;
    // Alpha passes through unchanged.
    colour->colour = (c & 0xFF000000u) | fade_byte(c >> 16 & 0xFF, base_red) << 16 |
                     fade_byte(c >> 8 & 0xFF, base_green) << 8 | fade_byte(c & 0xFF, base_blue);
    if (!colour->uses_gradient) return;
    GradientRecord& g = colour->gradient;
    // Limits the loop to the stop arrays' size, whatever count the record holds.
    const A_u_long stops = g.count < kGradientMaxStops ? g.count : kGradientMaxStops;
    for (A_u_long i = 0; i < stops; ++i) {
        g.red[i] = (g.red[i] - base_red) * keep + base_red;
        g.green[i] = (g.green[i] - base_green) * keep + base_green;
        g.blue[i] = (g.blue[i] - base_blue) * keep + base_blue;
    }
}

bool IsGradientInUse(PF_ParamDef* const params[], A_long gradient_index)
{
    for (A_long j = 0; j < MaxLooks; ++j) {
        if (gradient_index != LookParamIndex(j, LookColorGradient)) continue;
        const double source = ParamArrayNumber(params, LookParamIndex(j, LookColorSource));
        // Returns at the matching look, so the zones are searched only when the index belongs to
        // no look.
        return source == 2 || source == 3 || source == 4;
    }
    for (A_long z = 0; z < MaxZones; ++z) {
        if (gradient_index != ZoneParamIndex(z, ZoneColorGradient)) continue;
        return ParamArrayNumber(params, ZoneParamIndex(z, ZoneActivate)) != 0 &&
               ParamArrayNumber(params, ZoneParamIndex(z, ZoneColorSource)) == 3;
    }
    return false;
}
