// Emitter step sampling (see emitter_steps.h).
#include "scene/emitter_steps.h"

#include <algorithm>
#include <cmath>

#include "scene/angles.h"

namespace {

// Turns the host values sampled at one grid step into the record the simulation interpolates
// between, then runs passes over the whole grid. A bit in each `present` mask says whether the
// host gave a value; a setting without its bit falls back to its frame-time value, a position to
// that of the previous step. For each step FillEmitterStep comes first and SetStepAimCone second,
// because the cone depends on the extents just written. FinishEmitterSteps follows once all steps
// are filled, as it replaces multipliers and rates in place by their integrals. The offspring,
// light and held-frame functions stand apart from that sequence.
constexpr float kPiF = 3.1415927f;
constexpr float kHalfPiF = 1.5707964f;
constexpr float kOneThird = 1.0f / 3.0f;

bool Has(uint32_t present, uint32_t bit) { return (present & bit) != 0; }

// A count rounded half up and at least 1, limited to 32 bits.
int32_t RoundedCount(double v)
{
    // 2.5 becomes 3 and 0.4 becomes 1. The negated test also sends NaN to 1, and the limit is
    // applied before the cast because converting a larger double to int32_t is undefined.
    const double r = std::trunc(v + 0.5);
    if (!(r >= 1.0)) return 1;
    return int32_t(std::min(r, 2147483647.0));
}

// Steps before time 0 collapse onto step 0: with a first step of −1, records 0 and 1 both stand
// for step 0. Code that divides by a distance between steps must allow for such duplicates.
int64_t ClampedStep(int32_t first_step, int32_t i) { return std::max<int64_t>(0, int64_t(first_step) + i); }

}  // namespace

// --- Aim cones --------------------------------------------------------------------------------

AimCone AimConeFromMode(int32_t aim, float spread)
{
    const float s = std::min(1.0f, std::max(0.0f, spread));
    // Cosines from −1 to 1 cover all directions, which is already the answer for Uniform.
    AimCone cone{-1.0f, 1.0f, 0.0f, 0.0f};
    switch (aim) {
        case AimUniform:
            break;
        case AimBidirectional:
            // The half angle reaches 90 degrees at full spread; a spread of 0.5 gives cos 45° ≈
            // 0.707. Full spread is written as exactly 0 because the cosine of the rounded
            // constant is not quite 0.
            cone.lower_cosine = s < 1.0f ? std::cos(s * kHalfPiF) : 0.0f;
            cone.both_ways = 1.0f;
            break;
        case AimDisc:
            // A band around the plane at right angles to the axis: spread 0 keeps only the plane
            // itself, spread 1 takes in all directions.
            cone.lower_cosine = -s;
            cone.upper_cosine = s;
            break;
        case AimOutward:
        case AimInward:
        case AimDirectional:
        default:
            // Here the half angle reaches 180 degrees, so a spread of 0.5 is a half space. Outward
            // and Inward share this cone and differ only in the sign; an unknown aim value is
            // handled as Directional.
            cone.lower_cosine = s < 1.0f ? std::cos(s * kPiF) : -1.0f;
            if (aim == AimOutward) cone.radial_sign = 1.0f;
            if (aim == AimInward) cone.radial_sign = -1.0f;
            break;
    }
    return cone;
}

// --- One step -----------------------------------------------------------------------------------

StepFetchPlan PlanStepFetches(const EmitterSummary& summary, uint8_t time_remapped)
{
    // The initialiser is positional, so its order must match the declaration order of
    // StepFetchPlan's fields.
    return StepFetchPlan{summary.lifetime_varies, summary.life_cycles_vary, time_remapped ? uint8_t(1) : uint8_t(0),
                         summary.rate_integrated};
}

// Writes a fallback into the fields first and then overwrites those whose bit is set. A missing
// position repeats the previous step's, so the emitter appears to stand still; without a previous
// record it is the origin. The aim fields are left to SetStepAimCone and the velocity to
// ComputeStepVelocities. The returned kinds are those in force at this step, which may differ from
// the frame-time ones.
StepKinds FillEmitterStep(const FrameTiming& timing, const EmitterSettings& settings, const EmitterSummary& summary,
                          const EmitterStepValues& v, const EmitterStepRecord* previous, EmitterStepRecord* r)
{
    const uint32_t p = v.present;

    // Start from the frame-time values.
    for (int k = 0; k < 3; ++k) r->position[k] = previous ? previous->position[k] : 0.0f;
    const double rotation[3] = {settings.rotation_x, settings.rotation_y, settings.rotation_z};
    for (int k = 0; k < 3; ++k) r->rotation[k] = float(rotation[k] * kDegreesToRadians);
    r->launch_speed = float(std::max(0.0, settings.launch_speed));
    r->speed_variation = float(settings.launch_speed_variation / 100.0);
    r->inherit_motion = float(settings.inherit_motion / 100.0);
    r->inherit_fluid_motion = float(settings.inherit_fluid_motion / 100.0);
    StepKinds kinds{settings.emits_from, settings.aim};
    // The box settings serve as fallback only when the emitter is a box at the frame time. If
    // "Emits From" becomes a box only at this step, a dimension the host did not give stays 0.
    const bool settings_box = settings.emits_from == EmitsFromBox;
    double box[3] = {settings_box ? std::max(0.0, settings.width) : 0.0,
                     settings_box ? std::max(0.0, settings.height) : 0.0,
                     settings_box ? std::max(0.0, settings.depth) : 0.0};
    // Taken from the summary, not the settings: it is already in host units and limited to the
    // history, while settings.lifetime is in seconds.
    r->lifetime = float(summary.lifetime);
    r->life_cycles = float(settings.life_cycles);
    r->simulation_time = 1.0f;
    r->rate_or_count = std::max(0.0, summary.rate);

    // Replace what the host gave at the step.
    if (Has(p, StepHasPosition)) {
        // Host positions are in downsampled pixels: 100 at a factor of 0.5 becomes 200 at full
        // resolution. Depth is scaled by the vertical factor.
        r->position[0] = float(v.position[0] / timing.downsample_x);
        r->position[1] = float(v.position[1] / timing.downsample_y);
        r->position[2] = float(v.position[2] / timing.downsample_y);
    }
    // A fetched lifetime counts only when the summary marks it as varying, so otherwise all steps
    // share the summary's value.
    if (summary.lifetime_varies && Has(p, StepHasLifetime))
        r->lifetime = float(std::min(timing.history_limit, v.lifetime * timing.time_scale));
    if (summary.life_cycles_vary && Has(p, StepHasLifeCycles)) r->life_cycles = float(std::max(1.0, v.life_cycles));
    // Shifting the X bit relies on the X, Y and Z rotation bits being adjacent and in that order.
    for (int k = 0; k < 3; ++k)
        if (Has(p, StepHasRotationX << k)) r->rotation[k] = float(v.rotation[k] * kDegreesToRadians);
    if (Has(p, StepHasLaunchSpeed)) r->launch_speed = float(std::max(0.0, v.launch_speed));
    if (Has(p, StepHasSpeedVariation)) r->speed_variation = float(v.speed_variation / 100.0);
    if (Has(p, StepHasInheritMotion)) r->inherit_motion = float(v.inherit_motion / 100.0);
    if (Has(p, StepHasInheritFluidMotion)) r->inherit_fluid_motion = float(v.inherit_fluid_motion / 100.0);
    if (Has(p, StepHasAim)) kinds.aim = v.aim;
    if (Has(p, StepHasEmitsFrom)) kinds.emits_from = v.emits_from;
    // Still the raw multiplier at this point; IntegrateSimulationTime later turns it into a time
    // span.
    if (Has(p, StepHasTimeMultiplier)) r->simulation_time = float(v.time_multiplier);
    // Likewise a rate in particles per second until IntegrateEmittedCount replaces it with a
    // running count.
    if (summary.rate_integrated && Has(p, StepHasRate)) r->rate_or_count = std::max(0.0, v.rate);

    // The shape at this step.
    if (kinds.emits_from == EmitsFromBox) {
        if (Has(p, StepHasWidth)) box[0] = std::max(0.0, v.width);
        if (Has(p, StepHasHeight)) box[1] = std::max(0.0, v.height);
        if (Has(p, StepHasDepth)) box[2] = std::max(0.0, v.depth);
    } else if (kinds.emits_from == EmitsFromLayer) {
        // A layer's width and height are not carried in the box; only its depth is.
        box[0] = box[1] = 0.0;
        if (Has(p, StepHasLayerDepth)) box[2] = std::max(0.0, v.layer_depth);
    } else {
        // Frame-time box sizes must not survive at a step of another kind, or the step would count
        // as having an extent in SetStepAimCone and would raise the summary's box flag.
        box[0] = box[1] = box[2] = 0.0;
    }
    for (int k = 0; k < 3; ++k) r->box_size[k] = float(box[k]);
    r->sphere_radius = 0.0f;
    r->shell_exponent = kOneThird;
    if (kinds.emits_from == EmitsFromSphere) {
        const double radius = Has(p, StepHasSphereRadius) ? v.sphere_radius : settings.sphere_radius;
        const double shell = Has(p, StepHasSphereShell) ? v.sphere_shell : settings.sphere_shell;
        r->sphere_radius = float(std::max(0.0, radius));
        // A shell of 0 % gives 1/3, 50 % gives 1/6 and 100 % gives 0.
        r->shell_exponent = float((1.0 - std::min(1.0, std::max(0.0, shell / 100.0))) / 3.0);
    }
    r->light_count = 0;
    return kinds;
}

void SetStepAimCone(const EmitterSettings& settings, const EmitterStepValues& values, StepKinds kinds,
                    uint8_t has_layer_map, EmitterStepRecord* r)
{
    double spread = settings.aim_spread / 100.0;
    // Uniform ignores the spread, so a sampled one is not looked at.
    if (kinds.aim != AimUniform && Has(values.present, StepHasAimSpread)) spread = values.aim_spread / 100.0;
    AimCone cone = AimConeFromMode(kinds.aim, float(spread));

    // Outward and Inward need an extent to point away from or towards.
    const bool extent = r->box_size[0] != 0.0f || r->box_size[1] != 0.0f || r->box_size[2] != 0.0f ||
                        r->sphere_radius != 0.0f || has_layer_map;
    // A point emitter set to Outward ends with all directions and a sign of 0, and so does not
    // raise radial_aim in the summary either.
    if (cone.radial_sign != 0.0f && !extent) cone = AimCone{-1.0f, 1.0f, cone.both_ways, 0.0f};
    r->aim_lower_cosine = cone.lower_cosine;
    r->aim_upper_cosine = cone.upper_cosine;
    r->aim_both_ways = cone.both_ways;
    r->aim_radial_sign = cone.radial_sign;
}

// --- Passes over all steps ---------------------------------------------------------------------

int64_t EmitterStepTime(int32_t first_step, int32_t i, int32_t time_step)
{
    return ClampedStep(first_step, i) * int64_t(time_step);
}

// On entry simulation_time holds the multiplier of each step, on return the simulated time from
// that step to the frame, so the pass may run only once. With a constant multiplier of 1 and a
// frame at time 30, the step at time 10 gets 20.
void IntegrateSimulationTime(EmitterStepRecord* records, int32_t count, int32_t first_step, int32_t time_step,
                             double frame_time, double frame_multiplier)
{
    // Walk back from the frame, integrating the multiplier by the trapezoid
    // rule; A_min keeps the largest simulated span seen so far.
    double integral = 0.0;
    // Stays at its minimum when a negative multiplier makes the integral rise again: after a span
    // of 10, a stretch run backwards leaves the result at 10, so spans never shrink going into the
    // past.
    double lowest = 0.0;
    double previous_time = frame_time;
    double previous_multiplier = frame_multiplier;
    for (int32_t j = count - 1; j >= 0; --j) {
        EmitterStepRecord& r = records[j];
        const double v = r.simulation_time;
        const double t = double(EmitterStepTime(first_step, j, time_step));
        // A step after the frame gets a negative span from its own multiplier alone: multiplier 2
        // at 10 units past the frame gives −20. Skipping the rest keeps the trapezoids anchored at
        // the frame time and its multiplier.
        if (t > frame_time) {
            r.simulation_time = float(std::fabs(v) * (frame_time - t));
            continue;
        }
        integral -= (previous_multiplier + v) * 0.5 * (previous_time - t);
        lowest = std::min(lowest, integral);
        r.simulation_time = float(-lowest);
        previous_time = t;
        previous_multiplier = v;
    }
}

void IntegrateEmittedCount(EmitterStepRecord* records, int32_t count, int32_t time_step, double time_scale)
{
    if (count < 1) return;
    // Half a step in seconds, the factor of the trapezoid rule. With a time step of 1 and a time
    // scale of 25 it is 0.02, so rates of 10 and 30 add 0.8 particles.
    const double per_step = time_scale > 0.0 ? 0.5 * double(time_step) / time_scale : 0.0;
    double previous_rate = records[0].rate_or_count;
    // Counts are relative to the first record; what was emitted before it is kept in the summary's
    // count_at_first_step.
    records[0].rate_or_count = 0.0;
    for (int32_t j = 1; j < count; ++j) {
        // Saved before the slot is overwritten with the count, since the next trapezoid needs the
        // rate.
        const double rate = records[j].rate_or_count;
        records[j].rate_or_count = records[j - 1].rate_or_count + (previous_rate + rate) * per_step;
        previous_rate = rate;
    }
}

// Central difference over the nearest records on a different clamped step, one-sided at the ends
// of the grid. Positions 10 and 16 on either side of a step give 3 per step. Skipping records that
// share a step matters at the start: with a first step of −1, records 0 and 1 both lie on step 0
// and both measure forward to record 2. With one distinct step the velocity is 0.
void ComputeStepVelocities(EmitterStepRecord* records, int32_t count, int32_t first_step)
{
    for (int32_t j = 0; j < count; ++j) {
        const int64_t index = ClampedStep(first_step, j);
        int32_t lower = j;
        for (int32_t k = j - 1; k >= 0; --k)
            if (ClampedStep(first_step, k) != index) { lower = k; break; }
        int32_t upper = j;
        for (int32_t k = j + 1; k < count; ++k)
            if (ClampedStep(first_step, k) != index) { upper = k; break; }
        const int64_t span = ClampedStep(first_step, upper) - ClampedStep(first_step, lower);
        for (int c = 0; c < 3; ++c)
            records[j].velocity[c] =
                span != 0 ? (records[upper].position[c] - records[lower].position[c]) / float(span) : 0.0f;
    }
}

// Depends on light_count, layer_samples and the emission map fields of the summary being set
// beforehand. A flag is raised when one step needs the feature, so a flag of 0 means no step of
// the grid does.
void SetStepSummaryFlags(const EmitterStepRecord* records, int32_t count, uint8_t any_layer_map,
                         EmitterSummary* summary)
{
    EmitterSummary& s = *summary;
    s.box = s.sphere = s.radial_aim = s.inherit_motion = s.inherit_fluid_motion = 0;
    s.rotation_varies = s.rotated = s.emits_from_lights = s.layer_emission_usable = 0;
    bool any_rotation = false;
    bool any_lights = false;
    for (int32_t j = 0; j < count; ++j) {
        const EmitterStepRecord& r = records[j];
        if (r.box_size[0] != 0.0f || r.box_size[1] != 0.0f || r.box_size[2] != 0.0f) s.box = 1;
        if (r.sphere_radius != 0.0f) s.sphere = 1;
        if (r.aim_radial_sign != 0.0f) s.radial_aim = 1;
        if (r.inherit_motion != 0.0f) s.inherit_motion = 1;
        if (r.inherit_fluid_motion != 0.0f) s.inherit_fluid_motion = 1;
        for (int k = 0; k < 3; ++k) {
            // Comparing every step with record 0 is enough: if all equal the first, they equal
            // each other.
            if (r.rotation[k] != records[0].rotation[k]) s.rotation_varies = 1;
            if (r.rotation[k] != 0.0f) any_rotation = true;
        }
        if (r.light_count > 0) any_lights = true;
    }
    s.rotated = (any_rotation || s.rotation_varies) ? 1 : 0;
    s.emits_from_lights = (any_lights && s.light_count > 0) ? 1 : 0;
    // Needs a map on at least one step as well as the storage that holds the maps.
    s.layer_emission_usable =
        (s.layer_samples && any_layer_map && s.emission_maps != nullptr && s.emission_map_capacity > 0) ? 1 : 0;
}

void FinishEmitterSteps(EmitterStepRecord* records, const FrameTiming& timing, uint8_t time_remapped,
                        uint8_t any_layer_map, EmitterSummary* summary)
{
    const int32_t count = summary->step_count;
    // Without steps the flags keep their earlier values, as the clearing happens in
    // SetStepSummaryFlags.
    if (count <= 0) return;
    if (time_remapped)
        IntegrateSimulationTime(records, count, summary->first_step, timing.time_step, timing.current_time,
                                timing.time_multiplier);
    if (summary->rate_integrated) IntegrateEmittedCount(records, count, timing.time_step, timing.time_scale);
    ComputeStepVelocities(records, count, summary->first_step);
    SetStepSummaryFlags(records, count, any_layer_map, summary);
}

// --- Child emitter settings ---------------------------------------------------------------------

OffspringRecord MakeOffspringRecord(const EmitterSettings& child, const OffspringValues& v, double time_scale,
                                    double history_limit)
{
    // Sampled and frame-time values share the host's units, so the choice is made first and one
    // conversion below serves both.
    const uint32_t p = v.present;
    const double rate = Has(p, OffspringHasRate) ? v.rate : child.rate;
    const double lifetime = Has(p, OffspringHasLifetime) ? v.lifetime : child.lifetime;
    const double speed = Has(p, OffspringHasLaunchSpeed) ? v.launch_speed : child.launch_speed;
    const double variation = Has(p, OffspringHasSpeedVariation) ? v.speed_variation : child.launch_speed_variation;
    const double inherit = Has(p, OffspringHasInheritMotion) ? v.inherit_motion : child.inherit_motion;
    const double fluid = Has(p, OffspringHasInheritFluidMotion) ? v.inherit_fluid_motion : child.inherit_fluid_motion;
    const double cycles = Has(p, OffspringHasLifeCycles) ? v.life_cycles : child.life_cycles;
    const double burst_count = Has(p, OffspringHasBurstCount) ? v.burst_count : child.burst_count;
    const double burst_start = Has(p, OffspringHasBurstStart) ? v.burst_start : child.burst_start;
    const double burst_every = Has(p, OffspringHasBurstEvery) ? v.burst_every : child.burst_every;
    const double share = Has(p, OffspringHasParentShare) ? v.parent_share : child.parent_share;
    const int32_t aim = Has(p, OffspringHasAim) ? v.aim : child.aim;
    const double spread = (aim != AimUniform && Has(p, OffspringHasAimSpread)) ? v.aim_spread : child.aim_spread;

    OffspringRecord r{};
    r.rate = float(std::max(0.0, rate));
    // Negative lifetimes are raised to 0 before seconds become host units, and the history limit
    // caps the result.
    r.lifetime = float(std::min(history_limit, std::max(0.0, lifetime) * time_scale));
    r.launch_speed = float(std::max(0.0, speed));
    r.speed_variation = float(variation / 100.0);
    r.inherit_motion = float(inherit / 100.0);
    r.inherit_fluid_motion = float(fluid / 100.0);
    AimCone cone = AimConeFromMode(aim, float(spread / 100.0));
    if (cone.radial_sign != 0.0f) {
        // Offspring have no extent to aim away from: all directions.
        cone.lower_cosine = -1.0f;
        cone.upper_cosine = 1.0f;
    }
    r.aim_lower_cosine = cone.lower_cosine;
    r.aim_upper_cosine = cone.upper_cosine;
    r.aim_both_ways = cone.both_ways;
    r.life_cycles = float(std::max(1.0, cycles));
    r.burst_start = float(std::max(0.0, burst_start) * time_scale);
    // Zero or a negative interval means a single burst.
    r.burst_every = burst_every > 0.0 ? float(burst_every * time_scale) : 0.0f;
    r.parent_share = float(std::min(1.0, std::max(0.0, share / 100.0)));
    r.burst_count = RoundedCount(burst_count);
    return r;
}

// --- Light records -------------------------------------------------------------------------------

bool MakeLightRecord(const LightLayerValues& v, LightRecord* record)
{
    int32_t type = 0;
    // Other host light types are refused, leaving `record` untouched, so the caller must not count
    // them.
    switch (v.host_light_type) {
        case 0: type = EmitterLightParallel; break;
        case 1: type = EmitterLightSpot; break;
        case 2: type = EmitterLightPoint; break;
        default: return false;
    }
    LightRecord r{};
    r.type = type;
    // The matrix is flattened by rows: elements 12 to 14 are the translation and 8 to 10 the z
    // axis.
    for (int k = 0; k < 3; ++k) r.position[k] = float(v.layer_to_world[12 + k]);
    float axis[3] = {float(v.layer_to_world[8]), float(v.layer_to_world[9]), float(v.layer_to_world[10])};
    const float length_sq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    // A layer scaled to nothing has no z axis, and dividing by its length would give NaN.
    if (length_sq > 0.0f) {
        const float length = std::sqrt(length_sq);
        for (int k = 0; k < 3; ++k) r.axis[k] = axis[k] / length;
    } else {
        r.axis[0] = 0.0f;
        r.axis[1] = 0.0f;
        r.axis[2] = 1.0f;
    }
    const double intensity = v.has_intensity ? v.intensity : 100.0;
    for (int k = 0; k < 3; ++k) {
        const double c = v.has_colour ? v.colour[1 + k] : 1.0;
        // The clamp comes after the intensity: a channel of 0.5 at 150 % gives 0.75, while 1.0 at
        // 200 % stays at 1.
        r.colour[k] = float(std::min(1.0, std::max(0.0, c * intensity / 100.0)));
    }
    r.cone_cosine = -1.0f;
    if (type == EmitterLightSpot) {
        const double angle = v.has_cone_angle ? v.cone_angle : 90.0;
        // Not kDegreesToRadians: the emitting lights' cone takes π as the
        // single-precision value widened, in degrees and in the clamp alike.
        const double pi = double(kPiF);
        // The default angle of 90 degrees gives a half angle of 45 and a cosine of about 0.707.
        r.cone_cosine = float(std::cos(std::min(pi, std::max(0.0, angle * 0.5 * pi / 180.0))));
    }
    *record = r;
    return true;
}

bool LightLayerCoversTime(double t, double in_point, double duration)
{
    // The in point is included and the end is not: a layer from 2 lasting 3 covers 2 but not 5, so
    // layers laid end to end do not overlap.
    return !(in_point > t || t >= in_point + duration);
}

// --- Held frames of a layer emitter ---------------------------------------------------------------

void PlanLayerEmitterFrames(uint8_t static_source, int32_t first_step, int32_t step_count, int32_t history_steps,
                            LayerEmitterFrames* frames)
{
    frames->static_source = static_source ? 1 : 0;
    // Whole-number division, one more than history_steps / 496: 495 gives 1, 496 gives 2 and 4096
    // gives 9. Longer histories thus share held frames between steps instead of exceeding the
    // array of map hashes.
    const int32_t frame_step = static_source ? 1 : std::max(1, (history_steps + kMaxHeldLayerFrames) / kMaxHeldLayerFrames);
    frames->frame_step = frame_step;
    // Held frames are numbered from time 0 and not from the grid start, so a given step keeps its
    // held frame as the grid moves, as long as frame_step is unchanged.
    frames->first_held_frame = std::max(0, first_step) / frame_step;
    if (static_source) {
        frames->held_frames = 1;
    } else {
        const int64_t last_step = std::max<int64_t>(0, int64_t(first_step) + step_count - 1);
        // Counts both ends: steps 10 to 20 with a frame step of 3 touch held frames 3 to 6, which
        // makes 4.
        frames->held_frames =
            int32_t(std::min<int64_t>(kMaxHeldLayerFrames, last_step / frame_step - frames->first_held_frame + 1));
    }
    frames->valid = 1;
}
