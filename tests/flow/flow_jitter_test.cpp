// Jittered sampling: each particle's constant offset into the field, and the
// samplers that apply it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "flow/flow_jitter.h"
#include "flow/flow_sample.h"
#include "tests/flow/flow_test_fields.h"

namespace {

// The expected offsets are fixed numbers, so a change to the hash, to the axis salts or to the
// packing of particle ids fails here even when the samplers and their tests still agree with each
// other.
TEST(FlowJitterOffset, EachParticleHasItsOwnOffsetWithinTheJitter)
{
    // (2 × the 24-bit hash of (seed, id, the axis's salt) − 1) × j, worked
    // out apart from the effect's code.
    struct Case {
        std::uint32_t seed;
        ParticleId id;
        float jitter;
        float expected[3];
    };
    // In the first row 0.005878955 / 0.05 = 0.11758, so the hash behind it is (1 + 0.11758) / 2 =
    // 0.55879. A hash from 0 to 1 keeps the offset between -jitter and +jitter.
    const Case cases[] = {
        {12345, 7, 0.05f, {0.005878955f, -0.013111502f, 0.024003112f}},
        {0, MakeParticleId(1, 3), 0.1f, {0.043182194f, 0.006101906f, -0.083684063f}},
        {999, 123456, 0.02f, {0.004435744f, -0.018788545f, -0.010518267f}},
    };
    for (const Case& c : cases) {
        float offset[3];
        FlowJitterOffset(c.seed, c.id, c.jitter, offset);
        for (int k = 0; k < 3; ++k) {
            // Neighbouring floats near 0.0837, the largest entry, lie about 7.5e-9 apart, so this
            // tolerance lets it be off by one float step at most.
            EXPECT_NEAR(offset[k], c.expected[k], 1e-8f) << c.seed << " " << c.id << " axis " << k;
            // Exact equality ties axis k to the stream k places after StreamFlowJitterX.
            EXPECT_EQ(offset[k], (2.0f * ParticleRandom(c.seed, c.id, StreamAfter(StreamFlowJitterX, uint32_t(k))) - 1.0f) * c.jitter);
        }
    }
}

TEST(FlowJitterOffset, NoJitterGivesNoOffsetWhateverTheParticle)
{
    // NaN compares false with everything, so a guard written as jitter <= 0 would let it through
    // and spread NaN into the sample point.
    const float jitters[] = {0.0f, -0.05f, std::numeric_limits<float>::quiet_NaN()};
    for (float j : jitters) {
        for (ParticleId id : {0u, 7u, 0xFFFFFFFFu}) {
            // Starting from 1 shows that zeros are written; an early return that left the array
            // alone would fail.
            float offset[3] = {1, 1, 1};
            FlowJitterOffset(12345, id, j, offset);
            EXPECT_EQ(offset[0], 0.0f);
            EXPECT_EQ(offset[1], 0.0f);
            EXPECT_EQ(offset[2], 0.0f);
        }
    }
}

class JitteredSampling : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = std::make_unique<FlowFieldBlock>();
        block->model = FlowModelCurl;
        block->strength = 100.0f;
        block->particle_jitter = 0.05f;
        // The field is built once per test and stored by value in the block. The jitter lives
        // beside it in the block, so a test can change the jitter without rebuilding the field.
        block->field = *flow_test::Build(flow_test::Settings(FlowModelCurl, 100.0));
    }

    void Offset(ParticleId id, float offset[3]) const
    {
        FlowJitterOffset(seed, id, block->particle_jitter, offset);
    }

    std::unique_ptr<FlowFieldBlock> block;
    const std::uint32_t seed = 4321;
    const float p[3] = {120.0f, -340.0f, 75.0f};
    const float time = 0.7f;
};

void ExpectSame(const float a[3], const float b[3])
{
    // Both sides go through the same field code with the same inputs, so the results must be equal
    // to the last bit and no tolerance is given.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]) << k;
}

TEST_F(JitteredSampling, SamplesTheFieldAtTheParticlesOffset)
{
    const ParticleId ids[] = {0, 7, MakeParticleId(3, 12345)};
    for (ParticleId id : ids) {
        SCOPED_TRACE(id);
        float offset[3];
        Offset(id, offset);
        float expected[3], got[3];
        SampleFlowField(block->field, p, time, offset, nullptr, 0.0f, nullptr, expected);
        // The last argument switches the jitter on with 1 and off with 0.
        SampleFlowWithJitter(seed, *block, p, time, id, got, nullptr, 1);
        ExpectSame(got, expected);

        // The offset matters: without it the field is sampled elsewhere.
        const float zero[3] = {0, 0, 0};
        float plain[3];
        SampleFlowField(block->field, p, time, zero, nullptr, 0.0f, nullptr, plain);
        EXPECT_NE(got[0], plain[0]);
    }
}

TEST_F(JitteredSampling, SwitchedOffOrWithoutJitterSamplesAtOffsetZero)
{
    const float zero[3] = {0, 0, 0};
    float expected[3];
    SampleFlowField(block->field, p, time, zero, nullptr, 0.0f, nullptr, expected);

    float off[3];
    SampleFlowWithJitter(seed, *block, p, time, 7, off, nullptr, 0);
    ExpectSame(off, expected);

    // With the switch left on, a zero jitter alone must lead to the same result as switching off.
    block->particle_jitter = 0.0f;
    float none[3], none_at[3];
    SampleFlowWithJitter(seed, *block, p, time, 7, none, nullptr, 1);
    ExpectSame(none, expected);
    const float still[3] = {0, 0, 0};
    float expected_at[3];
    SampleFlowField(block->field, p, time, zero, still, 2.0f, nullptr, expected_at);
    // This sampler has no switch, so a zero jitter is the way to get offset zero from it.
    SampleFlowWithJitterAt(seed, *block, p, time, 7, still, 2.0f, none_at, nullptr);
    ExpectSame(none_at, expected_at);
}

// The still-point sampler always jitters and hands on the still point and
// its inverse radius: near the point the Curl field slows down.
TEST_F(JitteredSampling, StillPointSamplerJittersAndHoldsTheFieldStill)
{
    const ParticleId id = 7;
    float offset[3];
    Offset(id, offset);
    // The still point lies (10, 10, -5) pixels from p, a distance of 15. The inverse radius 4 used
    // below stands for a radius of 0.25 field units.
    const float still[3] = {130.0f, -330.0f, 70.0f};
    float expected[3], got[3];
    SampleFlowField(block->field, p, time, offset, still, 4.0f, nullptr, expected);
    SampleFlowWithJitterAt(seed, *block, p, time, id, still, 4.0f, got, nullptr);
    ExpectSame(got, expected);

    float free_flow[3];
    // The same particle has the same offset in both calls, so the difference in speed comes from
    // the still point alone.
    SampleFlowWithJitter(seed, *block, p, time, id, free_flow, nullptr, 1);
    EXPECT_LT(std::hypot(got[0], got[1], got[2]), std::hypot(free_flow[0], free_flow[1], free_flow[2]));
}

}  // namespace
