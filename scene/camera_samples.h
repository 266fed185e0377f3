// How the frame is seen: the shutter, how many camera samples it is cut into
// and at which host times, the composition camera read at each of them, and
// the camera's depth of field.
//
// Sections:
//   1. Shutter and camera sample count
//   2. Sample times
//   3. Reading the composition camera
//   4. Depth of field
//   5. Motion blur and timing fields of the frame state
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_stream_suites.h"
#include "platform/aegp_types.h"
#include "scene/camera.h"
#include "scene/camera_reads.h"
#include "scene/emitter_records.h"

struct FrameState;

// --- 1. Shutter and camera sample count ---------------------------------------------------

constexpr int32_t kMaxMotionBlurSegments = 64;
constexpr int32_t kRodOrTextureSegments = 16;  // segments whenever a used look is a rod or textured

// The shutter in host time units, relative to the frame time.
struct Shutter {
    double duration;      // 0 without motion blur
    double phase;         // frame time to shutter open
    double start_offset;  // min(phase, 0)
    double end_offset;    // max(duration + phase, 0)
};

// With "Motion Blur" on and a shutter angle above 0: duration = angle × time
// step and phase = phase × time step (angle and phase as fractions of a
// frame); otherwise no shutter at all.
Shutter ComputeShutter(uint8_t motion_blur_on, double angle_fraction, double phase_fraction, int32_t time_step);

struct CameraSampling {
    int32_t segments;  // 0 without a shutter
    int32_t count;     // camera records: 1, 17 or segments + 1
};

// Whether a look used by some active emitter asks for the rod and texture
// sampling: a Rod ("Particle Shape" 2), or a look that is not a Rod with its
// "Texture Layer" set.
uint8_t RodOrTextureUsed(const uint8_t look_used[kEmitterSlots], const int32_t particle_shape[kEmitterSlots],
                         const uint8_t texture_layer_set[kEmitterSlots]);

// One sample without a shutter; 16 segments when a used look is a rod or has
// a texture layer (whatever "Motion Blur Segments" holds); otherwise "Motion
// Blur Segments" clamped to 1..64.
CameraSampling CameraSampleCount(double shutter_duration, uint8_t rod_or_texture_used, int32_t motion_blur_segments);

// --- 2. Sample times -------------------------------------------------------------------------

// The sub-division of host time units in which samples are asked for: tc =
// (time step + 255) / time step, at least 1, halved while tc ≥ 2 and the
// shutter's span (|start| + frame time + end) × tc passes 1e9.
int32_t CameraTimeBase(int32_t time_step, double shutter_start_offset, double frame_time, double shutter_end_offset);

// Sample i's time in units of time scale × tc: the frame time alone for one
// sample, else the point i / segments of the way through the shutter; rounded
// to the nearest unit (halves up). The value is held to the 32-bit range.
A_Time CameraSampleTime(int32_t index, const CameraSampling& sampling, const Shutter& shutter, double frame_time,
                        double time_scale, int32_t tc);

// --- 3. Reading the composition camera ----------------------------------------------------------

// The effect's time as composition time. The host's answer is not checked: a
// failed conversion leaves the time zero. Throws 516 without the "AEGP PF
// Interface Suite".
A_Time EffectCompTime(SuiteHolder& suites, PF_ProgPtr effect_ref, A_long time, A_u_long time_scale);

// Fills sampling.count camera records (zeroed by the caller: a sample the host
// cannot give stays without a camera) with ReadEffectCamera at their sample times.
void SampleCameras(SuiteHolder& suites, PF_ProgPtr effect_ref, const CameraSampling& sampling,
                   const Shutter& shutter, double frame_time, double time_scale, int32_t time_step,
                   CameraRecord* records);

// --- 4. Depth of field -------------------------------------------------------------------------

struct CameraDepthOfField {
    uint8_t on;
    float aperture;   // half the camera's aperture
    float blur;       // blur level in percent / 1000
    float focus;      // focus distance
    float max_blur;   // the larger side of the image plane
};

// What the camera layer's streams gave: depth of field on, focus distance,
// aperture and blur level (percent).
struct CameraLensValues {
    double depth_of_field;
    double focus_distance;
    double aperture;
    double blur_level;
};

// Depth of field from the camera's lens: on when its depth of field is on, the
// aperture is above 0 and the blur level above 0; otherwise all zero.
CameraDepthOfField DepthOfFieldFromLens(const CameraLensValues& lens, const CameraRecord& record0);

// The camera's depth of field for the frame, asked only when "Depth of Field"
// is on and camera record 0 is valid with a zoom above 0. No camera layer or
// any host error: off. A suite the host refuses switches it off too (the
// failure is caught here); nothing is left acquired but the holder's suites.
CameraDepthOfField GatherDepthOfField(SuiteHolder& suites, PF_ProgPtr effect_ref, AEGP_PluginID plugin_id,
                                const A_Time& comp_time, uint8_t depth_of_field_param, const CameraRecord& record0);

// Reads one layer stream's value at a composition time, without expressions,
// disposing the stream and its value. False on any host error.
bool ReadLayerStreamValue(const AEGP_StreamSuite10& streams, AEGP_PluginID plugin_id, AEGP_LayerH layer,
                          A_long stream, const A_Time& comp_time, AEGP_StreamVal2* value);

// --- 5. Motion blur and timing fields ----------------------------------------------------------

// Writes motion_blur, motion_blur_segments (clamped to 1..64), shutter_phase
// and shutter_duration (0 without motion blur), the frame timing fields, the
// downsample factors and camera_sample_count.
void FillMotionBlurFields(const FrameTiming& timing, const Shutter& shutter, int32_t motion_blur_segments,
                          uint8_t time_remapped, const CameraSampling& sampling, FrameState* frame);
