// Collider geometry: distances, normals and sides against analytic shapes,
// the flow-around probe with its strict reach, a layer's extruded grid
// distance, and the per-emitter collider sets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/frame_state.h"
#include "sim/collider_geometry.h"
#include "sim/collider_set.h"
#include "sim_frame.h"
#include "test_colliders.h"

namespace {

// Needed only for the rectangle probe's size, which is the radius of the circle with the plate's
// area.
constexpr float kPi = 3.14159265358979f;

// --- Shapes in the collider's frame ----------------------------------------------

struct ShapeCase {
    const char* what;
    int32_t type;
    // Both zero means an infinite plane. With nonzero values the plane is a plate cut off at these
    // distances from its centre.
    float half_x, half_y;
    int32_t two_sided;
    // The offset is subtracted from the distance: 10 in front of a plane with offset 7 leaves 3.
    float radius, offset;
    float q[3];
    float distance;
    float normal[3];
    // 1 in front, -1 behind a two-sided surface, and 0 where a plate gives no side: past its edge
    // or under a one-sided plate. A sphere answers 1 even from within.
    int32_t side;
};

TEST(ColliderShapeDistance, AnalyticShapes)
{
    // A plate is measured as if it had 0.1 of thickness on either face. The point (53, 0, 4) lies
    // 3 past the x edge and 4 - 0.1 = 3.9 above the face, so the distance is sqrt(9 + 15.21),
    // about 4.92. The same 0.1 turns a height of 3 into 2.9 and swallows a height of 0.05, leaving
    // just the 3 beside the edge.
    const float plate = std::sqrt(3.0f * 3.0f + 3.9f * 3.9f);
    // An infinite one-sided plane has signed distances, so 5 behind it is -5, while a two-sided
    // one gives 5 and turns its normal. At a sphere's centre no direction can be derived from the
    // point, so a fixed normal of -y is expected. Types without a surface to measure yield
    // kNoSurfaceDistance with the normal +z, which callers can still use as a unit vector.
    const ShapeCase cases[] = {
        {"plane in front", ColliderTypePlane, 0, 0, 0, 0, 0, {3, 4, 10}, 10, {0, 0, 1}, 1},
        {"behind a one-sided plane", ColliderTypePlane, 0, 0, 0, 0, 0, {0, 0, -5}, -5, {0, 0, 1}, 1},
        {"behind a two-sided plane", ColliderTypePlane, 0, 0, 1, 0, 0, {0, 0, -5}, 5, {0, 0, -1}, -1},
        {"plane with an offset", ColliderTypePlane, 0, 0, 0, 0, 7, {0, 0, 10}, 3, {0, 0, 1}, 1},
        {"over a plate", ColliderTypePlane, 50, 20, 0, 0, 0, {10, -5, 3}, 2.9f, {0, 0, 1}, 1},
        {"under a one-sided plate", ColliderTypePlane, 50, 20, 0, 0, 0, {10, -5, -3}, 2.9f, {0, 0, -1}, 0},
        {"under a two-sided plate", ColliderTypePlane, 50, 20, 1, 0, 0, {10, -5, -3}, 2.9f, {0, 0, -1}, -1},
        {"beyond a plate's edge", ColliderTypePlane, 50, 20, 1, 0, 0, {53, 0, 4}, plate, {0, 0, 1}, 0},
        {"beside a plate's edge", ColliderTypePlane, 50, 20, 1, 0, 0, {-53, 0, 0.05f}, 3, {0, 0, 1}, 0},
        {"outside a sphere", ColliderTypeSphere, 0, 0, 0, 100, 0, {0, 0, 150}, 50, {0, 0, 1}, 1},
        {"inside a sphere", ColliderTypeSphere, 0, 0, 0, 100, 0, {0, 60, 0}, -40, {0, 1, 0}, 1},
        {"a sphere's centre", ColliderTypeSphere, 0, 0, 0, 100, 0, {0, 0, 0}, -100, {0, -1, 0}, 1},
        {"a layer without grid", ColliderTypeLayer, 0, 0, 0, 0, 0, {1, 2, 3}, kNoSurfaceDistance, {0, 0, 1}, 1},
        {"a box", ColliderTypeBox, 0, 0, 0, 0, 0, {1, 2, 3}, kNoSurfaceDistance, {0, 0, 1}, 1},
    };
    for (const ShapeCase& k : cases) {
        TestCollider t(k.type);
        t.c.half_extents[0] = k.half_x;
        t.c.half_extents[1] = k.half_y;
        t.c.two_sided = k.two_sided;
        t.c.sphere_radius = k.radius;
        t.c.surface_offset = k.offset;
        float n[3];
        // No row expects 7, so a query that leaves the side unwritten fails the check below.
        int32_t side = 7;
        EXPECT_NEAR(ColliderShapeDistance(t.c, k.q, n, &side), k.distance, 1e-4f) << k.what;
        EXPECT_EQ(side, k.side) << k.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], k.normal[i], 1e-6f) << k.what << " " << i;
    }
}

TEST(ColliderShapeDistance, InvertReversesDistanceAndNormalBeforeTheOffset)
{
    // A layer without a grid has the known distance kNoSurfaceDistance and normal +z, so the two
    // steps can be written out exactly: negate first, then subtract 2. The other order would give
    // -kNoSurfaceDistance + 2. The offset thus moves the surface along the already reversed
    // normal.
    TestCollider t(ColliderTypeLayer);
    t.c.invert = 1;
    t.c.surface_offset = 2.0f;
    const float q[3] = {0, 0, 0};
    float n[3];
    int32_t side;
    EXPECT_EQ(ColliderShapeDistance(t.c, q, n, &side), -kNoSurfaceDistance - 2.0f);
    EXPECT_EQ(n[2], -1.0f);
}

// Searches take a sphere's distance without its normal: the same float as
// the full query, inverted or not, with or without a surface offset.
TEST(SphereColliderDistance, IsTheShapeDistanceBitForBit)
{
    // Outside, inside, the exact centre, a skew point close to the surface, a point almost at the
    // centre, and one far away: the places where two ways of taking the length could round
    // differently or divide by zero.
    const float points[][3] = {{0, 0, 150}, {0, 60, 0}, {0, 0, 0}, {-31.7f, 99.99f, 0.013f}, {1e-7f, 0, 0},
                               {812.5f, -640.25f, 77.1f}};
    for (const int32_t invert : {0, 1})
        for (const float offset : {0.0f, 2.5f}) {
            TestCollider t(ColliderTypeSphere);
            t.c.sphere_radius = 100.0f;
            t.c.invert = invert;
            t.c.surface_offset = offset;
            for (const auto& q : points) {
                float n[3];
                int32_t side = 0;
                const float full = ColliderShapeDistance(t.c, q, n, &side);
                // Exact equality is intended. A tolerance would hide a changed order of
                // operations, and a search comparing distances from both functions could then pick
                // differently.
                EXPECT_EQ(SphereColliderDistance(t.c, q), full) << invert << " " << offset << " " << q[0];
                EXPECT_EQ(side, 1);
            }
        }
}

TEST(ColliderWorldDistance, ThroughTheCollidersTransform)
{
    // The ground plane passes through y = 900 and faces -y. World x stays local x, world z becomes
    // local y, and local z counts upwards against world y. The point therefore maps to (965 - 960,
    // 7, 900 - 880) = (5, 7, 20), and its height of 20 is the distance.
    TestCollider t(ColliderTypePlane, 960, 900, 0);
    TestCollider::Ground(&t);
    const float p[3] = {965, 880, 7};
    TransformSample at;
    float local[3], normal[3];
    int32_t side;
    EXPECT_FLOAT_EQ(ColliderWorldDistance(t.c, p, 0.0, &at, local, normal, &side), 20.0f);
    EXPECT_FLOAT_EQ(local[0], 5.0f);
    EXPECT_FLOAT_EQ(local[1], 7.0f);
    EXPECT_FLOAT_EQ(local[2], 20.0f);
    EXPECT_FLOAT_EQ(normal[1], -1.0f);
    // The radius is the length of the local point, measured from the collider's origin and not
    // from its surface: sqrt(474), about 21.8.
    float radius = 0.0f;
    EXPECT_FLOAT_EQ(ColliderDistanceAt(t.c, p, 0.0, &side, &radius), 20.0f);
    EXPECT_FLOAT_EQ(radius, std::sqrt(25.0f + 49.0f + 400.0f));
}

// --- The flow-around probe --------------------------------------------------------

TEST(ColliderStateAt, ReachIsStrictAtItsBound)
{
    // Sphere of radius 100 at the origin, scale 1.5, reach 50: in reach while
    // nearer than 200 to the surface.
    TestCollider sphere(ColliderTypeSphere);
    sphere.c.sphere_radius = 100.0f;
    ColliderProbe probe;
    // The bound of 200 is the reach plus the scaled size, 50 + 1.5 × 100. From x = 300 the surface
    // is exactly 200 away and is refused; from 299.5 it is 199.5 away and accepted.
    const float at_bound[3] = {300, 0, 0}, inside_bound[3] = {299.5f, 0, 0};
    EXPECT_EQ(ColliderStateAt(sphere.c, at_bound, 0.0, 50.0f, 1.5f, 0, &probe), 0);
    // The shape fields are filled in even when the answer is 0, so a caller must go by the return
    // value and not by the probe's kind.
    EXPECT_EQ(probe.kind, ColliderProbeSphere);
    EXPECT_EQ(probe.radius, 100.0f);
    EXPECT_EQ(probe.size, 100.0f);
    EXPECT_EQ(ColliderStateAt(sphere.c, inside_bound, 0.0, 50.0f, 1.5f, 0, &probe), 1);

    // An infinite plane: within reach in front of it, strictly.
    TestCollider plane(ColliderTypePlane, 0, 100, 0);
    TestCollider::Ground(&plane);
    // The offset lifts the surface along the normal from y = 100 to 96. The point at 46 is then
    // exactly 50 away and out, the one at 46.5 is 49.5 away and in. The scale of 1.5 does not
    // widen the reach here, since an infinite plane has no size to multiply.
    plane.c.surface_offset = 4.0f;
    const float above[3] = {0, 46, 0}, just_in[3] = {0, 46.5f, 0};
    EXPECT_EQ(ColliderStateAt(plane.c, above, 0.0, 50.0f, 1.5f, 0, &probe), 0);
    EXPECT_EQ(probe.kind, ColliderProbePlane);
    EXPECT_FLOAT_EQ(probe.center[1], 96.0f);
    EXPECT_FLOAT_EQ(probe.normal[1], -1.0f);
    EXPECT_EQ(ColliderStateAt(plane.c, just_in, 0.0, 50.0f, 1.5f, 0, &probe), 1);

    // Behind a two-sided plane the normal turns to the point's side.
    plane.c.two_sided = 1;
    const float below[3] = {0, 120, 0};
    EXPECT_EQ(ColliderStateAt(plane.c, below, 0.0, 50.0f, 1.5f, 0, &probe), 1);
    EXPECT_FLOAT_EQ(probe.normal[1], 1.0f);
    // The offset follows the turned normal, so on this side the surface lies at 100 + 4 and not at
    // 96.
    EXPECT_FLOAT_EQ(probe.center[1], 104.0f);
}

TEST(ColliderStateAt, RectangleIsADistanceFieldWithCurvatureBeyondItsEdge)
{
    TestCollider plate(ColliderTypePlane, 10, 20, 30);
    plate.c.half_extents[0] = 50.0f;
    plate.c.half_extents[1] = 50.0f;
    ColliderProbe probe;
    // Beyond the x edge by 3, 4 above the plane: F = 5, n = (0.6, 0, 0.8).
    const float p[3] = {10 + 53, 20 + 10, 30 + 4};
    // With a reach of 0 and a scale of 1, the bound is the plate's size alone, about 56.4. The
    // probe measures to the flat rectangle itself: 3 and 4 give exactly 5, without the 0.1 of
    // thickness that ColliderShapeDistance takes off.
    ASSERT_EQ(ColliderStateAt(plate.c, p, 0.0, 0.0f, 1.0f, 0, &probe), 1);
    EXPECT_EQ(probe.kind, ColliderProbeDistance);
    EXPECT_FLOAT_EQ(probe.distance, 5.0f);
    EXPECT_NEAR(probe.normal[0], 0.6f, 1e-6f);
    EXPECT_NEAR(probe.normal[2], 0.8f, 1e-6f);
    // The plate is 100 by 100, and a circle of the same area has the radius sqrt(10000 / π), about
    // 56.4.
    EXPECT_NEAR(probe.size, std::sqrt(4.0f * 2500.0f / kPi), 1e-3f);
    // (P − n·nᵀ)/F with P = diag(1, 0, 1).
    const float expected[9] = {(1 - 0.36f) / 5, 0, -0.48f / 5, 0, 0, 0, -0.48f / 5, 0, (1 - 0.64f) / 5};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((&probe.normal_jacobian[0][0])[i], expected[i], 1e-6f) << i;
    // Over the face only the distance along z counts; far away it is out of reach.
    const float over[3] = {10, 20, 30 + 7};
    ASSERT_EQ(ColliderStateAt(plate.c, over, 0.0, 0.0f, 1.0f, 0, &probe), 1);
    EXPECT_FLOAT_EQ(probe.distance, 7.0f);
    EXPECT_FLOAT_EQ(probe.normal[2], 1.0f);
    // 200 exceeds the bound of about 56.4.
    const float far[3] = {10, 20, 30 + 200};
    EXPECT_EQ(ColliderStateAt(plate.c, far, 0.0, 0.0f, 1.0f, 0, &probe), 0);
}

TEST(ColliderStateAt, AMovingColliderReportsItsLinearAndAngularVelocity)
{
    // Three samples 0.1 s apart: moving along x at 40 per second and turning
    // about z at 0.5 radians per second.
    TestCollider sphere(ColliderTypeSphere);
    sphere.c.sphere_radius = 50.0f;
    // The query time of 0.1 falls on the middle sample. x runs 0, 4, 8 and the angle 0, 0.05, 0.1,
    // so the differences to either side agree on 40 and 0.5.
    sphere.Track(3, 0.0, 0.1);
    for (int k = 0; k < 3; ++k) {
        const float a = 0.5f * 0.1f * float(k);
        sphere.samples[k].translation[0] = 40.0f * 0.1f * float(k);
        // The basis is stored row by row with the turned axes in its columns. Its transpose would
        // turn the other way and give an angular velocity of -0.5.
        const float basis[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) sphere.samples[k].basis[i] = basis[i];
    }
    ColliderProbe probe;
    const float p[3] = {60, 0, 0};
    // At this time the centre is at x = 4, so the point is 56 - 50 = 6 off the surface, well
    // within the bound of 50 that the radius alone provides.
    ASSERT_EQ(ColliderStateAt(sphere.c, p, 0.1, 0.0f, 1.0f, 1, &probe), 1);
    EXPECT_NEAR(probe.velocity[0], 40.0f, 1e-3f);
    EXPECT_NEAR(probe.angular_velocity[2], 0.5f, 1e-3f);
    EXPECT_NEAR(probe.angular_velocity[0], 0.0f, 1e-6f);
    // Without the moving flag the probe reports no motion.
    ASSERT_EQ(ColliderStateAt(sphere.c, p, 0.1, 0.0f, 1.0f, 0, &probe), 1);
    EXPECT_EQ(probe.velocity[0], 0.0f);
    EXPECT_EQ(probe.angular_velocity[2], 0.0f);
}

TEST(ColliderStateAt, ALayerWithoutGridAndABoxGiveNoProbe)
{
    ColliderProbe probe;
    const float p[3] = {0, 0, 0};
    TestCollider layer(ColliderTypeLayer);
    // The point sits at the collider's origin and the reach is huge, so the 0 comes from the type
    // having nothing to probe.
    EXPECT_EQ(ColliderStateAt(layer.c, p, 0.0, 1e6f, 1.0f, 0, &probe), 0);
    TestCollider box(ColliderTypeBox);
    EXPECT_EQ(ColliderStateAt(box.c, p, 0.0, 1e6f, 1.0f, 0, &probe), 0);
}

// --- A layer's grid ----------------------------------------------------------------

// A 64 × 64 grid of cell 1 whose distance is x − 32 (in cells): a straight
// edge at x = 32, inside to its left.
struct EdgeGrid {
    // The grid points into this vector, and the layer points at the grid. An instance must
    // therefore stay where it was built, and the vector must not be resized after data() was
    // taken.
    std::vector<float> values;
    // Value-initialised, so the far field's size is zero until a test sets it.
    DistanceGrid grid{};
    TestCollider layer{ColliderTypeLayer};

    explicit EdgeGrid(float half_thickness)
    {
        values.resize(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) values[size_t(y * 64 + x)] = float(x) - 32.0f;
        grid.width = grid.height = 64;
        grid.cell_size = 1.0f;
        grid.half_thickness = half_thickness;
        grid.data = values.data();
        layer.c.grid = &grid;
    }
};

struct LayerCase {
    const char* what;
    // Zero extrudes the outline without end along z; a positive value cuts it to a slab between
    // -half_thickness and +half_thickness.
    float half_thickness;
    float q[3];
    float distance;
    float normal[3];
};

TEST(LayerColliderDistance, TheGridExtrudedAsAPrismOrASlab)
{
    // The point (40, 20, 10) is 40 - 32 = 8 beyond the edge and 10 - 5 = 5 above the slab's top,
    // so the nearest point is on the rim, about 9.43 away.
    const float rim = std::sqrt(5.0f * 5.0f + 8.0f * 8.0f);
    // Outside in both directions the two distances combine as a hypotenuse; outside in one, only
    // that one counts. Within the slab the larger of the two negative values wins: -2 to the edge
    // against 1 - 5 = -4 to the top. A prism ignores z altogether, even at 500.
    const LayerCase cases[] = {
        {"prism, outside the edge", 0, {40, 20, 500}, 8, {1, 0, 0}},
        {"prism, inside", 0, {30, 20, -500}, -2, {1, 0, 0}},
        {"slab, beyond the rim", 5, {40, 20, 10}, rim, {8 / rim, 0, 5 / rim}},
        {"slab, above the inside", 5, {30, 20, 10}, 5, {0, 0, 1}},
        {"slab, below the inside", 5, {30, 20, -10}, 5, {0, 0, -1}},
        {"slab, within", 5, {30, 20, 1}, -2, {1, 0, 0}},
    };
    for (const LayerCase& k : cases) {
        EdgeGrid g(k.half_thickness);
        float d = 0.0f, n[3], C[9], gradient[3];
        ASSERT_EQ(LayerColliderDistance(g.layer.c, k.q, 0.0, &d, n, C, gradient), 1) << k.what;
        EXPECT_NEAR(d, k.distance, 1e-4f) << k.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], k.normal[i], 1e-5f) << k.what << " " << i;
        // The same collider is queried again with both settings changed. The distance is negated
        // before the offset comes off, so 8 becomes -9 and -2 becomes 1.
        g.layer.c.invert = 1;
        g.layer.c.surface_offset = 1.0f;
        float di = 0.0f, ni[3];
        ASSERT_EQ(LayerColliderDistance(g.layer.c, k.q, 0.0, &di, ni, C, gradient), 1) << k.what;
        EXPECT_NEAR(di, -k.distance - 1.0f, 1e-4f) << k.what;
        EXPECT_NEAR(ni[0], -k.normal[0], 1e-5f) << k.what;
    }
}

TEST(LayerColliderDistance, NoProbeNearTheBorderOrOutsideTheFarField)
{
    EdgeGrid g(0.0f);
    float d, n[3], C[9], gradient[3];
    // Taps 8 cells apart: the low border needs one spacing, the high two.
    const float low[3] = {7.5f, 20, 0}, high[3] = {48.5f, 20, 0};
    EXPECT_EQ(LayerColliderDistance(g.layer.c, low, 0.0, &d, n, C, gradient), 0);
    EXPECT_EQ(LayerColliderDistance(g.layer.c, high, 0.0, &d, n, C, gradient), 0);
    // A far field: outside it the layer is out of reach.
    g.grid.far_width = 16;
    // 16 cells of 4 span the same 64 units as the near grid, so x = 100 lies outside both.
    g.grid.far_height = 16;
    g.grid.far_cell_size = 4.0f;
    g.grid.far_data_offset = 0;
    const float outside[3] = {100, 20, 0};
    // -1 tells "certainly out of reach" apart from 0, "no sample here". ColliderStateAt turns both
    // into 0.
    EXPECT_EQ(LayerColliderDistance(g.layer.c, outside, 0.0, &d, n, C, gradient), -1);
    ColliderProbe probe;
    EXPECT_EQ(ColliderStateAt(g.layer.c, outside, 0.0, 1e6f, 1.0f, 0, &probe), 0);
    // Without grid data there is no sample at all.
    g.grid.data = nullptr;
    // The missing data is decided before the far field: the same point that gave -1 now gives 0.
    EXPECT_EQ(LayerColliderDistance(g.layer.c, outside, 0.0, &d, n, C, gradient), 0);
}

// --- Collider sets -------------------------------------------------------------------

struct SetFrame : ::testing::Test {
    // Must stay declared before the frame, whose initialiser takes this array; members are
    // initialised in the order of declaration.
    const int32_t steps[kEmitterSlots] = {1, 0, 0, 0};
    SimFrame frame{steps, nullptr, nullptr, 4, 3};
    WorldTransform identity{};
    // After a build its colliders hold pointers to the set's own samples, grid headers and
    // sequences, so it is used in place and passed by address.
    EmitterColliderSet set;
    const float vector[3] = {30, -5, 2};

    void SetUp() override
    {
        identity.x_axis[0] = identity.y_axis[1] = identity.z_axis[2] = 1.0f;
        FrameState& fs = *frame.fs;
        fs.collider_count = 3;
        // The values identify their origin: the radius is 10, 20 or 30 by record, and x is 100
        // times the record plus the sample index, so 102 can only be sample 2 of record 1.
        for (int32_t d = 0; d < 3; ++d) {
            fs.colliders[d].type = ColliderTypeSphere;
            fs.colliders[d].sphere_radius = 10.0f * float(d + 1);
            fs.colliders[d].track.count = 3;
            fs.colliders[d].track.start = 1.0;
            fs.colliders[d].track.interval = 0.01;
            for (int k = 0; k < 3; ++k) {
                fs.collider_samples[d][k] = IdentityTransform();
                fs.collider_samples[d][k].translation[0] = 100.0f * float(d) + float(k);
            }
        }
        // The frame's shared track has the timing of the colliders' own tracks, so time 1.01 means
        // sample 1 in either.
        fs.collider_track_samples = 3;
        fs.collider_track_start = 1.0;
        fs.collider_track_step = 0.01;
    }
};

TEST_F(SetFrame, TheMaskSelectsRecordsBelowTheCountOnly)
{
    // Selected records are packed from slot 0. 0xA asks for records 1 and 3, but only three exist,
    // so record 1 lands alone in slot 0 with radius 20. 0x5 skips record 1 and still gives a count
    // of 2.
    const struct {
        uint32_t mask;
        int32_t count;
        float first_radius;
    } cases[] = {
        {0u, 0, 0.0f}, {0xC0000000u, 0, 0.0f}, {0xAu, 1, 20.0f}, {0x7u, 3, 10.0f}, {0x5u, 2, 10.0f},
    };
    for (const auto& k : cases) {
        // The mask travels as a signed integer, so 0xC0000000 arrives negative and its top bits
        // must still select nothing.
        BuildEmitterColliderSet(*frame.fs, identity, 960, 540, nullptr, int32_t(k.mask), vector, &set);
        EXPECT_EQ(set.count, k.count) << k.mask;
        if (k.count > 0) {
            EXPECT_EQ(set.colliders[0].sphere_radius, k.first_radius) << k.mask;
        }
        EXPECT_EQ(set.flow_query, nullptr);
        EXPECT_EQ(set.flow_context, nullptr);
    }
}

TEST_F(SetFrame, AnIdentityWorldKeepsTheSamplesAndTheVector)
{
    const float grid_values[4] = {1, 2, 3, 4};
    const void* grids[kColliderRecords] = {nullptr, grid_values, nullptr, nullptr, nullptr};
    BuildEmitterColliderSet(*frame.fs, identity, 960, 540, grids, 0x3, vector, &set);
    ASSERT_EQ(set.count, 2);
    // An inactive world leaves the track empty, and the colliders below get no parent.
    EXPECT_EQ(set.world_track.count, 0);
    EXPECT_EQ(set.world_track.samples, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.emitter_vector[i], vector[i]);
    // The samples are the set's own copy, not the frame's array.
    EXPECT_EQ(set.colliders[1].track.samples, set.samples[1]);
    EXPECT_EQ(set.samples[1][2].translation[0], 102.0f);
    EXPECT_EQ(set.colliders[1].track.parent, nullptr);
    // The grid reference points at the set's copy when the data is there.
    EXPECT_EQ(set.colliders[0].grid, nullptr);
    ASSERT_EQ(set.colliders[1].grid, &set.grid_headers[1]);
    EXPECT_EQ(set.grid_headers[1].data, grid_values);
    EXPECT_EQ(set.colliders[1].sequence, nullptr);
    // Still 0 although the record's samples shift by 1 each step: the flag does not come from
    // comparing samples.
    EXPECT_EQ(set.moving[0], 0);
}

TEST_F(SetFrame, AWorldTransformCarriesSamplesAndVectorAndParentsAnimatedTracks)
{
    // The world turned by 90° about z and moved by (5, 6, 7).
    WorldTransform world = identity;
    world.active = 1;
    const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // x → y, y → −x
    for (int i = 0; i < 3; ++i) {
        world.x_axis[i] = axes[i];
        world.y_axis[i] = axes[3 + i];
        world.z_axis[i] = axes[6 + i];
        // Position and axes are equal at the open and close of the frame, so the world stands
        // still and one transform holds for every sample.
        world.position[i] = world.position_open[i] = world.position_close[i] = float(5 + i);
    }
    for (int i = 0; i < 9; ++i) world.axes_open[i] = world.axes_close[i] = axes[i];
    frame.fs->collider_animated[2] = 1;
    TransformSample* per_frame = ColliderFrameSamplesOf(frame.fs, 2);
    for (int s = 0; s < 4; ++s) per_frame[s] = IdentityTransform();

    // 0x6 puts record 1 in slot 0 and the animated record 2 in slot 1.
    BuildEmitterColliderSet(*frame.fs, world, 960, 540, nullptr, 0x6, vector, &set);
    ASSERT_EQ(set.count, 2);
    // T′ = pivot + W + R·(T − pivot): (101, 0, 0) − (960, 540, 0) = (−859, −540, 0) turns to (540, −859, 0).
    const TransformSample& s = set.samples[0][1];
    EXPECT_FLOAT_EQ(s.translation[0], 960 + 5 + 540);
    EXPECT_FLOAT_EQ(s.translation[1], 540 + 6 - 859);
    EXPECT_FLOAT_EQ(s.translation[2], 7);
    EXPECT_FLOAT_EQ(s.basis[1], -1.0f);  // B′ = R·B
    // The vector is only turned, not moved: (30, -5, 2) becomes (5, 30, 2) without the world's
    // position added.
    EXPECT_FLOAT_EQ(set.emitter_vector[0], 5.0f);
    EXPECT_FLOAT_EQ(set.emitter_vector[1], 30.0f);
    EXPECT_EQ(set.world_track.count, 3);
    EXPECT_EQ(set.world_track.interval, 0.01);
    // The animated record rides its per-frame samples inside the world's track.
    EXPECT_EQ(set.colliders[1].track.samples, per_frame);
    EXPECT_EQ(set.colliders[1].track.parent, &set.world_track);
    EXPECT_EQ(set.colliders[1].track.pivot[0], 960.0f);
    EXPECT_EQ(set.moving[1], 1);
    // This record's samples already contain the world transform, so a parent would repeat it.
    EXPECT_EQ(set.colliders[0].track.parent, nullptr);
}

TEST_F(SetFrame, ASequenceIsAssembledOverTheTrackArea)
{
    frame.fs->colliders[0].type = ColliderTypeLayer;
    frame.fs->collider_sequence[0] = 1;
    frame.fs->sequence_cell_size[0] = 2.5f;
    frame.fs->layer_grids[0].half_thickness = 3.0f;
    frame.fs->time_sample_start = 0.5;
    frame.fs->time_sample_interval = 1.0 / 24.0;
    // The map of frames to grids takes the place of record 0's track samples and overwrites those
    // written in SetUp. The set keeps a pointer to it, not a copy, so the frame state must outlive
    // the set.
    int32_t* grid_map = reinterpret_cast<int32_t*>(TrackSamplesAt(frame.fs, 0));
    grid_map[0] = 0;
    grid_map[1] = -1;
    grid_map[2] = 0;
    const float values[4] = {0, 0, 0, 0};
    const void* grids[kColliderRecords] = {values, nullptr, nullptr, nullptr, nullptr};
    BuildEmitterColliderSet(*frame.fs, identity, 960, 540, grids, 0x1, vector, &set);
    ASSERT_EQ(set.colliders[0].sequence, &set.sequences[0]);
    const DistanceSequence& q = set.sequences[0];
    EXPECT_EQ(q.frame_count, 3);
    EXPECT_EQ(q.frame_grid, grid_map);
    EXPECT_EQ(q.frame_grid[1], -1);
    EXPECT_EQ(q.values, values);
    EXPECT_EQ(q.gradient_step, 2.5f);
    EXPECT_EQ(q.half_thickness, 3.0f);
    // The sequence runs on the frame's time samples, starting at 0.5, and not on the collider
    // track that starts at 1.0.
    EXPECT_EQ(q.start_time, 0.5);
    EXPECT_EQ(set.moving[0], 1);
    // Without the grid buffer there is neither grid nor sequence.
    BuildEmitterColliderSet(*frame.fs, identity, 960, 540, nullptr, 0x1, vector, &set);
    EXPECT_EQ(set.colliders[0].sequence, nullptr);
    EXPECT_EQ(set.colliders[0].grid, nullptr);
}

TEST_F(SetFrame, TheCallbackAnswersForTheSetsColliders)
{
    BuildEmitterColliderSet(*frame.fs, identity, 960, 540, nullptr, 0x1, vector, &set);
    ColliderProbe probe;
    const float near[3] = {1, 15, 0};
    EXPECT_EQ(ColliderDistanceCallback(&set, 0, near, 1.01f, 1.0f, &probe), 1);
    EXPECT_EQ(probe.kind, ColliderProbeSphere);
    // The time is a float against a track kept in doubles, so it misses the sample by a tiny
    // fraction of a step; hence the tolerance.
    EXPECT_NEAR(probe.center[0], 1.0f, 1e-4f);  // the frame-time sample
    // The set holds one collider, so index 1 is the first past the end. A refused index also
    // resets the probe, as the kind of 0 below shows, and the sphere's earlier answer cannot be
    // mistaken for a new one.
    EXPECT_EQ(ColliderDistanceCallback(&set, 1, near, 1.01f, 1.0f, &probe), 0);
    EXPECT_EQ(ColliderDistanceCallback(&set, -1, near, 1.01f, 1.0f, &probe), 0);
    EXPECT_EQ(probe.kind, 0);
}

TEST_F(SetFrame, TheFlowTurnsAroundTheSetsColliders)
{
    // Sphere of radius 10 about (1, 0, 0) at time 1.01, reach 150.
    BuildEmitterColliderSet(*frame.fs, identity, 960, 540, nullptr, 0x1, vector, &set);
    const ColliderQuery query{ColliderDistanceCallback, &set, set.count, 150.0f};
    // At x = -12 the surface is 13 - 10 = 3 away, a fraction 3 / 150 = 0.02 of the reach, which
    // leaves 100 × 1.8745 × 0.02, about 3.75, of the inflow. At x = -200 it is 191 away, past the
    // reach of 150.
    const struct {
        float x;
        float flow;
        float expected;
    } cases[] = {
        {-12.0f, 100.0f, 100.0f * (1.875f - 1.25f * 0.0004f) * 0.02f},  // 3 off the surface, flowing in
        {-12.0f, -100.0f, -100.0f},                                     // flowing away: untouched
        {-200.0f, 100.0f, 100.0f},                                      // beyond the reach
    };
    for (const auto& c : cases) {
        const float p[3] = {c.x, 0, 0};
        // The flow is changed in place, so each row starts with a fresh vector.
        float v[3] = {c.flow, 0, 0};
        FlowAroundColliders(&query, p, 1.01f, v);
        EXPECT_NEAR(v[0], c.expected, 0.05f) << c.x << " " << c.flow;
    }
    // A Curl sample inside the sphere is pushed out along its radius.
    const float inside[3] = {1, 5, 0};
    float v[3] = {0, 0, 0};
    PushFlowOutOfColliders(&query, inside, 1.01f, nullptr, 40.0f, v);
    EXPECT_NEAR(v[1], 40.0f, 1e-3f);
}

}  // namespace
