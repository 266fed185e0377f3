// Reading a layer collider's distance sequence: the distance to the surface,
// its gradient, its rate of change, the centroid's velocity and the times at
// which the collider appears or disappears, at any time of the sampled
// history. Pure reads of the sequence and its values.
//
// The sample position of a time t is TimeToSampleIndex(t) clamped into
// [0, frame_count − 1] (0 for a sequence of one frame or without an
// interval); its whole part i and fraction f bracket it between grids
// A = frame_grid[i] and B = frame_grid[i + 1] (A again at the last frame).
// Where the collider is absent the distance is kGridNoOutline.
#pragma once

#include <cstdint>

#include "scene/distance_grid.h"

// The grid's values inside the sequence, as a DistanceGrid that can be read
// on its own (its data pointed at them).
DistanceGrid SequenceGridView(const DistanceSequence& sequence, const SequenceGrid& grid);

// The in-plane distance on one grid of the sequence; beyond its cell centres,
// its border distance plus the distance to them.
float SequenceFrameDistance(const DistanceSequence& sequence, const SequenceGrid& grid, float x, float y);

// The in-plane distance at `time` (seconds), blended between the bracketing
// grids, or taken from the nearer one where the collider appears or
// disappears between them. `rate`, when given, is the change per second
// between two present grids, else 0.
float SequenceDistanceAt(const DistanceSequence& sequence, float x, float y, double time, float* rate);

// SequenceFrameDistance of grid `index` extruded by the sequence's half
// thickness; a negative index is no surface.
float SequenceFrameDistanceExtruded(const DistanceSequence& sequence, int32_t index, float x, float y, float z);

// The unit gradient of the extruded distance at `time` by central
// differences over `gradient_step`, (0, 0, 1) where it vanishes; returns the
// difference vector's length.
float SequenceGradient(const DistanceSequence& sequence, float x, float y, float z, double time, float direction[3]);

// The B-spline probe at `time`, blended between two present grids. 1 on
// success; else GridGradientBSpline's failing result (0 also for no grid).
int32_t SequenceSampleAt(const DistanceSequence& sequence, float x, float y, double time, float* value,
                         float gradient[2], float second[3]);

// The velocity of the inside centroid at sample i from its neighbours (a
// wide, central, one-sided difference as the neighbours allow), or (0, 0).
void SequenceCentroidVelocity(const DistanceSequence& sequence, int32_t sample, float velocity[2]);

// The first mid time between two samples after `from` and not after `to`
// where the collider appears or disappears, or −1.
double NextMarkedFrameTime(const DistanceSequence& sequence, double from, double to);

// The largest rate of surface motion between samples over [from, to], 0 or more.
float SequenceMaxRate(const DistanceSequence& sequence, double from, double to);

// The largest change of the surface distance per second between grids a and
// b near their outlines (within two cells), over both directions; 0 for the
// same grid (or both absent), −1 when exactly one is absent (−1).
float MaxDistanceChange(const DistanceSequence& sequence, int32_t a, int32_t b);
