// Particle identity and randomness.
//
// Every particle is rebuilt from its birth at every render, so it needs a name
// that is the same in every frame (`ParticleId`) and random values that depend
// on nothing but that name, the frame's seed and the use (`ParticleRandom` with
// a fixed stream number per use). There is exactly one hash for all randomness
// of the effect: simulation, rendering and flow fields all call ParticleRandom.
//
// Sections:
//   1. Particle ids (top-level and child particles)
//   2. Stream numbers
//   3. ParticleRandom and its callback form
#pragma once

#include <cstdint>

// --- 1. Particle ids ---------------------------------------------------------

// 32 bits: the emitter 0..3 in bits 31-30, the particle's index within the
// emitter's emission schedule in bits 29-0. A child particle keeps its own
// emitter in bits 31-30, the low 20 bits of its parent's id in bits 29-10 and
// its index under that parent (0..1023) in bits 9-0.
using ParticleId = uint32_t;

constexpr uint32_t kParticleIndexMask = 0x3FFFFFFFu;
constexpr uint32_t kChildParentMask = 0xFFFFFu;
constexpr uint32_t kChildIndexMask = 0x3FFu;

constexpr ParticleId MakeParticleId(int32_t emitter, int32_t index)
{
    return (uint32_t(emitter) << 30) | (uint32_t(index) & kParticleIndexMask);
}

// Parents whose ids agree in their low 20 bits give their children the same
// ids, and so the same random values.
constexpr ParticleId MakeChildParticleId(int32_t child_emitter, ParticleId parent_id, int32_t child_index)
{
    return (((parent_id & kChildParentMask) | (uint32_t(child_emitter) << 20)) << 10) |
           (uint32_t(child_index) & kChildIndexMask);
}

constexpr int32_t ParticleEmitter(ParticleId id) { return int32_t(id >> 30); }
constexpr int32_t ParticleIndex(ParticleId id) { return int32_t(id & kParticleIndexMask); }

// The low 20 bits of a child particle's parent index, as its id keeps them.
constexpr int32_t ChildParentIndex(ParticleId child_id) { return int32_t((child_id >> 10) & kChildParentMask); }

// --- 2. Stream numbers -----------------------------------------------------

// The fixed stream number of every use of a random value. Each use has its
// own number so that the values of one particle are independent of each other.
// Numbers not named here (15, 26, 40) are kept free.
enum RandomStream : uint32_t {
    // Birth and motion.
    StreamBirthOffset = 0,   // offset within the emission slot (also children under Continuous)
    StreamAimCosine = 1,     // launch direction between the cone's cosine limits
    StreamAimAzimuth = 2,    // launch azimuth, times 2π
    StreamLaunchSpeed = 6,   // launch speed variation
    StreamBoxX = 7,          // box emitter offsets, (r − 0.5) × size
    StreamBoxY = 8,
    StreamBoxZ = 9,          // also the depth offset of a layer emitter
    StreamSphereRadius = 27,
    StreamSphereCosine = 28,
    StreamSphereAzimuth = 29,
    StreamLookPick = 42,     // choice of the look from the emitter's mix
    StreamLayerMapX = 43,    // coordinates handed to a layer's pixel distribution
    StreamLayerMapY = 44,
    StreamZoneMovementVariation = 45,    // + zone 0..2
    StreamZoneAppearanceVariation = 48,  // + zone 0..2
    StreamParentShare = 51,  // whether a parent emits offspring, hashed on the parent id
    StreamMass = 56,
    StreamCollisionBase = 80,  // + a + 3 × collisions so far; a 0 restitution, 1 and 2 scatter cone

    // Appearance, drawn by the renderer.
    StreamSizeVariation = 4,
    StreamRandomFrame = 5,        // texture frame of "Random Frame, Held"
    StreamOpacityVariation = 10,
    StreamAngleZ = 20,            // rotation offsets by Angle Variation
    StreamColourR = 21,           // Color Variation per channel
    StreamColourG = 22,
    StreamColourB = 23,
    StreamAngleX = 24,
    StreamAngleY = 25,
    StreamRodBendVariation = 30,
    StreamRodWaveA = 31,
    StreamRodWaveB = 32,
    StreamRodPhaseV1 = 33,
    StreamRodPhaseV2 = 34,
    StreamRodPhaseW1 = 35,
    StreamRodPhaseW2 = 36,
    StreamRodLengthVariation = 37,
    StreamGradientRandom = 39,    // position on the colour gradient ("Gradient random")
    StreamTextureCell = 41,       // texture cell picked at random

    // Flow fields.
    StreamLegacyPhase = 19,  // Legacy displacement phase k, hashed with k in place of the particle id
    StreamFlowSeed = 52,     // the flow fields' seed word
    StreamFlowJitterX = 53,  // jitter of a particle's flow sample point
    StreamFlowJitterY = 54,
    StreamFlowJitterZ = 55,
};

// --- 3. ParticleRandom -----------------------------------------------------

// The stream `offset` places after a named first stream, for the uses that
// own a run of streams: a zone's variations (first + zone index) and a
// collision's responses (StreamCollisionBase + value + 3 × collisions so
// far). The one place a stream number is computed rather than named.
constexpr RandomStream StreamAfter(RandomStream first, uint32_t offset)
{
    return RandomStream(uint32_t(first) + offset);
}

// The word a stream contributes to the hash: its number times 0xC2B2AE35,
// modulo 2^32. ParticleRandom applies it itself, so callers hand it the
// stream, never this word.
constexpr uint32_t StreamSalt(RandomStream stream) { return uint32_t(stream) * 0xC2B2AE35u; }

// A value in [0, 1) of (seed, id, stream), from 24 bits of a 32-bit integer
// hash: exact, never negative, at most 1 − 2^-24. Pure; computed afresh at
// every use. Signed variations are formed by the caller as 2r − 1, centred
// offsets as r − 0.5. The stream is a RandomStream, not a bare number, so a
// word that is already salted cannot be handed in by mistake.
inline float ParticleRandom(uint32_t seed, ParticleId id, RandomStream stream)
{
    uint32_t x = (seed * 0x9E3779B1u) ^ (id * 0x85EBCA6Bu) ^ StreamSalt(stream);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x9C2D0D6Fu;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return float(x & 0xFFFFFFu) * 0x1p-24f;
}

// The particle a callback form draws for: the frame's seed, then the id.
struct RandomState {
    uint32_t seed;
    ParticleId id;
};
static_assert(sizeof(RandomState) == 8);

// ParticleRandom of the state's seed and id on stream 80 + a + 3·b. Handed as
// a function pointer to the path tracers; the collision response calls it with
// a in 0..2 and b the particle's collision count so far.
float ParticleRandomCallback(const RandomState* state, uint32_t a, uint32_t b);

using ParticleRandomFn = float (*)(const RandomState* state, uint32_t a, uint32_t b);
