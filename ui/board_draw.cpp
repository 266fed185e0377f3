// The board's drawing, in painting order (later parts over earlier ones):
//
//   Set-up        drawing reference, suites, palette, model, layout, fonts
//   Header        title tabs, buttons, header rule
//   Wires         look wires, modifier wires, offspring connectors
//   Rows          look rows, emitter rows, modifier rows, add entries
//   Overlays      selection outline, ports, drag feedback, add-modifier menu
#include "ui/board_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/enabling_rules.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "ui/board_icons.h"
#include "ui/board_layout.h"
#include "ui/board_model.h"
#include "ui/board_state.h"
#include "ui/draw_kit.h"
#include "ui/palette.h"

namespace {

// Indexed by modifier kind, so the order must match the kind values. Both the rows and the add
// menu read it.
constexpr const char* kModifierKindNames[5] = {"Fluid", "Displacement", "Force", "Zone", "Collider"};
// Indexed by kind as well. ModifierName subtracts the entry from a slot to get the number shown on
// the row.
constexpr A_long kKindFirstSlot[5] = {ModifierSlotFluid, ModifierSlotDisplacement, ModifierSlotForce1,
                                     ModifierSlotZone1, ModifierSlotCollider1};

// The tones of the board: levels of the panel colour, and the fixed colours.
struct BoardTones {
    DRAWBOT_ColorRGBA panel, rule, text, header, row, wire, menu;
    DRAWBOT_ColorRGBA white95;
    BoardAccents accents;
};

// Derives every grey of the board from one palette, so they change together with the host's panel
// colour. The levels rise from 0.06 for the background to 0.62 for text.
BoardTones MakeTones(const PanelPalette& palette, const BoardAccents& accents)
{
    BoardTones t{};
    t.panel = Tint(palette, 0.06f);
    t.rule = Tint(palette, 0.30f);
    t.text = Tint(palette, 0.62f);
    t.header = Tint(palette, 0.14f);
    t.row = Tint(palette, 0.13f);
    t.wire = Tint(palette, 0.55f);
    t.menu = Tint(palette, 0.22f);
    t.white95 = {1, 1, 1, 0.95f};
    t.accents = accents;
    return t;
}

DRAWBOT_ColorRGBA WithAlpha(DRAWBOT_ColorRGBA c, float alpha)
{
    c.alpha = alpha;
    return c;
}

// Each of red, green and blue halfway to `to`; alpha kept.
DRAWBOT_ColorRGBA HalfwayTo(const DRAWBOT_ColorRGBA& c, const DRAWBOT_ColorRGBA& to)
{
    // Used to fade the text of switched-off items towards the fill behind it: a channel of 0.8 on
    // a fill of 0.2 becomes 0.5.
    return {(c.red + to.red) / 2, (c.green + to.green) / 2, (c.blue + to.blue) / 2, c.alpha};
}

// Everything a part of the board draws with.
struct BoardCanvas {
    DrawTarget target;
    // Both fonts are made and released by DrawBoard and may be null. The share percentages need
    // this one and the modifier details need the small one; without it they are left out.
    DRAWBOT_FontRef font = nullptr;
    DRAWBOT_FontRef small_font = nullptr;
    float font_size = 9;
    PanelPalette palette;
    BoardTones tones;
    // Built before the layout, which is computed from it. The parts below read both and must see
    // the pair from the same draw.
    BoardModel model;
    BoardLayout layout;
    PF_InData* in_data;
    PF_ParamDef** params;
    // Tells this board's own drag from one that was started in another context.
    PF_ContextH context;
};

// Straight segments (x0, y0, x1, y1 each) in one stroke.
void StrokeSegments(const DrawTarget& target, const float* segments, int count, float width,
                    const DRAWBOT_ColorRGBA& colour)
{
    // The path and brush belong to the scope. When they cannot be made, nothing is drawn and the
    // rest of the board goes on.
    PaintScope scope{target};
    BeginStroke(scope, colour, width);
    if (!scope.ok()) return;
    for (int i = 0; i < count; ++i) {
        const float* s = segments + 4 * i;
        // Starting each segment with a move keeps it apart from the one before, so unconnected
        // lines can share a path.
        target.path_suite->MoveTo(scope.path, s[0], s[1]);
        target.path_suite->LineTo(scope.path, s[2], s[3]);
    }
    StrokeScope(scope);
}

void StrokeRing(const DrawTarget& target, float cx, float cy, float radius, float width, const DRAWBOT_ColorRGBA& colour)
{
    PaintScope scope{target};
    BeginStroke(scope, colour, width);
    if (!scope.ok()) return;
    const DRAWBOT_PointF32 centre = {cx, cy};
    // A full turn from 0 to 360 degrees closes the ring.
    target.path_suite->AddArc(scope.path, &centre, radius, 0, 360);
    StrokeScope(scope);
}

// A box that only carries a label (no fill, border or bar).
void DrawLabel(const BoardCanvas& c, DRAWBOT_FontRef font, float x, float y, float w, float h, const char* label,
               const DRAWBOT_ColorRGBA& colour, bool centred, float max_width)
{
    DrawRoundedBox(c.target, font, c.font_size, x, y, w, h, 0, 0, nullptr, nullptr, nullptr, label, &colour, centred,
                   max_width);
}

// The "Activate" dot: filled when on, a ring in the text colour when off.
void DrawActiveDot(const BoardCanvas& c, float cx, float cy, bool on, const DRAWBOT_ColorRGBA& text)
{
    // Disc and ring have the same radius, so the dot keeps its place and size when it is switched.
    // The ring takes the row's text colour and fades along with it.
    if (on)
        FillCircle(c.target, cx, cy, 3.5f, &c.tones.accents.active_dot);
    else
        StrokeRing(c.target, cx, cy, 3.5f, 1.2f, text);
}

// The range test lets callers pass a selection, hit or drag index that may be -1, and it comes
// before the shift. EmitterActive does the same.
bool LookActive(const BoardModel& m, A_long j) { return j >= 0 && j < 4 && (m.active_look_mask & (1 << j)); }
bool EmitterActive(const BoardModel& m, A_long e) { return e >= 0 && e < 4 && (m.active_emitter_mask & (1 << e)); }

// ----- Header ---------------------------------------------------------------

void DrawHeader(const BoardCanvas& c)
{
    // Positions come from the layout, while some widths are written here as numbers. The click
    // areas have to agree with them, so change both together.
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const BoardTones& t = c.tones;

    // Column title tabs at their compact widths, with the compact arrow.
    const float tab_x[3] = {l.look_x, l.emitter_x, l.modifier_x};
    const float tab_w[3] = {l.compact_look_w, l.compact_emitter_w, l.compact_modifier_w};
    // A compact column shows an arrow pointing right, a full one an arrow pointing left.
    const bool compact[3] = {l.looks_compact != 0, l.emitters_compact != 0, l.modifiers_compact != 0};
    const char* titles[3] = {"PARTICLES", "EMITTERS", "MODIFIERS"};
    for (int k = 0; k < 3; ++k) {
        // The title may use the tab's width less 24, which leaves room for the text inset and the
        // arrow.
        DrawRoundedBox(c.target, c.font, c.font_size, tab_x[k], l.header_y, tab_w[k], l.header_h, 4, 0, &t.header,
                       nullptr, nullptr, titles[k], &t.text, false, tab_w[k] - 24);
        // The arrow is centred 7 in from the tab's right edge and halfway down the tab.
        const float tx = tab_x[k] + tab_w[k] - 7, cy = l.header_y + l.header_h / 2;
        const DRAWBOT_PointF32 right[3] = {{tx - 2, cy - 3.5f}, {tx + 2.5f, cy}, {tx - 2, cy + 3.5f}};
        const DRAWBOT_PointF32 left[3] = {{tx + 2, cy - 3.5f}, {tx - 2.5f, cy}, {tx + 2, cy + 3.5f}};
        FillPolygon(c.target, compact[k] ? right : left, 3, &t.text);
    }

    // Buttons.
    auto button = [&](float x, float w, bool lit, const char* label) {
        // A lit button takes the accent fill and near-white text; an unlit one looks like a title
        // tab.
        DrawRoundedBox(c.target, c.font, c.font_size, x, l.button_y, w, l.button_h, 4, 0,
                       lit ? &t.accents.fill_on : &t.header, nullptr, nullptr, label, lit ? &t.white95 : &t.text, true,
                       0);
    };
    button(l.show_all_x, 56, false, "Show All");
    button(l.auto_solo_x, 62, m.auto_solo != 0, "Auto Solo");
    // "Global" is lit only while all sections are shown; one hidden section turns it off.
    bool all_sections = true;
    for (A_long s = 0; s < BoardSectionCount; ++s) all_sections = all_sections && m.section_shown[s];
    button(l.global_x, 44, all_sections, "Global");
    // The stored flag says hidden, so it is inverted here: the button is lit while the handles are
    // shown.
    const bool handles_shown = !BoardUi.handles_hidden;
    // Drawn without a label, because the icon below takes its place.
    button(l.overlay_x, 22, handles_shown, nullptr);
    {
        // The middle of the button, which is 22 wide.
        const float cx = l.overlay_x + 11, cy = l.button_y + l.button_h / 2;
        // The icon is a circle with a plus inside, stroked as one path.
        PaintScope scope{c.target};
        BeginStroke(scope, handles_shown ? t.white95 : t.text, 1);
        if (scope.ok()) {
            const DRAWBOT_PointF32 centre = {cx, cy};
            c.target.path_suite->AddArc(scope.path, &centre, 4, 0, 360);
            // The move starts a new subpath, so no line joins the circle to the plus.
            c.target.path_suite->MoveTo(scope.path, cx - 2, cy);
            c.target.path_suite->LineTo(scope.path, cx + 2, cy);
            c.target.path_suite->MoveTo(scope.path, cx, cy - 2);
            c.target.path_suite->LineTo(scope.path, cx, cy + 2);
            StrokeScope(scope);
        }
    }

    // The half unit puts a line of width 1 on a single pixel row when the board's top is a whole
    // number; on a whole coordinate it would spread over two.
    const float rule[4] = {l.left + 8, l.top + 33.5f, l.left + l.width - 8, l.top + 33.5f};
    StrokeSegments(c.target, rule, 1, 1, t.rule);
}

// ----- Wires ----------------------------------------------------------------

void DrawLookWires(const BoardCanvas& c)
{
    // Draws a wire for each look that an emitter's mix uses, provided both have rows. Colour comes
    // from the look, thickness from its share in the mix.
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const bool neutral = c.tones.accents.neutral != 0;
    // The first pass draws the dimmed wires and the second the emphasised ones, so the selection's
    // wires lie on top where they cross.
    for (int pass = 0; pass < 2; ++pass) {
        for (A_long e = 0; e < 4; ++e) {
            if (!EmitterActive(m, e) || m.emitter_slot_to_row[e] < 0) continue;
            // Counts the looks in the mix, including those without a row, so the percentage labels
            // depend on the mix and not on what is visible.
            A_long used = 0;
            for (A_long j = 0; j < 4; ++j) used += m.emitter_uses_look[e][j] ? 1 : 0;
            A_long k = 0;  // this wire's place among the emitter's used looks
            for (A_long j = 0; j < 4; ++j) {
                if (!m.emitter_uses_look[e][j]) continue;
                // Taken before the row test, so a look without a row still uses up a place and the
                // labels of the others keep their side.
                const A_long place = k++;
                if (m.look_slot_to_row[j] < 0) continue;
                // A wire is emphasised when the look or the emitter at either end of it is
                // selected.
                const bool emphasised = (l.selection_kind == 1 && l.selection_index == j) ||
                                        (l.selection_kind == 2 && l.selection_index == e);
                // Lets each wire through in exactly one of the two passes.
                if (emphasised != (pass == 1)) continue;
                WireCurve wire;
                LookWireCurve(l, m, j, e, &wire);
                const bool empty = m.mix_empty[e] != 0;
                // Ranges from 1.5 to 4.5 with the share: half the mix gives 3. A mix without
                // weight has no shares to show, so its wires are thin.
                const float width = empty ? 1.0f : 1.5f + 3.0f * m.look_share[e][j];
                const bool dim = !emphasised;
                if (!neutral) {
                    // A look whose gradient varies is drawn along its colours; any other needs
                    // just the one colour at its start.
                    if (m.look_colour[j].gradient_varies) {
                        DrawLookWire(c.target, wire, width, empty, m, j, dim);
                    } else {
                        DRAWBOT_ColorRGBA colour = LookColourAt(m.look_colour[j], 0);
                        if (dim) colour = DimWireColour(colour);
                        DrawBezierWire(c.target, wire, width, empty, &colour);
                    }
                } else {
                    // A grey wire by look slot, the look's colour as a stripe on it.
                    DRAWBOT_ColorRGBA grey = Tint(c.palette, 0.3f + 0.1f * float(j));
                    // The levels are 0.3, 0.4, 0.5 and 0.6 for slots 0 to 3, so the wires differ
                    // even without colour. Dimming is applied to the result.
                    if (dim) grey = DimWireColour(grey);
                    DrawBezierWire(c.target, wire, width, empty, &grey);
                    // Must follow the grey wire, since it is painted over it.
                    if (!empty) DrawWireStripe(c.target, wire, width, m, j, dim);
                }
                // A single look would read 100%, which says nothing, so labels start at two looks.
                if (used >= 2 && !empty && c.font) {
                    char text[8];
                    // Rounded to the nearest percent: 0.666 shows 67%. Each share is rounded by
                    // itself, so three equal ones show 33% each and add up to 99.
                    std::snprintf(text, sizeof text, "%d%%", int(m.look_share[e][j] * 100 + 0.5f));
                    const DRAWBOT_PointF32 mid = WirePoint(wire, 0.5f);
                    // Labels alternate above and below their wires' midpoints to keep neighbours
                    // apart. The lower one also moves down by about the text's height, because y
                    // is the baseline: with font size 9 it lies 13.48 under the midpoint.
                    const float y = place % 2 == 0 ? mid.y - 7 : mid.y + 0.72f * c.font_size + 7;
                    DrawText(c.target, c.font, text, 7, mid.x, y, kDRAWBOT_TextAlignment_Center,
                             kDRAWBOT_TextTruncation_None, 0, c.tones.text);
                }
            }
        }
    }
}


void DrawModifierWires(const BoardCanvas& c)
{
    // Draws a wire for each pair of emitter and modifier that are linked, either directly or
    // through the emitter's parent.
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    // Two passes, as for the look wires: emphasised wires come last and lie on top.
    for (int pass = 0; pass < 2; ++pass) {
        for (A_long i = 0; i < 4; ++i) {
            if (!EmitterActive(m, i) || m.emitter_slot_to_row[i] < 0) continue;
            for (A_long r = 0; r < m.modifier_row_count && r < ModifierSlotCount; ++r) {
                const A_long slot = m.modifier_row_to_slot[r];
                if (slot < 0 || slot >= ModifierSlotCount) continue;
                // Bit i of the modifier's mask stands for emitter slot i.
                const bool direct = (m.modifier_linked_mask[slot] & (1 << i)) != 0;
                // Holds a slot only when this emitter takes over its parent's modifiers; a
                // negative value fails the range test below.
                const A_long parent = m.inherit_parent[i];
                const bool inherited =
                    !direct && parent >= 0 && parent < 4 && (m.modifier_linked_mask[slot] & (1 << parent)) != 0;
                // A direct link hides an inherited one, so a pair never gets two wires.
                if (!direct && !inherited) continue;
                const bool emphasised = (l.selection_kind == 2 && l.selection_index == i) ||
                                        (l.selection_kind == 3 && l.selection_index == slot);
                if (emphasised != (pass == 1)) continue;
                WireCurve wire;
                ModifierWireCurve(l, m, i, slot, &wire);
                DRAWBOT_ColorRGBA colour;
                float width;
                if (!emphasised) {
                    // A hidden emitter group decides first: its wires fall to 0.35, inherited or
                    // not. Otherwise inherited wires are slightly fainter than direct ones.
                    const float alpha = !m.emitter_group_shown[i] ? 0.35f : inherited ? 0.8f : 1.0f;
                    colour = WithAlpha(c.tones.wire, alpha);
                    width = inherited ? 1.5f : 2.0f;
                } else {
                    colour = {1, 1, 1, 1};
                    // Inherited wires stay thinner than direct ones here too, so the two can be
                    // told apart when both are white.
                    width = inherited ? 3.0f : 3.5f;
                }
                DrawBezierWire(c.target, wire, width, inherited, &colour);
            }
        }
    }
}

// From the row above (the parent) down into each nested row.
void DrawOffspringConnectors(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    // Four floats for each segment. The loop starts at row 1 and adds three at most, so the array
    // has room to spare.
    float segments[4 * 4];
    int count = 0;
    for (A_long r = 1; r < 4; ++r) {
        const A_long e = m.emitter_row_to_slot[r];
        // A row without an emitter, or whose emitter is not nested, gets no connector.
        if (e < 0 || e > 3 || !m.emitter_nested[e]) continue;
        const float x = l.emitter_x + 21;
        // Starts at the row directly above, even when that is a sibling, so several offspring of
        // one parent form a chain. It runs from 24 below that row's top to 4 inside the nested
        // one.
        const float s[4] = {x, LookRowTop(l, r - 1) + 24, x, LookRowTop(l, r) + 4};
        std::memcpy(segments + 4 * count++, s, sizeof s);
    }
    // One stroke for all connectors, skipped when there are none.
    if (count > 0) StrokeSegments(c.target, segments, count, 2, c.tones.wire);
}

// ----- Rows -----------------------------------------------------------------

void DrawAddEntry(const BoardCanvas& c, float x, float y, float w, float h, float radius)
{
    // The "+" box of all three columns: a border and no fill, so it does not pass for an item.
    DrawRoundedBox(c.target, c.font, c.font_size, x, y, w, h, radius, 0, nullptr, &c.tones.rule, nullptr, "+",
                   &c.tones.text, true, 0);
}

void DrawLookRows(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const BoardTones& t = c.tones;
    // Goes by slot and asks ItemRow for the place, so rows can be reordered without changing the
    // numbers on them.
    for (A_long j = 0; j < 4; ++j) {
        const bool active = LookActive(m, j);
        const A_long row = ItemRow(l, m, true, j);
        // A slot without a place in the column draws nothing. An inactive slot that does have one
        // is the "+" entry.
        if (row < 0) continue;
        const float y = LookRowTop(l, row), cy = y + 14;
        if (!active) {
            DrawAddEntry(c, l.look_x, y, l.look_w, BoardRowHeight, 5);
            continue;
        }
        const bool shown = m.look_group_shown[j] != 0;
        // Room for the cross, which appears only with more than one active look, in line with
        // RemoveEmitterOrLook refusing the last one.
        const float remove_room = m.active_look_count > 1 ? 14.0f : 4.0f;
        const LookSwatch swatch = LookSwatchOf(m.look_colour[j]);
        // The box gets no font or label, because the text is placed separately below, where icon,
        // preview and cross set its limits.
        DrawRoundedBox(c.target, nullptr, c.font_size, l.look_x, y, l.look_w, BoardRowHeight, 5,
                       shown ? BoxFlag_DropShadow | BoxFlag_Bevel | BoxFlag_ThickBorder
                             : BoxFlag_DropShadow | BoxFlag_Bevel,
                       shown ? &t.accents.fill_on : &t.row, shown ? &t.accents.border_on : &t.rule, &swatch, nullptr,
                       nullptr, false, 0);
        const DRAWBOT_ColorRGBA text = shown ? t.white95 : t.text;
        DrawEyeIcon(c.target, l.look_x + 14, cy, shown, &text);
        char label[16], short_label[16];
        std::snprintf(short_label, sizeof short_label, "P%d", int(j + 1));
        std::snprintf(label, sizeof label, l.looks_compact ? "P%d" : "Particle %d", int(j + 1));
        // The preview's left edge. With look_x 10, look_w 100 and two looks in a full column it is
        // 110 - 14 - 2 - 14 = 80, which leaves 80 - 3 - 34 = 43 for the text.
        const float a = l.look_x + l.look_w - remove_room - 2 - (l.looks_compact ? 0 : 14);
        const float room = a - 3 - (l.look_x + 24);
        // At least 10, so a very narrow column does not give a zero or negative limit.
        // FittingLabel receives it by pointer and may change it, which the preview test below
        // relies on.
        float cut = std::max(10.0f, room);
        const char* shown_label = FittingLabel(label, short_label, c.font_size, &cut);
        // The box begins 8 before the point from which the room was measured, which allows for the
        // text's inset.
        DrawLabel(c, c.font, l.look_x + 16, y, l.look_w - 16, BoardRowHeight, shown_label, text, false, cut);
        // The preview gives way to a short label that needs its place: the
        // swatch bar still shows the look's colour.
        const bool preview = !l.looks_compact && (cut > 0.0f || EstimateTextWidth(shown_label, c.font_size) <= room);
        if (preview) DrawLookPreview(c.in_data, c.params, j, a, cy - 7, c.target);
        // Drawn 7 in from the right edge, inside the room kept free above.
        if (m.active_look_count > 1) DrawCross(c.target, l.look_x + l.look_w - 7, cy, &text);
    }
}

void DrawEmitterRows(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const BoardTones& t = c.tones;
    // Works like the look rows, by slot and ItemRow, with an indent, an "Activate" dot and a
    // parent badge added.
    for (A_long e = 0; e < 4; ++e) {
        const bool active = EmitterActive(m, e);
        const A_long row = ItemRow(l, m, false, e);
        if (row < 0) continue;
        const float y = LookRowTop(l, row), cy = y + 14;
        if (!active) {
            DrawAddEntry(c, l.emitter_x, y, l.emitter_w, BoardRowHeight, 5);
            continue;
        }
        // The indent moves only the left edge: the row gets narrower and its right edge stays in
        // line with the column.
        const float x = l.emitter_x + EmitterIndent(m, e), w = l.emitter_w - EmitterIndent(m, e), right = x + w;
        const bool shown = m.emitter_group_shown[e] != 0;
        const float remove_room = m.active_emitter_count > 1 ? 14.0f : 4.0f;
        // Both are needed, since an emitter can be marked as an offspring without a parent that
        // the badge could name.
        const bool offspring = m.emitter_is_offspring[e] && m.emitter_parent[e] >= 0;
        const DRAWBOT_ColorRGBA& fill = shown ? t.accents.fill_on : t.row;
        DRAWBOT_ColorRGBA text = shown ? t.white95 : t.text;
        // Only the text colour fades, and everything drawn with it: dot ring, eye, badge, label
        // and cross. The fill still tells whether the group is shown.
        if (!m.emitter_activate[e]) text = HalfwayTo(text, fill);
        DrawRoundedBox(c.target, nullptr, c.font_size, x, y, w, BoardRowHeight, 5,
                       shown ? BoxFlag_DropShadow | BoxFlag_Bevel | BoxFlag_ThickBorder
                             : BoxFlag_DropShadow | BoxFlag_Bevel,
                       &fill, shown ? &t.accents.border_on : &t.rule, nullptr, nullptr, nullptr, false, 0);
        DrawActiveDot(c, x + 7, cy, m.emitter_activate[e] != 0, text);
        DrawEyeIcon(c.target, x + 20, cy, shown, &text);
        char label[16], short_label[16];
        std::snprintf(short_label, sizeof short_label, "E%d", int(e + 1));
        std::snprintf(label, sizeof label, l.emitters_compact ? "E%d" : "Emitter %d", int(e + 1));
        // The parent badge gives way when not even the short label fits after
        // it: the row's own number matters more, and the wire shows the parent.
        const bool badge =
            offspring && EstimateTextWidth(short_label, c.font_size) <= right - (x + 52) - remove_room - 2;
        // Passes the parent's slot, counted from 0, and not the popup's number.
        if (badge) DrawParentBadge(c.target, c.font, c.font_size, x + 23, cy, int(m.emitter_parent[e]), &text);
        // The text starts at x + 52 after a badge and at x + 30 without one. The badge test above
        // uses the same 52, so the two must change together.
        const float s0 = x + 28 + (badge ? 24.0f : 2.0f);
        float cut = std::max(10.0f, right - s0 - remove_room - 2);
        const char* shown_label = FittingLabel(label, short_label, c.font_size, &cut);
        // Starts 8 before the text position, as on the look rows.
        DrawLabel(c, c.font, s0 - 8, y, right - (s0 - 8), BoardRowHeight, shown_label, text, false, cut);
        if (m.active_emitter_count > 1) DrawCross(c.target, right - 7, cy, &text);
        if (m.mix_empty[e]) {
            // A silent emitter is veiled.
            DRAWBOT_PointF32 outline[kOutlinePoints];
            // Drawn after the rest of the row, so the panel tone covers text, icons and cross
            // alike and the whole row fades.
            const DRAWBOT_ColorRGBA veil = WithAlpha(t.panel, 0.55f);
            // RoundedRectPolygon fills `outline` and returns the number of points. Arguments are
            // evaluated before the call, so the points are ready when FillPolygon reads them.
            FillPolygon(c.target, outline, RoundedRectPolygon(x, y, w, BoardRowHeight, 5, outline), &veil);
        }
    }
}

// The modifier's name on its row: its kind, and its number within the kind.
void ModifierName(A_long slot, bool compact, char* out, size_t size)
{
    // The slot indexes the table unchecked, so callers must pass a valid one.
    const A_long kind = ModifierSlotTable[slot].kind;
    // Counted from 1 within the kind: the slot right after the kind's first one gets 2. Fluid and
    // Displacement rows show no number.
    const int number = int(slot - kKindFirstSlot[kind] + 1);
    if (kind == ModifierKindFluid)
        std::snprintf(out, size, "Fluid");
    else if (kind == ModifierKindDisplacement)
        std::snprintf(out, size, compact ? "Disp." : "Displacement");
    else if (compact)
        std::snprintf(out, size, "%d", number);
    else
        std::snprintf(out, size, "%s %d", kModifierKindNames[kind], number);
}

// A dashed border (3 on, 2 off) around a displacing modifier's row.
void DrawDashedRect(const BoardCanvas& c, float x0, float y0, float x1, float y1, const DRAWBOT_ColorRGBA& colour)
{
    PaintScope scope{c.target};
    BeginStroke(scope, colour, 1);
    if (!scope.ok()) return;
    const DRAWBOT_PathSuite1* p = c.target.path_suite;
    // A dash starts every 5 units and is cut at the corner: a side 12 long gets 0 to 3, 5 to 8 and
    // 10 to 12.
    for (float y : {y0, y1})
        for (float x = x0; x < x1; x += 5) {
            p->MoveTo(scope.path, x, y);
            p->LineTo(scope.path, std::min(x + 3, x1), y);
        }
    // The left and right sides, with the same pattern, are added to the same path so the whole
    // border is one stroke.
    for (float x : {x0, x1})
        for (float y = y0; y < y1; y += 5) {
            p->MoveTo(scope.path, x, y);
            p->LineTo(scope.path, x, std::min(y + 3, y1));
        }
    StrokeScope(scope);
}

void DrawModifierRows(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const BoardTones& t = c.tones;
    const float right = l.modifier_x + l.modifier_w;
    // Unlike the other two columns this one goes by row, because the model already lists the slots
    // in row order.
    for (A_long r = 0; r < m.modifier_row_count && r < ModifierSlotCount; ++r) {
        const A_long slot = m.modifier_row_to_slot[r];
        float y = 0, h = 0;
        if (slot < 0 || slot >= ModifierSlotCount || !ModifierRowAt(l, m, slot, &y, &h)) continue;
        // A fluid row at least 26 high has a second line for "Flow" and "Turbulence". Its icons
        // and name then move up to 8 below the top instead of the middle.
        const bool tall = slot == ModifierSlotFluid && h >= 26;
        const float cy = tall ? y + 8 : y + h / 2;
        const bool shown = m.modifier_group_shown[slot] != 0;
        // A modifier can be activated and still have no effect at present. The text fades in both
        // cases, while the dot below shows "Activate" alone.
        const bool live = m.modifier_activate[slot] && !m.modifier_dimmed[slot];
        const DRAWBOT_ColorRGBA& fill = shown ? t.accents.fill_on : t.row;
        DRAWBOT_ColorRGBA text = shown ? t.white95 : t.text;
        if (!live) text = HalfwayTo(text, fill);
        const DRAWBOT_ColorRGBA& border = shown ? t.accents.border_on : t.rule;
        const bool displaces = m.modifier_displaces[slot] != 0;
        // The solid border is left out for a displacing modifier, since the dashed one replaces
        // it.
        DrawRoundedBox(c.target, nullptr, c.font_size, l.modifier_x, y, l.modifier_w, h, 3,
                       shown ? BoxFlag_Bevel | BoxFlag_ThickBorder : BoxFlag_Bevel, &fill, displaces ? nullptr : &border,
                       nullptr, nullptr, nullptr, false, 0);
        // The half-unit inset keeps a stroke of width 1 inside the row's edges.
        if (displaces) DrawDashedRect(c, l.modifier_x + 0.5f, y + 0.5f, right - 0.5f, y + h - 0.5f, border);
        DrawActiveDot(c, l.modifier_x + 7, cy, m.modifier_activate[slot] != 0, text);
        DrawEyeIcon(c.target, l.modifier_x + 20, cy, shown, &text);
        // The icon tells the kind, which is why a compact row can show a bare number.
        DrawModifierKindIcon(c.target, int(ModifierSlotTable[slot].kind), l.modifier_x + 30, cy - 7, &text);

        char name[24];
        ModifierName(slot, l.modifiers_compact != 0, name, sizeof name);
        // As high as the row but centred on cy, so in a tall row it starts above the row's top:
        // with h 30 it runs from y - 7 to y + 23, centred on y + 8.
        DrawLabel(c, c.font, l.modifier_x + 39, cy - h / 2, right - 16 - (l.modifier_x + 39), h, name, text, false,
                  std::max(10.0f, right - 16 - (l.modifier_x + 47)));

        if (!l.modifiers_compact && c.small_font) {
            // Details in the row's own text colour, lighter: on a shown row that
            // is the light text that stands out from the accent fill.
            const DRAWBOT_ColorRGBA detail = WithAlpha(shown ? t.white95 : t.text, shown ? 0.85f : 0.6f);
            if (tall) {
                const float baseline = y + h - 4;
                // Estimated at half the font size per letter: with size 9, "Flow" takes 18, so the
                // next text is placed from modifier_x + 34.
                const float x1 = l.modifier_x + 14 + 4 * 0.5f * c.font_size + 2;  // after "Flow"
                // Each of the two words takes the full text colour only while its part is on and
                // the modifier is live; otherwise it has the lighter detail colour.
                DrawText(c.target, c.small_font, "Flow", 8, l.modifier_x + 14, baseline, kDRAWBOT_TextAlignment_Left,
                         kDRAWBOT_TextTruncation_None, 0, m.fluid_has_flow && live ? text : detail);
                // A small dot separates the two words.
                FillCircle(c.target, x1 + 1, baseline - 2.5f, 1, &detail);
                DrawText(c.target, c.small_font, "Turbulence", 16, x1 + 5, baseline, kDRAWBOT_TextAlignment_Left,
                         kDRAWBOT_TextTruncation_None, 0, m.turbulence_on && live ? text : detail);
            } else if (m.modifier_label[slot][0] != '\0') {
                // Estimates where the name ends, at 0.6 of the font size per character: "Force 1"
                // with size 9 takes 37.8, so the detail starts at modifier_x + 90.8.
                const float x2 = l.modifier_x + 47 + float(std::strlen(name)) * 0.6f * c.font_size + 6;
                // The length is bounded by the array's size, so no read goes past it. A detail
                // that would reach into the cross's room is left out whole, not cut.
                const float label_w = float(strnlen(m.modifier_label[slot], BoardModifierLabelSize)) * 0.5f * c.font_size;
                if (x2 + label_w <= right - 16)
                    DrawText(c.target, c.small_font, m.modifier_label[slot], BoardModifierLabelSize - 1, x2,
                             cy + 0.3f * c.font_size, kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0,
                             detail);
            }
        }
        // Every modifier row has a cross, because RemoveModifier has no rule about the last one.
        DrawCross(c.target, right - 7, cy, &text);
    }

    // No entry is drawn when the layout has no place for it.
    float entry_y = 0, entry_h = 0;
    if (AddModifierEntryRect(l, &m, &entry_y, &entry_h))
        DrawAddEntry(c, l.modifier_x, entry_y, l.modifier_w, l.modifier_row_h, 3);
}

// ----- Overlays -------------------------------------------------------------

void DrawSelection(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    // The negative x and y mean "nothing to outline". A case that matches replaces them.
    float x = -1, y = -1, w = 0, h = 0, radius = 5;
    const A_long i = l.selection_index;
    // Selections in a compact column are not outlined, and an item that has lost its row or is no
    // longer active is passed over.
    if (l.selection_kind == 1 && LookActive(m, i) && m.look_slot_to_row[i] >= 0 && !l.looks_compact) {
        x = l.look_x, y = LookRowTop(l, m.look_slot_to_row[i]), w = l.look_w, h = BoardRowHeight;
    } else if (l.selection_kind == 2 && EmitterActive(m, i) && m.emitter_slot_to_row[i] >= 0 && !l.emitters_compact) {
        x = l.emitter_x + EmitterIndent(m, i), y = LookRowTop(l, m.emitter_slot_to_row[i]);
        w = l.emitter_w - EmitterIndent(m, i), h = BoardRowHeight;
    } else if (l.selection_kind == 3 && i >= 0 && i < ModifierSlotCount && !l.modifiers_compact &&
               ModifierRowAt(l, m, i, &y, &h)) {
        // ModifierRowAt has already set y and h inside the condition. x is set only on success, so
        // a failed lookup ends at the test below.
        x = l.modifier_x, w = l.modifier_w, radius = 3;
    }
    if (x < 0 || y < 0) return;
    // Local storage for the corner points, filled by RoundedRectPolygon in the call below.
    DRAWBOT_PointF32 outline[kOutlinePoints];
    const DRAWBOT_ColorRGBA white = {1, 1, 1, 0.9f};
    // The outline lies 1.5 outside the row on each side with a slightly larger radius, so it does
    // not cover the row's own border.
    StrokePolygon(c.target, outline, RoundedRectPolygon(x - 1.5f, y - 1.5f, w + 3, h + 3, radius + 1, outline), 1.5f,
                  &white);
}

// A port: a disc of radius 5, hollow (a panel-tone centre) when asked.
void DrawPort(const BoardCanvas& c, float x, float y, const DRAWBOT_ColorRGBA& colour, bool hollow)
{
    FillCircle(c.target, x, y, 5, &colour);
    // The smaller disc in the panel tone leaves a ring 1.5 wide.
    if (hollow) FillCircle(c.target, x, y, 3.5f, &c.tones.panel);
}

void DrawPorts(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    // The ports sit 5 outside the column's edge, where the wires end. The halos in
    // DrawDragFeedback repeat these offsets, so they must change together.
    for (A_long j = 0; j < 4; ++j)
        if (LookActive(m, j) && m.look_slot_to_row[j] >= 0)
            DrawPort(c, l.look_x + l.look_w + 5, RowPortY(l, m.look_slot_to_row[j]), LookColourAt(m.look_colour[j], 0),
                     false);
    for (A_long e = 0; e < 4; ++e) {
        if (!EmitterActive(m, e) || m.emitter_slot_to_row[e] < 0) continue;
        const float y = RowPortY(l, m.emitter_slot_to_row[e]);
        // The input port follows the row's indent and is hollow while no look has weight in the
        // mix.
        DrawPort(c, l.emitter_x + EmitterIndent(m, e) - 5, y, c.tones.wire, m.mix_empty[e] != 0);
        // The output port stays at the column's edge, since the indent does not move the row's
        // right side.
        DrawPort(c, l.emitter_x + l.emitter_w + 5, y, c.tones.wire, false);
    }
    for (A_long r = 0; r < m.modifier_row_count && r < ModifierSlotCount; ++r) {
        const A_long slot = m.modifier_row_to_slot[r];
        if (slot < 0 || slot >= ModifierSlotCount) continue;
        // Hollow while no emitter is linked, so an unused modifier is easy to spot.
        DrawPort(c, l.modifier_x - 5, ModifierRowCenterY(l, m, slot), c.tones.wire, m.modifier_linked_mask[slot] == 0);
    }
}

bool IsEmitterRowPart(BoardHitCode code)
{
    // A look may be dropped anywhere on an emitter's row, not just on its port. The output port is
    // left out here; DrawDragFeedback adds it for drags from a modifier.
    return code == BoardHit_EmitterRow || code == BoardHit_EmitterVisibility || code == BoardHit_EmitterInputPort ||
           code == BoardHit_EmitterActiveBox || code == BoardHit_RemoveEmitterButton;
}

bool IsModifierRowPart(BoardHitCode code)
{
    // The same for modifier rows, with their single port included.
    return code == BoardHit_ModifierRow || code == BoardHit_ModifierVisibility || code == BoardHit_ModifierActiveBox ||
           code == BoardHit_RemoveModifierButton || code == BoardHit_ModifierPort;
}

// The source (or target) of a port drag: a white halo under a disc.
void DrawHaloPort(const BoardCanvas& c, float x, float y, const DRAWBOT_ColorRGBA& colour)
{
    // Radius 8 under radius 5 leaves a white ring 3 wide.
    FillCircle(c.target, x, y, 8, &c.tones.white95);
    FillCircle(c.target, x, y, 5, &colour);
}

// Shows a drag in progress without changing anything. Port drags get a line from source to
// pointer; row drags get a ghost of the row with either a drop line or a highlighted parent.
void DrawDragFeedback(const BoardCanvas& c)
{
    const BoardDragState& d = BoardUi.drag;
    // The drag state is shared by all boards, so a board drawn in another context must not show
    // it.
    if (!d.dragging || d.context != c.context) return;
    const BoardLayout& l = c.layout;
    const BoardModel& m = c.model;
    const BoardTones& t = c.tones;
    A_long index = -1;
    // Tests the layout of this very draw, so the highlighted target matches what is on screen.
    // `index` receives the item under the pointer.
    const BoardHitCode under = BoardHitTest(l, m, d.cur_x, d.cur_y, &index);

    if (d.kind == DragLookPort || d.kind == DragEmitterOutput || d.kind == DragModifierPort) {
        DRAWBOT_ColorRGBA colour = t.wire;
        float sx = 0, sy = 0;
        if (d.kind == DragLookPort) {
            // The model is rebuilt for each draw, so the source is looked up again. If it no
            // longer has a row there is no starting point, and the feedback is dropped.
            if (!LookActive(m, d.index) || m.look_slot_to_row[d.index] < 0) return;
            colour = LookColourAt(m.look_colour[d.index], 0);
            sx = l.look_x + l.look_w + 5, sy = RowPortY(l, m.look_slot_to_row[d.index]);
        } else if (d.kind == DragEmitterOutput) {
            if (!EmitterActive(m, d.index) || m.emitter_slot_to_row[d.index] < 0) return;
            sx = l.emitter_x + l.emitter_w + 5, sy = RowPortY(l, m.emitter_slot_to_row[d.index]);
        } else {
            // The range is tested before the index is used on the row array.
            if (d.index < 0 || d.index >= ModifierSlotCount || m.modifier_slot_to_row[d.index] < 0) return;
            sx = l.modifier_x - 5, sy = ModifierRowCenterY(l, m, d.index);
        }
        DrawHaloPort(c, sx, sy, colour);
        // The target under the pointer.
        if (d.kind == DragLookPort && IsEmitterRowPart(under) && EmitterActive(m, index) &&
            m.emitter_slot_to_row[index] >= 0) {
            // The target's input port lights up in the look's colour. A pair that is already
            // linked gets the halo too; LinkLookByDrop then changes nothing.
            DrawHaloPort(c, l.emitter_x + EmitterIndent(m, index) - 5, RowPortY(l, m.emitter_slot_to_row[index]),
                         colour);
        } else if (d.kind == DragEmitterOutput && IsModifierRowPart(under) && index >= 0 &&
                   index < ModifierSlotCount && m.modifier_slot_to_row[index] >= 0) {
            DrawHaloPort(c, l.modifier_x - 5, ModifierRowCenterY(l, m, index), colour);
        } else if (d.kind == DragModifierPort && (IsEmitterRowPart(under) || under == BoardHit_EmitterOutputPort) &&
                   EmitterActive(m, index) && m.emitter_slot_to_row[index] >= 0) {
            // A drag from a modifier ends at the emitter's output side, the end its wire would
            // have.
            DrawHaloPort(c, l.emitter_x + l.emitter_w + 5, RowPortY(l, m.emitter_slot_to_row[index]), colour);
        }
        // A straight line to the pointer, ending in a small dot; the curved wire appears once the
        // link exists.
        const float line[4] = {sx, sy, d.cur_x, d.cur_y};
        StrokeSegments(c.target, line, 1, 1.5f, colour);
        FillCircle(c.target, d.cur_x, d.cur_y, 3, &colour);
        return;
    }

    // Waits for `moved`, so a plain press on a row shows no ghost. The index is checked here
    // because it is used on four-element arrays below.
    if ((d.kind != DragLookRow && d.kind != DragEmitterRow) || !d.moved || d.index < 0 || d.index > 3) return;
    const bool is_look = d.kind == DragLookRow;
    // Asked first: over a possible parent, the drop means "become its offspring" and no insertion
    // line is shown. Looks have no parents, so they skip this.
    const A_long target = is_look ? -1 : OffspringDropTarget(l, m, d.index, d.cur_x, d.cur_y);
    if (target >= 0) {
        const float x = l.emitter_x + EmitterIndent(m, target);
        const DRAWBOT_ColorRGBA fill = {1, 1, 1, 0.22f};
        DrawRoundedBox(c.target, nullptr, c.font_size, x, LookRowTop(l, m.emitter_slot_to_row[target]),
                       l.emitter_w - EmitterIndent(m, target), BoardRowHeight, 5, 0, &fill, &t.accents.border_on,
                       nullptr, nullptr, nullptr, false, 0);
    } else {
        RowDropPlan plan;
        // No line when the row would land where it already is.
        if (PlanRowDrop(l, m, is_look, d.index, d.cur_y, &plan) && !plan.no_move) {
            const float x0 = plan.line_x, x1 = plan.line_x + plan.line_w, y = plan.line_y;
            // Three segments: the line itself and a tick at each end reaching 4 above and 4 below
            // it.
            const float marker[12] = {x0, y, x1, y, x0, y - 4, x0, y + 4, x1, y - 4, x1, y + 4};
            StrokeSegments(c.target, marker, 3, 2, t.accents.border_on);
        }
    }
    const A_long row = is_look ? m.look_slot_to_row[d.index] : m.emitter_slot_to_row[d.index];
    if (row < 0) return;
    const float x = is_look ? l.look_x : l.emitter_x + EmitterIndent(m, d.index);
    const float w = is_look ? l.look_w : l.emitter_w - EmitterIndent(m, d.index);
    // Translucent, so the rows and the marker underneath stay visible.
    const DRAWBOT_ColorRGBA ghost = WithAlpha(t.accents.fill_on, 0.55f);
    char label[24], short_label[16];
    std::snprintf(label, sizeof label, is_look ? "Particle %d" : "Emitter %d", int(d.index + 1));
    std::snprintf(short_label, sizeof short_label, is_look ? "P%d" : "E%d", int(d.index + 1));
    // The row's width less 8 on each side for the text.
    float cut = w - 16;
    const char* shown_label = FittingLabel(label, short_label, c.font_size, &cut);
    // The ghost moves by the pointer's travel since the press, so it stays gripped at the same
    // point: from (100, 50) to (110, 80) it shifts 10 right and 30 down.
    DrawRoundedBox(c.target, c.font, c.font_size, x + d.cur_x - d.press_x, LookRowTop(l, row) + d.cur_y - d.press_y,
                   w, BoardRowHeight, 5, 0, &ghost, &t.accents.border_on, nullptr, shown_label, &t.white95, false, cut);
}

void DrawAddModifierMenu(const BoardCanvas& c)
{
    const BoardLayout& l = c.layout;
    // Painted last, so an open menu covers rows, ports and drag feedback.
    if (!l.menu_open) return;
    const BoardTones& t = c.tones;
    float x = 0, y = 0;
    AddModifierMenuRect(l, &c.model, &x, &y);
    DrawRoundedBox(c.target, nullptr, c.font_size, x, y, BoardMenuWidth, BoardMenuHeight, 4, BoxFlag_DropShadow,
                   &t.menu, &t.rule, nullptr, nullptr, nullptr, false, 0);
    for (A_long k = 0; k < 5; ++k) {
        // The entries start 4 below the menu's top and follow at equal steps, in the order of the
        // kinds.
        const float yk = y + 4 + BoardMenuRowHeight * float(k);
        // A kind whose bit is clear has no free slot left, so its entry is greyed. It is still
        // drawn, which keeps the other entries in place.
        const DRAWBOT_ColorRGBA colour =
            (c.model.free_modifier_kinds & (1 << k)) ? t.white95 : WithAlpha(t.text, 0.5f);
        DrawModifierKindIcon(c.target, int(k), x + 8, yk + 1.5f, &colour);
        DrawLabel(c, c.font, x + 20, yk, 96, BoardMenuRowHeight, kModifierKindNames[k], colour, false, 0);
    }
}

}  // namespace

// Builds model and layout afresh for each draw event, so the picture follows the current
// parameters. Errors from the host end the draw, while a missing drawing object ends it quietly.
PF_Err DrawBoard(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* event)
{
    if (!event || event->effect_win.index != AssemblyBoard) return PF_Err_NONE;
    // The Position controls' enabling follows the emitters, drawn or not.
    if (SyncEmitterPositionEnabled(in_data, params, event->contextH) && out_data)
        out_data->out_flags |= PF_OutFlag_REFRESH_UI;

    // Set-up: the drawing reference of this event, the suites, supplier and surface.
    SuiteHolder suites(in_data->pica_basicP);
    // The suites are held by `suites` for the whole function, so the target's suite pointers stay
    // valid through all parts.
    const auto* custom_ui =
        AcquireSuite<PF_EffectCustomUISuite1>(suites, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    DRAWBOT_DrawRef draw = nullptr;
    if (const PF_Err err = custom_ui->PF_GetDrawingReference(event->contextH, &draw)) return err;
    if (!draw) return PF_Err_NONE;
    const auto* draw_suite = AcquireSuite<DRAWBOT_DrawbotSuite1>(suites, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuiteVersion1);
    // Value-initialised, so the supplier, surface and fonts start out null and the checks below
    // are meaningful.
    BoardCanvas c{};
    c.target.supplier_suite =
        AcquireSuite<DRAWBOT_SupplierSuite1>(suites, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuiteVersion1);
    c.target.surface_suite =
        AcquireSuite<DRAWBOT_SurfaceSuite2>(suites, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuiteVersion2);
    c.target.path_suite = AcquireSuite<DRAWBOT_PathSuite1>(suites, kDRAWBOT_PathSuite, kDRAWBOT_PathSuiteVersion1);
    if (const PF_Err err = draw_suite->GetSupplier(draw, &c.target.supplier)) return err;
    if (!c.target.supplier) return PF_Err_NONE;
    if (const PF_Err err = draw_suite->GetSurface(draw, &c.target.surface)) return err;
    if (!c.target.surface) return PF_Err_NONE;
    c.in_data = in_data;
    c.params = params;
    c.context = event->contextH;

    // Palette and model; the neutral mode shows 42 percent of each look's colour.
    c.palette = ReadPanelColour(suites);
    // The accents depend on the palette, so it is read first. They also decide whether the board
    // is in neutral mode.
    c.tones = MakeTones(c.palette, BoardAccentColors(suites, c.palette));
    BuildBoardModel(in_data, params, &c.model, true);
    if (c.tones.accents.neutral)
        for (A_long j = 0; j < 4; ++j)
            FadeLookColour(&c.model.look_colour[j], c.tones.text.red, c.tones.text.green, c.tones.text.blue, 0.42f);

    // Comes after the model because row places depend on which items exist.
    ComputeBoardLayout(event->effect_win.current_frame, &c.model, event->contextH, &c.layout);
    const DRAWBOT_RectF32 area = {c.layout.left, c.layout.top, c.layout.width, c.layout.height};
    // Clears the whole board with the panel tone before any part is drawn.
    if (const PF_Err err = c.target.surface_suite->PaintRect(c.target.surface, &c.tones.panel, &area)) return err;

    // Fonts: the host's default size (9 when it cannot say) and a small one.
    if (c.target.supplier_suite->GetDefaultFontSize(c.target.supplier, &c.font_size) != 0) c.font_size = 9;
    // A font that cannot be made is set to null, so the tests further on can rely on it.
    if (c.target.supplier_suite->NewDefaultFont(c.target.supplier, c.font_size, &c.font) != 0) c.font = nullptr;
    if (c.target.supplier_suite->NewDefaultFont(c.target.supplier, c.font_size * 0.72f, &c.small_font) != 0)
        c.small_font = nullptr;

    // The order matters: wires go under the rows, and the ports come after both so the wire ends
    // are covered.
    DrawHeader(c);
    DrawLookWires(c);
    DrawModifierWires(c);
    DrawOffspringConnectors(c);
    DrawLookRows(c);
    DrawEmitterRows(c);
    DrawModifierRows(c);
    DrawSelection(c);
    DrawPorts(c);
    DrawDragFeedback(c);
    DrawAddModifierMenu(c);

    // There is no return between making the fonts and this point, so both are released at the end
    // of a draw.
    if (c.small_font) c.target.supplier_suite->ReleaseObject(c.small_font);
    if (c.font) c.target.supplier_suite->ReleaseObject(c.font);
    // Tells the host that the event was dealt with. The early returns above leave the flag unset.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
