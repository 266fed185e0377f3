// Flow field sampling: the velocity of a prepared field at a point and a
// time, for the Curl, Spectral and fBm Direct models.
//
// Index of this header:
//   - SampleFlowField: the one question every caller asks
//   - DispatchFlowModel: the model switch, in field units
//   - FlowPotential: the shaped vector potential with its Jacobian
//   - DistortDomain, SpectralSum, ObstacleRamp: the building blocks
//
// Curl is curl noise: a vector potential from three fractal noise sums,
// shaped by the mask, a still point, the uniform flow, the obstacle and the
// colliders, each with its exact Jacobian, so its curl stays divergence-free.
// fBm Direct returns the potential itself; Spectral sums Fourier modes. The
// Legacy model has its own closed form and is not sampled here (asked
// anyway, it is treated as Curl).
#pragma once

#include "flow/flow_colliders.h"
#include "flow/flow_field.h"
#include "flow/potential.h"

// The field's velocity at `p` (comp pixels) and `time`, in comp pixels per
// unit of the caller's time axis. `offset` (field units) is the particle
// jitter or zero. `still_point` (comp pixels, or null) is where a Curl field
// holds still, regaining full speed at 1 / still_inverse_radius field units
// from it. `query` (or null) gives the colliders a Curl field bends around.
// Unless the field carries the uniform flow, the velocity is scaled by the
// normalisation and limited softly below strength x sqrt(3).
void SampleFlowField(const FlowField& field, const float p[3], float time, const float offset[3],
                     const float* still_point, float still_inverse_radius, const ColliderQuery* query,
                     float velocity[3]);

// The raw model output at the field point q (the velocity of a field that
// carries the uniform flow). `q2` is the still point in field units or null;
// `p` and `offset` locate the colliders.
void DispatchFlowModel(const FlowField& field, const float q[3], float time, const float* q2,
                       float still_inverse_radius, const ColliderQuery* query, const float p[3],
                       const float offset[3], float velocity[3]);

// The shaped Curl (or fBm Direct) potential at q and its Jacobian.
void FlowPotential(const FlowField& field, const float q[3], float time, const float* q2, float still_inverse_radius,
                   const ColliderQuery* query, const float p[3], const float offset[3],
                   flow_potential::Potential* potential);

// Domain distortion: q moved by `distort` x a three-octave noise vector,
// and the Jacobian of the move (row-major 3x3).
void DistortDomain(const FlowField& field, const float q[3], float time, float distorted[3], float jacobian[3][3]);

// The Spectral model's raw velocity: a sum of Fourier modes.
void SpectralSum(const FlowField& field, const float q[3], float time, float velocity[3]);

// The obstacle at q: unit normal n, dn/dq, the boundary ramp R (0 at the
// surface, 1 one skin width outside) with its gradient, and the signed
// distance s (negative inside).
void ObstacleRamp(const FlowField& field, const float q[3], float n[3], float dn[3][3], float* ramp,
                  float grad_ramp[3], float* signed_distance);
