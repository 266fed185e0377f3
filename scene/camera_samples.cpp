// Shutter, camera samples and depth of field (see camera_samples.h).
#include "scene/camera_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/suites.h"
#include "scene/frame_state.h"

// --- Shutter and sample count ----------------------------------------------------------------

Shutter ComputeShutter(uint8_t motion_blur_on, double angle_fraction, double phase_fraction, int32_t time_step)
{
    // Everything starts at zero, so without blur, or with an angle of 0 or less, both offsets come
    // out 0 as well.
    Shutter s{};
    if (motion_blur_on && angle_fraction > 0.0) {
        s.duration = angle_fraction * double(time_step);
        s.phase = phase_fraction * double(time_step);
    }
    // The offsets bound a span that always includes the frame time. With step 100, angle 0.5 and
    // phase −0.25, duration is 50 and the span runs from −25 to 25; with phase +0.25 it runs from
    // 0 to 75, although the shutter opens at 25.
    s.start_offset = std::min(s.phase, 0.0);
    s.end_offset = std::max(s.duration + s.phase, 0.0);
    return s;
}

uint8_t RodOrTextureUsed(const uint8_t look_used[kEmitterSlots], const int32_t particle_shape[kEmitterSlots],
                         const uint8_t texture_layer_set[kEmitterSlots])
{
    for (int32_t i = 0; i < kEmitterSlots; ++i) {
        // One qualifying look decides for the whole frame; slots not in use are passed over
        // whatever they hold.
        if (look_used[i] && (particle_shape[i] == 2 || texture_layer_set[i])) return 1;
    }
    return 0;
}

CameraSampling CameraSampleCount(double shutter_duration, uint8_t rod_or_texture_used, int32_t motion_blur_segments)
{
    // The negated test also sends a NaN duration to the single sample.
    if (!(shutter_duration > 0.0)) return {0, 1};
    if (rod_or_texture_used) return {kRodOrTextureSegments, kRodOrTextureSegments + 1};
    // Records sit on segment boundaries, so there is one more of them than segments and both
    // shutter ends are sampled. A setting of 0 gives 1 segment and 2 records; 100 gives 64 and 65.
    const int32_t segments = std::clamp(motion_blur_segments, 1, kMaxMotionBlurSegments);
    return {segments, segments + 1};
}

// --- Sample times ----------------------------------------------------------------------------

int32_t CameraTimeBase(int32_t time_step, double shutter_start_offset, double frame_time, double shutter_end_offset)
{
    const int32_t step = std::max(time_step, 1);
    // Small steps are divided finely and large ones not at all: step 1 gives 256, step 100 gives
    // 3, and 256 or more gives 1.
    int32_t tc = std::max((step + 255) / step, 1);
    // Staying under 1e9 keeps sample values within a signed 32-bit time value. A span of 1e7 with
    // tc = 256 is halved twice, to 64.
    const double span = std::fabs(shutter_start_offset) + frame_time + shutter_end_offset;
    while (tc >= 2 && span * tc > 1e9) tc /= 2;
    return tc;
}

A_Time CameraSampleTime(int32_t index, const CameraSampling& sampling, const Shutter& shutter, double frame_time,
                        double time_scale, int32_t tc)
{
    double t = frame_time;
    if (sampling.count > 1) {
        // Index 0 is shutter open and index = segments is shutter close. With frame time 1000,
        // duration 50, phase −25 and 16 segments, index 8 falls on 1000 exactly.
        const double f = double(index) / double(std::max(sampling.segments, 1));
        t = f * shutter.duration + shutter.phase + frame_time;
    }
    // Far-off times are held to what a host time value can carry.
    const double units = std::clamp(std::floor(t * tc + 0.5), -2147483648.0, 2147483647.0);
    // Value and scale are both multiplied by tc, so the time in seconds stays the same while the
    // rounding gets finer. The lower bound keeps the denominator from being zero.
    const double scale = std::clamp(time_scale * tc, 1.0, 4294967295.0);
    return A_Time{A_long(units), A_u_long(scale)};
}

// --- Reading the composition camera ----------------------------------------------------------

A_Time EffectCompTime(SuiteHolder& suites, PF_ProgPtr effect_ref, A_long time, A_u_long time_scale)
{
    const AEGP_PFInterfaceSuite1* pf = PFInterfaceSuite(suites);
    A_Time comp{0, time_scale};
    pf->AEGP_ConvertEffectToCompTime(effect_ref, time, time_scale, &comp);
    return comp;
}

void SampleCameras(SuiteHolder& suites, PF_ProgPtr effect_ref, const CameraSampling& sampling,
                   const Shutter& shutter, double frame_time, double time_scale, int32_t time_step,
                   CameraRecord* records)
{
    // One tc serves the whole loop, so all samples share a scale.
    const int32_t tc = CameraTimeBase(time_step, shutter.start_offset, frame_time, shutter.end_offset);
    for (int32_t i = 0; i < sampling.count; ++i) {
        const A_Time t = CameraSampleTime(i, sampling, shutter, frame_time, time_scale, tc);
        // The result is ignored on purpose of the zeroed record: a failed sample keeps valid = 0,
        // and LerpCameraRecords then falls back on its neighbour.
        ReadEffectCamera(suites, effect_ref, t.value, t.scale, &records[i]);
    }
}

// --- Depth of field --------------------------------------------------------------------------

CameraDepthOfField DepthOfFieldFromLens(const CameraLensValues& lens, const CameraRecord& record0)
{
    CameraDepthOfField dof{};
    if (lens.depth_of_field != 0.0 && lens.aperture > 0.0 && lens.blur_level / 100.0 > 0.0) {
        dof.on = 1;
        dof.focus = float(lens.focus_distance);
        // The limit comes from the first camera sample and holds for the whole frame, even if the
        // plane size changes during the shutter.
        dof.max_blur = std::max(record0.plane_width, record0.plane_height);
        dof.aperture = float(lens.aperture * 0.5);
        // A blur level of 100 percent becomes 0.1, the factor ProjectPoint multiplies by the zoom.
        dof.blur = float(lens.blur_level / 1000.0);
    }
    return dof;
}

bool ReadLayerStreamValue(const AEGP_StreamSuite10& streams, AEGP_PluginID plugin_id, AEGP_LayerH layer,
                          A_long stream, const A_Time& comp_time, AEGP_StreamVal2* value)
{
    AEGP_StreamRefH ref = nullptr;
    if (streams.AEGP_GetNewLayerStream(plugin_id, layer, stream, &ref) != 0 || !ref) return false;
    AEGP_StreamValue2 v{};
    const bool read = streams.AEGP_GetNewStreamValue(plugin_id, ref, AEGP_LTimeMode_CompTime, &comp_time, 0, &v) == 0;
    if (read) {
        *value = v.val;
        // The value is copied out first and disposed only if it was read; the stream reference is
        // released on either outcome.
        streams.AEGP_DisposeStreamValue(&v);
    }
    streams.AEGP_DisposeStream(ref);
    return read;
}

CameraDepthOfField GatherDepthOfField(SuiteHolder& suites, PF_ProgPtr effect_ref, AEGP_PluginID plugin_id,
                                const A_Time& comp_time, uint8_t depth_of_field_param, const CameraRecord& record0)
{
    if (!depth_of_field_param || !record0.valid || !(record0.zoom > 0.0)) return {};
    // Only PF_Err is turned into "off"; an exception of another type passes through to the caller.
    try {
        const AEGP_PFInterfaceSuite1* pf = PFInterfaceSuite(suites);
        AEGP_LayerH camera = nullptr;
        if (pf->AEGP_GetEffectCamera(effect_ref, &comp_time, &camera) != 0 || !camera) return {};
        const auto* streams = StreamSuite(suites);
        // The order must match the fields of CameraLensValues, because the values are handed over
        // by index below.
        const A_long lens_streams[4] = {AEGP_LayerStream_DEPTH_OF_FIELD, AEGP_LayerStream_FOCUS_DISTANCE,
                                        AEGP_LayerStream_APERTURE, AEGP_LayerStream_BLUR_LEVEL};
        double values[4] = {};
        for (int k = 0; k < 4; ++k) {
            AEGP_StreamVal2 v{};
            // One unreadable stream switches the effect off entirely, so a partly filled lens is
            // never used.
            if (!ReadLayerStreamValue(*streams, plugin_id, camera, lens_streams[k], comp_time, &v)) return {};
            values[k] = v.one_d;
        }
        return DepthOfFieldFromLens(CameraLensValues{values[0], values[1], values[2], values[3]}, record0);
    } catch (PF_Err) {
        return {};
    }
}

// --- Motion blur and timing fields -----------------------------------------------------------

void FillMotionBlurFields(const FrameTiming& timing, const Shutter& shutter, int32_t motion_blur_segments,
                          uint8_t time_remapped, const CameraSampling& sampling, FrameState* frame)
{
    // The flag follows the computed shutter, so motion blur switched on with a zero angle still
    // counts as off.
    frame->motion_blur = shutter.duration > 0.0 ? 1 : 0;
    // This keeps the clamped setting even where sampling ignored it: with 40 segments and a rod in
    // use, the field holds 40 while camera_sample_count is 17.
    frame->motion_blur_segments = std::clamp(motion_blur_segments, 1, kMaxMotionBlurSegments);
    frame->shutter_phase = frame->motion_blur ? shutter.phase : 0.0;
    frame->shutter_duration = frame->motion_blur ? shutter.duration : 0.0;
    frame->frame_time = timing.current_time;
    frame->time_scale = timing.time_scale;
    frame->time_step = std::max(timing.time_step, 1);
    frame->time_remapped = time_remapped ? 1 : 0;
    frame->time_multiplier = timing.time_multiplier;
    frame->downsample_x = timing.downsample_x;
    frame->downsample_y = timing.downsample_y;
    frame->camera_sample_count = sampling.count;
}
