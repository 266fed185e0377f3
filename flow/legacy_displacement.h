// The Legacy displacement model: not a noise field but a closed-form sum of
// sines with random phases. Each axis is displaced by a wave running along
// another axis (x by y, y by z, z by x); the amplitudes halve per octave and
// sum to the strength at most.
//
// Index of this header:
//   - LegacyOctaves, LegacyPhases: the random phases of one frame
//   - LegacyDisplacementPhases: the phases from the frame's seed
//   - LegacySineDisplacement: the displacement (and its rate) at a point
//
// The frame state's values are passed explicitly: the frame's "Seed"
// (`seed`) and the Legacy settings frame preparation derives from the
// displacement block (`legacy_strength`, `legacy_scale`, `legacy_evolution`,
// `legacy_detail`).
#pragma once

#include <cstdint>

inline constexpr std::int32_t LegacyOctaves = 6;

// Six triples (x, y, z) of phase angles in radians, 0..2π, one per octave.
// Made once per render and passed by reference.
struct LegacyPhases {
    float phase[3 * LegacyOctaves];
};
static_assert(sizeof(LegacyPhases) == 72, "LegacyPhases holds eighteen floats");

// Phase k = 2π·ParticleRandom(seed, k, the Legacy phase stream), k = 0..17;
// octave j uses phases 3j, 3j + 1 and 3j + 2.
void LegacyDisplacementPhases(std::uint32_t seed, LegacyPhases* phases);

// The displacement at p (comp pixels) and `time` (seconds), with
// n = `legacy_detail` octaves, A = `legacy_strength` (0 when the
// displacement is off), L = `legacy_scale` (≥ 1), E = `legacy_evolution`.
// Octave j (c = 2^j) adds a·sin(κ·p_other + ω·time + φ_j) with κ = 2πc/L,
// ω = 2πE and a = A / (c·Σ_{i<n} 2^−i). When `rate` is not null it receives
// the time derivative of the displacement along a particle moving with
// velocity v: a·cos(…)·(κ·v_other + ω) per octave. `v` is read only for the
// rate (null counts as still). n is held to 0..LegacyOctaves, the octaves
// the phases cover; n ≤ 0 displaces nothing.
void LegacySineDisplacement(float legacy_strength, float legacy_scale, float legacy_evolution,
                            std::int32_t legacy_detail, const LegacyPhases& phases, const float p[3],
                            const float v[3], float time, float displacement[3], float rate[3]);
