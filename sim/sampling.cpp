#include "sim/sampling.h"

#include <cmath>
#include <cstddef>

namespace {

// A start within this many intervals of a whole number of intervals counts as
// lying on the interval grid.
constexpr double kSnapTolerance = 1e-6;

// The whole number of intervals the start is snapped to, when it is snapped.
bool SnappedStart(double start, double interval, double* n0)
{
    const double k = start / interval;
    const double nearest = std::floor(k + 0.5);
    *n0 = nearest;
    return std::fabs(k - nearest) < kSnapTolerance;
}

}  // namespace

double TimeToSampleIndex(double t, double start, double interval)
{
    if (!(interval > 0.0)) return 0.0;
    double n0 = 0.0;
    if (SnappedStart(start, interval, &n0)) return t / interval - n0;
    return (t - start) / interval;
}

double SampleIndexToTime(double index, double start, double interval)
{
    if (!(interval > 0.0)) return start;
    double n0 = 0.0;
    if (SnappedStart(start, interval, &n0)) return (n0 + index) * interval;
    return index * interval + start;
}

float Normalize3(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
    return length;
}

void BSplineWeights(float t, float weights[4], float first[4], float second[4])
{
    constexpr float kSixth = 0.16666667f;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = 1.0f - t;
    weights[0] = s * s * s * kSixth;
    weights[1] = (4.0f - 6.0f * t2 + 3.0f * t3) * kSixth;
    weights[2] = (1.0f + 3.0f * t + 3.0f * t2 - 3.0f * t3) * kSixth;
    weights[3] = t3 * kSixth;
    first[0] = (-3.0f + 6.0f * t - 3.0f * t2) * kSixth;
    first[1] = (-12.0f * t + 9.0f * t2) * kSixth;
    first[2] = (3.0f + 6.0f * t - 9.0f * t2) * kSixth;
    first[3] = 3.0f * t2 * kSixth;
    second[0] = 1.0f - t;
    second[1] = 3.0f * t - 2.0f;
    second[2] = 1.0f - 3.0f * t;
    second[3] = t;
}

int32_t SampleGridBSpline(const float* values, int32_t width, int32_t height, float cell_size, float origin_x,
                          float origin_y, int32_t tap_spacing, float x, float y, float* value, float gradient[2],
                          float second[3])
{
    if (!values || !(cell_size > 0.0f) || tap_spacing < 1 || width < 1 || height < 1) return 0;

    const float s = float(tap_spacing);
    const float c = cell_size;
    const float u = (x - origin_x) / (s * c);
    const float v = (y - origin_y) / (s * c);
    // One tap spacing clear of the low border (this also rejects NaN).
    if (!(u >= 1.0f) || !(v >= 1.0f)) return 0;
    // Far beyond the high border: rejected before the index conversion.
    if (!(u < float(width)) || !(v < float(height))) return 0;

    const int64_t i = int64_t(u);
    const int64_t j = int64_t(v);
    const int64_t step = tap_spacing;
    // Two tap spacings clear of the high border.
    if (step * (i + 2) >= width || step * (j + 2) >= height) return 0;

    float wa[4], da[4], sa[4];
    float wb[4], db[4], sb[4];
    BSplineWeights(u - float(i), wa, da, sa);
    BSplineWeights(v - float(j), wb, db, sb);

    // Per row: the sums across of the weights and their derivatives; then down.
    float value_sum = 0.0f, gx = 0.0f, gy = 0.0f, xx = 0.0f, xy = 0.0f, yy = 0.0f;
    for (int b = 0; b < 4; ++b) {
        const int64_t row = step * (j - 1 + b);
        const float* line = values + std::ptrdiff_t(row * int64_t(width));
        float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
        for (int a = 0; a < 4; ++a) {
            const float tap = line[step * (i - 1 + a)];
            r0 += wa[a] * tap;
            r1 += da[a] * tap;
            r2 += sa[a] * tap;
        }
        value_sum += wb[b] * r0;
        gx += wb[b] * r1;
        gy += db[b] * r0;
        xx += wb[b] * r2;
        xy += db[b] * r1;
        yy += sb[b] * r0;
    }

    const float curvature_scale = s * s * c;
    *value = c * value_sum;
    gradient[0] = gx / s;
    gradient[1] = gy / s;
    second[0] = xx / curvature_scale;
    second[1] = xy / curvature_scale;
    second[2] = yy / curvature_scale;
    return 1;
}
