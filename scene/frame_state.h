// The frame state: everything one frame needs, in one host memory handle.
// A fixed part of 28,752 bytes is followed by variable arrays whose sizes
// depend on the frame; every array is found through a 64-bit byte offset,
// counted from the start of the record and stored in the fixed part, so the
// record holds no pointers into itself, stays valid when the host moves the
// handle and can be hashed as it stands. Larger buffers (texture atlases,
// occluder maps, distance grids, emission maps, the deferred draw list) live
// in handles of their own whose values the record holds.
//
// Sections:
//   1. FrameState: the fixed part
//   2. Layout of the variable part from the frame's counts
//   3. Typed access to the arrays of a locked record
//   4. Allocation and release
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "flow/flow_field.h"
#include "platform/pf_suites.h"
#include "records/curve_record.h"
#include "scene/camera.h"
#include "scene/distance_grid.h"
#include "scene/emitter_records.h"
#include "scene/look_block.h"
#include "scene/occluder_map.h"
#include "scene/shading_light.h"
#include "scene/transform.h"
#include "scene/zones.h"

// --- 1. FrameState ------------------------------------------------------------------------

constexpr size_t kFrameStateFixedBytes = 28752;
constexpr int32_t kColliderShutterSamples = 3;   // transform samples per collider record: open, frame, close
constexpr size_t kLayerSampleBytes = 92;        // one layer sample of an emitter per step
constexpr int32_t kFrameStateHandles = 22;      // buffer handles the record owns

// The fixed part. Fields are in the order the frame's regions are filled;
// every byte not used by a field is zero (the record is zeroed when allocated).
struct FrameState {
    // World transform.
    uint8_t world_active;            // a world value is not 0, or the world moves within the shutter
    double world_position[3];        // "World X/Y/Z Position" at the frame time
    float world_rotation[3];         // radians
    uint8_t world_moves;             // open and close differ
    float world_rotation_open[3];
    float world_rotation_close[3];
    double world_position_open[3];
    double world_position_close[3];

    // Flow fields.
    float legacy_strength;           // ≥ 0
    float legacy_scale;              // ≥ 1
    float legacy_evolution;          // ≥ 0
    int32_t legacy_detail;           // 1..6
    FlowFieldBlock displacement_field;  // header (model, strength, particle jitter) and field
    uint8_t displacement_preview;
    uint8_t fluid_preview;
    FlowFieldBlock fluid_field;
    uint8_t fluid_advects;           // the fluid moves particles at evaluation time
    uint8_t fluid_stepped;           // the fluid acts through stepped paths
    uint8_t flow_around_active;
    uint8_t flow_around_callback;    // applied by the stepped velocity callback (not Curl)
    uint32_t flow_around_records;    // bit k: collider record k flows around
    float flow_around_reach;         // ≥ 0
    float flow_vector[3];            // "Flow X/Y/Z"
    int32_t integrator_order;        // 2 or 4
    float max_step;                  // seconds per integration step
    float largest_look_size;

    // Looks.
    LookBlock looks[kLookSlots];

    // Time and camera.
    uint32_t seed;
    double frame_time;               // host units
    double time_scale;               // host units per second
    int32_t time_step;               // host units per frame, ≥ 1
    uint8_t time_remapped;
    double time_multiplier;
    float downsample_x;
    float downsample_y;
    int32_t camera_sample_count;     // CameraRecords at camera_offset
    uint8_t dof_on;
    float dof_aperture;
    float dof_blur;
    float dof_focus;
    float dof_max_blur;
    float far;
    float near;
    CurveRecord visibility_curve;
    CurveTangentTable visibility_table;
    uint8_t visibility_constant;
    float inv_depth_range;
    CurveRecord depth_size_curve;
    CurveTangentTable depth_size_table;
    uint8_t depth_size_constant;

    // Occluders, lighting and compositing.
    int32_t occluder_count;          // 0..8
    OccluderMap occluders[kMaxOccluders];
    uint8_t shading_on;
    float ambient;
    float diffuse;
    float directionality;
    float light_scatter;
    float scatter_term;
    float comp_ambient[3];           // the composition's ambient lights, colour × intensity
    int32_t light_count;             // 0..16
    ShadingLight lights[ShadingLightsMax];
    uint8_t shadows_on;
    int32_t shadow_light_count;      // 0..4
    float shadow_strength;
    uint8_t depth_sort;
    int32_t background;              // 1 "Input Layer", 2 "Black", 3 "Transparent"

    // Zones and colliders.
    int32_t zone_count;              // 0..3
    ZoneRecord zones[kZoneSlots];
    uint8_t zones_change_appearance;
    uint8_t zone_colour_on;
    uint8_t closed_form_needed;
    int32_t collider_count;          // 0..4
    int32_t collider_slots[kColliderSlots];
    ColliderRecord colliders[kColliderRecords];
    TransformSample collider_samples[kColliderRecords][kColliderShutterSamples];
    DistanceGrid layer_grids[kColliderRecords];
    PF_Handle collider_grid_handles[kColliderRecords];
    uint64_t layer_content_hash[kColliderRecords];
    uint8_t collider_animated[kColliderRecords];
    int32_t time_sample_count;       // n
    double time_sample_start;        // seconds
    double time_sample_interval;     // seconds
    int32_t collider_track_samples;  // 1 or 3
    double collider_track_start;     // seconds
    double collider_track_step;      // seconds
    uint8_t collider_sequence[kColliderRecords];
    float sequence_cell_size[kColliderRecords];
    float sequence_max_rate[kColliderRecords];
    int32_t track_sample_count;      // m

    // Draw list and motion blur.
    PF_Handle draw_list_handle;      // null when there is no list
    int32_t draw_list_capacity;      // items, 0 when there is no list
    uint8_t motion_blur;
    int32_t motion_blur_segments;    // 1..64
    double shutter_phase;            // host units from the frame time to shutter open
    double shutter_duration;         // host units

    // Emitters and the offsets of the variable part.
    EmitterSummary emitters[kEmitterSlots];
    uint64_t camera_offset;
    uint64_t collider_samples_offset;
    uint64_t zone_samples_offset;
    uint8_t zone_sampled[kZoneSlots];
    uint64_t track_area_offset;
    uint64_t total_size;             // fixed part and arrays, a multiple of 8

    // Room that keeps the fixed part at its stated size; always zero. When a
    // record above grows or shrinks, this shrinks or grows by as much.
    uint8_t reserved[560];
};
static_assert(sizeof(FrameState) == kFrameStateFixedBytes);
static_assert(sizeof(FrameState) % 8 == 0);
static_assert(offsetof(FrameState, world_position) == 8);
static_assert(offsetof(FrameState, world_position_close) == 96);
static_assert(offsetof(FrameState, legacy_strength) == 120);
static_assert(offsetof(FrameState, displacement_field) == 136);
static_assert(offsetof(FrameState, displacement_preview) == 5952);
static_assert(offsetof(FrameState, fluid_field) == 5956);
static_assert(offsetof(FrameState, fluid_advects) == 11772);
static_assert(offsetof(FrameState, largest_look_size) == 11804);
static_assert(offsetof(FrameState, looks) == 11808);
static_assert(offsetof(FrameState, seed) == 19040);
static_assert(offsetof(FrameState, frame_time) == 19048);
static_assert(offsetof(FrameState, camera_sample_count) == 19088);
static_assert(offsetof(FrameState, visibility_curve) == 19120);
static_assert(offsetof(FrameState, depth_size_curve) == 19656);
static_assert(offsetof(FrameState, occluders) == 20192);
static_assert(offsetof(FrameState, shading_on) == 21344);
static_assert(offsetof(FrameState, lights) == 21384);
static_assert(offsetof(FrameState, background) == 22616);
static_assert(offsetof(FrameState, zones) == 22624);
static_assert(offsetof(FrameState, colliders) == 24752);
static_assert(offsetof(FrameState, collider_samples) == 25512);
static_assert(offsetof(FrameState, layer_grids) == 26232);
static_assert(offsetof(FrameState, collider_grid_handles) == 26632);
static_assert(offsetof(FrameState, track_sample_count) == 26816);
static_assert(offsetof(FrameState, draw_list_handle) == 26824);
static_assert(offsetof(FrameState, shutter_duration) == 26856);
static_assert(offsetof(FrameState, emitters) == 26864);
static_assert(offsetof(FrameState, camera_offset) == 28144);
static_assert(offsetof(FrameState, track_area_offset) == 28176);
static_assert(offsetof(FrameState, total_size) == 28184);
static_assert(offsetof(FrameState, reserved) == 28192);
static_assert(std::is_standard_layout_v<FrameState> && std::is_trivially_copyable_v<FrameState>);

// --- 2. Layout of the variable part ---------------------------------------------------------

// What sizes the variable part.
struct FrameStateCounts {
    int32_t emitter_steps[kEmitterSlots];         // steps of each emitter's grid (0 when none)
    int32_t emitter_lights[kEmitterSlots];        // lights per step of an emitter that emits from lights
    uint8_t emitter_layer_samples[kEmitterSlots]; // the emitter emits from a layer
    int32_t camera_samples;                       // camera_sample_count
    int32_t time_samples;                         // n; below 1: no collider or zone samples
    int32_t track_samples;                        // m; below 1: no track-sample area
};

// Byte offsets from the start of the record, each a multiple of 8.
struct FrameStateLayout {
    uint64_t step_records_offset[kEmitterSlots];
    uint64_t light_records_offset[kEmitterSlots];
    uint64_t layer_samples_offset[kEmitterSlots];
    uint64_t camera_offset;
    uint64_t collider_samples_offset;
    uint64_t zone_samples_offset;
    uint64_t track_area_offset;
    uint64_t total_size;
};

// x taken up to the next multiple of 8.
constexpr uint64_t Align8(uint64_t x) { return (x + 7) & ~uint64_t(7); }

// Bytes of one collider record's slot of the track-sample area: the frame
// grid map i32[m], the frame rates f32[m] and m sequence grid records of 96
// bytes: 2 × (align8(4m) + 48m).
uint64_t TrackSlotBytes(int32_t track_samples);

// The offsets of the arrays, in their fixed order after the fixed part:
// step records (max(1, steps) per emitter), cameras, light records (steps ×
// lights per emitter), layer samples (steps per emitter that has them),
// collider samples (5 × n), zone samples (3 × n), the track-sample area (five
// slots); each begins at the next multiple of 8. Negative counts count as 0.
FrameStateLayout ComputeFrameStateLayout(const FrameStateCounts& counts);

// Stores the emitter arrays' offsets in the summaries (they are copied into
// the record with them).
void SetSummaryOffsets(const FrameStateLayout& layout, EmitterSummary summaries[kEmitterSlots]);

// --- 3. Typed access ------------------------------------------------------------------------

// The array at a stored byte offset of a locked record.
template <class T>
T* FrameStateArrayAt(FrameState* frame, uint64_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(frame) + offset);
}
template <class T>
const T* FrameStateArrayAt(const FrameState* frame, uint64_t offset)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(frame) + offset);
}

EmitterStepRecord* EmitterStepRecordsOf(FrameState* frame, int32_t emitter);
const EmitterStepRecord* EmitterStepRecordsOf(const FrameState* frame, int32_t emitter);
LightRecord* EmitterLightRecordsOf(FrameState* frame, int32_t emitter);
const LightRecord* EmitterLightRecordsOf(const FrameState* frame, int32_t emitter);
// Layer samples are kLayerSampleBytes each.
uint8_t* EmitterLayerSamplesOf(FrameState* frame, int32_t emitter);
const uint8_t* EmitterLayerSamplesOf(const FrameState* frame, int32_t emitter);
CameraRecord* CameraRecordsOf(FrameState* frame);
const CameraRecord* CameraRecordsOf(const FrameState* frame);
// The n per-frame transform samples of collider record k.
TransformSample* ColliderFrameSamplesOf(FrameState* frame, int32_t record);
const TransformSample* ColliderFrameSamplesOf(const FrameState* frame, int32_t record);
// The n per-frame samples of zone slot j.
ZoneSample* ZoneFrameSamplesOf(FrameState* frame, int32_t slot);
const ZoneSample* ZoneFrameSamplesOf(const FrameState* frame, int32_t slot);

// Collider record k's slot of the track-sample area: the area start plus
// k × TrackSlotBytes(m) when m > 0, the area start itself otherwise.
uint8_t* TrackSamplesAt(FrameState* frame, int32_t slot);
const uint8_t* TrackSamplesAt(const FrameState* frame, int32_t slot);

// --- 4. Allocation and release --------------------------------------------------------------

// Allocates a handle of the layout's total size, locks it, zeroes every byte
// (padding included, so two preparations of one frame give the same bytes)
// and stores the offsets and the total size (the emitters' offsets in the
// record's summaries too). On success `*handle` holds the handle, `*frame` the
// locked record, and 0 is returned. A null handle or a failed lock returns 4
// with nothing left allocated and both outputs null.
PF_Err AllocateFrameState(const PF_HandleSuite2& handles, const FrameStateLayout& layout, PF_Handle* handle,
                          FrameState** frame);

// Takes every buffer handle out of the record, setting each to 0: the four
// look texture atlases, the deferred draw list, the four emitters' emission
// maps, the five collider grids and the eight occluder maps. Writes the non-zero
// ones to `out` (room for kFrameStateHandles) and returns their number.
int32_t TakeFrameStateHandles(FrameState* frame, PF_Handle out[kFrameStateHandles]);

// Frees the record and every buffer it holds: locks it, takes its buffer
// handles out, unlocks it, disposes each buffer and then the record. Called
// with the record unlocked. A null handle does nothing; a record that cannot
// be locked is disposed alone.
void ReleaseFrameState(const PF_HandleSuite2& handles, PF_Handle frame_state);

// Owns a frame state while it is being prepared, so that every path out of
// the preparation, a thrown host error included, frees the record and every
// buffer it holds. Hand() gives the record up unlocked instead.
struct FrameStateOwner {
    const PF_HandleSuite2* handles = nullptr;
    PF_Handle handle = nullptr;
    FrameState* locked = nullptr;   // the record while it is locked

    FrameStateOwner() = default;
    FrameStateOwner(const FrameStateOwner&) = delete;
    FrameStateOwner& operator=(const FrameStateOwner&) = delete;
    ~FrameStateOwner();
};

// AllocateFrameState into an owner (which must hold nothing yet).
PF_Err AllocateOwnedFrameState(const PF_HandleSuite2& handles, const FrameStateLayout& layout, FrameStateOwner* owner);

// Unlocks the record and hands its handle over; the owner then holds nothing.
PF_Handle HandFrameState(FrameStateOwner* owner);

// The pre-render data disposer handed to the host with the frame state. The
// host calls it without in_data, so the "PF Handle Suite" is acquired through
// the basic suite saved by GLOBAL_SETUP. A null handle does nothing; without
// a saved basic suite or a handle suite nothing can be freed and it returns.
void DisposeFrameState(void* frame_state_handle);
