/*
 * Draws each emitter's modifier chips, answers clicks on them and writes the resulting links into
 * the parameters. Drawing and clicking both work out the layout afresh from the control's current
 * frame and the parameter array, so no geometry is kept between events. A slot goes through its
 * row and its packed column to a rectangle, and a column of -1 takes it out of both drawing and
 * hit testing. Links are four-bit masks held in popup parameters: a click reads the mask, flips
 * one emitter's bit and hands the result to SetModifierEmitterLink.
 */
#include "ui/modifier_strip.h"

#include <algorithm>

#include "controls/preferences.h"
#include "params/param_reads.h"
#include "ui/board_model.h"
#include "ui/board_writes.h"
#include "ui/control_events.h"
#include "ui/editor_solo.h"

// The result counts emitters from 0, so it serves directly as a bit number in the link masks.
A_long StripEmitter(A_long index)
{
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, EmitterSetModifiers)) return k;
    }
    return -1;
}

StripGeometry StripLayout(const PF_Rect& frame)
{
    StripGeometry g{};
    g.left = float(frame.left);
    g.top = float(frame.top);
    g.x0 = g.left + 64;
    const float r = (float(frame.right) - 8) - g.x0;
    // Two wide chips with one gap, or four narrow ones with three gaps, fill the room left of an
    // 8-pixel margin. For a frame from 0 to 200, x0 is 64 and r is 128, giving widths of 62 and
    // 29. The lower bound of 12 wins in a very narrow control, where chips can then run past the
    // right edge.
    g.row0_width = Clamp((r - 4) / 2, 12, 96);
    g.row_width = Clamp((r - 12) / 4, 12, 38);
    return g;
}

// Indexes the table without a range check, so the slot must already be valid; StripColumn checks
// it before calling here.
A_long StripRow(A_long slot)
{
    switch (ModifierSlotTable[slot].kind) {
    case ModifierKindFluid:
    case ModifierKindDisplacement: return 0;
    case ModifierKindForce: return 1;
    case ModifierKindZone: return 2;
    default: return 3;
    }
}

A_long StripColumn(PF_ParamDef* const params[], A_long slot)
{
    if (slot < 0 || slot >= ModifierSlotCount || !IsModifierOnBoard(params, slot)) return -1;
    A_long column = 0;
    // Counting just the lower slots of the same row closes the gaps: with three slots in a row and
    // the middle one off the board, the third gets column 1.
    for (A_long s = 0; s < slot; ++s) {
        if (StripRow(s) == StripRow(slot) && IsModifierOnBoard(params, s)) ++column;
    }
    return column;
}

void StripChipRect(const StripGeometry& strip, A_long slot, A_long column, float* x, float* y, float* w, float* h)
{
    const A_long row = StripRow(slot);
    *w = row == 0 ? strip.row0_width : strip.row_width;
    *h = 16;
    *x = strip.x0 + float(column) * (*w + 4);
    *y = strip.top + 5 + 19 * float(row);
}

A_long StripHitTest(const StripGeometry& strip, PF_ParamDef* const params[], float x, float y)
{
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        const A_long column = StripColumn(params, slot);
        if (column < 0) continue;
        float cx, cy, w, h;
        StripChipRect(strip, slot, column, &cx, &cy, &w, &h);
        // Counting the edges as inside cannot make two chips claim one point, since neighbours are
        // 4 pixels apart and rows leave 3 pixels between them.
        if (cx <= x && x <= cx + w && cy <= y && y <= cy + h) return slot;
    }
    return -1;
}

// Goes up one level only: the parent's own parent is not looked at, and callers test just the
// returned emitter's bit.
A_long InheritedModifierParent(PF_ParamDef* const params[], A_long emitter)
{
    if (emitter < 0 || emitter >= MaxEmitters) return -1;
    if (ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterEmitsFrom)) != 6) return -1;
    if (ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterInheritModifiers)) == 0) return -1;
    return NamedParent(emitter, ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterParent)));
}


namespace {

constexpr const char* kChipLabels[ModifierSlotCount] = {"Fluid", "Displacement", "1", "2", "3", "1",
                                                        "2",     "3",            "1", "2", "3", "4"};
constexpr const char* kRowLabels[4] = {nullptr, "Force", "Zone", "Collider"};

}  // namespace

A_u_long PopupMask(PF_ParamDef* const params[], A_long index)
{
    const double v = ParamArrayNumber(params, index);
    // The range is tested before the cast, so a value that is not a number also gives 0, and a
    // fraction such as 2.7 counts as 2.
    return v >= 1 && v <= double(MaskPopupChoiceCount) ? MaskFromPopupValue(A_long(v)) : 0u;
}

A_u_long ModifierLinkMask(PF_ParamDef* const params[], A_long slot)
{
    return slot < 0 || slot >= ModifierSlotCount ? 0u : PopupMask(params, ModifierSlotTable[slot].affected_emitters);
}

void SetModifierEmitterLink(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], A_long slot,
                            A_u_long mask)
{
    if (slot < 0 || slot >= ModifierSlotCount) return;
    const A_long popup = ModifierSlotTable[slot].affected_emitters;
    const double value = double(PopupValueFromMask(mask));
    const A_u_long added = AddedModifiersMask(ParamArrayNumber(params, AddedModifiers));
    // Only active emitters count here: a mask whose remaining bits all belong to inactive emitters
    // is treated like an empty one.
    if ((mask & ActiveEmitterMask(params)) == 0 && !(added >> slot & 1u)) {
        // The modifier would lose its last emitter and drop off the board:
        // one undo step unlinks it and keeps it on the board.
        const A_long indices[2] = {popup, AddedModifiers};
        // The shift binds before the OR: with added at 1 and slot 3, the second value is 1 | 8 =
        // 9, so modifiers already kept stay kept.
        const double values[2] = {value, double(added | 1u << slot)};
        {
            // The inner block releases the suites before the values are applied to the parameter
            // array and the UI.
            SuiteHolder suites(in_data->pica_basicP);
            SetParamsUndoable(in_data, suites, indices, values, 2, "Unlink Modifier", nullptr);
        }
        ApplyTwoValuesAndUpdateUi(in_data, out_data, params, indices[0], values[0], indices[1], values[1]);
        return;
    }
    // An equal value leaves early, so a click that changes nothing raises no change flag and does
    // not touch the board record.
    if (!params || !params[popup] || ParamArrayNumber(params, popup) == value) return;
    params[popup]->u.pd.value = A_long(value);
    params[popup]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    TouchBoardRecord(params);
}

PF_Err ModifierStripClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long emitter = StripEmitter(extra->effect_win.index);
    if (emitter < 0 || extra->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    // This must be the same layout that DrawModifierStrip uses, or clicks would land beside the
    // chips on screen.
    const StripGeometry strip = StripLayout(extra->effect_win.current_frame);
    const float x = float(extra->u.do_click.screen_point.h), y = float(extra->u.do_click.screen_point.v);
    const A_long slot = StripHitTest(strip, params, x, y);
    if (slot < 0) return PF_Err_NONE;
    float cx, cy, w, h;
    StripChipRect(strip, slot, StripColumn(params, slot), &cx, &cy, &w, &h);
    // The checkbox zone is the chip's last 14 pixels, a little wider than the drawn box: a chip at
    // 64 with width 38 toggles from 88 on, while its box spans 90 to 99. This branch comes first,
    // so a double click on the box toggles twice and never solos.
    if (x >= cx + w - 14) {
        // The XOR flips this emitter's bit and keeps the others: mask 0101 with emitter 1 becomes
        // 0111.
        SetModifierEmitterLink(in_data, out_data, params, slot, ModifierLinkMask(params, slot) ^ (1u << emitter));
    } else if (extra->u.do_click.num_clicks >= 2) {
        SoloFromChip(in_data, out_data, params, true, slot);
    }
    SuiteHolder suites(in_data->pica_basicP);
    return InvalidateControl(suites, extra);
}

ChipColours ReadChipColours(SuiteHolder& suites)
{
    ChipColours c{};
    c.palette = ReadPanelColour(suites);
    c.panel = {c.palette.red, c.palette.green, c.palette.blue, 1};
    c.text = Tint(c.palette, 0.62f);
    c.fill = Tint(c.palette, 0.13f);
    c.border = Tint(c.palette, 0.3f);
    c.unchecked = Tint(c.palette, 0.45f);
    // This is the panel colour at partial opacity, so laying it over a chip fades the chip towards
    // its background.
    c.dimming = {c.panel.red, c.panel.green, c.panel.blue, 0.55f};
    c.neutral = IsNeutralUiMode(suites);
    c.box = c.neutral ? Tint(c.palette, 0.7f) : DRAWBOT_ColorRGBA{0.22f, 0.44f, 0.78f, 1};
    c.mark = c.neutral ? c.panel : DRAWBOT_ColorRGBA{1, 1, 1, 0.95f};
    return c;
}

void DrawChip(const DrawTarget& t, const ChipColours& c, DRAWBOT_FontRef font, float font_size, float x, float y,
              float w, const char* label, bool dimmed, const char* short_label)
{
    // Keeps 26 pixels of the chip free of text, including the room for the checkbox; a 38-pixel
    // chip leaves 12 for its label, and narrower ones never go below 8.
    float cut = std::max(8.0f, w - 26);
    const char* shown = FittingLabel(label, short_label, font_size, &cut);
    DrawRoundedBox(t, font, font_size, x, y, w, 16, 4, BoxFlag_Bevel, &c.fill, &c.border, nullptr, shown, &c.text,
                   false, cut);
    if (!dimmed) return;
    DRAWBOT_PointF32 shape[kOutlinePoints];
    const int n = RoundedRectPolygon(x, y, w, 16, 4, shape);
    // The veil goes over the finished chip, label included. A checkbox the caller draws afterwards
    // stays at full strength.
    FillPolygon(t, shape, n, &c.dimming);
}

PF_Err DrawModifierStrip(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long emitter = StripEmitter(extra->effect_win.index);
    if (emitter < 0) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    DrawTarget t;
    PF_Err err = PF_Err_NONE;
    // A false result ends the draw with whatever err holds, which can still be PF_Err_NONE.
    if (!BeginControlDraw(suites, extra, &t, &err)) return err;
    const ChipColours c = ReadChipColours(suites);
    const PF_Rect& f = extra->effect_win.current_frame;
    if ((err = PaintControlArea(t, f, c.panel)) != PF_Err_NONE) return err;
    FontScope font(t, 0);
    const StripGeometry strip = StripLayout(f);
    // Starts at row 1 because row 0 has no heading: its label entry is null.
    for (A_long row = 1; row < 4; ++row) {
        DrawText(t, font.font, kRowLabels[row], 15, strip.left + 8, strip.top + 5 + 19 * float(row) + 8 + 0.36f * font.size,
                 kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0, c.text);
    }
    const A_long parent = InheritedModifierParent(params, emitter);
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        const A_long column = StripColumn(params, slot);
        if (column < 0) continue;
        float x, y, w, h;
        StripChipRect(strip, slot, column, &x, &y, &w, &h);
        const A_u_long mask = ModifierLinkMask(params, slot);
        const bool linked = mask >> emitter & 1u;
        // A direct link wins over an inherited one, so the hollow tick shows only where this
        // emitter's own bit is clear.
        const bool inherited = !linked && parent >= 0 && (mask >> parent & 1u);
        DrawChip(t, c, font.font, font.size, x, y, w, kChipLabels[slot], !linked && !inherited);
        // The 9-pixel box is centred in the 16-pixel chip: 3.5 + 4.5 = 8.
        const float bx = x + w - 12, by = y + 3.5f;
        if (inherited) {
            // A hollow tick: the modifier acts here through the parent.
            DRAWBOT_PointF32 square[kOutlinePoints];
            int n = RoundedRectPolygon(bx, by, 9, 9, 2, square);
            FillPolygon(t, square, n, &c.panel);
            PaintScope tick{t};
            BeginStroke(tick, c.box, 1.5f);
            if (tick.ok()) {
                t.path_suite->MoveTo(tick.path, bx + 2, by + 4.7f);
                t.path_suite->LineTo(tick.path, bx + 3.9f, by + 6.6f);
                t.path_suite->LineTo(tick.path, bx + 7.2f, by + 2.6f);
                StrokeScope(tick);
            }
            // Inset by half a pixel, so the 1-pixel outline stays within the 9-pixel square filled
            // above.
            n = RoundedRectPolygon(bx + 0.5f, by + 0.5f, 8, 8, 1.5f, square);
            StrokePolygon(t, square, n, 1, &c.box);
        } else {
            DrawCheckbox(t, bx, by, linked, &c.box, &c.mark, &c.unchecked);
        }
    }
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
