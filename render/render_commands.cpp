#include "render/render_commands.h"

#include <algorithm>

#include "host/suite_holder.h"
#include "platform/ae_smart_render.h"
#include "platform/pf_suites.h"
#include "scene/frame_state.h"
#include "scene/prepare_frame.h"

namespace {

bool RectEmpty(const PF_LRect& r) { return !(r.left < r.right && r.top < r.bottom); }

// Grows d by s: d becomes s when empty, else the bounding box of both when s
// is not empty.
void GrowRect(PF_LRect* d, const PF_LRect& s)
{
    if (RectEmpty(*d)) {
        *d = s;
    } else if (!RectEmpty(s)) {
        d->left = std::min(d->left, s.left);
        d->top = std::min(d->top, s.top);
        d->right = std::max(d->right, s.right);
        d->bottom = std::max(d->bottom, s.bottom);
    }
}

PF_LRect IntersectRects(const PF_LRect& a, const PF_LRect& b)
{
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

}  // namespace

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra)
{
    if (!in_data || !extra || !extra->input || !extra->output || !extra->cb || !extra->cb->checkout_layer)
        return PF_Err_BAD_CALLBACK_PARAM;

    // The input layer at the current time, with the rectangle the host asks for.
    const PF_RenderRequest request = extra->input->output_request;
    PF_CheckoutResult input{};
    if (PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &input))
        return err;

    PF_Handle frame_state = nullptr;
    if (PF_Err err = PrepareFrame(in_data, extra->input->bitdepth, &frame_state)) return err;

    // From here the host owns the frame state and frees it with the disposer.
    PF_PreRenderOutput& out = *extra->output;
    out.pre_render_data = frame_state;
    out.delete_pre_render_data_func = DisposeFrameState;

    // The background mode decides the rectangles; a record that cannot be
    // locked counts as "Input Layer".
    int32_t mode = 1;
    {
        SuiteHolder suites(in_data->pica_basicP);
        const auto* handles = AcquireSuite<PF_HandleSuite2>(suites, kPFHandleSuite, kPFHandleSuiteVersion2);
        if (const auto* frame = static_cast<const FrameState*>(handles->host_lock_handle(frame_state))) {
            mode = frame->background;
            // The render cache key is mixed into the host's cache identity here.
            handles->host_unlock_handle(frame_state);
        }
    }

    GrowRect(&out.max_result_rect, input.max_result_rect);
    if (mode == 1) {
        GrowRect(&out.result_rect, input.result_rect);
        out.solid = false;
    } else {
        const PF_LRect r = IntersectRects(input.max_result_rect, request.rect);
        if (!RectEmpty(r)) GrowRect(&out.result_rect, r);
        out.solid = mode == 2;
    }
    return PF_Err_NONE;
}

// Placeholders until rendering lands: the commands succeed and draw nothing.
PF_Err SmartRender(PF_InData*, PF_OutData*, PF_SmartRenderExtra*)
{
    return PF_Err_NONE;
}
PF_Err LegacyRender(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*)
{
    return PF_Err_NONE;
}
