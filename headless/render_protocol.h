// The render protocol as the host runs it for one frame of the effect:
//   smart:  SMART_PRE_RENDER (PF_PreRenderExtra: the output request,
//           checkout_layer, GuidMixInPtr; the effect answers with result
//           rectangles and pre-render data with its delete function), then
//           SMART_RENDER (PF_SmartRenderExtra: checkout_layer_pixels,
//           checkin_layer_pixels, checkout_output), then the delete
//           function, called without in_data and, by choice, on another thread;
//   legacy: RENDER with params[0] the input layer and an output world.
// Independent frames can be rendered on several threads at once, each with
// its own in_data, as a host does for an effect that declares threaded
// rendering. The callbacks find their frame through the calling thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "headless/accounting.h"
#include "headless/project.h"
#include "headless/world.h"
#include "platform/ae_smart_render.h"

namespace headless {

struct FrameRequest {
    A_long frame = 0;        // composition frame
    int depth = 8;           // 8, 16 or 32 (legacy: 8 or 16)
    bool whole_layer = true; // request the whole (downsampled) layer, else `rect`
    PF_LRect rect{};         // downsampled layer pixels
    bool delete_on_other_thread = true;
    bool smart_render = true; // false: the host drops the frame after pre-render, without SMART_RENDER
};

// One checkout_layer call as the effect made it, with the host's answer.
struct LayerCheckoutRecord {
    PF_ParamIndex index = 0;
    A_long checkout_id = 0;
    A_long what_time = 0, time_step = 0;
    A_u_long time_scale = 0;
    PF_RenderRequest request{};
    PF_CheckoutResult result{};
};

struct FrameResult {
    PF_Err pre_render_err = 0;
    PF_Err render_err = 0;
    PF_Err err = 0;                      // the first error of the frame
    bool rendered = false;               // SMART_RENDER or RENDER was sent
    PF_PreRenderOutput pre_render{};     // as the effect left it
    std::vector<LayerCheckoutRecord> checkouts;
    std::vector<unsigned char> guid_mix;  // every byte mixed in, in order
    std::unique_ptr<World> output;       // the output world, origin set; null when nothing was rendered
    int delete_calls = 0;                // calls of the delete function for this frame
    int pixels_not_checked_in = 0;       // layer pixels the effect left checked out
};

// The bit depth and downsampling of the frame this thread is rendering; false
// (and nothing written) outside a frame.
bool CurrentFrameFormat(int* depth, PF_RationalScale* downsample_x, PF_RationalScale* downsample_y);

class RenderService {
public:
    RenderService(Project* project, Ledger* ledger, CallFailures* failures);

    // in_data for a frame: `base` with the frame's time, size, downsampling and shutter.
    PF_InData FrameInData(const PF_InData& base, A_long frame) const;
    // True when the frame's time fits the host's 32-bit time value; the
    // render calls refuse any other frame with PF_Err_BAD_CALLBACK_PARAM.
    bool FrameFits(A_long frame) const;

    FrameResult RenderSmart(PF_EffectMainFn effect_main, const PF_InData& base, const PF_OutData& out_base,
                            const FrameRequest& request);
    // Renders the frames on `threads` threads at once; results in request order.
    std::vector<FrameResult> RenderSmartFrames(PF_EffectMainFn effect_main, const PF_InData& base,
                                               const PF_OutData& out_base, const std::vector<FrameRequest>& requests,
                                               int threads);
    // RENDER: params[0] the input layer, then `extra_params`; output the layer's size.
    FrameResult RenderLegacy(PF_EffectMainFn effect_main, const PF_InData& base, const PF_OutData& out_base,
                             const FrameRequest& request, const std::vector<PF_ParamDef*>& extra_params = {});

    // The layer a layer parameter names at an effect time (index 0: the
    // effect's layer). Unset: the project's effect instance says
    // (LayerCheckouts::ParamLayer).
    std::function<const Layer*(PF_ParamIndex index, A_long what_time, A_u_long time_scale)> param_layer;

    int DeleteCalls() const { return delete_calls_.load(); }
    int MostFramesAtOnce() const { return most_at_once_.load(); }

private:
    Project* project_;
    Ledger* ledger_;
    CallFailures* failures_;
    std::atomic<int> delete_calls_{0};
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
};

}  // namespace headless
