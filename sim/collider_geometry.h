// Collider geometry: for one collider, a world point and a time, the signed
// distance to its surface (positive outside, negative inside, less the
// collider's surface offset), the surface normal, the point in the collider's
// own frame and the velocity of the surface there; and the flow field's probe
// of one collider.
//
// Sections:
//   1. Shapes in the collider's frame
//   2. Distances and normals at a world point
//   3. Surface motion and layer centroids
//   4. The flow-around probe
//
// Lengths are composition pixels of the frame state, times seconds (double),
// geometry single precision. A local point q of a collider with transform
// (T, B) is Bᵀ·(p − T); for planes and layers the local z axis is the
// surface normal and x, y span the plane.
//
// The side output: 1 in front of a surface (always 1 for spheres and layers),
// −1 behind a two-sided plane or rectangle, 0 where a contact does not count
// (beyond a rectangle's edge, behind a one-sided rectangle).
//
// All queries are pure: they read the collider (and what it refers to),
// allocate nothing and keep nothing.
#pragma once

#include <cstdint>

#include "flow/flow_colliders.h"
#include "scene/distance_grid.h"
#include "scene/transform.h"
#include "scene/zones.h"
#include "sim/vec3.h"

// The distance a collider without a surface answers (a layer without a grid,
// a box).
constexpr float kNoSurfaceDistance = 1e6f;

// A rectangle is a plate this thick on either side of its plane.
constexpr float kPlateHalfThickness = 0.1f;

// --- 1. Shapes in the collider's frame -------------------------------------------

// An infinite plane: a plane collider with no positive half extent.
bool ColliderIsInfinitePlane(const ColliderRecord& collider);

// The layer collider's grid with its data, or null (not a layer, or no grid).
const DistanceGrid* ColliderLayerGrid(const ColliderRecord& collider);

// The layer collider's distance sequence when its content changes over time
// (at least two samples and a positive interval), else null.
const DistanceSequence* ColliderAnimatedSequence(const ColliderRecord& collider);

// The collider's track moves: at least two samples and a positive interval.
bool ColliderTrackMoves(const ColliderRecord& collider);

// The collider moves within the frame: a positive bound on its linear or
// angular speed.
bool ColliderHasSpeed(const ColliderRecord& collider);

// The distance of the local point from the collider's shape, its local normal
// and side; inverted and less the surface offset.
float ColliderShapeDistance(const ColliderRecord& collider, const float local[3], float local_normal[3],
                            int32_t* side);

// A sphere collider's distance at the local point without its normal: what
// ColliderShapeDistance gives, bit for bit (side 1). Inline: searches call it
// at every step.
inline float SphereColliderDistance(const ColliderRecord& collider, const float local[3])
{
    const float d = Length3(local) - collider.sphere_radius;
    return (collider.invert ? -d : d) - collider.surface_offset;
}

// The distance of the local point at `time`, without a normal.
float ColliderLocalDistance(const ColliderRecord& collider, const float local[3], double time, int32_t* side);

// The distance of the local point at `time` with its local gradient.
float ColliderLocalGradient(const ColliderRecord& collider, const float local[3], double time,
                            float local_gradient[3], int32_t* side);

// A layer's 2-D distance field extruded by its half thickness, with normal,
// gradient and curvature (row by row, the derivative of the normal) in the
// layer's frame, from the B-spline probe of its grid. 1 found, 0 no usable
// sample (no grid, a grid too small, a point too near its border, a vanishing
// gradient), −1 outside the grid's far field.
int32_t LayerColliderDistance(const ColliderRecord& collider, const float local[3], double time, float* distance,
                              float local_normal[3], float local_curvature[9], float local_gradient[3]);

// --- 2. Distances at a world point ----------------------------------------------

// The transform at `time`, the local point, the world normal and side, and the
// distance. `still`, when given, is the transform of a collider whose track
// holds still (TrackHoldsStill), used instead of sampling the track.
float ColliderWorldDistance(const ColliderRecord& collider, const float point[3], double time,
                            TransformSample* transform, float local[3], float normal[3], int32_t* side,
                            const TransformSample* still = nullptr);

// The distance alone; `local_radius`, when given, receives the length of the
// point in the collider's frame.
float ColliderDistanceAt(const ColliderRecord& collider, const float point[3], double time, int32_t* side,
                         float* local_radius = nullptr);

// --- 3. Surface motion and layer centroids ----------------------------------------

// The velocity of the collider's surface at the local point: the track's
// motion of that point (zero for a track that does not move) and, for a
// layer with a distance sequence, the surface's own motion along the world
// normal as its content changes. `still` as for ColliderWorldDistance.
void ColliderSurfaceVelocity(const ColliderRecord& collider, double time, const float local[3],
                             const float normal[3], float velocity[3], const TransformSample* still = nullptr);

// A layer's inside centroid in its plane, the centroid's velocity and the
// inside area. 1 when the layer has an inside, else 0 (outputs zero).
int32_t LayerCentroid(const ColliderRecord& collider, double time, float centroid[2], float centroid_velocity[2],
                      float* area = nullptr);

// --- 4. The flow-around probe --------------------------------------------------------

// Zeroes and fills `probe` for the collider at the world point and time: its
// kind, centre, size, and for shapes described by a distance field the
// distance, normal, gradient and curvature there; with `moving`, its linear
// and angular velocity. 1 when the point is within reach: for an infinite
// plane nearer than `reach` in front of it, for the other shapes nearer to
// the surface than size × `scale` + `reach`.
int32_t ColliderStateAt(const ColliderRecord& collider, const float point[3], double time, float reach, float scale,
                        int32_t moving, ColliderProbe* probe);
