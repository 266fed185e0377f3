// The gradient editor used with the mouse through the headless host: stops
// added, dragged and deleted, midpoints, the three buttons, the host's
// colour picker, and a gradient out of use.
#include <cmath>

#include "board_fixture.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "records/gradient_record.h"
#include "ui/gradient_editor.h"

namespace {

// Look 0's gradient parameter, the one record that the pointer, SetGradient and Gradient all work
// on.
const A_long kGradient = LookParamIndex(0, LookColorGradient);
// A 220 × 82 control: the bar spans x 8..212 and y 6..40; stop markers hang
// from 41 to 55, midpoint diamonds sit at 33; buttons 66 wide at y 58..78.
constexpr PF_Rect kFrame = {0, 0, 220, 82};
// Each height falls in one zone of the control: 48 is the middle of the markers, 68 the middle of
// the buttons, and 20 is on the bar but 13 pixels above the diamonds, so a click there meets the
// bar itself.
constexpr A_long kStopY = 48, kMidY = 33, kBarY = 20, kButtonY = 68;

struct Stop {
    float position, midpoint, red, green, blue;
};

// Fixture that writes a gradient straight into the parameter, plays a gesture on the control and
// reads the record back, so a test compares what the editor stored.
class GradientEditor : public BoardInstance {
public:
    headless::Pointer pointer{&host, kGradient, kFrame};

    void SetUp() override
    {
        BoardInstance::SetUp();
        Set(LookParamIndex(0, LookColorSource), 2);  // a gradient colour source: the gradient is in use
    }
    GradientRecord Gradient() { return RecordOf<GradientRecord>(kGradient); }
    // Starts from the default record, so entries past the listed stops keep their default values.
    // Stops are stored as given, neither sorted nor clamped: list them by rising position, and no
    // more than the record's arrays hold.
    void SetGradient(std::initializer_list<Stop> stops)
    {
        GradientRecord g;
        InitDefaultGradient(&g);
        g.count = A_u_long(stops.size());
        A_long i = 0;
        for (const Stop& s : stops) {
            g.position[i] = s.position;
            g.midpoint[i] = s.midpoint;
            g.red[i] = s.red;
            g.green[i] = s.green;
            g.blue[i] = s.blue;
            ++i;
        }
        SetRecord(kGradient, g);
    }
    // Nearest pixel for a position from 0 to 1 on the 204 pixel bar: 0.25 gives 59, 0.525 gives
    // 115. One pixel is about 0.005 of the gradient, so positions set by the mouse need a looser
    // tolerance than stored ones.
    static A_long X(float p) { return A_long(std::lround(8 + 204 * p)); }
    // Middle of button i, counted from 0. Buttons 66 wide with gaps of 3 repeat every 69 pixels,
    // so the centres are 41, 110 and 179.
    static A_long ButtonX(int i) { return 8 + i * 69 + 33; }

    void ExpectStops(const GradientRecord& g, std::initializer_list<Stop> stops, float tolerance = 1e-3f)
    {
        // A failed ASSERT leaves this helper, not the calling test; it keeps the loop from
        // comparing lists of different lengths.
        ASSERT_EQ(g.count, stops.size());
        A_long i = 0;
        for (const Stop& s : stops) {
            EXPECT_NEAR(g.position[i], s.position, tolerance) << "stop " << i;
            // A midpoint belongs to the segment that starts at its stop. The last stop starts
            // none, so its midpoint is not compared.
            if (i + 1 < A_long(stops.size())) {
                EXPECT_NEAR(g.midpoint[i], s.midpoint, tolerance) << "stop " << i;
            }
            EXPECT_NEAR(g.red[i], s.red, tolerance) << "stop " << i;
            EXPECT_NEAR(g.green[i], s.green, tolerance) << "stop " << i;
            EXPECT_NEAR(g.blue[i], s.blue, tolerance) << "stop " << i;
            ++i;
        }
    }
};

TEST_F(GradientEditor, AClickAddsAStopInTheGradientsOwnColourThatFollowsTheDrag)
{
    SetGradient({{0, 0.5f, 0, 0, 0}, {1, 0.5f, 1, 1, 1}});
    const headless::GestureResult r = pointer.Press(X(0.25f), kBarY, 1, PF_Mod_NONE, {{X(0.5f), kBarY}});
    EXPECT_EQ(r.press.u.do_click.continue_refcon[0], 1);
    // The press on the empty bar already reports a stop handle, so the drag that follows moves the
    // stop just made.
    EXPECT_EQ(r.press.u.do_click.continue_refcon[1], GradientHandleStop);
    // The new stop took the grey shown at a quarter, then went to the middle.
    ExpectStops(Gradient(), {{0, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0.25f, 0.25f, 0.25f}, {1, 0.5f, 1, 1, 1}}, 0.01f);
    // Adding and dragging are one gesture with one undo step: the undo removes the stop altogether
    // instead of putting it back at a quarter.
    ASSERT_EQ(host.undo().UndoNames().size(), 1u);
    host.undo().Undo();
    EXPECT_EQ(Gradient().count, 2u);
}

TEST_F(GradientEditor, AltClickDeletesInteriorStopsOnly)
{
    SetGradient({{0, 0.5f, 1, 0, 0}, {0.5f, 0.3f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    // Both end stops take the click as handled, yet the count stays at 3.
    for (float p : {0.0f, 1.0f}) {
        const headless::GestureResult r = pointer.Click(X(p), kStopY, PF_Mod_OPT_ALT_KEY);
        EXPECT_EQ(r.press.evt_out_flags, PF_EO_HANDLED_EVENT);
    }
    EXPECT_EQ(Gradient().count, 3u);
    // The deleted stop's midpoint of 0.3 goes with it; the first stop's 0.5 now serves the segment
    // across the whole bar.
    pointer.Click(X(0.5f), kStopY, PF_Mod_OPT_ALT_KEY);
    ExpectStops(Gradient(), {{0, 0.5f, 1, 0, 0}, {1, 0.5f, 0, 0, 1}});
    // Alt on empty bar still adds a stop.
    pointer.Click(X(0.75f), kBarY, PF_Mod_OPT_ALT_KEY);
    EXPECT_EQ(Gradient().count, 3u);
}

TEST_F(GradientEditor, FlipMirrorsTheStopsAndTwiceGivesThemBack)
{
    // Midpoints are mirrored with their segments: the old second segment comes first with 1 - 0.7
    // = 0.3, the old first one second with 1 - 0.2 = 0.8.
    SetGradient({{0, 0.2f, 1, 0, 0}, {0.3f, 0.7f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    pointer.Click(ButtonX(GradientPresetFlip), kButtonY);
    // The stop at p with colour c is now at 1 - p with colour c.
    ExpectStops(Gradient(), {{0, 0.3f, 0, 0, 1}, {0.7f, 0.8f, 0, 1, 0}, {1, 0.5f, 1, 0, 0}});
    pointer.Click(ButtonX(GradientPresetFlip), kButtonY);
    ExpectStops(Gradient(), {{0, 0.2f, 1, 0, 0}, {0.3f, 0.7f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
}

TEST_F(GradientEditor, EvenSpacesTheStopsAndResetGivesTheDefault)
{
    SetGradient({{0, 0.2f, 1, 0, 0}, {0.3f, 0.7f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    // Only positions change: the middle one of three stops goes from 0.3 to 1/2, while midpoints
    // and colours stay.
    pointer.Click(ButtonX(GradientPresetEven), kButtonY);
    ExpectStops(Gradient(), {{0, 0.2f, 1, 0, 0}, {0.5f, 0.7f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    pointer.Click(ButtonX(GradientPresetReset), kButtonY);
    ExpectStops(Gradient(), {{0, 0.5f, 1, 1, 1}, {1, 0.5f, 1, 1, 1}});
}

TEST_F(GradientEditor, MidpointsDragBetweenTheirStopsAndResetOnADoubleClick)
{
    SetGradient({{0, 0.5f, 1, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    // Segment 1's diamond sits at 0.75.
    const headless::GestureResult r = pointer.Press(X(0.75f), kMidY, 1, PF_Mod_NONE, {{X(0.2f), kMidY}});
    EXPECT_EQ(r.press.u.do_click.continue_refcon[1], GradientHandleMidpoint);
    // Segment 1 runs from 0.5 to 1, so 0.2 would be (0.2 - 0.5) / 0.5 = -0.6, held at the lower
    // limit 0.05. The diamond is then at 0.5 + 0.05 × 0.5 = 0.525, where the next press must take
    // hold of it.
    EXPECT_NEAR(Gradient().midpoint[1], 0.05f, 1e-6);
    pointer.Press(X(0.525f), kMidY, 1, PF_Mod_NONE, {{X(1), kMidY}});
    EXPECT_NEAR(Gradient().midpoint[1], 0.95f, 1e-6);
    // The upper limit 0.95 left the diamond at 0.5 + 0.95 × 0.5 = 0.975.
    pointer.DoubleClick(X(0.975f), kMidY);
    EXPECT_NEAR(Gradient().midpoint[1], 0.5f, 1e-6);
    // End stops do not move.
    pointer.Press(X(0), kStopY, 1, PF_Mod_NONE, {{X(0.3f), kStopY}});
    EXPECT_EQ(Gradient().position[0], 0.0f);
}

TEST_F(GradientEditor, ADoubleClickedStopTakesThePickedColourAndKeepsItsOwnWhenCancelled)
{
    SetGradient({{0, 0.5f, 1, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    headless::CustomUiService& ui = host.custom_ui();
    ui.picker_answers = false;
    pointer.DoubleClick(X(0.5f), kStopY);
    ExpectStops(Gradient(), {{0, 0.5f, 1, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    ui.picker_answers = true;
    // Alpha comes first, so the stop takes 0.1, 0.2 and 0.3 as red, green and blue.
    ui.picker_result = {1, 0.1f, 0.2f, 0.3f};
    pointer.DoubleClick(X(0.5f), kStopY);
    ExpectStops(Gradient(), {{0, 0.5f, 1, 0, 0}, {0.5f, 0.5f, 0.1f, 0.2f, 0.3f}, {1, 0.5f, 0, 0, 1}});
    // The cancelled double click opened the picker too, hence two titles; the count must still be
    // two after the Premiere Pro case.
    EXPECT_EQ(ui.picker_titles, (std::vector<std::string>{"Gradient Stop", "Gradient Stop"}));
    ASSERT_FALSE(ui.picker_samples.empty());
    EXPECT_EQ(ui.picker_samples[0].green, 1.0f);  // the stop's own colour offered first
    // Premiere Pro has no picker: the double click changes nothing.
    host.in_data().appl_id = A_long(FourCharCode("PrMr"));
    pointer.DoubleClick(X(0), kStopY);
    EXPECT_EQ(ui.picker_titles.size(), 2u);
    EXPECT_EQ(Gradient().red[0], 1.0f);
}

TEST_F(GradientEditor, AFullGradientTakesNoMoreStops)
{
    GradientRecord g;
    InitDefaultGradient(&g);
    g.count = 16;
    for (A_long i = 0; i < 16; ++i) g.position[i] = float(i) / 15;
    SetRecord(kGradient, g);
    // Pixel 113 lies between the stops at 7/15 (about 103) and 8/15 (about 117), so the pointer is
    // over free bar and not on a marker.
    EXPECT_EQ(pointer.Cursor(X(0.5f) + 3, kBarY), PF_Cursor_ARROW);
    pointer.Click(X(0.5f) + 3, kBarY);
    EXPECT_EQ(Gradient().count, 16u);
}

TEST_F(GradientEditor, AGradientOutOfUseIgnoresTheMouseAndIsDrawnFaded)
{
    SetGradient({{0, 0.5f, 1, 1, 1}, {1, 0.5f, 1, 1, 1}});
    // Draws the control afresh and returns the red byte of pixel (110, 20), the middle of the bar.
    // White gives about 255 in use and about 105 when faded: 255 × (0.32 + 0.68 × 0.137).
    auto bar_pixel = [&]() {
        EXPECT_EQ(host.DrawControl(kGradient, kFrame), PF_Err_NONE);
        const headless::DrawnPicture p = host.drawing().Picture();
        return p.rgba[size_t(20 * p.width + 110) * 4];
    };
    EXPECT_GE(bar_pixel(), 250);
    Set(LookParamIndex(0, LookColorSource), 1);  // a solid colour
    // Taken after the switch to a solid colour, so the later comparison sees only what the mouse
    // did.
    const std::vector<std::string> before = Streams();
    EXPECT_EQ(pointer.Cursor(X(0.5f), kBarY), -1);
    pointer.Click(X(0.5f), kBarY);
    pointer.Click(ButtonX(GradientPresetFlip), kButtonY);
    EXPECT_EQ(Streams(), before);
    // 32 percent white over the dark panel.
    EXPECT_NEAR(bar_pixel(), 255 * (0.32 + 0.68 * 0.137), 3);
}

}  // namespace
