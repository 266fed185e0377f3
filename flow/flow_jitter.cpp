/*
 * Shifts each particle's view of a flow field by an offset drawn from the seed and its id, which
 * both samplers obtain first and then hand to SampleFlowField, so nothing is stored between calls.
 */
#include "flow/flow_jitter.h"

#include "flow/flow_sample.h"

void FlowJitterOffset(std::uint32_t seed, ParticleId id, float particle_jitter, float offset[3])
{
    offset[0] = offset[1] = offset[2] = 0.0f;
    // Not above 0 (NaN included): no jitter.
    if (!(particle_jitter > 0.0f)) return;
    const float j = particle_jitter;
    // Each axis draws from its own stream; a draw of 0.75 with j = 0.5 gives (1.5 - 1) x 0.5 =
    // 0.25.
    offset[0] = (2.0f * ParticleRandom(seed, id, StreamFlowJitterX) - 1.0f) * j;
    offset[1] = (2.0f * ParticleRandom(seed, id, StreamFlowJitterY) - 1.0f) * j;
    offset[2] = (2.0f * ParticleRandom(seed, id, StreamFlowJitterZ) - 1.0f) * j;
}

void SampleFlowWithJitter(std::uint32_t seed, const FlowFieldBlock& block, const float p[3], float time,
                          ParticleId id, float velocity[3], const ColliderQuery* query, std::uint8_t jitter_on)
{
    float offset[3] = {0.0f, 0.0f, 0.0f};
    if (jitter_on != 0) FlowJitterOffset(seed, id, block.particle_jitter, offset);
    SampleFlowField(block.field, p, time, offset, nullptr, 0.0f, query, velocity);
}

void SampleFlowWithJitterAt(std::uint32_t seed, const FlowFieldBlock& block, const float p[3], float time,
                            ParticleId id, const float still_point[3], float still_inverse_radius,
                            float velocity[3], const ColliderQuery* query)
{
    // Needs no initialiser, since FlowJitterOffset writes zeros before its early return.
    float offset[3];
    FlowJitterOffset(seed, id, block.particle_jitter, offset);
    SampleFlowField(block.field, p, time, offset, still_point, still_inverse_radius, query, velocity);
}
