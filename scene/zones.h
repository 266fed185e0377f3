// Zones and colliders of one frame: their records in the frame state, the
// masks that say which emitters each modifier acts on, and the time samples
// that let the simulation follow animated zones and colliders through the
// history of the frame's particles.
//
// Sections:
//   1. Popup values
//   2. Records: ZoneSample, ZoneRecord, ColliderRecord
//   3. Emitter masks of the modifiers
//   4. Zone records from the values read
//   5. Collider records from the values read
//   6. Time samples and frame samples
//
// Everything here works on values already read from the parameters: the
// readers hand them over in the plain value records of sections 4 and 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "scene/emitter_records.h"
#include "scene/transform.h"

struct DistanceGrid;
struct DistanceSequence;

// --- 1. Popup values -------------------------------------------------------------

// "Movement" of a zone.
enum ZoneMovement : int32_t {
    ZoneMovementOff = 1,
    ZoneMovementAttract = 2,
    ZoneMovementRepel = 3,
    ZoneMovementDirectional = 4,
    ZoneMovementVortex = 5,
};

enum ZoneShape : int32_t {
    ZoneShapeSphere = 1,
    ZoneShapeBox = 2,
};

// How a zone acts: by displacing particles when they are evaluated, or as a force.
enum ZoneInfluence : int32_t {
    ZoneInfluenceDisplace = 0,
    ZoneInfluenceForce = 1,
};

enum ZoneColourSource : int32_t {
    ZoneColourOff = 1,
    ZoneColourSolid = 2,
    ZoneColourGradient = 3,
};

// Collider shapes as the simulation knows them.
enum ColliderType : int32_t {
    ColliderTypePlane = 0,
    ColliderTypeSphere = 1,
    ColliderTypeBox = 2,  // known to the geometry; never produced by frame preparation
    ColliderTypeLayer = 3,
};

enum ColliderResponse : int32_t {
    ResponseReflect = 0,
    ResponseSlide = 1,
    ResponseStick = 2,
    ResponseKill = 3,
    ResponsePassThrough = 4,
};

constexpr int32_t kZoneSlots = 3;
constexpr int32_t kColliderSlots = 4;
constexpr int32_t kColliderRecords = 5;  // room for the per-emitter collider sets

// --- 2. Records ---------------------------------------------------------------------

// The state of a zone at one time.
struct ZoneSample {
    float position[3];       // full-resolution pixels
    float axis_x[3];         // basis of the zone's rotations
    float axis_y[3];
    float axis_z[3];         // axis x × axis y
    float movement_strength; // fraction
    float radius;            // at least 0
    float inner_radius;      // where the falloff begins
    float half_width;
    float half_height;
    float half_depth;
    float smallest_half_extent;
    float box_falloff;
};
static_assert(sizeof(ZoneSample) == 80);
static_assert(offsetof(ZoneSample, movement_strength) == 48);
static_assert(offsetof(ZoneSample, half_width) == 60);
static_assert(offsetof(ZoneSample, box_falloff) == 76);

// Sizes of the gradient parts held in raw form by a zone record.
constexpr size_t kZoneGradientBytes = 336;
constexpr size_t kZoneGradientExponentBytes = 64;

// One active zone of the frame.
struct ZoneRecord {
    int32_t movement;              // ZoneMovement
    int32_t shape;                 // ZoneShape
    int32_t zone_index;            // the zone slot 0..2: keys its random streams and samples
    float spin;                    // radians
    int32_t influence_type;        // ZoneInfluence
    float movement_strength_variation;  // 0..1
    float size_factor;             // at least 0
    float opacity_factor;          // at least 0
    float appearance_strength;     // at least 0
    float appearance_strength_variation;  // 0..1
    int32_t colour_source;         // ZoneColourSource
    int32_t colour_blend_mode;     // 1 Normal, 2 Multiply, 3 Add, 4 Screen, 5 Overlay
    float colour[3];               // 0..1; 0 when the colour source is Off
    alignas(4) uint8_t gradient[kZoneGradientBytes];                    // prepared "Color Gradient"
    alignas(4) uint8_t gradient_exponents[kZoneGradientExponentBytes];  // its segment exponents
    ZoneSample open;               // at shutter open
    ZoneSample frame;              // at the frame time
    ZoneSample close;              // at shutter close
};
static_assert(sizeof(ZoneRecord) == 700);
static_assert(offsetof(ZoneRecord, colour) == 48);
static_assert(offsetof(ZoneRecord, gradient) == 60);
static_assert(offsetof(ZoneRecord, gradient_exponents) == 396);
static_assert(offsetof(ZoneRecord, open) == 460);
static_assert(offsetof(ZoneRecord, frame) == 540);
static_assert(offsetof(ZoneRecord, close) == 620);

// One kept collider of the frame. The grid and sequence references are null
// in the frame state; the renderer's collider sets point them at the data.
struct ColliderRecord {
    int32_t type;                  // ColliderType
    int32_t response;              // ColliderResponse
    int32_t two_sided;
    int32_t invert;                // a Layer collider's "Invert Layer Channel"
    int32_t friction_model;        // 0 Simple, 1 Coulomb
    int32_t kill_after_hits;       // 0 = never
    float half_extents[3];         // z always 0; both 0 for a ground plane
    float sphere_radius;
    float surface_offset;          // "Grow Layer Borders" of Plane and Layer colliders
    float restitution;
    float restitution_variation;
    float friction;
    float scatter;                 // radians
    float rest_threshold;          // at least 0
    float surface_velocity_factor; // 1
    TransformTrack track;
    const DistanceGrid* grid;
    float max_linear_speed;        // units per second over the per-frame samples
    float max_angular_speed;       // radians per second
    const DistanceSequence* sequence;
};
static_assert(sizeof(TransformTrack) == 56);
static_assert(sizeof(ColliderRecord) == 152);
static_assert(offsetof(ColliderRecord, half_extents) == 24);
static_assert(offsetof(ColliderRecord, surface_velocity_factor) == 64);
static_assert(offsetof(ColliderRecord, track) == 72);
static_assert(offsetof(ColliderRecord, grid) == 128);
static_assert(offsetof(ColliderRecord, max_linear_speed) == 136);
static_assert(offsetof(ColliderRecord, sequence) == 144);

// --- 3. Emitter masks ----------------------------------------------------------------

// The 4-bit emitter mask of an affected-emitters popup value (value − 1 when
// 0..15, else 0), extended by every child emitter that inherits modifiers
// from a parent in the mask. Every affected-emitters test goes through it.
int32_t ExtendMaskToChildEmitters(int32_t affected_value, const EmitterSummary summaries[kEmitterSlots]);

// Bit k set when record k's modifier acts on `emitter`: `affected_values[k]`
// is the affected-emitters value of record k's slot.
uint32_t EmitterModifierMask(int32_t emitter, int32_t record_count, const int32_t* affected_values,
                             const EmitterSummary summaries[kEmitterSlots]);

// --- 4. Zones ----------------------------------------------------------------------------

// A zone of the emitter's zone mask acts on it as a force with a movement.
bool EmitterHasForceZone(uint32_t zone_mask, int32_t zone_count, const ZoneRecord* records);

// A zone's transform and sizes at one time, as read (angles in radians).
struct ZoneTransformValues {
    double position[3];
    float rotation_x, rotation_y, rotation_z;
    double width, height, depth;
    double radius;
    double falloff;             // percent
    double movement_strength;   // percent
};

// The values a failed read leaves: position 0, rotations 0, sizes 600,
// radius 300, falloff 50, movement strength 50.
ZoneTransformValues DefaultZoneTransformValues();

// The zone's state from its values, positions in full-resolution pixels.
ZoneSample MakeZoneSample(const ZoneTransformValues& values, float downsample_x, float downsample_y);

// A zone's appearance and movement settings, as read (percentages 0..100).
struct ZoneValues {
    int32_t movement;
    int32_t influence_type;     // "Influence Type": 1 Displace, 2 Force
    int32_t shape;
    float spin;                 // radians
    double changes_size;
    double opacity;
    int32_t colour_source;
    int32_t colour_blend_mode;
    double colour[3];           // red, green, blue 0..255
    double movement_strength_variation;
    double appearance_strength;
    double appearance_strength_variation;
};

// Clears the record and fills its settings (not the gradient nor the three
// states). Returns true when the zone colours particles (Solid or Gradient):
// the caller then prepares its gradient and sets the frame's zone colour flag.
bool FillZoneRecord(const ZoneValues& values, int32_t zone_slot, ZoneRecord* record);

// The size that decides whether a zone is in the frame: the radius of a
// Sphere, the smallest half extent of a Box. A zone whose size is not above 0
// is left out.
float ZoneSize(const ZoneRecord& record, const ZoneSample& state);

// The zone changes particles' size or opacity.
bool ZoneChangesAppearance(const ZoneRecord& record);

// A zone is sampled over time when it is active, acts as a Force with a
// Movement, and some of its transform or movement values vary in time.
bool ZoneSampledOverTime(uint8_t active, int32_t influence_type_value, int32_t movement_value, uint8_t varies);

// One zone slot's values for the frame: the settings and the transform read
// at the frame time and, with a shutter, at its open and close times.
struct ZoneSlotValues {
    uint8_t active;                 // "Activate"
    ZoneValues settings;
    ZoneTransformValues frame;
    ZoneTransformValues open;
    ZoneTransformValues close;
};

// The zones of the frame as packed into the frame state's records.
struct ZoneFrame {
    int32_t count;                  // records filled, 0..3
    int32_t slots[kZoneSlots];      // the zone slot of each record
    uint8_t change_appearance;      // some zone changes size or opacity
    uint8_t colour_on;              // some zone colours particles
    uint8_t needs_gradient[kZoneSlots];  // record k colours particles: its gradient is to be prepared
};

// Packs the active zones of positive size into `records` in slot order
// (records cleared first); a zone left out gives its record to the next one.
// Without a shutter the open and close states are copies of the frame's.
ZoneFrame PackZoneRecords(const ZoneSlotValues slots[kZoneSlots], uint8_t has_shutter, float downsample_x,
                          float downsample_y, ZoneRecord records[kZoneSlots]);

// --- 5. Colliders ----------------------------------------------------------------------

// A collider's settings, as read (percentages 0..100, scatter in radians).
struct ColliderValues {
    int32_t type;               // "Type": 1 Plane, 2 Sphere, 3 Layer
    uint8_t ground;
    int32_t response_type;      // "Response Type" 1..5
    uint8_t two_sided;
    double sphere_radius;
    double width, height;
    double restitution;
    double restitution_variation;
    double friction;
    float scatter;
    double rest_threshold;
    double kill_after_hits;
    uint8_t invert_layer_channel;
    double grow_layer_borders;
};

// The frame's samples of a collider's transform track.
struct ColliderFrameTrack {
    int32_t samples;   // 3 with a shutter, else 1
    double start;      // seconds
    double step;       // seconds
};

// Fills record `record` from the values: returns false (record untouched)
// for a Sphere whose radius is not above 0, which is left out of the frame.
// A Plane with a negative "Grow Layer Borders" and some extent shrinks its
// extents by it (at least 0.5 each) instead of offsetting its surface.
bool FillColliderRecord(const ColliderValues& values, int32_t friction_model_value, const ColliderFrameTrack& track,
                        ColliderRecord* record);

// A ground plane: Type Plane with "Ground" on.
bool ColliderIsGround(const ColliderValues& values);

// Replaces the rotation of a ground plane's sample: a horizontal plane facing
// up (the composition's y axis points down).
void ApplyGroundRotation(TransformSample* sample);

// The three frame samples of a Plane or Sphere collider (open, frame, close)
// from the transforms read: without three samples per frame the open and
// close samples are copies of the frame's; a ground plane gets the ground
// rotation in all three.
void SetColliderFrameSamples(const TransformSample& frame, const TransformSample& open, const TransformSample& close,
                             int32_t samples_per_frame, uint8_t ground, TransformSample out[3]);

// Bit k set for each collider record whose slot is a flow-around slot.
uint32_t FlowAroundRecordMask(int32_t collider_count, const int32_t collider_slots[], uint32_t flow_around_slots);

// Closed-form paths with collisions and drag are needed when some collider is
// kept, or some emitter has drag or a force zone with a movement.
bool ClosedFormNeeded(int32_t collider_count, const EmitterSummary summaries[kEmitterSlots]);

// A collider moves when it is a Layer collider or when its transform varies in time.
bool ColliderMoves(int32_t type_value, uint8_t transform_varies);

// The distance-field resolution factor of "SDF Resolution": 1 → 1, 3 → 0.25, else 0.5.
float SdfResolutionFactor(int32_t sdf_resolution_value);

// The collider slots that flow-around uses: in "Flow Around", active, and on
// the board ("Added Modifiers" bit 8 + c) or acting on an active emitter.
uint32_t FlowAroundSlotMask(int32_t flow_around_value, const uint8_t activate[kColliderSlots],
                            double added_modifiers_value, const int32_t affected_values[kColliderSlots],
                            int32_t active_emitter_mask);

// --- 6. Time samples and frame samples -----------------------------------------------------

// The per-frame samples of animated zones and colliders.
struct TimeSamples {
    int32_t count;             // n, at most 4096; 0 when nothing is sampled
    int64_t first;             // first sample step
    int64_t interval;          // steps between samples
    int32_t track_count;       // m: n when a Layer collider is active, else 0
    int64_t sequence_budget;   // grids a layer-collider sequence may hold
    double start_seconds;      // time_sample_start
    double interval_seconds;   // time_sample_interval
};

// What the time samples depend on.
struct TimeSampleInputs {
    double frame_time;              // host units
    int32_t time_step;
    double time_scale;
    double shutter_end_offset;      // host units
    uint8_t anything_sampled;       // some zone is sampled or some collider moves
    uint8_t layer_collider_active;
    uint8_t emitter_active[kEmitterSlots];   // the summaries' active flags
    int32_t emitter_first_step[kEmitterSlots];
    int32_t emitter_step_count[kEmitterSlots];
    int32_t emitter_history_steps[kEmitterSlots];
};

TimeSamples ComputeTimeSamples(const TimeSampleInputs& in);

// Host time of sample k.
int64_t TimeSampleTime(const TimeSamples& samples, int32_t k, int32_t time_step);

// The shutter's open and close times as whole host units (truncated).
struct ShutterEnds {
    int64_t open;
    int64_t close;
};
ShutterEnds ShutterEndTimes(double frame_time, double shutter_phase, double shutter_duration);

// The frame samples of collider tracks: 3 (open, frame, close) with a
// shutter, else 1 at the frame time.
ColliderFrameTrack ComputeColliderFrameTrack(double frame_time, double shutter_phase, double shutter_duration,
                                             double time_scale);

// Stored in the frame state, whose bytes are hashed and copied as they stand.
static_assert(std::is_standard_layout_v<ZoneSample> && std::is_trivially_copyable_v<ZoneSample>);
static_assert(std::is_standard_layout_v<ZoneRecord> && std::is_trivially_copyable_v<ZoneRecord>);
static_assert(std::is_standard_layout_v<ColliderRecord> && std::is_trivially_copyable_v<ColliderRecord>);
