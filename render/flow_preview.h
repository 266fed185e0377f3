// Flow-field preview: instead of the particles, the frame shows a flow
// field's vector at every output pixel, sampled on a plane that faces the
// camera through the first emitter (or the composition centre), coded as a
// colour: r, g, b = clamp(s · k + 0.5, 0, 1), alpha full. A still field is
// mid-grey; a vector of length 1/(2k) along an axis saturates that channel.
#pragma once

#include <cstdint>

#include "flow/flow_field.h"
#include "platform/ae_effect.h"
#include "scene/camera.h"
#include "scene/frame_state.h"

// The fluid's velocity as the simulation sees it, at a world point (comp
// pixels) and a time in seconds; `context` is the caller's sampling context
// (frame state, particle id 0, no still point, the flow-around query and
// world flow when they apply, jitter off).
typedef void (*FieldPreviewVelocityFn)(const void* context, const float p[3], double time, float velocity[3]);

// How the preview asks the fluid for its velocity.
struct FieldPreviewFluid {
    FieldPreviewVelocityFn velocity;
    const void* context;
};

// Draws the preview of `block` over the whole output world at bit depth 8,
// 16 or 32 (any other depth is written as 8 bits); origin x, y place the
// world's first pixel in downsampled layer pixels.
//   - Displacement: `fluid` null; the colour scale is 0.5 / strength (0 when
//     the strength is not above 0, and then the field is not sampled); the
//     Legacy model (1) is the closed-form sine displacement, any other model
//     is sampled with SampleFlowField; `added` and `colour_scale` are not used.
//   - Fluid: `fluid` given; the vector is the fluid's velocity when the frame
//     moves particles through stepped paths (`fluid_stepped`), else zero, plus
//     `added` (null counts as zero), scaled by `colour_scale`.
// Nothing is drawn without a world, its pixels or at least one row.
void RenderFieldPreview(const FrameState& frame, const FlowFieldBlock& block, const CameraRecord* cameras,
                        PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y,
                        const FieldPreviewFluid* fluid, const float added[3], float colour_scale);
