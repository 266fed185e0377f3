/*
 * Adapts the shared particle hash to a function pointer.
 */
#include "sim/particle_identity.h"

float ParticleRandomCallback(const RandomState* state, uint32_t a, uint32_t b)
{
    // Stride 3 separates successive collisions: a = 2, b = 1 gives stream 85.
    return ParticleRandom(state->seed, state->id, StreamAfter(StreamCollisionBase, a + 3u * b));
}
