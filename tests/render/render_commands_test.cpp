// SMART_RENDER and RENDER of the built effect as the headless host runs them:
// the background each mode lays at each depth, the particles drawn over it,
// the same pixels from both commands, from a frame rendered alone, in a
// sequence or on several threads, the cache key mixed at pre-render, and
// every handle freed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "params/param_index.h"
#include "platform/ae_smart_render.h"
#include "render/render_commands.h"
#include "tests/render/same_bytes.h"

namespace {

// The default shot's ground, as its solid layer holds it.
constexpr PF_PixelFloat kGround{1.0f, 0.02f, 0.02f, 0.06f};

// Each test gets its own host, because gtest builds a new fixture object per test, so parameter
// changes and injected failures cannot carry over. SetUp loads the effect and the small scene, the
// test renders, and TearDown then checks that the renders gave back what they took.
class RenderCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        headless::SceneSummary summary;
        // The 320 x 180 copy of the default shot keeps these many renders quick.
        ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/tests/render/scenes/default.json",
                                        &summary, &err))
            << err;
        // Taken after the scene load, so handles that loading leaves alive are not mistaken for
        // leaks by TearDown.
        live_before = host.handles().Live();
    }
    void TearDown() override
    {
        // These checks also follow the tests that inject failures, so error paths must balance
        // their locks and checkouts too. gtest calls TearDown even when an ASSERT in SetUp fails,
        // and live_before is then still 0.
        EXPECT_EQ(host.handles().Live(), live_before);
        EXPECT_EQ(host.handles().LockedNow(), 0);
        EXPECT_EQ(host.handles().BadCalls(), 0);
        EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
    }

    // Fields not set here keep the defaults of FrameRequest. A test that needs another mode
    // changes the returned copy, as the delete-function test does with smart_render.
    static headless::FrameRequest Request(A_long frame, int depth)
    {
        headless::FrameRequest r;
        r.frame = frame;
        r.depth = depth;
        return r;
    }

    // Switches emitters 0 to 2 together. With them off, a rendered frame should hold nothing but
    // its background.
    void SetParticles(bool on)
    {
        for (A_long e = 0; e < 3; ++e) host.params().SetNumber(EmitterParamIndex(e, EmitterActivate), on ? 1 : 0);
    }

    headless::Host host;
    int live_before = 0;
};

// The limit is inclusive, so a tolerance of 0 asks for equal channels. A NaN channel fails its
// comparison and makes the pixels count as different.
bool SamePixel(const PF_PixelFloat& a, const PF_PixelFloat& b, float tolerance)
{
    return std::abs(a.alpha - b.alpha) <= tolerance && std::abs(a.red - b.red) <= tolerance &&
           std::abs(a.green - b.green) <= tolerance && std::abs(a.blue - b.blue) <= tolerance;
}

// Pixels of the output that differ from `background`.
int PixelsOtherThan(const headless::World& world, const PF_PixelFloat& background)
{
    int n = 0;
    // 0.004 is just above 1/255 (about 0.0039), so a channel one 8-bit step away from the
    // background through rounding is still taken as background.
    for (A_long y = 0; y < world.def.height; ++y)
        for (A_long x = 0; x < world.def.width; ++x)
            if (!SamePixel(headless::ReadPixel(world.def, x, y), background, 0.004f)) ++n;
    return n;
}

TEST_F(RenderCommandsTest, EachBackgroundAtEachDepth)
{
    // Without particles each pixel has to match the expected colour, so a count of 0 differing
    // pixels is the right test.
    SetParticles(false);
    struct Case {
        int background;
        PF_PixelFloat expected;
    } cases[] = {
        {1, kGround},
        {2, {1.0f, 0.0f, 0.0f, 0.0f}},
        {3, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    // The modes expect, in turn, the ground colour, opaque black and transparent black. The last
    // two differ in alpha alone, which is why SamePixel compares alpha as well.
    for (const Case& c : cases) {
        host.params().SetNumber(Background, c.background);
        for (int depth : {8, 16, 32}) {
            headless::FrameResult smart = host.RenderSmart(Request(6, depth));
            ASSERT_EQ(smart.err, PF_Err_NONE) << c.background << " " << depth;
            ASSERT_TRUE(smart.output) << c.background << " " << depth;
            EXPECT_EQ(PixelsOtherThan(*smart.output, c.expected), 0) << c.background << " " << depth;
            EXPECT_EQ(smart.pixels_not_checked_in, 0);
            // After Effects hands 32-bit float worlds to effects through SMART_RENDER only, so the
            // legacy command is compared at 8 and 16 bits.
            if (depth == 32) continue;
            headless::FrameResult legacy = host.RenderLegacy(Request(6, depth));
            ASSERT_EQ(legacy.err, PF_Err_NONE) << c.background << " " << depth;
            ASSERT_TRUE(legacy.output);
            EXPECT_EQ(PixelsOtherThan(*legacy.output, c.expected), 0) << c.background << " " << depth;
        }
    }
}

TEST_F(RenderCommandsTest, ParticlesAppearAndBothCommandsAgree)
{
    for (int background : {1, 2, 3}) {
        host.params().SetNumber(Background, background);
        for (int depth : {8, 16}) {
            headless::FrameResult smart = host.RenderSmart(Request(24, depth));
            headless::FrameResult legacy = host.RenderLegacy(Request(24, depth));
            ASSERT_EQ(smart.err, PF_Err_NONE);
            ASSERT_EQ(legacy.err, PF_Err_NONE);
            ASSERT_TRUE(smart.output && legacy.output);
            // The colour expected where no particle was drawn, chosen to match the table in
            // EachBackgroundAtEachDepth.
            const PF_PixelFloat under = background == 1   ? kGround
                                        : background == 2 ? PF_PixelFloat{1.0f, 0.0f, 0.0f, 0.0f}
                                                          : PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
            // Shows that particles were really drawn. Without this check two equally empty frames
            // would pass the byte comparison that follows.
            EXPECT_GT(PixelsOtherThan(*smart.output, under), 20) << background << " " << depth;
            EXPECT_TRUE(SameBytes(*smart.output, *legacy.output)) << background << " " << depth;
        }
    }
}

TEST_F(RenderCommandsTest, RenderWithAFailedInputCopyStillDrawsAndReportsIt)
{
    // Mode 1 shows the input layer beneath the particles, so this is the mode in which a failed
    // copy of the input matters.
    host.params().SetNumber(Background, 1);
    host.failures().Fail("copy", PF_Err_OUT_OF_MEMORY);
    headless::FrameResult r = host.RenderLegacy(Request(24, 8));
    // Cleared before the checks, because a failing ASSERT returns at once and would skip a later
    // call.
    host.failures().ClearAll();
    // The copy error must come back from the command although drawing went on after it. The pixel
    // count below proves the second half.
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    ASSERT_TRUE(r.output);
    // The host's output was zeroed; only the particles are in it.
    EXPECT_GT(PixelsOtherThan(*r.output, PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f}), 20);
}

TEST_F(RenderCommandsTest, SmartRenderErrorsCheckTheInputBackIn)
{
    struct Case {
        const char* fail;
        PF_Err expected;
    } cases[] = {
        {"checkout_layer_pixels", PF_Err_OUT_OF_MEMORY},
        {"checkout_output", PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"checkin_layer_pixels", PF_Err_OUT_OF_MEMORY},
    };
    // One host call fails per pass, before, between or after the others, so each exit of the smart
    // render is taken. checkout_output uses its own error code, which shows that the host's code
    // is passed on and not replaced by a fixed one.
    for (const Case& c : cases) {
        host.failures().Fail(c.fail, c.expected);
        headless::FrameResult r = host.RenderSmart(Request(3, 16));
        host.failures().ClearAll();
        EXPECT_EQ(r.render_err, c.expected) << c.fail;
        // The pre-render data must be deleted exactly once even though the render failed; 0 would
        // be a leak and 2 a double free.
        EXPECT_EQ(r.delete_calls, 1) << c.fail;
        // When the check-in call itself is made to fail, the host's count of returned pixels says
        // nothing about the effect, so it is compared for the other two failures only.
        if (std::string(c.fail) != "checkin_layer_pixels") {
            EXPECT_EQ(r.pixels_not_checked_in, 0) << c.fail;
        }
    }
}

TEST_F(RenderCommandsTest, TheDeleteFunctionFreesEveryBufferWithoutARender)
{
    // Self-shadows give the frame state a draw list with shadow regions.
    host.params().SetNumber(VolumeShadow, 60);
    headless::FrameRequest request = Request(12, 8);
    // Stops the host after pre-render, as when a frame is dropped before it is drawn. The delete
    // function is then the only thing left to release the frame state, and the live handle count
    // in TearDown shows whether it did.
    request.smart_render = false;
    headless::FrameResult r = host.RenderSmart(request);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_FALSE(r.rendered);
    EXPECT_EQ(r.delete_calls, 1);
}

TEST_F(RenderCommandsTest, AFrameAloneInASequenceAndOnThreadsIsTheSame)
{
    // The shot has motion blur, depth of field and self-shadows.
    host.params().SetNumber(VolumeShadow, 60);
    host.params().SetNumber(Background, 2);
    for (int depth : {8, 16, 32}) {
        headless::FrameResult alone = host.RenderSmart(Request(20, depth));
        ASSERT_TRUE(alone.output);
        std::vector<headless::FrameRequest> sequence;
        // Frames 16 to 24 make nine requests, so index 4 is frame 16 + 4 = 20, the frame that was
        // rendered alone. It has four neighbours on each side, which would expose state carried
        // over from one frame to the next.
        for (A_long f = 16; f <= 24; ++f) sequence.push_back(Request(f, depth));
        // One thread tests the order of frames, four threads test frames that run at the same
        // time. Both must give the same bytes as the lone render.
        for (int threads : {1, 4}) {
            const std::vector<headless::FrameResult> frames = host.RenderSmartFrames(sequence, threads);
            ASSERT_EQ(frames.size(), sequence.size());
            ASSERT_TRUE(frames[4].output);
            EXPECT_TRUE(SameBytes(*alone.output, *frames[4].output)) << depth << " on " << threads;
        }
    }
}

TEST_F(RenderCommandsTest, CacheKeyFollowsTheFrame)
{
    // Renders the frame and returns the bytes it mixed into the host's cache key, which must be 8
    // long. Equal bytes would let the host reuse a cached frame, so whatever changes the picture
    // has to change them.
    auto key = [&](A_long frame) {
        headless::FrameResult r = host.RenderSmart(Request(frame, 8));
        EXPECT_EQ(r.guid_mix.size(), 8u);
        return r.guid_mix;
    };
    const std::vector<unsigned char> a = key(10);
    EXPECT_EQ(key(10), a);
    EXPECT_NE(key(11), a);
    host.params().SetNumber(Seed, 77);
    EXPECT_NE(key(10), a);
    // The seed has already changed the key, so the opacity is compared between two fresh renders,
    // at 50 and at 60. Comparing with the first key would pass because of the seed alone.
    host.params().SetNumber(LookParamIndex(0, LookOpacity), 50);
    const std::vector<unsigned char> b = key(10);
    host.params().SetNumber(LookParamIndex(0, LookOpacity), 60);
    EXPECT_NE(key(10), b);
}

// SMART_RENDER driven directly, with worlds of the test's own.
struct DirectWorlds {
    // Both worlds are borrowed: the smart pointers in the test own them and must outlive the
    // SmartRender call.
    headless::World* input;
    headless::World* output;
    int checkins = 0;
};
// The callbacks are plain function pointers and the test passes no context of its own, so they
// reach the worlds through this global. It has to be set before SmartRender is called, and one
// call at a time may use it.
DirectWorlds* g_direct = nullptr;

PF_Err DirectCheckout(PF_ProgPtr, A_long, PF_EffectWorld** pixels)
{
    *pixels = &g_direct->input->def;
    return PF_Err_NONE;
}
PF_Err DirectCheckin(PF_ProgPtr, A_long)
{
    ++g_direct->checkins;
    return PF_Err_NONE;
}
PF_Err DirectOutput(PF_ProgPtr, PF_EffectWorld** output)
{
    *output = &g_direct->output->def;
    return PF_Err_NONE;
}

TEST(SmartRenderDirect, WithoutPreRenderDataTheOffsetInputIsCopiedUnchanged)
{
    for (int depth : {8, 16, 32}) {
        auto input = headless::NewWorld(4, 3, depth);
        auto output = headless::NewWorld(5, 5, depth);
        // The origin moves the input two columns right and one row down in the 5 x 5 output. Its
        // columns 0 to 2 land on 2 to 4, column 3 falls off the right edge, and its three rows
        // land on 1 to 3.
        input->def.origin_x = 2;
        input->def.origin_y = 1;
        // Half-transparent input pixels stay as they are: no un-premultiply.
        for (A_long y = 0; y < 3; ++y)
            for (A_long x = 0; x < 4; ++x)
                headless::WritePixel(input->def, x, y, PF_PixelFloat{0.5f, 0.25f, float(x) / 8.0f, float(y) / 8.0f});
        // Opaque white everywhere, so an output pixel that SmartRender fails to write shows up in
        // the comparison.
        for (A_long y = 0; y < 5; ++y)
            for (A_long x = 0; x < 5; ++x) headless::WritePixel(output->def, x, y, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
        DirectWorlds worlds{input.get(), output.get()};
        g_direct = &worlds;
        PF_InData in{};
        // Zero initialisation leaves the pre-render data pointer null, which is the case under
        // test; only the bit depth is filled in.
        PF_SmartRenderInput sr_in{};
        sr_in.bitdepth = A_short(depth);
        PF_SmartRenderCallbacks cb{&DirectCheckout, &DirectCheckin, &DirectOutput};
        PF_SmartRenderExtra extra{&sr_in, &cb};
        EXPECT_EQ(SmartRender(&in, nullptr, &extra), PF_Err_NONE);
        EXPECT_EQ(worlds.checkins, 1);
        for (A_long y = 0; y < 5; ++y)
            for (A_long x = 0; x < 5; ++x) {
                const PF_PixelFloat got = headless::ReadPixel(output->def, x, y);
                // No upper limit for x is needed, since the shifted input would reach column 5 and
                // the output ends at 4.
                const bool inside = x >= 2 && y >= 1 && y < 4;
                // What the output world held before does not show: outside the
                // input it is transparent.
                const PF_PixelFloat want = inside ? headless::ReadPixel(input->def, x - 2, y - 1)
                                                  : PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
                // The tolerance can be 0 because both sides are read back at the same depth, so
                // any rounding from WritePixel is already in the expected value.
                EXPECT_TRUE(SamePixel(got, want, 0.0f)) << depth << " at " << x << ", " << y;
            }
        g_direct = nullptr;
    }
}

}  // namespace
