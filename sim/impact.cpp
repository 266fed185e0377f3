// Time of impact (see impact.h).
#include "sim/impact.h"

#include <algorithm>
#include <cmath>

#include "scene/distance_sequence.h"
#include "sim/collider_geometry.h"
#include "sim/vec3.h"

namespace {

// Beyond this many seconds a plane crossing is not looked for.
constexpr double kFarSentinel = 1e6;
constexpr double kFarthestProbe = 4e6;
constexpr double kFirstProbe = 0.001;
// Doubling from 0.001 passes the farthest probe first: starting at 0, the 33rd probe would be
// 0.001 · 2^32, about 4.29e6, so this count is only a backstop.
constexpr int32_t kProbes = 64;
constexpr int32_t kExitHalvings = 100;
constexpr int32_t kEntryRefinements = 200;
constexpr double kTimeResolution = 1e-9;

constexpr int32_t kAdvanceSteps = 4096;
constexpr double kCreepStep = 8e-5;     // inside the contact band
constexpr double kLeastStep = 1e-5;
// The share below 1 leaves part of the gap after each step, so the march closes in on the skin
// over several steps instead of aiming for the surface itself.
constexpr double kGapShare = 0.8;       // of the current gap, per step
constexpr int32_t kMostContactsFound = 16;  // the 16th is taken whatever its direction

}  // namespace

// --- 3. The plane method --------------------------------------------------------------

NormalMotion ProjectNormalMotion(const MotionParams& motion, const float p0[3], const float v0[3], const float n[3],
                                 const float Q[3], float radius)
{
    NormalMotion m{};
    for (int i = 0; i < 3; ++i) {
        // Each operand is widened before the subtraction, so a small gap between large coordinates
        // is not rounded to float again.
        m.x0 += double(n[i]) * (double(p0[i]) - double(Q[i]));
        m.v += double(n[i]) * double(v0[i]);
        m.w += double(n[i]) * double(motion.target_velocity[i]);
        m.a += 2.0 * double(n[i]) * double(motion.half_acceleration[i]);
    }
    m.x0 -= double(radius);
    m.k = motion.drag_rate > 0.0f ? double(motion.drag_rate) : 0.0;
    return m;
}

double NormalGap(const NormalMotion& m, double t)
{
    if (m.k <= 0.0) return m.x0 + m.v * t + 0.5 * m.a * t * t;
    // k · (w − v) + a is the acceleration at the start, drag towards w plus the constant part; the
    // drag factor stands where the drag-free form has 0.5.
    return m.x0 + m.v * t + DragPositionFactor(m.k * t) * t * t * (m.k * (m.w - m.v) + m.a);
}

double NormalGapRate(const NormalMotion& m, double t)
{
    if (m.k <= 0.0) return m.v + m.a * t;
    return m.v + DragVelocityFactor(m.k * t) * t * (m.k * (m.w - m.v) + m.a);
}

double FindPlaneCrossingTime(const NormalMotion& m, double skin, double from, double bound, bool want_above)
{
    // A near bound comes back untested, so the caller has to check for itself which side of the
    // skin the gap is on there.
    if (bound < kFarSentinel) return bound;
    double step = kFirstProbe;
    for (int32_t i = 0; i < kProbes; ++i, step *= 2.0) {
        const double t = from + step;
        if (t > kFarthestProbe) return -1.0;
        const double above = NormalGap(m, t) - skin;
        // The result is a probe already on the wanted side, not the crossing itself; the caller
        // narrows it down between its own start and this time.
        if (want_above ? above > 0.0 : above <= 0.0) return t;
    }
    return -1.0;
}

double PlaneImpactTime(const MotionParams& motion, const float p0[3], const float v0[3], double t0, double t1,
                       const float n[3], const float Q[3], float radius, float skin_f)
{
    const double H = t1 - t0;
    // Written as a negation so that a NaN duration is turned away along with empty and reversed
    // ones.
    if (!(H > 0.0)) return -1.0;
    const NormalMotion m = ProjectNormalMotion(motion, p0, v0, n, Q, radius);
    const double skin = skin_f;

    // Between two candidates the gap is monotonic: the turn of its rate, then
    // the far sentinel.
    double candidates[2];
    int32_t count = 0;
    double turn = -1.0;
    if (m.k <= 0.0) {
        // Without drag the rate v + a·t is zero at −v / a: v = 10 and a = −20 turn at 0.5 s.
        if (m.a != 0.0) turn = -m.v / m.a;
    } else {
        // Under drag the rate runs exponentially from v to this terminal value, so it changes sign
        // only if the two have opposite signs. rho is the decay e^(−k·t) at that moment: v = 10,
        // terminal −5 and k = 1 give rho = 5 / 15 and a turn at ln 3, about 1.10 s.
        const double terminal = m.w + m.a / m.k;
        if (terminal != 0.0 && m.v - terminal != 0.0) {
            const double rho = -terminal / (m.v - terminal);
            if (rho > 0.0 && rho < 1.0) turn = -std::log(rho) / m.k;
        }
    }
    if (turn > 0.0 && turn < kFarSentinel) candidates[count++] = turn;
    candidates[count++] = kFarSentinel;

    // A trajectory that begins within the skin does not count as an entry; it must first get out,
    // and only a later return is reported.
    bool above = NormalGap(m, 0.0) > skin;
    double u = 0.0;
    for (int32_t ci = 0; ci < count; ++ci) {
        const double c = candidates[ci];
        if (!(u < c)) continue;
        // Any entry from here on lies after u: past the end there is none.
        if (u > H) return -1.0;

        // Starting inside the skin: first the exit, to the nanosecond.
        if (!above) {
            double B = FindPlaneCrossingTime(m, skin, u, c, true);
            // Still inside at the end of this stretch: go on from the candidate with `above` left
            // false, so that the next stretch looks for the exit again.
            if (B < 0.0 || NormalGap(m, B) <= skin) {
                u = c;
                continue;
            }
            double lo = u;
            // B stays outside the skin and lo inside throughout, so the entry search that starts
            // from B begins truly above.
            for (int32_t i = 0; i < kExitHalvings && B - lo >= kTimeResolution; ++i) {
                const double mid = 0.5 * (lo + B);
                if (NormalGap(m, mid) > skin) {
                    B = mid;
                } else {
                    lo = mid;
                }
            }
            above = true;
            u = B;
        }

        // The entry bound: the candidate itself, or the first far probe inside.
        const double W = FindPlaneCrossingTime(m, skin, u, c, false);
        // No entry in this stretch. The gap is still above the skin, so `above` stays true for the
        // next candidate.
        if (W < 0.0 || NormalGap(m, W) > skin) {
            u = c;
            continue;
        }

        // Safeguarded Newton on [L, U] for the gap reaching the skin.
        double L = u, U = W, F = 0.5 * (L + U);
        // L stays above the skin and U within it. For x0 = 5, v = 0, a = −10 and a skin of 0.02,
        // the probes give U = 1.024, and the loop closes in on √(2 · 4.98 / 10), about 0.998 s.
        for (int32_t i = 0; i < kEntryRefinements; ++i) {
            const double sF = NormalGap(m, F) - skin;
            if (sF > 0.0) {
                L = F;
            } else {
                U = F;
            }
            if (U - L < kTimeResolution) break;
            const double rate = NormalGapRate(m, F);
            if (rate != 0.0) F = F - sF / rate;
            // A Newton step that leaves the bracket, or is not a number, is replaced by the
            // midpoint; a zero rate leaves F on one end of the bracket and so ends up here too.
            if (!(F > L && F < U)) F = 0.5 * (L + U);
        }
        // U, the inside end, is returned, so the gap at the reported time is at or below the skin.
        // Up to here the search ignored H, hence this check.
        if (U > H) return -1.0;
        return t0 + U;
    }
    return -1.0;
}

// --- 4. Conservative advancement ---------------------------------------------------------

double SafeStepBound(const MotionParams& motion, const float velocity[3], double D, double extra_speed)
{
    // The step solves acc · dt² + S · dt = D, with the full acceleration where constant
    // acceleration would need only half, which leaves a margin. D = 1, S = 3 and acc = 4 give (√25
    // − 3) / 8 = 0.25 s, in which such a particle covers at most 0.875.
    const double k = motion.drag_rate > 0.0f ? double(motion.drag_rate) : 0.0;
    double speed2 = 0.0, acc2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        speed2 += double(velocity[i]) * double(velocity[i]);
        const double a =
            k * (double(motion.target_velocity[i]) - double(velocity[i])) + 2.0 * double(motion.half_acceleration[i]);
        acc2 += a * a;
    }
    const double S = std::sqrt(speed2) + extra_speed;
    const double acc = std::sqrt(acc2);
    double dt;
    if (acc > 1e-12) {
        dt = (std::sqrt(4.0 * acc * D + S * S) - S) / (2.0 * acc);
    } else if (S > 1e-12) {
        dt = D / S;
    } else {
        // Neither speed nor acceleration: nothing can close the gap, so the step is long enough to
        // carry the march past any ordinary end time.
        dt = 1e9;
    }
    // The floor guarantees progress however small the gap or high the speed; for D = 0.016 at
    // constant speed it takes over above 1600 units per second.
    return std::max(dt, kLeastStep);
}

namespace {

// The collider's transform for a whole search when it holds still (no speed
// bound and a track that gives one transform at every time), in `storage`;
// else null, and every step samples the track.
const TransformSample* StillTransform(const ColliderRecord& collider, double time, TransformSample* storage)
{
    if (ColliderHasSpeed(collider) || !TrackHoldsStill(collider.track)) return nullptr;
    // The returned pointer is `storage` itself, so the caller's storage must live as long as the
    // search that uses it.
    TrackTransformAt(collider.track, time, storage);
    return storage;
}

// Marches along the trajectory, alternating a distance query with a step sized from the gap.
// `outside` is read as well as set: a caller can carry it over from an earlier search or clear it
// to demand a fresh exit from the skin.
double AdvanceSteps(const ColliderRecord& collider, const TransformSample* still, const MotionParams& motion,
                    const float p0[3], const float v0[3], double t0, double search_start, double t1,
                    double time_offset, float skin, float allowance, int32_t* outside, double* stop_time)
{
    const bool moves = ColliderHasSpeed(collider);
    const bool layer_grid = ColliderLayerGrid(collider) != nullptr;
    const bool sphere = collider.type == ColliderTypeSphere;
    const DistanceSequence* sequence = ColliderAnimatedSequence(collider);
    TransformSample moving_at;
    // `at` refers to moving_at when there is no still transform, so the sampling inside the loop
    // refreshes it without a further assignment.
    const TransformSample& at = still ? *still : moving_at;
    double t = search_start;
    int32_t side = 0;
    float gap = 0.0f;
    for (int32_t step = 0; step < kAdvanceSteps; ++step) {
        if (t > t1) {
            // The stop time may lie beyond t1. A cached search resumes from it, so time already
            // covered is not marched through again.
            if (stop_time) *stop_time = t;
            return -1.0;
        }
        float p[3], v[3];
        // The state is evaluated from p0 and v0 at each step rather than carried forward, so the
        // march gathers no integration error.
        BallisticMotion(motion, p0, v0, t - t0, p, v);
        if (!still) TrackTransformAt(collider.track, t + time_offset, &moving_at);
        float local[3];
        InverseTransformPoint(at, p, local);
        float d;
        if (sphere) {
            d = SphereColliderDistance(collider, local);
            side = 1;
        } else if (layer_grid) {
            d = ColliderLocalDistance(collider, local, t + time_offset, &side);
        } else {
            float gradient[3];
            d = ColliderLocalGradient(collider, local, t + time_offset, gradient, &side);
        }
        gap = d - motion.radius;

        double dt;
        // The contact band reaches from the skin inwards. Outside it the gap sets the step; inside
        // it there is either a contact or a short creep.
        if (gap > skin) {
            *outside = 1;
            // How fast the surface itself can close in on the point.
            const double surface_speed =
                moves ? double(Length3(local) + d) * collider.max_angular_speed + collider.max_linear_speed : 0.0;
            dt = SafeStepBound(motion, v, kGapShare * double(gap), surface_speed);
            if (sequence) {
                // A layer whose content moves: its surface may close in too,
                // and where it appears or vanishes the search steps just past.
                const double from = t + time_offset;
                const float rate = SequenceMaxRate(*sequence, from, from + dt);
                // The rate is the largest over the whole planned step, and the minimum can only
                // shorten that step, so the rate still covers the time actually stepped.
                if (rate > 0.0f)
                    dt = std::min(dt, SafeStepBound(motion, v, kGapShare * double(gap), double(rate) + surface_speed));
                const double mark = NextMarkedFrameTime(*sequence, from, from + dt);
                if (mark >= 0.0) dt = mark - from + kStepPastMark;
            }
        } else {
            // Within the band a contact needs a valid side and either an earlier moment outside
            // the skin or, once an allowance is set, a gap deeper than it. A first search has
            // allowance 0, so a particle that starts inside just creeps until it gets out.
            if (side != 0 && (*outside || (allowance > 0.0f && gap < -allowance))) {
                if (stop_time) *stop_time = t;
                return t;
            }
            // The gap gives no useful step here. A particle that never leaves the band uses up all
            // 4096 steps after about 0.33 s.
            dt = kCreepStep;
        }
        t += dt;
    }
    if (stop_time) *stop_time = t;
    // Out of steps: a particle that has been outside and is now less than 1 unit from the surface
    // is taken as touching, since the march was probably closing in on it.
    if (*outside && side != 0 && gap < 1.0f && t <= t1) return t;
    return -1.0;
}

}  // namespace

double ConservativeAdvance(const ColliderRecord& collider, const MotionParams& motion, const float p0[3],
                           const float v0[3], double t0, double search_start, double t1, double time_offset,
                           float skin, float allowance, int32_t* outside, double* stop_time)
{
    TransformSample storage;
    const TransformSample* still = StillTransform(collider, search_start + time_offset, &storage);
    return AdvanceSteps(collider, still, motion, p0, v0, t0, search_start, t1, time_offset, skin, allowance, outside,
                        stop_time);
}

// --- 2. The search -----------------------------------------------------------------

void FillContact(const ColliderRecord& collider, const MotionParams& motion, const float p0[3], const float v0[3],
                 double t0, double time_offset, double contact_time, ContactRecord* out, const TransformSample* still)
{
    out->time = contact_time;
    out->abs_time = contact_time + time_offset;
    BallisticMotion(motion, p0, v0, contact_time - t0, out->position, out->velocity);
    out->distance = ColliderWorldDistance(collider, out->position, out->abs_time, &out->transform, out->local_point,
                                          out->normal, &out->side, still);
    // This has to follow the distance query, which fills in the local point and normal used here.
    ColliderSurfaceVelocity(collider, out->abs_time, out->local_point, out->normal, out->surface_velocity, still);
}

int32_t ColliderTimeOfImpact(const ColliderRecord& collider, const MotionParams& motion, const float p0[3],
                             const float v0[3], double t0, double t1, double time_offset, ImpactSearchCache* cache,
                             ContactRecord* out)
{
    if (!(t0 < t1)) return 0;

    // A static infinite plane: along its normal, analytically.
    if (ColliderIsInfinitePlane(collider) && collider.track.count <= 1 && !collider.invert) {
        TransformSample at;
        TrackTransformAt(collider.track, t0 + time_offset, &at);
        float n[3] = {at.basis[2], at.basis[5], at.basis[8]};
        const float rel[3] = {p0[0] - at.translation[0], p0[1] - at.translation[1], p0[2] - at.translation[2]};
        // A two-sided plane is turned to face the starting point, before the surface offset is
        // applied, so the offset lies on the particle's side.
        if (collider.two_sided && Dot3(rel, n) < 0.0f)
            for (float& x : n) x = -x;
        float Q[3];
        for (int i = 0; i < 3; ++i) Q[i] = at.translation[i] + n[i] * collider.surface_offset;
        const double t = PlaneImpactTime(motion, p0, v0, t0, t1, n, Q, motion.radius, kContactSkin);
        if (t < 0.0) return 0;
        FillContact(collider, motion, p0, v0, t0, time_offset, t, out);
        // The distance query has written its own normal; the one the impact was solved with,
        // possibly flipped, replaces it.
        Copy3(n, out->normal);
        out->side = 1;
        return 1;
    }

    // Every other collider: conservative advancement, skipping contacts at
    // which the particle is already leaving the surface.
    const DistanceGrid* grid = ColliderLayerGrid(collider);
    const float cell = grid ? grid->cell_size : 0.0f;
    // Half a grid cell, but at least 0.5: a cell size of 3 allows 1.5, while colliders without a
    // layer grid get 0.5.
    const float retry_allowance = std::max(0.5f * cell, 0.5f);
    double search_start = cache ? cache->search_start : t0;
    int32_t outside = cache ? cache->outside : 0;
    int32_t retries = cache ? cache->retries : 0;
    float allowance = cache ? cache->allowance : 0.0f;
    double stop = search_start;
    // One transform for every step and contact of the search when the
    // collider holds still.
    TransformSample storage;
    const TransformSample* still = StillTransform(collider, search_start + time_offset, &storage);
    double h = AdvanceSteps(collider, still, motion, p0, v0, t0, search_start, t1, time_offset, kContactSkin,
                            allowance, &outside, &stop);
    while (h >= 0.0) {
        FillContact(collider, motion, p0, v0, t0, time_offset, h, out, still);
        const float approach[3] = {out->velocity[0] - out->surface_velocity[0],
                                   out->velocity[1] - out->surface_velocity[1],
                                   out->velocity[2] - out->surface_velocity[2]};
        // Measured relative to the surface, so a particle at rest counts as approaching when the
        // collider moves into it.
        const bool approaching = Dot3(approach, out->normal) < 0.0f;
        const bool deep = out->distance - motion.radius < -retry_allowance;
        if (approaching || retries + 1 >= kMostContactsFound || deep) {
            // The next search resumes at the contact itself, with `outside` kept as it was found.
            if (cache) *cache = ImpactSearchCache{h, outside, retries, allowance};
            return 1;
        }
        ++retries;
        // After a rejected contact the particle must leave the skin before it can touch again,
        // unless it sinks deeper than the allowance. Restarting one creep step later keeps the
        // same instant from being found twice.
        outside = 0;
        allowance = retry_allowance;
        h = AdvanceSteps(collider, still, motion, p0, v0, t0, h + kCreepStep, t1, time_offset, kContactSkin,
                         allowance, &outside, &stop);
    }
    // With no contact, the cache takes the time the march ended rather than t1, along with the
    // rejections so far, so the limit of 16 counts across a series of searches.
    if (cache) *cache = ImpactSearchCache{stop, outside, retries, allowance};
    return 0;
}
