// Collision-aware displacement (see displacement_limit.h).
#include "sim/displacement_limit.h"

#include <algorithm>
#include <cmath>

#include "sim/collider_geometry.h"
#include "sim/vec3.h"

namespace {

// A collider this far inside the point is ignored.
constexpr float kDeepestConsidered = -1.0f;
// The knee: a displacement passes unchanged up to this share of the clearance.
constexpr float kKneeShare = 0.75f;
// A displacement may enter this much deeper than the point lay.
constexpr float kPushOutSlack = 0.02f;
// Each halving cuts the interval [0, 1] in two, so 24 of them leave a width of 2^-24, about the
// resolution of a float near 1.
constexpr int32_t kHalvings = 24;
constexpr int32_t kPushOutPasses = 4;
// The least tolerance of the give-back test.
constexpr float kLeastTolerance = 0.5f;

bool Marked(uint32_t mask, int32_t i) { return (mask >> i & 1u) != 0; }

// The collider's distance at x less the offset, and its side.
float DistanceLess(const ColliderRecord& c, const float x[3], double time, float offset, int32_t* side)
{
    return ColliderDistanceAt(c, x, time, side) - offset;
}

void Along(const float p[3], const float d[3], float s, float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = p[i] + s * d[i];
}

}  // namespace

// Compresses d against one collider after another, each seeing what the earlier ones left of it,
// and records in L what the later stages need. The clearance, penetration and minimum of a
// collider are set only where its reach_mask bit is, its normal only where its limited_mask bit
// is, so readers must test the masks first.
void LimitDisplacementNearColliders(const ColliderRecord* colliders, int32_t count, const float p[3], double time,
                                    float offset, uint8_t both, DisplacementLimit* L, float d[3])
{
    L->reach_mask = 0;
    L->limited_mask = 0;
    // Measured once, before any compression. It stays an upper bound, since each change below only
    // shrinks the part of d along a normal.
    const float length = Length3(d);
    const int32_t n = std::min(count, kLimitColliders);
    for (int32_t i = 0; i < n; ++i) {
        const ColliderRecord& c = colliders[i];
        if (c.response == ResponsePassThrough) continue;
        int32_t side = 0;
        const float delta = DistanceLess(c, p, time, offset, &side);
        if (side == 0 || delta < kDeepestConsidered) continue;
        L->reach_mask |= 1u << i;
        const float h = std::max(delta, 0.0f);
        // A point 0.3 inside the surface gets clearance 0, penetration -0.3 and minimum -0.32; a
        // point outside gets penetration 0 and minimum -0.02.
        L->clearance[i] = h;
        L->penetration[i] = std::min(delta, 0.0f);
        L->minimum[i] = std::min(delta, 0.0f) - kPushOutSlack;

        // A displacement shorter than the knee cannot get near the surface.
        const float k = kKneeShare * h;
        // At a clearance of 4 the knee is 3, so a displacement of length 2.9 skips the costlier
        // query for the normal.
        if (length <= k) continue;
        TransformSample at;
        float local[3], normal[3];
        ColliderWorldDistance(c, p, time, &at, local, normal, &side);
        const float u = Dot3(normal, d);
        // Unless both is set, only motion against the normal is limited, and moving away from the
        // surface stays free.
        if (!both && u >= 0.0f) continue;
        float v;
        // On or inside the surface the whole normal part goes. This case also keeps a zero span
        // out of the division below.
        if (h <= 0.0f) {
            v = 0.0f;
        } else if (std::fabs(u) <= k) {
            v = u;
        } else {
            const float span = h - k;
            // Past the knee tanh squeezes the excess into the remaining span, so the result joins
            // smoothly at k and does not exceed h. With h = 4, k = 3 and u = -5 it gives -(3 +
            // tanh 2), about -3.96.
            v = std::copysign(k + span * std::tanh((std::fabs(u) - k) / span), u);
        }
        if (v != u) {
            // Only the part along the normal changes; the tangential part of d is kept.
            for (int a = 0; a < 3; ++a) d[a] += normal[a] * (v - u);
            Copy3(normal, L->normal[i]);
            L->limited_mask |= 1u << i;
        }
    }
}

// Gives back part of the compression where the surface turns out to curve away from the plane it
// was computed for. d0 is the displacement before compression and d the compressed one, which is
// replaced by a blend of the two.
void BisectDisplacementAgainstColliders(const ColliderRecord* colliders, const DisplacementLimit& L,
                                        const float p[3], double time, float offset, const float d0[3], float d[3])
{
    if (L.limited_mask == 0) return;
    float sigma = 1.0f;
    bool bisected = false;
    for (int32_t i = 0; i < kLimitColliders; ++i) {
        if (!Marked(L.limited_mask, i)) continue;
        const ColliderRecord& c = colliders[i];
        const DistanceGrid* grid = ColliderLayerGrid(c);
        const float tolerance = std::max(grid ? 0.5f * grid->cell_size : 0.0f, kLeastTolerance);
        const float o = Dot3(L.normal[i], d);
        // Farther than the plane through the contact predicts at s·d.
        auto beyond_plane = [&](float s) {
            float x[3];
            Along(p, d, s, x);
            int32_t side;
            return DistanceLess(c, x, time, offset, &side) > s * o + L.clearance[i] + tolerance;
        };
        if (!beyond_plane(1.0f)) continue;
        // At s = 0 the test fails, because the tolerance lies above the point's own distance, and
        // at s = 1 it has just held. The loop keeps it failing at lo and holding at hi, closing in
        // on a place where it changes.
        float lo = 0.0f, hi = 1.0f;
        for (int32_t k = 0; k < kHalvings; ++k) {
            const float mid = 0.5f * (lo + hi);
            if (beyond_plane(mid)) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        // The collider that is left behind earliest along d decides for all of them.
        sigma = std::min(sigma, hi);
        bisected = true;
    }
    if (!bisected) return;
    // Sigma is the weight of the compressed displacement: 0.25 restores three quarters of the
    // original.
    for (int a = 0; a < 3; ++a) d[a] = (1.0f - sigma) * d0[a] + sigma * d[a];
}

int32_t ClearOfColliders(const ColliderRecord* colliders, const DisplacementLimit& L, const float x[3], double time,
                         float offset)
{
    for (int32_t i = 0; i < kLimitColliders; ++i) {
        if (!Marked(L.reach_mask, i)) continue;
        int32_t side = 0;
        const float distance = DistanceLess(colliders[i], x, time, offset, &side);
        // A side of 0 is not counted as a violation, matching the limit stage, which skips such
        // colliders.
        if (side != 0 && distance < L.minimum[i]) return 0;
    }
    return 1;
}

// Pushing out of one collider can push into another, so the colliders are gone through repeatedly.
// Returns 1 once a pass moves nothing, otherwise whether the last position is clear within the
// slack. On 0, d is left in its pushed state and the caller has to restore it.
int32_t PushOutPasses(const ColliderRecord* colliders, const DisplacementLimit& L, const float p[3], double time,
                      float offset, float d[3])
{
    for (int32_t pass = 0; pass < kPushOutPasses; ++pass) {
        bool moved = false;
        for (int32_t i = 0; i < kLimitColliders; ++i) {
            if (!Marked(L.reach_mask, i)) continue;
            const ColliderRecord& c = colliders[i];
            float x[3];
            // Recomputed for each collider, since an earlier push in the same pass may have
            // changed d.
            Along(p, d, 1.0f, x);
            int32_t side = 0;
            if (!(DistanceLess(c, x, time, offset, &side) < L.penetration[i]) || side == 0) continue;
            // Back out along the gradient to the depth the point had.
            TransformSample at;
            TrackTransformAt(c.track, time, &at);
            float local[3], g[3], push[3];
            InverseTransformPoint(at, x, local);
            const float depth = ColliderLocalGradient(c, local, time, g, &side) - offset;
            // The depth that comes with the gradient is tested again, so that the amount below is
            // always a positive push outwards.
            if (!(depth < L.penetration[i])) continue;
            TransformVector(at, g, push);
            // A point that lay 0.1 deep and now lies 0.5 deep is pushed by 0.4, back to its old
            // depth and not all the way to the surface.
            const float amount = L.penetration[i] - depth;
            for (int a = 0; a < 3; ++a) d[a] += push[a] * amount;
            moved = true;
        }
        if (!moved) return 1;
    }
    float x[3];
    Along(p, d, 1.0f, x);
    return ClearOfColliders(colliders, L, x, time, offset);
}

void PushOutOfColliders(const ColliderRecord* colliders, const DisplacementLimit& L, const float p[3], double time,
                        float offset, float d[3])
{
    if (L.reach_mask == 0) return;
    const float kept[3] = {d[0], d[1], d[2]};
    if (PushOutPasses(colliders, L, p, time, offset, d)) return;

    // The largest fraction of the displacement that stays clear.
    Copy3(kept, d);
    // Only fractions that passed the test become lo, so the final scale is one found clear, or
    // zero, which leaves the point where it was.
    float lo = 0.0f, hi = 1.0f;
    for (int32_t k = 0; k < kHalvings; ++k) {
        const float mid = 0.5f * (lo + hi);
        float x[3];
        Along(p, d, mid, x);
        if (ClearOfColliders(colliders, L, x, time, offset)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    for (int a = 0; a < 3; ++a) d[a] *= lo;
}

void KeepDisplacementClear(const ColliderRecord* colliders, int32_t count, const float p[3], double time,
                           uint8_t both, float d[3])
{
    // Written as a negated comparison so that a NaN length returns here too, as a zero
    // displacement does.
    if (!colliders || count <= 0 || !(Length3(d) > 0.0f)) return;
    const float uncompressed[3] = {d[0], d[1], d[2]};
    DisplacementLimit limit;
    // The order matters: this call fills limit, which the next two read, and the blend needs the
    // copy of d taken before it. The push-out comes last because the blend can bring back motion
    // into a collider.
    LimitDisplacementNearColliders(colliders, count, p, time, 0.0f, both, &limit, d);
    BisectDisplacementAgainstColliders(colliders, limit, p, time, 0.0f, uncompressed, d);
    PushOutOfColliders(colliders, limit, p, time, 0.0f, d);
}
