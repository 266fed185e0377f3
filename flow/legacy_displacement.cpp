/*
 * Computes a displacement as a closed-form sum of sine waves, with the waves' phases drawn from
 * the seed. The phases must be filled before the first evaluation; evaluation only reads them and
 * keeps no state, so many points can share one set.
 */
#include "flow/legacy_displacement.h"

#include <cmath>

#include "sim/particle_identity.h"

namespace {

constexpr float TwoPi = 6.28318530717958647692f;

}  // namespace

void LegacyDisplacementPhases(std::uint32_t seed, LegacyPhases* phases)
{
    // The phase number stands in for the particle id.
    for (std::uint32_t k = 0; k < 3 * LegacyOctaves; ++k) {
        phases->phase[k] = TwoPi * ParticleRandom(seed, k, StreamLegacyPhase);
    }
}

void LegacySineDisplacement(float legacy_strength, float legacy_scale, float legacy_evolution,
                            std::int32_t legacy_detail, const LegacyPhases& phases, const float p[3],
                            const float v[3], float time, float displacement[3], float rate[3])
{
    // Cleared before the early return, so zero octaves give zero outputs, and because the loop
    // adds to them.
    displacement[0] = displacement[1] = displacement[2] = 0.0f;
    if (rate != nullptr) rate[0] = rate[1] = rate[2] = 0.0f;

    // The upper limit keeps the phase index within the array: a detail of 9 becomes 6, whose last
    // index is 3 * 5 + 2 = 17.
    const std::int32_t n = legacy_detail < 0 ? 0 : (legacy_detail > LegacyOctaves ? LegacyOctaves : legacy_detail);
    if (n == 0) return;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    const float* vel = v != nullptr ? v : still;

    // S = Σ_{j<n} 2^−j, so that the amplitudes sum to A.
    float S = 0.0f;
    for (std::int32_t j = 0; j < n; ++j) S += std::ldexp(1.0f, -j);

    const float A = legacy_strength;
    const float L = legacy_scale;
    const float E = legacy_evolution;
    for (std::int32_t j = 0; j < n; ++j) {
        const float c = std::ldexp(1.0f, j);
        // The wavelength is L / c: with L = 200, octave 1 repeats every 100 pixels.
        const float kappa = TwoPi * c / L;
        // Independent of j, so all octaves cycle together, E times per second.
        const float omega = TwoPi * E;
        const float beta = omega * time;
        // With A = 70 and n = 3, S is 1.75 and the amplitudes are 40, 20 and 10.
        const float a = A / (c * S);
        const float* phi = &phases.phase[3 * j];

        // x by a wave along y, y along z, z along x.
        const float ax = kappa * p[1] + beta + phi[0];
        const float ay = kappa * p[2] + beta + phi[1];
        const float az = kappa * p[0] + beta + phi[2];
        displacement[0] += a * std::sin(ax);
        displacement[1] += a * std::sin(ay);
        displacement[2] += a * std::sin(az);
        if (rate != nullptr) {
            // Chain rule: each velocity index must match the position index used in ax, ay and az.
            rate[0] += a * std::cos(ax) * (kappa * vel[1] + omega);
            rate[1] += a * std::cos(ay) * (kappa * vel[2] + omega);
            rate[2] += a * std::cos(az) * (kappa * vel[0] + omega);
        }
    }
}
