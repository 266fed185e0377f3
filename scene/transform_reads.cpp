/*
 * Reads the world, collider and zone transforms from the effect's parameters at a given time and
 * brings collider and zone values into the form the simulation samples use. A parameter that
 * cannot be read never stops a function or reaches the caller as an error. Positions, and all
 * world values, then keep what the caller's output already held, so the caller must fill those
 * before the call; collider and zone angles become 0, and the other zone values take defaults.
 */
#include "scene/transform_reads.h"

#include "params/param_index.h"
#include "params/param_reads_at.h"
#include "scene/angles.h"
#include "scene/camera.h"

namespace {

// The angle in radians, 0 when it cannot be read.
float AngleRadiansAt(PF_InData* in_data, A_long index, A_long time)
{
    double degrees = 0.0;
    if (CheckoutAngleParamAt(in_data, index, time, &degrees) != PF_Err_NONE) return 0.0f;
    return float(degrees * kDegreesToRadians);
}

// The float value, or `fallback` when it cannot be read.
double FloatAt(PF_InData* in_data, A_long index, A_long time, double fallback)
{
    double v = fallback;
    // Returns `fallback` itself and not `v`, so the result does not depend on what a failed
    // checkout left in `v`.
    if (CheckoutFloatParamAt(in_data, index, time, &v) != PF_Err_NONE) return fallback;
    return v;
}

}  // namespace

void ReadWorldTransformAt(PF_InData* in_data, A_long time, double position[3], double rotation[3])
{
    const A_long positions[3] = {WorldXPosition, WorldYPosition, WorldZPosition};
    const A_long rotations[3] = {WorldXRotation, WorldYRotation, WorldZRotation};
    // Each of the six values is read independently, so one failure leaves the others intact.
    // Rotations are stored as read, without the conversion to radians that AngleRadiansAt applies.
    for (int k = 0; k < 3; ++k) {
        double v = 0.0;
        if (CheckoutFloatParamAt(in_data, positions[k], time, &v) == PF_Err_NONE) position[k] = v;
        if (CheckoutAngleParamAt(in_data, rotations[k], time, &v) == PF_Err_NONE) rotation[k] = v;
    }
}

void ReadColliderTransformAt(PF_InData* in_data, A_long slot, A_long time, float scale_x, float scale_y,
                             TransformSample* out)
{
    double p[3];
    if (CheckoutPointParamAt(in_data, ColliderParamIndex(slot, ColliderPosition), time, p) == PF_Err_NONE) {
        // Depth has no scale of its own and shares the vertical one: with scales 2 and 4, a point
        // (100, 100, 100) becomes (50, 25, 25). Neither scale may be zero.
        out->translation[0] = float(p[0] / scale_x);
        out->translation[1] = float(p[1] / scale_y);
        out->translation[2] = float(p[2] / scale_y);
    }
    const float ax = AngleRadiansAt(in_data, ColliderParamIndex(slot, ColliderXRotation), time);
    const float ay = AngleRadiansAt(in_data, ColliderParamIndex(slot, ColliderYRotation), time);
    const float az = AngleRadiansAt(in_data, ColliderParamIndex(slot, ColliderZRotation), time);
    // The basis is overwritten on every call, even when the position could not be read; three
    // unreadable angles are passed on as zeros.
    EulerToRotation(ax, ay, az, out->basis);
}

void ReadZoneTransformAt(PF_InData* in_data, A_long slot, A_long time, float scale_x, float scale_y,
                         ZoneSample* out)
{
    // Starting from the defaults gives each FloatAt call below its fallback, as the field is
    // passed in and assigned back.
    ZoneTransformValues v = DefaultZoneTransformValues();
    double p[3];
    const bool has_position =
        CheckoutPointParamAt(in_data, ZoneParamIndex(slot, ZonePosition), time, p) == PF_Err_NONE;
    if (has_position) {
        for (int k = 0; k < 3; ++k) v.position[k] = p[k];
    }
    // In the order the values are read.
    v.rotation_x = AngleRadiansAt(in_data, ZoneParamIndex(slot, ZoneXRotation), time);
    v.width = FloatAt(in_data, ZoneParamIndex(slot, ZoneWidth), time, v.width);
    v.rotation_y = AngleRadiansAt(in_data, ZoneParamIndex(slot, ZoneYRotation), time);
    v.height = FloatAt(in_data, ZoneParamIndex(slot, ZoneHeight), time, v.height);
    v.rotation_z = AngleRadiansAt(in_data, ZoneParamIndex(slot, ZoneZRotation), time);
    v.depth = FloatAt(in_data, ZoneParamIndex(slot, ZoneDepth), time, v.depth);
    v.radius = FloatAt(in_data, ZoneParamIndex(slot, ZoneRadius), time, v.radius);
    v.falloff = FloatAt(in_data, ZoneParamIndex(slot, ZoneFalloff), time, v.falloff);
    v.movement_strength = FloatAt(in_data, ZoneParamIndex(slot, ZoneMovementStrength), time, v.movement_strength);

    // Saved before the assignment below replaces the whole sample. The array is filled on every
    // call, so `out->position` must be initialised even when the read succeeds.
    float kept[3] = {out->position[0], out->position[1], out->position[2]};
    *out = MakeZoneSample(v, scale_x, scale_y);
    // Puts the earlier position back as it was, after MakeZoneSample, so it does not go through
    // the scales a second time. The other fields keep their newly read values.
    if (!has_position) {
        for (int k = 0; k < 3; ++k) out->position[k] = kept[k];
    }
}
