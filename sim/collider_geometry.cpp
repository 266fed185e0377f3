// Collider geometry (see collider_geometry.h).
#include "sim/collider_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/distance_sequence.h"
#include "sim/sampling.h"
#include "sim/vec3.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Below this length a normal or gradient has no direction.
constexpr float kLeastLength = 1e-6f;

// Row-major 3×3 products.
void Multiply3x3(const float a[9], const float b[9], float out[9])
{
    // Built in a local array first, so out may be the same array as a or b.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// M·C·Mᵀ: a local curvature turned into world axes.
void RotateCurvature(const float basis[9], const float local[9], float world[9])
{
    // The basis is a rotation with the local axes as its columns, so its transpose is its inverse.
    // A curvature maps a displacement to a change of normal: Mᵀ takes the world displacement into
    // local axes, M takes the change back out.
    float transposed[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) transposed[i * 3 + j] = basis[j * 3 + i];
    float mc[9];
    Multiply3x3(basis, local, mc);
    Multiply3x3(mc, transposed, world);
}

// The sign of z with +1 at 0.
float SideSign(float z) { return z < 0.0f ? -1.0f : 1.0f; }

void SetVector(float out[3], float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// A layer's grid shape: its extruded distance and the direction of its
// gradient.
float LayerGridShapeDistance(const DistanceGrid& grid, const float local[3], float local_normal[3])
{
    // The gradient is passed on as the grid gives it, without normalising, so the caller's normal
    // has unit length only where the grid's slope is 1.
    GridDistanceGradient(grid, local[0], local[1], local[2], local_normal);
    return GridDistanceExtruded(grid, local[0], local[1], local[2]);
}

// Under invert a layer's distance and normal turn round; then the surface
// offset. Layers always answer from their front.
float FinishLayerDistance(const ColliderRecord& c, float d, float* n, int32_t* side)
{
    *side = 1;
    // The order matters: the offset comes off after the sign change, so a positive offset grows
    // the solid side either way. A point at d = −5 with invert and offset 2 answers 5 − 2 = 3;
    // subtracting first would give 7.
    if (c.invert) {
        d = -d;
        if (n) SetVector(n, -n[0], -n[1], -n[2]);
    }
    return d - c.surface_offset;
}

// The inside centroid, its velocity and the area of a layer's sequence at
// `time`, blended between the bracketing samples' grids that have an inside.
int32_t SequenceCentroid(const DistanceSequence& s, double time, float centroid[2], float velocity[2], float* area)
{
    // Returns without touching the outputs; LayerCentroid has zeroed them before the call, and the
    // paths below that set no velocity rely on that too.
    if (s.frame_count < 1 || !s.frame_grid) return 0;
    // A single sample or a non-positive interval stands still: sample 0 answers for every time,
    // and no velocity is written.
    const bool timed = s.frame_count > 1 && s.frame_interval > 0.0;
    double f = timed ? TimeToSampleIndex(time, s.start_time, s.frame_interval) : 0.0;
    // Written as a negated comparison so that a NaN also becomes 0 before the conversion to an
    // integer below.
    if (!(f >= 0.0)) f = 0.0;
    f = std::min(f, double(s.frame_count - 1));
    const int32_t i = int32_t(std::floor(f));
    // At the last sample j stays at i and the weight is 0, so times past the end hold the final
    // centroid.
    const int32_t j = i + 1 < s.frame_count ? i + 1 : i;
    // Null for a sample without a grid (a negative index) and for a grid without an inside, whose
    // centroid would mean nothing.
    const auto present = [&](int32_t k) -> const DistanceGrid* {
        const int32_t g = s.frame_grid[k];
        return (g >= 0 && s.grids[g].grid.has_inside) ? &s.grids[g].grid : nullptr;
    };
    const DistanceGrid* a = present(i);
    const DistanceGrid* b = present(j);
    if (!a && !b) return 0;
    // Both samples have an inside, so everything is blended linearly. At f = 2.25 the samples are
    // 2 and 3 and w = 0.25: centroids at x = 10 and 14 give 11.
    if (a && b) {
        const float w = float(f - double(i));
        centroid[0] = a->centroid_x + (b->centroid_x - a->centroid_x) * w;
        centroid[1] = a->centroid_y + (b->centroid_y - a->centroid_y) * w;
        if (area) *area = a->inside_area + (b->inside_area - a->inside_area) * w;
        if (timed) {
            float va[2], vb[2];
            SequenceCentroidVelocity(s, i, va);
            SequenceCentroidVelocity(s, j, vb);
            for (int k = 0; k < 2; ++k) velocity[k] = va[k] + (vb[k] - va[k]) * w;
        }
        return 1;
    }
    // With an inside on one side only, that sample's centroid and area are held unblended and the
    // velocity stays at the caller's zero, so content that appears or vanishes does not drag the
    // centre in from the origin.
    const DistanceGrid* one = a ? a : b;
    centroid[0] = one->centroid_x;
    centroid[1] = one->centroid_y;
    if (area) *area = one->inside_area;
    return 1;
}

// The equivalent radius of a rectangle of half extents hx, hy: the radius of
// a disc of the same area, or the larger half extent when one is 0.
float RectangleSize(float hx, float hy)
{
    // Half extents 10 and 10 give √(400/π) ≈ 11.3; 10 and 0 have no area and give 10.
    if (hx > 0.0f && hy > 0.0f) return std::sqrt(4.0f * hx * hy / kPi);
    return std::max(hx, hy);
}

}  // namespace

// --- 1. Shapes in the collider's frame -------------------------------------------

bool ColliderIsInfinitePlane(const ColliderRecord& c)
{
    // One positive half extent is enough to make the plane a rectangle, even when the other is 0.
    return c.type == ColliderTypePlane && !(c.half_extents[0] > 0.0f) && !(c.half_extents[1] > 0.0f);
}

const DistanceGrid* ColliderLayerGrid(const ColliderRecord& c)
{
    if (c.type != ColliderTypeLayer || !c.grid || !c.grid->data) return nullptr;
    return c.grid;
}

const DistanceSequence* ColliderAnimatedSequence(const ColliderRecord& c)
{
    if (c.type != ColliderTypeLayer || !c.sequence) return nullptr;
    const DistanceSequence* s = c.sequence;
    return (s->frame_count >= 2 && s->frame_interval > 0.0) ? s : nullptr;
}

bool ColliderTrackMoves(const ColliderRecord& c)
{
    return c.track.samples && c.track.count >= 2 && c.track.interval > 0.0;
}

bool ColliderHasSpeed(const ColliderRecord& c) { return c.max_linear_speed > 0.0f || c.max_angular_speed > 0.0f; }

float ColliderShapeDistance(const ColliderRecord& c, const float q[3], float n[3], int32_t* side)
{
    *side = 1;
    float d;
    if (c.type == ColliderTypePlane && ColliderIsInfinitePlane(c)) {
        d = q[2];
        SetVector(n, 0.0f, 0.0f, 1.0f);
        // Behind a two-sided plane both normal and distance turn round, so the distance is |z| and
        // the plane has no inside before invert and offset: z = −5 answers 5 with side −1.
        if (c.two_sided && q[2] < 0.0f) {
            SetVector(n, 0.0f, 0.0f, -1.0f);
            *side = -1;
            d = -q[2];
        }
    } else if (c.type == ColliderTypePlane) {
        // A rectangle: a plate of half thickness 0.1.
        const float ex = std::fabs(q[0]) - c.half_extents[0];
        // The three excesses are positive outside the plate's extent on their axis and negative
        // within it.
        const float ey = std::fabs(q[1]) - c.half_extents[1];
        const float ez = std::fabs(q[2]) - kPlateHalfThickness;
        // The normal stays along ±z even beyond the edge; there side 0 tells the caller that the
        // contact does not count.
        SetVector(n, 0.0f, 0.0f, SideSign(q[2]));
        if (ex <= 0.0f && ey <= 0.0f) {
            *side = int32_t(SideSign(q[2]));
            d = std::fabs(q[2]) - kPlateHalfThickness;
        } else {
            *side = 0;
            // One of ex and ey is positive here, so the min term adds 0 and d is the straight
            // distance to the plate: excesses 3, −2 and 4 give √(9 + 0 + 16) = 5.
            const float ox = std::max(ex, 0.0f), oy = std::max(ey, 0.0f), oz = std::max(ez, 0.0f);
            d = std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max({ex, ey, ez}), 0.0f);
        }
        // Only the side changes behind a one-sided rectangle; the distance and the −z normal are
        // still those of the plate.
        if (!c.two_sided && *side == -1) *side = 0;
    } else if (c.type == ColliderTypeSphere) {
        const float r = Length3(q);
        d = r - c.sphere_radius;
        // At the centre there is no direction to divide out, so a fixed unit vector stands in for
        // it.
        if (r <= kLeastLength) {
            SetVector(n, 0.0f, -1.0f, 0.0f);
        } else {
            SetVector(n, q[0] / r, q[1] / r, q[2] / r);
        }
    } else if (const DistanceGrid* grid = ColliderLayerGrid(c)) {
        // Reads the still grid only. A sequence needs a time, so ColliderLocalDistance and
        // ColliderLocalGradient answer for it before they would come here.
        d = LayerGridShapeDistance(*grid, q, n);
    } else {
        // A layer without a grid, or a box, which frame preparation never
        // makes: no surface.
        d = kNoSurfaceDistance;
        SetVector(n, 0.0f, 0.0f, 1.0f);
    }
    // Invert first, then the offset, as in FinishLayerDistance: radius 10, a point 4 from the
    // centre, invert and offset 1 give −6, then 6, then 5. SphereColliderDistance in the header
    // repeats this for spheres and has to stay bit for bit equal, so the two change together.
    if (c.invert) {
        d = -d;
        SetVector(n, -n[0], -n[1], -n[2]);
    }
    return d - c.surface_offset;
}

float ColliderLocalDistance(const ColliderRecord& c, const float local[3], double time, int32_t* side)
{
    // A sequence goes before the still grid when a layer has both; the gradient, probe, centroid
    // and surface velocity code keep the same precedence.
    if (c.type == ColliderTypeLayer && c.sequence) {
        const DistanceSequence& s = *c.sequence;
        const float d2 = SequenceDistanceAt(s, local[0], local[1], time, nullptr);
        return FinishLayerDistance(c, ExtrudedDistance(d2, s.half_thickness, local[2]), nullptr, side);
    }
    if (const DistanceGrid* grid = ColliderLayerGrid(c))
        return FinishLayerDistance(c, GridDistanceExtruded(*grid, local[0], local[1], local[2]), nullptr, side);
    // The shape's normal comes with the distance and is dropped here.
    float n[3];
    return ColliderShapeDistance(c, local, n, side);
}

float ColliderLocalGradient(const ColliderRecord& c, const float local[3], double time, float gradient[3],
                            int32_t* side)
{
    if (c.type == ColliderTypeLayer && c.sequence) {
        const DistanceSequence& s = *c.sequence;
        const float d2 = SequenceDistanceAt(s, local[0], local[1], time, nullptr);
        // The distance and the gradient are separate queries and must be given the same point and
        // time to describe one surface.
        SequenceGradient(s, local[0], local[1], local[2], time, gradient);
        return FinishLayerDistance(c, ExtrudedDistance(d2, s.half_thickness, local[2]), gradient, side);
    }
    return ColliderShapeDistance(c, local, gradient, side);
}

// The outputs are written only when the result is 1. On 0 or −1 they keep what the caller had, so
// ColliderStateAt has to fill in its own values when it falls back.
int32_t LayerColliderDistance(const ColliderRecord& c, const float q[3], double time, float* distance,
                              float normal[3], float curvature[9], float gradient[3])
{
    // 1. The 2-D distance in the layer's plane with its derivatives.
    float d2 = 0.0f, g2[2] = {0.0f, 0.0f}, H[3] = {0.0f, 0.0f, 0.0f};
    int32_t result;
    float h;
    if (c.type == ColliderTypeLayer && c.sequence) {
        result = SequenceSampleAt(*c.sequence, q[0], q[1], time, &d2, g2, H);
        h = c.sequence->half_thickness;
    } else if (const DistanceGrid* grid = ColliderLayerGrid(c)) {
        result = GridGradientBSpline(*grid, grid->data, q[0], q[1], &d2, g2, H);
        h = grid->half_thickness;
    } else {
        return 0;
    }

    // 2. The in-plane normal and curvature K₂ = (I − n₂n₂ᵀ)·H/|g₂|.
    if (result <= 0) return result;
    const float g = std::sqrt(g2[0] * g2[0] + g2[1] * g2[1]);
    // Too flat to give a direction, and g is a divisor below; 0 sends the caller to its plain
    // gradient instead.
    if (g < kLeastLength) return 0;
    const float n2[2] = {g2[0] / g, g2[1] / g};
    // P removes the part along n₂, since a unit normal can only turn, not stretch. For an exact
    // distance field around a disc, 50 pixels from its centre, K₂ is 0 along n₂ and 1/50 across
    // it.
    const float P[4] = {1.0f - n2[0] * n2[0], -n2[0] * n2[1], -n2[1] * n2[0], 1.0f - n2[1] * n2[1]};
    // H holds the xx, xy and yy second derivatives; the mixed one fills both off-diagonal places.
    const float Hm[4] = {H[0], H[1], H[1], H[2]};
    float K2[4];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) K2[i * 2 + j] = (P[i * 2] * Hm[j] + P[i * 2 + 1] * Hm[2 + j]) / g;

    // 3. Extrusion: a slab of half thickness h, or an unbounded prism.
    const float A = h > 0.0f ? std::fabs(q[2]) - h : -1e30f;
    const float s = SideSign(q[2]);
    std::fill(curvature, curvature + 9, 0.0f);
    float d;
    // A is the height above the slab's face. With h = 5 and z = 9, A = 4: d₂ = 3 is beyond both
    // and gives D = 5, while d₂ = −3 lies over the face and gives 4. With z = 2 and d₂ = −1, A =
    // −3 and the rim answers −1. A prism's A of −1e30 fails both tests, leaving the in-plane
    // result.
    if (h > 0.0f && d2 > 0.0f && A > 0.0f) {
        // Beyond the edge and outside the slab: the distance to the rim.
        const float D = std::sqrt(A * A + d2 * d2);
        const float N[3] = {n2[0] * d2 / D, n2[1] * d2 / D, s * A / D};
        SetVector(normal, N[0], N[1], N[2]);
        // The gradient keeps the grid's own slope g₂ where the normal uses the unit n₂, so the two
        // differ wherever that slope is not 1.
        SetVector(gradient, g2[0] * d2 / D, g2[1] * d2 / D, s * A / D);
        // J, the Jacobian of (d₂·n₂, s·A).
        float J[9] = {};
        // Product rule: the derivative of d₂·n₂ is d₂·K₂ plus n₂ times g₂. The z entry is 1
        // because s cancels the sign that |z| brings in.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) J[i * 3 + j] = d2 * K2[i * 2 + j] + n2[i] * g2[j];
        J[8] = 1.0f;
        float Pn[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) Pn[i * 3 + j] = (i == j ? 1.0f : 0.0f) - N[i] * N[j];
        // The derivative of v/|v| is (I − N·Nᵀ)·J/D: the part of J along N changes only the length
        // of v, not the direction.
        Multiply3x3(Pn, J, curvature);
        for (int k = 0; k < 9; ++k) curvature[k] /= D;
        d = D;
    } else if (A > d2) {
        // The face is flat, so the curvature keeps the zeros filled in above.
        SetVector(normal, 0.0f, 0.0f, s);
        SetVector(gradient, 0.0f, 0.0f, s);
        d = A;
    } else {
        SetVector(normal, n2[0], n2[1], 0.0f);
        SetVector(gradient, g2[0], g2[1], 0.0f);
        // The wall runs straight along z, so only the in-plane 2×2 block is set and the z row and
        // column stay 0.
        curvature[0] = K2[0];
        curvature[1] = K2[1];
        curvature[3] = K2[2];
        curvature[4] = K2[3];
        d = d2;
    }

    // 4. Invert, then the surface offset.
    if (c.invert) {
        // The curvature is the derivative of the normal and has to change sign with it. The
        // surface offset shifts the distance by a constant and so leaves normal, gradient and
        // curvature alone.
        d = -d;
        for (int k = 0; k < 3; ++k) {
            normal[k] = -normal[k];
            gradient[k] = -gradient[k];
        }
        for (int k = 0; k < 9; ++k) curvature[k] = -curvature[k];
    }
    *distance = d - c.surface_offset;
    return 1;
}

// --- 2. Distances at a world point ----------------------------------------------

float ColliderWorldDistance(const ColliderRecord& c, const float point[3], double time, TransformSample* transform,
                            float local[3], float normal[3], int32_t* side, const TransformSample* still)
{
    // Copied rather than used in place, because callers read the transform output whichever way it
    // was obtained.
    if (still) {
        *transform = *still;
    } else {
        TrackTransformAt(c.track, time, transform);
    }
    InverseTransformPoint(*transform, point, local);
    float local_normal[3];
    const float d = ColliderLocalGradient(c, local, time, local_normal, side);
    TransformVector(*transform, local_normal, normal);
    return d;
}

float ColliderDistanceAt(const ColliderRecord& c, const float point[3], double time, int32_t* side,
                         float* local_radius)
{
    TransformSample at;
    float local[3];
    float d;
    // Layers with a grid take the route that computes no gradient. Other colliders, including a
    // layer with a sequence but no grid, go through the full query and drop its normal.
    if (ColliderLayerGrid(c)) {
        TrackTransformAt(c.track, time, &at);
        InverseTransformPoint(at, point, local);
        d = ColliderLocalDistance(c, local, time, side);
    } else {
        float normal[3];
        d = ColliderWorldDistance(c, point, time, &at, local, normal, side);
    }
    if (local_radius) *local_radius = Length3(local);
    return d;
}

// --- 3. Surface motion and layer centroids ----------------------------------------

void ColliderSurfaceVelocity(const ColliderRecord& c, double time, const float local[3], const float normal[3],
                             float velocity[3], const TransformSample* still)
{
    // Sets the velocity from the track first; the content's own motion is added to it at the end,
    // so this call has to come before.
    TrackPointVelocity(c.track, time, local, velocity, still);
    if (c.type != ColliderTypeLayer || !c.sequence) return;

    // A distance that shrinks at a fixed point: the surface moves out along
    // its normal. Beyond a slab's faces only the part towards its rim counts.
    const DistanceSequence& s = *c.sequence;
    float rate = 0.0f;
    // rate receives the change per second of the 2-D distance at this fixed local point.
    const float d2 = SequenceDistanceAt(s, local[0], local[1], time, &rate);
    float e = rate;
    const float h = s.half_thickness;
    if (h > 0.0f) {
        const float a = std::fabs(local[2]) - h;
        // Over the face, for instance d₂ = −8 and a = 3, the nearest surface is the face, which
        // does not move as the outline changes, so the rate is dropped.
        e = d2 >= a ? rate : 0.0f;
        if (std::max(d2, a) > 0.0f && a > 0.0f) {
            const float pa = std::max(a, 0.0f), pd = std::max(d2, 0.0f);
            // The rate of √(a² + d₂²) while only d₂ changes is d₂·rate/D: a = 3 and d₂ = 4 leave
            // 4/5 of the rate.
            const float D = std::sqrt(pa * pa + pd * pd);
            e = D == 0.0f ? 0.0f : pd * e / D;
        }
    }
    // A distance falling by 30 per second means a surface advancing at 30 along its outward
    // normal, hence the minus. Under invert the normal passed in is already reversed, so the sign
    // turns as well and the world velocity stays the same.
    const float sign = c.invert ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i) velocity[i] += normal[i] * sign * e;
}

int32_t LayerCentroid(const ColliderRecord& c, double time, float centroid[2], float velocity[2], float* area)
{
    // Cleared before anything else, since the paths below may return without writing them; a still
    // grid relies on this for its zero velocity.
    centroid[0] = centroid[1] = 0.0f;
    velocity[0] = velocity[1] = 0.0f;
    if (area) *area = 0.0f;
    if (c.type == ColliderTypeLayer && c.sequence) return SequenceCentroid(*c.sequence, time, centroid, velocity, area);
    const DistanceGrid* grid = ColliderLayerGrid(c);
    if (!grid || !grid->has_inside) return 0;
    centroid[0] = grid->centroid_x;
    centroid[1] = grid->centroid_y;
    if (area) *area = grid->inside_area;
    return 1;
}

// --- 4. The flow-around probe --------------------------------------------------------

int32_t ColliderStateAt(const ColliderRecord& c, const float p[3], double t, float reach, float scale, int32_t moving,
                        ColliderProbe* probe)
{
    // Fields that a kind of collider does not set read as zero. A return of 0 can still leave the
    // kind, centre or size filled in.
    std::memset(probe, 0, sizeof *probe);
    TransformSample M;
    TrackTransformAt(c.track, t, &M);

    // The centre: a layer's inside centroid, else the collider's origin.
    float cl[3] = {0.0f, 0.0f, 0.0f}, centroid_velocity[2] = {0.0f, 0.0f}, area = 0.0f;
    if (c.type == ColliderTypeLayer) {
        float centroid[2];
        // The result is not needed: without an inside the centroid is 0, which is the collider's
        // origin, and the zero area makes the size below fall back to the half extents.
        LayerCentroid(c, t, centroid, centroid_velocity, &area);
        cl[0] = centroid[0];
        cl[1] = centroid[1];
    }
    TransformPoint(M, cl, probe->center);

    // The motion over one track interval about t.
    if (moving && ColliderTrackMoves(c)) {
        // A central difference over t ± half an interval. Both ends carry the same local centre
        // cl, so it measures the track's motion alone: 3 pixels over 0.02 s give 150 per second.
        const double delta = c.track.interval;
        TransformSample a, b;
        TrackTransformAt(c.track, t - delta / 2.0, &a);
        TrackTransformAt(c.track, t + delta / 2.0, &b);
        float pa[3], pb[3];
        TransformPoint(a, cl, pa);
        TransformPoint(b, cl, pb);
        const float inv = float(1.0 / delta);
        for (int k = 0; k < 3; ++k) probe->velocity[k] = (pb[k] - pa[k]) * inv;
        // ω from the rows R_i of M and their rates Ṙ_i: Ṁ·Mᵀ = [ω]×.
        const float* R = M.basis;
        float Rd[9];
        for (int k = 0; k < 9; ++k) Rd[k] = (b.basis[k] - a.basis[k]) * inv;
        // Each component is held twice in [ω]× with opposite signs. Half their difference cancels
        // the symmetric part that a finite difference of rotations leaves behind. The result is in
        // radians per second.
        probe->angular_velocity[0] = 0.5f * (Dot3(Rd + 6, R + 3) - Dot3(Rd + 3, R + 6));
        probe->angular_velocity[1] = 0.5f * (Dot3(Rd + 0, R + 6) - Dot3(Rd + 6, R + 0));
        probe->angular_velocity[2] = 0.5f * (Dot3(Rd + 3, R + 0) - Dot3(Rd + 0, R + 3));
        // The centroid moves in the layer's own plane, so its velocity is turned into world axes
        // before it joins the track's.
        if (centroid_velocity[0] != 0.0f || centroid_velocity[1] != 0.0f) {
            const float lv[3] = {centroid_velocity[0], centroid_velocity[1], 0.0f};
            float wv[3];
            TransformVector(M, lv, wv);
            for (int k = 0; k < 3; ++k) probe->velocity[k] += wv[k];
        }
    }

    if (c.type == ColliderTypeSphere) {
        const float R = c.sphere_radius + c.surface_offset;
        probe->kind = ColliderProbeSphere;
        probe->radius = R;
        probe->size = R;
        const float rel[3] = {p[0] - probe->center[0], p[1] - probe->center[1], p[2] - probe->center[2]};
        // The right side is the distance to the offset surface. With R = 20, scale 2 and reach 10,
        // points up to 70 from the centre are within reach.
        return R * scale + reach > Length3(rel) - R ? 1 : 0;
    }
    if (c.type == ColliderTypePlane && ColliderIsInfinitePlane(c)) {
        probe->kind = ColliderProbePlane;
        // The third column of the basis is the collider's local z axis in world axes.
        float n[3] = {M.basis[2], M.basis[5], M.basis[8]};
        const float rel[3] = {p[0] - M.translation[0], p[1] - M.translation[1], p[2] - M.translation[2]};
        // A two-sided plane turns its normal towards the point, so the offset below moves the
        // surface to the point's own side.
        if (c.two_sided && Dot3(rel, n) < 0.0f) SetVector(n, -n[0], -n[1], -n[2]);
        Copy3(n, probe->normal);
        for (int k = 0; k < 3; ++k) probe->center[k] = M.translation[k] + n[k] * c.surface_offset;
        const float above[3] = {p[0] - probe->center[0], p[1] - probe->center[1], p[2] - probe->center[2]};
        // Behind a one-sided plane the height is negative, so with a reach of 0 or more such
        // points count as within reach however deep they are.
        return reach > Dot3(n, above) ? 1 : 0;
    }

    float local[3];
    InverseTransformPoint(M, p, local);
    float n[3], g[3], C[9] = {};
    if (c.type == ColliderTypePlane) {
        // A rectangle: the distance to the face, without the plate's thickness.
        probe->kind = ColliderProbeDistance;
        const float hx = c.half_extents[0], hy = c.half_extents[1];
        // ex and ey are the signed overshoot past the edges, 0 over the face. With half extents of
        // 10, the point (13, 0, 4) has ex = 3 and F = 5. std::clamp requires −hx ≤ hx, so the half
        // extents must not be negative.
        const float ex = local[0] - std::clamp(local[0], -hx, hx);
        const float ey = local[1] - std::clamp(local[1], -hy, hy);
        const float F = std::sqrt(ex * ex + ey * ey + local[2] * local[2]);
        probe->distance = F - c.surface_offset;
        // A negative offset larger than the rectangle's size would make the size negative; it
        // stops at 0.
        probe->size = std::max(0.0f, RectangleSize(hx, hy) + c.surface_offset);
        // Out of reach, the probe leaves here with its distance and size but no normal, gradient
        // or curvature. The negated test also turns away a NaN distance.
        if (!(probe->distance < probe->size * scale + reach)) return 0;
        // On the rectangle itself there is no offset to normalise and F would be a zero divisor,
        // so the face normal is used and the curvature stays 0.
        if (F < kLeastLength) {
            SetVector(n, 0.0f, 0.0f, SideSign(local[2]));
        } else {
            SetVector(n, ex / F, ey / F, local[2] / F);
            // An axis counts only if moving along it changes the offset from the nearest point.
            // Over the face that is z alone and the curvature vanishes; past one edge the normal
            // turns as around a cylinder, past a corner as around a sphere.
            const float P[3] = {ex != 0.0f ? 1.0f : 0.0f, ey != 0.0f ? 1.0f : 0.0f, 1.0f};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) C[i * 3 + j] = ((i == j ? P[i] : 0.0f) - n[i] * n[j]) / F;
        }
        // This distance is exact, with slope 1, so its gradient is the unit normal.
        Copy3(n, g);
    } else if (c.type == ColliderTypeLayer && (ColliderLayerGrid(c) || c.sequence)) {
        probe->kind = ColliderProbeDistance;
        float d = 0.0f;
        const int32_t found = LayerColliderDistance(c, local, t, &d, n, C, g);
        // Outside the grid's far field the collider has no influence on the point.
        if (found < 0) return 0;
        // No usable B-spline sample, for instance too near the grid's border: the plain distance
        // and gradient take over, the gradient doubles as the normal, and the surface counts as
        // flat.
        if (found == 0) {
            int32_t side;
            d = ColliderLocalGradient(c, local, t, g, &side);
            Copy3(g, n);
            std::fill(C, C + 9, 0.0f);
        }
        probe->distance = d;
        float size = 0.0f;
        // The radius of a disc of the same area: an inside of 7854 square pixels gives 50.
        if (area > 0.0f) {
            size = std::sqrt(area / kPi);
        } else if (c.half_extents[0] > 0.0f && c.half_extents[1] > 0.0f) {
            size = RectangleSize(c.half_extents[0], c.half_extents[1]);
        }
        probe->size = std::max(0.0f, size + c.surface_offset);
        if (!(d < probe->size * scale + reach)) return 0;
        // Follows the precedence of sequence over grid used for the distance, so thickness and
        // distance describe the same shape. An unbounded prism is passed on as 0.
        const float h = c.sequence ? c.sequence->half_thickness : (c.grid ? c.grid->half_thickness : 0.0f);
        probe->half_thickness = h > 0.0f ? h : 0.0f;
    } else {
        // A layer with neither grid nor sequence, or a box: nothing to flow around.
        return 0;
    }
    // Rectangles and layers arrive here with results in the collider's axes, while the probe holds
    // world axes; spheres and infinite planes have returned earlier.
    TransformVector(M, n, probe->normal);
    TransformVector(M, g, probe->gradient);
    float world_curvature[9];
    RotateCurvature(M.basis, C, world_curvature);
    std::memcpy(probe->normal_jacobian, world_curvature, sizeof world_curvature);
    return 1;
}
