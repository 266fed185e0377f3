/*
 * Drives an effect through one frame, either as pre-render, render and data disposal or as a
 * single legacy render, and answers the callbacks it makes meanwhile. Each render call builds a
 * FrameContext on its stack and points the thread-local t_frame at it around the effect calls; the
 * callbacks take their project, ledger and result from there. Pre-render checkouts are recorded in
 * the FrameResult, and the later pixel checkouts look them up by id, so the order matters.
 * Concurrent frames share the service's counters, project, ledger and failure injector, while
 * in_data, out_data and the context belong to one frame.
 */
#include "headless/render_protocol.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "headless/iterate_suite.h"
#include "headless/layer_pixels.h"

namespace headless {

namespace {

// The frame a callback belongs to: the host calls the effect for a frame on
// one thread, and the effect calls back on that thread.
struct FrameContext {
    Project* project = nullptr;
    Ledger* ledger = nullptr;
    CallFailures* failures = nullptr;
    PF_InData* in_data = nullptr;
    int depth = 8;
    FrameResult* result = nullptr;
    // The effect keeps a pointer to a world's def while it is checked out. Holding each world by
    // unique_ptr keeps that address fixed when the vector grows or loses another entry.
    std::vector<std::pair<A_long, std::unique_ptr<World>>> pixels;  // checked-out layer pixels by checkout id
    std::unique_ptr<World> output;
    bool output_given = false;
    const std::function<const Layer*(PF_ParamIndex, A_long, A_u_long)>* param_layer = nullptr;

    // The service's param_layer wins when set, otherwise the project's effect instance decides.
    // With several frames in flight, param_layer is called from several threads at once.
    const Layer* LayerOf(PF_ParamIndex index, A_long what_time, A_u_long time_scale) const
    {
        if (param_layer && *param_layer) return (*param_layer)(index, what_time, time_scale);
        return LayerCheckouts::ParamLayer(*project, index);
    }
    // The composition time of an effect time.
    double LayerSeconds(A_long what_time, A_u_long time_scale) const
    {
        return EffectTimeSeconds(*project, what_time, time_scale);
    }
};

// Null outside a frame, which makes the callbacks below answer with an error. It points at a local
// of the render call, so it has to be put back before that call returns.
thread_local FrameContext* t_frame = nullptr;

bool Empty(const PF_LRect& r)
{
    // Written as a negation so that inverted rectangles count as empty too. Intersecting spans
    // 0..10 and 20..30 gives left 20, right 10, which is caught here.
    return !(r.left < r.right && r.top < r.bottom);
}

PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Answers with geometry only; no pixels are rendered until CheckoutLayerPixels. The request and
// the answer are kept in the frame's result, since the pixel checkout later needs the rectangle
// and time agreed here.
PF_Err CheckoutLayer(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* req,
                     A_long what_time, A_long time_step, A_u_long time_scale, PF_CheckoutResult* result)
{
    FrameContext* f = t_frame;
    if (!f || !req || !result) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = f->failures->Check("checkout_layer")) return err;
    const Layer* layer = f->LayerOf(index, what_time, time_scale);
    const PF_LRect bounds = LayerPixelBounds(layer, f->in_data->downsample_x, f->in_data->downsample_y);
    *result = PF_CheckoutResult{};
    result->max_result_rect = bounds;
    const PF_LRect r = Intersect(bounds, req->rect);
    // Disjoint rectangles intersect to inverted coordinates, so the effect is given a plain zero
    // rectangle instead.
    result->result_rect = Empty(r) ? PF_LRect{0, 0, 0, 0} : r;
    result->par = {1, 1};
    // Reference size is the source's full size, not downsampled, unlike the rectangles above.
    // Without a layer or source it stays zero.
    if (layer && layer->source) {
        result->ref_width = layer->source->width;
        result->ref_height = layer->source->height;
    }
    LayerCheckoutRecord rec;
    rec.index = index;
    rec.checkout_id = checkout_id;
    rec.what_time = what_time;
    rec.time_step = time_step;
    rec.time_scale = time_scale;
    rec.request = *req;
    rec.result = *result;
    // A second checkout under the same id replaces the first.
    auto& list = f->result->checkouts;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const LayerCheckoutRecord& c) { return c.checkout_id == checkout_id; }),
               list.end());
    list.push_back(rec);
    return PF_Err_NONE;
}

// Appends the bytes to the frame's mix in call order. A null buffer is accepted only with size 0,
// which adds nothing.
PF_Err GuidMixIn(PF_ProgPtr, A_u_long size, const void* buf)
{
    FrameContext* f = t_frame;
    if (!f || (size && !buf)) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = f->failures->Check("GuidMixInPtr")) return err;
    const auto* b = static_cast<const unsigned char*>(buf);
    f->result->guid_mix.insert(f->result->guid_mix.end(), b, b + size);
    return PF_Err_NONE;
}

// Renders the pixels for an id recorded in pre-render. An id can be out only once at a time, but
// may be taken again after its checkin. The output pointer is nulled before the other checks, so a
// failed call leaves no stale world behind.
PF_Err CheckoutLayerPixels(PF_ProgPtr, A_long checkout_id, PF_EffectWorld** pixels)
{
    FrameContext* f = t_frame;
    if (!f || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (A_Err err = f->failures->Check("checkout_layer_pixels")) return err;
    const LayerCheckoutRecord* rec = nullptr;
    for (const auto& c : f->result->checkouts) {
        if (c.checkout_id == checkout_id) rec = &c;
    }
    if (!rec) return PF_Err_BAD_CALLBACK_PARAM;  // never checked out in pre-render
    for (const auto& [id, w] : f->pixels) {
        if (id == checkout_id) return PF_Err_BAD_CALLBACK_PARAM;  // already out
    }
    const Layer* layer = f->LayerOf(rec->index, rec->what_time, rec->time_scale);
    // Uses the rectangle and time stored at checkout, so the world matches what the effect was
    // told in pre-render.
    auto world = RenderLayerPixels(layer, f->depth, f->in_data->downsample_x, f->in_data->downsample_y,
                                   &rec->result.result_rect, f->LayerSeconds(rec->what_time, rec->time_scale));
    *pixels = &world->def;
    // The def's address is the ledger key. Checkin and the end-of-frame cleanup must return the
    // same address before the world is destroyed.
    f->ledger->Issue("layer pixels", &world->def);
    f->pixels.emplace_back(checkout_id, std::move(world));
    return PF_Err_NONE;
}

// Returns the world to the ledger first and then destroys it, after which the effect's pointer is
// dead. An id that is not out, including one checked in twice, is an error.
PF_Err CheckinLayerPixels(PF_ProgPtr, A_long checkout_id)
{
    FrameContext* f = t_frame;
    if (!f) return PF_Err_BAD_CALLBACK_PARAM;
    if (A_Err err = f->failures->Check("checkin_layer_pixels")) return err;
    for (auto it = f->pixels.begin(); it != f->pixels.end(); ++it) {
        if (it->first == checkout_id) {
            f->ledger->Return("layer pixels", &it->second->def);
            f->pixels.erase(it);
            return PF_Err_NONE;
        }
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

// Gives the output world, or null without an error when the intersection of result and request was
// empty.
PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** output)
{
    FrameContext* f = t_frame;
    if (!f || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = nullptr;
    if (A_Err err = f->failures->Check("checkout_output")) return err;
    f->output_given = true;
    *output = f->output ? &f->output->def : nullptr;
    return PF_Err_NONE;
}

// Counts a frame as running for the lifetime of this object and raises the recorded peak.
struct ActiveFrame {
    std::atomic<int>* now;
    explicit ActiveFrame(std::atomic<int>* n, std::atomic<int>* most) : now(n)
    {
        const int v = ++*now;
        int m = most->load();
        // A failed exchange reloads m, so the loop ends once the peak is at least v. With v = 3
        // and another thread raising the peak from 2 to 4, the retry sees 4 and stops without
        // lowering it.
        while (v > m && !most->compare_exchange_weak(m, v)) {}
    }
    ~ActiveFrame() { --*now; }
};

}  // namespace

bool CurrentFrameFormat(int* depth, PF_RationalScale* downsample_x, PF_RationalScale* downsample_y)
{
    const FrameContext* f = t_frame;
    if (!f) return false;
    *depth = f->depth;
    *downsample_x = f->in_data->downsample_x;
    *downsample_y = f->in_data->downsample_y;
    return true;
}

RenderService::RenderService(Project* project, Ledger* ledger, CallFailures* failures)
    : project_(project), ledger_(ledger), failures_(failures)
{
}

// Without a composition there is no time to convert, so the frame is accepted and FrameInData
// returns its base unchanged.
bool RenderService::FrameFits(A_long frame) const
{
    const Composition* comp = project_->effect().comp;
    A_Time time{};
    return !comp || FrameToCompTime(*comp, frame, &time);
}

// Starts from a copy of `base` and overwrites what depends on the frame. The downsampling has to
// be set before the bounds are taken, because width, height and extent are in downsampled pixels.
PF_InData RenderService::FrameInData(const PF_InData& base, A_long frame) const
{
    PF_InData in = base;
    const EffectInstance& e = project_->effect();
    const Composition* comp = e.comp;
    const Layer* layer = project_->EffectLayer();
    if (!comp) return in;
    A_Time comp_time{};
    if (!FrameToCompTime(*comp, frame, &comp_time)) {
        // The render calls refuse such a frame; here its time is held at the end of the range.
        comp_time = SecondsToTime(double(frame) * comp->frame_duration / comp->time_scale, comp->time_scale);
    }
    in.time_scale = comp->time_scale;
    in.time_step = comp->frame_duration;
    in.local_time_step = comp->frame_duration;
    // Effect time is layer time, so the composition time is converted when there is an effect
    // layer.
    in.current_time = layer ? CompToLayerTime(*layer, comp_time).value : comp_time.value;
    in.total_time = SecondsToTime(comp->duration, comp->time_scale).value;
    // Factors below 1 are raised to 1, which keeps the denominator from being zero. A factor of 2
    // becomes 1/2.
    in.downsample_x = {1, A_u_long(std::max<A_long>(comp->downsample_x, 1))};
    in.downsample_y = {1, A_u_long(std::max<A_long>(comp->downsample_y, 1))};
    in.pixel_aspect_ratio = {1, 1};
    // Shutter angle and phase as 16.16 fractions of a frame.
    in.shutter_angle = PF_Fixed(std::lround(comp->shutter_angle / 360.0 * 65536.0));
    // A phase of -90 degrees gives -0.25 of a frame, stored as -16384; a shutter angle of 180
    // gives 32768.
    in.shutter_phase = PF_Fixed(std::lround(comp->shutter_phase / 360.0 * 65536.0));
    const PF_LRect bounds = LayerPixelBounds(layer, in.downsample_x, in.downsample_y);
    in.width = bounds.right;
    in.height = bounds.bottom;
    in.extent_hint = bounds;
    in.output_origin_x = 0;
    in.output_origin_y = 0;
    in.field = PF_Field_FRAME;
    return in;
}

// Runs one frame from pre-render to disposal of its data. Effect errors come back in the result,
// while a refused thread start for the disposal is thrown as std::system_error after the data have
// been dropped.
FrameResult RenderService::RenderSmart(PF_EffectMainFn effect_main, const PF_InData& base, const PF_OutData& out_base,
                                       const FrameRequest& request)
{
    FrameResult result;
    if (!effect_main) {
        result.err = result.pre_render_err = PF_Err_BAD_CALLBACK_PARAM;  // no effect loaded
        return result;
    }
    if (!FrameFits(request.frame)) {
        result.err = result.pre_render_err = PF_Err_BAD_CALLBACK_PARAM;
        return result;
    }
    // Placed after the refusals, so a refused frame does not count towards the peak. It lasts
    // until return and so covers the delete call as well.
    ActiveFrame active(&at_once_, &most_at_once_);
    PF_InData in = FrameInData(base, request.frame);
    PF_OutData out = out_base;
    FrameContext ctx;
    ctx.project = project_;
    ctx.ledger = ledger_;
    ctx.failures = failures_;
    ctx.in_data = &in;
    ctx.depth = request.depth;
    ctx.result = &result;
    ctx.param_layer = &param_layer;
    // The earlier context is saved and restored rather than nulled, so a render started from
    // inside another on the same thread leaves the outer frame working.
    FrameContext* previous = t_frame;
    t_frame = &ctx;

    // Pre-render.
    PF_PreRenderInput pre_in{};
    pre_in.output_request.rect = request.whole_layer ? in.extent_hint : request.rect;
    pre_in.output_request.field = PF_Field_FRAME;
    pre_in.output_request.channel_mask = PF_ChannelMask_ARGB;
    pre_in.bitdepth = A_short(request.depth);
    PF_PreRenderOutput pre_out{};
    PF_PreRenderCallbacks pre_cb{&CheckoutLayer, &GuidMixIn};
    PF_PreRenderExtra pre_extra{&pre_in, &pre_out, &pre_cb};
    result.pre_render_err = effect_main(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &pre_extra);
    result.pre_render = pre_out;
    // Recorded even when pre-render reports an error, since data left behind by a failed call are
    // still disposed of below.
    if (pre_out.pre_render_data) ledger_->Issue("pre-render data", pre_out.pre_render_data);

    // Render into a world covering what the effect said it will produce of the request.
    if (result.pre_render_err == PF_Err_NONE && request.smart_render) {
        // The output covers only what was both offered and asked for. A result of 0..100 against a
        // request of 50..200 gives a world 50 wide with its origin at 50.
        const PF_LRect r = Intersect(pre_out.result_rect, pre_in.output_request.rect);
        if (!Empty(r)) {
            // The effect writes every pixel of its output.
            ctx.output = NewUnclearedWorld(r.right - r.left, r.bottom - r.top, request.depth);
            ctx.output->def.origin_x = r.left;
            ctx.output->def.origin_y = r.top;
            // The context points at this same `in`, so the effect sees the origin in its render
            // call. An empty intersection leaves the origin at zero, and SMART_RENDER is still
            // sent.
            in.output_origin_x = r.left;
            in.output_origin_y = r.top;
        }
        PF_SmartRenderInput sr_in{};
        sr_in.output_request = pre_in.output_request;
        sr_in.bitdepth = A_short(request.depth);
        sr_in.pre_render_data = pre_out.pre_render_data;
        PF_SmartRenderCallbacks sr_cb{&CheckoutLayerPixels, &CheckinLayerPixels, &CheckoutOutput};
        PF_SmartRenderExtra sr_extra{&sr_in, &sr_cb};
        result.render_err = effect_main(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &sr_extra);
        // Says that the command was sent, not that it succeeded.
        result.rendered = true;
        // A failed render's output holds nothing of another frame.
        if (result.render_err != PF_Err_NONE && ctx.output) ClearPixels(ctx.output->def);
    }
    // Pixels the effect did not check in are taken back.
    result.pixels_not_checked_in = int(ctx.pixels.size());
    // The count is taken first, then the ledger entries are closed while the worlds still exist.
    // Clearing the list earlier would leave no addresses to return.
    for (auto& [id, w] : ctx.pixels) ledger_->Return("layer pixels", &w->def);
    ctx.pixels.clear();
    result.output = std::move(ctx.output);
    t_frame = previous;

    // The host drops the pre-render data: its delete function runs without in_data.
    if (pre_out.pre_render_data) {
        if (pre_out.delete_pre_render_data_func) {
            // Captures locals by reference, which holds on the other thread because it is joined
            // before they are used again. The service-wide count is atomic since frames may finish
            // together; the frame's own count needs no such care.
            auto call = [&] {
                pre_out.delete_pre_render_data_func(pre_out.pre_render_data);
                ++result.delete_calls;
                ++delete_calls_;
            };
            if (request.delete_on_other_thread) {
                std::thread other;
                try {
                    other = StartThread("to drop a frame's pre-render data", call);
                } catch (const std::system_error&) {
                    // Refused: the data are dropped here all the same before the refusal is said.
                    call();
                    ledger_->Return("pre-render data", pre_out.pre_render_data);
                    throw;
                }
                other.join();
            } else {
                call();
            }
        }
        // The ledger entry is closed after the delete call, and also when the effect gave data
        // without a delete function.
        ledger_->Return("pre-render data", pre_out.pre_render_data);
    }
    // The pre-render error comes first. SMART_RENDER is not sent after one, so render_err is then
    // still 0.
    result.err = result.pre_render_err ? result.pre_render_err : result.render_err;
    return result;
}

// Worker threads share one counter and take the next request whenever they are free. Each writes
// only the slot of its own index, so the results need no lock and keep request order however the
// frames finish.
std::vector<FrameResult> RenderService::RenderSmartFrames(PF_EffectMainFn effect_main, const PF_InData& base,
                                                          const PF_OutData& out_base,
                                                          const std::vector<FrameRequest>& requests, int threads)
{
    std::vector<FrameResult> results(requests.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The increment hands each index to one thread. With 3 requests and 2 threads, indexes 0
        // to 2 are rendered and later draws of 3 or more end the loops.
        for (size_t i = next++; i < requests.size(); i = next++) {
            results[i] = RenderSmart(effect_main, base, out_base, requests[i]);
        }
    };
    std::vector<std::thread> pool;
    try {
        // A thread count of zero or less still starts one worker.
        for (int t = 0; t < std::max(threads, 1); ++t) pool.push_back(StartThread("to render frames at once", work));
    } catch (const std::system_error&) {
        // The threads started take no further frame and end before the refusal is said.
        next = requests.size();
        for (auto& t : pool) t.join();
        throw;
    }
    // Workers refer to `results`, `next` and the caller's arguments, so they must all end before
    // this function returns.
    for (auto& t : pool) t.join();
    return results;
}

// Sends one RENDER, with the input layer's pixels ready in params[0] and an output world of the
// layer's downsampled size. There is no pre-render, so refusals are reported through render_err.
FrameResult RenderService::RenderLegacy(PF_EffectMainFn effect_main, const PF_InData& base,
                                        const PF_OutData& out_base, const FrameRequest& request,
                                        const std::vector<PF_ParamDef*>& extra_params)
{
    FrameResult result;
    if (!effect_main) {
        result.err = result.render_err = PF_Err_BAD_CALLBACK_PARAM;  // no effect loaded
        return result;
    }
    if (!FrameFits(request.frame)) {
        result.err = result.render_err = PF_Err_BAD_CALLBACK_PARAM;
        return result;
    }
    ActiveFrame active(&at_once_, &most_at_once_);
    PF_InData in = FrameInData(base, request.frame);
    PF_OutData out = out_base;
    // Depths other than 16 fall back to 8, so a request for 32 renders at 8. The context gets this
    // value rather than the requested one, keeping checked-out layers at the depth of the output.
    const int depth = request.depth == 16 ? 16 : 8;
    const Layer* layer = project_->EffectLayer();
    // No rectangle is passed, unlike a smart checkout, and the time is the frame's own, converted
    // back from effect time.
    auto input = RenderLayerPixels(layer, depth, in.downsample_x, in.downsample_y, nullptr,
                                   EffectTimeSeconds(*project_, in.current_time, in.time_scale));
    PF_ParamDef input_param{};
    input_param.param_type = PF_Param_LAYER;
    input_param.u.ld = input->def;
    // The list holds pointers only. input_param and the `input` world it describes must stay alive
    // until the effect returns.
    std::vector<PF_ParamDef*> params{&input_param};
    params.insert(params.end(), extra_params.begin(), extra_params.end());
    result.output = NewWorld(in.width, in.height, depth);
    // The frame's depth and downsampling reach the layer parameters the effect checks out.
    FrameContext ctx;
    ctx.project = project_;
    ctx.ledger = ledger_;
    ctx.failures = failures_;
    ctx.in_data = &in;
    ctx.depth = depth;
    ctx.result = &result;
    ctx.param_layer = &param_layer;
    FrameContext* previous = t_frame;
    t_frame = &ctx;
    result.render_err = effect_main(PF_Cmd_RENDER, &in, &out, params.data(), &result.output->def, nullptr);
    // Restored before returning, because `ctx` dies with this call and a later callback would
    // otherwise follow a dangling pointer.
    t_frame = previous;
    result.rendered = true;
    result.err = result.render_err;
    return result;
}

}  // namespace headless
