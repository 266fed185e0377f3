// The modifier strip of each emitter ("Set Modifiers"): every modifier on the
// Assembly Board as a chip, with a checkbox telling whether it acts on this
// emitter; and the link toggle it shares with the chip rows.
#pragma once

#include "params/param_index.h"
#include "host/suite_holder.h"
#include "platform/ae_custom_ui.h"
#include "ui/draw_kit.h"
#include "ui/palette.h"

// "Set Modifiers" of emitter 1..4 (9, 60, 111, 162); -1 for any other index.
A_long StripEmitter(A_long index);

// The strip's geometry from its control rectangle: rows 16 pixels tall at
// top + 5 + 19·row; chips from x0, 4 pixels apart, the row-0 chips wider.
struct StripGeometry {
    float left, top;
    float x0;
    float row0_width;   // Fluid and Displacement
    float row_width;    // forces, zones, colliders
};
StripGeometry StripLayout(const PF_Rect& frame);
// Row (0..3) of a modifier slot.
A_long StripRow(A_long slot);
// The slot's column among the slots of its row on the board (packed left),
// -1 when the slot is not on the board.
A_long StripColumn(PF_ParamDef* const params[], A_long slot);
// The chip rectangle of a slot at a column.
void StripChipRect(const StripGeometry& strip, A_long slot, A_long column, float* x, float* y, float* w, float* h);
// The first slot on the board whose chip holds the point (edges included), or -1.
A_long StripHitTest(const StripGeometry& strip, PF_ParamDef* const params[], float x, float y);
// The emitter an offspring emitter inherits its modifiers from, or -1.
A_long InheritedModifierParent(PF_ParamDef* const params[], A_long emitter);

// The 4-bit mask a mask popup of the array holds; a value outside 1..16 holds none.
A_u_long PopupMask(PF_ParamDef* const params[], A_long index);
// A modifier's affected-emitters mask.
A_u_long ModifierLinkMask(PF_ParamDef* const params[], A_long slot);

// Sets one modifier's affected-emitters mask. Unlinking the last active
// emitter of a modifier that "Added Modifiers" does not keep is the undo step
// "Unlink Modifier", which also keeps it on the board; any other change goes
// into the parameter array, flagged changed, with the board record touched.
void SetModifierEmitterLink(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], A_long slot,
                            A_u_long mask);

// PF_Event_DO_CLICK and PF_Event_DRAW of a strip.
PF_Err ModifierStripClick(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);
PF_Err DrawModifierStrip(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra);

// The colours of the strip's and the chip rows' chips, from the panel colour
// and the colour or neutral scheme.
struct ChipColours {
    PanelPalette palette;
    DRAWBOT_ColorRGBA panel, text, fill, border, unchecked, dimming;
    DRAWBOT_ColorRGBA box, mark;  // a checked checkbox
    bool neutral;                 // the neutral scheme
};
ChipColours ReadChipColours(SuiteHolder& suites);
// A chip w by 16 at (x, y) with its label, or its short form when the label
// does not fit (FittingLabel); dimmed, it is greyed out under the panel
// colour. The caller draws its checkbox.
void DrawChip(const DrawTarget& target, const ChipColours& colours, DRAWBOT_FontRef font, float font_size, float x,
              float y, float w, const char* label, bool dimmed, const char* short_label = nullptr);
