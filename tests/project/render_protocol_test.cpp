// The render protocol as the headless host runs it, driven against a minimal
// effect written here: it checks out its input in pre-render, hands back
// pre-render data with a delete function, and in render copies the input to
// the output and marks the frame's time in the top-left pixel's blue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "headless/host.h"
#include "platform/ae_smart_render.h"

namespace headless {
namespace {

// What the test effect is told to do, and what it saw.
struct EffectControl {
    std::atomic<int> deletes{0};
    // Rises when pre-render makes its data and falls in DeleteData, so zero after a render means
    // the two balance. SetUp does not reset it, so a block leaked by one test also shows in the
    // later ones that check it.
    std::atomic<int> live_data{0};
    std::atomic<bool> skip_checkin{false};
    std::atomic<bool> wait_for_company{false};
    // Counts up only while wait_for_company is set and is never lowered during a test, so once two
    // frames have arrived all later ones pass straight through.
    std::atomic<int> rendering{0};
    // Guards delete_threads, because frames may be deleted on several threads at once and std::set
    // does not allow concurrent inserts.
    std::mutex mutex;
    std::set<std::thread::id> delete_threads;
};
// Global because DeleteData receives nothing but the data pointer and so has no other way to reach
// the test's state.
EffectControl g_control;

struct PreRenderData {
    // The effect time seen in pre-render. Render marks the output with this value rather than its
    // own current_time, so a wrong mark shows that a frame was handed another frame's data.
    A_long time;
};

void DeleteData(void* data)
{
    auto* d = static_cast<PreRenderData*>(data);
    {
        std::lock_guard<std::mutex> lock(g_control.mutex);
        g_control.delete_threads.insert(std::this_thread::get_id());
    }
    delete d;
    --g_control.live_data;
    ++g_control.deletes;
}

// Lines the two worlds up by their origins and copies only the pixels both hold; the rest of the
// output keeps its contents. Output column x reads input column x - dx. With an input 20 wide at
// origin 0 and an output 15 wide at origin 5, dx is -5, so output columns 0 to 14 take input
// columns 5 to 19.
void CopyOverlap(const PF_EffectWorld& in, PF_EffectWorld& out, int depth)
{
    // Four channels of 4, 2 or 1 bytes each.
    const int bpp = depth == 32 ? 16 : depth == 16 ? 8 : 4;
    const A_long dx = in.origin_x - out.origin_x, dy = in.origin_y - out.origin_y;
    for (A_long y = std::max<A_long>(0, dy); y < std::min(out.height, in.height + dy); ++y) {
        const A_long x0 = std::max<A_long>(0, dx), x1 = std::min(out.width, in.width + dx);
        // Without an overlap the width would be zero or negative, and a negative one would turn
        // into a huge size_t in memcpy.
        if (x1 <= x0) continue;
        std::memcpy(static_cast<char*>(out.data) + y * out.rowbytes + x0 * bpp,
                    static_cast<const char*>(in.data) + (y - dy) * in.rowbytes + (x0 - dx) * bpp,
                    size_t(x1 - x0) * size_t(bpp));
    }
}

// Stores the time as a raw channel value, not as a fraction of white. At 8 bits it wraps at 256,
// so tests that read the mark use small times.
void MarkTime(PF_EffectWorld& out, int depth, A_long time)
{
    if (!out.data) return;
    if (depth == 32) static_cast<PF_PixelFloat*>(out.data)->blue = float(time);
    else if (depth == 16) static_cast<PF_Pixel16*>(out.data)->blue = A_u_short(time);
    else static_cast<PF_Pixel8*>(out.data)->blue = A_u_char(time);
}

PF_Err TestEffect(PF_Cmd cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output,
                  void* extra)
{
    switch (cmd) {
    case PF_Cmd_SMART_PRE_RENDER: {
        auto* e = static_cast<PF_PreRenderExtra*>(extra);
        PF_CheckoutResult in_result{};
        // Asks for parameter 0 under checkout id 7, the id render must use again to fetch and
        // return the pixels. The request goes through unchanged, since each output pixel needs
        // just the input pixel at the same place.
        PF_Err err = e->cb->checkout_layer(in_data->effect_ref, 0, 7, &e->input->output_request,
                                           in_data->current_time, in_data->time_step, in_data->time_scale,
                                           &in_result);
        // Returning here leaves no data behind, so there is nothing for the host to delete.
        if (err) return err;
        e->output->result_rect = in_result.result_rect;
        e->output->max_result_rect = in_result.max_result_rect;
        // Ownership passes to the host, which frees the block through the delete function set
        // below.
        e->output->pre_render_data = new PreRenderData{in_data->current_time};
        ++g_control.live_data;
        e->output->delete_pre_render_data_func = &DeleteData;
        const A_long t = in_data->current_time;
        e->cb->GuidMixInPtr(in_data->effect_ref, sizeof t, &t);
        return PF_Err_NONE;
    }
    case PF_Cmd_SMART_RENDER: {
        auto* e = static_cast<PF_SmartRenderExtra*>(extra);
        if (g_control.wait_for_company) {
            // Stay until another frame renders at the same time (or give up).
            ++g_control.rendering;
            // Quick frames could otherwise finish one after another and never overlap. The time
            // limit keeps the test from hanging if a second frame never comes.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (g_control.rendering < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
        PF_EffectWorld* input = nullptr;
        PF_EffectWorld* out = nullptr;
        PF_Err err = e->cb->checkout_layer_pixels(in_data->effect_ref, 7, &input);
        if (!err) err = e->cb->checkout_output(in_data->effect_ref, &out);
        if (!err && input && out && input->data) {
            CopyOverlap(*input, *out, e->input->bitdepth);
            MarkTime(*out, e->input->bitdepth, static_cast<PreRenderData*>(e->input->pre_render_data)->time);
        }
        // Runs even if checkout_output failed, because the input is already held by then. An
        // earlier error is kept over one from the check-in.
        if (input && !g_control.skip_checkin) {
            const PF_Err in_err = e->cb->checkin_layer_pixels(in_data->effect_ref, 7);
            if (!err) err = in_err;
        }
        return err;
    }
    case PF_Cmd_RENDER: {
        // This path has no pre-render data or bit depth field, so the depth comes from the world's
        // flag and the time straight from in_data.
        const int depth = (output->world_flags & PF_WorldFlag_DEEP) ? 16 : 8;
        CopyOverlap(params[0]->u.ld, *output, depth);
        MarkTime(*output, depth, in_data->current_time);
        return PF_Err_NONE;
    }
    default:
        return PF_Err_NONE;
    }
}

class RenderProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The control outlives each fixture, so switches and counts from an earlier test must be
        // cleared before the effect runs.
        g_control.deletes = 0;
        g_control.skip_checkin = false;
        g_control.wait_for_company = false;
        g_control.rendering = 0;
        g_control.delete_threads.clear();
        host.Attach(&TestEffect, nullptr);
        comp = host.project().NewComposition("Main", 64, 48, 24, 1, 10);
        // A 40 × 20 picture: red = column / 64, green = row / 64, opaque.
        auto p = std::make_shared<Picture>();
        p->width = 40;
        p->height = 20;
        for (A_long y = 0; y < 20; ++y) {
            // Channels are in the order alpha, red, green, blue. Blue is zero everywhere, so any
            // blue in the top-left output pixel comes from MarkTime.
            for (A_long x = 0; x < 40; ++x) p->pixels.push_back({1.0f, x / 64.0f, y / 64.0f, 0});
        }
        layer = host.project().AddImage(comp, "Input", p, "input.png");
        // At 24 units a second, 0.5 s is 12 units.
        layer->start_time = 0.5;  // effect time runs 12 units behind composition time
        host.project().effect().comp = comp;
        host.project().effect().layer = layer->id;
    }

    Host host;
    Composition* comp = nullptr;
    Layer* layer = nullptr;
};

TEST_F(RenderProtocol, SmartFrameAtEachDepth)
{
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        FrameRequest req;
        req.frame = 30;
        req.depth = depth;
        FrameResult r = host.RenderSmart(req);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_TRUE(r.rendered);
        ASSERT_EQ(r.checkouts.size(), 1u);
        EXPECT_EQ(r.checkouts[0].checkout_id, 7);
        EXPECT_EQ(r.checkouts[0].what_time, 30 - 12);  // effect time of composition frame 30
        EXPECT_EQ(r.checkouts[0].time_scale, 24u);
        EXPECT_EQ(r.checkouts[0].result.max_result_rect.right, 40);
        EXPECT_EQ(r.checkouts[0].result.ref_width, 40);
        ASSERT_NE(r.output, nullptr);
        EXPECT_EQ(r.output->def.width, 40);
        EXPECT_EQ(r.output->def.height, 20);
        EXPECT_EQ(WorldDepth(r.output->def), depth);
        const PF_PixelFloat p = ReadPixel(r.output->def, 20, 10);
        // 20 / 64 is 0.3125, or 79.69 of 255, which 8 bits cannot hold exactly; hence a tolerance
        // of one 8-bit step.
        EXPECT_NEAR(p.red, 20 / 64.0f, 1.0f / 255);
        EXPECT_NEAR(p.green, 10 / 64.0f, 1.0f / 255);
        // ReadPixel gives 8 and 16 bit channels as fractions of white, so multiplying by white's
        // value brings back the raw mark: 18 at every depth.
        const float full = depth == 32 ? 1.0f : depth == 16 ? 32768.0f : 255.0f;
        EXPECT_NEAR(ReadPixel(r.output->def, 0, 0).blue * full, 18, 1e-3);
        EXPECT_EQ(r.delete_calls, 1);
        ASSERT_EQ(r.guid_mix.size(), sizeof(A_long));
        EXPECT_EQ(r.pixels_not_checked_in, 0);
    }
    EXPECT_EQ(g_control.live_data, 0);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(RenderProtocol, RequestRectAndDownsamplingSetOriginAndSize)
{
    comp->downsample_x = 2;
    comp->downsample_y = 2;
    FrameRequest req;
    req.whole_layer = false;
    // The 40 × 20 layer shrinks to 20 × 10, so the right and bottom edges of 30 are cut to 20 and
    // 10. That leaves 20 - 5 = 15 columns and 10 - 2 = 8 rows.
    req.rect = {5, 2, 30, 30};  // cut by the 20 × 10 downsampled layer
    FrameResult r = host.RenderSmart(req);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_NE(r.output, nullptr);
    EXPECT_EQ(r.output->def.origin_x, 5);
    EXPECT_EQ(r.output->def.origin_y, 2);
    EXPECT_EQ(r.output->def.width, 15);
    EXPECT_EQ(r.output->def.height, 8);
    // Output pixel (1, 1) is layer pixel (6, 3) at half size: the mean of columns 12, 13 and rows 6, 7.
    const PF_PixelFloat p = ReadPixel(r.output->def, 1, 1);
    EXPECT_NEAR(p.red, 12.5f / 64, 1.0f / 255);
    EXPECT_NEAR(p.green, 6.5f / 64, 1.0f / 255);

    const PF_InData in = host.render().FrameInData(host.in_data(), 0);
    EXPECT_EQ(in.downsample_x.den, 2u);
    EXPECT_EQ(in.width, 20);
    // Both shutter values are fractions of a frame in 16.16 fixed point: 180 / 360 = 0.5 = 32768 /
    // 65536, and -90 / 360 = -0.25.
    EXPECT_EQ(in.shutter_angle, 32768);   // 180° is half a frame
    EXPECT_EQ(in.shutter_phase, -16384);  // −90°
}

// The last frame whose start fits the host's 32-bit time value renders with
// its exact time; the next is refused before the effect is called.
TEST_F(RenderProtocol, FramesAtTheEdgeOfThe32BitTimeRange)
{
    comp->time_scale = 30000;
    comp->frame_duration = 1001;
    // With no layer offset, effect time equals composition time and the limit falls on the same
    // frame for both.
    layer->start_time = 0;
    // This is frame 2145338, which starts at 2147483338, just 309 units under the limit. One more
    // frame of 1001 units would pass it by 692.
    const A_long last = 2147483647 / 1001;
    EXPECT_EQ(host.render().FrameInData(host.in_data(), last).current_time, last * 1001);
    FrameRequest req;
    req.frame = last;
    FrameResult r = host.RenderSmart(req);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(r.checkouts.size(), 1u);
    EXPECT_EQ(r.checkouts[0].what_time, last * 1001);
    // Covers the first frame past the upper end, one below the lower end, and a frame number whose
    // product with 1001 is far too large for 32 bits.
    for (A_long beyond : {last + 1, -last - 1, A_long(2147483647)}) {
        SCOPED_TRACE(beyond);
        req.frame = beyond;
        r = host.RenderSmart(req);
        EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_FALSE(r.rendered);
        EXPECT_TRUE(r.checkouts.empty());  // the effect was never called
        EXPECT_EQ(host.RenderLegacy(req).err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(RenderProtocol, ThreadedFramesEachGetTheirOwnTimeAndOneDelete)
{
    g_control.wait_for_company = true;
    std::vector<FrameRequest> reqs;
    for (A_long f = 0; f < 16; ++f) {
        FrameRequest r;
        // Frames 12 to 27 have effect times 0 to 15, so the mark in each result must equal its
        // index. Alternating depths also shows up any mix-up of formats between frames.
        r.frame = 12 + f;
        r.depth = f % 2 ? 16 : 8;
        reqs.push_back(r);
    }
    const auto results = host.RenderSmartFrames(reqs, 4);
    ASSERT_EQ(results.size(), reqs.size());
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_EQ(results[i].err, PF_Err_NONE) << i;
        const float full = reqs[i].depth == 16 ? 32768.0f : 255.0f;
        EXPECT_NEAR(ReadPixel(results[i].output->def, 0, 0).blue * full, float(i), 1e-3) << i;
        EXPECT_EQ(results[i].delete_calls, 1);
    }
    EXPECT_EQ(host.render().DeleteCalls(), 16);
    // Relies on wait_for_company, which holds the first frame in render until a second one joins
    // it.
    EXPECT_GE(host.render().MostFramesAtOnce(), 2);
    EXPECT_EQ(g_control.live_data, 0);
    EXPECT_EQ(g_control.delete_threads.count(std::this_thread::get_id()), 0u);  // never on the caller's thread
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(RenderProtocol, PixelsLeftCheckedOutAreReportedAndTakenBack)
{
    // The effect still returns success, so the host itself has to notice the held pixels, count
    // them and balance the ledger.
    g_control.skip_checkin = true;
    FrameResult r = host.RenderSmart(FrameRequest{});
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.pixels_not_checked_in, 1);
    EXPECT_TRUE(host.ledger().Balanced());
}

TEST_F(RenderProtocol, CallbackFailuresReachTheEffect)
{
    struct Case { const char* call; bool rendered; int deletes; };
    // The last two calls fail during render, when the pre-render data already exists, so one
    // delete is still due despite the error.
    const Case cases[] = {
        {"checkout_layer", false, 0},        // pre-render fails before making data
        {"checkout_layer_pixels", true, 1},
        {"checkout_output", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        host.failures().Fail(c.call, PF_Err_OUT_OF_MEMORY);
        FrameResult r = host.RenderSmart(FrameRequest{});
        // Cleared so that the next case meets only its own failure.
        host.failures().ClearAll();
        EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(r.rendered, c.rendered);
        EXPECT_EQ(r.delete_calls, c.deletes);
    }
    EXPECT_EQ(g_control.live_data, 0);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

// Uses no fixture, since SetUp would attach the effect.
TEST(RenderProtocolWithoutEffect, RefusesToRender)
{
    Host host;
    EXPECT_EQ(host.RenderSmart(FrameRequest{}).err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.RenderLegacy(FrameRequest{}).err, PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(RenderProtocol, LegacyRenderGetsTheInputAsParameterZero)
{
    FrameRequest req;
    req.frame = 40;
    req.depth = 16;
    FrameResult r = host.RenderLegacy(req);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_NE(r.output, nullptr);
    EXPECT_EQ(WorldDepth(r.output->def), 16);
    EXPECT_EQ(r.output->def.width, 40);
    // The last pixel of the picture shows that the copy reaches the far corner, and at 16 bits the
    // tolerance can be much tighter.
    EXPECT_NEAR(ReadPixel(r.output->def, 39, 19).red, 39 / 64.0f, 1.0f / 32768);
    // Frame 40 less the layer's 12 units, read raw and so compared exactly.
    EXPECT_EQ(static_cast<PF_Pixel16*>(r.output->def.data)->blue, 28);
    // No pre-render takes place on this path, so no data is made.
    EXPECT_EQ(r.delete_calls, 0);
}

}  // namespace
}  // namespace headless
