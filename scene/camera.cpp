/*
 * Turns world-space points into screen positions, sizes and blur radii, and supplies the matrix
 * inverse and Euler rotations used around that. LerpCameraRecords picks or blends a camera record
 * for a moment of the shutter. ProjectPoint moves a particle to time t, passes it through
 * TransformToView, then tests the depth and divides by it. A record's valid flag chooses between
 * the view matrix and the fixed perspective in both of the last two, so they have to agree on what
 * it means. The functions keep no state of their own and hand results back through return values
 * and output pointers.
 */
#include "scene/camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Determinant of the 3×3 minor of a row-major 4×4 matrix without one row and
// one column.
double Minor3(const double m[16], int skip_row, int skip_col)
{
    // The lists hold the three indices that survive: skipping row 1 gives rows {0, 2, 3}, so at(1,
    // 0) reads from row 2 of m.
    int rows[3], cols[3];
    for (int k = 0, r = 0; k < 4; ++k)
        if (k != skip_row) rows[r++] = k;
    for (int k = 0, c = 0; k < 4; ++k)
        if (k != skip_col) cols[c++] = k;
    auto at = [&](int r, int c) { return m[rows[r] * 4 + cols[c]]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

}  // namespace

bool InvertMatrix4(const double in[16], double out[16])
{
    // All sixteen cofactors are finished in a local array before out is written; this is what
    // allows in and out to be the same array.
    double cofactor[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double minor = Minor3(in, r, c);
            cofactor[r * 4 + c] = ((r + c) % 2 == 0) ? minor : -minor;
        }

    // Expanded along the first row.
    const double det = in[0] * cofactor[0] + in[1] * cofactor[1] + in[2] * cofactor[2] + in[3] * cofactor[3];
    // Only an exact zero is refused, so a small determinant still counts as invertible: scaling
    // three axes by 0.01 gives 1e-6 and passes.
    if (det == 0.0 || !std::isfinite(det)) return false;

    // The adjugate is the transposed cofactor matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = cofactor[c * 4 + r] / det;
    return true;
}

void EulerToBasis(float x_angle, float y_angle, float z_angle, float x_axis[3], float y_axis[3])
{
    const float cx = std::cos(x_angle), sx = std::sin(x_angle);
    const float cy = std::cos(y_angle), sy = std::sin(y_angle);
    const float cz = std::cos(z_angle), sz = std::sin(z_angle);
    // A y angle of 90° sends the x axis to (0, 0, −1), hence the minus sign on sy; a z angle of
    // 90° alone gives x (0, 1, 0) and y (−1, 0, 0).
    x_axis[0] = cz * cy;
    x_axis[1] = sz * cy;
    x_axis[2] = -sy;
    y_axis[0] = cz * sy * sx - sz * cx;
    y_axis[1] = sz * sy * sx + cz * cx;
    y_axis[2] = cy * sx;
}

void EulerToRotation(float x_angle, float y_angle, float z_angle, float basis[9])
{
    float x[3], y[3];
    EulerToBasis(x_angle, y_angle, z_angle, x, y);
    // x and y are perpendicular unit vectors, so the cross product needs no normalising. Zero
    // angles give (0, 0, 1).
    const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    for (int r = 0; r < 3; ++r) {
        basis[r * 3 + 0] = x[r];
        basis[r * 3 + 1] = y[r];
        basis[r * 3 + 2] = z[r];
    }
}

void LerpCameraRecords(const CameraRecord* records, int32_t count, float t, CameraRecord* out)
{
    if (!records || count < 1) {
        *out = CameraRecord{};
        return;
    }
    if (count < 2) {
        *out = records[0];
        return;
    }

    // NaN and negative fractions both mean the start of the span.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // With 5 records and t = 0.6, u is 2.4: records 2 and 3 are blended with f = 0.4.
    const float u = t * float(count - 1);
    // At t = 1 the floor would be the last index; holding i to count − 2 keeps records[i + 1] in
    // range, and f becomes 1, which yields the last record.
    const int32_t i = std::min(count - 2, int32_t(std::floor(u)));
    const CameraRecord& a = records[i];
    const CameraRecord& b = records[i + 1];

    // A record without a camera may be all zeros, and blending towards it would shrink the view
    // matrix, so a valid neighbour is taken whole.
    if (!a.valid || !b.valid) {
        *out = a.valid ? a : b;
        return;
    }

    const float f = u - float(i);
    const double fd = f;
    // The result is built in a local because a and b are references into records, which out may
    // point into.
    CameraRecord r{};
    for (int k = 0; k < 16; ++k) r.view[k] = a.view[k] + (b.view[k] - a.view[k]) * fd;
    r.zoom = a.zoom + (b.zoom - a.zoom) * fd;
    r.plane_width = a.plane_width + (b.plane_width - a.plane_width) * f;
    r.plane_height = a.plane_height + (b.plane_height - a.plane_height) * f;
    for (int k = 0; k < 3; ++k) r.position[k] = a.position[k] + (b.position[k] - a.position[k]) * f;
    r.valid = 1;
    *out = r;
}

ViewPoint TransformToView(const CameraRecord& camera, float cx, float cy, float px, float py, float pz)
{
    ViewPoint v{};
    if (!camera.valid) {
        v.x = px - cx;
        v.y = py - cy;
        // A point at z = 0 ends up at depth 800, where ProjectPoint's scale is 800 / 800 = 1 and
        // it lands on its own pixel.
        v.z = pz + kDefaultCameraDistance;
        v.zoom = kDefaultCameraDistance;
        v.centre_x = cx;
        v.centre_y = cy;
        v.camera = nullptr;
        return v;
    }

    // The row vector (p, 1) times the view matrix, in single precision.
    float m[16];
    for (int k = 0; k < 16; ++k) m[k] = float(camera.view[k]);
    float x = px * m[0] + py * m[4] + pz * m[8] + m[12];
    float y = px * m[1] + py * m[5] + pz * m[9] + m[13];
    float z = px * m[2] + py * m[6] + pz * m[10] + m[14];
    const float w = px * m[3] + py * m[7] + pz * m[11] + m[15];
    // w stays 1 for a matrix whose last column is (0, 0, 0, 1); the division matters only for
    // other matrices.
    if (w != 0.0f) {
        x /= w;
        y /= w;
        z /= w;
    }
    v.x = x;
    v.y = y;
    v.z = z;
    v.zoom = float(camera.zoom);
    v.centre_x = camera.plane_width / 2.0f;
    v.centre_y = camera.plane_height / 2.0f;
    // This points at the caller's record, so the ViewPoint must not be used after that record is
    // gone.
    v.camera = &camera;
    return v;
}

bool ProjectPoint(const ProjectionSettings& settings, const float half_acceleration[3], const CameraRecord& camera,
                  float cx, float cy, const float start[3], const float velocity[3], float size, float t,
                  float* screen_x, float* screen_y, float* screen_size, float* blur_radius, ViewPoint* view)
{
    const float t2 = t * t;
    float p[3];
    // The factor ½ is already inside half_acceleration. From 0 with velocity 3, half acceleration
    // 1 and t = 2, the result is 6 + 4 = 10.
    for (int k = 0; k < 3; ++k) p[k] = start[k] + velocity[k] * t + half_acceleration[k] * t2;
    const ViewPoint v = TransformToView(camera, cx, cy, p[0], p[1], p[2]);
    *blur_radius = 0.0f;

    const float d = v.z;
    if (camera.valid) {
        // Behind the eye (or not a number) or outside the depth range.
        if (!(d > 0.0f) || d < settings.near || d > settings.far) return false;
        // With zoom 1000 and depth 2000 the scale is 0.5: a point 100 units off the axis appears
        // 50 pixels from the centre.
        const float s = v.zoom / d;
        *screen_x = s * v.x + v.centre_x;
        *screen_y = s * v.y + v.centre_y;
        *screen_size = s * size;

        if (settings.dof_on) {
            // Thin-lens blur: focal length F = zoom·k, limited to B; a focus
            // not beyond the focal length blurs everything to the limit.
            const float R = settings.dof_aperture;
            const float f = settings.dof_focus;
            const float B = settings.dof_max_blur;
            // Zoom 1000 and k = 0.2 give F = 200. With f = 1000, R = 20 and d = 2000 the blur is
            // 1000 · 20 / 2000 · 200 / 800 = 2.5, and at d = f it is 0.
            const float F = v.zoom * settings.dof_blur;
            if (f - F <= 0.0f)
                *blur_radius = B;
            else
                *blur_radius = std::min(B, std::fabs(d - f) * R / d * F / (f - F));
        }
    } else {
        // The depth must exceed 1 here, not 0, which keeps the magnification below 800.
        if (!(d > 1.0f) || d < settings.near || d > settings.far) return false;
        const float s = kDefaultCameraDistance / d;
        *screen_x = s * v.x + cx;
        *screen_y = s * v.y + cy;
        *screen_size = s * size;
    }

    if (view) *view = v;
    return true;
}
