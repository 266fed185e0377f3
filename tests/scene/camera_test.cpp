// Camera records: matrix inversion, Euler bases, camera blending and the
// projection of particle positions with and without a composition camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "scene/camera.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// --- InvertMatrix4 -----------------------------------------------------------

void Multiply4(const double a[16], const double b[16], double out[16])
{
    // out is written while a and b are still being read, so it must not be either of them.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// The product is checked from both sides. The third matrix has a full last column, so the inverse
// can't assume the usual 0, 0, 0, 1 there, and the last mixes scales a million apart.
TEST(InvertMatrix4, RoundTripsGeneralMatrices)
{
    const double matrices[][16] = {
        {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 10, -20, 30, 1},
        {0.36, 0.48, -0.8, 0, -0.8, 0.6, 0, 0, 0.48, 0.64, 0.6, 0, 320, 240, -1500, 1},
        {1, 2, 3, 4, 0, 1, 5, 6, 7, 0, 1, 2, 3, 4, 0, 1},
        {1e-3, 0, 0, 0, 0, 1e3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    };
    for (const auto& m : matrices) {
        double inv[16], product[16];
        ASSERT_TRUE(InvertMatrix4(m, inv));
        Multiply4(m, inv, product);
        // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal.
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(product[k], (k % 5 == 0) ? 1.0 : 0.0, 1e-12) << k;
        Multiply4(inv, m, product);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(product[k], (k % 5 == 0) ? 1.0 : 0.0, 1e-12) << k;
    }
}

// The scales are powers of two, so the results are exact and can be compared without a tolerance.
// The translation is divided by the scale and negated: -10/2 = -5, 20/4 = 5, -32/8 = -4.
TEST(InvertMatrix4, ScaleAndTranslationInverseByHand)
{
    const double m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 10, -20, 32, 1};
    const double expected[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -5, 5, -4, 1};
    double inv[16];
    ASSERT_TRUE(InvertMatrix4(m, inv));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(inv[k], expected[k]) << k;

    // In place.
    double same[16];
    // Input and output are the same array here, so no input element may be overwritten while it is
    // still needed.
    std::memcpy(same, m, sizeof same);
    ASSERT_TRUE(InvertMatrix4(same, same));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(same[k], expected[k]) << k;
}

TEST(InvertMatrix4, SingularMatricesLeaveTheOutputUntouched)
{
    // Comparisons with NaN are false, so a plain test for a zero determinant would let such a
    // matrix through; it has to be refused as well.
    const double nan = std::nan("");
    const double singular[][16] = {
        {1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 5, 6, 7, 1},  // two equal rows
        {1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1},  // two parallel rows
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 0},  // no w
        {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    };
    for (const auto& m : singular) {
        double out[16];
        for (double& v : out) v = 42.0;
        EXPECT_FALSE(InvertMatrix4(m, out));
        for (double v : out) EXPECT_EQ(v, 42.0);
    }
}

// --- Euler bases -------------------------------------------------------------

struct EulerCase {
    // Angles in radians, and where the turned x and y axes must point. The third axis needs no
    // entry, as it follows from these two.
    float x, y, z;
    float x_axis[3], y_axis[3];
};

TEST(EulerToBasis, TurnsXFirstThenYThenZ)
{
    // A quarter turn sends axes onto axes, so the expected values can be worked out by hand. The
    // rows with two turns show up a wrong order: for {h, h, 0}, turning about y first would send x
    // to +y instead of -z.
    const float h = kPi / 2.0f;
    const EulerCase cases[] = {
        {0, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {0, 0, h, {0, 1, 0}, {-1, 0, 0}},
        {h, 0, 0, {1, 0, 0}, {0, 0, 1}},
        {0, h, 0, {0, 0, -1}, {0, 1, 0}},
        // R = Ry·Rx: x stays, then turns to −z; y goes to z, then to x.
        {h, h, 0, {0, 0, -1}, {1, 0, 0}},
        // R = Rz·Rx: y goes to z and stays there; x turns to y.
        {h, 0, h, {0, 1, 0}, {0, 0, 1}},
        // R = Rz·Ry: x to −z (kept by Rz); y turns to −x.
        {0, h, h, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const EulerCase& c : cases) {
        float x_axis[3], y_axis[3];
        EulerToBasis(c.x, c.y, c.z, x_axis, y_axis);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(x_axis[k], c.x_axis[k], 1e-6f) << c.x << " " << c.y << " " << c.z << " x axis " << k;
            EXPECT_NEAR(y_axis[k], c.y_axis[k], 1e-6f) << c.x << " " << c.y << " " << c.z << " y axis " << k;
        }
    }
}

// Row-major 3×3 product.
void Multiply3(const double a[9], const double b[9], double out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

TEST(EulerToRotation, EqualsRzRyRxOfElementaryRotations)
{
    const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {-2.5f, 0.7f, 0.1f}, {1.0f, 1.0f, 1.0f}};
    for (const auto& a : angles) {
        const double cx = std::cos(double(a[0])), sx = std::sin(double(a[0]));
        const double cy = std::cos(double(a[1])), sy = std::sin(double(a[1]));
        const double cz = std::cos(double(a[2])), sz = std::sin(double(a[2]));
        const double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
        const double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
        const double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
        double ryx[9], r[9];
        // The matrices act on column vectors, so the rightmost factor turns first: x, then y, then
        // z.
        Multiply3(ry, rx, ryx);
        Multiply3(rz, ryx, r);

        float basis[9];
        EulerToRotation(a[0], a[1], a[2], basis);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(basis[k], r[k], 1e-6) << k;

        float x_axis[3], y_axis[3];
        EulerToBasis(a[0], a[1], a[2], x_axis, y_axis);
        for (int k = 0; k < 3; ++k) {
            // The axes are the columns of the row-major matrix: x at 0, 3, 6 and y at 1, 4, 7.
            // Exact equality holds the two functions to the same results, not just close ones.
            EXPECT_EQ(basis[k * 3 + 0], x_axis[k]);
            EXPECT_EQ(basis[k * 3 + 1], y_axis[k]);
        }
    }
}

// --- Records -----------------------------------------------------------------

// A camera at `eye` with the given axes (rows of the host's camera matrix,
// row vectors), read as the host would give it.
CameraRecord MakeCamera(const float x_axis[3], const float y_axis[3], const float z_axis[3], const float eye[3],
                        double zoom, float width, float height)
{
    const double host[16] = {x_axis[0], x_axis[1], x_axis[2], 0, y_axis[0], y_axis[1], y_axis[2], 0,
                             z_axis[0], z_axis[1], z_axis[2], 0, eye[0],    eye[1],    eye[2],    1};
    CameraRecord c{};
    // The host's matrix takes camera space to the world; the record keeps the inverse, which takes
    // the world to camera space.
    EXPECT_TRUE(InvertMatrix4(host, c.view));
    c.zoom = zoom;
    c.plane_width = width;
    c.plane_height = height;
    for (int k = 0; k < 3; ++k) c.position[k] = eye[k];
    c.valid = 1;
    return c;
}

// The default camera of a 640×480 composition: at the centre, 1000 back,
// looking along +z.
CameraRecord CompositionCamera()
{
    // With a zoom of 1000 and the eye 1000 before z = 0, points at that depth are drawn at scale
    // 1. (320, 240) is half the plane's size, so the composition's centre maps to itself.
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, eye[3] = {320, 240, -1000};
    return MakeCamera(x, y, z, eye, 1000.0, 640.0f, 480.0f);
}

// Leaves the depth range out of play and depth of field off, so tests see the perspective alone.
ProjectionSettings WideRange()
{
    ProjectionSettings s{};
    s.near = 0.0f;
    s.far = 100000.0f;
    return s;
}

struct ProjectCase {
    float p[3];
    bool visible;
    float x, y, size;  // expected when visible; size of a point of size 10
};

// Projects points at rest at time 0. cx and cy are the picture centre of the fixed perspective;
// with a camera the centre comes from half its plane, and the camera tests pass 0 to show that
// these two are ignored.
void ExpectProjections(const ProjectionSettings& settings, const CameraRecord& camera, float cx, float cy,
                       const ProjectCase* cases, size_t count)
{
    const float zero[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const ProjectCase& c = cases[i];
        // The -1 marks what the call writes: for an invisible point x and size must keep it, while
        // blur is set to 0 in both cases.
        float x = -1, y = -1, size = -1, blur = -1;
        const bool visible = ProjectPoint(settings, zero, camera, cx, cy, c.p, zero, 10.0f, 0.0f, &x, &y, &size, &blur);
        EXPECT_EQ(visible, c.visible) << "point " << c.p[0] << "," << c.p[1] << "," << c.p[2];
        EXPECT_EQ(blur, 0.0f);
        if (c.visible) {
            EXPECT_NEAR(x, c.x, 1e-3f) << "point " << i;
            EXPECT_NEAR(y, c.y, 1e-3f) << "point " << i;
            EXPECT_NEAR(size, c.size, 1e-4f) << "point " << i;
        } else {
            EXPECT_EQ(x, -1.0f);
            EXPECT_EQ(size, -1.0f);
        }
    }
}

// The scale is 800/d with d = z + 800, applied to the offset from the centre. For (420, 240, 800),
// d = 1600 gives 1/2: x = 320 + 100/2 = 370 and size 10/2 = 5. A point at d = 2 is still drawn,
// one at d = 1 is not.
TEST(ProjectPoint, WithoutCameraUsesTheFixedPerspective)
{
    const CameraRecord none{};
    const ProjectCase cases[] = {
        // The centre at z = 0 is 800 from the eye: s = 1.
        {{320, 240, 0}, true, 320, 240, 10},
        {{420, 240, 800}, true, 370, 240, 5},      // d = 1600, s = 1/2
        {{320, 140, -400}, true, 320, 40, 20},     // d = 400, s = 2
        {{330, 240, -798}, true, 4320, 240, 4000},  // d = 2, s = 400
        {{320, 240, -799}, false, 0, 0, 0},        // d = 1
        {{320, 240, -900}, false, 0, 0, 0},        // behind the eye
    };
    ExpectProjections(WideRange(), none, 320.0f, 240.0f, cases, std::size(cases));
}

TEST(ProjectPoint, WithTheCompositionCamera)
{
    // The composition camera sees what the fixed perspective sees, at its own
    // distance of 1000.
    const CameraRecord camera = CompositionCamera();
    const ProjectCase cases[] = {
        {{320, 240, 0}, true, 320, 240, 10},
        {{420, 240, 1000}, true, 370, 240, 5},   // d = 2000
        {{320, 140, -500}, true, 320, 40, 20},   // d = 500
        {{320, 240, -1000}, false, 0, 0, 0},     // d = 0: at the eye
        {{320, 240, -1200}, false, 0, 0, 0},     // behind
    };
    ExpectProjections(WideRange(), camera, 0.0f, 0.0f, cases, std::size(cases));
}

TEST(ProjectPoint, WithATurnedCamera)
{
    // At (100, 0, 0) looking along world +x: its x axis is world −z, its y
    // axis world y. World (600, 10, 20) is (−20, 10, 500) in camera space.
    const float x[3] = {0, 0, -1}, y[3] = {0, 1, 0}, z[3] = {1, 0, 0}, eye[3] = {100, 0, 0};
    const CameraRecord camera = MakeCamera(x, y, z, eye, 1000.0, 640.0f, 480.0f);
    // The offset from the eye is (500, 10, 20), and its products with the three axes give the view
    // position. The scale is 1000/500 = 2, so the point lands at 320 - 40 = 280 and 240 + 20 =
    // 260.
    const ProjectCase cases[] = {
        {{600, 10, 20}, true, 280, 260, 20},  // s = 2
        {{-400, 10, 20}, false, 0, 0, 0},     // behind the camera
    };
    ExpectProjections(WideRange(), camera, 0.0f, 0.0f, cases, std::size(cases));

    const ViewPoint v = TransformToView(camera, 0.0f, 0.0f, 600, 10, 20);
    EXPECT_NEAR(v.x, -20.0f, 1e-4f);
    EXPECT_NEAR(v.y, 10.0f, 1e-4f);
    EXPECT_NEAR(v.z, 500.0f, 1e-4f);
    EXPECT_EQ(v.zoom, 1000.0f);
    EXPECT_EQ(v.centre_x, 320.0f);
    EXPECT_EQ(v.centre_y, 240.0f);
    // The view point refers to the caller's record instead of holding a copy, so the record must
    // outlive it.
    EXPECT_EQ(v.camera, &camera);
}

TEST(ProjectPoint, DepthRangeIncludesNearAndFar)
{
    ProjectionSettings settings{};
    settings.near = 500.0f;
    settings.far = 3000.0f;
    const CameraRecord camera = CompositionCamera();
    const ProjectCase with_camera[] = {
        {{320, 240, -500}, true, 320, 240, 20},   // d = 500, exactly near
        {{320, 240, 2000}, true, 320, 240, 10.0f / 3.0f},  // d = 3000, exactly far
        {{320, 240, -501}, false, 0, 0, 0},
        {{320, 240, 2001}, false, 0, 0, 0},
    };
    ExpectProjections(settings, camera, 0.0f, 0.0f, with_camera, std::size(with_camera));

    // The eye of the fixed perspective stands at z = -800 instead of -1000, so the same distances
    // lie 200 further along z: d = 500 at z = -300, with size 10 × 800/500 = 16.
    const ProjectCase without_camera[] = {
        {{320, 240, -300}, true, 320, 240, 16},  // d = 500
        {{320, 240, 2200}, true, 320, 240, 8.0f / 3.0f},  // d = 3000
        {{320, 240, -301}, false, 0, 0, 0},
        {{320, 240, 2201}, false, 0, 0, 0},
    };
    ExpectProjections(settings, CameraRecord{}, 320.0f, 240.0f, without_camera, std::size(without_camera));
}

TEST(ProjectPoint, FollowsTheBallisticPathAndReportsTheViewPoint)
{
    const ProjectionSettings settings = WideRange();
    // The acceleration comes in already halved, so the path is start + velocity·t +
    // half_acceleration·t²: y = 240 + 50 × 4 = 440.
    const float start[3] = {320, 240, 0}, velocity[3] = {100, 0, 0}, half_acceleration[3] = {0, 50, 0};
    float x, y, size, blur;
    ViewPoint v{};
    // t = 2: (320 + 200, 240 + 200, 0).
    ASSERT_TRUE(ProjectPoint(settings, half_acceleration, CameraRecord{}, 320.0f, 240.0f, start, velocity, 3.0f,
                             2.0f, &x, &y, &size, &blur, &v));
    EXPECT_FLOAT_EQ(x, 520.0f);
    EXPECT_FLOAT_EQ(y, 440.0f);
    EXPECT_FLOAT_EQ(size, 3.0f);
    EXPECT_EQ(v.x, 200.0f);
    EXPECT_EQ(v.y, 200.0f);
    EXPECT_EQ(v.z, 800.0f);
    EXPECT_EQ(v.zoom, 800.0f);
    EXPECT_EQ(v.centre_x, 320.0f);
    EXPECT_EQ(v.camera, nullptr);

    // Not visible: the view point is not written.
    const float behind[3] = {0, 0, -2000};
    ViewPoint untouched{};
    untouched.zoom = -5.0f;
    EXPECT_FALSE(ProjectPoint(settings, half_acceleration, CameraRecord{}, 320.0f, 240.0f, behind, velocity, 3.0f,
                              0.0f, &x, &y, &size, &blur, &untouched));
    EXPECT_EQ(untouched.zoom, -5.0f);
}

struct BlurCase {
    float depth;  // distance from the composition camera
    bool visible;
    float blur;
};

TEST(ProjectPoint, DepthOfFieldBlurIsTheThinLensRadius)
{
    // zoom 1000, k = 0.05: F = 50. Focus 2000, R = 10, limit B = 30:
    // radius = min(30, |d − 2000|·10/d·50/1950).
    ProjectionSettings settings = WideRange();
    settings.dof_on = 1;
    settings.dof_aperture = 10.0f;
    settings.dof_blur = 0.05f;
    settings.dof_focus = 2000.0f;
    settings.dof_max_blur = 30.0f;
    // At depth 1000 the factor before 50/1950 is 1000 × 10/1000 = 10 and the radius about 0.256.
    // At 100 it is 190 and the radius about 4.87, still below the limit of 30. The point behind
    // the camera gets blur 0 rather than keeping the -1.
    const BlurCase cases[] = {
        {2000, true, 0.0f},
        {1000, true, 10.0f * 50.0f / 1950.0f},
        {4000, true, 5.0f * 50.0f / 1950.0f},
        {100, true, 190.0f * 50.0f / 1950.0f},
        {-10, false, 0.0f},
    };
    const CameraRecord camera = CompositionCamera();
    const float zero[3] = {0, 0, 0};
    for (const BlurCase& c : cases) {
        const float p[3] = {320, 240, -1000 + c.depth};
        float x, y, size, blur = -1;
        EXPECT_EQ(ProjectPoint(settings, zero, camera, 0, 0, p, zero, 1.0f, 0.0f, &x, &y, &size, &blur), c.visible);
        EXPECT_NEAR(blur, c.blur, 1e-5f) << "depth " << c.depth;
    }

    // A wide aperture reaches the limit.
    settings.dof_aperture = 1000.0f;
    const float near_point[3] = {320, 240, -500};  // d = 500: 1500·1000/500·50/1950 ≈ 76.9
    float x, y, size, blur;
    ASSERT_TRUE(ProjectPoint(settings, zero, camera, 0, 0, near_point, zero, 1.0f, 0.0f, &x, &y, &size, &blur));
    EXPECT_EQ(blur, 30.0f);

    // A focus not beyond F gives every visible point the limit, even in focus.
    settings.dof_focus = 50.0f;
    // The divisor, focus minus F, is 0 here, so the formula can't be used; the point at depth 50
    // is in focus and still gets the limit.
    for (float depth : {50.0f, 1000.0f, 5000.0f}) {
        const float p[3] = {320, 240, -1000 + depth};
        ASSERT_TRUE(ProjectPoint(settings, zero, camera, 0, 0, p, zero, 1.0f, 0.0f, &x, &y, &size, &blur));
        EXPECT_EQ(blur, 30.0f) << depth;
    }

    // Without a camera there is no depth of field.
    const float centre[3] = {320, 240, 0};
    ASSERT_TRUE(ProjectPoint(settings, zero, CameraRecord{}, 320, 240, centre, zero, 1.0f, 0.0f, &x, &y, &size, &blur));
    EXPECT_EQ(blur, 0.0f);
}

TEST(ProjectPoint, ReadsTheSettingsOfAFrameState)
{
    // Any record with the frame state's field names.
    struct Frame {
        // ProjectPoint reads the settings by field name, so a type with just these fields will do,
        // in whatever order.
        uint8_t dof_on = 1;
        float dof_aperture = 10.0f, dof_blur = 0.05f, dof_focus = 2000.0f, dof_max_blur = 30.0f;
        float far = 1500.0f, near = 10.0f;
    } frame;
    const CameraRecord camera = CompositionCamera();
    const float zero[3] = {0, 0, 0};
    const float p[3] = {320, 240, 0};  // d = 1000
    float x, y, size, blur;
    ASSERT_TRUE(ProjectPoint(frame, zero, camera, 0, 0, p, zero, 1.0f, 0.0f, &x, &y, &size, &blur));
    EXPECT_NEAR(blur, 10.0f * 50.0f / 1950.0f, 1e-5f);
    frame.far = 999.0f;
    EXPECT_FALSE(ProjectPoint(frame, zero, camera, 0, 0, p, zero, 1.0f, 0.0f, &x, &y, &size, &blur));
}

// --- LerpCameraRecords -------------------------------------------------------

CameraRecord RecordWithZoom(double zoom, uint8_t valid)
{
    CameraRecord r{};
    // Apart from position[2] and the flag, the fields depend linearly on zoom, so a blend of two
    // records equals the record of the blended zoom. The matrix isn't a usable view.
    for (int k = 0; k < 16; ++k) r.view[k] = zoom + k;
    r.zoom = zoom;
    r.plane_width = float(zoom) * 2.0f;
    r.plane_height = float(zoom);
    r.position[0] = float(zoom);
    r.position[1] = -float(zoom);
    r.position[2] = 1.0f;
    r.valid = valid;
    return r;
}

TEST(LerpCameraRecords, BlendsNeighboursAcrossTheSpan)
{
    // t runs over the whole list: three records make two intervals, so 0.25 is halfway through the
    // first (150) and 0.75 halfway through the second (300). Values outside 0..1 are clamped, and
    // NaN gives the first record.
    const CameraRecord records[3] = {RecordWithZoom(100, 1), RecordWithZoom(200, 1), RecordWithZoom(400, 1)};
    const struct {
        float t;
        double zoom;
    } cases[] = {{0.0f, 100}, {0.25f, 150}, {0.5f, 200}, {0.75f, 300}, {1.0f, 400}, {-3.0f, 100}, {7.0f, 400},
                 {std::nanf(""), 100}};
    for (auto& c : cases) {
        CameraRecord out;
        LerpCameraRecords(records, 3, c.t, &out);
        EXPECT_EQ(out.valid, 1);
        EXPECT_DOUBLE_EQ(out.zoom, c.zoom) << c.t;
        for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(out.view[k], c.zoom + k) << c.t;
        EXPECT_FLOAT_EQ(out.plane_width, float(c.zoom) * 2.0f);
        EXPECT_FLOAT_EQ(out.plane_height, float(c.zoom));
        EXPECT_FLOAT_EQ(out.position[0], float(c.zoom));
        EXPECT_FLOAT_EQ(out.position[1], -float(c.zoom));
        EXPECT_FLOAT_EQ(out.position[2], 1.0f);
    }
}

TEST(LerpCameraRecords, SingleMissingAndInvalidRecords)
{
    CameraRecord out;
    const CameraRecord one = RecordWithZoom(123, 1);
    for (float t : {-1.0f, 0.3f, 5.0f}) {
        LerpCameraRecords(&one, 1, t, &out);
        // Compares all bytes: a single record comes through unchanged, whatever t is.
        EXPECT_EQ(std::memcmp(&out, &one, sizeof out), 0);
    }

    // An invalid first record: the valid second one, unblended.
    const CameraRecord mixed[2] = {RecordWithZoom(100, 0), RecordWithZoom(200, 1)};
    // Blending would give 110 here and 190 in the next case, so the whole values 200 and 100 show
    // that nothing of an invalid record is mixed in.
    LerpCameraRecords(mixed, 2, 0.1f, &out);
    EXPECT_EQ(out.zoom, 200.0);
    EXPECT_EQ(out.valid, 1);
    // A valid first and invalid second: the first.
    const CameraRecord mixed2[2] = {RecordWithZoom(100, 1), RecordWithZoom(200, 0)};
    LerpCameraRecords(mixed2, 2, 0.9f, &out);
    EXPECT_EQ(out.zoom, 100.0);
    // Both invalid: the second, still invalid.
    const CameraRecord neither[2] = {RecordWithZoom(100, 0), RecordWithZoom(200, 0)};
    LerpCameraRecords(neither, 2, 0.5f, &out);
    EXPECT_EQ(out.zoom, 200.0);
    EXPECT_EQ(out.valid, 0);

    // No records at all: no camera.
    out = one;
    LerpCameraRecords(&one, 0, 0.5f, &out);
    // out held a valid camera before the call, so a call that wrote nothing would be noticed.
    EXPECT_EQ(out.valid, 0);
    EXPECT_EQ(out.zoom, 0.0);
    // A null pointer counts as no records, even with a count of 3.
    LerpCameraRecords(nullptr, 3, 0.5f, &out);
    EXPECT_EQ(out.valid, 0);
}

}  // namespace
