// Collision-aware displacement: offsets that do not come from a particle's
// motion (Displace zones, the displacement field, the fluid's legacy
// advection) are kept from pushing it through colliders.
//
// Sections:
//   1. DisplacementLimit: what the limiting calls share
//   2. Limiting a displacement d applied at a point p
//
// The three steps go in this order: LimitDisplacementNearColliders
// compresses the part of d along each nearby collider's normal with a smooth
// knee; BisectDisplacementAgainstColliders gives back part of the
// uncompressed displacement where the surface falls away faster than the
// compression assumed; PushOutOfColliders pushes the result back out of any
// collider it still enters too deeply, or scales it down. Nothing is
// reported; the halvings (24) and passes (4) bound the work.
#pragma once

#include <cstdint>

#include "scene/zones.h"

// --- 1. DisplacementLimit ----------------------------------------------------------

constexpr int32_t kLimitColliders = 32;

// The colliders near one point, filled by LimitDisplacementNearColliders and
// read by the other two. Only entries whose reach bit is set are valid.
struct DisplacementLimit {
    uint32_t reach_mask;                 // within reach: not Pass Through, a side, at most 1 inside
    uint32_t limited_mask;               // the displacement's normal part was changed
    float clearance[kLimitColliders];    // max(δ, 0), δ the distance at p less the offset
    float penetration[kLimitColliders];  // min(δ, 0)
    float minimum[kLimitColliders];      // min(δ, 0) − 0.02: no deeper than this
    float normal[kLimitColliders][3];    // the world normal used
};

// --- 2. Limiting ----------------------------------------------------------------------

// Compresses d's part along each collider's normal (towards it only, unless
// `both_directions`): unchanged up to 75 % of the clearance, then
// approaching the clearance smoothly without reaching it. Colliders beyond
// index 31, Pass Through colliders and colliders more than 1 unit inside the
// point are ignored.
void LimitDisplacementNearColliders(const ColliderRecord* colliders, int32_t count, const float point[3],
                                    double time, float offset, uint8_t both_directions, DisplacementLimit* limit,
                                    float displacement[3]);

// Where a limited collider's surface lies farther than the plane through its
// contact predicts, gives back the uncompressed displacement d₀ as far as
// the surface allows.
void BisectDisplacementAgainstColliders(const ColliderRecord* colliders, const DisplacementLimit& limit,
                                        const float point[3], double time, float offset,
                                        const float uncompressed[3], float displacement[3]);

// Pushes p + d back out of every collider it entered deeper than it started,
// or else scales d down to the largest fraction that stays clear.
void PushOutOfColliders(const ColliderRecord* colliders, const DisplacementLimit& limit, const float point[3],
                        double time, float offset, float displacement[3]);

// Up to four passes backing p + d out along each collider's gradient; 1 when
// the displacement ends clear.
int32_t PushOutPasses(const ColliderRecord* colliders, const DisplacementLimit& limit, const float point[3],
                      double time, float offset, float displacement[3]);

// 0 when the point lies deeper in a marked collider than its minimum, else 1.
int32_t ClearOfColliders(const ColliderRecord* colliders, const DisplacementLimit& limit, const float point[3],
                         double time, float offset);

// The three in order, with offset 0, for a displacement that is not zero:
// towards and away from the colliders.
void KeepDisplacementClear(const ColliderRecord* colliders, int32_t count, const float point[3], double time,
                           uint8_t both_directions, float displacement[3]);
