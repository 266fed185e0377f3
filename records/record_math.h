// Small numeric helpers shared by the record normalisers.
#pragma once

#include <cmath>

// The smallest distance between neighbouring curve points or gradient stops.
constexpr float kRecordMinGap = 1.0f / 4096.0f;

// Clamps to [lo, hi]; NaN must be replaced before. A negative zero becomes lo
// when lo is 0, so normalised records carry no -0.
inline float ClampRecordValue(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// Spreads positions[0..count) so that neighbours are at least kRecordMinGap
// apart: a forward pass capped at 1, the last position set to 1 again, then a
// backward pass floored at 0. A neighbour placed at the gap is nudged by a
// float step when rounding left it a hair short, so a second run changes
// nothing.
inline void SpreadRecordPositions(float* positions, unsigned count)
{
    for (unsigned m = 1; m < count; ++m) {
        if (positions[m] - positions[m - 1] < kRecordMinGap) {
            float p = positions[m - 1] + kRecordMinGap;
            for (int k = 0; k < 4 && p - positions[m - 1] < kRecordMinGap; ++k) p = std::nextafter(p, 2.0f);
            positions[m] = p > 1.0f ? 1.0f : p;
        }
    }
    positions[count - 1] = 1.0f;
    for (unsigned m = count - 1; m >= 1; --m) {
        if (positions[m] - positions[m - 1] < kRecordMinGap) {
            float p = positions[m] - kRecordMinGap;
            for (int k = 0; k < 4 && positions[m] - p < kRecordMinGap; ++k) p = std::nextafter(p, -1.0f);
            positions[m - 1] = p < 0.0f ? 0.0f : p;
        }
    }
}
