// Look choice and light colour (see look_choice.h).
#include "scene/look_choice.h"

#include <cmath>

bool EmittingLightColor(const uint8_t* record_base, const EmitterSummary summaries[kEmitterSlots], int32_t time_step,
                        double birth_time, ParticleId id, float colour[3])
{
    const EmitterSummary& s = summaries[ParticleEmitter(id)];
    if (!s.emits_from_lights || s.light_count <= 0 || s.step_count < 2 || time_step <= 0) return false;

    // The step before the birth, kept inside the grid; the fraction is measured
    // from the birth's own step also when the step was clamped.
    const double q = birth_time / double(time_step);
    if (!std::isfinite(q) || std::fabs(q) > 4.0e18) return false;
    const double q_floor = std::floor(q);
    int64_t k = int64_t(q_floor) - s.first_step;
    if (k < 0) k = 0;
    if (k > s.step_count - 2) k = s.step_count - 2;
    const float u = float(q - q_floor);

    const auto* steps = reinterpret_cast<const EmitterStepRecord*>(record_base + s.step_records_offset);
    const auto* lights = reinterpret_cast<const LightRecord*>(record_base + s.light_records_offset);
    const int32_t n = steps[k].light_count;
    if (n <= 0) return false;

    const int64_t j = ParticleIndex(id) % n;
    const int64_t k1 = steps[k + 1].light_count == n ? k + 1 : k;
    const float* c0 = lights[s.light_count * k + j].colour;
    const float* c1 = lights[s.light_count * k1 + j].colour;
    for (int c = 0; c < 3; ++c) colour[c] = c0[c] + (c1[c] - c0[c]) * u;
    return true;
}
