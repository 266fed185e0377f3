// Builders of the render walk's records and the deferred draw list layout.
#include "render/render_walk.h"

#include <algorithm>
#include <cmath>

#include "render/pixel_traits.h"
#include "scene/camera_samples.h"
#include "scene/draw_list_sizing.h"
#include "scene/frame_state.h"
#include "scene/look_block.h"

// The frame's list is sized before the renderer runs, by the item's size.
static_assert(sizeof(DrawItem) == kDrawItemBytes);

// Lays the regions end to end from offset 0, each starting where the previous one stops. No
// padding is needed because every element is a multiple of 4 bytes and needs only 4-byte
// alignment. Capacity 1000 puts order at 76000 and histogram at 80000, and ends at 342148 without
// shadows. With them, the opacity map starts at 342148, the shadow factors at 604292, and the
// total is 620292.
DeferredDrawListLayout DrawListLayout(int32_t capacity, bool shadows)
{
    // Widened to 64 bits before multiplying, so the byte counts below are not computed in 32-bit
    // arithmetic.
    const int64_t n = std::max<int64_t>(0, capacity);
    DeferredDrawListLayout l{};
    l.items = 0;
    l.order = l.items + n * int64_t(sizeof(DrawItem));
    l.histogram = l.order + n * int64_t(sizeof(int32_t));
    int64_t end = l.histogram + int64_t(DrawListHistogramSize) * int64_t(sizeof(int32_t));
    l.opacity_map = -1;
    l.shadow_factors = -1;
    // The shadow regions come last, so the first three offsets are the same with or without them.
    if (shadows) {
        l.opacity_map = end;
        end += int64_t(ShadowMapSide) * ShadowMapSide * int64_t(sizeof(float));
        l.shadow_factors = end;
        end += n * DrawListShadowColumns * int64_t(sizeof(float));
    }
    l.total_bytes = end;
    return l;
}

// Capacity and shadows must match the values the buffer was sized with: the offsets are recomputed
// here, and nothing checks them against the buffer's real size.
DeferredDrawList DrawListRegions(void* buffer, int32_t capacity, bool shadows)
{
    DeferredDrawList list{};
    // All pointers stay null and the capacity 0, so a caller can test items to see whether there
    // is a list.
    if (buffer == nullptr) return list;
    const DeferredDrawListLayout l = DrawListLayout(capacity, shadows);
    char* base = static_cast<char*>(buffer);
    list.items = reinterpret_cast<DrawItem*>(base + l.items);
    list.order = reinterpret_cast<int32_t*>(base + l.order);
    list.histogram = reinterpret_cast<int32_t*>(base + l.histogram);
    if (shadows) {
        list.opacity_map = reinterpret_cast<float*>(base + l.opacity_map);
        list.shadow_factors = reinterpret_cast<float*>(base + l.shadow_factors);
    }
    list.capacity = std::max<int32_t>(0, capacity);
    return list;
}

// Pure computation on its inputs; the world, atlas and occluders are borrowed pointers that must
// outlive the context. The rows field stays null, meaning all rows, until a caller narrows it.
LookDrawContext BuildLookDrawContext(const LookContextInputs& look, const LookFrameInputs& frame, const float* atlas)
{
    LookDrawContext c{};
    c.world = frame.world;
    c.atlas = atlas;
    c.bit_depth = frame.bit_depth;
    c.origin_x = frame.origin_x;
    c.origin_y = frame.origin_y;

    // Colour: the look's "Color", or stop 0 of a gradient that is one colour.
    c.colour8 = look.colour;
    // Integer scaling from 0..255 to 0..32768, rounding down: 255 gives 32768 and 128 gives 16448.
    // Alpha is set to full here and in the float form, while colour8 keeps the look's own alpha
    // byte.
    c.colour16 = PF_Pixel16{32768, A_u_short(look.colour.red * 32768 / 255), A_u_short(look.colour.green * 32768 / 255),
                            A_u_short(look.colour.blue * 32768 / 255)};
    c.colour_f = PF_PixelFloat{1.0f, look.colour.red / 255.0f, look.colour.green / 255.0f, look.colour.blue / 255.0f};
    const bool gradient_source = look.colour_source == ColourGradientByAge ||
                                 look.colour_source == ColourGradientRandom ||
                                 look.colour_source == ColourGradientByDepth;
    // Replaces only red, green and blue in all three forms; the alphas set above remain. A
    // gradient whose stops differ keeps "Color" here.
    if (gradient_source && look.gradient_constant) {
        using T16 = PixelTraits<PF_Pixel16>;
        using T8 = PixelTraits<PF_Pixel8>;
        const float* s = look.gradient_stop0;
        c.colour_f.red = s[0];
        c.colour_f.green = s[1];
        c.colour_f.blue = s[2];
        c.colour16.red = T16::FromFloat(s[0]);
        c.colour16.green = T16::FromFloat(s[1]);
        c.colour16.blue = T16::FromFloat(s[2]);
        c.colour8.red = T8::FromFloat(s[0]);
        c.colour8.green = T8::FromFloat(s[1]);
        c.colour8.blue = T8::FromFloat(s[2]);
    }

    // A zero or negative factor counts as 1, which keeps the divisions below defined. A width of
    // 1920 gives a centre of 960 at factor 1 and 1920 at factor 0.5.
    const float dx = frame.downsample_x > 0.0f ? frame.downsample_x : 1.0f;
    const float dy = frame.downsample_y > 0.0f ? frame.downsample_y : 1.0f;
    c.centre_x = float(frame.output_width) / (2.0f * dx);
    c.centre_y = float(frame.output_height) / (2.0f * dy);

    const bool rod = look.shape == LookShapeRod;
    c.rod = rod ? 1 : 0;
    // Every atlas dimension must be positive as well as the pointer non-null, so a look flagged as
    // textured has texels to read. Rods are never textured.
    c.textured = (!rod && atlas != nullptr && look.frame_count > 0 && look.tile_width > 0 && look.tile_height > 0 &&
                  look.mip_levels > 0 && look.texels_per_cell > 0)
                     ? 1
                     : 0;
    // Differs from plain untextured: the look asked for a texture but has no usable atlas.
    c.texture_missing = (!rod && look.texture_flag && !c.textured) ? 1 : 0;
    c.texels_per_cell = look.texels_per_cell;
    c.cell_count = std::max(1, look.grid_columns * look.grid_rows);
    c.falloff_mode = (look.shape == LookShapeDisc && !look.override_shape) ? LookFalloff_Round : LookFalloff_Square;
    c.frame_count = look.frame_count;
    // Widened before multiplying; a 4 x 2 grid with 1000 texels per cell gives 8000 per frame.
    c.texels_per_frame = int64_t(c.cell_count) * look.texels_per_cell;
    c.rod_length_factor = look.rod_length_factor;

    const float* r = look.rotate;
    const float* s = look.spin;
    // Exact comparisons with zero, so even a tiny angle takes the general path. Whenever this flag
    // is set, in_plane_rotation below is set too.
    c.no_rotation = (r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f && s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f &&
                     look.angle_variation == 0.0f)
                        ? 1
                        : 0;
    // Angle variation rules out the in-plane case unless the look faces the camera.
    c.in_plane_rotation = (r[0] == 0.0f && r[1] == 0.0f && s[0] == 0.0f && s[1] == 0.0f &&
                           (look.angle_variation == 0.0f || look.face_camera))
                              ? 1
                              : 0;
    c.face_camera = look.face_camera ? 1 : 0;
    c.spin[0] = look.face_camera ? 0.0f : s[0];
    c.spin[1] = look.face_camera ? 0.0f : s[1];
    c.spin[2] = s[2];

    // Cell aspect: the longer side of the tile is 1.
    const float w = float(look.tile_width), h = float(look.tile_height);
    // A 200 x 100 tile gives 1 and 0.5, a 100 x 200 tile 0.5 and 1. A side below 1 gives 1 for
    // both, so an absent texture yields a square cell and no division by zero.
    if (w < h) {
        c.cell_aspect_x = w < 1.0f ? 1.0f : w / h;
        c.cell_aspect_y = 1.0f;
    } else {
        c.cell_aspect_x = 1.0f;
        c.cell_aspect_y = h < 1.0f ? 1.0f : h / w;
    }

    c.motion_blur = FrameMotionBlur(frame.motion_blur, frame.shutter_duration, frame.camera_count) ? 1 : 0;
    // Segments join neighbouring camera samples, so 5 samples give 4, subject to the cap. Motion
    // blur requires at least two samples, so the result is not below 1.
    c.blur_segments = c.motion_blur ? std::min(frame.camera_count - 1, kMaxMotionBlurSegments) : 1;
    // The context carries no count, so a non-null pointer has to mean at least one occluder.
    c.occluders = frame.occluder_count >= 1 ? frame.occluders : nullptr;
    return c;
}

LookContextInputs LookContextInputsOf(const LookBlock& look)
{
    const LookTextureRecord& t = look.texture;
    LookContextInputs in{};
    in.shape = t.shape;
    in.override_shape = t.override_shape;
    in.texture_flag = t.texture;
    in.frame_count = t.frames_kept;
    in.tile_width = t.tile_width;
    in.tile_height = t.tile_height;
    in.mip_levels = t.mips.levels;
    in.texels_per_cell = t.mips.texels_per_cell;
    in.grid_columns = t.columns;
    in.grid_rows = t.rows;
    // The look's colour array is stored alpha first, matching the pixel's field order.
    in.colour = PF_Pixel8{look.colour[0], look.colour[1], look.colour[2], look.colour[3]};
    in.colour_source = look.colour_source;
    in.gradient_constant = look.gradient_one_colour;
    in.gradient_stop0[0] = look.gradient.red[0];
    in.gradient_stop0[1] = look.gradient.green[0];
    in.gradient_stop0[2] = look.gradient.blue[0];
    for (int k = 0; k < 3; ++k) {
        in.rotate[k] = look.rotate[k];
        in.spin[k] = look.spin[k];
    }
    in.angle_variation = look.angle_variation;
    in.face_camera = look.face_camera;
    in.rod_length_factor = look.rod_length_factor;
    return in;
}

LookFrameInputs LookFrameInputsOf(const FrameState& frame, PF_EffectWorld* world, int16_t bit_depth, int32_t origin_x,
                                  int32_t origin_y, int32_t output_width, int32_t output_height)
{
    LookFrameInputs in{};
    in.world = world;
    in.bit_depth = bit_depth;
    in.origin_x = origin_x;
    in.origin_y = origin_y;
    in.output_width = output_width;
    in.output_height = output_height;
    in.downsample_x = frame.downsample_x;
    in.downsample_y = frame.downsample_y;
    in.motion_blur = frame.motion_blur;
    in.shutter_duration = frame.shutter_duration;
    in.camera_count = frame.camera_sample_count;
    // Points at the frame state's own records, so the frame state must stay locked while contexts
    // built from these inputs are in use.
    in.occluders = frame.occluders;
    in.occluder_count = frame.occluder_count;
    return in;
}

void BuildLookDrawContexts(const FrameState& frame, const LookFrameInputs& inputs, const float* const atlases[4],
                           LookDrawContext contexts[4])
{
    // Both arrays have four entries, so kLookSlots must not exceed 4.
    for (int k = 0; k < kLookSlots; ++k)
        contexts[k] = BuildLookDrawContext(LookContextInputsOf(frame.looks[k]), inputs, atlases[k]);
}

// With frame time 100, scale 25, phase -0.25 and duration 0.5, the relative range is -0.25 to
// 0.25, and the open, frame and close times are 3.99, 4 and 4.01 seconds.
WalkShutter ComputeWalkShutter(double frame_time, double time_scale, double shutter_phase, double shutter_duration,
                               bool motion_blur, int32_t camera_count)
{
    WalkShutter w{};
    w.motion_blur = FrameMotionBlur(motion_blur, shutter_duration, camera_count) ? 1 : 0;
    if (w.motion_blur) {
        // Clamping against 0 keeps the frame time itself inside the range: phase 0.1 with duration
        // 0.5 gives 0 to 0.6, not 0.1 to 0.6.
        w.shutter_lo = std::min(shutter_phase, 0.0);
        w.shutter_hi = std::max(shutter_phase + shutter_duration, 0.0);
    }
    const double scale = time_scale > 0.0 ? time_scale : 1.0;
    w.frame_seconds = frame_time / scale;
    w.open_seconds = w.frame_seconds;
    w.close_seconds = w.frame_seconds;
    // Depends on the duration alone, so open and close can differ from the frame time even when
    // motion blur is off. Without a duration all three are equal.
    if (shutter_duration > 0.0) {
        w.open_seconds = (frame_time + shutter_phase) / scale;
        w.close_seconds = (frame_time + shutter_phase + shutter_duration) / scale;
    }
    return w;
}
