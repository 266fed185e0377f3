// The headless host's drawing service and custom-UI suites: pictures drawn
// with Cairo at window coordinates, the call log, object accounting, failure
// injection, panel colours, repaint requests and draw events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "headless/host.h"
#include "platform/ae_custom_ui.h"
#include "platform/drawbot.h"

namespace {

constexpr DRAWBOT_ColorRGBA kBlack = {0, 0, 0, 1};
constexpr DRAWBOT_ColorRGBA kRed = {1, 0, 0, 1};

// Channels are widened to int so that sums and differences in the tests do not wrap.
struct Rgba {
    int r, g, b, a;
};

// Coordinates count from the picture's corner, not the window's: with a drawing begun at (100,
// 50), window point (110, 60) is read as (10, 10). There is no bounds check, so x and y must lie
// inside the picture.
Rgba PixelAt(const headless::DrawnPicture& p, int x, int y)
{
    const unsigned char* q = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
    return {q[0], q[1], q[2], q[3]};
}

// The columns holding pixels other than black, as [first, last]; (-1, -1) when none.
std::pair<int, int> InkColumns(const headless::DrawnPicture& p)
{
    // A column counts as soon as one pixel has colour, and the scan then moves to the next column.
    // Alpha is ignored, because the black background is itself opaque.
    int first = -1, last = -1;
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y) {
            const Rgba c = PixelAt(p, x, y);
            if (c.r + c.g + c.b > 0) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

class DrawingServiceTest : public ::testing::Test {
protected:
    // The host must stay the first member: the reference and suite pointers below are initialised
    // from it in declaration order.
    headless::Host host;
    headless::DrawingService& drawing = host.drawing();
    const DRAWBOT_SupplierSuite1* supplier = drawing.supplier_suite();
    const DRAWBOT_SurfaceSuite2* surface = drawing.surface_suite();
    const DRAWBOT_PathSuite1* paths = drawing.path_suite();

    // Draws on a picture of window pixels (100, 50)..(140, 80).
    void SetUp() override { drawing.Begin({100, 50, 140, 80}, kBlack); }

    // Makes a brush and a path, fills once and releases both, so it leaves nothing outstanding in
    // the ledger. A failed ASSERT here returns from this helper only; the calling test goes on.
    void FillRect(float left, float top, float width, float height, const DRAWBOT_ColorRGBA& colour)
    {
        DRAWBOT_BrushRef brush = nullptr;
        DRAWBOT_PathRef path = nullptr;
        ASSERT_EQ(supplier->NewBrush(drawing.supplier_ref(), &colour, &brush), 0);
        ASSERT_EQ(supplier->NewPath(drawing.supplier_ref(), &path), 0);
        const DRAWBOT_RectF32 r = {left, top, width, height};
        paths->AddRect(path, &r);
        EXPECT_EQ(surface->FillPath(drawing.surface_ref(), brush, path, kDRAWBOT_FillType_Winding), 0);
        supplier->ReleaseObject(path);
        supplier->ReleaseObject(brush);
    }
};

TEST_F(DrawingServiceTest, DrawsAtWindowCoordinatesAndLogsEachPrimitive)
{
    // Window x 110 to 120 becomes picture columns 10 to 19, so column 9 in the checks below is the
    // nearest one outside.
    const DRAWBOT_RectF32 r = {110, 60, 10, 5};
    ASSERT_EQ(surface->PaintRect(drawing.surface_ref(), &kRed, &r), 0);
    FillRect(130, 70, 4, 4, {0, 0, 1, 1});
    drawing.End();

    const headless::DrawnPicture p = drawing.Picture();
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 30);
    // The blue sample is window point (131, 71), one pixel inside the square that starts at (130,
    // 70).
    const Rgba inside = PixelAt(p, 10, 10), outside = PixelAt(p, 9, 10), blue = PixelAt(p, 31, 21);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(outside.r, 0);
    EXPECT_EQ(outside.a, 255);  // the background the drawing began with
    EXPECT_EQ(blue.b, 255);

    // Only the two painting calls are logged; making the brush and path, adding the rectangle and
    // ending the drawing add no entries.
    ASSERT_EQ(drawing.calls().size(), 2u);
    EXPECT_EQ(headless::DescribeDrawCall(drawing.calls()[0]), "PaintRect rgba(1,0,0,1) 110 60 10 5");
    EXPECT_EQ(headless::DescribeDrawCall(drawing.calls()[1]), "FillPath rgba(0,0,1,1) R 130 70 4 4");
}

TEST_F(DrawingServiceTest, CountsEveryObjectAndRefusesABadRelease)
{
    DRAWBOT_PenRef pen = nullptr;
    DRAWBOT_FontRef font = nullptr;
    ASSERT_EQ(supplier->NewPen(drawing.supplier_ref(), &kRed, 2.0f, &pen), 0);
    ASSERT_EQ(supplier->NewDefaultFont(drawing.supplier_ref(), 10.0f, &font), 0);
    // The ledger counts objects by kind, while LiveObjects gives the total over all kinds.
    EXPECT_EQ(host.ledger().Outstanding("drawing pen"), 1);
    EXPECT_EQ(host.ledger().Outstanding("drawing font"), 1);
    EXPECT_EQ(drawing.LiveObjects(), 2);

    EXPECT_EQ(supplier->ReleaseObject(pen), 0);
    EXPECT_EQ(supplier->ReleaseObject(font), 0);
    // The balance is checked before the deliberate second release below, which the ledger records
    // as a bad return.
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
    EXPECT_NE(supplier->ReleaseObject(pen), 0);  // released twice
    EXPECT_EQ(host.ledger().BadReturns(), 1);
    // A pen is no path: the surface refuses it without touching it.
    DRAWBOT_PathRef path = nullptr;
    ASSERT_EQ(supplier->NewPath(drawing.supplier_ref(), &path), 0);
    // The path is passed in the brush's position too, so a live object of the wrong kind must be
    // refused there.
    EXPECT_NE(surface->FillPath(drawing.surface_ref(), path, path, kDRAWBOT_FillType_Winding), 0);
    supplier->ReleaseObject(path);
}

TEST_F(DrawingServiceTest, FailsNamedCallsAndGivesNullObjectsOnRequest)
{
    // The injected code has to come back unchanged, so that a test can tell it from an error of
    // the service's own.
    host.failures().Fail("NewBrush", 7);
    DRAWBOT_BrushRef brush = nullptr;
    EXPECT_EQ(supplier->NewBrush(drawing.supplier_ref(), &kRed, &brush), 7);
    EXPECT_EQ(brush, nullptr);
    host.failures().ClearAll();

    drawing.GiveNull("NewPath");
    // Starts as a non-null dummy, so the null check below proves that the call wrote the result.
    // The call reports success all the same, which means a caller has to test the object as well
    // as the error.
    DRAWBOT_PathRef path = reinterpret_cast<DRAWBOT_PathRef>(1);
    EXPECT_EQ(supplier->NewPath(drawing.supplier_ref(), &path), 0);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(drawing.LiveObjects(), 0);
    drawing.GiveNull("NewPath", false);

    // The third argument is the number of calls let through first: with 1, the first PaintRect
    // succeeds and the second returns 9.
    host.failures().Fail("PaintRect", 9, 1);  // the second call fails
    const DRAWBOT_RectF32 r = {100, 50, 1, 1};
    EXPECT_EQ(surface->PaintRect(drawing.surface_ref(), &kRed, &r), 0);
    EXPECT_EQ(surface->PaintRect(drawing.surface_ref(), &kRed, &r), 9);
    // The refused call leaves no entry in the log.
    EXPECT_EQ(drawing.calls().size(), 1u);

    // Outside a draw the surface and supplier answer nothing.
    drawing.End();
    // The injected NewBrush failure was cleared earlier, so this refusal comes from the drawing
    // having ended.
    EXPECT_NE(supplier->NewBrush(drawing.supplier_ref(), &kRed, &brush), 0);
}

TEST_F(DrawingServiceTest, ImagesInEitherByteOrderDrawAlike)
{
    // One opaque red pixel and one half-transparent green pixel, straight colour.
    const unsigned char argb[8] = {255, 255, 0, 0, 128, 0, 255, 0};
    // The same two pixels with each group of four bytes reversed: 128, 0, 255, 0 becomes 0, 255,
    // 0, 128.
    const unsigned char bgra[8] = {0, 0, 255, 255, 0, 255, 0, 128};
    DRAWBOT_ImageRef a = nullptr, b = nullptr;
    // Two pixels wide, one high and 8 bytes per row, at four bytes a pixel.
    ASSERT_EQ(supplier->NewImageFromBuffer(drawing.supplier_ref(), 2, 1, 8, kDRAWBOT_PixelLayout_32ARGB_Straight, argb,
                                           &a),
              0);
    ASSERT_EQ(supplier->NewImageFromBuffer(drawing.supplier_ref(), 2, 1, 8, kDRAWBOT_PixelLayout_32BGRA_Straight, bgra,
                                           &b),
              0);
    // The images land on picture rows 0 and 2, with an untouched row between them, so neither can
    // cover the other.
    const DRAWBOT_PointF32 at_a = {100, 50}, at_b = {100, 52};
    surface->DrawImage(drawing.surface_ref(), a, &at_a, 1.0f);
    surface->DrawImage(drawing.surface_ref(), b, &at_b, 1.0f);
    // Both images are released before the picture is read, so the drawn pixels must not depend on
    // them any longer.
    supplier->ReleaseObject(a);
    supplier->ReleaseObject(b);
    const headless::DrawnPicture p = drawing.Picture();
    for (int x = 0; x < 2; ++x) {
        const Rgba top = PixelAt(p, x, 0), bottom = PixelAt(p, x, 2);
        EXPECT_EQ(top.r, bottom.r);
        EXPECT_EQ(top.g, bottom.g);
    }
    EXPECT_EQ(PixelAt(p, 0, 0).r, 255);
    // Straight colour is scaled by its alpha when drawn: 255 * 128 / 255 = 128. Reading the bytes
    // as premultiplied would leave the green near 255.
    EXPECT_NEAR(PixelAt(p, 1, 0).g, 128, 1);  // half green over black
    EXPECT_EQ(drawing.calls()[0].image_layout, kDRAWBOT_PixelLayout_32ARGB_Straight);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(DrawingServiceTest, TextAlignsOnItsOriginAndIsCutWithAnEllipsis)
{
    DRAWBOT_FontRef font = nullptr;
    DRAWBOT_BrushRef white = nullptr;
    const DRAWBOT_ColorRGBA w = {1, 1, 1, 1};
    ASSERT_EQ(supplier->NewDefaultFont(drawing.supplier_ref(), 10.0f, &font), 0);
    ASSERT_EQ(supplier->NewBrush(drawing.supplier_ref(), &w, &white), 0);
    // Zero-terminated UTF-16; the last letter lies outside ASCII so that the conversion to UTF-8
    // is tested too.
    const DRAWBOT_UTF16Char text[] = {'M', 'M', 'M', 0xE9, 0};
    const DRAWBOT_PointF32 centre = {120, 70};
    ASSERT_EQ(surface->DrawString(drawing.surface_ref(), white, font, text, &centre, kDRAWBOT_TextAlignment_Center,
                                  kDRAWBOT_TextTruncation_None, 0),
              0);
    const auto [first, last] = InkColumns(drawing.Picture());
    // Without any ink both columns are -1, and the midpoint below would mean nothing.
    ASSERT_GE(first, 0);
    // Window x 120 is picture column 20. The margin of two columns allows for uneven space around
    // the glyphs.
    EXPECT_NEAR((first + last) / 2.0, 20.0, 2.0);  // centred on x = 120
    // The single unit 0xE9 becomes the two bytes C3 A9 in the logged text, while units keeps four
    // entries without the terminator.
    EXPECT_EQ(drawing.calls()[0].text, "MMM\xC3\xA9");
    EXPECT_EQ(drawing.calls()[0].units.size(), 4u);

    supplier->ReleaseObject(font);
    supplier->ReleaseObject(white);

    // Cut to 12 pixels: fewer columns of ink, starting at the origin.
    drawing.Begin({100, 50, 140, 80}, kBlack);
    const DRAWBOT_PointF32 left = {102, 70};
    ASSERT_EQ(supplier->NewDefaultFont(drawing.supplier_ref(), 10.0f, &font), 0);
    ASSERT_EQ(supplier->NewBrush(drawing.supplier_ref(), &w, &white), 0);
    surface->DrawString(drawing.surface_ref(), white, font, text, &left, kDRAWBOT_TextAlignment_Left,
                        kDRAWBOT_TextTruncation_EndEllipsis, 12.0f);
    const auto [cut_first, cut_last] = InkColumns(drawing.Picture());
    // The origin at window x 102 is column 2, and 12 pixels of width end at column 14. If nothing
    // was drawn, the -1 fails this first check.
    EXPECT_GE(cut_first, 2);
    EXPECT_LE(cut_last, 2 + 12);
    EXPECT_EQ(drawing.calls().back().truncation_width, 12.0f);
    supplier->ReleaseObject(font);
    supplier->ReleaseObject(white);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

// An effect written here that records the draw event and paints through the host.
PF_EventExtra g_seen;
// The effect is a plain function and cannot capture test state, so it reports through globals. A
// test has to reset this count before it sends an event.
int g_events = 0;

PF_Err RecordingEffect(PF_Cmd cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef*, void* extra)
{
    // Other commands succeed without being counted, so g_events holds draw and other UI events
    // only.
    if (cmd != PF_Cmd_EVENT || !extra || !params) return PF_Err_NONE;
    auto* e = static_cast<PF_EventExtra*>(extra);
    // Copied before anything is painted, so the event is recorded even when drawing fails. The
    // handled flag set at the end is therefore missing from this copy and has to be read from the
    // host's result.
    g_seen = *e;
    ++g_events;
    const void* s = nullptr;
    in_data->pica_basicP->AcquireSuite(kPFEffectCustomUISuite, 1, &s);
    const auto* ui = static_cast<const PF_EffectCustomUISuite1*>(s);
    in_data->pica_basicP->AcquireSuite(kDRAWBOT_DrawSuite, 1, &s);
    const auto* draw = static_cast<const DRAWBOT_DrawbotSuite1*>(s);
    in_data->pica_basicP->AcquireSuite(kDRAWBOT_SurfaceSuite, 2, &s);
    const auto* surface = static_cast<const DRAWBOT_SurfaceSuite2*>(s);
    DRAWBOT_DrawRef ref = nullptr;
    DRAWBOT_SurfaceRef surf = nullptr;
    // Each step runs only if the one before it succeeded, and the first error is kept. The
    // releases below run either way, so a failed draw still leaves the suites balanced.
    PF_Err err = ui->PF_GetDrawingReference(e->contextH, &ref);
    if (!err) err = draw->GetSurface(ref, &surf);
    if (!err) {
        // The frame is in window coordinates, as the surface expects, so no offset is subtracted
        // before painting.
        const PF_Rect& f = e->effect_win.current_frame;
        const DRAWBOT_RectF32 r = {float(f.left), float(f.top), 4, 4};
        err = surface->PaintRect(surf, &kRed, &r);
    }
    in_data->pica_basicP->ReleaseSuite(kPFEffectCustomUISuite, 1);
    in_data->pica_basicP->ReleaseSuite(kDRAWBOT_DrawSuite, 1);
    in_data->pica_basicP->ReleaseSuite(kDRAWBOT_SurfaceSuite, 2);
    if (!err) e->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return err;
}

TEST(DrawEvent, ClearsToThePanelColourAndSendsTheControlsArea)
{
    headless::Host host;
    host.Attach(&RecordingEffect, nullptr);
    g_events = 0;
    PF_EventExtra out{};
    // The rectangle is left, top, right, bottom, and the picture covers just that area: 328 - 8 =
    // 320 wide and 232 - 30 = 202 high.
    ASSERT_EQ(host.DrawControl(1, {8, 30, 328, 232}, &out), PF_Err_NONE);
    ASSERT_EQ(g_events, 1);
    EXPECT_EQ(g_seen.e_type, PF_Event_DRAW);
    EXPECT_EQ((*g_seen.contextH)->w_type, PF_Window_EFFECT);
    EXPECT_EQ(g_seen.effect_win.index, 1);
    EXPECT_EQ(g_seen.effect_win.area, PF_EA_CONTROL);
    EXPECT_EQ(g_seen.effect_win.current_frame.right, 328);
    EXPECT_EQ(out.evt_out_flags, PF_EO_HANDLED_EVENT);

    const headless::DrawnPicture p = host.drawing().Picture();
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 202);
    EXPECT_EQ(PixelAt(p, 0, 0).r, 255);             // the effect's rectangle at the control's corner
    // Pixel (10, 10) lies beyond the effect's 4 by 4 square, so it shows the colour the panel was
    // cleared to.
    EXPECT_EQ(PixelAt(p, 10, 10).r, PixelAt(p, 10, 10).g);  // the dark panel elsewhere
    EXPECT_NEAR(PixelAt(p, 10, 10).g, 35, 1);
    EXPECT_TRUE(host.suites().Balanced());
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();

    // Outside a draw event there is no drawing reference.
    const void* s = nullptr;
    host.suites().basic()->AcquireSuite(kPFEffectCustomUISuite, 1, &s);
    DRAWBOT_DrawRef ref = nullptr;
    // The context handle kept from the finished event is used again here; the refusal must come
    // from there being no draw in progress.
    EXPECT_NE(static_cast<const PF_EffectCustomUISuite1*>(s)->PF_GetDrawingReference(g_seen.contextH, &ref), 0);
    host.suites().basic()->ReleaseSuite(kPFEffectCustomUISuite, 1);

    // A failing drawing reference reaches the effect, which returns it.
    host.failures().Fail("PF_GetDrawingReference", 5);
    // The code passes from the suite through RecordingEffect's return value to DrawControl,
    // unchanged at each step.
    EXPECT_EQ(host.DrawControl(1, {8, 30, 328, 232}), 5);
}

TEST(AppSuite, PanelColoursRepaintRequestsAndThePicker)
{
    headless::Host host;
    const PF_AppSuite6* app = host.custom_ui().app_suite();
    PF_App_Color bg{}, hot{};
    ASSERT_EQ(app->PF_AppGetBgColor(&bg), 0);
    ASSERT_EQ(app->PF_AppGetColor(PF_App_Color_HOT_TEXT, &hot), 0);
    // Channels are unsigned 16-bit values, so 32768 is the middle of the range and separates the
    // dark theme from the light one.
    EXPECT_LT(bg.red, 32768);  // dark by default
    EXPECT_GT(hot.blue, hot.red);
    host.custom_ui().SetTheme(headless::PanelTheme::Light);
    ASSERT_EQ(app->PF_AppGetBgColor(&bg), 0);
    EXPECT_GT(bg.red, 32768);
    host.failures().Fail("PF_AppGetBgColor", 3);
    EXPECT_EQ(app->PF_AppGetBgColor(&bg), 3);

    PF_ContextH effect_window = host.custom_ui().Context(PF_Window_EFFECT);
    const PF_Rect r = {1, 2, 3, 4};
    EXPECT_EQ(app->PF_InvalidateRect(effect_window, &r), 0);
    EXPECT_EQ(app->PF_InvalidateRect(effect_window, nullptr), 0);
    // A null context is refused and not recorded, which is why three calls leave only two
    // invalidations. A null rectangle is valid and stands for the whole window.
    EXPECT_NE(app->PF_InvalidateRect(nullptr, &r), 0);
    ASSERT_EQ(host.custom_ui().invalidations().size(), 2u);
    EXPECT_EQ(host.custom_ui().invalidations()[0].rect.bottom, 4);
    EXPECT_TRUE(host.custom_ui().invalidations()[1].whole_window);

    const PF_PixelFloat sample = {1, 0.5f, 0.5f, 0.5f};
    PF_PixelFloat result = sample;
    // The picker cancels until picker_answers is set, and a cancel comes back as a nonzero result.
    EXPECT_NE(app->PF_AppColorPickerDialog("Gradient Stop", &sample, 1, &result), 0);  // cancelled
    host.custom_ui().picker_answers = true;
    host.custom_ui().picker_result = {1, 0.1f, 0.2f, 0.3f};
    EXPECT_EQ(app->PF_AppColorPickerDialog("Gradient Stop", &sample, 1, &result), 0);
    // Pixels are stored alpha first, so the fourth value of picker_result is the blue one.
    EXPECT_FLOAT_EQ(result.blue, 0.3f);
    // The cancelled dialog has its title recorded as well as the answered one.
    EXPECT_EQ(host.custom_ui().picker_titles.size(), 2u);
}

}  // namespace
