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

bool BirthParticle(BirthContext* context, int32_t index, ParticleId id, int32_t* step_hint, BirthRecord* out)
{
    const BirthContext& c = *context;
    const FrameState& frame = *c.frame_state;
    const EmitterSummary& s = *c.summary;
    const uint32_t seed = frame.seed;
    if (c.step_count < 2 || c.time_step <= 0) return false;

    // 1. Birth time.
    const double t_b = BirthTime(c, index, id, step_hint);
    const double T = c.frame_time;
    const double s0 = c.shutter_start, s1 = c.shutter_end;
    const double reach = s.child_reach;

    // 2. Early rejection: born after the shutter closes, or dead (with its
    // offspring) before it opens.
    if (!frame.time_remapped) {
        if (T + s1 - t_b < 0.0) return false;
        if (!s.lifetime_varies && T + s0 - t_b > c.lifetime + reach) return false;
    }

    // 3. The pair of steps that brackets the birth.
    const double q = t_b / double(c.time_step);
    const double fq = std::floor(q);
    int64_t k64 = int64_t(fq) - c.first_step;
    if (k64 < 0) k64 = 0;
    if (k64 > c.step_count - 2) k64 = c.step_count - 2;
    const int32_t k = int32_t(k64);
    const float u = float(q - fq);
    const EmitterStepRecord& a = c.steps[k];
    const EmitterStepRecord& b = c.steps[k + 1];

    // 4. A layer emitter's step without an emission map emits nothing.
    if (c.layer_samples) {
        LayerEmitterSample layer;
        std::memcpy(&layer, c.layer_samples + size_t(k) * kLayerSampleBytes, sizeof layer);
        if (layer.emits_from_layer && (!c.layer_emission_usable || layer.map < 0)) return false;
    }

    // 5. Lifetime and life cycles.
    const double lifetime = s.lifetime_varies ? double(Lerp(a.lifetime, b.lifetime, u)) : s.lifetime;
    const double life_cycles = s.life_cycles_vary ? double(Lerp(a.life_cycles, b.life_cycles, u)) : s.life_cycles;

    // 6. Ages.
    const double m = frame.time_remapped ? frame.time_multiplier : 1.0;
    double age;
    double age_lo, age_hi;  // ages at the two shutter ends
    if (!frame.time_remapped) {
        age_lo = T + s0 - t_b;
        age_hi = T + s1 - t_b;
        if (s.lifetime_varies && age_lo > lifetime + reach) return false;
        age = T - t_b;
    } else {
        age = double(Lerp(a.simulation_time, b.simulation_time, u));
        age_lo = std::min(age + m * s0, age + m * s1);
        age_hi = std::max(age + m * s0, age + m * s1);
        if (age_hi < 0.0 || age_lo > lifetime + reach) return false;
    }
    const uint8_t alive_at_start = age_lo <= lifetime ? 1 : 0;

    // 7. The emitter's settings at the birth.
    float P[3], E[3];
    Lerp3(a.position, b.position, u, P);
    Lerp3(a.velocity, b.velocity, u, E);
    float speed = Lerp(a.launch_speed, b.launch_speed, u);
    const float speed_var = Lerp(a.speed_variation, b.speed_variation, u);
    float lo = Lerp(a.aim_lower_cosine, b.aim_lower_cosine, u);
    float hi = Lerp(a.aim_upper_cosine, b.aim_upper_cosine, u);
    float both_ways = Lerp(a.aim_both_ways, b.aim_both_ways, u);
    const float radial_value = Lerp(a.aim_radial_sign, b.aim_radial_sign, u);
    const float radial_sign = radial_value > 0.5f ? 1.0f : (radial_value < -0.5f ? -1.0f : 0.0f);
    float box[3];
    Lerp3(a.box_size, b.box_size, u, box);
    const float radius = Lerp(a.sphere_radius, b.sphere_radius, u);
    const float shell = Lerp(a.shell_exponent, b.shell_exponent, u);
    const float inherit = Lerp(a.inherit_motion, b.inherit_motion, u);
    const float inherit_fluid = Lerp(a.inherit_fluid_motion, b.inherit_fluid_motion, u);

    // 8. Aim frame: the emitter's, rebuilt per particle when its rotation varies.
    float basis[9];
    std::copy(c.basis, c.basis + 9, basis);
    bool framed = c.rotated != 0;
    if (c.rotated && c.rotation_varies) {
        float x[3], y[3];
        EulerToBasis(Lerp(a.rotation[0], b.rotation[0], u), Lerp(a.rotation[1], b.rotation[1], u),
                     Lerp(a.rotation[2], b.rotation[2], u), x, y);
        BasisFromAxes(x, y, basis);
    }

    // 9. Lights: the particle's light places and aims it.
    if (c.lights_usable && a.light_count > 0 && c.light_count > 0) {
        const int32_t n = a.light_count;
        const int64_t j = int64_t(index % n);
        const LightRecord& la = c.lights[int64_t(k) * c.light_count + j];
        const LightRecord& lb = (b.light_count == n) ? c.lights[int64_t(k + 1) * c.light_count + j] : la;
        Lerp3(la.position, lb.position, u, P);
        for (int i = 0; i < 3; ++i) E[i] = lb.position[i] - la.position[i];
        if (la.type != EmitterLightPoint) {
            float axis[3];
            Lerp3(la.axis, lb.axis, u, axis);
            if (Normalize3(axis) > 0.0f) {
                FrameAboutAxis(axis, basis);
                framed = true;
            }
            if (la.type == EmitterLightSpot) {
                lo = std::max(Lerp(la.cone_cosine, lb.cone_cosine, u), lo);
                hi = std::max(lo, hi);
                both_ways = 0.0f;
            }
        }
    }
    const float centre[3] = {P[0], P[1], P[2]};

    // 11-12. Offsets on a box or a sphere, in the current frame.
    auto add_offset = [&](float ox, float oy, float oz) {
        if (framed) {
            for (int i = 0; i < 3; ++i) P[i] += ox * basis[i] + oy * basis[3 + i] + oz * basis[6 + i];
        } else {
            P[0] += ox;
            P[1] += oy;
            P[2] += oz;
        }
    };
    if (c.box) {
        add_offset((ParticleRandom(seed, id, StreamBoxX) - 0.5f) * box[0],
                   (ParticleRandom(seed, id, StreamBoxY) - 0.5f) * box[1],
                   (ParticleRandom(seed, id, StreamBoxZ) - 0.5f) * box[2]);
    }
    if (c.sphere && radius > 0.0f) {
        const float rho = radius * std::pow(ParticleRandom(seed, id, StreamSphereRadius), shell);
        const float cz = 2.0f * ParticleRandom(seed, id, StreamSphereCosine) - 1.0f;
        const float sz = std::sqrt(std::max(0.0f, 1.0f - cz * cz));
        const float psi = kTwoPi * ParticleRandom(seed, id, StreamSphereAzimuth);
        add_offset(std::cos(psi) * sz * rho, cz * rho, std::sin(psi) * sz * rho);
    }
    // 13. On a layer: a pixel drawn from the step's emission map, in the
    // layer's own frame (replacing any box or sphere offset).
    if (c.layer_emission_usable) {
        LayerEmitterSample at, next;
        std::memcpy(&at, c.layer_samples + size_t(k) * kLayerSampleBytes, sizeof at);
        std::memcpy(&next, c.layer_samples + size_t(k + 1) * kLayerSampleBytes, sizeof next);
        if (LayerBirthPoint(at, next, static_cast<const EmissionMap*>(c.distribution), u,
                            ParticleRandom(seed, id, StreamLayerMapX), ParticleRandom(seed, id, StreamLayerMapY),
                            box[2], ParticleRandom(seed, id, StreamBoxZ), P, basis)) {
            framed = true;
        }
    }

    // 14. Radial aim: away from (or towards) the emitter's centre.
    if (c.radial_aim && radial_sign != 0.0f) {
        float d[3] = {P[0] - centre[0], P[1] - centre[1], P[2] - centre[2]};
        if (Normalize3(d) > 0.0f) {
            for (float& x : d) x *= radial_sign;
            FrameAboutAxis(d, basis);
            framed = true;
        }
    }

    // 10, 15. Launch direction and speed.
    float dir[3];
    AimDirection(seed, id, lo, hi, both_ways, framed ? basis : nullptr, dir);
    if (speed_var > 0.0f) speed *= 1.0f + (2.0f * ParticleRandom(seed, id, StreamLaunchSpeed) - 1.0f) * speed_var;
    float v[3] = {speed * dir[0], speed * dir[1], speed * dir[2]};

    // 16. Inherited emitter motion (E is per step).
    if (c.inherit_motion) {
        const float f = inherit * c.steps_per_second;
        for (int i = 0; i < 3; ++i) v[i] += f * E[i];
    }

    // 17. Clamped age.
    double clamped = std::max(0.0, age);
    if (lifetime > 0.0) clamped = std::min(clamped, lifetime);
    const double scale = c.time_scale > 0.0 ? c.time_scale : 1.0;
    const float tau = float(clamped / scale);

    // 18. World transform.
    float Pw[3] = {P[0], P[1], P[2]};
    float vw[3] = {v[0], v[1], v[2]};
    float start[3] = {P[0], P[1], P[2]};
    const WorldTransform* world = c.world;
    if (world && world->active) {
        const float C[3] = {c.centre_x, c.centre_y, 0.0f};
        const float W[3] = {float(frame.world_position[0]), float(frame.world_position[1]),
                            float(frame.world_position[2])};
        const float* X = world->x_axis;
        const float* Y = world->y_axis;
        const float* Z = world->z_axis;
        const float l[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
        for (int i = 0; i < 3; ++i) {
            Pw[i] = X[i] * l[0] + Y[i] * l[1] + Z[i] * l[2] + C[i] + W[i];
            vw[i] = X[i] * v[0] + Y[i] * v[1] + Z[i] * v[2];
        }
        Copy3(Pw, start);
        if (world->moving) {
            const float* g = c.half_acceleration;
            float Q[3];
            for (int i = 0; i < 3; ++i) Q[i] = vw[i] * tau + Pw[i] + tau * tau * g[i] - C[i] - W[i];
            const float lq[3] = {Dot3(X, Q), Dot3(Y, Q), Dot3(Z, Q)};
            const float* rate = world->axis_rates;
            for (int i = 0; i < 3; ++i) {
                const float d = lq[0] * rate[i] + lq[1] * rate[3 + i] + lq[2] * rate[6 + i] +
                                world->origin_velocity[i];
                vw[i] += d;
                start[i] = Pw[i] - d * tau;
            }
        }
    }

    // 19. Inherited fluid motion: the drag target of the emitter's colliders,
    // with the fluid's own velocity at the birth when it drives the emitter.
    const EmitterColliderSet* colliders = c.collider_sets ? &c.collider_sets[c.emitter] : nullptr;
    const bool fluid_drives = c.fluid_steps && s.fluid_affects;
    Copy3(Pw, out->birth_position);
    if (c.inherit_fluid_motion && c.closed_form_paths && inherit_fluid != 0.0f && colliders) {
        float base[3];
        Copy3(colliders->emitter_vector, base);
        if (fluid_drives) {
            const FluidCallbackData fluid = ParticleFluidData(frame, s, colliders, id, out->birth_position);
            float u[3];
            FluidVelocityCallback(&fluid, Pw, t_b / scale, u);
            for (int i = 0; i < 3; ++i) base[i] += u[i];
        }
        for (int i = 0; i < 3; ++i) vw[i] += inherit_fluid * base[i];
    }

    // 20. Path, from birth to the latest age the shutter needs: stepped when
    // the fluid or a Force zone drives the particle, else closed-form.
    out->path_view = nullptr;
    if (c.closed_form_paths) {
        double t_end = std::max({age + m * s0, age + m * s1, age + std::fabs(m) * (s1 - s0)});
        if (lifetime > 0.0) t_end = std::min(t_end, lifetime);
        t_end = std::max(t_end, 0.0);
        const double t_start = std::max(0.0, std::min({clamped, age + m * s0, age + m * s1}));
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
            in.start_position = start;
            in.start_velocity = vw;
            in.pin_centre = out->birth_position;
            in.fluid_drives = fluid_drives ? 1 : 0;
            in.birth_time = t_b;
            in.earliest_age = t_start;
            in.latest_age = t_end;
            in.time_scale = c.time_scale;
            in.keep_snapshots = s.child_count > 0 ? 1 : 0;
            stepped = TraceSteppedPath(in, &out->stepped);
        }
        if (stepped) {
            out->view = SteppedPathView(out->stepped);
            out->path_view = &out->view;
        } else if (TraceClosedFormPath(frame, s, colliders, id, start, vw, t_b, t_end, c.time_scale, &out->path)) {
            out->view = ClosedFormPathView(out->path);
            out->path_view = &out->view;
        }
    }

    // 21. The record.
    out->birth_time = t_b;
    out->alive_at_shutter_start = alive_at_start;
    out->step_k = &a;
    out->step_k1 = &b;
    out->step_fraction = u;
    out->lifetime = lifetime;
    out->life_cycles = life_cycles;
    out->age = age;
    out->age_clamped = clamped;
    out->age_seconds = tau;
    Copy3(start, out->path_start);
    Copy3(vw, out->launch_velocity);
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
