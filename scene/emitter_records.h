// Emitter records of one frame: the frame's timing, each emitter's settings
// read at the frame time, its summary (alive window, step grid and emission
// schedule), and the per-step records the simulation interpolates between:
// step records with the settings of child emitters, and the composition
// lights of an emitter that emits from lights.
//
// Sections:
//   1. Popup values of the emitter block
//   2. FrameTiming
//   3. EmitterSettings and LayerEmitterFrames (working records of one preparation)
//   4. EmitterSummary (stored in the frame state)
//   5. EmitterStepRecord, OffspringRecord, LightRecord (stored in the frame state)
//
// Times are host time units (seconds × time scale) unless a field says seconds.
// A simulation step is one frame: step k lies at k × time step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/ae_base.h"
#include "platform/aegp_types.h"
#include "records/mix_record.h"

// --- 1. Popup values -----------------------------------------------------------

// "Emission".
enum EmissionMode : int32_t {
    EmissionContinuous = 1,
    EmissionBurst = 2,
};

// "Emits From".
enum EmitsFrom : int32_t {
    EmitsFromPoint = 1,
    EmitsFromBox = 2,
    EmitsFromSphere = 3,
    EmitsFromLights = 4,
    EmitsFromLayer = 5,
    EmitsFromParticles = 6,
};

// "Aim".
enum AimMode : int32_t {
    AimUniform = 1,
    AimDirectional = 2,
    AimBidirectional = 3,
    AimDisc = 4,
    AimOutward = 5,
    AimInward = 6,
};

// "Trigger" of a child emitter.
enum OffspringTrigger : int32_t {
    TriggerContinuous = 1,
    TriggerBurst = 2,
    TriggerAtDeath = 3,
    TriggerAtCycle = 4,
    TriggerAtCollision = 5,
};

// Bounds of the look-back and of the grid.
constexpr int32_t kHistoryStepLimit = 4092;       // steps of particle history (K = 4092 × time step)
constexpr int32_t kMaxEmitterSteps = 4096;        // steps of one emitter's grid
constexpr int32_t kMinEmitterSteps = 2;
constexpr int32_t kMaxAliveParticles = 1000000;   // indices of one alive window
constexpr int32_t kMaxParticleIndex = 1073741823; // 2^30 − 1, the largest index a ParticleId holds
constexpr int32_t kMaxRateHistorySteps = 108000;  // steps of rate integral before the grid
constexpr double kVaryingLifetimeBoundSeconds = 60.0;
constexpr int32_t kMaxEmitterLights = 16;
constexpr int32_t kMaxHeldLayerFrames = 496;
constexpr int32_t kEmitterSlots = 4;

// --- 2. FrameTiming --------------------------------------------------------------

// The timing of one frame, shared by the window computation and the step sampling.
struct FrameTiming {
    int32_t time_step;            // host units per frame, at least 1
    double time_scale;            // host units per second
    double current_time;          // the frame time T
    double shutter_start_offset;  // ≤ 0; T + offset is the shutter start t_s
    double shutter_end_offset;    // ≥ 0; T + offset is the shutter end t_e
    double history_limit;         // K = 4092 × time step
    double time_multiplier;       // "Time Multiplier" at T
    uint16_t bit_depth;           // 8, 16 or 32: the depth of layer pixels
    float downsample_x;           // the host's downsample factors as fractions
    float downsample_y;
};

// --- 3. Working records of one preparation -------------------------------------------

// The layer frames an emitter that emits from a layer holds for one frame,
// and the cache of the emission map looked up last.
struct LayerEmitterFrames {
    uint8_t valid;           // the emitter layer was found and its frame range set
    AEGP_LayerH layer;       // the host's layer handle of "Emitter Layer"
    uint8_t static_source;   // one held frame serves all steps
    uint16_t bit_depth;      // 8 after clearing
    int32_t held_frames;     // 1..496
    int32_t frame_step;      // simulation steps per held frame, at least 1
    int32_t first_held_frame;
    int32_t current_slot;    // −1 after clearing
    int32_t current_map;     // −1 after clearing or when the slot has no map
    uint64_t current_hash;
    uint8_t current_valid;
    float layer_width;       // full-resolution pixels
    float layer_height;
    float layer_origin_x;
    float layer_origin_y;
    int32_t maps_stored;
    uint64_t map_hashes[kMaxHeldLayerFrames];
};

// The cleared record: all zero, bit depth 8, current slot and map −1.
void ClearLayerEmitterFrames(LayerEmitterFrames* frames);

// One emitter's parameters at the frame time. f64 values are as the host
// reports them (percent 0..100, angles in degrees) unless said otherwise.
struct EmitterSettings {
    uint8_t active;          // "Activate" on and the slot in the active emitter mask
    int32_t emission;        // EmissionMode
    double rate;             // particles per second
    double burst_count;
    double burst_start;      // seconds
    double burst_every;      // seconds, 0 = a single burst
    double lifetime;         // seconds
    double life_cycles;      // at least 1
    double cycle_offset;     // turns
    double launch_speed;
    double launch_speed_variation;
    double rotation_x, rotation_y, rotation_z;  // degrees
    int32_t aim;             // AimMode
    double aim_spread;
    double inherit_motion;
    double inherit_fluid_motion;
    int32_t emits_from;      // EmitsFrom
    double width, height, depth;
    double sphere_radius;
    double sphere_shell;
    int32_t sample;          // 1 Alpha, 2 Luminance
    uint8_t pin_emitter;
    double pin_radius;
    MixRecord mix;           // "Set Particles", normalised after reading
    uint8_t looks_in_use[4];
    int32_t parent;          // "Parent" 1..3: the k-th of the other three emitters
    int32_t parent_particle; // a 4-bit look mask plus 1
    int32_t trigger;         // OffspringTrigger
    double parent_share;
    uint8_t inherit_modifiers;
    uint8_t lifetime_varies;        // 1 until the window computation writes them
    uint8_t time_multiplier_varies;
    uint8_t rate_varies;
    int32_t rate_first_key_step;
    int32_t history_steps;          // 2..4096, 0 for an emitter that emits nothing
    uint8_t layer_frames_prepared;
    AEGP_LayerH light_layers[kMaxEmitterLights];  // the host's layer handles of the composition's lights
    LayerEmitterFrames layer_frames;
};

// --- 4. EmitterSummary --------------------------------------------------------------

// One emitter's window, grid and emission schedule, and the terms of birth
// that frame preparation works out once. Four per frame state.
struct EmitterSummary {
    uint8_t active;
    int32_t first_step;             // may be −1
    int32_t step_count;             // 2..4096, 0 without an alive window or for a child emitter
    int32_t first_index;            // alive window; empty when last < first
    int32_t last_index;
    double rate;                    // "Rate" at the frame time
    double lifetime;                // min(K, "Lifetime" × time scale), 0 when nothing is emitted
    double emission_interval;       // host units between particles at a constant rate, else 0
    uint8_t rate_integrated;        // births follow the cumulative count of the steps
    double count_at_first_step;     // particles emitted from time 0 to the first step
    uint8_t burst;
    int32_t burst_count;            // at least 1
    double burst_start;             // host units
    double burst_every;             // host units, 0 = a single burst
    uint8_t lifetime_varies;
    uint8_t life_cycles_vary;
    double life_cycles;
    double cycle_offset;            // turns
    float half_acceleration[3];
    uint8_t drag_on;
    uint8_t displacement_affects;
    uint32_t zone_mask;             // ZoneRecords acting on the emitter
    uint32_t collider_mask;         // ColliderRecords acting on it
    float drag_rate;
    float drag_target[3];
    uint8_t pin_on;
    float inverse_pin_radius;
    float displacement_pin_term;
    uint8_t fluid_affects;
    float fluid_pin_term;
    uint8_t force_zone_movement;
    uint8_t rotated;
    uint8_t rotation_varies;
    uint8_t box;
    uint8_t sphere;
    uint8_t radial_aim;
    uint8_t inherit_motion;
    uint8_t inherit_fluid_motion;
    uint8_t emits_from_lights;
    int32_t light_count;            // 0..16
    int32_t layer_samples;          // 0 or 1
    uint8_t layer_emission_usable;
    int32_t emission_map_capacity;
    PF_Handle emission_maps;
    int32_t look_count;             // 1..4
    int32_t looks[4];
    float cumulative_weights[4];    // the last exactly 1
    uint8_t no_look_in_use;
    int32_t parent;                 // −1 for none
    int32_t parent_look_mask;       // 0..15
    int32_t trigger;
    uint8_t inherit_modifiers;
    int32_t child_count;
    int32_t children[3];
    double child_reach;             // host units of extra look-back for offspring
    int32_t children_per_parent;
    uint64_t step_records_offset;   // byte offsets from the start of the frame state
    uint64_t light_records_offset;
    uint64_t layer_samples_offset;
};
static_assert(sizeof(EmitterSummary) == 320);
static_assert(offsetof(EmitterSummary, first_step) == 4);
static_assert(offsetof(EmitterSummary, rate) == 24);
static_assert(offsetof(EmitterSummary, count_at_first_step) == 56);
static_assert(offsetof(EmitterSummary, burst_start) == 72);
static_assert(offsetof(EmitterSummary, life_cycles) == 96);
static_assert(offsetof(EmitterSummary, half_acceleration) == 112);
static_assert(offsetof(EmitterSummary, zone_mask) == 128);
static_assert(offsetof(EmitterSummary, light_count) == 184);
static_assert(offsetof(EmitterSummary, emission_maps) == 200);
static_assert(offsetof(EmitterSummary, looks) == 212);
static_assert(offsetof(EmitterSummary, cumulative_weights) == 228);
static_assert(offsetof(EmitterSummary, parent) == 248);
static_assert(offsetof(EmitterSummary, children) == 268);
static_assert(offsetof(EmitterSummary, child_reach) == 280);
static_assert(offsetof(EmitterSummary, step_records_offset) == 296);
static_assert(offsetof(EmitterSummary, layer_samples_offset) == 312);

// --- 5. Per-step records ------------------------------------------------------------

// The settings of one child emitter at one step of its parent.
struct OffspringRecord {
    float rate;                   // at least 0
    float lifetime;               // host units, min(K, max(0, "Lifetime") × time scale)
    float launch_speed;           // at least 0
    float speed_variation;        // fraction
    float inherit_motion;         // fraction
    float inherit_fluid_motion;   // fraction
    float aim_lower_cosine;
    float aim_upper_cosine;
    float aim_both_ways;          // 0 or 1
    float life_cycles;            // at least 1
    float burst_start;            // host units, at least 0
    float burst_every;            // host units, 0 = a single burst
    float parent_share;           // 0..1
    int32_t burst_count;          // at least 1
};
static_assert(sizeof(OffspringRecord) == 56);
static_assert(offsetof(OffspringRecord, aim_lower_cosine) == 24);
static_assert(offsetof(OffspringRecord, life_cycles) == 36);
static_assert(offsetof(OffspringRecord, burst_count) == 52);

// An emitter's animated settings at one step of its grid.
struct EmitterStepRecord {
    float position[3];            // full-resolution composition pixels
    float rotation[3];            // radians
    float launch_speed;           // at least 0
    float speed_variation;        // fraction
    float inherit_motion;         // fraction
    float inherit_fluid_motion;   // fraction
    float velocity[3];            // the emitter's movement per step
    float aim_lower_cosine;
    float aim_upper_cosine;
    float aim_both_ways;          // 0 or 1
    float aim_radial_sign;        // +1 Outward, −1 Inward, else 0
    float box_size[3];
    float sphere_radius;
    float shell_exponent;
    int32_t light_count;          // LightRecords of this step that hold a light
    float lifetime;               // host units
    float life_cycles;            // at least 1
    float simulation_time;        // with remapped time: simulated time from this step to the frame, else 1
    double rate_or_count;         // integrated rate: particles emitted from step 0; else the rate
    OffspringRecord offspring[kEmitterSlots];  // by the child emitter's slot
};
static_assert(sizeof(EmitterStepRecord) == 336);
static_assert(offsetof(EmitterStepRecord, velocity) == 40);
static_assert(offsetof(EmitterStepRecord, aim_lower_cosine) == 52);
static_assert(offsetof(EmitterStepRecord, box_size) == 68);
static_assert(offsetof(EmitterStepRecord, light_count) == 88);
static_assert(offsetof(EmitterStepRecord, simulation_time) == 100);
static_assert(offsetof(EmitterStepRecord, rate_or_count) == 104);
static_assert(offsetof(EmitterStepRecord, offspring) == 112);

// Light types of a LightRecord.
enum EmitterLightType : int32_t {
    EmitterLightParallel = 1,
    EmitterLightSpot = 2,
    EmitterLightPoint = 3,
};

// One composition light at one step of an emitter that emits from lights.
struct LightRecord {
    float position[3];   // translation row of the layer-to-world matrix
    float axis[3];       // its z row normalised; (0, 0, 1) when of length 0
    float colour[3];     // red, green, blue × intensity / 100, each 0..1
    float cone_cosine;   // spot lights: cos of half the cone angle; else −1
    int32_t type;        // EmitterLightType
};
static_assert(sizeof(LightRecord) == 44);
static_assert(offsetof(LightRecord, colour) == 24);
static_assert(offsetof(LightRecord, cone_cosine) == 36);
static_assert(offsetof(LightRecord, type) == 40);

// Stored in the frame state, whose bytes are hashed and copied as they stand.
static_assert(std::is_standard_layout_v<EmitterSummary> && std::is_trivially_copyable_v<EmitterSummary>);
static_assert(std::is_standard_layout_v<EmitterStepRecord> && std::is_trivially_copyable_v<EmitterStepRecord>);
static_assert(std::is_standard_layout_v<OffspringRecord> && std::is_trivially_copyable_v<OffspringRecord>);
static_assert(std::is_standard_layout_v<LightRecord> && std::is_trivially_copyable_v<LightRecord>);
