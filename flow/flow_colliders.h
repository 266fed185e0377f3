// Flow around colliders: how a flow field asks its caller's colliders for
// distance, normal and motion, and the three ways the fluid bends around
// them.
//
// Index of this header:
//   - ColliderProbe: one collider as seen from a point
//   - ColliderDistanceFn, ColliderQuery: the caller's colliders
//   - FlowAroundColliders: non-Curl fluids lose the part running into a collider
//   - PushFlowOutOfColliders: Curl samples inside a collider are pushed out
//   - PotentialColliders, GatherPotentialColliders, ShapePotentialAroundColliders:
//     the Curl potential reshaped collider by collider (used by FlowPotential)
//
// A Curl fluid keeps its divergence-free form around colliders because the
// colliders reshape its vector potential; the other models are corrected on
// the velocity itself.
#pragma once

#include <cstdint>

#include "flow/flow_field.h"
#include "flow/potential.h"

// Shape kinds of a ColliderProbe.
enum ColliderProbeKind : std::int32_t {
    ColliderProbeSphere = 1,
    ColliderProbePlane = 2,     // infinite plane
    ColliderProbeDistance = 3,  // any other shape, described by a distance field
};

// One collider at one point and time, filled by the distance callback
// (zeroed first). Lengths in comp pixels, motion per unit of sampling time.
struct ColliderProbe {
    std::int32_t kind;            // ColliderProbeKind
    float center[3];              // centre; for a plane a point on it
    float radius;                 // sphere radius plus surface offset
    float normal[3];              // plane normal; distance field: unit normal at the point
    float distance;               // distance field: signed distance, negative inside
    float gradient[3];            // distance field: gradient at the point
    float size;                   // equivalent radius of the shape, >= 0
    float normal_jacobian[3][3];  // distance field: d normal / d point
    float half_thickness;         // distance field: a layer's half thickness (0 when flat or none)
    float velocity[3];            // linear velocity
    float angular_velocity[3];    // angular velocity, radians per unit time
};
static_assert(sizeof(ColliderProbe) == 116, "ColliderProbe layout");

// Zeroes and fills `probe` for collider `index` of the set `user_data` at
// `point` (comp pixels) and `time`; returns non-zero when the point lies
// within the collider's reach (its size x 1.7144176 plus `reach`; for an
// infinite plane within `reach`).
using ColliderDistanceFn = std::int32_t (*)(const void* user_data, std::int32_t index, const float point[3],
                                            float time, float reach, ColliderProbe* probe);

// The colliders a flow field bends around, built by the caller.
struct ColliderQuery {
    ColliderDistanceFn callback;
    const void* user_data;        // the collider set, handed to the callback
    std::int32_t collider_count;  // only the first FlowMaxColliders are used
    float reach;                  // "Flow Around Reach", comp pixels; at least 0.001 is used
};

inline constexpr std::int32_t FlowMaxColliders = 8;

// Removes, near each collider, the part of `velocity` at `point` that runs
// into it relative to the collider's own motion: wholly at the surface,
// not at all at the reach distance. Flow away from a collider is never
// changed. Does nothing without a query, a callback or a collider.
void FlowAroundColliders(const ColliderQuery* query, const float point[3], float time, float velocity[3]);

// Pushes a Curl fluid's velocity sampled inside a sphere or distance-field
// collider outwards, along the normal, at least at max(strength,
// |uniform_flow - collider velocity|). Planes give no push-out.
// `uniform_flow` may be null (zero).
void PushFlowOutOfColliders(const ColliderQuery* query, const float point[3], float time, const float* uniform_flow,
                            float strength, float velocity[3]);

// The colliders of one Curl sample that answered the query.
struct PotentialColliders {
    std::int32_t count;                        // colliders asked, at most FlowMaxColliders
    std::int32_t answered[FlowMaxColliders];   // non-zero: within reach at this sample
    ColliderProbe probes[FlowMaxColliders];
    float centers[FlowMaxColliders][3];        // field units, with the sample's offset
    float reach;                               // field units, >= 0.001
};

// Asks each collider of the query about the world point `p` (comp pixels);
// returns the number asked (0 when the query has no callback or colliders).
std::int32_t GatherPotentialColliders(const FlowField& field, const ColliderQuery& query, const float p[3],
                                      float time, const float offset[3], PotentialColliders* colliders);

// Reshapes the Curl potential collider by collider: `psi` is the whole
// potential, `base` its noise part (both updated); `q` the field point and
// `uniform_center` the centre of the uniform-flow potential.
void ShapePotentialAroundColliders(const FlowField& field, const PotentialColliders& colliders, const float q[3],
                                   const float uniform_center[3], flow_potential::Potential* psi,
                                   flow_potential::Potential* base);
