// Contact basics (see contact_basics.h).
#include "sim/contact_basics.h"

#include <algorithm>

#include "sim/vec3.h"

// --- 1. Clearance and friction ------------------------------------------------------

float FrictionFactor(const ColliderRecord& c, float q, float e, const float vt[3])
{
    const float mu = c.friction;
    // A friction that is zero, negative or NaN leaves the tangential velocity whole.
    if (!(mu > 0.0f)) return 1.0f;
    if (c.friction_model == 1) {
        const float speed = Length3(vt);
        // With no tangential speed to speak of, the division below would blow up, so the factor is
        // zero.
        if (!(speed > 1e-9f)) return 0.0f;
        // With e = 0.5, q = 2, mu = 0.5 and speed 3 the loss is 1.5 / 3, so half the velocity is
        // kept. At speed 1 the loss would be 1.5, and the clamp stops the particle instead of
        // reversing it.
        return std::max(0.0f, 1.0f - (1.0f + e) * q * mu / speed);
    }
    return 1.0f - mu;
}

// --- 2. Motion relative to a surface ------------------------------------------------

namespace {

// v with its component along the unit n removed.
void RemoveNormalPart(const float n[3], float v[3])
{
    // Taken before the loop, because the loop overwrites the v it is computed from.
    const float along = Dot3(n, v);
    for (int i = 0; i < 3; ++i) v[i] -= n[i] * along;
}

void ProjectMotion(const MotionParams& m, const ColliderRecord& c, const TransformSample& at,
                   const float surface_velocity[3], const float n_l[3], MotionParams* out)
{
    float a_l[3], w_rel[3], w_l[3];
    InverseTransformVector(at, m.half_acceleration, a_l);
    for (int i = 0; i < 3; ++i) w_rel[i] = m.target_velocity[i] - surface_velocity[i];
    InverseTransformVector(at, w_rel, w_l);
    RemoveNormalPart(n_l, w_l);
    RemoveNormalPart(n_l, a_l);
    // Starting from a copy carries over the fields that are not projected here, such as the
    // radius.
    MotionParams r = m;
    // A friction of 0.25 adds 2 to the drag rate.
    r.drag_rate = m.drag_rate + kSlidingDragPerFriction * c.friction;
    Copy3(w_l, r.target_velocity);
    Copy3(a_l, r.half_acceleration);
    *out = r;
}

}  // namespace

void ProjectMotionOntoContact(const MotionParams& m, const ColliderRecord& c, const ContactRecord& contact,
                              MotionParams* out)
{
    float n_l[3];
    InverseTransformVector(contact.transform, contact.normal, n_l);
    ProjectMotion(m, c, contact.transform, contact.surface_velocity, n_l, out);
}

void ProjectMotionOntoContactAt(const MotionParams& m, const ColliderRecord& c, double time,
                                const float local_point[3], const float local_normal[3], MotionParams* out,
                                float local_drive[3])
{
    TransformSample at;
    TrackTransformAt(c.track, time, &at);
    float s[3];
    TrackPointVelocity(c.track, time, local_point, s);
    ProjectMotion(m, c, at, s, local_normal, out);
    // The drive comes from the unprojected m, so it keeps its normal part and leaves out the
    // friction drag. Since out is already written here, it must not be the same object as m.
    LocalDriveAcceleration(m, at, s, local_drive);
}

void LocalDriveAcceleration(const MotionParams& m, const TransformSample& at, const float surface_velocity[3],
                            float out[3])
{
    // A negative drag rate counts as none, which leaves only the acceleration term, doubled
    // because the field holds half of it.
    const float k = m.drag_rate > 0.0f ? m.drag_rate : 0.0f;
    float a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = k * (m.target_velocity[i] - surface_velocity[i]) + 2.0f * m.half_acceleration[i];
    InverseTransformVector(at, a, out);
}
