// The mix record: the weights with which one emitter's particles take the
// four looks. Values of each emitter's "Set Particles" parameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_effect.h"

constexpr A_u_long kMixTag = FourCharCode("QMX1");
constexpr A_u_long kMixVersion = 1;
constexpr A_u_long kMixFlatSize = 80;
constexpr A_u_long kMixPrintSize = 289;
constexpr A_u_long kMixWeights = 16;
constexpr float kMixMaxWeight = 1000.0f;

// 80 bytes, little-endian; stored in projects as these bytes.
struct MixRecord {
    A_u_long tag;       // "QMX1"
    A_u_long version;   // 1
    A_u_long count;     // always 16
    A_u_long reserved;  // 0
    float weight[16];   // weight[k]: weight of look k + 1 (k = 0..3 used), 0..1000
};
static_assert(sizeof(MixRecord) == 80);
static_assert(offsetof(MixRecord, version) == 4);
static_assert(offsetof(MixRecord, count) == 8);
static_assert(offsetof(MixRecord, reserved) == 12);
static_assert(offsetof(MixRecord, weight) == 16);

// The default mix: look 1 only.
void InitDefaultMix(MixRecord* mix);
// True for the tag "QMX1" with version 1.
bool MixAccepted(const MixRecord& mix);
// Rewrites the header and brings every weight into [0, 1000] (NaN: 1). A mix
// of zero weights stays so. Returns 0.
PF_Err NormaliseMix(MixRecord* mix);
// All 16 weights equal (both normalised).
bool MixesEqual(const MixRecord& a, const MixRecord& b);

// "QMX1 n=16" and " (weight)" per weight, from a normalised copy. Returns the
// full text length.
size_t PrintMix(const MixRecord& mix, char* buffer, size_t size);
// Reads a printed mix from at most `max_bytes` bytes (ending earlier at a zero
// byte). On success `*mix` is the parsed, normalised mix; otherwise it is the
// default mix and the result is false.
bool ScanMix(const char* text, size_t max_bytes, MixRecord* mix);

// The mix of parameter `index`: its value handle's bytes when the handle is
// there and locks through in_data's handle callbacks, else the default;
// normalised in either case.
void ReadMixParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, MixRecord* mix);
