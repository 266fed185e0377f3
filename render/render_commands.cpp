// The render commands: SMART_PRE_RENDER builds the frame state and keys the
// host's cache, SMART_RENDER and RENDER lay the background, draw the
// particles and hand back straight colour.
#include "render/render_commands.h"

#include <algorithm>

#include "host/suite_holder.h"
#include "host/suites.h"
#include "render/cache_key.h"
#include "render/compositing.h"
#include "render/frame_render.h"
#include "platform/ae_smart_render.h"
#include "platform/pf_suites.h"
#include "scene/frame_state.h"
#include "scene/prepare_frame.h"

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
        const auto* handles = HandleSuite(suites);
        if (auto* frame = static_cast<FrameState*>(handles->host_lock_handle(frame_state))) {
            mode = frame->background;
            // The render cache key goes into the host's cache identity, so a
            // cached frame is reused only for one that would come out the same.
            struct Unlock {
                const PF_HandleSuite2* handles;
                PF_Handle frame_state;
                ~Unlock() { handles->host_unlock_handle(frame_state); }
            } unlock{handles, frame_state};
            MixRenderCacheKey(in_data, extra, suites, frame);
        }
    }

    BackgroundRects(mode, input.result_rect, input.max_result_rect, request.rect, &out.result_rect,
                    &out.max_result_rect, &out.solid);
    return PF_Err_NONE;
}

namespace {

// The buffers of a locked frame state, locked for one render and released in
// the same order afterwards. A buffer whose lock gives null counts as absent.
struct LockedBuffers {
    FrameBuffers pointers{};
    PF_Handle handles[kFrameStateHandles] = {};  // what was locked, to unlock
    int32_t count = 0;
};

void* LockBuffer(const PF_HandleSuite2& suite, PF_Handle handle, LockedBuffers* locked)
{
    if (!handle) return nullptr;
    void* p = suite.host_lock_handle(handle);
    if (p) locked->handles[locked->count++] = handle;
    return p;
}

// Locks, in order, the look atlases (only those with frames when
// `atlases_need_frames`), the draw list, the occluder maps, the emission maps
// and the collider grids.
void LockFrameBuffers(const PF_HandleSuite2& suite, const FrameState& frame, bool atlases_need_frames,
                      LockedBuffers* locked)
{
    for (int32_t j = 0; j < kLookSlots; ++j) {
        const LookTextureRecord& t = frame.looks[j].texture;
        if (!atlases_need_frames || t.frames_kept > 0)
            locked->pointers.atlases[j] = static_cast<const float*>(LockBuffer(suite, t.atlas, locked));
    }
    if (frame.draw_list_capacity > 0) locked->pointers.draw_list = LockBuffer(suite, frame.draw_list_handle, locked);
    for (int32_t i = 0; i < std::clamp(frame.occluder_count, 0, kMaxOccluders); ++i)
        locked->pointers.occluders[i] = static_cast<const uint8_t*>(LockBuffer(suite, frame.occluders[i].map, locked));
    for (int32_t e = 0; e < kEmitterSlots; ++e)
        locked->pointers.emitter_buffers[e] = LockBuffer(suite, frame.emitters[e].emission_maps, locked);
    for (int32_t i = 0; i < kColliderRecords; ++i)
        locked->pointers.collider_grids[i] = LockBuffer(suite, frame.collider_grid_handles[i], locked);
}

void UnlockFrameBuffers(const PF_HandleSuite2& suite, LockedBuffers* locked)
{
    for (int32_t i = 0; i < locked->count; ++i) suite.host_unlock_handle(locked->handles[i]);
    locked->count = 0;
}

// The whole-frame passes: the background (the input copied in, or cleared)
// before the particles, and after them the un-premultiply and (for "Black")
// the flatten over black; band by band on the host's threads when it offers
// them. A band the host did not run (it gave an error) runs afterwards on
// this thread.
constexpr A_long kFrameBands = 64;

enum FramePass { PassClear, PassCopyInput, PassFinish };

struct FrameBands {
    FramePass pass;
    const PF_EffectWorld* input;  // PassCopyInput
    PF_EffectWorld* world;
    int16_t bit_depth;
    bool flatten;  // PassFinish
    A_long band_rows;
    uint8_t done[kFrameBands];
};

void RunFramePassRows(const FrameBands& f, A_long first, A_long end)
{
    switch (f.pass) {
    case PassClear: ClearWorldRows(f.world, f.bit_depth, first, end); break;
    case PassCopyInput: CopyInputRows(f.input, f.world, f.bit_depth, first, end); break;
    case PassFinish: FinishWorldRows(f.world, f.bit_depth, f.flatten, first, end); break;
    }
}

PF_Err FrameBandTask(void* refcon, A_long, A_long i, A_long)
{
    FrameBands& f = *static_cast<FrameBands*>(refcon);
    RunFramePassRows(f, i * f.band_rows, (i + 1) * f.band_rows);
    f.done[i] = 1;
    return PF_Err_NONE;
}

void RunFramePass(const PF_Iterate8Suite2* iterate, FramePass pass, const PF_EffectWorld* input,
                  PF_EffectWorld* output, int16_t bit_depth, bool flatten)
{
    if (!output || output->height <= 0) return;
    FrameBands f{pass, input, output, bit_depth, flatten, (output->height + kFrameBands - 1) / kFrameBands, {}};
    if (!iterate || !iterate->iterate_generic) {
        RunFramePassRows(f, 0, output->height);
        return;
    }
    const A_long bands = (output->height + f.band_rows - 1) / f.band_rows;
    IterateOrRunHere(*iterate, &f, f.done, bands, FrameBandTask);
}

const PF_Iterate8Suite2* IterateSuite(SuiteHolder& suites)
{
    return AcquireOptionalSuite<PF_Iterate8Suite2>(suites, kPFIterate8Suite, kPFIterate8SuiteVersion2);
}

// Draws the particles, on the host's threads when it offers them, and turns
// the result into the straight colour the host expects (flattened over black
// for "Black").
void RenderLockedFrame(SuiteHolder& suites, const PF_HandleSuite2& suite, FrameState* frame,
                       PF_EffectWorld* output, int16_t bit_depth, bool atlases_need_frames, int32_t origin_x,
                       int32_t origin_y)
{
    LockedBuffers locked;
    LockFrameBuffers(suite, *frame, atlases_need_frames, &locked);
    const FrameThreads threads{IterateSuite(suites), &suite};
    RenderFrame(frame, CameraRecordsOf(frame), locked.pointers, output, bit_depth, origin_x, origin_y, threads);
    UnlockFrameBuffers(suite, &locked);
    RunFramePass(threads.iterate, PassFinish, nullptr, output, bit_depth, frame->background == BackgroundMode_Black);
}

}  // namespace

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra)
{
    if (!in_data || !extra || !extra->input || !extra->cb || !extra->cb->checkout_layer_pixels ||
        !extra->cb->checkin_layer_pixels || !extra->cb->checkout_output)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err err = PF_Err_NONE;
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    bool checked_out = false;

    // The input is checked in on every path, also when rendering throws.
    struct CheckIn {
        PF_InData* in_data;
        PF_SmartRenderExtra* extra;
        bool* checked_out;
        PF_Err* err;
        ~CheckIn()
        {
            if (!*checked_out) return;
            const PF_Err e = extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
            if (!*err) *err = e;
        }
    };

    {
        CheckIn check_in{in_data, extra, &checked_out, &err};
        err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
        if (err) return err;
        checked_out = true;
        err = extra->cb->checkout_output(in_data->effect_ref, &output);
        if (!err && output) {
            const int16_t depth = extra->input->bitdepth;
            const PF_Handle frame_state = static_cast<PF_Handle>(extra->input->pre_render_data);
            if (!frame_state) {
                // Nothing prepared: the input passes through unchanged.
                CopyInputIntoOutput(input, output, depth);
            } else {
                SuiteHolder suites(in_data->pica_basicP);
                const auto* handles = HandleSuite(suites);
                if (auto* frame = static_cast<FrameState*>(handles->host_lock_handle(frame_state))) {
                    const bool copy = frame->background == BackgroundMode_InputLayer;
                    RunFramePass(IterateSuite(suites), copy ? PassCopyInput : PassClear, input, output, depth, false);
                    RenderLockedFrame(suites, *handles, frame, output, depth, true, output->origin_x,
                                      output->origin_y);
                    handles->host_unlock_handle(frame_state);
                } else {
                    // A frame state that cannot be locked draws nothing.
                    ClearWorld(output, depth);
                }
            }
        }
    }
    return err;
}

PF_Err LegacyRender(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    if (!in_data || !output) return PF_Err_BAD_CALLBACK_PARAM;
    const int16_t depth = (output->world_flags & PF_WorldFlag_DEEP) ? 16 : 8;
    // The suites come first, so that a refused one leaves nothing behind.
    SuiteHolder suites(in_data->pica_basicP);
    const auto* handles = HandleSuite(suites);
    PF_Handle frame_state = nullptr;
    if (PF_Err err = PrepareFrame(in_data, depth, &frame_state)) return err;
    if (!frame_state) return PF_Err_NONE;
    // The frame state and every buffer it holds are freed on every path out.
    struct Release {
        const PF_HandleSuite2* handles;
        PF_Handle frame_state;
        ~Release() { ReleaseFrameState(*handles, frame_state); }
    } release{handles, frame_state};

    auto* frame = static_cast<FrameState*>(handles->host_lock_handle(frame_state));
    if (!frame) return PF_Err_NONE;
    struct Unlock {
        const PF_HandleSuite2* handles;
        PF_Handle frame_state;
        ~Unlock() { handles->host_unlock_handle(frame_state); }
    } unlock{handles, frame_state};

    PF_Err result = PF_Err_NONE;
    if (frame->background == BackgroundMode_InputLayer) {
        // A failed copy is the command's answer, yet the particles are drawn.
        const auto* transform =
            AcquireSuite<PF_WorldTransformSuite1>(suites, kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
        PF_EffectWorld* layer = (params && params[0]) ? &params[0]->u.ld : nullptr;
        result = layer ? transform->copy(in_data->effect_ref, layer, output, nullptr, nullptr)
                       : PF_Err_BAD_CALLBACK_PARAM;
    } else {
        RunFramePass(IterateSuite(suites), PassClear, nullptr, output, depth, false);
    }
    RenderLockedFrame(suites, *handles, frame, output, depth, false, 0, 0);
    return result;
}
