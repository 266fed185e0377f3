// Rods: a look whose shape is Rod draws each particle as a thin tube, a
// polyline of up to 16 capsules through the particle's centre along its U
// axis, optionally wiggling, whose radius and depth-of-field blur follow the
// perspective at each end.
//
// Index
//   - RodShape and the rod's inputs
//   - RodParameters: per-particle rod values
//   - BuildRodCapsules: the screen geometry of one rod at one instant
//   - MotionBlurSampleCount: sub-samples a rod needs over the shutter
#pragma once

#include <cstdint>

#include "render/rod_capsules.h"
#include "scene/camera.h"

// Per-particle rod values, all f32.
struct RodShape {
    float length;     // world units
    float bend;       // amplitude in world units; 0 for a straight rod
    float wave_a;     // 0.5..1.5
    float wave_b;     // 1.5..3
    float phase_v1, phase_v2, phase_w1, phase_w2;  // each in [0, 1)
};
static_assert(sizeof(RodShape) == 32);

struct FrameState;
struct LookBlock;
struct LookDrawContext;

// The frame's values a rod reads.
struct RodFrame {
    uint32_t seed;
    ProjectionSettings projection;  // near, far and depth of field
    float downsample_x, downsample_y;
};

// The look's rod values, from its look block and drawing context.
struct RodLook {
    int32_t segments;          // "Rod Segments", 1..16
    float length_factor;       // rod length over the particle's size (a radius)
    float length_variation;    // value / 100, >= 0
    float bend;                // "Rod Bend" / 100, >= 0
    float bend_variation;      // value / 100, >= 0
    float bend_evolution;      // as entered, cycles per second
    uint8_t no_rotation;       // the context's flag
    float spin[3];             // the context's spin, radians per second
    int32_t origin_x, origin_y;
};

// The rod values of a frame state.
RodFrame RodFrameOf(const FrameState& frame);

// The rod values of a look block and its drawing context.
RodLook RodLookOf(const LookBlock& look, const LookDrawContext& context);

// The rod of one particle of the given size (a radius in world units).
RodShape RodParameters(const RodFrame& frame, const RodLook& look, uint32_t particle_id, float size);

// Fills `strip` with the rod centred at `centre` (the view point of the
// particle's position) at particle time tau (seconds), with the particle's
// orthonormal axes U, V, W = U x V in world space (in the image plane with
// face camera). Segments are clipped to the depth window max(0.001, Near,
// zoom/1024)..Far. Returns false when no segment survives; the strip then has
// no segments.
bool BuildRodCapsules(const RodFrame& frame, const RodLook& look, const ViewPoint& centre, const RodShape& shape,
                      const float u[3], const float v[3], const float w[3], bool face_camera, float size, float tau,
                      float weight, CapsuleStrip* strip);

// Motion-blur sub-samples for a rod seen at (x0, y0) with screen size s0 at
// shutter open and (x1, y1), s1 at close (composition pixels), over
// `shutter_seconds`: 1..32, 32 when either end is not visible.
int MotionBlurSampleCount(const RodFrame& frame, const RodLook& look, const RodShape& shape, float size,
                          bool visible0, bool visible1, float x0, float y0, float s0, float x1, float y1, float s1,
                          float shutter_seconds);
