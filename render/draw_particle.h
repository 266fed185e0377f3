// Drawing one particle: its look, its colour (by source, variation and the
// emitting light), its orientation, its lighting and which primitive draws
// it: a textured sprite (one perspective quad per motion-blur sub-sample), a
// soft disc (a polyline trail under motion blur) or a rod (one capsule strip
// per sub-sample), with depth of field from the one projection function.
//
// Index
//   - DrawParticle
//   - Per-particle choices: angle offsets, texture cell and frame, colour
//   - Orientation: ParticleOrientation, OrientToDirection
//   - Depth and life-cycle phase
//
// Every random choice is ParticleRandom of (seed, particle id, a fixed
// stream), so a particle looks the same in every frame and on every thread.
// Nothing here allocates: the sub-sample arrays live on the stack and are
// bounded (32 quads, 32 strips, 65 trail vertices).
#pragma once

#include <cstdint>

#include "render/render_walk.h"
#include "scene/camera.h"
#include "sim/ballistic.h"

struct FrameState;
struct LookBlock;
struct ZoneRecord;

// ---------------------------------------------------------------------------
// DrawParticle

// Draws `item` into the output world of its look's context. `cameras` holds
// the frame's camera_sample_count samples over the shutter (null or an empty
// count draws with the fixed perspective); `shadow_row` the item's
// self-shadow factors, one per shadowing light, or null; `zone_lists` (3
// snapshots per emitter) and `zone_counts` (4 counts) the zones whose colours
// blend into a particle of its own colour when the frame colours by zones
// (both may be null). The result carries no meaning: callers pass it on.
int DrawParticle(const FrameState& frame, const CameraRecord* cameras, const LookDrawContext contexts[4],
                 const DrawItem& item, const float* shadow_row, const ZoneRecord* zone_lists,
                 const int32_t* zone_counts);

// ---------------------------------------------------------------------------
// Per-particle choices

// Rotation offsets from the look's Angle Variation, radians.
struct AngleOffsets {
    float x, y, z;
};

// All 0 without angle variation; x and y stay 0 with Face Camera.
AngleOffsets RandomAngleOffsets(const FrameState& frame, const LookBlock& look, uint32_t particle_id);

// The texture cell (0..cells - 1) of a particle: by index, by age (fraction
// of the lifetime in [0, 1]) or at random. Fewer than 2 cells give 0.
int32_t PickTextureCell(const FrameState& frame, const LookBlock& look, uint32_t particle_id, float age_fraction,
                        int32_t cells);

// The texture frame (0..frames - 1) at `age` (host time units), or -1 when
// the particle shows no frame (past the last frame of "From Birth, Once", or
// no frames at all).
int32_t PickTextureFrame(const FrameState& frame, const LookBlock& look, uint32_t particle_id, double age,
                         int32_t frames);

// The particle's colour before lighting, channels in [0, 1]: `given` (R, G, B)
// when not null, else by the look's colour source (gradient by phase, at
// random or by depth, or the look's Color), mixed with a random colour by
// the look's Color Variation.
void SampleLookColour(const FrameState& frame, const LookBlock& look, uint32_t particle_id, float phase, float depth,
                      const float* given, float rgb[3]);

// The colour a child particle takes from its parent (colour source
// Inherit): the parent's birth time rebuilt from its emitter's emission
// schedule, its life-cycle phase at the child's birth and its look's colour.
// False, `rgb` untouched, when the child's emitter has no parent emitter or
// that emitter only parents (it has no look in use).
bool InheritParentColour(const FrameState& frame, const CameraRecord& camera, const DrawItem& item, float rgb[3]);

// The birth time (host units) of particle `index` of an emitter, from its
// emission schedule: bursts, a constant rate, or the cumulative count of its
// steps.
double ScheduledBirthTime(const FrameState& frame, int32_t emitter, int32_t index);

// ---------------------------------------------------------------------------
// Orientation

// The particle's texture axes U and V in world space at τ seconds since
// birth (in the image plane with Face Camera): fixed without rotation, a turn
// about z when the look turns only in the plane, Euler angles otherwise; then
// turned to follow the velocity when the look follows motion. `camera` (may
// be null) turns the velocity into camera space for a look facing the camera.
void ParticleOrientation(const LookBlock& look, bool no_rotation, bool in_plane, bool face_camera,
                         const CameraRecord* camera, const float velocity[3], float tau, const AngleOffsets& offsets,
                         float u[3], float v[3]);

// Turns U and V towards `direction`: in the image plane (planar) about the
// direction's screen angle, or in 3-D so that the local x axis follows the
// direction, with `reference_axis` (1 X, 2 Y, else Z) fixing the roll. A zero
// direction leaves them alone.
void OrientToDirection(bool planar, int32_t reference_axis, const float direction[3], float u[3], float v[3]);

// ---------------------------------------------------------------------------
// Depth and phase

// The camera depth of the item's position at τ seconds since birth: z + 800
// without a camera, else the view matrix's z over w.
float ProjectedDepth(const float half_acceleration[3], const CameraRecord& camera, const DrawItem& item, float tau);

