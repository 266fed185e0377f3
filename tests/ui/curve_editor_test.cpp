// The curve editor used with the mouse through the headless host: points
// added, dragged, made corners and deleted, the presets, the cursor, and
// each gesture one undo step.
#include <cmath>

#include "board_fixture.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "records/curve_record.h"
#include "ui/curve_editor.h"

namespace {

constexpr A_long kCurve = 241;  // "Opacity by Age" of look 1
// A 220 × 136 control: the box spans x 24..212 and y 8..96.
constexpr PF_Rect kFrame = {0, 0, 220, 136};

struct P {
    float x, y;
};

class CurveEditor : public BoardInstance {
public:
    headless::Pointer pointer{&host, kCurve, kFrame};

    CurveRecord Curve() { return RecordOf<CurveRecord>(kCurve); }
    void SetCurve(std::initializer_list<P> points, A_u_long corners = 0)
    {
        CurveRecord c;
        InitDefaultCurve(&c);
        c.count = A_u_long(points.size());
        A_long i = 0;
        for (const P& p : points) {
            c.x[i] = p.x;
            c.y[i++] = p.y;
        }
        c.corner_bits = corners;
        SetRecord(kCurve, c);
    }
    // The window pixel of a curve point.
    static A_long ScreenX(float x) { return A_long(std::lround(24 + 188 * x)); }
    static A_long ScreenY(float y) { return A_long(std::lround(96 - 88 * y)); }
    // The centre of preset button i.
    static A_long ButtonX(int i) { return A_long(24 + i * (173.0 / 6 + 3) + 173.0 / 12); }

    void ExpectPoints(const CurveRecord& c, std::initializer_list<P> points, float tolerance = 1e-3f)
    {
        ASSERT_EQ(c.count, points.size());
        A_long i = 0;
        for (const P& p : points) {
            EXPECT_NEAR(c.x[i], p.x, tolerance) << "point " << i;
            EXPECT_NEAR(c.y[i], p.y, tolerance) << "point " << i;
            ++i;
        }
    }
};

TEST_F(CurveEditor, AClickAddsAPointThatFollowsTheDragAsOneUndoStep)
{
    const headless::GestureResult r =
        pointer.Press(ScreenX(0.5f), ScreenY(0.5f), 1, PF_Mod_NONE, {{ScreenX(0.55f), ScreenY(0.7f)}, {137, 30}});
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.press.u.do_click.continue_refcon[0], 1);
    EXPECT_EQ(r.drags, 2);
    EXPECT_FALSE(r.last.u.do_click.send_drag);  // the release ends the drag
    ExpectPoints(Curve(), {{0, 1}, {(137 - 24) / 188.0f, (96 - 30) / 88.0f}, {1, 1}});
    ASSERT_EQ(host.undo().UndoNames().size(), 1u);
    ASSERT_TRUE(host.undo().Undo());
    ExpectPoints(Curve(), {{0, 1}, {1, 1}});
}

TEST_F(CurveEditor, PointsAreDraggedDeletedAndMadeCorners)
{
    SetCurve({{0, 0}, {0.25f, 0.5f}, {0.75f, 0.25f}, {1, 1}});
    // Dragging point 1 past point 2 trades their slots.
    pointer.Press(ScreenX(0.25f), ScreenY(0.5f), 1, PF_Mod_NONE, {{ScreenX(0.5f), ScreenY(0.5f)}});
    ExpectPoints(Curve(), {{0, 0}, {0.5f, 0.5f}, {0.75f, 0.25f}, {1, 1}}, 0.01f);
    // A double click makes a corner, end points included; another makes it smooth.
    pointer.DoubleClick(ScreenX(0.75f), ScreenY(0.25f));
    pointer.DoubleClick(ScreenX(0), ScreenY(0));
    EXPECT_EQ(Curve().corner_bits, 0b101u);
    pointer.DoubleClick(ScreenX(0), ScreenY(0));
    EXPECT_EQ(Curve().corner_bits, 0b100u);
    // Alt-click deletes an interior point; its neighbours keep their corner bits.
    pointer.Click(ScreenX(0.5f), ScreenY(0.5f), PF_Mod_OPT_ALT_KEY);
    ExpectPoints(Curve(), {{0, 0}, {0.75f, 0.25f}, {1, 1}}, 0.01f);
    EXPECT_EQ(Curve().corner_bits, 0b010u);
    EXPECT_EQ(host.undo().UndoNames().size(), 5u);
}

TEST_F(CurveEditor, EndPointsAndTwoPointCurvesAreNotDeleted)
{
    SetCurve({{0, 0}, {0.5f, 0.5f}, {1, 1}});
    const std::vector<std::string> before = Streams();
    for (P p : {P{0, 0}, P{1, 1}}) {
        const headless::GestureResult r = pointer.Click(ScreenX(p.x), ScreenY(p.y), PF_Mod_OPT_ALT_KEY);
        EXPECT_EQ(r.press.evt_out_flags, PF_EO_HANDLED_EVENT);
    }
    EXPECT_EQ(Streams(), before);
    SetCurve({{0, 0.5f}, {1, 0.5f}});
    pointer.Click(ScreenX(1), ScreenY(0.5f), PF_Mod_OPT_ALT_KEY);
    EXPECT_EQ(Curve().count, 2u);
}

TEST_F(CurveEditor, EndPointsMoveOnlyVerticallyAndDragsClampToTheBox)
{
    SetCurve({{0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}});
    pointer.Press(ScreenX(0), ScreenY(0.5f), 1, PF_Mod_NONE, {{150, -40}});
    pointer.Press(ScreenX(0.5f), ScreenY(0.5f), 1, PF_Mod_NONE, {{400, 300}});
    const CurveRecord c = Curve();
    EXPECT_EQ(c.x[0], 0.0f);
    EXPECT_EQ(c.y[0], 1.0f);
    // The interior point went to the far right and the bottom: it stays just
    // left of the last point.
    EXPECT_EQ(c.count, 3u);
    EXPECT_EQ(c.y[1], 0.0f);
    EXPECT_LT(c.x[1], 1.0f);
    EXPECT_GT(c.x[1], 0.99f);
}

TEST_F(CurveEditor, AClickOnTheRightEdgeAddsAPointBeforeTheLast)
{
    pointer.Click(212, ScreenY(0.3f));
    const CurveRecord c = Curve();
    ASSERT_EQ(c.count, 3u);
    EXPECT_LT(c.x[1], 1.0f);
    EXPECT_NEAR(c.y[1], 0.3f, 0.01f);
    EXPECT_EQ(c.x[2], 1.0f);
}

TEST_F(CurveEditor, EachPresetReshapesTheCurve)
{
    struct Case {
        int button;
        std::vector<P> expected;
        A_u_long corners;
    };
    // Start: (0, 0.2) smooth, (0.3, 0.6) corner, (1, 0.9) smooth.
    const Case cases[] = {
        {CurvePresetFlat, {{0, 1}, {1, 1}}, 0},
        {CurvePresetIn, {{0, 0}, {1, 1}}, 0},
        {CurvePresetOut, {{0, 1}, {1, 0}}, 0},
        {CurvePresetInOut, {{0, 0}, {0.5f, 1}, {1, 0}}, 0},
        {CurvePresetFlipV, {{0, 0.8f}, {0.3f, 0.4f}, {1, 0.1f}}, 0b010},
        // Mirrored and re-sorted: each point keeps its y and corner bit.
        {CurvePresetFlipH, {{0, 0.9f}, {0.7f, 0.6f}, {1, 0.2f}}, 0b010},
    };
    for (const Case& c : cases) {
        SetCurve({{0, 0.2f}, {0.3f, 0.6f}, {1, 0.9f}}, 0b010);
        const headless::GestureResult r = pointer.Click(ButtonX(c.button), 122);
        EXPECT_EQ(r.press.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW) << c.button;
        const CurveRecord curve = Curve();
        ASSERT_EQ(curve.count, c.expected.size()) << c.button;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(curve.x[i], c.expected[i].x, 1e-4) << c.button << " point " << i;
            EXPECT_NEAR(curve.y[i], c.expected[i].y, 1e-4) << c.button << " point " << i;
        }
        EXPECT_EQ(curve.corner_bits, c.corners) << c.button;
    }
}

TEST_F(CurveEditor, AFullCurveTakesNoMorePointsButItsPointsStillMove)
{
    CurveRecord c;
    InitDefaultCurve(&c);
    c.count = 32;
    for (A_long i = 0; i < 32; ++i) {
        c.x[i] = float(i) / 31;
        c.y[i] = i % 2 ? 0.0f : 0.25f;
    }
    SetRecord(kCurve, c);
    const std::vector<std::string> before = Streams();
    EXPECT_EQ(pointer.Cursor(ScreenX(0.5f), ScreenY(0.9f)), PF_Cursor_ARROW);
    pointer.Click(ScreenX(0.5f), ScreenY(0.9f));
    EXPECT_EQ(Streams(), before);
    pointer.Press(ScreenX(2 / 31.0f), ScreenY(0.25f), 1, PF_Mod_NONE, {{ScreenX(2 / 31.0f), ScreenY(0.75f)}});
    EXPECT_NEAR(Curve().y[2], 0.75f, 0.01f);
}

TEST_F(CurveEditor, TheCursorTellsWhatAClickWouldDo)
{
    SetCurve({{0, 0}, {0.5f, 0.5f}, {1, 1}});
    struct Case {
        A_long x, y;
        PF_Modifiers modifiers;
        PF_CursorType expected;
    };
    const Case cases[] = {
        {ButtonX(2), 122, PF_Mod_NONE, PF_Cursor_FINGER_POINTER},
        {ScreenX(0), ScreenY(0), PF_Mod_NONE, PF_Cursor_RESIZE_VERTICAL},
        {ScreenX(1), ScreenY(1), PF_Mod_OPT_ALT_KEY, PF_Cursor_RESIZE_VERTICAL},
        {ScreenX(0.5f), ScreenY(0.5f), PF_Mod_NONE, PF_Cursor_PEN_DRAG},
        {ScreenX(0.5f) + 4, ScreenY(0.5f) + 4, PF_Mod_OPT_ALT_KEY, PF_Cursor_PEN_DELETE},
        {ScreenX(0.25f), ScreenY(0.9f), PF_Mod_NONE, PF_Cursor_PEN_ADD},
        {5, 50, PF_Mod_NONE, -1},    // left of the box
        {100, 104, PF_Mod_NONE, -1},  // between the box and the buttons
    };
    for (const Case& c : cases) EXPECT_EQ(pointer.Cursor(c.x, c.y, c.modifiers), c.expected) << c.x << "," << c.y;
}

TEST_F(CurveEditor, OtherParametersAndTheTitleAreaAreLeftAlone)
{
    const std::vector<std::string> before = Streams();
    headless::Pointer not_a_curve(&host, Seed, kFrame);
    EXPECT_EQ(not_a_curve.Click(ScreenX(0.5f), ScreenY(0.5f)).press.evt_out_flags, 0);
    PF_EventExtra e = host.custom_ui().EffectControlEvent(PF_Event_DO_CLICK, kCurve, kFrame);
    e.effect_win.area = PF_EA_PARAM_TITLE;
    e.u.do_click.screen_point = {ScreenX(0.5f), ScreenY(0.5f)};
    e.u.do_click.num_clicks = 1;
    EXPECT_EQ(host.SendEvent(&e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags, 0);
    EXPECT_EQ(Streams(), before);
}

// The preset buttons of a 220-pixel editor are too narrow for "Flip V" and
// "Flip H", which would both show "Fli…": they show "FV" and "FH".
TEST_F(CurveEditor, NarrowPresetButtonsTellTheFlipsApart)
{
    struct Case {
        A_long right;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {220, {"Flat", "In", "Out", "In/\u2026", "FV", "FH"}},  // a cut that loses nothing keeps its ellipsis
        {440, {"Flat", "In", "Out", "In/Out", "Flip V", "Flip H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        host.drawing().ClearCalls();
        ASSERT_EQ(host.DrawControl(kCurve, {0, 0, c.right, 136}), PF_Err_NONE);
        std::vector<std::string> shown;
        for (const headless::DrawCall& d : host.drawing().calls()) {
            if (d.call == "DrawString") shown.push_back(d.shown);
        }
        ASSERT_GE(shown.size(), c.labels.size());
        EXPECT_EQ(std::vector<std::string>(shown.end() - A_long(c.labels.size()), shown.end()), c.labels);
    }
}

}  // namespace
