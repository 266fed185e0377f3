// Jittered sampling: each particle samples a flow field at its own constant
// offset (the block's "Particle Jitter"), so that particles passing the same
// point do not follow identical streamlines.
//
// Index of this header:
//   - FlowJitterOffset: a particle's offset in field units
//   - SampleFlowWithJitter: the field at a point with the particle's offset
//   - SampleFlowWithJitterAt: the same, held still around a point
//
// The frame's "Seed" (the frame state's `seed`) is passed explicitly as
// `seed`; these functions read nothing else of the frame.
#pragma once

#include <cstdint>

#include "flow/flow_colliders.h"
#include "flow/flow_field.h"
#include "sim/particle_identity.h"

// The particle's offset into the field, in field units (it shifts the field
// point q, not p): offset_k = (2·ParticleRandom(seed, id, 53 + k) − 1)·j for
// k = 0, 1, 2 when j = `particle_jitter` is above 0, else zero. Each
// component lies within [−j, j). The renderer applies the same offset itself
// before it samples the displacement.
void FlowJitterOffset(std::uint32_t seed, ParticleId id, float particle_jitter, float offset[3]);

// SampleFlowField of the block's field at p (comp pixels) and `time`
// (seconds) with the particle's offset, no still point and the given
// collider query (or null). With `jitter_on` 0 the offset is zero.
void SampleFlowWithJitter(std::uint32_t seed, const FlowFieldBlock& block, const float p[3], float time,
                          ParticleId id, float velocity[3], const ColliderQuery* query, std::uint8_t jitter_on);

// As SampleFlowWithJitter with the offset always applied, and with the still
// point (comp pixels) and its inverse radius (field units) passed on: a Curl
// field holds still there. Used for the particles of a pinned emitter.
void SampleFlowWithJitterAt(std::uint32_t seed, const FlowFieldBlock& block, const float p[3], float time,
                            ParticleId id, const float still_point[3], float still_inverse_radius,
                            float velocity[3], const ColliderQuery* query);
