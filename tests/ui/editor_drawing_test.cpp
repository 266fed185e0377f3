// Each editor and row drawn through the headless host's drawing surface:
// what it draws, every object given back, and drawing failures reported.
#include "board_fixture.h"
#include "params/param_index.h"

namespace {

using EditorDrawing = BoardInstance;

// One row of the table below; `what` only labels a failed check, while `index` and `frame` are
// passed to the draw.
struct Control {
    const char* what;
    A_long index;
    PF_Rect frame;
};

// The depth curve has the same 220 by 136 size as the first curve but starts at left 10, so a
// control that ignored its frame's origin would fail the check on the first rectangle.
const Control kControls[] = {
    {"curve", LookParamIndex(1, LookSizeByAge), {0, 0, 220, 136}},
    {"depth curve", VisibilityByDepth, {10, 40, 230, 176}},
    {"gradient", LookParamIndex(0, LookColorGradient), {0, 0, 220, 82}},
    {"zone gradient", ZoneParamIndex(2, ZoneColorGradient), {0, 0, 220, 82}},
    {"mix", EmitterParamIndex(0, EmitterSetParticles), {0, 0, 220, 56}},
    {"strip", EmitterParamIndex(1, EmitterSetModifiers), {0, 0, 260, 83}},
    {"affected emitters", FluidAffectedEmitters, {0, 0, 220, 26}},
    {"parent", EmitterParamIndex(1, EmitterParent), {0, 0, 220, 26}},
};

TEST_F(EditorDrawing, EveryControlDrawsAndGivesBackWhatItMade)
{
    // The table addresses emitter 1 and look 1, counted from 0, so the board needs at least two of
    // each.
    Set(EmitterCount, 3);
    Set(LookCount, 2);
    // One bit per modifier slot: 0xFFF sets the lowest twelve.
    Set(AddedModifiers, 0xFFF);
    for (const Control& c : kControls) {
        PF_EventExtra e;
        ASSERT_EQ(host.DrawControl(c.index, c.frame, &e), PF_Err_NONE) << c.what;
        EXPECT_EQ(e.evt_out_flags, PF_EO_HANDLED_EVENT) << c.what;
        // At least four calls, so a control that paints only its background fails.
        EXPECT_GT(host.drawing().calls().size(), 3u) << c.what;
        const headless::DrawCall& first = host.drawing().calls().front();
        EXPECT_EQ(first.call, "PaintRect") << c.what;  // the panel colour under everything
        EXPECT_EQ(first.rect.left, float(c.frame.left)) << c.what;
        EXPECT_EQ(host.drawing().LiveObjects(), 0) << c.what;
        // `front()` and `size()` must describe the next control alone, so this one's calls are
        // dropped.
        host.drawing().ClearCalls();
    }
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(EditorDrawing, TheCurveIsOnePolylineWithAVertexPerPixelColumn)
{
    ASSERT_EQ(host.DrawControl(LookParamIndex(0, LookOpacityByAge), {0, 0, 220, 136}), PF_Err_NONE);
    int polylines = 0;
    for (const headless::DrawCall& c : host.drawing().calls()) {
        // Width and vertex count together pick out the curve among the other strokes; a curve with
        // a different count matches nothing and leaves `polylines` at 0.
        if (c.call == "StrokePath" && c.width == 1.5f && c.path.size() == 189) {
            ++polylines;
            EXPECT_EQ(c.path.front().op, 'M');
            EXPECT_FLOAT_EQ(c.path.front().v[1], 8);  // the default curve: 1 everywhere, at the top of the box
        }
    }
    EXPECT_EQ(polylines, 1);
}

TEST_F(EditorDrawing, TheGradientBarIsOneImage)
{
    // Set before the draw, because the layout expected below is the BGRA one.
    host.drawing().prefers_bgra = true;
    ASSERT_EQ(host.DrawControl(LookParamIndex(0, LookColorGradient), {0, 0, 220, 82}), PF_Err_NONE);
    int images = 0;
    for (const headless::DrawCall& c : host.drawing().calls()) {
        if (c.call != "DrawImage") continue;
        ++images;
        // The image is 16 pixels narrower than the 220-pixel frame.
        EXPECT_EQ(c.image_width, 204);
        EXPECT_EQ(c.image_height, 34);
        EXPECT_EQ(c.image_layout, kDRAWBOT_PixelLayout_32BGRA_Straight);
    }
    EXPECT_EQ(images, 1);
}

TEST_F(EditorDrawing, ADrawingFailureIsReportedAndNothingIsDrawn)
{
    for (const char* call : {"PF_GetDrawingReference", "GetSurface"}) {
        // The failure stays set while all the controls are drawn.
        host.failures().Fail(call, PF_Err_INTERNAL_STRUCT_DAMAGED);
        for (const Control& c : kControls) {
            PF_EventExtra e;
            host.drawing().ClearCalls();
            EXPECT_EQ(host.DrawControl(c.index, c.frame, &e), PF_Err_INTERNAL_STRUCT_DAMAGED) << call << " " << c.what;
            EXPECT_EQ(e.evt_out_flags, 0) << c.what;
            EXPECT_TRUE(host.drawing().calls().empty()) << c.what;
        }
        // Without this, the failing drawing reference would still be set during the `GetSurface`
        // pass.
        host.failures().ClearAll();
    }
    // A null surface ends the drawing quietly.
    host.drawing().GiveNull("GetSurface");
    PF_EventExtra e;
    EXPECT_EQ(host.DrawControl(VisibilityByDepth, {0, 0, 220, 136}, &e), PF_Err_NONE);
    // No error is returned, yet the event is left unhandled, unlike after a completed draw.
    EXPECT_EQ(e.evt_out_flags, 0);
}

}  // namespace
