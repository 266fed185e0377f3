// Emission windows, step grids and emission schedules (see emission_window.h).
#include "scene/emission_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A real number limited to [lo, hi] and truncated to an integer; NaN gives lo.
int64_t ClampTrunc(double v, double lo, double hi)
{
    if (!(v >= lo)) return int64_t(lo);
    if (v > hi) return int64_t(hi);
    return int64_t(std::trunc(v));
}

int32_t ClampToI32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The floor of a real as a 64-bit integer, limited to ±2^60 so that sums and
// differences of a few such steps stay within 64 bits.
constexpr double kStepLimit = 1152921504606846976.0;  // 2^60
int64_t FloorI64(double v) { return ClampTrunc(std::floor(v), -kStepLimit, kStepLimit); }

}  // namespace

// --- Frame timing ------------------------------------------------------------------------

ShutterTimes ComputeShutterTimes(const FrameTimingInputs& in)
{
    const int32_t step = std::max(1, in.time_step);
    ShutterTimes s{0.0, 0.0};
    if (in.motion_blur && in.shutter_angle > 0.0) {
        s.duration = in.shutter_angle * step;
        s.phase = in.shutter_phase * step;
    }
    return s;
}

FrameTiming ComputeFrameTiming(const FrameTimingInputs& in)
{
    const ShutterTimes shutter = ComputeShutterTimes(in);
    FrameTiming t{};
    t.time_step = std::max(1, in.time_step);
    t.time_scale = in.time_scale;
    t.current_time = in.current_time;
    t.shutter_start_offset = std::min(shutter.phase, 0.0);
    t.shutter_end_offset = std::max(shutter.duration + shutter.phase, 0.0);
    t.history_limit = double(kHistoryStepLimit) * t.time_step;
    t.time_multiplier = in.time_multiplier;
    t.bit_depth = in.bit_depth;
    t.downsample_x = in.downsample_x_den != 0 ? float(in.downsample_x_num) / float(in.downsample_x_den) : 1.0f;
    t.downsample_y = in.downsample_y_den != 0 ? float(in.downsample_y_num) / float(in.downsample_y_den) : 1.0f;
    return t;
}

// --- Past parameter values ---------------------------------------------------------------

double ParamValueAtStep(const ParamValueSource& source, int32_t param_index, int64_t time, double fallback)
{
    double value = fallback;
    double fetched = 0.0;
    if (source.fetch && source.fetch(source.context, param_index, std::max<int64_t>(0, time), &fetched))
        value = fetched;
    return std::max(0.0, value);
}

namespace {

// A raw fetch (no clamping), the fallback when it fails.
double FetchOr(const ParamValueSource& source, int32_t param_index, int64_t time, double fallback)
{
    double fetched = 0.0;
    if (source.fetch && source.fetch(source.context, param_index, time, &fetched)) return fetched;
    return fallback;
}

}  // namespace

// --- Particle history ----------------------------------------------------------------------

int64_t ParticleHistorySteps(const ParamValueSource& source, const HistoryWalk& walk, uint8_t* remapped)
{
    const double m = walk.frame_multiplier;
    *remapped = !(m == 1.0) ? 1 : 0;
    if (walk.time_step <= 0 || !(walk.lifetime_bound > 0.0)) return 0;

    const double step = double(walk.time_step);
    const double k_limit = double(kHistoryStepLimit) * step;
    const double lifetime_limit =
        walk.lifetime_varies ? std::min(k_limit, kVaryingLifetimeBoundSeconds * walk.time_scale) : walk.lifetime_bound;
    const double stop_bound = std::min(k_limit, lifetime_limit + walk.extra_look_back);

    const int64_t s0 = FloorI64(walk.shutter_start / step);
    double previous_time = walk.shutter_start;
    double previous_multiplier = m;
    double integral = 0.0;
    double lowest = 0.0;
    int64_t r = 0;
    for (int64_t i = 0;; ++i) {
        const double u = std::max(0.0, double(s0 - i) * step);
        const int64_t at = ClampTrunc(u, 0.0, kStepLimit);
        const double v = walk.multiplier_varies ? FetchOr(source, walk.multiplier_index, at, m) : m;
        if (!(v == 1.0)) *remapped = 1;
        double w = walk.lifetime_bound;
        double lifetime_seconds = 0.0;
        if (walk.lifetime_varies && source.fetch &&
            source.fetch(source.context, walk.lifetime_index, at, &lifetime_seconds))
            w = lifetime_seconds * walk.time_scale;

        // −lowest is the longest simulated time from any step walked so far to t_s.
        integral -= (v + previous_multiplier) * 0.5 * (previous_time - u);
        lowest = std::min(lowest, integral);
        if (std::min(k_limit, std::min(k_limit, w) + walk.extra_look_back) > -lowest) r = i;

        if (-lowest >= stop_bound || u <= 0.0 || i >= walk.step_limit) break;
        previous_time = u;
        previous_multiplier = v;
    }
    return s0 - r - 1;
}

// --- Window, grid and schedule -------------------------------------------------------------

namespace {

// Burst indices are limited to 2^31, past every particle index, before they
// are multiplied by the burst count (at most 2^30): the products stay within
// 64 bits and the window limits them afterwards.
constexpr double kBurstIndexLimit = 2147483648.0;  // 2^31

// The frame's steps and shutter in host units.
struct WindowClock {
    int64_t step;           // the time step, at least 1
    double step_length;     // the time step as a real
    double time_scale;      // host units per second
    double history_limit;   // the longest look-back
    double shutter_start;   // t_s
    double shutter_end;     // t_e
};

WindowClock WindowClockOf(const FrameTiming& timing)
{
    WindowClock c{};
    c.step = std::max(1, timing.time_step);
    c.step_length = double(c.step);
    c.time_scale = timing.time_scale;
    c.history_limit = timing.history_limit;
    c.shutter_start = timing.current_time + timing.shutter_start_offset;
    c.shutter_end = timing.current_time + timing.shutter_end_offset;
    return c;
}

// Which of the emitter's settings vary in time, as the host answered.
struct TimeVariation {
    uint8_t lifetime;
    uint8_t multiplier;
    uint8_t life_cycles;
    uint8_t rate;
    int32_t rate_first_key_step;   // 0 unless the rate varies
};

TimeVariation TimeVariationOf(const EmissionWindowInputs& inputs)
{
    TimeVariation v{};
    v.lifetime = inputs.lifetime_varies ? 1 : 0;
    v.multiplier = inputs.multiplier_varies ? 1 : 0;
    v.life_cycles = inputs.life_cycles_vary ? 1 : 0;
    v.rate = inputs.rate_varies ? 1 : 0;
    v.rate_first_key_step = v.rate ? inputs.rate_first_key_step : 0;
    return v;
}

// The bursts in host units: burst b at start + b·every holds `count` particles.
struct BurstTerms {
    int64_t count;
    double start;
    double every;   // 0: a single burst
};

BurstTerms BurstTermsOf(const EmitterSettings& s, double time_scale)
{
    BurstTerms b{};
    b.count = ClampTrunc(s.burst_count + 0.5, 1.0, double(kMaxParticleIndex) + 1.0);
    b.start = s.burst_start * time_scale;
    b.every = s.burst_every > 0.0 ? s.burst_every * time_scale : 0.0;
    return b;
}

// An emitter with no lifetime, or with neither bursts nor a rate, emits nothing.
bool Emits(const EmitterSettings& s, const TimeVariation& varies)
{
    return s.lifetime > 0.0 && (s.emission == EmissionBurst || s.rate > 0.0 || varies.rate);
}

// How far back particles alive during the shutter (or their living
// offspring) can have been born.
struct LookBack {
    int64_t end_step;        // e: the step of the shutter end
    double start_unclamped;  // a0: the earliest birth time, may lie before 0
    double start;            // a: the same, raised to 0
    int64_t start_step;      // n: the step that holds a
    int32_t history_steps;   // the settings' history steps
};

// The look-back from the shutter start over the lifetime bound and the
// offspring's reach, walked step by step over the past "Time Multiplier" and
// "Lifetime" when either varies or the multiplier is not 1.
LookBack LookBackOf(const ParamValueSource& source, const EmissionWindowInputs& inputs,
                    const TimeVariation& varies, const FrameTiming& timing, const WindowClock& clock,
                    double lifetime, double reach, uint8_t* time_remapped)
{
    LookBack back{};
    back.end_step = FloorI64(clock.shutter_end / clock.step_length);
    back.start_unclamped = clock.shutter_start - lifetime - reach;
    bool walked = false;
    if (varies.lifetime || varies.multiplier || !(timing.time_multiplier == 1.0)) {
        HistoryWalk walk{};
        walk.lifetime_index = inputs.lifetime_index;
        walk.multiplier_index = inputs.multiplier_index;
        walk.shutter_start = clock.shutter_start;
        walk.time_step = int32_t(clock.step);
        walk.time_scale = clock.time_scale;
        walk.lifetime_bound = lifetime;
        walk.extra_look_back = reach;
        walk.frame_multiplier = timing.time_multiplier;
        walk.lifetime_varies = varies.lifetime;
        walk.multiplier_varies = varies.multiplier;
        walk.step_limit = kHistoryStepLimit;
        uint8_t remapped = 0;
        const int64_t history_start = ParticleHistorySteps(source, walk, &remapped);
        if (remapped) *time_remapped = 1;
        if (varies.lifetime || remapped) {
            back.start_unclamped = double(history_start) * clock.step_length;
            back.history_steps = kMaxEmitterSteps;
            walked = true;
        }
    }
    if (!walked) {
        const int64_t steps = back.end_step - FloorI64(back.start_unclamped / clock.step_length) + 4;
        back.history_steps = int32_t(std::clamp<int64_t>(steps, kMinEmitterSteps, kMaxEmitterSteps));
    }
    back.start = std::max(0.0, back.start_unclamped);
    back.start_step = FloorI64(back.start / clock.step_length);
    return back;
}

// The index range one emission mode gives, as reals not yet limited, with
// that mode's terms of the schedule.
struct ModeWindow {
    double first = 0.0;
    double last = -1.0;
    int64_t grid_start = 0;            // g: the grid's first step (bursts and an animated rate)
    double interval = 0.0;             // a constant rate's host units per particle
    uint8_t rate_integrated = 0;       // an animated rate's births follow the integrated count
    double count_at_first_step = 0.0;  // the integrated count at the grid's first step
};

// Bursts: burst b at B0 + b·E holds indices b·n_b .. b·n_b + n_b − 1; the
// window holds the bursts from the look-back start to the shutter end.
ModeWindow BurstWindow(const BurstTerms& burst, const LookBack& back, double shutter_end)
{
    ModeWindow w;
    w.grid_start = std::max<int64_t>(0, back.start_step - 1);
    const double a = back.start;
    if (burst.every > 0.0) {
        double b0 = std::ceil((a - burst.start) / burst.every) - 1.0;
        if (b0 * burst.every + burst.start < a) b0 += 1.0;  // the first burst at or after a
        double b1 = std::floor((shutter_end - burst.start) / burst.every);
        if ((b1 + 1.0) * burst.every + burst.start <= shutter_end) b1 += 1.0;  // the last at or before t_e
        b0 = std::max(0.0, b0);
        const int64_t first_burst = ClampTrunc(b0, -1.0, kBurstIndexLimit);
        const int64_t last_burst = ClampTrunc(b1, -1.0, kBurstIndexLimit);
        if (first_burst <= last_burst) {
            w.first = double(burst.count * first_burst);
            w.last = double(burst.count * last_burst + burst.count - 1);
        }
    } else if (!(burst.start < a) && !(shutter_end < burst.start)) {
        w.first = 0.0;
        w.last = double(burst.count - 1);
    }
    return w;
}

// The integrated count of an animated rate at the steps the window needs it.
struct RateCounts {
    double at_grid_start = 0.0;        // step g
    double at_short_grid_start = 0.0;  // the first step of a shortened grid
    double at_start_step = 0.0;        // step n, which holds the look-back start
    double after_start_step = 0.0;     // step n + 1
    double at_end_step = 0.0;          // step e, which holds the shutter end
    double after_end_step = 0.0;       // step e + 1
};

// The count integrated by the trapezoid rule over the rate's values at each
// step, from step `from` (the rate there taken as constant since time 0) up
// to the step after the shutter end's. Needs a positive time scale.
RateCounts IntegrateRate(const ParamValueSource& source, int32_t rate_index, double rate_now, int64_t from,
                         int64_t grid_start, int64_t short_grid_start, const WindowClock& clock,
                         const LookBack& back)
{
    RateCounts counts;
    const int64_t n = back.start_step;
    const int64_t e = back.end_step;
    const double per_step = 0.5 * clock.step_length / clock.time_scale;
    double rate_before = ParamValueAtStep(source, rate_index, from * clock.step, rate_now);
    double count = double(from) * clock.step_length * rate_before / clock.time_scale;
    for (int64_t i = from;; ++i) {
        if (i == grid_start) counts.at_grid_start = count;
        if (i == short_grid_start) counts.at_short_grid_start = count;
        if (i == n) counts.at_start_step = count;
        if (i == n + 1) counts.after_start_step = count;
        if (i == e) counts.at_end_step = count;
        if (i == e + 1) counts.after_end_step = count;
        if (i > e) break;
        const double rate_after = ParamValueAtStep(source, rate_index, (i + 1) * clock.step, rate_now);
        count += (rate_before + rate_after) * per_step;
        rate_before = rate_after;
    }
    return counts;
}

// An animated rate: the window holds the indices the integrated count passes
// from the look-back start to the shutter end. Without a time scale no count
// can be formed and both ends count 0.
ModeWindow IntegratedRateWindow(const ParamValueSource& source, const EmissionWindowInputs& inputs,
                                double rate_now, int32_t rate_first_key_step, const WindowClock& clock,
                                const LookBack& back)
{
    ModeWindow w;
    w.rate_integrated = 1;
    const int64_t n = back.start_step;
    const int64_t e = back.end_step;
    w.grid_start = std::max<int64_t>(0, n - 1);

    // The integral starts at the rate's first keyframe, at most a bounded
    // number of steps before the grid.
    int64_t from = std::min<int64_t>(w.grid_start, rate_first_key_step);
    if (w.grid_start - from > kMaxRateHistorySteps) from = n - (kMaxRateHistorySteps + 1);
    from = std::max<int64_t>(0, from);

    // The grid's first step, moved later when the grid would be too long.
    const int64_t short_grid_start = std::max(w.grid_start, e + 2 - (kMaxEmitterSteps - 1));

    RateCounts counts;
    double count_at_start = 0.0;
    double count_at_end = 0.0;
    if (clock.time_scale > 0.0) {
        counts = IntegrateRate(source, inputs.rate_index, rate_now, from, w.grid_start, short_grid_start, clock,
                               back);
        count_at_start = counts.at_start_step + (back.start / clock.step_length - double(n)) *
                                                    (counts.after_start_step - counts.at_start_step);
        count_at_end = counts.at_end_step + (clock.shutter_end / clock.step_length - double(e)) *
                                                (counts.after_end_step - counts.at_end_step);
    }
    w.last = std::floor(count_at_end) + 1.0;
    w.first = std::ceil(count_at_start) - 1.0;
    w.count_at_first_step = counts.at_grid_start;
    // The count at the grid's first step when the grid is shortened.
    if (short_grid_start != w.grid_start && w.last >= w.first) w.count_at_first_step = counts.at_short_grid_start;
    return w;
}

// A constant rate: one particle every I host units, from the look-back
// start to the shutter end. The grid follows from the first index later.
ModeWindow ConstantRateWindow(double rate, const WindowClock& clock, const LookBack& back)
{
    ModeWindow w;
    w.interval = clock.time_scale / rate;
    w.last = std::floor(clock.shutter_end / w.interval) + 1.0;
    w.first = std::ceil(back.start_unclamped / w.interval) - 1.0;
    return w;
}

// The alive window limited to the particle indices and to the alive-particle
// cap, and the step grid that rebuilds it.
struct AliveWindow {
    int64_t first_step = 0;
    int64_t step_count = 0;   // 0: no particle is alive
    int32_t first_index = 0;
    int32_t last_index = -1;
};

AliveWindow LimitWindow(const ModeWindow& mode, bool constant_rate, const WindowClock& clock, const LookBack& back)
{
    AliveWindow alive;
    const int64_t last = ClampTrunc(mode.last, double(INT32_MIN), double(kMaxParticleIndex));
    int64_t first = ClampTrunc(mode.first, 0.0, double(kMaxParticleIndex));
    int64_t grid_start = mode.grid_start;
    if (last < first) {
        alive.first_step = grid_start;
    } else {
        if (last - first + 1 > kMaxAliveParticles) first = last - (kMaxAliveParticles - 1);

        // The grid runs from the step before the first alive particle's to e + 2.
        if (constant_rate) grid_start = FloorI64(double(first) * mode.interval / clock.step_length) - 1;
        int64_t count = (back.end_step + 2) - grid_start + 1;
        if (count > kMaxEmitterSteps) {
            // Keep the steps nearest the frame: the grid ends at e + 2.
            grid_start = back.end_step + 2 - (kMaxEmitterSteps - 1);
            count = kMaxEmitterSteps;
        }
        alive.first_step = grid_start;
        alive.step_count = std::max<int64_t>(kMinEmitterSteps, count);
    }
    alive.first_index = int32_t(first);
    alive.last_index = int32_t(last);
    return alive;
}

// What the window of an emitting emitter comes to.
struct EmitterWindow {
    AliveWindow alive;
    ModeWindow mode;
    double lifetime = 0.0;        // the lifetime bound in host units
    int32_t history_steps = 0;
    uint8_t lifetime_varies = 0;
};

// The window of an emitter that emits: its lifetime bound, its offspring's
// reach limited so that both fit the history (written back to the summary),
// the look-back, the index range of its emission mode, and the limits.
EmitterWindow EmittingWindow(const ParamValueSource& source, const EmissionWindowInputs& inputs,
                             const TimeVariation& varies, const FrameTiming& timing, const WindowClock& clock,
                             const BurstTerms& burst, const EmitterSettings& s, double* child_reach,
                             uint8_t* time_remapped)
{
    EmitterWindow w;
    w.lifetime_varies = varies.lifetime;
    w.lifetime = std::min(clock.history_limit, s.lifetime * clock.time_scale);
    double reach = std::max(0.0, *child_reach);
    if (reach + w.lifetime > clock.history_limit) reach = clock.history_limit - w.lifetime;
    *child_reach = reach;

    const LookBack back = LookBackOf(source, inputs, varies, timing, clock, w.lifetime, reach, time_remapped);
    w.history_steps = back.history_steps;
    const bool constant_rate = s.emission != EmissionBurst && !varies.rate;
    if (s.emission == EmissionBurst) w.mode = BurstWindow(burst, back, clock.shutter_end);
    else if (varies.rate) w.mode = IntegratedRateWindow(source, inputs, s.rate, varies.rate_first_key_step, clock, back);
    else w.mode = ConstantRateWindow(s.rate, clock, back);
    w.alive = LimitWindow(w.mode, constant_rate, clock, back);
    return w;
}

// The settings' layer frames start cleared; they are prepared for an emitter
// with steps that emits from a layer (or may, its "Emits From" being keyed).
void AskForLayerFrames(const EmissionWindowInputs& inputs, const EmitterWindow& w, EmitterSettings* s,
                       EmissionWindowFollowUp* follow)
{
    ClearLayerEmitterFrames(&s->layer_frames);
    s->layer_frames_prepared = 0;
    if (w.alive.step_count > 0 && (s->emits_from == EmitsFromLayer || inputs.emits_from_keyed)) {
        s->layer_frames_prepared = 1;
        follow->prepare_layer_frames = 1;
    }
}

void WriteSummary(const EmitterSettings& s, const EmitterWindow& w, const BurstTerms& burst,
                  const TimeVariation& varies, EmitterSummary* summary)
{
    EmitterSummary& out = *summary;
    out.first_step = ClampToI32(w.alive.first_step);
    out.step_count = int32_t(w.alive.step_count);
    out.first_index = w.alive.first_index;
    out.last_index = w.alive.last_index;
    out.rate = s.rate;
    out.lifetime = w.lifetime;
    out.emission_interval = w.mode.interval;
    out.rate_integrated = w.mode.rate_integrated;
    out.count_at_first_step = w.mode.count_at_first_step;
    out.burst = s.emission == EmissionBurst ? 1 : 0;
    out.burst_count = int32_t(burst.count);
    out.burst_start = burst.start;
    out.burst_every = burst.every;
    out.lifetime_varies = w.lifetime_varies;
    out.life_cycles_vary = varies.life_cycles;
    out.life_cycles = s.life_cycles;
    out.cycle_offset = s.cycle_offset;
    out.light_count = 0;
    out.layer_samples = s.layer_frames_prepared;
}

void WriteTimeVariation(const TimeVariation& varies, int32_t history_steps, EmitterSettings* s)
{
    s->lifetime_varies = varies.lifetime;
    s->time_multiplier_varies = varies.multiplier;
    s->rate_varies = varies.rate;
    s->rate_first_key_step = varies.rate_first_key_step;
    s->history_steps = history_steps;
}

}  // namespace

EmissionWindowFollowUp ComputeEmissionWindowFromValues(const ParamValueSource& source,
                                                       const EmissionWindowInputs& inputs,
                                                       const FrameTiming& timing, EmitterSettings* settings,
                                                       EmitterSummary* summary, uint8_t* time_remapped)
{
    EmissionWindowFollowUp follow{0, 0};
    EmitterSettings& s = *settings;

    // A child emitter has no window of its own: its particles come from its parent's.
    if (s.emits_from == EmitsFromParticles) {
        summary->life_cycles = s.life_cycles;
        summary->cycle_offset = s.cycle_offset;
        summary->first_index = 0;
        summary->last_index = -1;
        return follow;
    }

    const WindowClock clock = WindowClockOf(timing);
    const TimeVariation varies = TimeVariationOf(inputs);
    const BurstTerms burst = BurstTermsOf(s, clock.time_scale);

    EmitterWindow window;  // an emitter that emits nothing keeps an empty window
    if (Emits(s, varies)) {
        window = EmittingWindow(source, inputs, varies, timing, clock, burst, s, &summary->child_reach,
                                time_remapped);
        if (window.alive.step_count > 0 && (s.emits_from == EmitsFromLights || inputs.emits_from_keyed))
            follow.list_lights = 1;
    }
    AskForLayerFrames(inputs, window, &s, &follow);
    WriteSummary(s, window, burst, varies, summary);
    WriteTimeVariation(varies, window.history_steps, &s);
    return follow;
}

void ClearLayerEmitterFrames(LayerEmitterFrames* frames)
{
    std::memset(static_cast<void*>(frames), 0, sizeof(*frames));
    frames->bit_depth = 8;
    frames->current_slot = -1;
    frames->current_map = -1;
}
