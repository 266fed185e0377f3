// Zones acting on particles: the per-frame snapshot, how deep a point lies in
// a zone, the per-particle weights and strength variations, the colour
// blend, the size and opacity factors, the displacement and the force field.
//
// Sections:
//   1. ZoneForceContext
//   2. Snapshot and shape weight
//   3. Appearance: weights, colour, size and opacity
//   4. Movement: displacement and force
//
// A zone's three states (ZoneRecord::open, frame, close) are named by the
// state index 0, 1, 2. Falloffs are the smoothstep (3 − 2s)·s².
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/particle_identity.h"

struct FrameState;
struct WorldTransform;

// --- 1. ZoneForceContext ------------------------------------------------------

// What the force field needs of one particle; filled by the stepped
// integration for each particle.
struct ZoneForceContext {
    const ZoneRecord* zones;           // the emitter's zone list
    int32_t zone_count;
    float movement_multipliers[kZoneSlots];  // ZoneStrengthVariation of the particle
    float inverse_mass;
    const float* anchor;               // point the force fades towards, or null
    float anchor_inverse_radius;
    uint8_t anchor_on;
    double shutter_open, frame_time, shutter_close;  // seconds
    const ZoneSample* samples[kZoneSlots];  // per zone, its states sampled over time, or null
    int32_t sample_count;
    double first_sample_time;          // seconds
    double sample_interval;            // seconds
    const TransformTrack* world_track; // or null
    float pivot[3];
};

// --- 2. Snapshot and shape weight --------------------------------------------

// The frame's zones with their three states in world space (count records
// written, the frame state's zone_count).
int32_t SnapshotZones(const FrameState& frame, const WorldTransform* world, float centre_x, float centre_y,
                      ZoneRecord out[kZoneSlots]);

// Weight 0..1 of the offset d = point − zone position inside the zone's state:
// 1 deep inside, the smoothstep over the falloff band, 0 outside. `depth`
// (when not null) receives how deep the point lies, 0 at the rim, 1 at the core.
float ZoneShapeWeight(const ZoneSample& state, int32_t shape, const float d[3], float* depth);

// The state `index` (0 open, 1 frame, 2 close) of a zone.
const ZoneSample& ZoneState(const ZoneRecord& zone, int32_t index);

// --- 3. Appearance ---------------------------------------------------------------

// The appearance weight of each zone at the point (weights[count]); depths
// (or null) receive the shape depths.
void ZoneWeights(const FrameState& frame, const ZoneRecord* zones, int32_t count, int32_t state_index,
                 const float point[3], ParticleId id, float weights[kZoneSlots], float* depths);

// Per zone the particle's factor on the Movement Strength.
void ZoneStrengthVariation(const FrameState& frame, const ZoneRecord* zones, int32_t count, ParticleId id,
                           float multipliers[kZoneSlots]);

// Products over the zones of (w × factor + 1 − w) for size and opacity.
void ZoneSizeOpacityFactors(const ZoneRecord* zones, int32_t count, const float weights[kZoneSlots],
                            float* size_factor, float* opacity_factor);

// Blends each colouring zone's colour into `colour` by its blend mode,
// weighted, at the point (the particle's position at its reference age).
void BlendZoneColour(const FrameState& frame, const ZoneRecord* zones, int32_t count, const float point[3],
                     ParticleId id, float colour[3]);

// --- 4. Movement --------------------------------------------------------------

// The summed offset of the Displace zones with a Movement at the point, in
// state `state_index`, at `time` seconds (the vortex's spin angle).
void ApplyZoneDisplacement(const ZoneRecord* zones, int32_t count, int32_t state_index, const float point[3],
                           float time, const float multipliers[kZoneSlots], float displacement[3]);

// The acceleration of the Force zones at the point and time (seconds).
void ZoneForceField(const ZoneForceContext& context, const float point[3], double time, float acceleration[3]);

// Every field of two states interpolated linearly.
void LerpZoneState(const ZoneSample& a, const ZoneSample& b, float t, ZoneSample* out);

// Zone slot `slot`'s state at `time` from its samples over time.
void AnimatedZoneStateAt(const ZoneForceContext& context, int32_t slot, double time, ZoneSample* out);
