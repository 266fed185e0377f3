// The curve record: a map of [0, 1] onto [0, 1] through 2 to 32 control
// points joined by monotone-limited cubic Hermite segments, with optional
// corner points. Values of the "Opacity by Age", "Size by Age", "Visibility
// by Depth" and "Size by Depth" parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_base.h"

constexpr A_u_long kCurveTag = FourCharCode("QPC1");
constexpr A_u_long kCurveVersion = 1;
constexpr A_u_long kCurveFlatSize = 272;
constexpr A_u_long kCurvePrintSize = 673;
constexpr A_u_long kCurveMaxPoints = 32;

// 272 bytes, little-endian; stored in projects as these bytes.
struct CurveRecord {
    A_u_long tag;          // "QPC1"
    A_u_long version;      // 1
    A_u_long count;        // control points, 2..32
    A_u_long corner_bits;  // bit i: point i is a corner
    float x[32];           // positions, ascending in [0, 1], first 0 and last 1
    float y[32];           // values in [0, 1]
};
static_assert(sizeof(CurveRecord) == 272);
static_assert(offsetof(CurveRecord, version) == 4);
static_assert(offsetof(CurveRecord, count) == 8);
static_assert(offsetof(CurveRecord, corner_bits) == 12);
static_assert(offsetof(CurveRecord, x) == 16);
static_assert(offsetof(CurveRecord, y) == 144);

// Per segment k: the slope leaving point k and the slope arriving at point
// k + 1, in y per unit of x. Pairs from count - 1 on are not written.
struct CurveTangentTable {
    float slope[32][2];
};
static_assert(sizeof(CurveTangentTable) == 256);

// The default curve: the constant 1 through (0, 1) and (1, 1).
void InitDefaultCurve(CurveRecord* curve);
// True for the tag "QPC1" with version 1.
bool CurveAccepted(const CurveRecord& curve);
// Makes any 272 bytes a normalised curve, in place.
void NormaliseCurve(CurveRecord* curve);
// Count, used points and corner bits equal (both records normalised).
bool CurvesEqual(const CurveRecord& a, const CurveRecord& b);

// The slope table of a normalised curve.
void ComputeCurveTangents(const CurveRecord& curve, CurveTangentTable* tangents);
// Copies the raw 272 bytes, normalises the copy and computes its slopes;
// `*constant_one` tells whether every used y is exactly 1.
void PrepareCurve(const void* raw, CurveRecord* curve, CurveTangentTable* tangents, bool* constant_one);
// The value at x, in [0, 1], for a curve and table from PrepareCurve.
float EvaluateCurve(const CurveRecord& curve, const CurveTangentTable& tangents, float x);

// "QPC1 n=<count> c=<corner bits>" and " (x,y)" per point, from a normalised
// copy. Returns the full text length.
size_t PrintCurve(const CurveRecord& curve, char* buffer, size_t size);
// Reads a printed curve from at most `max_bytes` bytes (ending earlier at a
// zero byte). On success `*curve` is the parsed, normalised curve; otherwise
// it is the default curve and the result is false.
bool ScanCurve(const char* text, size_t max_bytes, CurveRecord* curve);
