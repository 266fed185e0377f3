// Sampling helpers shared by transform tracks, distance grids and sequences,
// zone samples and collider queries.
//
// Sections:
//   1. Times and sample indices of equally spaced series
//   2. Vectors
//   3. Uniform cubic B-spline probe of a distance grid
//
// All functions are pure: no state, no allocation, safe on any thread.
#pragma once

#include <cstdint>

// --- 1. Times and sample indices -------------------------------------------
//
// A series holds samples at start + k·interval. When start is a whole number
// of intervals (within 1e-6 of one), the start is snapped to that number n0 and
// indices are measured from the interval grid itself (index = t/interval − n0),
// so that frame-aligned times give whole indices exactly, without the rounding
// of (t − start).

// The fractional sample index of time t. A non-positive interval has no
// samples to index: the result is 0.
double TimeToSampleIndex(double t, double start, double interval);

// The time of a (fractional) sample index; the inverse of TimeToSampleIndex.
// A non-positive interval gives the start.
double SampleIndexToTime(double index, double start, double interval);

// --- 2. Vectors ------------------------------------------------------------

// Divides v by its length when the length is positive; returns the former
// length (0 for the zero vector, which stays zero).
float Normalize3(float v[3]);

// --- 3. B-spline probe of a distance grid ----------------------------------

// The uniform cubic B-spline weights of the four taps −1, 0, 1, 2 at the
// fraction t, with their first and second derivatives with respect to t.
void BSplineWeights(float t, float weights[4], float first[4], float second[4]);

// Samples a grid of signed distances (in cells; row-major, row stride `width`)
// with the uniform cubic B-spline over taps `tap_spacing` cells apart.
// The grid's cell (0, 0) lies at (origin_x, origin_y); cells are `cell_size`
// wide. On success returns 1 with the distance (in the units of x and y), its
// gradient and its second derivatives (xx, xy, yy). Returns 0, outputs
// untouched, when the 4×4 taps would leave the grid: closer than one tap
// spacing to the low border or than two to the high border, and also for no
// values, a non-positive cell size or tap spacing, or a point that is not a
// number.
int32_t SampleGridBSpline(const float* values, int32_t width, int32_t height, float cell_size, float origin_x,
                          float origin_y, int32_t tap_spacing, float x, float y, float* value, float gradient[2],
                          float second[3]);
