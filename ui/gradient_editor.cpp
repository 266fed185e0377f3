/*
 * Lets the user edit a colour gradient in a panel control: a bar with draggable stops below it,
 * midpoint diamonds on it and three preset buttons. Click, drag, cursor and draw handlers each
 * read the record from the parameter and derive the geometry from the current frame, so they agree
 * without shared variables. What passes from a click to its drags is the handle's index and kind,
 * in continue_refcon. Edits change a local copy of the record, which StoreGradientEdit then writes
 * back.
 */
#include "ui/gradient_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/board_model.h"
#include "ui/chip_rows.h"
#include "ui/control_events.h"

namespace {

// Horizontal distance in pixels, compared with a strict less-than: a handle 6.9 away is picked,
// one exactly 7 away is not.
constexpr float kPickDistance = 7.0f;

// Gives NormaliseGradient the untyped signature that StoreRecordEdit takes as its callback. The
// pointer must refer to a GradientRecord.
void NormaliseStored(void* record)
{
    NormaliseGradient(static_cast<GradientRecord*>(record));
}

// The event is for a gradient the editor may change: one of the seven, in
// the control area, and in use.
bool AcceptsMouse(PF_ParamDef* params[], const PF_EventExtra* extra)
{
    const A_long index = extra->effect_win.index;
    return IsGradientParam(index) && extra->effect_win.area == PF_EA_CONTROL && IsGradientInUse(params, index);
}

// midpoint[j] is a fraction of the gap between stops j and j + 1, not a place on the bar. With x0
// 8, width 200, stops at 0.2 and 0.6 and midpoint 0.25, the place is 0.3 and x is 68. Since j + 1
// is read, j may be at most count - 2.
float DiamondX(const GradientRecord& r, const GradientEditorGeometry& g, A_long j)
{
    return g.x0 + g.width * (r.position[j] + (r.position[j + 1] - r.position[j]) * r.midpoint[j]);
}

// Copies every per-stop array and leaves the source slot as it was. A field added per stop has to
// be copied here too, or inserting and deleting would separate it from its stop.
void MoveStop(GradientRecord* r, A_long to, A_long from)
{
    r->position[to] = r->position[from];
    r->midpoint[to] = r->midpoint[from];
    r->red[to] = r->red[from];
    r->green[to] = r->green[from];
    r->blue[to] = r->blue[from];
}

// Closes the gap from k upwards: with 4 stops and k 1, slot 2 goes to 1, then 3 to 2. The stop
// before k keeps its midpoint, which now divides the wider gap.
void DeleteStop(GradientRecord* r, A_long k)
{
    for (A_long i = k; i + 1 < A_long(r->count); ++i) MoveStop(r, i, i + 1);
    --r->count;
}

// A stop at t in the gradient's own colour there, with an even midpoint;
// returns its slot.
A_long InsertStop(GradientRecord* r, float t)
{
    GradientRecord prepared;
    GradientExponents exponents;
    bool one_colour = false;
    // The colour is taken before any slot moves, so it is the one the unchanged gradient shows at
    // t.
    PrepareGradient(r, &prepared, &exponents, &one_colour);
    float red, green, blue;
    EvaluateGradient(prepared, exponents, t, &red, &green, &blue);
    const A_long n = A_long(r->count);
    // Ends as the first slot whose stop lies strictly right of t, so a new stop goes after
    // existing ones at the same place. If no stop is further right it stays n.
    A_long v = n;
    for (A_long i = 0; i < n; ++i) {
        if (r->position[i] > t) {
            v = i;
            break;
        }
    }
    // Keeps the new stop between the end stops: with 3 stops and t 1, v is 3 and becomes 2, so the
    // old last stop remains last. The range needs n to be at least 2.
    v = std::clamp(v, A_long(1), n - 1);
    // Runs from the top down so that no slot is overwritten before it is copied: with n 3 and v 1,
    // slot 2 goes to 3, then 1 to 2. Slot n is written, so the caller must have checked that the
    // record has room.
    for (A_long i = n; i > v; --i) MoveStop(r, i, i - 1);
    r->position[v] = t;
    r->midpoint[v] = 0.5f;
    r->red[v] = red;
    r->green[v] = green;
    r->blue[v] = blue;
    r->count = A_u_long(n + 1);
    return v;
}

// Records what was grabbed and asks the host for drag events. GradientEditorDrag reads both values
// back in the same order, index first and kind second.
void StartDrag(PF_EventExtra* extra, A_long index, A_long kind)
{
    extra->u.do_click.continue_refcon[0] = index;
    extra->u.do_click.continue_refcon[1] = kind;
    extra->u.do_click.send_drag = 1;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

// The host's colour picker for a stop; the stop keeps its colour when the
// user cancels. Never offered in Premiere Pro.
void PickStopColour(PF_InData* in_data, GradientRecord* r, A_long k)
{
    if (in_data->appl_id == A_long(FourCharCode("PrMr"))) return;
    SuiteHolder suites(in_data->pica_basicP);
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    const PF_PixelFloat sample = {1.0f, r->red[k], r->green[k], r->blue[k]};
    PF_PixelFloat picked = sample;
    // Any result other than PF_Err_NONE leaves the record untouched, a cancelled dialog included.
    if (app->PF_AppColorPickerDialog("Gradient Stop", &sample, 1, &picked) != PF_Err_NONE) return;
    r->red[k] = picked.red;
    r->green[k] = picked.green;
    r->blue[k] = picked.blue;
    NormaliseGradient(r);
}

// In the order of the indices returned by GradientButtonAt. The click handler passes that index to
// ApplyGradientPreset as the preset, so labels and preset values must keep the same order.
constexpr const char* kButtonLabels[3] = {"Reset", "Even", "Flip"};

}  // namespace

// For a frame 216 wide and 100 high at the origin, x runs from 8 to 208, the bar from y 6 to 40
// and the buttons from 76 to 96, each about 64.7 wide. In a lower frame the bar shrinks to leave
// 42 pixels below it for markers and buttons. The minimum of 4 keeps width above zero, which
// matters because click and drag divide by it.
GradientEditorGeometry GradientEditorLayout(const PF_Rect& frame)
{
    GradientEditorGeometry g{};
    g.x0 = float(frame.left) + 8;
    g.x1 = std::max(g.x0 + 4, float(frame.right) - 8);
    g.width = g.x1 - g.x0;
    g.y0 = float(frame.top) + 6;
    g.y1 = std::max(g.y0 + 4, std::min(float(frame.bottom) - 42, g.y0 + 34));
    g.button_width = (g.width - 6) / 3;
    g.button_top = float(frame.bottom) - 24;
    g.button_bottom = float(frame.bottom) - 4;
    return g;
}

// Edges count as inside, and the 3 pixel gaps between buttons give -1. The step of button_width +
// 3 is repeated in DrawGradientEditor; change both together, or clicks will miss the drawn
// buttons.
A_long GradientButtonAt(const GradientEditorGeometry& g, float x, float y)
{
    if (y < g.button_top || y > g.button_bottom) return -1;
    for (A_long i = 0; i < 3; ++i) {
        const float bx = g.x0 + float(i) * (g.button_width + 3);
        if (bx <= x && x <= bx + g.button_width) return i;
    }
    return -1;
}

// Looks in two horizontal bands, first the diamonds inside the bar and then the stop markers under
// it. Within a band just the horizontal distance counts. When nothing is near, the index is -1 and
// the kind is GradientHandleNone.
A_long PickGradientHandle(const GradientRecord& r, const GradientEditorGeometry& g, float x, float y, A_long* index)
{
    const A_long n = A_long(r.count);
    *index = -1;
    auto nearest = [&](A_long count, auto x_of) {
        A_long best = -1;
        float best_d = kPickDistance;
        for (A_long j = 0; j < count; ++j) {
            const float d = std::fabs(x - x_of(j));
            // The strict comparison gives a tie to the lower index, so of two stops at the same
            // place the earlier one is grabbed.
            if (d < best_d) {
                best_d = d;
                best = j;
            }
        }
        return best;
    };
    // There is one diamond fewer than there are stops, hence n - 1. A miss here falls through to
    // the stops, because the two bands overlap by one pixel at the bar's lower edge.
    if (y >= g.y1 - 14 && y <= g.y1) {
        const A_long j = nearest(n - 1, [&](A_long j) { return DiamondX(r, g, j); });
        if (j >= 0) {
            *index = j;
            return GradientHandleMidpoint;
        }
    }
    if (y >= g.y1 - 1 && y <= g.y1 + 19) {
        const A_long i = nearest(n, [&](A_long i) { return g.x0 + g.width * r.position[i]; });
        if (i >= 0) {
            *index = i;
            return GradientHandleStop;
        }
    }
    return GradientHandleNone;
}

void ApplyGradientPreset(GradientRecord* r, A_long preset)
{
    const A_long n = A_long(r->count);
    switch (preset) {
    case GradientPresetReset: InitDefaultGradient(r); break;
    case GradientPresetEven:
        // Spreads the places evenly and keeps colours and midpoints: 5 stops go to 0, 0.25, 0.5,
        // 0.75 and 1. The division needs at least two stops.
        for (A_long i = 0; i < n; ++i) r->position[i] = float(i) / float(n - 1);
        break;
    case GradientPresetFlip: {
        // Mirrored: the stop at p with colour c becomes the stop at 1 - p with
        // colour c, so each stop keeps its own colour at its mirrored place.
        const GradientRecord old = *r;
        // Reads from the copy, since writing in place would overwrite stops still to be mirrored.
        // Stops at 0, 0.3 and 1 become 0, 0.7 and 1.
        for (A_long i = 0; i < n; ++i) {
            const A_long from = n - 1 - i;
            r->position[i] = 1 - old.position[from];
            r->red[i] = old.red[from];
            r->green[i] = old.green[from];
            r->blue[i] = old.blue[from];
        }
        // Midpoints belong to gaps, so they mirror over n - 1 entries and not n. With 3 stops and
        // midpoints 0.2 and 0.5, the new ones are 0.5 and 0.8.
        for (A_long j = 0; j + 1 < n; ++j) r->midpoint[j] = 1 - old.midpoint[n - 2 - j];
        // The last stop has no gap to its right, so its midpoint gets the neutral value.
        r->midpoint[n - 1] = 0.5f;
        break;
    }
    default: break;
    }
    NormaliseGradient(r);
}

// The target parameter is taken from the event, so the record passed in must be the one read for
// that same event's index.
PF_Err StoreGradientEdit(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra, const GradientRecord& r)
{
    return StoreRecordEdit(in_data, params, extra, extra->effect_win.index, &r, sizeof r, &NormaliseStored);
}

PF_Err GradientEditorCursor(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (!AcceptsMouse(params, extra)) return PF_Err_NONE;
    const GradientEditorGeometry g = GradientEditorLayout(extra->effect_win.current_frame);
    const float x = float(extra->u.adjust_cursor.screen_point.h), y = float(extra->u.adjust_cursor.screen_point.v);
    PF_CursorType cursor;
    // Buttons are tested before the bar's bounds, because they lie below the region that the next
    // test accepts.
    if (GradientButtonAt(g, x, y) >= 0) {
        cursor = PF_Cursor_FINGER_POINTER;
    } else if (x < g.x0 || x > g.x1 || y < g.y0 || y > g.y1 + 17) {
        return PF_Err_NONE;
    } else {
        GradientRecord r;
        ReadGradientParam(in_data, params, extra->effect_win.index, &r);
        A_long index;
        // The pen announces that a click here would add a stop; a full gradient shows the arrow,
        // as the click handler adds nothing then.
        if (PickGradientHandle(r, g, x, y, &index) != GradientHandleNone) cursor = PF_Cursor_RESIZE_HORIZONTAL;
        else cursor = r.count < kGradientMaxStops ? PF_Cursor_PEN_ADD : PF_Cursor_ARROW;
    }
    extra->u.adjust_cursor.set_cursor = cursor;
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

// The order of tests decides what a click means: button, double click on a handle, Alt click on a
// handle, start of a drag, and last a new stop. Alt takes precedence over a double click, since
// both double-click branches require that it is not held.
PF_Err GradientEditorClick(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    if (!AcceptsMouse(params, extra)) return PF_Err_NONE;
    const A_long param = extra->effect_win.index;
    const GradientEditorGeometry g = GradientEditorLayout(extra->effect_win.current_frame);
    const float x = float(extra->u.do_click.screen_point.h), y = float(extra->u.do_click.screen_point.v);
    GradientRecord r;
    const A_long button = GradientButtonAt(g, x, y);
    if (button >= 0) {
        ReadGradientParam(in_data, params, param, &r);
        ApplyGradientPreset(&r, button);
        return StoreGradientEdit(in_data, params, extra, r);
    }
    // The side margin equals the pick distance, so the markers of the end stops, half of which lie
    // outside the bar, can be grabbed from either side.
    if (x < g.x0 - 7 || x > g.x1 + 7 || y < g.y0 || y > g.y1 + 19) return PF_Err_NONE;

    ReadGradientParam(in_data, params, param, &r);
    A_long index;
    const A_long kind = PickGradientHandle(r, g, x, y, &index);
    const bool alt = extra->u.do_click.modifiers & PF_Mod_OPT_ALT_KEY;
    const bool twice = extra->u.do_click.num_clicks >= 2;
    if (kind == GradientHandleMidpoint && twice && !alt) {
        r.midpoint[index] = 0.5f;
        return StoreGradientEdit(in_data, params, extra, r);
    }
    if (kind == GradientHandleStop && twice && !alt) {
        // Stored even when the picker is cancelled.
        PickStopColour(in_data, &r, index);
        return StoreGradientEdit(in_data, params, extra, r);
    }
    if (kind != GradientHandleNone && alt) {
        // End stops and diamonds cannot be removed. An Alt click on one is still marked as handled
        // but stores nothing, and it starts no drag.
        const bool removable = kind == GradientHandleStop && index > 0 && index < A_long(r.count) - 1 && r.count >= 3;
        if (!removable) {
            extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
            return PF_Err_NONE;
        }
        DeleteStop(&r, index);
        return StoreGradientEdit(in_data, params, extra, r);
    }
    if (kind != GradientHandleNone) {
        // Nothing is stored on a plain press; the record changes when the first drag event
        // arrives.
        StartDrag(extra, index, kind);
        return PF_Err_NONE;
    }
    // This check guards InsertStop, which itself does not test for room.
    if (r.count >= kGradientMaxStops) {
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return PF_Err_NONE;
    }
    // A click in the side margin that hits no handle gives a value outside the bar, so it is
    // limited to 0 to 1.
    const float t = Clamp((x - g.x0) / g.width, 0, 1);
    const A_long slot = InsertStop(&r, t);
    const PF_Err err = StoreGradientEdit(in_data, params, extra, r);
    // The same press goes on to move the new stop. Its slot lies between the end stops, so the
    // drag handler will accept it, and the edit is stored first because that handler reads the
    // record from the parameter again.
    StartDrag(extra, slot, GradientHandleStop);
    return err;
}

PF_Err GradientEditorDrag(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long param = extra->effect_win.index;
    // Unlike the click, a drag is not tested for the control area, so it goes on when the pointer
    // leaves the control.
    if (!IsGradientParam(param)) return PF_Err_NONE;
    // Checked for each drag event; when the gradient is out of use, the drag ends without an edit.
    if (!IsGradientInUse(params, param)) {
        extra->u.do_click.send_drag = 0;
        return PF_Err_NONE;
    }
    const GradientEditorGeometry g = GradientEditorLayout(extra->effect_win.current_frame);
    GradientRecord r;
    ReadGradientParam(in_data, params, param, &r);
    const float t = Clamp((float(extra->u.do_click.screen_point.h) - g.x0) / g.width, 0, 1);
    const A_intptr_t index = extra->u.do_click.continue_refcon[0];
    const A_intptr_t kind = extra->u.do_click.continue_refcon[1];
    const A_long n = A_long(r.count);
    // A midpoint drag reads stop index + 1, so its last valid index is one lower: with 3 stops, 0
    // to 2 for stops and 0 to 1 for midpoints.
    const A_long last_valid = kind == GradientHandleMidpoint ? n - 2 : n - 1;
    // The index comes from the press while the record has just been read again, so it is checked
    // against the present count before it is used on the arrays.
    if ((kind != GradientHandleStop && kind != GradientHandleMidpoint) || index < 0 || index > last_valid) {
        extra->u.do_click.send_drag = 0;
        extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        return PF_Err_NONE;
    }
    PF_Err err = PF_Err_NONE;
    if (kind == GradientHandleStop) {
        // The end stops stay at 0 and 1.
        if (index > 0 && index < n - 1) {
            r.position[index] = t;
            err = StoreGradientEdit(in_data, params, extra, r);
        }
    } else {
        const float d = r.position[index + 1] - r.position[index];
        // Turns the place on the bar back into a fraction of the gap, the inverse of DiamondX:
        // between stops at 0.2 and 0.6, t 0.5 gives 0.75. Stops at the same place would divide by
        // zero, so they get 0.5. The limits keep the diamond from reaching either stop.
        r.midpoint[index] = Clamp(d > 0 ? (t - r.position[index]) / d : 0.5f, 0.05f, 0.95f);
        err = StoreGradientEdit(in_data, params, extra, r);
    }
    // Comes after the store, so the position of the final drag event is still applied.
    if (extra->u.do_click.last_time) extra->u.do_click.send_drag = 0;
    return err;
}

PF_Err DrawGradientEditor(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_EventExtra* extra)
{
    const A_long param = extra->effect_win.index;
    if (!IsGradientParam(param)) return PF_Err_NONE;
    SuiteHolder suites(in_data->pica_basicP);
    DrawTarget t;
    PF_Err err = PF_Err_NONE;
    // False means there is nothing to draw on; err tells whether that was a failure.
    if (!BeginControlDraw(suites, extra, &t, &err)) return err;
    const PanelPalette palette = ReadPanelColour(suites);
    const DRAWBOT_ColorRGBA panel = {palette.red, palette.green, palette.blue, 1};
    // Out of use, every colour is 32 percent of itself over the panel.
    const float u = IsGradientInUse(params, param) ? 1.0f : 0.32f;
    // Blends towards the panel colour and leaves alpha alone. Out of use, a channel of 1 over a
    // panel of 0.2 becomes 0.68 * 0.2 + 0.32 = 0.456.
    auto fade = [&](DRAWBOT_ColorRGBA c) {
        return DRAWBOT_ColorRGBA{(1 - u) * panel.red + u * c.red, (1 - u) * panel.green + u * c.green,
                                 (1 - u) * panel.blue + u * c.blue, c.alpha};
    };

    GradientRecord raw;
    ReadGradientParam(in_data, params, param, &raw);
    GradientRecord r;
    GradientExponents exponents;
    bool one_colour = false;
    PrepareGradient(&raw, &r, &exponents, &one_colour);

    const PF_Rect& f = extra->effect_win.current_frame;
    const GradientEditorGeometry g = GradientEditorLayout(f);
    if ((err = PaintControlArea(t, f, panel)) != PF_Err_NONE) return err;

    // The bar: one row of gradient colours, copied down, drawn as one image.
    const int wi = int(g.width), hi = int(g.y1 - g.y0);
    if (wi > 0 && hi > 0) {
        DRAWBOT_Boolean bgra = 0;
        // If the host cannot answer, the ARGB layout is used. The same flag picks the byte order
        // below and the layout given to NewImageFromBuffer, which must agree.
        if (t.supplier_suite->PrefersPixelLayoutBGRA(t.supplier, &bgra) != 0) bgra = 0;
        auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(wi) * size_t(hi) * 4));
        // Without memory the bar's colours are left out and the rest of the control is still
        // drawn.
        if (pixels) {
            for (int j = 0; j < wi; ++j) {
                float red, green, blue;
                // Dividing by wi - 1 puts the first pixel at exactly 0 and the last at exactly 1;
                // a bar one pixel wide would divide by zero and takes 0.
                EvaluateGradient(r, exponents, wi > 1 ? float(j) / float(wi - 1) : 0.0f, &red, &green, &blue);
                const DRAWBOT_ColorRGBA c = fade({red, green, blue, 1});
                // Limits the value first, as a float outside the byte range would not convert
                // properly, then rounds to nearest: 0.5 gives 128.
                auto byte = [](float v) { return uint8_t(int(Clamp(v, 0, 1) * 255 + 0.5f)); };
                uint8_t* p = pixels + size_t(j) * 4;
                if (bgra) {
                    p[0] = byte(c.blue), p[1] = byte(c.green), p[2] = byte(c.red), p[3] = 255;
                } else {
                    p[0] = 255, p[1] = byte(c.red), p[2] = byte(c.green), p[3] = byte(c.blue);
                }
            }
            // The colour depends on x alone, so the first row is evaluated once and copied to the
            // others.
            for (int row = 1; row < hi; ++row) std::memcpy(pixels + size_t(row) * wi * 4, pixels, size_t(wi) * 4);
            DRAWBOT_ImageRef image = nullptr;
            const DRAWBOT_PixelLayout layout =
                bgra ? kDRAWBOT_PixelLayout_32BGRA_Straight : kDRAWBOT_PixelLayout_32ARGB_Straight;
            if (t.supplier_suite->NewImageFromBuffer(t.supplier, wi, hi, wi * 4, layout, pixels, &image) == 0 &&
                image) {
                const DRAWBOT_PointF32 origin = {g.x0, g.y0};
                t.surface_suite->DrawImage(t.surface, image, &origin, 1.0f);
                t.supplier_suite->ReleaseObject(image);
            }
            // Freed after the image has been drawn and released, so the pixels exist for as long
            // as the image does.
            std::free(pixels);
        }
    }
    {
        PaintScope s{t};
        BeginStroke(s, fade(Tint(palette, 0.34f)), 1);
        if (s.ok()) {
            // The half pixel inset centres the one pixel line on the outermost pixels of the bar,
            // so it does not spill over the edge.
            const DRAWBOT_RectF32 outline = {g.x0 + 0.5f, g.y0 + 0.5f, g.width - 1, (g.y1 - g.y0) - 1};
            t.path_suite->AddRect(s.path, &outline);
            StrokeScope(s);
        }
    }
    // Midpoint diamonds.
    if (r.count > 1) {
        const DRAWBOT_ColorRGBA pen = fade({0, 0, 0, 0.65f}), brush = fade({1, 1, 1, 0.95f});
        for (A_long j = 0; j + 1 < A_long(r.count); ++j) {
            const float mx = DiamondX(r, g, j);
            const DRAWBOT_PointF32 diamond[4] = {{mx, g.y1 - 11}, {mx + 4, g.y1 - 7}, {mx, g.y1 - 3}, {mx - 4, g.y1 - 7}};
            // The fill goes over the inner half of this stroke, leaving a dark rim about 0.75
            // pixels wide that keeps the diamond visible on light colours.
            StrokePolygon(t, diamond, 4, 1.5f, &pen);
            FillPolygon(t, diamond, 4, &brush);
        }
    }
    // Stop markers pointing up at the bar.
    const DRAWBOT_ColorRGBA marker_edge = fade(Tint(palette, 0.8f));
    for (A_long i = 0; i < A_long(r.count); ++i) {
        // Rounds to the middle of a pixel so the marker's vertical edges stay sharp: 68.3 becomes
        // 68.5. This affects the drawing alone; picking uses the exact place.
        const float sx = std::floor(g.x0 + g.width * r.position[i]) + 0.5f;
        const DRAWBOT_PointF32 marker[5] = {
            {sx, g.y1 + 1}, {sx + 5, g.y1 + 7}, {sx + 5, g.y1 + 15}, {sx - 5, g.y1 + 15}, {sx - 5, g.y1 + 7}};
        const DRAWBOT_ColorRGBA stop = fade({r.red[i], r.green[i], r.blue[i], 1});
        FillPolygon(t, marker, 5, &stop);
        StrokePolygon(t, marker, 5, 1, &marker_edge);
    }
    // Buttons.
    {
        FontScope font(t, -1);
        const ButtonColours colours = {fade(Tint(palette, 0.1f)), fade(Tint(palette, 0.28f)),
                                       fade(Tint(palette, 0.55f))};
        for (A_long i = 0; i < 3; ++i) {
            // Text is placed 0.36 of the font size below the buttons' middle line, which is 14
            // above the frame's bottom; at size 10 that is 10.4 above the bottom.
            DrawEditorButton(t, font, g.x0 + float(i) * (g.button_width + 3), g.button_top, g.button_width,
                             (float(f.bottom) - 14) + 0.36f * font.size, kButtonLabels[i], colours);
        }
    }
    // Reached when the drawing has run to its end; the early returns above leave the flag unset.
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}
