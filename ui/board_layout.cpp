/*
 * Turns the control's frame and a board model into positions, and pointer positions back into
 * board items and row moves. ComputeBoardLayout comes first: it takes a snapshot of the shared UI
 * state into a BoardLayout, and the other functions work from that layout, the model and their
 * arguments. The row, port and wire helpers give one geometry, which BoardHitTest runs through an
 * ordered table of phases to name what lies under a point. A row drag takes two steps: PlanRowDrop
 * turns the pointer's height into a plan, and ApplyRowDrop turns that plan, with the same model,
 * into a new order record.
 */
#include "ui/board_layout.h"

#include <algorithm>
#include <cmath>

#include "controls/solo.h"
#include "ui/board_state.h"

namespace {

constexpr float kPortRadiusSq = 121.0f;  // ports are hit within 11 pixels
constexpr float kWireHitDistance = 6.0f;
constexpr float kGroupGap = 6.0f;        // before the displacing modifiers

bool Within(float v, float lo, float hi) { return v >= lo && v <= hi; }

bool NearPort(float x, float y, float cx, float cy)
{
    const float dx = x - cx, dy = y - cy;
    // Squares are compared, so no root is taken; a point exactly 11 pixels away still counts.
    return dx * dx + dy * dy <= kPortRadiusSq;
}

// A wire leaving `a` to the right and entering `b` from the left, with horizontal tangents.
WireCurve WireBetween(DRAWBOT_PointF32 a, DRAWBOT_PointF32 b)
{
    // The handles are 45% of the horizontal distance, but at least 24 so that close columns still
    // get a curve. From x = 100 to 300 c is 90, with control points at 190 and 210; from 100 to
    // 120 it is 24 instead of 9, with control points at 124 and 96.
    const float c = std::max(24.0f, 0.45f * std::fabs(b.x - a.x));
    return {a, {a.x + c, a.y}, {b.x - c, b.y}, b};
}

// Has to hold before a slot is used as a shift count or as an index into a four-entry array.
bool ValidSlot(A_long slot) { return slot >= 0 && slot < 4; }

// The range test must stay first, because it guards the array read after it. A slot without a row
// holds a negative row number.
bool HasRow(const A_long* slot_to_row, A_long slot) { return ValidSlot(slot) && slot_to_row[slot] >= 0; }

// Walks the modifier rows from the top; `visit(slot, y, height)` returns true to stop.
template <class Visit>
void WalkModifierRows(const BoardLayout& layout, const BoardModel& model, Visit visit)
{
    float y = layout.modifier_list_y;
    // The cap keeps r below ModifierSlotCount whatever count the model carries.
    const A_long rows = std::min<A_long>(model.modifier_row_count, ModifierSlotCount);
    for (A_long r = 0; r < rows; ++r) {
        // The gap comes once, before the first row of the second group. With an empty first group
        // r > 0 fails, so the list does not start with a gap.
        if (r == model.modifier_first_group_rows && r > 0) y += kGroupGap;
        const A_long slot = model.modifier_row_to_slot[r];
        // An entry without a valid slot takes no height, so the rows after it move up.
        if (slot < 0 || slot >= ModifierSlotCount) continue;
        const float h = slot == ModifierSlotFluid ? layout.fluid_row_h : layout.modifier_row_h;
        if (visit(slot, y, h)) return;
        y += h;
    }
}

// Bottom of the last modifier row (with the group gap), or the list's top without rows.
float ModifierRowsBottom(const BoardLayout& layout, const BoardModel& model)
{
    float bottom = layout.modifier_list_y;
    WalkModifierRows(layout, model, [&](A_long, float y, float h) {
        bottom = y + h;
        return false;
    });
    return bottom;
}

// Shares 160 pixels among the rows and, while a kind is still free, the add entry. The group gap
// and the Fluid row's 10 extra pixels come off first. Ten lines with both give (160 - 6 - 10) / 10
// = 14.4, floored to 14; seven give 20, which the clamp brings down to 16. Below 10 the height
// stops shrinking, so a very long list may take more than the 160.
float ModifierRowHeight(const BoardModel* model)
{
    if (!model) return 16.0f;
    const A_long t = model->modifier_row_count + (model->free_modifier_kinds != 0 ? 1 : 0);
    const float gap = model->modifier_first_group_rows > 0 && model->modifier_first_group_rows < t ? kGroupGap : 0.0f;
    const float fluid = model->modifier_slot_to_row[ModifierSlotFluid] >= 0 ? 10.0f : 0.0f;
    const float h = t > 0 ? std::floor((160.0f - gap - fluid) / float(t)) : 16.0f;
    return std::clamp(h, 10.0f, 16.0f);
}

}  // namespace

// The model may be null, which affects only the modifier row height. The compact bits, the menu
// state and the selection are copied as they are now, so the layout has to be computed again once
// any of them changes.
void ComputeBoardLayout(const PF_Rect& frame, const BoardModel* model, PF_ContextH context, BoardLayout* layout)
{
    BoardLayout& l = *layout;
    // Clears what an earlier computation left in the caller's layout.
    l = {};
    l.left = float(frame.left);
    l.top = float(frame.top);
    l.width = float(frame.right - frame.left);
    l.height = float(frame.bottom - frame.top);

    const A_long compact = BoardUi.compact_bits;
    l.looks_compact = (compact & CompactLooks) != 0;
    l.emitters_compact = (compact & CompactEmitters) != 0;
    l.modifiers_compact = (compact & CompactModifiers) != 0;
    l.menu_open = BoardMenuOpenOn(context);
    l.selection_kind = CurrentSolo.kind;
    l.selection_index = CurrentSolo.index;

    // The compact widths are filled in for wide columns too, because HitColumnHeaders uses them as
    // the widths of the title tabs.
    l.compact_look_w = 89;
    l.compact_emitter_w = 82;
    l.compact_modifier_w = 89;
    l.modifier_w = l.modifiers_compact ? l.compact_modifier_w : 148;
    l.modifier_x = l.left + l.width - 8 - l.modifier_w;

    // The wide ones among the look and emitter columns share the space that is left; with none of
    // them wide, the division below must not run.
    const int flex_columns = (l.looks_compact ? 0 : 1) + (l.emitters_compact ? 0 : 1);
    float flex = 64;
    // Taken off are 16 for the outer margins, the fixed columns and 88 for the two spaces between
    // columns. A width of 500 with nothing compact leaves 500 - 16 - 148 - 88 = 248, so 124 for
    // each of the two columns and 44 for each space.
    if (flex_columns > 0)
        flex = (l.width - 16 - (l.looks_compact ? l.compact_look_w : 0) - (l.emitters_compact ? l.compact_emitter_w : 0) -
                l.modifier_w - 88) /
               float(flex_columns);
    // A width of 600 would give 174 and is held at 136; the surplus then widens the spaces around
    // the emitters.
    l.flex_width = std::clamp(flex, 64.0f, 136.0f);

    l.look_x = l.left + 8;
    l.look_w = l.looks_compact ? l.compact_look_w : l.flex_width;
    l.emitter_w = l.emitters_compact ? l.compact_emitter_w : l.flex_width;
    // Centred in the free space between the looks and the modifiers, at least 16 after the looks.
    l.emitter_x = l.look_x + l.look_w + std::max(16.0f, (l.modifier_x - l.look_x - l.look_w - l.emitter_w) / 2);

    // The buttons are placed from the right edge leftwards, 6 apart, with widths 62, 56, 44 and
    // 22. HitButtons repeats these widths, so a change here has to be made there as well.
    l.auto_solo_x = l.left + l.width - 8 - 62;
    l.show_all_x = l.auto_solo_x - 6 - 56;
    l.global_x = l.show_all_x - 6 - 44;
    l.overlay_x = l.global_x - 6 - 22;
    l.button_y = l.top + 2;
    l.button_h = 14;
    l.header_y = l.top + 18;
    l.header_h = 14;
    l.modifier_list_y = l.top + 38;
    l.modifier_row_h = ModifierRowHeight(model);
    // The Fluid row gets its 10 extra pixels only while the rows have their full height. The exact
    // comparison works because the clamp in ModifierRowHeight returns 16.0f itself.
    l.fluid_row_h = l.modifier_row_h == 16.0f ? 26.0f : l.modifier_row_h;
}

// Serves the emitter rows too, since both columns have the same pitch and start at the same
// height.
float LookRowTop(const BoardLayout& layout, A_long row) { return layout.top + 41 + BoardRowPitch * float(row); }

// 14 pixels below the row's top, as 55 - 41; looks and emitters on the same row therefore have
// their ports level.
float RowPortY(const BoardLayout& layout, A_long row) { return layout.top + 55 + BoardRowPitch * float(row); }

// An active slot gives its own row. Of the inactive ones only the first free slot has a place, the
// add entry, and not in a compact column. The rest give -1, so callers test the result before
// using it as a row.
A_long ItemRow(const BoardLayout& layout, const BoardModel& model, bool is_look, A_long slot)
{
    if (!ValidSlot(slot)) return -1;
    const A_long active = is_look ? model.active_look_mask : model.active_emitter_mask;
    if (active & (1 << slot)) return is_look ? model.look_slot_to_row[slot] : model.emitter_slot_to_row[slot];
    const bool compact = is_look ? layout.looks_compact : layout.emitters_compact;
    const A_long first_free = is_look ? model.first_free_look : model.first_free_emitter;
    if (slot != first_free || compact) return -1;
    return is_look ? model.add_look_row : model.add_emitter_row;
}

float EmitterIndent(const BoardModel& model, A_long emitter)
{
    return ValidSlot(emitter) && model.emitter_nested[emitter] ? float(BoardNestIndent) : 0.0f;
}

// Leaves *y and *height untouched when the slot has no row, so a caller that reads them regardless
// has to set them beforehand.
bool ModifierRowAt(const BoardLayout& layout, const BoardModel& model, A_long slot, float* y, float* height)
{
    bool found = false;
    WalkModifierRows(layout, model, [&](A_long s, float top, float h) {
        if (s != slot) return false;
        *y = top;
        *height = h;
        found = true;
        return true;
    });
    return found;
}

float ModifierRowCenterY(const BoardLayout& layout, const BoardModel& model, A_long slot)
{
    float y = 0, h = 0;
    return ModifierRowAt(layout, model, slot, &y, &h) ? y + h / 2 : -1.0f;
}

// Without a model, without a free kind or in a compact column there is no entry, and the outputs
// are zero. Otherwise it stands 2 pixels below the last row, or at the list's top when there are
// no rows.
bool AddModifierEntryRect(const BoardLayout& layout, const BoardModel* model, float* y, float* height)
{
    *y = 0;
    *height = 0;
    if (!model || model->free_modifier_kinds == 0 || layout.modifiers_compact) return false;
    *y = model->modifier_row_count > 0 ? ModifierRowsBottom(layout, *model) + 2 : layout.modifier_list_y;
    *height = layout.modifier_row_h;
    return true;
}

void AddModifierMenuRect(const BoardLayout& layout, const BoardModel* model, float* x, float* y)
{
    *x = std::min(layout.modifier_x, layout.left + layout.width - 8 - BoardMenuWidth);
    float entry_y = 0, entry_h = 0;
    // This height holds when there is no entry to hang the menu on. The final clamp comes after
    // the upward flip, so in a low control the menu's top stays visible even if its bottom does
    // not.
    float top = layout.top + 36;
    if (AddModifierEntryRect(layout, model, &entry_y, &entry_h)) {
        top = entry_y + entry_h + 2;
        // Opens upwards when it would pass the bottom of the control.
        if (top + BoardMenuHeight > layout.top + layout.height - 2) top = entry_y - 2 - BoardMenuHeight;
    }
    *y = std::max(top, layout.top + 2);
}

// The ends lie 10 pixels outside the boxes, beyond the port centres at 5. An item without a row is
// treated as standing on row 0, so a caller should check for rows first, as HitLookWires does.
void LookWireCurve(const BoardLayout& layout, const BoardModel& model, A_long look, A_long emitter, WireCurve* wire)
{
    const A_long look_row = HasRow(model.look_slot_to_row, look) ? model.look_slot_to_row[look] : 0;
    const A_long emitter_row = HasRow(model.emitter_slot_to_row, emitter) ? model.emitter_slot_to_row[emitter] : 0;
    const DRAWBOT_PointF32 a = {layout.look_x + layout.look_w + 10, RowPortY(layout, look_row)};
    // The indent moves a nested emitter's left edge only; its right edge stays in line with the
    // others, so ModifierWireCurve needs no indent.
    const DRAWBOT_PointF32 b = {layout.emitter_x + EmitterIndent(model, emitter) - 10, RowPortY(layout, emitter_row)};
    *wire = WireBetween(a, b);
}

// The slot needs a row: ModifierRowCenterY answers -1 otherwise, and that would become the height
// of the wire's end.
void ModifierWireCurve(const BoardLayout& layout, const BoardModel& model, A_long emitter, A_long slot,
                       WireCurve* wire)
{
    const A_long emitter_row = HasRow(model.emitter_slot_to_row, emitter) ? model.emitter_slot_to_row[emitter] : 0;
    const DRAWBOT_PointF32 a = {layout.emitter_x + layout.emitter_w + 10, RowPortY(layout, emitter_row)};
    const DRAWBOT_PointF32 b = {layout.modifier_x - 10, ModifierRowCenterY(layout, model, slot)};
    *wire = WireBetween(a, b);
}

// Replaces the curve by 24 straight chords and keeps the smallest distance to any of them.
float DistanceToWire(const WireCurve& wire, float x, float y)
{
    constexpr int kChords = 24;
    float best = 1e9f;
    DRAWBOT_PointF32 a = WirePoint(wire, 0.0f);
    for (int k = 1; k <= kChords; ++k) {
        const DRAWBOT_PointF32 b = WirePoint(wire, float(k) / kChords);
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len_sq = dx * dx + dy * dy;
        // t is where the point projects onto the chord; a chord of no length uses its start point.
        // The clamp keeps the nearest point on the chord: from (0, 0) to (10, 0), the point (13,
        // 4) gives t = 1.3, held at 1, and a distance of 5.
        float t = len_sq > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len_sq : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float px = a.x + t * dx - x, py = a.y + t * dy - y;
        best = std::min(best, std::sqrt(px * px + py * py));
        a = b;
    }
    return best;
}

namespace {

// What a phase of the hit test found: a region and its index.
struct BoardHit {
    BoardHitCode code;
    A_long index;
};

// Each phase tests one part of the board. It returns true when it decides
// the answer (written to *hit, BoardHit_None included), false to leave the
// point to the phases after it.
using HitPhase = bool (*)(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit);

// Returns true in every case, so a phase can record its answer and stop the search in one
// expression, also when the answer is BoardHit_None.
bool Found(BoardHit* hit, BoardHitCode code, A_long index)
{
    *hit = {code, index};
    return true;
}

// While the menu is open nothing else can be hit: a press outside it is -2,
// inside it the row 0..4 under the pointer (-1 in the top margin).
bool HitOpenMenu(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    if (!l.menu_open) return false;
    float mx = 0, my = 0;
    AddModifierMenuRect(l, &m, &mx, &my);
    if (!Within(x, mx, mx + BoardMenuWidth) || !Within(y, my, my + BoardMenuHeight))
        return Found(hit, BoardHit_AddModifierMenu, -2);
    A_long row = -1;
    // Tested before the division because the cast cuts towards zero: a point just above the first
    // row would otherwise count as row 0.
    if (y >= my + 4) {
        const A_long r = A_long((y - my - 4) / BoardMenuRowHeight);
        // A point past the fifth row but still inside the menu keeps -1.
        if (r >= 0 && r <= 4) row = r;
    }
    return Found(hit, BoardHit_AddModifierMenu, row);
}

// The button row; between the buttons the point goes on to the later phases.
bool HitButtons(const BoardLayout& l, const BoardModel&, float x, float y, BoardHit* hit)
{
    if (!Within(y, l.button_y, l.button_y + l.button_h)) return false;
    if (Within(x, l.show_all_x, l.show_all_x + 56)) return Found(hit, BoardHit_ShowAllButton, -1);
    if (Within(x, l.global_x, l.global_x + 44)) return Found(hit, BoardHit_GlobalButton, -1);
    if (Within(x, l.overlay_x, l.overlay_x + 22)) return Found(hit, BoardHit_OverlayButton, -1);
    if (Within(x, l.auto_solo_x, l.auto_solo_x + 62)) return Found(hit, BoardHit_AutoSoloButton, -1);
    return false;
}

// The header band: only the right 14 pixels of a title tab are live, the
// rest of the band hits nothing.
bool HitColumnHeaders(const BoardLayout& l, const BoardModel&, float x, float y, BoardHit* hit)
{
    if (!Within(y, l.header_y, l.header_y + l.header_h)) return false;
    const float column_x[3] = {l.look_x, l.emitter_x, l.modifier_x};
    const float column_w[3] = {l.compact_look_w, l.compact_emitter_w, l.compact_modifier_w};
    for (A_long c = 0; c < 3; ++c) {
        // With the looks at x = 8 the tab runs from 8 to 97 and is live from 83. The other points
        // of the band are answered with BoardHit_None, which keeps them from the grown areas of
        // the rows below.
        if (Within(x, column_x[c], column_x[c] + column_w[c]))
            return x >= column_x[c] + column_w[c] - 14 ? Found(hit, BoardHit_ColumnHeader, c)
                                                       : Found(hit, BoardHit_None, -1);
    }
    return Found(hit, BoardHit_None, -1);
}

// The looks' output ports, right of their rows.
bool HitLookPorts(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long j = 0; j < 4; ++j) {
        if (!(m.active_look_mask & (1 << j)) || !HasRow(m.look_slot_to_row, j)) continue;
        const float px = l.look_x + l.look_w + 5, py = RowPortY(l, m.look_slot_to_row[j]);
        // The port's centre is 5 pixels outside the row, and the test on x cuts the circle at the
        // row's edge. With the edge at 100, x from 100 to 116 can hit the port, while points
        // inside the box are left to HitLookRows.
        if (x >= l.look_x + l.look_w && NearPort(x, y, px, py)) return Found(hit, BoardHit_LookPort, j);
    }
    return false;
}

// The emitters' input ports (left of the indented box), then their output ports.
bool HitEmitterPorts(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long e = 0; e < 4; ++e) {
        if (!(m.active_emitter_mask & (1 << e)) || !HasRow(m.emitter_slot_to_row, e)) continue;
        const float edge = l.emitter_x + EmitterIndent(m, e);
        if (x <= edge && NearPort(x, y, edge - 5, RowPortY(l, m.emitter_slot_to_row[e])))
            return Found(hit, BoardHit_EmitterInputPort, e);
    }
    for (A_long e = 0; e < 4; ++e) {
        if (!(m.active_emitter_mask & (1 << e)) || !HasRow(m.emitter_slot_to_row, e)) continue;
        const float edge = l.emitter_x + l.emitter_w;
        if (x >= edge && NearPort(x, y, edge + 5, RowPortY(l, m.emitter_slot_to_row[e])))
            return Found(hit, BoardHit_EmitterOutputPort, e);
    }
    return false;
}

// The modifiers' input ports, left of their rows.
bool HitModifierPorts(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    A_long found = -1;
    WalkModifierRows(l, m, [&](A_long slot, float top, float h) {
        // The walk goes from the top and stops at the first match, so the upper row wins where the
        // circles of neighbouring rows overlap.
        if (x <= l.modifier_x && NearPort(x, y, l.modifier_x - 5, top + h / 2)) found = slot;
        return found >= 0;
    });
    return found >= 0 && Found(hit, BoardHit_ModifierPort, found);
}

// Look rows, grown by 6 on every side: the eye, the cross (with more than
// one look), the row; an inactive slot's row is the add entry.
bool HitLookRows(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long j = 0; j < 4; ++j) {
        const bool active = (m.active_look_mask & (1 << j)) != 0;
        const A_long row = ItemRow(l, m, true, j);
        if (row < 0) continue;
        const float top = LookRowTop(l, row);
        if (!Within(x, l.look_x - 6, l.look_x + l.look_w + 6) || !Within(y, top - 6, top + BoardRowHeight + 6)) continue;
        if (!active) return Found(hit, BoardHit_AddLookEntry, j);
        const float dx = x - l.look_x;
        // dx is negative in the grown margin on the left, which counts as the row and not as the
        // eye.
        if (dx >= 0 && dx < 22) return Found(hit, BoardHit_LookVisibility, j);
        // The grown margin on the right belongs to the cross. With a single look there is no
        // cross, so the same points select the row.
        if (m.active_look_count > 1 && dx >= l.look_w - 14) return Found(hit, BoardHit_RemoveLookButton, j);
        return Found(hit, BoardHit_LookRow, j);
    }
    return false;
}

// Emitter rows (a nested row's box indented), grown by 6: the Activate box,
// the eye, the cross (with more than one emitter), the row; an inactive
// slot's row is the add entry.
bool HitEmitterRows(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long e = 0; e < 4; ++e) {
        const bool active = (m.active_emitter_mask & (1 << e)) != 0;
        const A_long row = ItemRow(l, m, false, e);
        if (row < 0) continue;
        const float indent = active ? EmitterIndent(m, e) : 0.0f;
        // The box loses on the left what the indent adds, so its right edge, and with it the
        // cross, stays in place.
        const float bx = l.emitter_x + indent, bw = l.emitter_w - indent;
        const float top = LookRowTop(l, row);
        if (!Within(x, bx - 6, bx + bw + 6) || !Within(y, top - 6, top + BoardRowHeight + 6)) continue;
        if (!active) return Found(hit, BoardHit_AddEmitterEntry, e);
        const float dx = x - bx;
        if (dx >= 0 && dx < 12) return Found(hit, BoardHit_EmitterActiveBox, e);
        // Reached only from 12 upwards, since the Activate box has already taken the smaller
        // values.
        if (dx >= 0 && dx < 28) return Found(hit, BoardHit_EmitterVisibility, e);
        if (m.active_emitter_count > 1 && dx >= bw - 14) return Found(hit, BoardHit_RemoveEmitterButton, e);
        return Found(hit, BoardHit_EmitterRow, e);
    }
    return false;
}

// Modifier rows, grown by 2: the Activate box, the eye, the cross, the row.
bool HitModifierRows(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    BoardHitCode code = BoardHit_None;
    A_long found = -1;
    WalkModifierRows(l, m, [&](A_long slot, float top, float h) {
        if (!Within(x, l.modifier_x - 2, l.modifier_x + l.modifier_w + 2) || !Within(y, top - 2, top + h + 2))
            return false;
        const float dx = x - l.modifier_x;
        if (dx >= 0 && dx < 12)
            code = BoardHit_ModifierActiveBox;
        else if (dx >= 0 && dx < 28)
            code = BoardHit_ModifierVisibility;
        else if (dx >= l.modifier_w - 14)
            code = BoardHit_RemoveModifierButton;
        else
            code = BoardHit_ModifierRow;
        found = slot;
        return true;
    });
    // With no row under the point this gives false, so the add entry and the wires still get their
    // turn.
    return found >= 0 && Found(hit, code, found);
}

// The add-modifier entry, grown by 2.
bool HitAddModifierEntry(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    float ey = 0, eh = 0;
    return AddModifierEntryRect(l, &m, &ey, &eh) && Within(x, l.modifier_x - 2, l.modifier_x + l.modifier_w + 2) &&
           Within(y, ey - 2, ey + eh + 2) && Found(hit, BoardHit_AddModifierEntry, -1);
}

// Look wires within 6 pixels: index emitter + 4 × look.
bool HitLookWires(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long e = 0; e < 4; ++e) {
        if (!(m.active_emitter_mask & (1 << e)) || !HasRow(m.emitter_slot_to_row, e)) continue;
        for (A_long j = 0; j < 4; ++j) {
            if (!m.emitter_uses_look[e][j] || !HasRow(m.look_slot_to_row, j)) continue;
            WireCurve wire;
            LookWireCurve(l, m, j, e, &wire);
            // Emitter 2 with look 1 gives 6; index % 4 gives back the emitter and index / 4 the
            // look. The first wire within reach is taken, not the nearest.
            if (DistanceToWire(wire, x, y) <= kWireHitDistance) return Found(hit, BoardHit_LookWire, e + 4 * j);
        }
    }
    return false;
}

// Direct modifier wires within 6 pixels: index slot + 12 × emitter.
bool HitModifierWires(const BoardLayout& l, const BoardModel& m, float x, float y, BoardHit* hit)
{
    for (A_long e = 0; e < 4; ++e) {
        if (!(m.active_emitter_mask & (1 << e)) || !HasRow(m.emitter_slot_to_row, e)) continue;
        A_long found = -1;
        WalkModifierRows(l, m, [&](A_long slot, float top, float h) {
            if (!(m.modifier_linked_mask[slot] & (1 << e))) return false;
            // These are the end points of ModifierWireCurve, built from the row the walk already
            // has instead of searching for the slot again. Both places must change together.
            const WireCurve wire = WireBetween({l.emitter_x + l.emitter_w + 10, RowPortY(l, m.emitter_slot_to_row[e])},
                                               {l.modifier_x - 10, top + h / 2});
            if (DistanceToWire(wire, x, y) <= kWireHitDistance) found = slot;
            return found >= 0;
        });
        // Slot 5 of emitter 2 gives 29. The two parts can be separated again as long as slot
        // numbers stay below 12.
        if (found >= 0) return Found(hit, BoardHit_ModifierWire, found + 12 * e);
    }
    return false;
}

// In this order: where two regions overlap, the earlier phase wins.
constexpr HitPhase kHitPhases[] = {
    HitOpenMenu,     HitButtons,      HitColumnHeaders, HitLookPorts,        HitEmitterPorts, HitModifierPorts,
    HitLookRows,     HitEmitterRows,  HitModifierRows,  HitAddModifierEntry, HitLookWires,    HitModifierWires,
};

}  // namespace

// The meaning of *index depends on the returned code: a slot, a column, a menu row or a packed
// wire. If no phase decides, the result is BoardHit_None with -1.
BoardHitCode BoardHitTest(const BoardLayout& l, const BoardModel& m, float x, float y, A_long* index)
{
    BoardHit hit = {BoardHit_None, -1};
    for (const HitPhase phase : kHitPhases)
        if (phase(l, m, x, y, &hit)) break;
    *index = hit.index;
    return hit.code;
}

A_long OffspringDropTarget(const BoardLayout& l, const BoardModel& m, A_long dragged, float x, float y)
{
    if (!ValidSlot(dragged)) return -1;
    for (A_long i = 0; i < 4; ++i) {
        if (i == dragged || !(m.active_emitter_mask & (1 << i)) || !HasRow(m.emitter_slot_to_row, i)) continue;
        const float top = LookRowTop(l, m.emitter_slot_to_row[i]);
        // Only the 16 pixels from 6 to 22 below the row's top take a drop. The first emitter whose
        // band holds the point decides, even when the answer is a refusal.
        if (!Within(x, l.emitter_x + EmitterIndent(m, i), l.emitter_x + l.emitter_w) || !Within(y, top + 6, top + 22))
            continue;
        // Keeps parentage one level deep: the target may not be an offspring itself, and the
        // dragged emitter may not have offspring. Dropping on the present parent would change
        // nothing and is refused too.
        const bool allowed = (m.active_emitter_mask & (1 << dragged)) && !m.emitter_is_offspring[i] &&
                             !m.emitter_has_offspring[dragged] &&
                             !(m.emitter_is_offspring[dragged] && m.emitter_parent[dragged] == i);
        return allowed ? i : -1;
    }
    return -1;
}

namespace {

// The rows of a column and which slot stands on each.
struct ColumnRows {
    A_long count = 0;
    A_long slot[4] = {-1, -1, -1, -1};
    bool nested[4] = {};
};

ColumnRows RowsOf(const BoardModel& m, bool is_look)
{
    ColumnRows rows;
    const A_long* row_to_slot = is_look ? m.look_row_to_slot : m.emitter_row_to_slot;
    // Stops at the first entry without a valid slot, so the model has to fill its rows from the
    // top without holes.
    for (A_long r = 0; r < 4 && row_to_slot[r] >= 0 && row_to_slot[r] < 4; ++r) {
        rows.slot[r] = row_to_slot[r];
        rows.nested[r] = !is_look && m.emitter_nested[row_to_slot[r]];
        rows.count = r + 1;
    }
    return rows;
}

// A candidate of a drop: a slot with the rows it carries along.
struct Candidate {
    A_long slot, first_row, last_row;
};

}  // namespace

// Gives false when the slot has no row or there is no other item to move it among. The plan holds
// the other items in their order and the place among them where the dragged one goes.
bool PlanRowDrop(const BoardLayout& l, const BoardModel& m, bool is_look, A_long slot, float y, RowDropPlan* plan)
{
    *plan = {};
    if (!ValidSlot(slot)) return false;
    const A_long* slot_to_row = is_look ? m.look_slot_to_row : m.emitter_slot_to_row;
    if (slot_to_row[slot] < 0) return false;
    const ColumnRows rows = RowsOf(m, is_look);
    // T + 21 is the port height of row 0, as 34 + 21 = 55, so the thresholds below compare the
    // pointer with the rows' port heights.
    const float T = l.top + 34;

    // A nested emitter moves among its parent's children unless dragged out of the block.
    bool in_group = false;
    A_long parent_row = -1, block_last = -1;
    if (!is_look && m.emitter_nested[slot] && HasRow(m.emitter_slot_to_row, m.emitter_parent[slot])) {
        parent_row = m.emitter_slot_to_row[m.emitter_parent[slot]];
        block_last = parent_row;
        while (block_last + 1 < rows.count && rows.nested[block_last + 1]) ++block_last;
        // With the parent on row 1 and one child on row 2, the child stays in the block from the
        // parent's port height down to T + 3 × BoardRowPitch.
        const bool above = y < T + 21 + BoardRowPitch * float(parent_row);
        const bool below = y > T + BoardRowPitch * float(block_last + 1);
        in_group = !(above || below);
        plan->leaves_group = !in_group;
    }

    Candidate candidates[4];
    A_long count = 0, own_position = -1;
    for (A_long r = 0; r < rows.count; ++r) {
        if (in_group) {
            if (r <= parent_row || r > block_last) continue;
        } else if (rows.nested[r]) {
            // Outside its block a nested row is no candidate of its own; it travels with the
            // top-level row above it.
            continue;
        }
        Candidate c = {rows.slot[r], r, r};
        if (!in_group)
            while (c.last_row + 1 < rows.count && rows.nested[c.last_row + 1]) ++c.last_row;
        // The dragged item is left out, but the number of candidates before it is kept. A child
        // leaving its block does not get here, so own_position stays -1 and no_move stays false.
        if (c.slot == slot) {
            own_position = count;
            continue;
        }
        candidates[count++] = c;
    }
    if (count == 0) return false;

    A_long insert = 0;
    for (A_long i = 0; i < count; ++i) {
        // Halfway between the port heights of the first and last row, so a parent with children is
        // passed as one block. One spanning rows 1 and 2 has its middle at T + 21 + 1.5 ×
        // BoardRowPitch.
        const float middle = T + 21 + BoardRowPitch * float(candidates[i].first_row + candidates[i].last_row) / 2;
        if (y > middle) insert = i + 1;
    }
    plan->candidate_count = count;
    for (A_long i = 0; i < count; ++i) plan->candidates[i] = candidates[i].slot;
    plan->insert_index = insert;
    // Dragging B in A, B, C leaves the candidates A and C and own_position 1; inserting at 1 puts
    // B back where it was.
    plan->no_move = insert == own_position;
    const A_long marker_row = insert < count ? candidates[insert].first_row : candidates[count - 1].last_row + 1;
    // The lower limit matters for row 0, where the line would otherwise lie on T itself.
    plan->line_y = std::max(T + BoardRowPitch * float(marker_row), T + 2);
    const float column_x = is_look ? l.look_x : l.emitter_x;
    const float column_w = is_look ? l.look_w : l.emitter_w;
    plan->line_x = column_x + (in_group ? BoardNestIndent : 0);
    plan->line_w = column_w - (in_group ? BoardNestIndent : 0);
    return true;
}

// Builds the whole column's order from the plan, checks it against the model and writes it into a
// copy of the model's record. It returns false, with *out untouched, when the plan does not fit or
// nothing would change.
bool ApplyRowDrop(const BoardModel& m, bool is_look, A_long slot, const RowDropPlan& plan, BoardRecord* out)
{
    // Three candidates and the dragged slot are the most that moved can hold.
    if (!ValidSlot(slot) || plan.candidate_count < 0 || plan.candidate_count > 3 || plan.insert_index < 0 ||
        plan.insert_index > plan.candidate_count)
        return false;
    for (A_long i = 0; i < plan.candidate_count; ++i)
        if (!ValidSlot(plan.candidates[i]) || plan.candidates[i] == slot) return false;

    // The candidates with the dragged slot put in.
    A_long moved[4];
    A_long moved_count = 0;
    // Runs one step past the candidates so that the slot can also go last: slot 1 put into {0, 2}
    // at 2 gives {0, 2, 1}.
    for (A_long i = 0; i <= plan.candidate_count; ++i) {
        if (i == plan.insert_index) moved[moved_count++] = slot;
        if (i < plan.candidate_count) moved[moved_count++] = plan.candidates[i];
    }

    const ColumnRows rows = RowsOf(m, is_look);
    const bool in_group = !is_look && m.emitter_nested[slot] && !plan.leaves_group;
    A_long order[8];
    A_long n = 0;
    auto push = [&](A_long s) {
        // Entries beyond eight are dropped rather than written past the array. A column has at
        // most four rows, so such an order fails the count check below.
        if (n < 8) order[n++] = s;
    };
    if (is_look) {
        for (A_long i = 0; i < moved_count; ++i) push(moved[i]);
    } else if (in_group) {
        // The column as it stands, the parent's children replaced by the new list.
        const A_long parent = m.emitter_parent[slot];
        for (A_long r = 0; r < rows.count; ++r) {
            if (rows.nested[r] && m.emitter_parent[rows.slot[r]] == parent) continue;
            push(rows.slot[r]);
            if (rows.slot[r] == parent)
                for (A_long i = 0; i < moved_count; ++i) push(moved[i]);
        }
    } else {
        // Each top-level row followed by its nested children; a row dragged
        // out of its parent's block is listed once, where it was dropped.
        for (A_long i = 0; i < moved_count; ++i) {
            push(moved[i]);
            for (A_long r = 0; r < rows.count; ++r)
                if (rows.nested[r] && rows.slot[r] != slot && m.emitter_parent[rows.slot[r]] == moved[i])
                    push(rows.slot[r]);
        }
    }

    // Every row of the column exactly once.
    if (n != rows.count) return false;
    A_long seen = 0;
    for (A_long i = 0; i < n; ++i) {
        if (!ValidSlot(order[i]) || (seen & (1 << order[i]))) return false;
        seen |= 1 << order[i];
    }
    const A_long active = is_look ? m.active_look_mask : m.active_emitter_mask;
    // The order has to name exactly the active slots, so a model whose rows and mask disagree is
    // turned down.
    if (seen != (active & 0xF)) return false;

    bool same = true;
    for (A_long i = 0; i < n; ++i) same = same && order[i] == rows.slot[i];
    // A child dragged out just below its block may leave the order as it was, yet it no longer
    // belongs to the parent, so this still counts as a change.
    if (same && !plan.leaves_group) return false;

    *out = m.board_record;
    uint8_t* bytes = is_look ? out->look_order : out->emitter_order;
    // The record is indexed by slot and holds the row, the reverse of order: {2, 0, 1} writes 0
    // for slot 2, 1 for slot 0 and 2 for slot 1. Inactive slots keep the bytes they had.
    for (A_long i = 0; i < n; ++i) bytes[order[i]] = uint8_t(i);
    return true;
}
