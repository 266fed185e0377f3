/*
 * Shows and edits how an emitter's particles are shared among the active looks: a row of chips
 * that switch looks on and off, above a bar whose segments are the shares. The cursor, click, drag
 * and draw handlers rebuild a MixState from the parameters on every event, so hit tests and
 * drawing use the same geometry. Edits change the weights in that copy and are written back
 * through StoreMixEdit. A click on a divider leaves its index in continue_refcon[0], which drag
 * events read to move weight between the two neighbouring shares.
 */
#include "ui/mix_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/preferences.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "ui/board_model.h"
#include "ui/board_writes.h"
#include "ui/control_events.h"
#include "ui/editor_solo.h"
#include "ui/modifier_strip.h"

namespace {

// Pixels to either side of a divider that still grab it; a click may also land this far beyond the
// bar's ends.
constexpr float kDividerPick = 5.0f;

void NormaliseStored(void* record)
{
    NormaliseMix(static_cast<MixRecord*>(record));
}

// Scales every weight down together when the largest is above the clamp, so
// the mix keeps its proportions rather than having one weight cut.
void FitMixToClamp(MixRecord* mix)
{
    float largest = 0;
    for (float w : mix->weight) largest = std::max(largest, w);
    // Mixes within the clamp return unscaled, which also covers an all-zero mix, so the division
    // below never sees 0.
    if (!(largest > kMixMaxWeight)) return;
    const float scale = kMixMaxWeight / largest;
    // The second limit catches a product that rounds to just above the clamp.
    for (float& w : mix->weight) w = std::min(w * scale, kMixMaxWeight);
}

// The looks are the active slots in ascending order, and the shares are those among them with a
// weight above 0. Both hold slot numbers, so weights are indexed through them. positions[k] is the
// right end of shares[k] as a fraction of the bar.
struct MixState {
    MixRecord mix;
    A_long looks[4];
    A_long look_count;
    A_long shares[4];
    A_long share_count;
    float positions[4];
    MixEditorGeometry g;
};

// The steps build on each other: the share list needs the active looks, and the positions need the
// share list. The layout counts active looks rather than shares, so a look that is switched off
// keeps its chip.
void ReadMixState(PF_InData* in_data, PF_ParamDef* params[], const PF_EventExtra* extra, MixState* s)
{
    ReadMixParam(in_data, params, extra->effect_win.index, &s->mix);
    s->look_count = ActiveLookList(params, s->looks);
    s->share_count = MixShareList(s->mix, s->looks, s->look_count, s->shares);
    MixDividerPositions(s->mix, s->shares, s->share_count, s->positions);
    s->g = MixLayout(extra->effect_win.current_frame, s->look_count);
}

// The margin widens the bar sideways only, not up or down.
bool InBar(const MixEditorGeometry& g, float x, float y, float margin)
{
    return g.bar_x0 - margin <= x && x <= g.bar_x1 + margin && g.bar_y0 <= y && y <= g.bar_y1;
}

// The gap of 4 must match the one MixLayout subtracts when it fits the chip width.
float ChipX(const MixEditorGeometry& g, A_long i)
{
    return g.chip_x0 + float(i) * (g.chip_width + 4);
}

// A look's colour at t along its gradient, or its solid colour.
DRAWBOT_ColorRGBA LookColourAtT(const LookColour& c, float t)
{
    const LookSwatch s = LookSwatchOf(c);
    DRAWBOT_ColorRGBA out = {s.red, s.green, s.blue, 1};
    if (c.uses_gradient) EvaluateGradient(c.gradient, c.exponents, t, &out.red, &out.green, &out.blue);
    return out;
}

DRAWBOT_ColorRGBA Mixed(const DRAWBOT_ColorRGBA& a, float keep, const DRAWBOT_ColorRGBA& b)
{
    return {a.red * keep + b.red * (1 - keep), a.green * keep + b.green * (1 - keep), a.blue * keep + b.blue * (1 - keep),
            1};
}

}  // namespace

// Finds the emitter by comparing against each emitter's particle parameter. The handlers use the
// -1 to ignore events meant for other controls.
A_long MixEditorEmitter(A_long index)
{
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, EmitterSetParticles)) return k;
    }
    return -1;
}

A_long ActiveLookList(PF_ParamDef* const params[], A_long looks[4])
{
    // Bit n of the mask stands for look n: a mask of binary 1011 fills looks with 0, 1, 3 and
    // returns 3. Entries past the count are left unset.
    const A_u_long active = ActiveLookMask(params);
    A_long n = 0;
    for (A_long look = 0; look < MaxLooks; ++look) {
        if (active >> look & 1u) looks[n++] = look;
    }
    return n;
}

A_long MixShareList(const MixRecord& mix, const A_long* active, A_long active_count, A_long shares[4])
{
    A_long n = 0;
    for (A_long i = 0; i < active_count; ++i) {
        if (mix.weight[active[i]] > 0) shares[n++] = active[i];
    }
    return n;
}

// Running sums over the total: weights 1, 1 and 2 give 0.25, 0.5 and 1. The positions therefore
// never decrease, as long as the listed weights are positive.
void MixDividerPositions(const MixRecord& mix, const A_long* shares, A_long count, float positions[4])
{
    float sum = 0;
    for (A_long k = 0; k < count; ++k) sum += mix.weight[shares[k]];
    float run = 0;
    for (A_long k = 0; k < count; ++k) {
        run += mix.weight[shares[k]];
        positions[k] = sum > 0 ? run / sum : 1.0f;
    }
    // Rounding could leave the last quotient just off 1; setting it makes the last segment end
    // exactly at the bar's edge.
    if (count > 0) positions[count - 1] = 1.0f;
}

MixEditorGeometry MixLayout(const PF_Rect& frame, A_long chip_count)
{
    MixEditorGeometry g{};
    const float left = float(frame.left), top = float(frame.top), right = float(frame.right);
    const float bottom = float(frame.bottom);
    g.bar_x0 = left + 8;
    // The bar keeps at least 4 pixels of width even in a tiny frame, because the drag divides by
    // that width.
    g.bar_x1 = std::max(right - 8, g.bar_x0 + 4);
    g.bar_width = g.bar_x1 - g.bar_x0;
    g.chips_shown = bottom - top >= 56;
    g.chip_top = top + 6;
    g.chip_x0 = left + 72;
    g.chip_count = chip_count > 0 ? chip_count : 0;
    // A row without chips keeps the widest chip rather than dividing by 0.
    const float fitted =
        chip_count > 0 ? (g.bar_x1 - g.chip_x0 - 4 * float(chip_count - 1)) / float(chip_count) : 96.0f;
    // A frame from 0 to 300 with three chips leaves 292 - 72 - 8 = 212 pixels, so a chip is about
    // 70.7 wide. At the lower limit of 12 the row can run past the bar's right end.
    g.chip_width = Clamp(fitted, 12, 96);
    g.bar_y0 = top + 6 + (g.chips_shown ? 20 : 0);
    // With the top at 0 and the bottom at 60 the chips are shown and the bar runs from 26 to 50.
    // In a lower frame it shrinks to keep 6 pixels beneath it, but not below 4 pixels of height.
    g.bar_y1 = std::max(std::min(g.bar_y0 + 24, bottom - 6), g.bar_y0 + 4);
    return g;
}

A_long MixChipAt(const MixEditorGeometry& g, float x, float y)
{
    // The 16 is the chip height used in DrawLookChips. Without a visible row no chip can be hit,
    // although the layout still holds chip positions.
    if (!g.chips_shown || y < g.chip_top || y > g.chip_top + 16) return -1;
    for (A_long i = 0; i < g.chip_count; ++i) {
        const float cx = ChipX(g, i);
        if (cx <= x && x <= cx + g.chip_width) return i;
    }
    return -1;
}

A_long MixDividerAt(const MixEditorGeometry& g, const float* positions, A_long share_count, float x)
{
    A_long best = -1;
    float best_d = kDividerPick;
    // Stops before the last share, whose position is the bar's end and not a divider. On equal
    // distances the later divider wins, and a distance of exactly 5 still counts.
    for (A_long k = 0; k + 1 < share_count; ++k) {
        const float d = std::fabs(x - (g.bar_x0 + g.bar_width * positions[k]));
        if (d <= best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

PF_Err StoreMixEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, const MixRecord& mix)
{
    return StoreRecordEdit(in_data, params, extra, extra->effect_win.index, &mix, sizeof mix, &NormaliseStored,
                           &TouchBoardRecord);
}

PF_Err MixEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    // Events outside the control area, such as those on the parameter's title, are left to the
    // host.
    if (MixEditorEmitter(extra->effect_win.index) < 0 || extra->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    MixState s;
    ReadMixState(in_data, params, extra, &s);
    const float x = float(extra->u.adjust_cursor.screen_point.h), y = float(extra->u.adjust_cursor.screen_point.v);
    PF_CursorType cursor;
    if (MixChipAt(s.g, x, y) >= 0) {
        cursor = PF_Cursor_FINGER_POINTER;
    } else if (s.share_count >= 2 && InBar(s.g, x, y, 0)) {
        cursor = MixDividerAt(s.g, s.positions, s.share_count, x) >= 0 ? PF_Cursor_RESIZE_HORIZONTAL : PF_Cursor_ARROW;
    } else {
        // Neither chip nor bar: the event stays unhandled and the cursor unchanged.
        return PF_Err_NONE;
    }
    extra->u.adjust_cursor.set_cursor = cursor;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

PF_Err MixEditorClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (MixEditorEmitter(extra->effect_win.index) < 0 || extra->effect_win.area != PF_EA_CONTROL) return PF_Err_NONE;
    MixState s;
    ReadMixState(in_data, params, extra, &s);
    const float x = float(extra->u.do_click.screen_point.h), y = float(extra->u.do_click.screen_point.v);
    const bool twice = extra->u.do_click.num_clicks >= 2;
    const A_long chip = MixChipAt(s.g, x, y);
    if (chip >= 0) {
        const A_long look = s.looks[chip];
        // The box is drawn 12 pixels before the chip's right edge; the hit area begins 2 pixels
        // earlier. Switching a look on gives it weight 1, since its former weight is not kept.
        if (x >= ChipX(s.g, chip) + s.g.chip_width - 14) {
            // The checkbox: every click flips the look on or off.
            s.mix.weight[look] = s.mix.weight[look] > 0 ? 0.0f : 1.0f;
            return StoreMixEdit(in_data, params, extra, s.mix);
        }
        // A single click on the rest of the chip is taken but changes nothing; the second click of
        // a pair does the solo.
        if (!twice) {
            extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
            return PF_Err_NONE;
        }
        SoloFromChip(in_data, out_data, params, false, look);
        SuiteHolder suites(in_data->pica_basicP);
        return InvalidateControl(suites, extra);
    }
    if (s.share_count < 2 || !InBar(s.g, x, y, kDividerPick)) return PF_Err_NONE;
    if (twice) {
        // Evens out the looks that already have a share; those switched off stay at 0.
        for (A_long k = 0; k < s.share_count; ++k) s.mix.weight[s.shares[k]] = 1.0f;
        return StoreMixEdit(in_data, params, extra, s.mix);
    }
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    const A_long divider = MixDividerAt(s.g, s.positions, s.share_count, x);
    if (divider >= 0) {
        // The drag handler reads this index back; send_drag asks the host to deliver the drag
        // events.
        extra->u.do_click.continue_refcon[0] = divider;
        extra->u.do_click.send_drag = 1;
    }
    return PF_Err_NONE;
}

PF_Err MixEditorDrag(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (MixEditorEmitter(extra->effect_win.index) < 0) return PF_Err_NONE;
    MixState s;
    ReadMixState(in_data, params, extra, &s);
    const A_intptr_t k = extra->u.do_click.continue_refcon[0];
    // The parameters are read anew on each drag event, so the share count may have changed since
    // the click. An index without a right-hand neighbour ends the drag instead of reaching past
    // the list.
    if (s.share_count < 2 || k < 0 || k > s.share_count - 2) {
        extra->u.do_click.send_drag = 0;
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return PF_Err_NONE;
    }
    // The divider stays at least 1 percent from its neighbours.
    const float lo = k > 0 ? s.positions[k - 1] : 0.0f, hi = s.positions[k + 1];
    float min_t = lo + 0.01f, max_t = hi - 0.01f;
    // Neighbours less than 2 percent apart leave no room for both margins, so the divider goes
    // halfway between them.
    if (min_t > max_t) min_t = max_t = (lo + hi) / 2;
    const float t = Clamp(Clamp((float(extra->u.do_click.screen_point.h) - s.g.bar_x0) / s.g.bar_width, 0, 1), min_t,
                          max_t);
    float total = 0;
    for (A_long i = 0; i < s.share_count; ++i) total += s.mix.weight[s.shares[i]];
    // Only the two shares beside the divider change, and their sum stays the same. With weights 1,
    // 1 and 2, moving the first divider from 0.25 to 0.4 gives 0.4 × 4 = 1.6 and (0.5 - 0.4) × 4 =
    // 0.4, while the third keeps its 2.
    s.mix.weight[s.shares[k]] = (t - lo) * total;
    s.mix.weight[s.shares[k + 1]] = (hi - t) * total;
    // One of the two may now exceed the clamp even though the total is unchanged, so the whole mix
    // is fitted before it is stored.
    FitMixToClamp(&s.mix);
    return StoreMixEdit(in_data, params, extra, s.mix);
}

namespace {

// --- Drawing the editor.

// The editor's colours: the chips' (from the panel's colour and scheme), the
// bar's dividers and outline, and the looks'.
struct MixColours {
    ChipColours chip;
    DRAWBOT_ColorRGBA divider, outline;
    LookColour looks[4];
};

// Leaves the looks' colours zeroed; DrawMixEditor fills them in before anything is drawn.
MixColours MixColoursOf(SuiteHolder& suites)
{
    MixColours c{};
    c.chip = ReadChipColours(suites);
    c.divider = Tint(c.chip.palette, 0.55f);
    c.outline = Tint(c.chip.palette, 0.34f);
    return c;
}

// Fill colour of a look at t along its gradient: the look's own colour, or in
// the neutral scheme a grey of its own with a hint of it.
DRAWBOT_ColorRGBA LookFillAt(const MixColours& c, A_long look, float t)
{
    const DRAWBOT_ColorRGBA colour = LookColourAtT(c.looks[look], t);
    // The grey differs by slot so that neighbouring shares stay apart: the tint runs from 0.3 for
    // the first look to 0.6 for the fourth, with 23 percent of the look's own colour mixed in.
    return c.chip.neutral ? Mixed(colour, 0.23f, Tint(c.chip.palette, 0.3f + 0.1f * float(look))) : colour;
}

// Top-band colour of a look at t (the neutral scheme's hint of the look).
DRAWBOT_ColorRGBA LookBandAt(const MixColours& c, A_long look, float t)
{
    const DRAWBOT_ColorRGBA colour = LookColourAtT(c.looks[look], t);
    return c.chip.neutral ? Mixed(colour, 0.42f, c.chip.text) : colour;
}

// The chip row: a "PARTICLES" title and a chip per active look with its
// checkbox, dimmed when the look has no share.
void DrawLookChips(const DrawTarget& t, const FontScope& font, const PF_Rect& f, const MixState& s,
                   const MixColours& c)
{
    const MixEditorGeometry& g = s.g;
    const ChipColours& chip = c.chip;
    DrawText(t, font.font, "PARTICLES", 15, float(f.left) + 8, g.chip_top + 8 + 0.36f * font.size,
             kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0, chip.text);
    for (A_long i = 0; i < s.look_count; ++i) {
        const A_long look = s.looks[i];
        const float x = ChipX(g, i);
        LookColour accent = c.looks[look];
        if (chip.neutral) FadeLookColour(&accent, chip.text.red, chip.text.green, chip.text.blue, 0.42f);
        const LookSwatch swatch = LookSwatchOf(accent);
        char label[24], short_label[16];
        std::snprintf(label, sizeof label, "Particle %d", int(look + 1));
        std::snprintf(short_label, sizeof short_label, "P%d", int(look + 1));
        float cut = std::max(8.0f, g.chip_width - 30);
        // Tells whether the long label was chosen. The call takes the address of cut, which
        // DrawRoundedBox uses next, so it has to come first.
        const bool whole = FittingLabel(label, short_label, font.size, &cut) == label;
        DrawRoundedBox(t, font.font, font.size, x, g.chip_top, g.chip_width, 16, 4, BoxFlag_Bevel, &chip.fill,
                       &chip.border, &swatch, whole ? label : nullptr, &chip.text, false, cut);
        if (!whole) {
            // The short form is drawn whole; in a chip too narrow for it at
            // the label's place it moves left, up to a pixel past the 6-pixel
            // colour bar, so that its number does not end under the checkbox
            // (which starts 12 pixels before the chip's right edge).
            const float end = x + g.chip_width - 14;
            // For x = 72 and a 12-pixel text, a 50-pixel chip gives end = 108 and the text starts
            // at 84, its usual place. A 30-pixel chip gives end = 88, which would put the text at
            // 76, so the limit of x + 7 holds it at 79.
            const float tx = std::max(x + 7, std::min(x + 12, end - EstimateTextWidth(short_label, font.size)));
            DrawText(t, font.font, short_label, 15, tx, g.chip_top + 8 + 0.36f * font.size,
                     kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None, 0, chip.text);
        }
        const bool on = s.mix.weight[look] > 0;
        // The dimming covers the box and label already drawn, and the checkbox comes after it so
        // that it stays at full strength.
        if (!on) {
            DRAWBOT_PointF32 shape[kOutlinePoints];
            const int n = RoundedRectPolygon(x, g.chip_top, g.chip_width, 16, 4, shape);
            FillPolygon(t, shape, n, &chip.dimming);
        }
        DrawCheckbox(t, x + g.chip_width - 12, g.chip_top + 3.5f, on, &chip.box, &chip.mark, &chip.unchecked);
    }
}

// The bar's outline with "No look: nothing draws" inside, when no look has a share.
void DrawEmptyBar(const DrawTarget& t, const FontScope& font, const MixEditorGeometry& g, const MixColours& c)
{
    const float bar_h = g.bar_y1 - g.bar_y0;
    DRAWBOT_PointF32 edge[kOutlinePoints];
    // Inset by half a pixel so that the 1-pixel stroke lies inside the bar rather than straddling
    // its edge.
    const int n = RoundedRectPolygon(g.bar_x0 + 0.5f, g.bar_y0 + 0.5f, g.bar_width - 1, bar_h - 1, 4.5f, edge);
    StrokePolygon(t, edge, n, 1, &c.chip.border);
    DrawText(t, font.font, "No look: nothing draws", 31, (g.bar_x0 + g.bar_x1) / 2,
             (g.bar_y0 + g.bar_y1) / 2 + 0.36f * font.size, kDRAWBOT_TextAlignment_Center,
             kDRAWBOT_TextTruncation_None, 0, c.chip.text);
}

// The rounded outline of the share bar.
struct BarShape {
    DRAWBOT_PointF32 points[kOutlinePoints];
    int count;
};

// The height a fill of the bar is clipped to: none, or y <= max_y.
struct BarClip {
    bool clipped;
    float max_y;
};
constexpr BarClip kWholeBar = {false, 0.0f};

// Fills the part of the bar between x0 and x1 (and above the clip's height
// when it has one, whatever its sign: the control may start above the panel).
void FillBarSpan(const DrawTarget& t, const BarShape& bar, float x0, float x1, BarClip clip,
                 const DRAWBOT_ColorRGBA& colour)
{
    // Each cut reads the polygon left by the one before and writes to a buffer of its own.
    // Clipping the rounded outline rather than filling rectangles keeps the bar's corners round in
    // the end segments.
    DRAWBOT_PointF32 a[kClippedPoints], b[kClippedPoints], d[kClippedPoints];
    int n = ClipPolygonHalfPlane(bar.points, bar.count, -1, 0, -x0, a);  // x >= x0
    n = ClipPolygonHalfPlane(a, n, 1, 0, x1, b);                         // x <= x1
    if (clip.clipped) {
        n = ClipPolygonHalfPlane(b, n, 0, 1, clip.max_y, d);
        FillPolygon(t, d, n, &colour);
    } else {
        FillPolygon(t, b, n, &colour);
    }
}

// Each share's segment in its look's fill (or, with `band`, top-band)
// colour; a look whose gradient varies in at most 64 strips.
void FillShareSegments(const DrawTarget& t, const BarShape& bar, const MixState& s, const MixColours& c,
                       BarClip clip, bool band)
{
    const MixEditorGeometry& g = s.g;
    auto colour_at = [&](A_long look, float at) { return band ? LookBandAt(c, look, at) : LookFillAt(c, look, at); };
    for (A_long k = 0; k < s.share_count; ++k) {
        const A_long look = s.shares[k];
        const float x0 = g.bar_x0 + g.bar_width * (k > 0 ? s.positions[k - 1] : 0.0f);
        const float x1 = g.bar_x0 + g.bar_width * s.positions[k];
        if (!(x0 < x1)) continue;
        // Solid looks are finished with this fill. For a varying gradient the strips below are
        // painted over it.
        FillBarSpan(t, bar, x0, x1, clip, colour_at(look, 0.5f));
        if (!c.looks[look].uses_gradient || !c.looks[look].gradient_varies) continue;
        // Rounds the strip width up to whole pixels: a segment from 8 to 308 gives (300 + 63) / 64
        // = 5, hence 60 strips.
        const int sw = std::max(1, int(std::ceil(x1) - std::floor(x0) + 63) / 64);
        for (float sx = std::floor(x0); sx < x1; sx += float(sw)) {
            // Strips start on whole pixels, so the first and last are trimmed to the segment. The
            // colour is taken at the centre of the trimmed strip, as a fraction of the segment and
            // not of the bar.
            const float a = std::max(sx, x0), b = std::min(sx + float(sw), x1);
            if (!(a < b)) continue;
            FillBarSpan(t, bar, a, b, clip, colour_at(look, ((a + b) / 2 - x0) / (x1 - x0)));
        }
    }
}

// Each share's look number on its segment, where the segment is wide enough,
// in white or black against the segment's colour.
void DrawShareNumbers(const DrawTarget& t, const FontScope& font, const MixState& s, const MixColours& c)
{
    const MixEditorGeometry& g = s.g;
    for (A_long k = 0; k < s.share_count; ++k) {
        const float x0 = g.bar_x0 + g.bar_width * (k > 0 ? s.positions[k - 1] : 0.0f);
        const float x1 = g.bar_x0 + g.bar_width * s.positions[k];
        if (x1 - x0 < 10) continue;
        const DRAWBOT_ColorRGBA fill = LookFillAt(c, s.shares[k], 0.5f);
        // Weighs the channels by perceived brightness, green most, so that a fill below one half
        // gets a white number and a brighter one a black number.
        const bool dark = 0.299f * fill.red + 0.587f * fill.green + 0.114f * fill.blue < 0.5f;
        const DRAWBOT_ColorRGBA number = dark ? DRAWBOT_ColorRGBA{1, 1, 1, 0.9f} : DRAWBOT_ColorRGBA{0, 0, 0, 0.9f};
        char label[16];
        std::snprintf(label, sizeof label, "%d", int(s.shares[k] + 1));
        DrawText(t, font.font, label, 7, (x0 + x1) / 2, (g.bar_y0 + g.bar_y1) / 2 + 0.36f * font.size,
                 kDRAWBOT_TextAlignment_Center, kDRAWBOT_TextTruncation_None, 0, number);
    }
}

// The share bar: shadow, segments (and the neutral scheme's top band), bevel,
// dividers, look numbers and outline.
void DrawShareBar(const DrawTarget& t, const FontScope& font, const MixState& s, const MixColours& c)
{
    const MixEditorGeometry& g = s.g;
    const float bar_h = g.bar_y1 - g.bar_y0;
    BarShape bar;
    bar.count = RoundedRectPolygon(g.bar_x0, g.bar_y0, g.bar_width, bar_h, 5, bar.points);
    DrawDropShadow(t, g.bar_x0, g.bar_y0, g.bar_width, bar_h, 5);
    FillShareSegments(t, bar, s, c, kWholeBar, false);
    // The neutral scheme's fills are mostly grey, so a 3-pixel band with more of the look's colour
    // is laid over their top. It has to follow the fills, which would otherwise cover it.
    if (c.chip.neutral) FillShareSegments(t, bar, s, c, BarClip{true, g.bar_y0 + 3}, true);
    DrawBevel(t, bar.points, bar.count, g.bar_x0, g.bar_y0, g.bar_width, bar_h, 5);
    for (A_long k = 0; k + 1 < s.share_count; ++k) {
        const float x = g.bar_x0 + g.bar_width * s.positions[k];
        // The line takes the last pixel of the left-hand segment, and going through FillBarSpan
        // keeps it inside the rounded outline.
        FillBarSpan(t, bar, x - 1, x, kWholeBar, c.divider);
    }
    DrawShareNumbers(t, font, s, c);
    DRAWBOT_PointF32 edge[kOutlinePoints];
    const int edge_n = RoundedRectPolygon(g.bar_x0 + 0.5f, g.bar_y0 + 0.5f, g.bar_width - 1, bar_h - 1, 4.5f, edge);
    StrokePolygon(t, edge, edge_n, 1, &c.outline);
}

}  // namespace

PF_Err DrawMixEditor(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (MixEditorEmitter(extra->effect_win.index) < 0) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    DrawTarget t;
    PF_Err err = PF_Err_NONE;
    // A false result ends the event with whatever error was reported, which may be none.
    if (!BeginControlDraw(suites, extra, &t, &err)) return err;
    MixColours c = MixColoursOf(suites);
    MixState s;
    ReadMixState(in_data, params, extra, &s);
    for (A_long look = 0; look < MaxLooks; ++look) ReadLookColour(in_data, params, look, &c.looks[look]);

    const PF_Rect& f = extra->effect_win.current_frame;
    // Paints the whole frame in the panel colour, so it must precede the chips and the bar.
    if ((err = PaintControlArea(t, f, c.chip.panel)) != PF_Err_NONE) return err;
    FontScope font(t, 0);
    if (s.g.chips_shown) DrawLookChips(t, font, f, s, c);
    if (s.share_count == 0) {
        DrawEmptyBar(t, font, s.g, c);
    } else {
        DrawShareBar(t, font, s, c);
    }
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
