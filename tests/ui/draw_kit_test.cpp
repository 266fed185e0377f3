// The drawing kit on the headless host's drawing service: outlines and
// clipping, the parts of a rounded box in their order and colours, labels,
// checkboxes, wires, the palette rule, and every object released whatever
// the host refuses.
#include <cmath>
#include <functional>
#include <string>

#include "host/suite_holder.h"
#include "tests/ui/draw_fixture.h"
#include "ui/palette.h"

namespace {

constexpr DRAWBOT_ColorRGBA kFill = {0.22f, 0.44f, 0.78f, 1.0f};
constexpr DRAWBOT_ColorRGBA kBorder = {0.812f, 0.878f, 1.0f, 1.0f};
constexpr DRAWBOT_ColorRGBA kText = {1.0f, 1.0f, 1.0f, 0.95f};

// The ops of a path as letters ("MLLZ").
std::string Ops(const headless::DrawCall& c)
{
    std::string s;
    for (const headless::PathStep& step : c.path) s += step.op;
    return s;
}

// The smallest and largest y of a path's points.
std::pair<float, float> YRange(const headless::DrawCall& c)
{
    float lo = 1e9f, hi = -1e9f;
    for (const headless::PathStep& step : c.path) {
        if (step.op != 'M' && step.op != 'L') continue;
        lo = std::min(lo, step.v[1]);
        hi = std::max(hi, step.v[1]);
    }
    return {lo, hi};
}

TEST(RoundedRectPolygon, CornersCappedRadiusAndClockwiseArcs)
{
    DRAWBOT_PointF32 p[kOutlinePoints];
    ASSERT_EQ(RoundedRectPolygon(1, 2, 10, 20, 0, p), 4);
    EXPECT_FLOAT_EQ(p[2].x, 11);
    EXPECT_FLOAT_EQ(p[2].y, 22);
    EXPECT_FLOAT_EQ(p[3].x, 1);

    // A radius above half the narrower side is capped at it (5 here).
    ASSERT_EQ(RoundedRectPolygon(2, 3, 10, 20, 8, p), 36);
    const struct {
        int index;
        float x, y;
    } cases[] = {
        {0, 2, 8},     // top-left arc starts on the left edge
        {8, 7, 3},     // and ends on the top edge
        {17, 12, 8},   // top-right arc ends on the right edge
        {26, 7, 23},   // bottom-right arc ends on the bottom edge
        {35, 2, 18},   // bottom-left arc ends back on the left edge
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(p[c.index].x, c.x, 1e-4) << c.index;
        EXPECT_NEAR(p[c.index].y, c.y, 1e-4) << c.index;
    }
    // A box narrower than twice its radius is fully rounded.
    ASSERT_EQ(RoundedRectPolygon(0, 0, 4, 4, 10, p), 36);
    for (const DRAWBOT_PointF32& q : p) EXPECT_NEAR(std::hypot(q.x - 2, q.y - 2), 2.0, 1e-5);
}

TEST(ClipPolygonHalfPlane, KeepsTheInsideAndNeverPassesFortyPoints)
{
    const DRAWBOT_PointF32 square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    DRAWBOT_PointF32 out[kClippedPoints];
    ASSERT_EQ(ClipPolygonHalfPlane(square, 4, 1, 0, 4, out), 4);  // x <= 4
    const DRAWBOT_PointF32 expected[4] = {{0, 0}, {4, 0}, {4, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(out[i].y, expected[i].y);
    }
    EXPECT_EQ(ClipPolygonHalfPlane(square, 4, 1, 0, -1, out), 0);  // all outside

    DRAWBOT_PointF32 outline[kOutlinePoints];
    const int n = RoundedRectPolygon(0, 0, 40, 28, 5, outline);
    EXPECT_LE(ClipPolygonHalfPlane(outline, n, 0, 1, 14, out), kClippedPoints);
    // A zigzag that crosses the line on every edge would give 60 points unclipped.
    DRAWBOT_PointF32 zigzag[40];
    for (int i = 0; i < 40; ++i) zigzag[i] = {float(i), (i % 2) ? 1.0f : -1.0f};
    const int clipped = ClipPolygonHalfPlane(zigzag, 40, 0, 1, 0, out);
    EXPECT_GT(clipped, 38);
    EXPECT_LE(clipped, kClippedPoints);
}

TEST_F(DrawFixture, RoundedBoxDrawsShadowFillBevelBorderAndHaloInOrder)
{
    DrawRoundedBox(target, nullptr, 10, 4, 6, 50, 28, 5, BoxFlag_DropShadow | BoxFlag_Bevel | BoxFlag_ThickBorder,
                   &kFill, &kBorder, nullptr, nullptr, nullptr, false, 0);
    // Shadow (2), fill, 20 bevel rows (28 high: band 8, rows 20), highlight, border, halo.
    ASSERT_EQ(calls().size(), 26u);
    ExpectColour(calls()[0].colour, {0, 0, 0, 0.14f});
    ExpectColour(calls()[1].colour, {0, 0, 0, 0.24f});
    ExpectColour(calls()[2].colour, kFill);
    for (int k = 0; k < 20; ++k) {
        const headless::DrawCall& row = calls()[3 + k];
        EXPECT_EQ(row.call, "FillPath");
        EXPECT_NEAR(row.colour.alpha, (k + 1) * 0.2f / 20, 1e-6) << k;
        const auto [lo, hi] = YRange(row);
        EXPECT_GE(lo, 6 + 8 + k - 1e-4f) << k;
        EXPECT_LE(hi, 6 + 8 + k + 1 + 1e-4f) << k;
    }
    EXPECT_EQ(Described()[23], "StrokePath rgba(1,1,1,0.2) width 1 M 10 7.5 L 48 7.5");
    EXPECT_EQ(calls()[24].width, 1.5f);
    ExpectColour(calls()[24].colour, kBorder);
    EXPECT_EQ(Ops(calls()[24]), "M" + std::string(35, 'L') + "Z");
    EXPECT_EQ(calls()[25].width, 2.0f);
    ExpectColour(calls()[25].colour, {kBorder.red, kBorder.green, kBorder.blue, 0.28f});
    ExpectAllReleased();
}

TEST_F(DrawFixture, RoundedBoxPartsNeedTheirColours)
{
    const struct {
        int flags;
        bool fill, border;
        const char* calls;
    } cases[] = {
        {BoxFlag_DropShadow | BoxFlag_Bevel, false, true, "StrokePath"},  // no shadow or bevel without a fill
        {BoxFlag_ThickBorder, true, false, "FillPath"},                   // no thick border or halo without a border
        {0, true, true, "FillPath StrokePath"},
        {0, false, false, ""},
    };
    for (const auto& c : cases) {
        host.drawing().ClearCalls();
        DrawRoundedBox(target, nullptr, 10, 0, 0, 40, 20, 4, c.flags, c.fill ? &kFill : nullptr,
                       c.border ? &kBorder : nullptr, nullptr, nullptr, nullptr, false, 0);
        std::string names;
        for (const auto& call : calls()) names += (names.empty() ? "" : " ") + call.call;
        EXPECT_EQ(names, c.calls) << c.flags;
        if (c.border && !(c.flags & BoxFlag_ThickBorder)) {
            EXPECT_EQ(calls().back().width, 1.0f);
        }
    }
    ExpectAllReleased();
}

TEST_F(DrawFixture, SwatchBarStripesAndGradientRows)
{
    // A colour from elsewhere: rows 0-1, 4-5, ... 24-25 of a 28-high box.
    const LookSwatch striped = {0.9f, 0.5f, 0.1f, 1.0f, nullptr, nullptr, 1};
    DrawRoundedBox(target, nullptr, 10, 2, 3, 40, 28, 5, 0, nullptr, nullptr, &striped, nullptr, nullptr, false, 0);
    ASSERT_EQ(calls().size(), 14u);
    int drawn = 0;
    for (int i = 0; i < 28; ++i) {
        if (i & 2) continue;
        const auto [lo, hi] = YRange(calls()[drawn]);
        EXPECT_GE(lo, 3 + i - 1e-4f);
        EXPECT_LE(hi, 3 + i + 1 + 1e-4f);
        ExpectColour(calls()[drawn].colour, {0.9f, 0.5f, 0.1f, 1.0f});
        ++drawn;
    }
    // Every row lies in the left 6 pixels, inside the rounded corner.
    for (const auto& c : calls()) {
        for (const auto& s : c.path) {
            if (s.op == 'M' || s.op == 'L') {
                EXPECT_LE(s.v[0], 2 + 6 + 1e-4f);
            }
        }
    }

    // A gradient along the bar: one row per pixel in the gradient's colour there.
    GradientRecord raw;
    InitDefaultGradient(&raw);
    raw.red[0] = 1, raw.green[0] = 0, raw.blue[0] = 0;
    raw.red[1] = 0, raw.green[1] = 0, raw.blue[1] = 1;
    GradientRecord gradient;
    GradientExponents exponents;
    bool one_colour = true;
    PrepareGradient(&raw, &gradient, &exponents, &one_colour);
    ASSERT_FALSE(one_colour);
    const LookSwatch graded = {1, 0, 0, 1, &gradient, &exponents, 0};
    host.drawing().ClearCalls();
    DrawRoundedBox(target, nullptr, 10, 2, 3, 40, 28, 5, 0, nullptr, nullptr, &graded, nullptr, nullptr, false, 0);
    ASSERT_EQ(calls().size(), 28u);
    for (int i = 0; i < 28; i += 9) {
        float r, g, b;
        EvaluateGradient(gradient, exponents, (i + 0.5f) / 28, &r, &g, &b);
        ExpectColour(calls()[size_t(i)].colour, {r, g, b, 1});
    }
    // A plain colour fills the bar at once.
    host.drawing().ClearCalls();
    const LookSwatch plain = {0, 1, 0, 1, nullptr, nullptr, 0};
    DrawRoundedBox(target, nullptr, 10, 2, 3, 40, 28, 5, 0, nullptr, nullptr, &plain, nullptr, nullptr, false, 0);
    ASSERT_EQ(calls().size(), 1u);
    ExpectAllReleased();
}

TEST_F(DrawFixture, LabelsAreWidenedCutAndPlaced)
{
    DRAWBOT_FontRef font = NewFont(10);
    const LookSwatch swatch = {1, 1, 1, 1, nullptr, nullptr, 0};
    const struct {
        bool centred;
        bool swatch;
        float max_width;
        float origin_x;
        DRAWBOT_TextAlignment alignment;
        DRAWBOT_TextTruncation truncation;
    } cases[] = {
        {true, false, 0, 30, kDRAWBOT_TextAlignment_Center, kDRAWBOT_TextTruncation_None},
        {false, true, 0, 22, kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_None},
        {false, false, 25, 18, kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_EndEllipsis},
    };
    for (const auto& c : cases) {
        host.drawing().ClearCalls();
        DrawRoundedBox(target, font, 10, 10, 4, 40, 14, 4, 0, nullptr, nullptr, c.swatch ? &swatch : nullptr, "Go",
                       &kText, c.centred, c.max_width);
        const headless::DrawCall& text = calls().back();
        ASSERT_EQ(text.call, "DrawString");
        EXPECT_FLOAT_EQ(text.origin.x, c.origin_x);
        EXPECT_FLOAT_EQ(text.origin.y, 4 + 7 + 3.6f);
        EXPECT_EQ(text.alignment, c.alignment);
        EXPECT_EQ(text.truncation, c.truncation);
        EXPECT_EQ(text.truncation_width, c.max_width);
        ExpectColour(text.colour, kText);
    }
    // Bytes become code units of the same value, at most 31 of them.
    const std::string long_label = "\xE9" + std::string(40, 'x');
    host.drawing().ClearCalls();
    DrawRoundedBox(target, font, 10, 0, 0, 40, 14, 4, 0, nullptr, nullptr, nullptr, long_label.c_str(), &kText, false,
                   0);
    ASSERT_EQ(calls().size(), 1u);
    ASSERT_EQ(calls()[0].units.size(), 31u);
    EXPECT_EQ(calls()[0].units[0], 0xE9);
    // Without a font or a text colour there is no label.
    host.drawing().ClearCalls();
    DrawRoundedBox(target, nullptr, 10, 0, 0, 40, 14, 4, 0, nullptr, nullptr, nullptr, "Go", &kText, false, 0);
    DrawRoundedBox(target, font, 10, 0, 0, 40, 14, 4, 0, nullptr, nullptr, nullptr, "Go", nullptr, false, 0);
    EXPECT_TRUE(calls().empty());
    target.supplier_suite->ReleaseObject(font);
    ExpectAllReleased();
}

TEST_F(DrawFixture, CheckboxGlyphs)
{
    const DRAWBOT_ColorRGBA outline = {0.5f, 0.5f, 0.5f, 1};
    DrawCheckbox(target, 10, 20, false, &kFill, &kText, &outline);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].call, "StrokePath");
    EXPECT_EQ(calls()[0].width, 1.0f);
    ExpectColour(calls()[0].colour, outline);
    host.drawing().ClearCalls();
    DrawCheckbox(target, 10, 20, true, &kFill, &kText, &outline);
    ASSERT_EQ(calls().size(), 2u);
    ExpectColour(calls()[0].colour, kFill);
    EXPECT_EQ(Described()[1], "StrokePath rgba(1,1,1,0.95) width 1.5 M 12 24.7 L 13.9 26.6 L 17.2 22.6");
    ExpectAllReleased();
}

TEST_F(DrawFixture, WiresAreChordsAndDashesShowTwoSkipTwo)
{
    const WireCurve wire = {{0, 0}, {10, 0}, {20, 10}, {30, 10}};
    DrawBezierWire(target, wire, 2, false, &kFill);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(Ops(calls()[0]), "M" + std::string(24, 'L'));
    EXPECT_FLOAT_EQ(calls()[0].path.back().v[0], 30);
    EXPECT_FLOAT_EQ(calls()[0].path.back().v[1], 10);
    const DRAWBOT_PointF32 mid = WirePoint(wire, 0.5f);
    EXPECT_FLOAT_EQ(calls()[0].path[12].v[0], mid.x);
    EXPECT_FLOAT_EQ(mid.x, 15);
    EXPECT_FLOAT_EQ(mid.y, 5);

    host.drawing().ClearCalls();
    DrawBezierWire(target, wire, 1, true, &kFill);
    EXPECT_EQ(Ops(calls()[0]), "MLLMMLLMMLLMMLLMMLLMMLLMM");
    // A wire whose ends coincide still draws.
    host.drawing().ClearCalls();
    DrawBezierWire(target, {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 1, false, &kFill);
    EXPECT_EQ(calls().size(), 1u);
    ExpectAllReleased();
}

TEST(DimWireColour, HalfDesaturatedThenDarkened)
{
    const DRAWBOT_ColorRGBA d = DimWireColour({1, 0, 0, 0.5f});
    const float l = 0.299f;
    EXPECT_NEAR(d.red, ((1 - l) * 0.5f + l) * 0.65f, 1e-6);
    EXPECT_NEAR(d.green, (l * 0.5f) * 0.65f, 1e-6);
    EXPECT_NEAR(d.blue, d.green, 1e-6);
    EXPECT_EQ(d.alpha, 0.5f);
}

// Every kit operation, drawn once each.
const std::function<void(const DrawTarget&, DRAWBOT_FontRef)> kOperations[] = {
    [](const DrawTarget& t, DRAWBOT_FontRef f) {
        const LookSwatch s = {1, 0, 0, 1, nullptr, nullptr, 1};
        DrawRoundedBox(t, f, 10, 2, 2, 40, 28, 5, 7, &kFill, &kBorder, &s, "Emitter 1", &kText, false, 20);
    },
    [](const DrawTarget& t, DRAWBOT_FontRef) { FillCircle(t, 10, 10, 3, &kFill); },
    [](const DrawTarget& t, DRAWBOT_FontRef) { DrawCross(t, 10, 10, &kFill); },
    [](const DrawTarget& t, DRAWBOT_FontRef) { DrawCheckbox(t, 3, 3, true, &kFill, &kText, &kBorder); },
    [](const DrawTarget& t, DRAWBOT_FontRef) { DrawBezierWire(t, {{0, 0}, {9, 0}, {9, 9}, {20, 9}}, 2, true, &kFill); },
};

TEST_F(DrawFixture, EveryObjectIsReleasedWhateverTheHostRefuses)
{
    DRAWBOT_FontRef font = NewFont(10);
    const char* failing[] = {"NewPen", "NewBrush", "NewPath", "FillPath", "StrokePath", "DrawString", "MoveTo"};
    for (const auto& op : kOperations) {
        for (const char* call : failing) {
            for (int after : {0, 1, 3}) {
                host.failures().Fail(call, 11, after);
                op(target, font);
                host.failures().ClearAll();
                EXPECT_EQ(host.drawing().LiveObjects(), 1) << call << " after " << after;  // only the font
            }
            // Null objects in place of the pen, brush or path.
            host.drawing().GiveNull(call);
            op(target, font);
            host.drawing().GiveNull(call, false);
            EXPECT_EQ(host.drawing().LiveObjects(), 1) << call << " null";
        }
    }
    // With paths refused, shapes are skipped but the box's label still draws.
    host.drawing().ClearCalls();
    host.failures().Fail("NewPath", 11);
    kOperations[0](target, font);
    host.failures().ClearAll();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].call, "DrawString");
    target.supplier_suite->ReleaseObject(font);
    ExpectAllReleased();
}

TEST(Palette, TintsMoveAwayFromThePanelsBrightness)
{
    const struct {
        float panel, level, expected;
    } cases[] = {
        {0.2f, 0.5f, 0.6f},    // dark panel: up towards white
        {0.2f, -0.5f, 0.1f},   // and a negative level down towards black
        {0.8f, 0.5f, 0.4f},    // light panel: down towards black
        {0.8f, -0.5f, 0.9f},
        {0.2f, 0.0f, 0.2f},
    };
    for (const auto& c : cases) {
        const PanelPalette p = MakePanelPalette(c.panel, c.panel, c.panel);
        const DRAWBOT_ColorRGBA t = Tint(p, c.level);
        EXPECT_NEAR(t.red, c.expected, 1e-6) << c.panel << " " << c.level;
        EXPECT_EQ(t.alpha, 1.0f);
    }
    EXPECT_EQ(TintDirection(0.5f, 0.5f, 0.5f), -1.0f);  // luma 0.5 is a light panel
    EXPECT_EQ(TintDirection(0.0f, 0.86f, 0.0f), -1.0f);  // green weighs most
    EXPECT_EQ(TintDirection(0.0f, 0.0f, 1.0f), 1.0f);
}

TEST(Palette, ReadsThePanelColourOrFallsBack)
{
    headless::Host host;
    SuiteHolder suites(host.suites().basic());
    host.custom_ui().bg_color = {65535, 32768, 0};
    PanelPalette p = ReadPanelColour(suites);
    EXPECT_FLOAT_EQ(p.red, 1.0f);
    EXPECT_NEAR(p.green, 0.5f, 1e-4);
    EXPECT_EQ(p.direction, -1.0f);  // luma 0.59: a light panel
    host.failures().Fail("PF_AppGetBgColor", 3);
    p = ReadPanelColour(suites);
    EXPECT_FLOAT_EQ(p.red, 0.15f);
    EXPECT_FLOAT_EQ(p.blue, 0.15f);
    EXPECT_EQ(p.direction, 1.0f);
}

}  // namespace
