// SMART_PRE_RENDER of the built effect as the headless host runs it: the
// input checked out at the frame's time, the frame state handed over as
// pre-render data and freed by its delete function, and the rectangles each
// background mode reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/host.h"
#include "params/param_index.h"
#include "platform/ae_smart_render.h"

namespace {

bool SameRect(const PF_LRect& a, const PF_LRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult RectIs(const PF_LRect& r, A_long l, A_long t, A_long rr, A_long b)
{
    // The failure text holds only the actual rectangle; the expected one is visible in the
    // arguments of the failing check.
    if (SameRect(r, PF_LRect{l, t, rr, b})) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rect (" << r.left << ", " << r.top << ", " << r.right << ", "
                                         << r.bottom << ")";
}

// Each test gets a loaded host with one composition holding a 640 x 360 solid, a light and a
// camera, and the effect applied to the solid. TearDown then checks that the test returned
// everything it took, so a leak fails the test even if its own checks pass.
class SmartPreRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
        auto& p = host.project();
        comp = p.NewComposition("Main", 640, 360, 30, 1, 10);
        comp->shutter_angle = 0;
        headless::Layer* solid = p.AddSolid(comp, "Ground", 640, 360, {1, 0.2, 0.3, 0.4});
        p.AddLight(comp, "Sun", AEGP_LightType_PARALLEL);
        p.AddCamera(comp, "Camera 1");
        p.effect().comp = comp;
        p.effect().layer = solid->id;
        // Taken last, so handles made by the setup belong to the baseline and only those left
        // behind by rendering count as leaks.
        live_before = host.handles().Live();
    }
    // Runs after every test, failed ones included: the handle count must be back at the baseline,
    // with none locked, no parameter still checked out and no stream undisposed.
    void TearDown() override
    {
        EXPECT_EQ(host.handles().Live(), live_before);
        EXPECT_EQ(host.handles().LockedNow(), 0);
        EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
        EXPECT_TRUE(host.streams().AllDisposed());
    }

    // whole_layer is cleared because these tests ask for a rectangle of their own, which may reach
    // past the layer.
    static headless::FrameRequest Request(A_long frame, PF_LRect rect, int depth = 8)
    {
        headless::FrameRequest r;
        r.frame = frame;
        r.depth = depth;
        r.whole_layer = false;
        r.rect = rect;
        return r;
    }

    headless::Host host;
    headless::Composition* comp = nullptr;
    int live_before = 0;
};

TEST_F(SmartPreRenderTest, RectanglesByBackgroundMode)
{
    // Modes 2 and 3 cut the request to the 640 x 360 input: {-20, 10, 300, 400} becomes {0, 10,
    // 300, 360}. A request starting at x = 700 misses the input and gives an all-zero rectangle.
    struct Case {
        int background;
        PF_LRect request;
        PF_LRect result;   // expected; mode 1 takes the input's own
        bool solid;
    } cases[] = {
        {1, {-20, 10, 300, 400}, {}, false},
        {2, {-20, 10, 300, 400}, {0, 10, 300, 360}, true},
        {3, {-20, 10, 300, 400}, {0, 10, 300, 360}, false},
        // A request outside the input: no result rectangle in modes 2 and 3.
        {2, {700, 10, 800, 50}, {0, 0, 0, 0}, true},
        {3, {700, 10, 800, 50}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        host.params().SetNumber(Background, c.background);
        headless::FrameResult r = host.RenderSmart(Request(12, c.request));
        ASSERT_EQ(r.pre_render_err, PF_Err_NONE) << c.background;
        ASSERT_EQ(r.checkouts.size(), 1u);
        const headless::LayerCheckoutRecord& in = r.checkouts[0];
        EXPECT_EQ(in.index, 0);
        // The input has to be checked out at the time of the requested frame, 12, and with the
        // request's rectangle unclipped.
        EXPECT_EQ(in.what_time, 12);
        EXPECT_TRUE(SameRect(in.request.rect, c.request));
        // The largest possible result is the input's own in every mode, even when the request
        // misses the layer.
        EXPECT_TRUE(SameRect(r.pre_render.max_result_rect, in.result.max_result_rect)) << c.background;
        EXPECT_TRUE(RectIs(in.result.max_result_rect, 0, 0, 640, 360));
        const PF_LRect expected = c.background == 1 ? in.result.result_rect : c.result;
        EXPECT_TRUE(SameRect(r.pre_render.result_rect, expected)) << c.background;
        // Only mode 2 reports a solid result, and it does so for the empty rectangle as well.
        EXPECT_EQ(bool(r.pre_render.solid), c.solid) << c.background;
        EXPECT_NE(r.pre_render.pre_render_data, nullptr);
        EXPECT_NE(r.pre_render.delete_pre_render_data_func, nullptr);
        // Exactly one call: none would leak the frame state, two would free it twice.
        EXPECT_EQ(r.delete_calls, 1);
    }
}

TEST_F(SmartPreRenderTest, ErrorsHandNothingOver)
{
    struct Case {
        const char* what;
        PF_Err expected;
        bool fail_input;       // the host refuses the input checkout
        // Zero doubles as "no failure", so the index of a parameter under test must not be 0.
        A_long fail_param;     // or a parameter read fails (0: none)
    } cases[] = {
        {"input checkout", PF_Err_OUT_OF_MEMORY, true, 0},
        {"parameter read", PF_Err_INTERNAL_STRUCT_DAMAGED, false, Seed},
        {"parameter read late", PF_Err_INTERNAL_STRUCT_DAMAGED, false, VolumeShadow},
    };
    // The two parameter cases fail at different reads, so the clean-up is tested with different
    // amounts of work already done.
    for (const Case& c : cases) {
        if (c.fail_input) host.failures().Fail("checkout_layer", c.expected);
        if (c.fail_param) host.params().FailCheckout(c.fail_param, c.expected);
        headless::FrameResult r = host.RenderSmart(Request(5, PF_LRect{0, 0, 640, 360}));
        // Both injected failures are withdrawn before the checks, so a failing case cannot spill
        // into the next one.
        host.failures().ClearAll();
        if (c.fail_param) host.params().FailCheckout(c.fail_param, PF_Err_NONE);
        EXPECT_EQ(r.pre_render_err, c.expected) << c.what;
        EXPECT_FALSE(r.rendered) << c.what;
        EXPECT_EQ(r.pre_render.pre_render_data, nullptr) << c.what;
        // With no data handed over there is nothing for the host to delete, so the effect must
        // have released its partial state itself.
        EXPECT_EQ(r.delete_calls, 0) << c.what;
        EXPECT_TRUE(RectIs(r.pre_render.result_rect, 0, 0, 0, 0)) << c.what;
        EXPECT_TRUE(RectIs(r.pre_render.max_result_rect, 0, 0, 0, 0)) << c.what;
        // Checked per case, so a leak is reported with the case that caused it and not just at the
        // end in TearDown.
        EXPECT_EQ(host.handles().Live(), live_before) << c.what;
    }
}

TEST_F(SmartPreRenderTest, TheDeleteFunctionLeavesNoHandleOnAnyThread)
{
    // Self-shadows give the frame state a draw list of its own to free.
    host.params().SetNumber(UseCompLights, 1);
    host.params().SetNumber(VolumeShadow, 60);
    comp->shutter_angle = 180;
    std::vector<headless::FrameRequest> requests;
    for (A_long f = 0; f < 12; ++f) {
        // Depth repeats every three frames and the deleting thread every two, so six frames run
        // through all pairs of the two, and twelve cover each pair twice.
        headless::FrameRequest r = Request(f, PF_LRect{0, 0, 640, 360}, f % 3 == 0 ? 8 : f % 3 == 1 ? 16 : 32);
        r.delete_on_other_thread = (f % 2) == 0;
        requests.push_back(r);
    }
    const std::vector<headless::FrameResult> results = host.RenderSmartFrames(requests, 4);
    ASSERT_EQ(results.size(), requests.size());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].err, PF_Err_NONE) << i;
        EXPECT_TRUE(results[i].rendered) << i;
        EXPECT_EQ(results[i].delete_calls, 1) << i;
    }
    EXPECT_EQ(host.handles().Live(), live_before);
    // The live count alone would miss a wrong handle call that happens to leave the count
    // unchanged.
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

}  // namespace
