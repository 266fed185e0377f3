// The flow fields' integer hash and its maps to [0, 1) and [-1, 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "flow/noise_hash.h"
#include "tests/flow/noise_reference.h"

TEST(NoiseHash, MatchesItsMixingRoundsAndMapsToTwentyFourBitFractions)
{
    // Zero is the one fixed point of the mixer: the lower ends of both
    // ranges are reached exactly.
    EXPECT_EQ(NoiseHash(0u), 0u);
    EXPECT_EQ(NoiseUnit(0u), 0.0f);
    EXPECT_EQ(NoiseSigned(0u), -1.0f);

    for (std::uint32_t i = 0; i < 100000; ++i) {
        const std::uint32_t v = i * 0x9E3779B9u;
        ASSERT_EQ(NoiseHash(v), noise_ref::Hash(v)) << v;
        const float unit = NoiseUnit(v);
        ASSERT_GE(unit, 0.0f);
        ASSERT_LT(unit, 1.0f);
        // A whole number of 2^-24 steps, the top 24 bits of the hash.
        ASSERT_EQ(double(unit) * 16777216.0, double(noise_ref::Hash(v) >> 8));
        const float signed_value = NoiseSigned(v);
        ASSERT_GE(signed_value, -1.0f);
        ASSERT_LT(signed_value, 1.0f);
    }
}
