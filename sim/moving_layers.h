// Moving layer colliders: a particle that slides on or rests on a layer whose
// content changes over time (a layer collider with an animated distance
// sequence) is carried along the surface's normal as the shape grows or
// shrinks under it, and thrown off where the surface pulls away faster than
// the particle can follow or where the next sample has no surface.
//
// A riding piece of a path lives in the collider's frame with its contact
// normal n. The surface moves along n piecewise linearly in time: one rate
// per interval between samples, measured where the particle then is.
// Times named "absolute" are the path's clock plus its time offset x.
#pragma once

#include <cstdint>

#include "scene/zones.h"
#include "sim/ballistic.h"

// How fast the surface moves along its normal at the local point between
// sample `frame` and the next, units per second (positive: out towards the
// point; reversed under invert). 0 at the last sample, where the two samples
// show the same grid, or where either has none.
double SurfaceNormalRate(const ColliderRecord& collider, int32_t frame, const float local_point[3]);

// How far along n the surface has carried the riding piece from its start
// to absolute time t; `rate`, when given, the rate at t (0 from the last
// sample on). 0 for a collider without an animated sequence.
float IntegratedSurfaceDisplacement(const ColliderRecord& collider, const PathSegment& segment, double time_offset,
                                    double time, float* rate);

// The riding piece's state in the collider's frame at absolute time t: its
// own local state moved along n by the displacement, its velocity by the rate.
void SegmentStateOnMovingLayer(const ColliderRecord& collider, const PathSegment& segment, double time_offset,
                               double time, float local_position[3], float local_velocity[3]);

// The first sample start after the piece's start and `lower` (both on the
// path's clock) and not after `end` at which the surface accelerates away
// from the particle faster than its own acceleration, or half a sample after
// the last sample with a surface: the release time on the path's clock with
// the particle's world position and velocity there, or −1.
double AnimatedLayerSeparationTime(const ColliderRecord& collider, const MotionParams& motion,
                                   const PathSegment& segment, double time_offset, double lower, double end,
                                   float position[3], float velocity[3]);
