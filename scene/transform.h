// Rigid transforms over time: transform samples and the operations on them,
// transform tracks (equally spaced samples, optionally inside a parent track)
// sampled at any time, and the WORLD group's summary for one frame.
//
// Sections:
//   1. Transform samples: applying and inverting
//   2. Transform tracks
//   3. The WORLD group
//
// A transform sample is a translation T followed by a 3×3 basis B stored row
// by row; the columns of B are the local x, y and z axes in world space. A
// local point q maps to B·q + T, a world point p to Bᵀ·(p − T). Bases built
// from angles follow R = Rz·Ry·Rx (EulerToBasis, scene/camera.h).
#pragma once

#include <cstddef>
#include <cstdint>

// --- 1. Transform samples ------------------------------------------------------

// One rigid transform: 12 single-precision values.
struct TransformSample {
    float translation[3];
    float basis[9];  // row by row; columns are the local axes in world space
};
static_assert(sizeof(TransformSample) == 48);
static_assert(offsetof(TransformSample, translation) == 0);
static_assert(offsetof(TransformSample, basis) == 12);

// The identity transform.
TransformSample IdentityTransform();

// Local point q → world point B·q + T.
void TransformPoint(const TransformSample& s, const float q[3], float out[3]);
// Local direction v → world direction B·v.
void TransformVector(const TransformSample& s, const float v[3], float out[3]);
// World direction v → local direction Bᵀ·v. Inline: searches call it at
// every step.
inline void InverseTransformVector(const TransformSample& s, const float v[3], float out[3])
{
    const float* b = s.basis;
    const float x = b[0] * v[0] + b[3] * v[1] + b[6] * v[2];
    const float y = b[1] * v[0] + b[4] * v[1] + b[7] * v[2];
    const float z = b[2] * v[0] + b[5] * v[1] + b[8] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// World point p → local point Bᵀ·(p − T).
inline void InverseTransformPoint(const TransformSample& s, const float p[3], float out[3])
{
    const float d[3] = {p[0] - s.translation[0], p[1] - s.translation[1], p[2] - s.translation[2]};
    InverseTransformVector(s, d, out);
}

// --- 2. Transform tracks -------------------------------------------------------

// A series of equally spaced rigid samples, optionally placed inside a parent
// track whose rotation acts about `pivot`. The samples live in the frame state
// or in the renderer's per-frame collider sets; the references are set where
// the track is used.
struct TransformTrack {
    const TransformSample* samples;  // at least one sample
    int32_t count;
    double start;                    // time of sample 0, seconds
    double interval;                 // seconds between samples
    const TransformTrack* parent;    // or null; only one level is followed
    float pivot[3];
};

// The track's own transform at t (seconds): the neighbouring samples blended
// and the basis re-orthonormalised; held at the ends. A track of one sample,
// or without a positive interval, gives sample 0.
void SampleTrackTransform(const TransformTrack& track, double t, TransformSample* out);

// The transform at t placed in the parent track (one level).
void TrackTransformAt(const TransformTrack& track, double t, TransformSample* out);

// True when TrackTransformAt gives one transform at every time: the track
// and its parent each hold one sample, or samples that are all equal (the
// blend of equal samples does not depend on the time).
bool TrackHoldsStill(const TransformTrack& track);

// Velocity, world units per second, of the point q fixed in the track's frame,
// by a central difference over one interval. 0 for a track that does not move
// (fewer than two samples or no positive interval). `still`, when given, is
// the transform of a track that holds still (TrackHoldsStill), taken at both
// ends of the difference instead of sampling the track twice.
void TrackPointVelocity(const TransformTrack& track, double t, const float q[3], float velocity[3],
                        const TransformSample* still = nullptr);

// Bounds over the whole track of the linear speed (units per second) and of
// the angular speed (radians per second, with a safety factor of 1.25 over a
// turn spread evenly across an interval). Both 0 for a track that does not move.
void TrackMaxSpeeds(const TransformTrack& track, float* linear_speed, float* angular_speed);

// --- 3. The WORLD group --------------------------------------------------------

// The WORLD group for one frame: its axes at the frame time, at shutter open
// and close, and their change per second over the shutter.
struct WorldTransform {
    uint8_t active;            // the world transform is not the identity
    uint8_t moving;            // it changes within the shutter
    float x_axis[3];           // at the frame time
    float y_axis[3];
    float z_axis[3];
    float axis_rates[9];       // change of x, y and z axis per second over the shutter
    float origin_velocity[3];  // per second over the shutter
    float rotation_change;     // Σ |angle at close − angle at open| over x, y, z, radians
    float axes_open[9];        // x, y, z axis at shutter open
    float axes_close[9];
    float position[3];         // at the frame time
    float position_open[3];
    float position_close[3];
};
static_assert(sizeof(WorldTransform) == 200);

// The frame state's WORLD group fields that the summary is built from.
struct WorldGroupInputs {
    uint8_t world_active;
    uint8_t world_moves;
    double world_position[3];
    float world_rotation[3];        // radians
    float world_rotation_open[3];
    float world_rotation_close[3];
    double world_position_open[3];
    double world_position_close[3];
    double time_scale;              // host time units per second
    double shutter_duration;        // host time units
};

// The summary of the WORLD group. Without movement the open and close axes
// and positions are those of the frame time and every rate is 0.
void WorldGroupBasis(const WorldGroupInputs& world, WorldTransform* out);

// The WORLD group's inputs held by a frame state (any record with the frame
// state's field names).
template <class Frame>
WorldGroupInputs WorldGroupInputsOf(const Frame& frame)
{
    WorldGroupInputs w{};
    w.world_active = frame.world_active;
    w.world_moves = frame.world_moves;
    for (int k = 0; k < 3; ++k) {
        w.world_position[k] = frame.world_position[k];
        w.world_rotation[k] = frame.world_rotation[k];
        w.world_rotation_open[k] = frame.world_rotation_open[k];
        w.world_rotation_close[k] = frame.world_rotation_close[k];
        w.world_position_open[k] = frame.world_position_open[k];
        w.world_position_close[k] = frame.world_position_close[k];
    }
    w.time_scale = frame.time_scale;
    w.shutter_duration = frame.shutter_duration;
    return w;
}

// WorldGroupBasis of a frame state.
template <class Frame>
void WorldGroupBasis(const Frame& frame, WorldTransform* out)
{
    WorldGroupBasis(WorldGroupInputsOf(frame), out);
}
