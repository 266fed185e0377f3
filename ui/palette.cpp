/*
 * Turns the host's panel colour into a palette and mixes the board's neutral accents from it.
 * MakePanelPalette derives the direction from the same channels it stores, so the two agree, and
 * Tint relies on that sign. No colour is kept here: ReadPanelColour asks the host again on each
 * call.
 */
#include "ui/palette.h"

#include <cmath>

#include "controls/preferences.h"
#include "platform/ae_custom_ui.h"

PanelPalette ReadPanelColour(SuiteHolder& suites)
{
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    PF_App_Color bg{};
    if (app->PF_AppGetBgColor(&bg) != PF_Err_NONE) return MakePanelPalette(0.15f, 0.15f, 0.15f);
    return MakePanelPalette(float(bg.red) / 65535.0f, float(bg.green) / 65535.0f, float(bg.blue) / 65535.0f);
}

float TintDirection(float red, float green, float blue)
{
    return 0.299f * red + 0.587f * green + 0.114f * blue < 0.5f ? 1.0f : -1.0f;
}

PanelPalette MakePanelPalette(float red, float green, float blue)
{
    return {red, green, blue, TintDirection(red, green, blue)};
}

DRAWBOT_ColorRGBA Tint(const PanelPalette& p, float level)
{
    // A negative level reverses the move, and 0 gives the panel colour back. On a dark 0.15 panel,
    // level 0.2 gives 0.15 + 0.85 * 0.2 = 0.32.
    const float sk = p.direction * level;
    const float target = sk > 0.0f ? 1.0f : 0.0f;
    const float amount = std::fabs(sk);
    return {p.red + (target - p.red) * amount, p.green + (target - p.green) * amount,
            p.blue + (target - p.blue) * amount, 1.0f};
}

BoardAccents BoardAccentColors(SuiteHolder& suites, const PanelPalette& palette)
{
    BoardAccents a{};
    a.neutral = IsNeutralUiMode(suites) ? 1 : 0;
    if (!a.neutral) {
        a.fill_on = {0.22f, 0.44f, 0.78f, 1};
        a.border_on = {0.812f, 0.878f, 1, 1};
        a.active_dot = {0.36f, 0.82f, 0.46f, 1};
        return a;
    }
    a.fill_on = Tint(palette, 0.2f);
    a.active_dot = Tint(palette, 0.8f);
    // Stays in force when the host call below fails or reports pure black.
    a.border_on = {0.37f, 0.64f, 0.92f, 1};
    const auto* app = AcquireSuite<PF_AppSuite6>(suites, kPFAppSuite, kPFAppSuiteVersion6);
    PF_App_Color hot{};
    if (app->PF_AppGetColor(PF_App_Color_HOT_TEXT, &hot) == PF_Err_NONE && (hot.red || hot.green || hot.blue))
        a.border_on = {float(hot.red) / 65535.0f, float(hot.green) / 65535.0f, float(hot.blue) / 65535.0f, 1};
    return a;
}
