// Time of impact: for one closed-form trajectory piece and one collider, the
// first time between a start and an end at which the particle comes within a
// thin skin of the collider's surface, and the contact there.
//
// Sections:
//   1. Records: ContactRecord, ImpactSearchCache
//   2. The search: ColliderTimeOfImpact and FillContact
//   3. The plane method: PlaneImpactTime, FindPlaneCrossingTime
//   4. Conservative advancement: ConservativeAdvance, SafeStepBound
//
// A static infinite plane (one track sample, not inverted) is met
// analytically along its normal; every other collider by conservative
// advancement, steps that provably cannot jump over the surface. Times are on
// the caller's clock (the trajectory's); the collider is evaluated at those
// times plus the caller's time offset. Every search is bounded in steps and
// allocates nothing.
#pragma once

#include <cstdint>

#include "scene/transform.h"
#include "scene/zones.h"
#include "sim/ballistic.h"

// --- 1. Records ------------------------------------------------------------------

// A trajectory touches a surface when its gap (distance less the particle's
// radius) is at most this.
constexpr float kContactSkin = 0.02f;

// Where a layer's content appears or vanishes between two samples, a search
// steps this far (seconds) past the mid time.
constexpr double kStepPastMark = 1e-5;

// One contact of a trajectory with a collider.
struct ContactRecord {
    double time;                 // on the caller's clock
    double abs_time;             // time plus the caller's offset: when the collider is evaluated
    float position[3];           // the particle's state at `time`
    float velocity[3];
    float normal[3];             // the collider's world normal at `position`
    float surface_velocity[3];   // the surface's velocity there
    float local_point[3];        // `position` in the collider's frame
    float distance;              // signed distance of `position` from the surface
    TransformSample transform;   // the collider's transform at `abs_time`
    int32_t side;                // the distance query's side; 1 for the plane method
};

// Where a series of searches for one collider and particle resumes (kept by
// the stepped integration; all zero at the start of a series).
struct ImpactSearchCache {
    double search_start;         // where the next search begins
    int32_t outside;             // the particle has been farther than the skin during the search
    int32_t retries;             // separating contacts rejected so far
    float allowance;             // a contact deeper than this is taken regardless of `outside`
};

// --- 2. The search -----------------------------------------------------------------

// The first contact of the trajectory (p₀, v₀ at t₀ under `motion`) with the
// collider within [t₀, t₁]: 1 with `out` filled, 0 for none. Without a cache
// the search starts afresh at t₀; with one it resumes where the cache says
// and leaves there where it stopped.
int32_t ColliderTimeOfImpact(const ColliderRecord& collider, const MotionParams& motion,
                             const float start_position[3], const float start_velocity[3], double t0, double t1,
                             double time_offset, ImpactSearchCache* cache, ContactRecord* out);

// The contact record of the trajectory at `contact_time`. `still`, when
// given, is the transform of a collider whose track holds still
// (TrackHoldsStill), used instead of sampling the track.
void FillContact(const ColliderRecord& collider, const MotionParams& motion, const float start_position[3],
                 const float start_velocity[3], double t0, double time_offset, double contact_time,
                 ContactRecord* out, const TransformSample* still = nullptr);

// --- 3. The plane method --------------------------------------------------------------

// The gap s(t) of a trajectory from a plane along its unit normal n, t after
// the trajectory's start, with its rate; double precision.
struct NormalMotion {
    double x0;    // n·(p₀ − Q) − radius
    double v;     // n·v₀
    double w;     // n·target velocity
    double a;     // 2·n·half acceleration
    double k;     // drag rate, 0 for none
};

NormalMotion ProjectNormalMotion(const MotionParams& motion, const float start_position[3],
                                 const float start_velocity[3], const float normal[3], const float plane_point[3],
                                 float radius);
double NormalGap(const NormalMotion& m, double t);
double NormalGapRate(const NormalMotion& m, double t);

// The time (on the caller's clock) at which the trajectory first enters the
// skin of the plane through `plane_point` with unit `normal` within [t₀, t₁],
// having been above it; −1 for none.
double PlaneImpactTime(const MotionParams& motion, const float start_position[3], const float start_velocity[3],
                       double t0, double t1, const float normal[3], const float plane_point[3], float radius,
                       float skin);

// `bound` when it lies below the far sentinel, else the first of the probes
// from + 0.001·2^i on the wanted side of the skin (above it when
// `want_above`); −1 when none is found.
double FindPlaneCrossingTime(const NormalMotion& m, double skin, double from, double bound, bool want_above);

// --- 4. Conservative advancement ---------------------------------------------------------

// Marches from `search_start` to t₁ in steps that cannot cross the surface;
// returns the contact time or −1. `outside` carries whether the particle has
// been clear of the skin; `stop_time`, when given, receives where the march
// ended.
double ConservativeAdvance(const ColliderRecord& collider, const MotionParams& motion, const float start_position[3],
                           const float start_velocity[3], double t0, double search_start, double t1,
                           double time_offset, float skin, float allowance, int32_t* outside,
                           double* stop_time = nullptr);

// The longest step in which a particle at `velocity` under `motion`, with a
// surface closing in at up to `extra_speed`, cannot close the gap D; at least
// 1e-5 s.
double SafeStepBound(const MotionParams& motion, const float velocity[3], double gap, double extra_speed);
