// Particle birth: the birth time of an index of an emitter's schedule,
// whether the particle can be seen in this frame's shutter, its position on
// the emitter's shape, its launch velocity, its ages and its path.
//
// Sections:
//   1. BirthContext: one per frame, refilled for each emitter
//   2. BirthRecord: one per particle, on the caller's stack
//   3. Birth
//   4. Aim helpers shared with offspring
//
// Times are host time units (seconds × time scale) unless a field says
// seconds. Nothing survives between particles but the emission-schedule
// search hint, which the caller resets for each emitter.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"
#include "sim/ballistic.h"
#include "sim/particle_identity.h"
#include "sim/stepped_path.h"

struct FrameState;
struct WorldTransform;
struct ZoneRecord;
struct EmitterColliderSet;

// --- 1. BirthContext ---------------------------------------------------------

// The renderer fills the first group for each emitter, PrepareEmitterBirth
// the second.
struct BirthContext {
    // Filled by the renderer.
    const FrameState* frame_state;
    double time_scale;                 // host units per second
    double frame_time;                 // T
    int32_t time_step;                 // host units per simulation step
    float steps_per_second;            // time scale / time step
    double shutter_start;              // s0 ≤ 0, from the frame time; 0 without motion blur
    double shutter_end;                // s1 ≥ 0: max(phase + duration, 0); 0 without motion blur
    float centre_x, centre_y;          // composition centre, full-resolution pixels
    const WorldTransform* world;
    uint8_t closed_form_paths;         // the frame state's closed_form_needed
    uint8_t fluid_steps;               // the frame state's fluid_stepped
    const double* shutter_times;       // open, frame, close, seconds
    const EmitterColliderSet* collider_sets;  // four
    const ZoneRecord* zone_lists;      // three per emitter
    const int32_t* zone_counts;        // four
    const void* const* layer_distributions;  // four locked emission-map buffers, or null
    int32_t emitter;                   // 0..3

    // Filled by PrepareEmitterBirth.
    const EmitterSummary* summary;
    const float* half_acceleration;
    const EmitterStepRecord* steps;
    const void* distribution;
    double emission_interval;
    double lifetime;
    int32_t step_count;
    int32_t first_step;
    uint8_t rotated;
    uint8_t rotation_varies;
    uint8_t box;
    uint8_t sphere;
    uint8_t radial_aim;
    uint8_t inherit_motion;
    uint8_t inherit_fluid_motion;
    const uint8_t* layer_samples;      // per-step layer samples, or null
    uint8_t layer_emission_usable;
    uint8_t lights_usable;
    const LightRecord* lights;         // light count per step, step-major
    int64_t light_count;
    float basis[9];                    // rows: the emitter's local x, y, z axes
};

// --- 2. BirthRecord ---------------------------------------------------------

// One particle's birth and path storage. Lives once on the caller's stack and
// is overwritten for every index.
struct BirthRecord {
    double birth_time;
    uint8_t alive_at_shutter_start;    // 0: emits offspring but is not drawn
    const EmitterStepRecord* step_k;
    const EmitterStepRecord* step_k1;
    float step_fraction;               // u
    double lifetime;
    double life_cycles;
    double age;                        // at the frame time; may be negative or past the lifetime
    double age_clamped;                // [0, lifetime] (≥ 0 when the lifetime is not positive)
    float age_seconds;                 // age_clamped / time scale
    float path_start[3];               // birth position moved back along the world's motion
    float launch_velocity[3];          // per second
    float birth_position[3];
    const PathView* path_view;         // &view, or null for the plain closed form
    PathRecord path;                   // a closed-form path
    SimContext stepped;                // a stepped path; refers into itself and to birth_position
    PathView view;
};

// --- 3. Birth -----------------------------------------------------------------

// Completes the context for its emitter from the summary and the frame state.
void PrepareEmitterBirth(BirthContext* context);

// Gives index `index` (id `id`) of the context's emitter its birth. True when
// the particle exists in this frame; false leaves the record as it was. The
// step hint is 0 before the first index of an emitter; indices come in
// increasing order.
bool BirthParticle(BirthContext* context, int32_t index, ParticleId id, int32_t* step_hint, BirthRecord* out);

// --- 4. Aim helpers -------------------------------------------------------------

// A right-handed frame whose second row is minus the unit axis: w = −axis,
// u = normalise(w × h) with h = z unless the axis is near z (then x),
// v = u × w.
void BasisAboutAxis(const float axis[3], float u[3], float w[3], float v[3]);

// The launch direction in a cone of cosines [lower, upper] about −(row 1) of
// `frame` (rows u, w, v), or about −Y when `frame` is null, from streams 1
// and 2 of the id. Both ways (> 0.5) mirrors half of the directions.
void AimDirection(uint32_t seed, ParticleId id, float lower_cosine, float upper_cosine, float both_ways,
                  const float* frame, float out[3]);
