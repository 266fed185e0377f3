// The gradient record: a map of [0, 1] onto RGB colours through 2 to 16
// colour stops; between two stops the colours mix linearly after the
// fraction has been bent by the segment's midpoint. Values of the looks' and
// zones' "Color Gradient" parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_effect.h"

constexpr A_u_long kGradientTag = FourCharCode("QPG1");
constexpr A_u_long kGradientVersion = 1;
constexpr A_u_long kGradientFlatSize = 336;
constexpr A_u_long kGradientPrintSize = 801;
constexpr A_u_long kGradientMaxStops = 16;

// 336 bytes, little-endian; stored in projects as these bytes.
struct GradientRecord {
    A_u_long tag;        // "QPG1"
    A_u_long version;    // 1
    A_u_long count;      // stops, 2..16
    A_u_long reserved;   // 0
    float position[16];  // ascending in [0, 1], first 0 and last 1
    float midpoint[16];  // midpoint[i]: where segment i mixes half and half, 0.05..0.95
    float red[16];       // stop colours, 0..1
    float green[16];
    float blue[16];
};
static_assert(sizeof(GradientRecord) == 336);
static_assert(offsetof(GradientRecord, version) == 4);
static_assert(offsetof(GradientRecord, count) == 8);
static_assert(offsetof(GradientRecord, reserved) == 12);
static_assert(offsetof(GradientRecord, position) == 16);
static_assert(offsetof(GradientRecord, midpoint) == 80);
static_assert(offsetof(GradientRecord, red) == 144);
static_assert(offsetof(GradientRecord, green) == 208);
static_assert(offsetof(GradientRecord, blue) == 272);

// Per segment: the power that bends the segment's fraction so that it is
// one half at the midpoint; exactly 1 for a midpoint of 0.5 and beyond the
// last segment.
struct GradientExponents {
    float exponent[16];
};
static_assert(sizeof(GradientExponents) == 64);

// The default gradient: white from 0 to 1.
void InitDefaultGradient(GradientRecord* gradient);
// True for the tag "QPG1" with version 1.
bool GradientAccepted(const GradientRecord& gradient);
// Makes any 336 bytes a normalised gradient in place (tag and version aside).
void NormaliseGradient(GradientRecord* gradient);
// Counts, used stops and all but the last used midpoint equal (both normalised).
bool GradientsEqual(const GradientRecord& a, const GradientRecord& b);

// The exponents of a normalised gradient.
void ComputeGradientExponents(const GradientRecord& gradient, GradientExponents* exponents);
// Copies the raw 336 bytes, normalises the copy and computes its exponents;
// `*one_colour` tells whether every used stop has exactly stop 0's colour.
void PrepareGradient(const void* raw, GradientRecord* gradient, GradientExponents* exponents, bool* one_colour);
// The colour at x for a gradient and exponents from PrepareGradient.
void EvaluateGradient(const GradientRecord& gradient, const GradientExponents& exponents, float x, float* red,
                      float* green, float* blue);

// "QPG1 n=<count>" and " (position,midpoint,red,green,blue)" per stop, from
// a normalised copy. Returns the full text length.
size_t PrintGradient(const GradientRecord& gradient, char* buffer, size_t size);
// Reads a printed gradient from at most `max_bytes` bytes (ending earlier at
// a zero byte). On success `*gradient` is the parsed, normalised gradient;
// otherwise it is the default gradient and the result is false.
bool ScanGradient(const char* text, size_t max_bytes, GradientRecord* gradient);

// The gradient of parameter `index`: its value handle's bytes when the handle
// is there and locks through in_data's handle callbacks, else the default;
// normalised in either case.
void ReadGradientParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, GradientRecord* gradient);
