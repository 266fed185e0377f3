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

EmissionWindowFollowUp ComputeEmissionWindowFromValues(const ParamValueSource& source,
                                                       const EmissionWindowInputs& inputs,
                                                       const FrameTiming& timing, EmitterSettings* settings,
                                                       EmitterSummary* summary, uint8_t* time_remapped)
{
    EmissionWindowFollowUp follow{0, 0};
    EmitterSettings& s = *settings;
    EmitterSummary& out = *summary;

    // 1. A child emitter has no window of its own: its particles come from its parent's.
    if (s.emits_from == EmitsFromParticles) {
        out.life_cycles = s.life_cycles;
        out.cycle_offset = s.cycle_offset;
        out.first_index = 0;
        out.last_index = -1;
        return follow;
    }

    const int64_t step = std::max(1, timing.time_step);
    const double dstep = double(step);
    const double scale = timing.time_scale;
    const double k_limit = timing.history_limit;
    const double t_s = timing.current_time + timing.shutter_start_offset;
    const double t_e = timing.current_time + timing.shutter_end_offset;

    // 2. Time variation.
    const uint8_t lv = inputs.lifetime_varies ? 1 : 0;
    const uint8_t mv = inputs.multiplier_varies ? 1 : 0;
    const uint8_t cv = inputs.life_cycles_vary ? 1 : 0;
    const uint8_t rv = inputs.rate_varies ? 1 : 0;
    const int32_t rate_first_key_step = rv ? inputs.rate_first_key_step : 0;

    // 3. Burst terms.
    const int64_t burst_count = ClampTrunc(s.burst_count + 0.5, 1.0, double(kMaxParticleIndex) + 1.0);
    const double burst_start = s.burst_start * scale;
    const double burst_every = s.burst_every > 0.0 ? s.burst_every * scale : 0.0;

    int64_t first_step = 0;
    int64_t step_count = 0;
    int32_t first_index = 0;
    int32_t last_index = -1;
    int32_t history_steps = 0;
    double lifetime = 0.0;
    double interval = 0.0;
    uint8_t rate_integrated = 0;
    double count_at_first_step = 0.0;
    uint8_t summary_lifetime_varies = 0;

    // 4. An emitter that emits nothing.
    const bool emits = s.lifetime > 0.0 && (s.emission == EmissionBurst || s.rate > 0.0 || rv);
    if (emits) {
        summary_lifetime_varies = lv;

        // 5. Lifetime bound and the extra look-back of offspring.
        lifetime = std::min(k_limit, s.lifetime * scale);
        double reach = std::max(0.0, out.child_reach);
        if (reach + lifetime > k_limit) reach = k_limit - lifetime;
        out.child_reach = reach;

        // 6. The grid reaches two steps past the shutter end; the look-back start.
        const int64_t e = FloorI64(t_e / dstep);
        double a0 = t_s - lifetime - reach;
        bool walked = false;
        if (lv || mv || !(timing.time_multiplier == 1.0)) {
            HistoryWalk walk{};
            walk.lifetime_index = inputs.lifetime_index;
            walk.multiplier_index = inputs.multiplier_index;
            walk.shutter_start = t_s;
            walk.time_step = int32_t(step);
            walk.time_scale = scale;
            walk.lifetime_bound = lifetime;
            walk.extra_look_back = reach;
            walk.frame_multiplier = timing.time_multiplier;
            walk.lifetime_varies = lv;
            walk.multiplier_varies = mv;
            walk.step_limit = kHistoryStepLimit;
            uint8_t remapped = 0;
            const int64_t r = ParticleHistorySteps(source, walk, &remapped);
            if (remapped) *time_remapped = 1;
            if (lv || remapped) {
                a0 = double(r) * dstep;
                history_steps = kMaxEmitterSteps;
                walked = true;
            }
        }
        if (!walked)
            history_steps = int32_t(std::clamp<int64_t>(e - FloorI64(a0 / dstep) + 4, kMinEmitterSteps, kMaxEmitterSteps));
        const double a = std::max(0.0, a0);

        // The window's index range as reals, limited below.
        double first = 0.0;
        double last = -1.0;
        int64_t g = 0;

        // Where the integrated count is needed: the grid's first step, at a and at t_e.
        const int64_t n = FloorI64(a / dstep);
        if (s.emission == EmissionBurst) {
            // 7. Bursts: burst b at B0 + b·E holds indices b·n_b .. b·n_b + n_b − 1.
            g = std::max<int64_t>(0, n - 1);
            if (burst_every > 0.0) {
                double b0 = std::ceil((a - burst_start) / burst_every) - 1.0;
                if (b0 * burst_every + burst_start < a) b0 += 1.0;  // the first burst at or after a
                double b1 = std::floor((t_e - burst_start) / burst_every);
                if ((b1 + 1.0) * burst_every + burst_start <= t_e) b1 += 1.0;  // the last at or before t_e
                b0 = std::max(0.0, b0);
                const int64_t ib0 = ClampTrunc(b0, -1.0, 2147483648.0);
                const int64_t ib1 = ClampTrunc(b1, -1.0, 2147483648.0);
                if (ib0 <= ib1) {
                    first = double(burst_count * ib0);
                    last = double(burst_count * ib1 + burst_count - 1);
                }
            } else if (!(burst_start < a) && !(t_e < burst_start)) {
                first = 0.0;
                last = double(burst_count - 1);
            }
        } else if (rv) {
            // 8. An animated rate: births follow the integrated count.
            rate_integrated = 1;
            g = std::max<int64_t>(0, n - 1);
            int64_t i0 = std::min<int64_t>(g, rate_first_key_step);
            if (g - i0 > kMaxRateHistorySteps) i0 = n - (kMaxRateHistorySteps + 1);
            i0 = std::max<int64_t>(0, i0);

            // The grid's first step, moved later when the grid would be too long.
            const int64_t g_grid = std::max(g, e + 2 - (kMaxEmitterSteps - 1));

            // Without a time scale no count can be formed: both ends count 0.
            double c_g = 0.0, c_grid = 0.0, c_n = 0.0, c_n1 = 0.0, c_e = 0.0, c_e1 = 0.0;
            double count_a = 0.0, count_e = 0.0;
            if (scale > 0.0) {
                const double per_step = 0.5 * dstep / scale;
                double r_prev = ParamValueAtStep(source, inputs.rate_index, i0 * step, s.rate);
                double c = double(i0) * dstep * r_prev / scale;  // the rate at i0 taken as constant since 0
                for (int64_t i = i0;; ++i) {
                    if (i == g) c_g = c;
                    if (i == g_grid) c_grid = c;
                    if (i == n) c_n = c;
                    if (i == n + 1) c_n1 = c;
                    if (i == e) c_e = c;
                    if (i == e + 1) c_e1 = c;
                    if (i > e) break;
                    const double r_next = ParamValueAtStep(source, inputs.rate_index, (i + 1) * step, s.rate);
                    c += (r_prev + r_next) * per_step;
                    r_prev = r_next;
                }
                count_a = c_n + (a / dstep - double(n)) * (c_n1 - c_n);
                count_e = c_e + (t_e / dstep - double(e)) * (c_e1 - c_e);
            }
            last = std::floor(count_e) + 1.0;
            first = std::ceil(count_a) - 1.0;
            count_at_first_step = c_g;
            // The count at the grid's first step when the grid is shortened.
            if (g_grid != g && last >= first) count_at_first_step = c_grid;
        } else {
            // 9. A constant rate: one particle every I host units.
            interval = scale / s.rate;
            last = std::floor(t_e / interval) + 1.0;
            first = std::ceil(a0 / interval) - 1.0;
        }

        // 10. Window limits.
        const int64_t ilast = ClampTrunc(last, double(INT32_MIN), double(kMaxParticleIndex));
        int64_t ifirst = ClampTrunc(first, 0.0, double(kMaxParticleIndex));
        if (ilast < ifirst) {
            step_count = 0;
            first_step = (s.emission == EmissionBurst || rv) ? g : 0;
        } else {
            if (ilast - ifirst + 1 > kMaxAliveParticles) ifirst = ilast - (kMaxAliveParticles - 1);

            // 11. Step grid: from the step before the first alive particle's to e + 2.
            if (s.emission != EmissionBurst && !rv) g = FloorI64(double(ifirst) * interval / dstep) - 1;
            int64_t count = (e + 2) - g + 1;
            if (count > kMaxEmitterSteps) {
                // Keep the steps nearest the frame: the grid ends at e + 2.
                g = e + 2 - (kMaxEmitterSteps - 1);
                count = kMaxEmitterSteps;
            }
            first_step = g;
            step_count = std::max<int64_t>(kMinEmitterSteps, count);
            if (s.emits_from == EmitsFromLights || inputs.emits_from_keyed) follow.list_lights = 1;
        }
        first_index = int32_t(ifirst);
        last_index = int32_t(ilast);
    }

    // 12. Layer frames.
    ClearLayerEmitterFrames(&s.layer_frames);
    s.layer_frames_prepared = 0;
    if (step_count > 0 && (s.emits_from == EmitsFromLayer || inputs.emits_from_keyed)) {
        s.layer_frames_prepared = 1;
        follow.prepare_layer_frames = 1;
    }

    // 13. Summary and settings.
    out.first_step = ClampToI32(first_step);
    out.step_count = int32_t(step_count);
    out.first_index = first_index;
    out.last_index = last_index;
    out.rate = s.rate;
    out.lifetime = lifetime;
    out.emission_interval = interval;
    out.rate_integrated = rate_integrated;
    out.count_at_first_step = count_at_first_step;
    out.burst = s.emission == EmissionBurst ? 1 : 0;
    out.burst_count = int32_t(burst_count);
    out.burst_start = burst_start;
    out.burst_every = burst_every;
    out.lifetime_varies = summary_lifetime_varies;
    out.life_cycles_vary = cv;
    out.life_cycles = s.life_cycles;
    out.cycle_offset = s.cycle_offset;
    out.light_count = 0;
    out.layer_samples = s.layer_frames_prepared;

    s.lifetime_varies = lv;
    s.time_multiplier_varies = mv;
    s.rate_varies = rv;
    s.rate_first_key_step = rate_first_key_step;
    s.history_steps = history_steps;
    return follow;
}

void ClearLayerEmitterFrames(LayerEmitterFrames* frames)
{
    std::memset(static_cast<void*>(frames), 0, sizeof(*frames));
    frames->bit_depth = 8;
    frames->current_slot = -1;
    frames->current_map = -1;
}
