// The host's side of the zones and colliders of a frame: each slot's
// settings read at the frame time, whether its transform varies in time, and
// the records of the frame built from the transforms read at the frame time,
// at shutter open and close, and at the time samples of animated zones and
// colliders.
//
// Sections:
//   1. Zone slots
//   2. Collider slots
//   3. The frame's zones
//   4. The frame's colliders
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "records/gradient_record.h"
#include "scene/zones.h"

// --- 1. Zone slots -------------------------------------------------------------------------

// One zone slot as read at the frame time.
struct ZoneSlotReads {
    uint8_t active;             // "Activate"
    int32_t affected;           // "Affected Emitters" popup value
    ZoneValues values;
    GradientRecord gradient;    // "Color Gradient" as stored
};

// Reads "Movement", "Influence Type", "Shape", "Spin" (in radians),
// "Changes Size", "Opacity", "Activate", "Color Source", "Color Blend Mode",
// "Color", "Color Gradient", "Movement Str. Var.", "Appearance Strength",
// "Appearance Str. Var." and "Affected Emitters" of zone `slot` (0..2). The
// first read that fails ends the call with its error.
PF_Err ReadZoneSlot(PF_InData* in_data, A_long slot, ZoneSlotReads* reads);

// Whether any of the zone's "Position", rotations, sizes, "Radius", "Falloff"
// or "Movement Strength" varies in time (or cannot be asked).
uint8_t ZoneTransformVaries(PF_InData* in_data, A_long slot);

// --- 2. Collider slots ------------------------------------------------------------------------

// One collider slot as read at the frame time.
struct ColliderSlotReads {
    uint8_t active;             // "Activate"
    int32_t affected;           // "Affected Emitters" popup value
    ColliderValues values;
    int32_t layer_channel;      // "Layer Channel": 1 Alpha, 2 Luma
    double layer_threshold;     // percent
    double layer_extrude;
};

// Reads "Activate", "Type", "Ground", "Affected Emitters", "Response Type",
// "Toggle Two-Sided", "Sphere Radius", "Width", "Height", "Restitution",
// "Restitution Variation", "Friction", "Scatter" (in radians), "Rest
// Threshold", "Kill after Hits", "Layer Channel", "Invert Layer Channel",
// "Layer Threshold", "Layer Extrude" and "Grow Layer Borders" of collider
// `slot` (0..3). The first read that fails ends the call with its error.
PF_Err ReadColliderSlot(PF_InData* in_data, A_long slot, ColliderSlotReads* reads);

// Whether any of the collider's "Position" and rotations varies in time (or
// cannot be asked).
uint8_t ColliderTransformVaries(PF_InData* in_data, A_long slot);

// The settings shared by the colliders, as read at the frame time.
struct ColliderFrameSettings {
    int32_t friction_model;     // "Friction Model"
    int32_t sdf_resolution;     // "SDF Resolution"
    int32_t flow_around;        // "Flow Around" popup value
    double flow_around_reach;   // "Flow Around Reach"
    double added_modifiers;     // "Added Modifiers": the board's slot mask
};

// Reads "Friction Model", "SDF Resolution", "Flow Around", "Flow Around
// Reach" and "Added Modifiers"; the first read that fails ends the call.
PF_Err ReadColliderFrameSettings(PF_InData* in_data, ColliderFrameSettings* settings);

// --- 3. The frame's zones ---------------------------------------------------------------------

// The timing the zone and collider records are built with.
struct ModifierTiming {
    double frame_time;          // host units
    int32_t time_step;
    double time_scale;
    double shutter_phase;       // host units from the frame time to shutter open
    double shutter_duration;    // host units
    float downsample_x;
    float downsample_y;
    uint16_t bit_depth;
    TimeSamples samples;        // the per-frame samples of animated zones and colliders
    ColliderFrameTrack track;   // the frame samples of collider tracks
};

// The zones of the frame and their flags.
struct FrameZones {
    int32_t count;                  // records filled, 0..3
    int32_t slots[kZoneSlots];      // the zone slot of each record
    uint8_t change_appearance;
    uint8_t colour_on;
    uint8_t sampled[kZoneSlots];    // by zone slot: per-frame samples written
};

// Packs the active zones of positive size into `records` in slot order, each
// with its states at shutter open, frame and close read from the host, its
// gradient prepared when it colours particles. A Force zone with a Movement
// marked in `sampled_over_time` gets its per-frame samples in
// `zone_samples` (slot-major, samples.count per slot; may be null when the
// count is below 1).
void BuildFrameZones(PF_InData* in_data, const ModifierTiming& timing, const ZoneSlotReads slots[kZoneSlots],
                     const uint8_t sampled_over_time[kZoneSlots], ZoneRecord records[kZoneSlots],
                     ZoneSample* zone_samples, FrameZones* out);

// --- 4. The frame's colliders -----------------------------------------------------------------

// The colliders of the frame with what lives beside their records.
struct FrameColliders {
    int32_t count;                              // records filled, 0..4
    int32_t slots[kColliderSlots];              // the collider slot of each record
    ColliderRecord records[kColliderRecords];
    TransformSample samples[kColliderRecords][3];  // shutter open, frame, shutter close
    PF_Handle grid_handles[kColliderRecords];   // distance data of layer colliders
    uint64_t content_hash[kColliderRecords];
    uint8_t animated[kColliderRecords];         // per-frame samples written
    uint8_t sequence[kColliderRecords];         // a distance sequence is used
    float sequence_cell_size[kColliderRecords];
    float sequence_max_rate[kColliderRecords];
};

// What the colliders of the frame are built from besides the slots.
struct ColliderBuildInputs {
    int32_t friction_model;             // "Friction Model" popup value
    float resolution_factor;            // SdfResolutionFactor of "SDF Resolution"
    uint32_t flow_around_slots;         // FlowAroundSlotMask
    float flow_around_reach;            // at least 0
    int32_t sequence_budget;
    uint8_t transform_varies[kColliderSlots];
    DistanceGrid* layer_grids[kColliderRecords];     // grid headers of layer colliders, or null
    TransformSample* collider_samples;  // record-major, samples.count per record; null when below 1
    uint8_t* track_slots[kColliderRecords];          // each record's part of the track-sample area, or null
};

// Packs the active colliders into records in slot order. A Sphere of no
// radius is left out, and so is a Layer collider whose distance data cannot
// be built; the next active collider takes the record.
void BuildFrameColliders(PF_InData* in_data, SuiteHolder& suites, const ModifierTiming& timing,
                         const ColliderSlotReads slots[kColliderSlots], const ColliderBuildInputs& inputs,
                         FrameColliders* out);
