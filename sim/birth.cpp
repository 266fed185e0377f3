// Particle birth (see birth.h).
#include "sim/birth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/camera.h"
#include "scene/frame_state.h"
#include "scene/layer_emission.h"
#include "scene/transform.h"
#include "sim/collider_set.h"
#include "sim/path_trace.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

float Lerp(float a, float b, float u) { return a + (b - a) * u; }

void Lerp3(const float a[3], const float b[3], float u, float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = Lerp(a[i], b[i], u);
}

void SetIdentity(float basis[9])
{
    for (int i = 0; i < 9; ++i) basis[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// Rows from two axes and their cross product.
void BasisFromAxes(const float x[3], const float y[3], float basis[9])
{
    float z[3];
    Cross3(x, y, z);
    Copy3(x, basis);
    Copy3(y, basis + 3);
    Copy3(z, basis + 6);
}

void FrameAboutAxis(const float unit_axis[3], float basis[9])
{
    BasisAboutAxis(unit_axis, basis, basis + 3, basis + 6);
}

// The birth time of `index` from the emitter's schedule (step 1 of birth).
double BirthTime(const BirthContext& c, int32_t index, ParticleId id, int32_t* step_hint)
{
    const EmitterSummary& s = *c.summary;
    const uint32_t seed = c.frame_state->seed;
    if (s.burst) {
        const int32_t per_burst = std::max(1, s.burst_count);
        const int32_t n = index / per_burst;
        return double(n) * s.burst_every + s.burst_start;
    }
    const double r0 = ParticleRandom(seed, id, StreamBirthOffset);
    if (!s.rate_integrated) return (double(index) + r0) * c.emission_interval;

    // Varying rate: the birth follows the cumulative count of the steps.
    const double count = r0 + double(index) - s.count_at_first_step;
    if (c.step_count < 2 || !(count > 0.0)) return double(c.time_step) * double(c.first_step);
    const int32_t last = c.step_count - 2;
    int32_t k = std::clamp(*step_hint, 0, last);
    while (k < last && !(count < c.steps[k + 1].rate_or_count)) ++k;
    *step_hint = k;
    const double lo = c.steps[k].rate_or_count;
    const double span = c.steps[k + 1].rate_or_count - lo;
    const double frac = span > 0.0 ? std::clamp((count - lo) / span, 0.0, 1.0) : 0.0;
    return double(c.time_step) * (double(c.first_step) + double(k) + frac);
}

}  // namespace

// --- 3. Birth -----------------------------------------------------------------

void PrepareEmitterBirth(BirthContext* context)
{
    BirthContext& c = *context;
    const FrameState* frame = c.frame_state;
    const int32_t e = std::clamp(c.emitter, 0, kEmitterSlots - 1);
    const EmitterSummary& s = frame->emitters[e];
    c.summary = &s;
    c.half_acceleration = s.half_acceleration;
    c.steps = EmitterStepRecordsOf(frame, e);
    c.distribution = c.layer_distributions ? c.layer_distributions[e] : nullptr;
    c.emission_interval = s.emission_interval;
    c.lifetime = s.lifetime;
    c.step_count = s.step_count;
    c.first_step = s.first_step;
    c.rotated = s.rotated;
    c.rotation_varies = s.rotation_varies;
    c.box = s.box;
    c.sphere = s.sphere;
    c.radial_aim = s.radial_aim;
    c.inherit_motion = s.inherit_motion;
    c.inherit_fluid_motion = s.inherit_fluid_motion;
    c.layer_samples = s.layer_samples > 0 ? EmitterLayerSamplesOf(frame, e) : nullptr;
    c.layer_emission_usable = (c.layer_samples && s.layer_emission_usable && c.distribution) ? 1 : 0;
    c.lights_usable = (s.emits_from_lights && s.light_count > 0) ? 1 : 0;
    c.lights = EmitterLightRecordsOf(frame, e);
    c.light_count = s.light_count;
    SetIdentity(c.basis);
    if (c.rotated && !c.rotation_varies && c.step_count >= 1) {
        const float* r = c.steps[0].rotation;
        float x[3], y[3];
        EulerToBasis(r[0], r[1], r[2], x, y);
        BasisFromAxes(x, y, c.basis);
    }
}

// --- Phases of a birth ------------------------------------------------------------

namespace {

// The birth in the emitter's step grid: the pair of steps that brackets it.
struct BirthStep {
    double time;                  // t_b, host units
    int32_t k;                    // the earlier step of the pair, from the grid's first
    float u;                      // the birth's fraction between the two
    const EmitterStepRecord* a;   // step k
    const EmitterStepRecord* b;   // step k + 1
};

// Born after the shutter closes, or dead (with its offspring) before it
// opens; only decided here while time runs at its own pace.
bool OutsideTheShutter(const BirthContext& c, double birth_time)
{
    const EmitterSummary& s = *c.summary;
    if (c.frame_state->time_remapped) return false;
    if (c.frame_time + c.shutter_end - birth_time < 0.0) return true;
    return !s.lifetime_varies && c.frame_time + c.shutter_start - birth_time > c.lifetime + s.child_reach;
}

BirthStep BracketBirth(const BirthContext& c, double birth_time)
{
    BirthStep at{};
    at.time = birth_time;
    const double q = birth_time / double(c.time_step);
    const double fq = std::floor(q);
    int64_t k64 = int64_t(fq) - c.first_step;
    if (k64 < 0) k64 = 0;
    if (k64 > c.step_count - 2) k64 = c.step_count - 2;
    at.k = int32_t(k64);
    at.u = float(q - fq);
    at.a = &c.steps[at.k];
    at.b = &c.steps[at.k + 1];
    return at;
}

// A layer emitter's step without an emission map emits nothing.
bool StepWithoutEmissionMap(const BirthContext& c, int32_t k)
{
    if (!c.layer_samples) return false;
    LayerEmitterSample layer;
    std::memcpy(&layer, c.layer_samples + size_t(k) * kLayerSampleBytes, sizeof layer);
    return layer.emits_from_layer && (!c.layer_emission_usable || layer.map < 0);
}

// The particle's lifetime and ages, in host units.
struct BirthAges {
    double lifetime;
    double life_cycles;
    double multiplier;   // m: the time multiplier where time is remapped, else 1
    double age;          // at the frame time; may be negative or past the lifetime
    double lowest;       // at the shutter end where it is youngest
    double clamped;      // [0, lifetime] (≥ 0 when the lifetime is not positive)
};

// The lifetime and life cycles at the birth, and the ages at the frame and at
// the shutter's ends. False when the particle and its offspring are dead
// before the shutter opens, or (remapped) not yet born when it closes.
bool AgesAtTheShutter(const BirthContext& c, const BirthStep& at, BirthAges* out)
{
    const FrameState& frame = *c.frame_state;
    const EmitterSummary& s = *c.summary;
    const EmitterStepRecord& a = *at.a;
    const EmitterStepRecord& b = *at.b;
    const double T = c.frame_time;
    const double s0 = c.shutter_start, s1 = c.shutter_end;
    const double reach = s.child_reach;
    BirthAges ages{};
    ages.lifetime = s.lifetime_varies ? double(Lerp(a.lifetime, b.lifetime, at.u)) : s.lifetime;
    ages.life_cycles = s.life_cycles_vary ? double(Lerp(a.life_cycles, b.life_cycles, at.u)) : s.life_cycles;
    ages.multiplier = frame.time_remapped ? frame.time_multiplier : 1.0;
    const double m = ages.multiplier;
    if (!frame.time_remapped) {
        ages.lowest = T + s0 - at.time;
        if (s.lifetime_varies && ages.lowest > ages.lifetime + reach) return false;
        ages.age = T - at.time;
    } else {
        ages.age = double(Lerp(a.simulation_time, b.simulation_time, at.u));
        ages.lowest = std::min(ages.age + m * s0, ages.age + m * s1);
        const double highest = std::max(ages.age + m * s0, ages.age + m * s1);
        if (highest < 0.0 || ages.lowest > ages.lifetime + reach) return false;
    }
    ages.clamped = std::max(0.0, ages.age);
    if (ages.lifetime > 0.0) ages.clamped = std::min(ages.clamped, ages.lifetime);
    *out = ages;
    return true;
}

// The emitter's settings at the birth, from the two steps.
struct EmitterAtBirth {
    float position[3];      // P, moved by the light, the offsets and the layer
    float motion[3];        // E: the emitter's motion per step
    float speed;
    float speed_variation;
    float lower_cosine;     // the aim's cone
    float upper_cosine;
    float both_ways;
    float radial_sign;      // −1, 0 or 1
    float box[3];
    float radius;
    float shell;
    float inherit;          // "Inherit Motion"
    float inherit_fluid;    // "Inherit Fluid Motion"
};

EmitterAtBirth EmitterAtBirthOf(const BirthStep& at)
{
    const EmitterStepRecord& a = *at.a;
    const EmitterStepRecord& b = *at.b;
    const float u = at.u;
    EmitterAtBirth e{};
    Lerp3(a.position, b.position, u, e.position);
    Lerp3(a.velocity, b.velocity, u, e.motion);
    e.speed = Lerp(a.launch_speed, b.launch_speed, u);
    e.speed_variation = Lerp(a.speed_variation, b.speed_variation, u);
    e.lower_cosine = Lerp(a.aim_lower_cosine, b.aim_lower_cosine, u);
    e.upper_cosine = Lerp(a.aim_upper_cosine, b.aim_upper_cosine, u);
    e.both_ways = Lerp(a.aim_both_ways, b.aim_both_ways, u);
    const float radial_value = Lerp(a.aim_radial_sign, b.aim_radial_sign, u);
    e.radial_sign = radial_value > 0.5f ? 1.0f : (radial_value < -0.5f ? -1.0f : 0.0f);
    Lerp3(a.box_size, b.box_size, u, e.box);
    e.radius = Lerp(a.sphere_radius, b.sphere_radius, u);
    e.shell = Lerp(a.shell_exponent, b.shell_exponent, u);
    e.inherit = Lerp(a.inherit_motion, b.inherit_motion, u);
    e.inherit_fluid = Lerp(a.inherit_fluid_motion, b.inherit_fluid_motion, u);
    return e;
}

// The frame the particle is aimed and offset in; none (`framed` false) means
// the composition's axes.
struct AimFrame {
    float basis[9];
    bool framed;
};

// The emitter's aim frame, rebuilt per particle when its rotation varies.
AimFrame EmitterAimFrame(const BirthContext& c, const BirthStep& at)
{
    AimFrame aim{};
    std::copy(c.basis, c.basis + 9, aim.basis);
    aim.framed = c.rotated != 0;
    if (c.rotated && c.rotation_varies) {
        const EmitterStepRecord& a = *at.a;
        const EmitterStepRecord& b = *at.b;
        float x[3], y[3];
        EulerToBasis(Lerp(a.rotation[0], b.rotation[0], at.u), Lerp(a.rotation[1], b.rotation[1], at.u),
                     Lerp(a.rotation[2], b.rotation[2], at.u), x, y);
        BasisFromAxes(x, y, aim.basis);
    }
    return aim;
}

// Emitting from lights: the particle's light places it, moves it with the
// light and, but for a point light, aims it along the light (a spot's cone
// narrowing the aim).
void PlaceOnLight(const BirthContext& c, int32_t index, const BirthStep& at, EmitterAtBirth* e, AimFrame* aim)
{
    const EmitterStepRecord& a = *at.a;
    const EmitterStepRecord& b = *at.b;
    if (!(c.lights_usable && a.light_count > 0 && c.light_count > 0)) return;
    const float u = at.u;
    const int32_t n = a.light_count;
    const int64_t j = int64_t(index % n);
    const LightRecord& la = c.lights[int64_t(at.k) * c.light_count + j];
    const LightRecord& lb = (b.light_count == n) ? c.lights[int64_t(at.k + 1) * c.light_count + j] : la;
    Lerp3(la.position, lb.position, u, e->position);
    for (int i = 0; i < 3; ++i) e->motion[i] = lb.position[i] - la.position[i];
    if (la.type == EmitterLightPoint) return;
    float axis[3];
    Lerp3(la.axis, lb.axis, u, axis);
    if (Normalize3(axis) > 0.0f) {
        FrameAboutAxis(axis, aim->basis);
        aim->framed = true;
    }
    if (la.type == EmitterLightSpot) {
        e->lower_cosine = std::max(Lerp(la.cone_cosine, lb.cone_cosine, u), e->lower_cosine);
        e->upper_cosine = std::max(e->lower_cosine, e->upper_cosine);
        e->both_ways = 0.0f;
    }
}

// An offset given in the aim frame (or in the composition's axes).
void AddOffset(const AimFrame& aim, float ox, float oy, float oz, float position[3])
{
    if (aim.framed) {
        for (int i = 0; i < 3; ++i) position[i] += ox * aim.basis[i] + oy * aim.basis[3 + i] + oz * aim.basis[6 + i];
    } else {
        position[0] += ox;
        position[1] += oy;
        position[2] += oz;
    }
}

// Offsets on a box, then on a sphere (its radius shaped by the shell exponent).
void OffsetOnBoxAndSphere(const BirthContext& c, uint32_t seed, ParticleId id, const AimFrame& aim, EmitterAtBirth* e)
{
    if (c.box) {
        AddOffset(aim, (ParticleRandom(seed, id, StreamBoxX) - 0.5f) * e->box[0],
                  (ParticleRandom(seed, id, StreamBoxY) - 0.5f) * e->box[1],
                  (ParticleRandom(seed, id, StreamBoxZ) - 0.5f) * e->box[2], e->position);
    }
    if (c.sphere && e->radius > 0.0f) {
        const float rho = e->radius * std::pow(ParticleRandom(seed, id, StreamSphereRadius), e->shell);
        const float cz = 2.0f * ParticleRandom(seed, id, StreamSphereCosine) - 1.0f;
        const float sz = std::sqrt(std::max(0.0f, 1.0f - cz * cz));
        const float psi = kTwoPi * ParticleRandom(seed, id, StreamSphereAzimuth);
        AddOffset(aim, std::cos(psi) * sz * rho, cz * rho, std::sin(psi) * sz * rho, e->position);
    }
}

// On a layer: a pixel drawn from the step's emission map, in the layer's own
// frame (replacing any box or sphere offset).
void PlaceOnLayer(const BirthContext& c, uint32_t seed, ParticleId id, const BirthStep& at, EmitterAtBirth* e,
                  AimFrame* aim)
{
    if (!c.layer_emission_usable) return;
    LayerEmitterSample here, next;
    std::memcpy(&here, c.layer_samples + size_t(at.k) * kLayerSampleBytes, sizeof here);
    std::memcpy(&next, c.layer_samples + size_t(at.k + 1) * kLayerSampleBytes, sizeof next);
    if (LayerBirthPoint(here, next, static_cast<const EmissionMap*>(c.distribution), at.u,
                        ParticleRandom(seed, id, StreamLayerMapX), ParticleRandom(seed, id, StreamLayerMapY),
                        e->box[2], ParticleRandom(seed, id, StreamBoxZ), e->position, aim->basis)) {
        aim->framed = true;
    }
}

// Radial aim: away from (or towards) the emitter's centre.
void AimRadially(const BirthContext& c, const EmitterAtBirth& e, const float centre[3], AimFrame* aim)
{
    if (!(c.radial_aim && e.radial_sign != 0.0f)) return;
    float d[3] = {e.position[0] - centre[0], e.position[1] - centre[1], e.position[2] - centre[2]};
    if (Normalize3(d) > 0.0f) {
        for (float& x : d) x *= e.radial_sign;
        FrameAboutAxis(d, aim->basis);
        aim->framed = true;
    }
}

// The launch velocity: a direction in the aim's cone at the varied speed,
// with the emitter's own motion inherited (E is per step).
void LaunchVelocity(const BirthContext& c, uint32_t seed, ParticleId id, const EmitterAtBirth& e,
                    const AimFrame& aim, float v[3])
{
    float dir[3];
    AimDirection(seed, id, e.lower_cosine, e.upper_cosine, e.both_ways, aim.framed ? aim.basis : nullptr, dir);
    float speed = e.speed;
    if (e.speed_variation > 0.0f)
        speed *= 1.0f + (2.0f * ParticleRandom(seed, id, StreamLaunchSpeed) - 1.0f) * e.speed_variation;
    for (int i = 0; i < 3; ++i) v[i] = speed * dir[i];
    if (c.inherit_motion) {
        const float f = e.inherit * c.steps_per_second;
        for (int i = 0; i < 3; ++i) v[i] += f * e.motion[i];
    }
}

// The birth in world space.
struct WorldLaunch {
    float position[3];   // the birth position
    float velocity[3];   // the launch velocity, per second
    float start[3];      // the path's start: the birth position moved back along the world's motion
};

// Through the world transform about the composition centre; a moving world
// adds its motion at the particle's clamped age `tau` (seconds) to the velocity.
WorldLaunch ToWorld(const BirthContext& c, const float P[3], const float v[3], float tau)
{
    WorldLaunch w{};
    Copy3(P, w.position);
    Copy3(v, w.velocity);
    Copy3(P, w.start);
    const WorldTransform* world = c.world;
    if (!world || !world->active) return w;
    const FrameState& frame = *c.frame_state;
    const float C[3] = {c.centre_x, c.centre_y, 0.0f};
    const float W[3] = {float(frame.world_position[0]), float(frame.world_position[1]),
                        float(frame.world_position[2])};
    const float* X = world->x_axis;
    const float* Y = world->y_axis;
    const float* Z = world->z_axis;
    const float l[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    for (int i = 0; i < 3; ++i) {
        w.position[i] = X[i] * l[0] + Y[i] * l[1] + Z[i] * l[2] + C[i] + W[i];
        w.velocity[i] = X[i] * v[0] + Y[i] * v[1] + Z[i] * v[2];
    }
    Copy3(w.position, w.start);
    if (world->moving) {
        const float* g = c.half_acceleration;
        float Q[3];
        for (int i = 0; i < 3; ++i)
            Q[i] = w.velocity[i] * tau + w.position[i] + tau * tau * g[i] - C[i] - W[i];
        const float lq[3] = {Dot3(X, Q), Dot3(Y, Q), Dot3(Z, Q)};
        const float* rate = world->axis_rates;
        for (int i = 0; i < 3; ++i) {
            const float d = lq[0] * rate[i] + lq[1] * rate[3 + i] + lq[2] * rate[6 + i] + world->origin_velocity[i];
            w.velocity[i] += d;
            w.start[i] = w.position[i] - d * tau;
        }
    }
    return w;
}

// Inherited fluid motion: the drag target of the emitter's colliders, with
// the fluid's own velocity at the birth when it drives the emitter.
void InheritFluidMotion(const BirthContext& c, ParticleId id, const EmitterAtBirth& e,
                        const EmitterColliderSet* colliders, bool fluid_drives, double birth_seconds,
                        const float birth_position[3], WorldLaunch* w)
{
    if (!(c.inherit_fluid_motion && c.closed_form_paths && e.inherit_fluid != 0.0f && colliders)) return;
    float base[3];
    Copy3(colliders->emitter_vector, base);
    if (fluid_drives) {
        const FluidCallbackData fluid =
            ParticleFluidData(*c.frame_state, *c.summary, colliders, id, birth_position);
        float u[3];
        FluidVelocityCallback(&fluid, w->position, birth_seconds, u);
        for (int i = 0; i < 3; ++i) base[i] += u[i];
    }
    for (int i = 0; i < 3; ++i) w->velocity[i] += e.inherit_fluid * base[i];
}

// The path from birth to the latest age the shutter needs: stepped when the
// fluid or a Force zone drives the particle, else closed-form. Leaves
// out->path_view null when there is none.
void TraceBirthPath(const BirthContext& c, ParticleId id, const BirthAges& ages, double birth_time,
                    const EmitterColliderSet* colliders, bool fluid_drives, const WorldLaunch& w, BirthRecord* out)
{
    out->path_view = nullptr;
    if (!c.closed_form_paths) return;
    const FrameState& frame = *c.frame_state;
    const EmitterSummary& s = *c.summary;
    const double age = ages.age, m = ages.multiplier;
    const double s0 = c.shutter_start, s1 = c.shutter_end;
    double t_end = std::max({age + m * s0, age + m * s1, age + std::fabs(m) * (s1 - s0)});
    if (ages.lifetime > 0.0) t_end = std::min(t_end, ages.lifetime);
    t_end = std::max(t_end, 0.0);
    const double t_start = std::max(0.0, std::min({ages.clamped, age + m * s0, age + m * s1}));
    bool stepped = false;
    if (fluid_drives || s.force_zone_movement) {
        SteppedPathStart in{};
        in.frame = &frame;
        in.summary = &s;
        in.colliders = colliders;
        in.zones = c.zone_lists ? c.zone_lists + c.emitter * kZoneSlots : nullptr;
        in.zone_count = c.zone_counts ? c.zone_counts[c.emitter] : 0;
        in.keyed_times = c.shutter_times;
        in.id = id;
        in.start_position = w.start;
        in.start_velocity = w.velocity;
        in.pin_centre = out->birth_position;
        in.fluid_drives = fluid_drives ? 1 : 0;
        in.birth_time = birth_time;
        in.earliest_age = t_start;
        in.latest_age = t_end;
        in.time_scale = c.time_scale;
        in.keep_snapshots = s.child_count > 0 ? 1 : 0;
        stepped = TraceSteppedPath(in, &out->stepped);
    }
    if (stepped) {
        out->view = SteppedPathView(out->stepped);
        out->path_view = &out->view;
    } else if (TraceClosedFormPath(frame, s, colliders, id, w.start, w.velocity, birth_time, t_end, c.time_scale,
                                   &out->path)) {
        out->view = ClosedFormPathView(out->path);
        out->path_view = &out->view;
    }
}

}  // namespace

bool BirthParticle(BirthContext* context, int32_t index, ParticleId id, int32_t* step_hint, BirthRecord* out)
{
    const BirthContext& c = *context;
    const FrameState& frame = *c.frame_state;
    const EmitterSummary& s = *c.summary;
    const uint32_t seed = frame.seed;
    if (c.step_count < 2 || c.time_step <= 0) return false;

    // When, in which steps, and whether the particle (or its offspring) lives in the shutter.
    const double birth_time = BirthTime(c, index, id, step_hint);
    if (OutsideTheShutter(c, birth_time)) return false;
    const BirthStep at = BracketBirth(c, birth_time);
    if (StepWithoutEmissionMap(c, at.k)) return false;
    BirthAges ages;
    if (!AgesAtTheShutter(c, at, &ages)) return false;

    // Where: the emitter's settings at the birth, its aim frame, a light, a box
    // or sphere, a layer; then the aim and the launch.
    EmitterAtBirth e = EmitterAtBirthOf(at);
    AimFrame aim = EmitterAimFrame(c, at);
    PlaceOnLight(c, index, at, &e, &aim);
    const float centre[3] = {e.position[0], e.position[1], e.position[2]};
    OffsetOnBoxAndSphere(c, seed, id, aim, &e);
    PlaceOnLayer(c, seed, id, at, &e, &aim);
    AimRadially(c, e, centre, &aim);
    float v[3];
    LaunchVelocity(c, seed, id, e, aim, v);

    // Into the world, with inherited fluid motion, and the path.
    const double scale = c.time_scale > 0.0 ? c.time_scale : 1.0;
    const float tau = float(ages.clamped / scale);
    WorldLaunch w = ToWorld(c, e.position, v, tau);
    const EmitterColliderSet* colliders = c.collider_sets ? &c.collider_sets[c.emitter] : nullptr;
    const bool fluid_drives = c.fluid_steps && s.fluid_affects;
    Copy3(w.position, out->birth_position);
    InheritFluidMotion(c, id, e, colliders, fluid_drives, birth_time / scale, out->birth_position, &w);
    TraceBirthPath(c, id, ages, birth_time, colliders, fluid_drives, w, out);

    out->birth_time = birth_time;
    out->alive_at_shutter_start = ages.lowest <= ages.lifetime ? 1 : 0;
    out->step_k = at.a;
    out->step_k1 = at.b;
    out->step_fraction = at.u;
    out->lifetime = ages.lifetime;
    out->life_cycles = ages.life_cycles;
    out->age = ages.age;
    out->age_clamped = ages.clamped;
    out->age_seconds = tau;
    Copy3(w.start, out->path_start);
    Copy3(w.velocity, out->launch_velocity);
    return true;
}

// --- 4. Aim helpers -------------------------------------------------------------

void BasisAboutAxis(const float axis[3], float u[3], float w[3], float v[3])
{
    w[0] = -axis[0];
    w[1] = -axis[1];
    w[2] = -axis[2];
    const float h[3] = {std::fabs(axis[2]) < 0.9f ? 0.0f : 1.0f, 0.0f, std::fabs(axis[2]) < 0.9f ? 1.0f : 0.0f};
    Cross3(w, h, u);
    Normalize3(u);
    Cross3(u, w, v);
}

void AimDirection(uint32_t seed, ParticleId id, float lower_cosine, float upper_cosine, float both_ways,
                  const float* frame, float out[3])
{
    const float r1 = ParticleRandom(seed, id, StreamAimCosine);
    float z;
    if (!(both_ways > 0.5f)) {
        z = lower_cosine + r1 * (upper_cosine - lower_cosine);
    } else {
        const float s = 2.0f * r1 - 1.0f;
        z = lower_cosine + std::fabs(s) * (upper_cosine - lower_cosine);
        if (s < 0.0f) z = -z;
    }
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = kTwoPi * ParticleRandom(seed, id, StreamAimAzimuth);
    const float x = std::cos(phi) * sin_theta;
    const float y = std::sin(phi) * sin_theta;
    if (!frame) {
        out[0] = x;
        out[1] = -z;
        out[2] = y;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = x * frame[i] - z * frame[3 + i] + y * frame[6 + i];
}
