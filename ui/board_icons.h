// The small drawings on the Assembly Board's rows: the eye of a row whose
// parameter group can be shown or hidden, the badge naming an offspring
// emitter's parent, a look's preview tile, and the glyph of each modifier kind. Each draws through
// the drawing kit in the colour it is given and keeps nothing.
#pragma once

#include "ui/draw_kit.h"

// The show/hide eye centred at (cx, cy): open with a pupil, or closed with lashes.
void DrawEyeIcon(const DrawTarget& target, float cx, float cy, bool open, const DRAWBOT_ColorRGBA* colour);
// A hook arrow and "E<parent + 1>" (the text only with a font).
void DrawParentBadge(const DrawTarget& target, DRAWBOT_FontRef font, float font_size, float x, float cy, int parent,
                     const DRAWBOT_ColorRGBA* colour);
// A 14 × 14 preview tile of look `look` at (x, y): its texture layer's
// thumbnail for a textured disc look (a placeholder when the thumbnail cannot
// be had), else a soft disc, or a rod of discs, in the look's own colour.
void DrawLookPreview(PF_InData* in_data, PF_ParamDef* params[], A_long look, float x, float y,
                     const DrawTarget& target);
// A 14 × 14 glyph at (x, y) of a modifier kind: 0 Fluid, 1 Displacement,
// 2 Force, 3 Zone, 4 Collider (and any higher value).
void DrawModifierKindIcon(const DrawTarget& target, int kind, float x, float y, const DRAWBOT_ColorRGBA* colour);
