// Particle ids and the one hash behind every random value.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "sim/particle_identity.h"

namespace {

// --- Ids ---------------------------------------------------------------------

TEST(ParticleId, TopLevelLayout)
{
    struct {
        int32_t emitter, index;
        ParticleId id;
    } cases[] = {
        {0, 0, 0x00000000u},
        {1, 5, 0x40000005u},
        {2, 777, 0x80000309u},
        {3, 0x3FFFFFFF, 0xFFFFFFFFu},
        // Index 2^30 would spill into the emitter bits; it is cut to 30 bits.
        {0, 0x40000000, 0x00000000u},
    };
    for (auto& c : cases) {
        EXPECT_EQ(MakeParticleId(c.emitter, c.index), c.id) << c.emitter << "/" << c.index;
        EXPECT_EQ(ParticleEmitter(c.id), c.emitter);
        EXPECT_EQ(ParticleIndex(c.id), c.index & 0x3FFFFFFF);
    }
}

TEST(ParticleId, ChildLayout)
{
    // Child emitter in 31-30, the parent's low 20 bits in 29-10, the child's
    // index in 9-0.
    struct {
        int32_t child_emitter;
        ParticleId parent;
        int32_t child_index;
        ParticleId id;
    } cases[] = {
        {2, 0xABCDE123u, 5, 0xB7848C05u},
        {0, 0x00000001u, 0, 0x00000400u},
        {3, 0xFFFFFFFFu, 1023, 0xFFFFFFFFu},
        {1, 0x40000007u, 1, 0x40001C01u},
        // Index 1024 keeps its low 10 bits.
        {1, 0x40000007u, 1024, 0x40001C00u},
    };
    for (auto& c : cases) {
        const ParticleId id = MakeChildParticleId(c.child_emitter, c.parent, c.child_index);
        EXPECT_EQ(id, c.id) << std::hex << c.parent;
        EXPECT_EQ(ParticleEmitter(id), c.child_emitter);
        EXPECT_EQ((id >> 10) & 0xFFFFFu, c.parent & 0xFFFFFu);
        EXPECT_EQ(ChildParentIndex(id), int32_t(c.parent & 0xFFFFFu));
        EXPECT_EQ(id & 0x3FFu, uint32_t(c.child_index) & 0x3FFu);
    }
}

TEST(ParticleId, ChildrenOfParentsEqualInTheLow20BitsShareIds)
{
    const ParticleId p0 = MakeParticleId(1, 0);
    const ParticleId p1 = MakeParticleId(1, 0x100000);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(MakeChildParticleId(2, p0, k), MakeChildParticleId(2, p1, k));
        EXPECT_NE(MakeChildParticleId(2, p0, k), MakeChildParticleId(3, p0, k));
    }
}

// --- The hash ----------------------------------------------------------------

// Expected values as the 24-bit integer n of n·2^-24.
struct HashCase {
    uint32_t seed;
    ParticleId id;
    RandomStream stream;
    uint32_t n;
};

TEST(ParticleRandom, MatchesTable)
{
    const HashCase cases[] = {
        {0, 0, StreamBirthOffset, 0},  // all words zero: the one obvious zero
        {1, 0, StreamBirthOffset, 11563239},
        {0, 1, StreamBirthOffset, 1977066},
        {0, 0, StreamAimCosine, 15296724},
        {12345, MakeParticleId(2, 777), StreamLookPick, 5611351},
        {0xFFFFFFFFu, 0xFFFFFFFFu, StreamAfter(StreamCollisionBase, 6), 3230905},
        {2024, MakeParticleId(1, 5), StreamMass, 14873517},
        {99, 0, StreamCollisionBase, 12757349},
        {3, MakeParticleId(3, 0x3FFFFFFF), StreamParentShare, 4648040},
        // Low 24 bits of the final word all zero, and all one.
        {7, 1339344, StreamLookPick, 0},
        {7, 17194911, StreamLookPick, 0xFFFFFF},
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(ParticleRandom(c.seed, c.id, c.stream), float(c.n) * 0x1p-24f)
            << "seed " << c.seed << " id " << c.id << " stream " << c.stream;
}

TEST(ParticleRandom, StaysInUnitIntervalAndNeverReachesOne)
{
    EXPECT_EQ(ParticleRandom(7, 17194911, StreamLookPick), 1.0f - 0x1p-24f);
    for (uint32_t id = 0; id < 20000; ++id)
        for (RandomStream stream :
             {StreamBirthOffset, StreamAimCosine, StreamLookPick, StreamAfter(StreamCollisionBase, 6)}) {
            const float r = ParticleRandom(31337, id, stream);
            ASSERT_GE(r, 0.0f);
            ASSERT_LT(r, 1.0f);
        }
}

TEST(ParticleRandom, CallbackFormUsesCollisionStreams)
{
    const RandomState state{4242, MakeParticleId(2, 99)};
    // a = 0, b = 2 is stream 86.
    EXPECT_EQ(ParticleRandomCallback(&state, 0, 2), ParticleRandom(4242, state.id, RandomStream(86)));
    for (uint32_t b = 0; b < 16; ++b)
        for (uint32_t a = 0; a < 3; ++a)
            EXPECT_EQ(ParticleRandomCallback(&state, a, b),
                      ParticleRandom(4242, state.id, RandomStream(80 + a + 3 * b)));
    const ParticleRandomFn fn = &ParticleRandomCallback;
    EXPECT_EQ(fn(&state, 1, 0), ParticleRandom(4242, state.id, StreamAfter(StreamCollisionBase, 1)));
}

// The hash written afresh from its definition, taking the salt word itself:
// x = (seed·0x9E3779B1) XOR (id·0x85EBCA6B) XOR salt, three rounds of
// shift-xor and multiply, a last shift-xor, and the low 24 bits times 2^-24.
// The salts below are the stream numbers times 0xC2B2AE35 worked out by hand,
// so a stream whose number moves, or a hash that salts twice, disagrees.
float SaltedRandom(uint32_t seed, uint32_t id, uint32_t salt)
{
    uint32_t x = (seed * 0x9E3779B1u) ^ (id * 0x85EBCA6Bu) ^ salt;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x9C2D0D6Fu;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return float(x & 0xFFFFFFu) * 0x1p-24f;
}

struct SaltCase {
    RandomStream stream;
    uint32_t salt;
};

// Every named stream, and the computed ones of the zones and collisions.
const SaltCase kStreamSalts[] = {
    {StreamBirthOffset, 0x00000000u},
    {StreamAimCosine, 0xC2B2AE35u},
    {StreamAimAzimuth, 0x85655C6Au},
    {StreamLaunchSpeed, 0x9030153Eu},
    {StreamBoxX, 0x52E2C373u},
    {StreamBoxY, 0x159571A8u},
    {StreamBoxZ, 0xD8481FDDu},
    {StreamSphereRadius, 0x88D85F97u},
    {StreamSphereCosine, 0x4B8B0DCCu},
    {StreamSphereAzimuth, 0x0E3DBC01u},
    {StreamLookPick, 0xF15094B2u},
    {StreamLayerMapX, 0xB40342E7u},
    {StreamLayerMapY, 0x76B5F11Cu},
    {StreamZoneMovementVariation, 0x39689F51u},
    {StreamAfter(StreamZoneMovementVariation, 2), 0xBECDFBBBu},
    {StreamZoneAppearanceVariation, 0x8180A9F0u},
    {StreamAfter(StreamZoneAppearanceVariation, 1), 0x44335825u},
    {StreamParentShare, 0xC998B48Fu},
    {StreamMass, 0x97161B98u},
    {StreamCollisionBase, 0xD7D67090u},
    {StreamAfter(StreamCollisionBase, 2 + 3 * 15), 0x96A46C4Bu},
    {StreamSizeVariation, 0x0ACAB8D4u},
    {StreamRandomFrame, 0xCD7D6709u},
    {StreamOpacityVariation, 0x9AFACE12u},
    {StreamAngleZ, 0x35F59C24u},
    {StreamColourR, 0xF8A84A59u},
    {StreamColourG, 0xBB5AF88Eu},
    {StreamColourB, 0x7E0DA6C3u},
    {StreamAngleX, 0x40C054F8u},
    {StreamAngleY, 0x0373032Du},
    {StreamRodBendVariation, 0xD0F06A36u},
    {StreamRodWaveA, 0x93A3186Bu},
    {StreamRodWaveB, 0x5655C6A0u},
    {StreamRodPhaseV1, 0x190874D5u},
    {StreamRodPhaseV2, 0xDBBB230Au},
    {StreamRodPhaseW1, 0x9E6DD13Fu},
    {StreamRodPhaseW2, 0x61207F74u},
    {StreamRodLengthVariation, 0x23D32DA9u},
    {StreamGradientRandom, 0xA9388A13u},
    {StreamTextureCell, 0x2E9DE67Du},
    {StreamLegacyPhase, 0x7342EDEFu},
    {StreamFlowSeed, 0x8C4B62C4u},
    {StreamFlowJitterX, 0x4EFE10F9u},
    {StreamFlowJitterY, 0x11B0BF2Eu},
    {StreamFlowJitterZ, 0xD4636D63u},
};

TEST(ParticleRandom, AgreesWithTheHashOverRawSaltsOnEveryStream)
{
    const uint32_t seeds[] = {0, 1, 12345, 0xFFFFFFFFu};
    const ParticleId ids[] = {0, 1, MakeParticleId(2, 777), MakeChildParticleId(3, 0xABCDE123u, 5), 0xFFFFFFFFu};
    for (const SaltCase& c : kStreamSalts) {
        EXPECT_EQ(StreamSalt(c.stream), c.salt) << "stream " << c.stream;
        for (uint32_t seed : seeds)
            for (ParticleId id : ids)
                EXPECT_EQ(ParticleRandom(seed, id, c.stream), SaltedRandom(seed, id, c.salt))
                    << "stream " << c.stream << " seed " << seed << " id " << id;
    }
}

// A bare number is not a stream: a salt word handed in by mistake does not
// compile.
static_assert(!std::is_invocable_v<decltype(&ParticleRandom), uint32_t, ParticleId, uint32_t>);
static_assert(std::is_invocable_v<decltype(&ParticleRandom), uint32_t, ParticleId, RandomStream>);

TEST(ParticleRandom, LegacyPhaseSaltsAreTheLegacyStreamOverThePhaseIndex)
{
    // The Legacy displacement draws phase k with particle id 0 and its own
    // salt; each salt is stream 19's salt XOR k·0x85EBCA6B, so the phase is
    // ParticleRandom(seed, k, StreamLegacyPhase).
    const uint32_t phase_salts[18] = {0x7342EDEFu, 0xF6A92784u, 0x78957939u, 0xE281B2AEu, 0x64EDC443u, 0xEED819F8u,
                                      0x50C4536Du, 0xDA306502u, 0x5C1CBEB7u, 0xC608F02Cu, 0x487705C1u, 0xB2635F76u,
                                      0x344F90EBu, 0xBFBBAA80u, 0x21A7FC35u, 0xAB9231AAu, 0x2DFE4B5Fu, 0x97EA9CF4u};
    for (uint32_t k = 0; k < 18; ++k) {
        EXPECT_EQ(phase_salts[k], StreamSalt(StreamLegacyPhase) ^ (k * 0x85EBCA6Bu)) << "phase " << k;
        for (uint32_t seed : {0u, 7u, 123456789u})
            EXPECT_EQ(ParticleRandom(seed, k, StreamLegacyPhase), SaltedRandom(seed, 0, phase_salts[k]))
                << "phase " << k << " seed " << seed;
    }
}

}  // namespace
