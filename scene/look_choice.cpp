// Look choice and light colour (see look_choice.h).
#include "scene/look_choice.h"

#include <algorithm>
#include <cmath>

#include "scene/look_block.h"

void EmitterLooksInUse(int32_t active_look_mask, const MixRecord& mix, uint8_t used[4])
{
    // Only the low four bits count, so a mask with nothing but higher bits set is treated as
    // empty. Mask 6 with weights 5, 0, 2, 1 uses slot 2 alone: slot 1 has no weight, and slots 0
    // and 3 are outside the mask.
    const uint32_t m = uint32_t(active_look_mask) & 15u;
    for (int k = 0; k < 4; ++k) {
        // An empty mask leaves look 1 as the only candidate.
        const bool candidate = m == 0 ? k == 0 : ((m >> k) & 1u) != 0;
        used[k] = candidate && mix.weight[k] > 0.0f ? 1 : 0;
    }
}

void ListEmitterLooks(const MixRecord& mix, const uint8_t used[4], EmitterSummary* summary)
{
    EmitterSummary& s = *summary;
    int32_t count = 0;
    for (int32_t k = 0; k < 4; ++k)
        if (used[k]) s.looks[count++] = k;
    s.no_look_in_use = 0;
    if (count == 0) {
        // Keeps one valid entry in the list, so a pick from it needs no empty case.
        s.looks[0] = 0;
        count = 1;
        s.no_look_in_use = 1;
    }
    for (int32_t i = count; i < 4; ++i) s.looks[i] = 0;
    s.look_count = count;

    double total = 0.0;
    for (int32_t i = 0; i < count; ++i) total += mix.weight[s.looks[i]];
    double running = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
        if (i >= count) {
            s.cumulative_weights[i] = 0.0f;
            continue;
        }
        running += mix.weight[s.looks[i]];
        // Weights 1 and 3 give 0.25 and 1; two looks whose weights sum to 0 give 0.5 and 1.
        s.cumulative_weights[i] = total > 0.0 ? float(running / total) : float(double(i + 1) / count);
    }
    s.cumulative_weights[count - 1] = 1.0f;
}

int32_t PickParticleLook(const EmitterSummary summaries[kEmitterSlots], uint32_t seed, ParticleId id)
{
    const EmitterSummary& s = summaries[ParticleEmitter(id)];
    const int32_t n = std::min(s.look_count, 4);
    // Every caller indexes the look blocks with the answer: keep it a slot.
    auto slot = [](int32_t look) { return std::clamp(look, 0, kLookSlots - 1); };
    // A single look needs no random value.
    if (n <= 1) return slot(s.looks[0]);
    const float r = ParticleRandom(seed, id, StreamLookPick);
    // The comparison is strict: with sums 0.25 and 1, a value of exactly 0.25 takes the second
    // look. The last look takes whatever is left, without a test.
    for (int32_t i = 0; i < n - 1; ++i)
        if (r < s.cumulative_weights[i]) return slot(s.looks[i]);
    return slot(s.looks[n - 1]);
}

bool EmittingLightColor(const uint8_t* record_base, const EmitterSummary summaries[kEmitterSlots], int32_t time_step,
                        double birth_time, ParticleId id, float colour[3])
{
    const EmitterSummary& s = summaries[ParticleEmitter(id)];
    if (!s.emits_from_lights || s.light_count <= 0 || s.step_count < 2 || time_step <= 0) return false;

    // The step before the birth, kept inside the grid; the fraction is measured
    // from the birth's own step also when the step was clamped.
    const double q = birth_time / double(time_step);
    // Keeps the conversion to int64_t below within its range, and rejects NaN and infinity.
    if (!std::isfinite(q) || std::fabs(q) > 4.0e18) return false;
    const double q_floor = std::floor(q);
    int64_t k = int64_t(q_floor) - s.first_step;
    if (k < 0) k = 0;
    // Step k + 1 is read below, so k stops at the last step but one.
    if (k > s.step_count - 2) k = s.step_count - 2;
    const float u = float(q - q_floor);

    const auto* steps = reinterpret_cast<const EmitterStepRecord*>(record_base + s.step_records_offset);
    const auto* lights = reinterpret_cast<const LightRecord*>(record_base + s.light_records_offset);
    const int32_t n = steps[k].light_count;
    if (n <= 0) return false;

    const int64_t j = ParticleIndex(id) % n;
    // When the counts differ, both ends of the blend are the same record and the colour stays that
    // of step k.
    const int64_t k1 = steps[k + 1].light_count == n ? k + 1 : k;
    // Rows are s.light_count records wide even when a step holds fewer lights, so the row offset
    // must not use n.
    const float* c0 = lights[s.light_count * k + j].colour;
    const float* c1 = lights[s.light_count * k1 + j].colour;
    for (int c = 0; c < 3; ++c) colour[c] = c0[c] + (c1[c] - c0[c]) * u;
    return true;
}
