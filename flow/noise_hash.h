// The 32-bit integer hash behind every table and lattice of the flow fields,
// and its maps to [0, 1) and [-1, 1).
#pragma once

#include <cstdint>

// Mixes all 32 bits of `v` into every output bit (xor-shift-multiply rounds).
constexpr std::uint32_t NoiseHash(std::uint32_t v)
{
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    v ^= v >> 15;
    return v;
}

// The top 24 bits of the hash as a float in [0, 1); exact in single precision.
constexpr float NoiseUnit(std::uint32_t v)
{
    return float(NoiseHash(v) >> 8) * (1.0f / 16777216.0f);
}

// The same value spread over [-1, 1).
constexpr float NoiseSigned(std::uint32_t v)
{
    return 2.0f * NoiseUnit(v) - 1.0f;
}
