// The palette rule of the custom controls: every neutral tone is a level of
// the host's panel colour, moved towards white on a dark panel and towards
// black on a light one.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/drawbot.h"

// The panel colour c and the tint direction s (+1 on a dark panel, -1 on a light one).
struct PanelPalette {
    float red, green, blue;
    float direction;
};

// The host's panel colour ("PF AE App Suite" 6, PF_AppGetBgColor, 16-bit
// channels / 65535), (0.15, 0.15, 0.15) when the call fails; with its direction.
PanelPalette ReadPanelColour(SuiteHolder& suites);
// The direction of a panel colour: +1 when its luma 0.299 r + 0.587 g + 0.114 b is below 0.5.
float TintDirection(float red, float green, float blue);
PanelPalette MakePanelPalette(float red, float green, float blue);
// tint(k): each channel c + (t − c)·|s·k|, t = 1 when s·k > 0 else 0; alpha 1.
DRAWBOT_ColorRGBA Tint(const PanelPalette& palette, float level);

// The board's accent colours: the fill of a highlighted row or lit button,
// the border of a highlighted row (and of drop and insertion markers), and
// the dot of an activated item.
struct BoardAccents {
    uint8_t neutral;  // the neutral interface mode is on
    DRAWBOT_ColorRGBA fill_on;
    DRAWBOT_ColorRGBA border_on;
    DRAWBOT_ColorRGBA active_dot;
};

// Fixed blues and green in the colour mode; in the neutral mode levels of the
// panel colour, with the host's hot-text colour as the border.
BoardAccents BoardAccentColors(SuiteHolder& suites, const PanelPalette& palette);
