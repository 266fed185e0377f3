// Camera record and projection: the composition camera sampled per motion-blur
// sub-frame, its blend at any moment of the shutter, the projection of a
// particle's position with its depth-of-field blur, and the two small pieces of
// linear algebra the camera and the transforms share (the inverse of a 4×4
// matrix and the basis of three Euler angles).
//
// Without a usable camera every operation falls back to a fixed perspective:
// the eye at the composition centre 800 units towards −z, looking along +z,
// with an image plane 800 units away.
//
// Sections:
//   1. Records
//   2. Linear algebra
//   3. Camera blend and projection
//
// Host matrices use row vectors: a point is the row (x, y, z, 1) multiplied
// from the left, and the translation sits in the last row. Euler angles are in
// radians and turn first about x, then y, then z of the fixed frame:
// R = Rz·Ry·Rx.
#pragma once

#include <cstddef>
#include <cstdint>

// --- 1. Records --------------------------------------------------------------

// One sample of the composition camera, stored in the frame state's camera
// array. A zero-filled record is a well-formed record without a camera.
struct CameraRecord {
    double view[16];       // row-major, world → camera space; the inverse of the host's camera matrix
    double zoom;           // distance from the camera to the image plane, pixels
    float plane_width;     // image-plane size, pixels
    float plane_height;
    float position[3];     // the camera in the world (translation row of the host's camera matrix)
    uint8_t valid;         // 1 when read from the host; 0 selects the fixed perspective
};
static_assert(sizeof(CameraRecord) == 160);
static_assert(offsetof(CameraRecord, view) == 0);
static_assert(offsetof(CameraRecord, zoom) == 128);
static_assert(offsetof(CameraRecord, plane_width) == 136);
static_assert(offsetof(CameraRecord, plane_height) == 140);
static_assert(offsetof(CameraRecord, position) == 144);
static_assert(offsetof(CameraRecord, valid) == 156);

// A point in camera space with what is needed to put it on screen.
struct ViewPoint {
    float x, y, z;              // camera space; for the fixed perspective relative to the centre, 800 back
    float zoom;
    float centre_x, centre_y;   // the screen point the optical axis hits
    const CameraRecord* camera; // the record used, or null for the fixed perspective
};

// The frame's depth range and depth-of-field terms, as the frame state holds
// them (CAMERA group and camera depth-of-field settings).
struct ProjectionSettings {
    float near;            // "Near"
    float far;             // "Far"
    uint8_t dof_on;
    float dof_aperture;    // R: half the camera's aperture
    float dof_blur;        // k: the camera's blur level in percent / 1000
    float dof_focus;       // f: focus distance
    float dof_max_blur;    // B: the larger image-plane side; the blur limit
};

// Distance of the fixed perspective's eye and image plane from the composition.
constexpr float kDefaultCameraDistance = 800.0f;

// --- 2. Linear algebra -------------------------------------------------------

// The inverse of a row-major 4×4 matrix: the adjugate over the determinant, in
// double precision. Returns false, `out` untouched, when the determinant is 0
// (or not a finite number). `in` and `out` may be the same array.
bool InvertMatrix4(const double in[16], double out[16]);

// The first two columns of R = Rz·Ry·Rx: the rotated x and y axes. The third
// axis is their cross product x × y.
void EulerToBasis(float x_angle, float y_angle, float z_angle, float x_axis[3], float y_axis[3]);

// The full rotation R = Rz·Ry·Rx, row by row: its columns are EulerToBasis's
// two axes and their cross product.
void EulerToRotation(float x_angle, float y_angle, float z_angle, float basis[9]);

// --- 3. Camera blend and projection -------------------------------------------

// The camera at the fraction t (clamped to [0, 1]) of the span the `count`
// records cover. Two valid neighbours are blended entry by entry; otherwise
// the valid one of the two is copied (the second, possibly invalid, when
// neither is). No records gives the zero record (no camera).
void LerpCameraRecords(const CameraRecord* records, int32_t count, float t, CameraRecord* out);

// Takes the world point p into camera space, in single precision: through the
// record's view matrix (divided by w when w is not 0), or, without a camera,
// relative to the centre (cx, cy) and pushed back by 800.
ViewPoint TransformToView(const CameraRecord& camera, float cx, float cy, float px, float py, float pz);

// Projects start + velocity·t + half_acceleration·t² to the screen. Returns
// true when the point is visible (in front of the eye and within near..far),
// with its screen position, its projected size and, with depth of field on,
// its blur radius. The blur radius is always written (0 unless blurred); the
// other outputs and `view` (optional) only when the point is visible.
// Every blur radius of the renderer comes from this function.
bool ProjectPoint(const ProjectionSettings& settings, const float half_acceleration[3], const CameraRecord& camera,
                  float cx, float cy, const float start[3], const float velocity[3], float size, float t,
                  float* screen_x, float* screen_y, float* screen_size, float* blur_radius, ViewPoint* view = nullptr);

// The projection settings held by a frame state (any record with the frame
// state's field names).
template <class Frame>
ProjectionSettings ProjectionSettingsOf(const Frame& frame)
{
    return ProjectionSettings{frame.near,      frame.far,       frame.dof_on,      frame.dof_aperture,
                              frame.dof_blur,  frame.dof_focus, frame.dof_max_blur};
}

// ProjectPoint with the settings of a frame state.
template <class Frame>
bool ProjectPoint(const Frame& frame, const float half_acceleration[3], const CameraRecord& camera, float cx, float cy,
                  const float start[3], const float velocity[3], float size, float t, float* screen_x,
                  float* screen_y, float* screen_size, float* blur_radius, ViewPoint* view = nullptr)
{
    return ProjectPoint(ProjectionSettingsOf(frame), half_acceleration, camera, cx, cy, start, velocity, size, t,
                        screen_x, screen_y, screen_size, blur_radius, view);
}
