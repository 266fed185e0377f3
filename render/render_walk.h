// The records that carry one frame's particle render from the frame walk
// through per-particle evaluation to drawing and self-shadowing.
//
// Index
//   - DrawItem: one particle over one part of the shutter (76 bytes)
//   - LookDrawContext: per-look drawing values of the frame
//   - RenderWalkContext: frame-wide values of the walk
//   - DeferredDrawList: layout of the queued items' host buffer
//   - Builders of the look contexts and the walk's shutter times
//
// Everything but the deferred draw list lives in the render call's own memory
// for the length of one frame. The records of frame preparation and of the
// simulation are only pointed at here; their layouts are theirs. The
// ParticleRequest the walk and the offspring spawner fill is the simulation's
// (sim/particle_request.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ae_effect.h"
#include "render/raster.h"
#include "sim/particle_request.h"

struct FrameState;
struct LookBlock;
struct ZoneRecord;
struct OccluderMap;
struct CurveRecord;
struct CurveTangentTable;
struct EmitterColliderSet;
struct CameraRecord;

// ---------------------------------------------------------------------------
// DrawItem

// A double on a 4-byte boundary, read and written whole through its bytes,
// so that a record of 4-byte fields can hold one without padding and without
// a misaligned access. It reads as, and is set from, a plain double.
struct PackedDouble {
    uint32_t words[2];
    PackedDouble() = default;
    PackedDouble(double v) { std::memcpy(words, &v, sizeof v); }
    operator double() const
    {
        double v;
        std::memcpy(&v, words, sizeof v);
        return v;
    }
};
static_assert(sizeof(PackedDouble) == 8 && alignof(PackedDouble) == 4);

// One particle's appearance over part of the shutter. Its trajectory is
// position + velocity·τ + h·τ² at τ seconds since birth, h the emitter's half
// acceleration; the reference age is τ_ref = age_seconds.
//
// It holds what drawing reads and nothing else, without padding (its two
// doubles on 4-byte boundaries), so that the million items of a large frame
// take as few bytes to write as they can: a frame writes every item once and
// its drawing reads it back.
struct DrawItem {
    float position[3];     // trajectory base
    float velocity[3];     // trajectory velocity
    float size;            // final size (a radius in world units), > 0
    float opacity;         // final opacity, >= 0.002
    float depth;           // camera depth at the reference age (sort key); 0 when nothing needs it
    uint32_t particle_id;
    float age_seconds;     // reference age, seconds
    float age;             // age at the frame time, host time units
    PackedDouble birth_time;  // host time units
    PackedDouble lifetime;    // host time units
    float life_cycles;
    float shutter_start;   // the part of the shutter the item covers (0..1)
    float shutter_end;
};
static_assert(sizeof(DrawItem) == 76 && alignof(DrawItem) == 4);
static_assert(offsetof(DrawItem, velocity) == 12);
static_assert(offsetof(DrawItem, size) == 24);
static_assert(offsetof(DrawItem, opacity) == 28);
static_assert(offsetof(DrawItem, depth) == 32);
static_assert(offsetof(DrawItem, particle_id) == 36);
static_assert(offsetof(DrawItem, age_seconds) == 40);
static_assert(offsetof(DrawItem, age) == 44);
static_assert(offsetof(DrawItem, birth_time) == 48);
static_assert(offsetof(DrawItem, lifetime) == 56);
static_assert(offsetof(DrawItem, life_cycles) == 64);
static_assert(offsetof(DrawItem, shutter_start) == 68);
static_assert(offsetof(DrawItem, shutter_end) == 72);

// The item's position at τ seconds since birth.
inline void DrawItemPositionAt(const DrawItem& item, const float half_acceleration[3], float tau, float out[3])
{
    const float t2 = tau * tau;
    for (int k = 0; k < 3; ++k) out[k] = item.position[k] + item.velocity[k] * tau + half_acceleration[k] * t2;
}

// ---------------------------------------------------------------------------
// LookDrawContext

// Edge falloff of a look: round for plain discs, square otherwise.
enum LookFalloffMode : int32_t {
    LookFalloff_Round = 1,
    LookFalloff_Square = 2,
};

// Drawing values of one look slot for one frame.
struct LookDrawContext {
    PF_EffectWorld* world;         // the output world
    const float* atlas;            // the look's locked texture atlas (float A, R, G, B texels), or null
    int16_t bit_depth;             // 8, 16 or 32
    int32_t origin_x, origin_y;    // the output origin
    PF_Pixel8 colour8;             // look colour A, R, G, B
    PF_Pixel16 colour16;
    PF_PixelFloat colour_f;
    float centre_x, centre_y;      // projection centre: output size / (2 x downsample)
    uint8_t textured;
    uint8_t texture_missing;       // a texture layer was found but not baked: the look draws nothing
    int64_t texels_per_cell;       // one atlas cell with its whole mip chain
    int32_t cell_count;            // >= 1
    int32_t falloff_mode;          // LookFalloffMode
    int32_t frame_count;           // atlas frames kept
    int64_t texels_per_frame;      // cell_count x texels_per_cell
    uint8_t rod;
    float rod_length_factor;       // Rod Length / Size
    uint8_t no_rotation;           // no rotation, spin or angle variation at all
    uint8_t in_plane_rotation;     // rotation about z only
    uint8_t face_camera;
    float spin[3];                 // radians per second (x and y 0 with Face Camera)
    float cell_aspect_x, cell_aspect_y;
    uint8_t motion_blur;
    int32_t blur_segments;         // trail segments under motion blur, else 1
    const OccluderMap* occluders;  // null without occluders
    RasterRows* rows;              // the rows drawing may write (a band of the output), or null for all
};

// The three colour forms of a context, as the rasterisers take them.
inline RasterColours ContextColours(const LookDrawContext& context)
{
    return RasterColours{context.colour8, context.colour16, context.colour_f};
}

// ---------------------------------------------------------------------------
// RenderWalkContext

// Frame-wide values of the particle walk, read by per-particle evaluation and
// by the offspring spawner.
struct RenderWalkContext {
    const FrameState* frame_state;
    const CameraRecord* cameras;          // the camera samples
    const LookDrawContext* look_contexts; // the four look contexts
    const CameraRecord* mid_camera;       // sample camera_count / 2
    ZoneRecord* zone_lists;               // per emitter up to 3 zone snapshots (4 x 3 records)
    const int32_t* zone_counts;           // per emitter the length of its list
    const float* legacy_phases;           // the 18 phases of the Legacy displacement
    uint8_t displacement_on;
    uint8_t fluid_moves;
    uint8_t zones_on;
    uint8_t motion_blur;
    uint8_t queue_items;                  // a deferred draw list is present
    double shutter_lo;                    // host time units relative to the frame time
    double shutter_hi;
    double time_scale;                    // host time units per second
    double frame_time;                    // host time units
    float centre_x, centre_y;
    uint8_t visibility_by_depth_off;
    uint8_t size_by_depth_off;
    const CurveRecord* visibility_curve;
    const CurveTangentTable* visibility_slopes;
    const CurveRecord* size_curve;
    const CurveTangentTable* size_slopes;
    float near;
    float inverse_depth_range;            // 1 / (Far - Near), 0 when Far <= Near
    DrawItem* items;                      // null without a list
    int32_t capacity;
    int32_t* item_count;
    EmitterColliderSet* collider_sets;    // the four emitters' sets
    uint8_t colliders_on;
    uint8_t fluid_stepped;
    double shutter_open_seconds;
    double frame_seconds;
    double shutter_close_seconds;
    const uint8_t* const* occluder_maps;  // the eight locked occluder maps; null without occluders
    uint8_t collect_all;                  // every item goes to `items` (one range of a threaded walk); the
                                          // count goes on past the capacity, the items beyond it are dropped
};

// ---------------------------------------------------------------------------
// DeferredDrawList

constexpr int32_t DrawListMaxCapacity = 1048576;
constexpr int32_t DrawListHistogramSize = 65537;
constexpr int32_t ShadowMapSide = 256;
constexpr int32_t DrawListShadowColumns = 4;

// Byte offsets of the regions of a deferred draw list buffer of one capacity.
struct DeferredDrawListLayout {
    int64_t items;           // DrawItem[capacity]
    int64_t order;           // int32[capacity]
    int64_t histogram;       // int32[65537]
    int64_t opacity_map;     // float[256 x 256], -1 without shadows
    int64_t shadow_factors;  // float[capacity x 4], -1 without shadows
    int64_t total_bytes;
};

// The layout for `capacity` items (negative counts as 0), with or without the
// self-shadow regions.
DeferredDrawListLayout DrawListLayout(int32_t capacity, bool shadows);

// The regions of a locked list, as typed pointers.
struct DeferredDrawList {
    DrawItem* items;
    int32_t* order;
    int32_t* histogram;
    float* opacity_map;      // null without shadows
    float* shadow_factors;   // null without shadows
    int32_t capacity;
};

// Points the regions into a locked buffer of DrawListLayout(capacity,
// shadows).total_bytes bytes; a null buffer gives an empty list.
DeferredDrawList DrawListRegions(void* buffer, int32_t capacity, bool shadows);

// ---------------------------------------------------------------------------
// Builders

// What one look contributes to its drawing context; filled from the frame
// state's look block (and its texture record) by the caller.
struct LookContextInputs {
    int32_t shape;                // 1 Disc, 2 Rod
    uint8_t override_shape;
    uint8_t texture_flag;         // the look's Texture Layer was found
    int32_t frame_count;          // atlas frames kept
    int32_t tile_width, tile_height;
    int32_t mip_levels;
    int64_t texels_per_cell;      // the mip table's total
    int32_t grid_columns, grid_rows;
    PF_Pixel8 colour;             // "Color": A, R, G, B
    int32_t colour_source;        // 2, 3, 4 are gradient modes
    uint8_t gradient_constant;    // every stop has stop 0's colour
    float gradient_stop0[3];      // stop 0's R, G, B
    float rotate[3];              // radians
    float spin[3];                // radians per second
    float angle_variation;
    uint8_t face_camera;
    float rod_length_factor;
};

// What the frame contributes to every look context.
struct LookFrameInputs {
    PF_EffectWorld* world;
    int16_t bit_depth;
    int32_t origin_x, origin_y;
    int32_t output_width, output_height;
    float downsample_x, downsample_y;
    uint8_t motion_blur;          // the frame state's motion blur switch
    double shutter_duration;      // host time units
    int32_t camera_count;
    const OccluderMap* occluders;
    int32_t occluder_count;
};

// The drawing context of one look; `atlas` is the look's locked atlas or null.
LookDrawContext BuildLookDrawContext(const LookContextInputs& look, const LookFrameInputs& frame, const float* atlas);

// What a look block contributes to its drawing context.
LookContextInputs LookContextInputsOf(const LookBlock& look);

// What the frame state and the render call's output world contribute.
LookFrameInputs LookFrameInputsOf(const FrameState& frame, PF_EffectWorld* world, int16_t bit_depth, int32_t origin_x,
                                  int32_t origin_y, int32_t output_width, int32_t output_height);

// The four look contexts of a frame; `atlases[k]` is look k's locked atlas
// or null.
void BuildLookDrawContexts(const FrameState& frame, const LookFrameInputs& inputs, const float* const atlases[4],
                           LookDrawContext contexts[4]);

// Motion blur applies to the frame: switched on, a shutter, and more than one
// camera sample.
inline bool FrameMotionBlur(bool motion_blur, double shutter_duration, int32_t camera_count)
{
    return motion_blur && shutter_duration > 0.0 && camera_count > 1;
}

// The walk's shutter times.
struct WalkShutter {
    uint8_t motion_blur;
    double shutter_lo, shutter_hi;  // host time units relative to the frame time; 0 without motion blur
    double open_seconds, frame_seconds, close_seconds;
};

WalkShutter ComputeWalkShutter(double frame_time, double time_scale, double shutter_phase, double shutter_duration,
                               bool motion_blur, int32_t camera_count);
