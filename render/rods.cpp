// Rod values, rod geometry and the rod's motion-blur sample count.
#include "render/rods.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/render_walk.h"
#include "scene/frame_state.h"
#include "sim/particle_identity.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Row vector times the 3x3 rotation part of a row-major 4x4 view matrix.
void TurnIntoCamera(const CameraRecord& camera, const float a[3], float out[3])
{
    const double* m = camera.view;
    for (int j = 0; j < 3; ++j) out[j] = float(a[0] * m[j] + a[1] * m[4 + j] + a[2] * m[8 + j]);
}

// Projects a camera-space point through the one projection function: an
// identity camera with the view point's zoom and projection centre. Depth of
// field only when the view point carries a camera.
struct RodProjector {
    CameraRecord camera{};
    ProjectionSettings settings{};
    float downsample_x, downsample_y;
    float origin_x, origin_y;

    RodProjector(const RodFrame& frame, const RodLook& look, const ViewPoint& view)
    {
        for (int k = 0; k < 16; k += 5) camera.view[k] = 1.0;
        camera.zoom = view.zoom;
        camera.plane_width = 2.0f * view.centre_x;
        camera.plane_height = 2.0f * view.centre_y;
        camera.valid = 1;
        settings = frame.projection;
        // The segment is already clipped to its depth window.
        settings.near = 0.0f;
        settings.far = std::numeric_limits<float>::infinity();
        settings.dof_on = (frame.projection.dof_on && view.camera != nullptr) ? 1 : 0;
        downsample_x = frame.downsample_x;
        downsample_y = frame.downsample_y;
        origin_x = float(look.origin_x);
        origin_y = float(look.origin_y);
    }

    // Output pixels, radius and blur of the end p.
    void Project(const float p[3], float size, float* x, float* y, float* radius, float* blur) const
    {
        static const float zero[3] = {0.0f, 0.0f, 0.0f};
        float sx = 0.0f, sy = 0.0f, ss = 0.0f, b = 0.0f;
        ProjectPoint(settings, zero, camera, 0.0f, 0.0f, p, zero, size, 0.0f, &sx, &sy, &ss, &b);
        *x = sx * downsample_x - origin_x;
        *y = sy * downsample_y - origin_y;
        *radius = ss * downsample_x;
        *blur = b * downsample_x;
    }
};

// Moves p along the segment p → q to depth z (q.z differs from p.z).
void MoveToDepth(float p[3], const float q[3], float z)
{
    const float t = (z - p[2]) / (q[2] - p[2]);
    p[0] += (q[0] - p[0]) * t;
    p[1] += (q[1] - p[1]) * t;
    p[2] = z;
}

// Clips the end p of a segment whose other end is q into [zn, zf]; false when
// the clip has no defined point.
bool ClipEnd(float p[3], const float q[3], float zn, float zf)
{
    if (p[2] >= zn && p[2] > zf) {
        if (!(q[2] < p[2])) return false;
        MoveToDepth(p, q, zf);
    } else if (p[2] < zn) {
        if (!(q[2] > p[2])) return false;
        MoveToDepth(p, q, zn);
    }
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

inline float Wave(float phase1, float phase2, float wave_a, float wave_b, float a, float ph)
{
    return 0.7f * std::sin(kTwoPi * (phase1 + wave_a * a + ph)) + 0.3f * std::sin(kTwoPi * (phase2 + wave_b * a + ph));
}

}  // namespace

RodFrame RodFrameOf(const FrameState& frame)
{
    return RodFrame{frame.seed, ProjectionSettingsOf(frame), frame.downsample_x, frame.downsample_y};
}

RodLook RodLookOf(const LookBlock& look, const LookDrawContext& context)
{
    RodLook r{};
    r.segments = look.rod_segments;
    r.length_factor = context.rod_length_factor;
    r.length_variation = look.rod_length_variation;
    r.bend = look.rod_bend;
    r.bend_variation = look.rod_bend_variation;
    r.bend_evolution = look.rod_bend_evolution;
    r.no_rotation = context.no_rotation;
    for (int k = 0; k < 3; ++k) r.spin[k] = context.spin[k];
    r.origin_x = context.origin_x;
    r.origin_y = context.origin_y;
    return r;
}

RodShape RodParameters(const RodFrame& frame, const RodLook& look, uint32_t particle_id, float size)
{
    auto u = [&](RandomStream stream) { return ParticleRandom(frame.seed, particle_id, stream); };
    RodShape r{};
    r.length = size * look.length_factor;
    if (look.length_variation > 0.0f) {
        r.length *= 1.0f + (2.0f * u(StreamRodLengthVariation) - 1.0f) * look.length_variation;
        if (r.length < 0.0f) r.length = 0.0f;
    }
    if (!(look.bend > 0.0f) || look.segments <= 1 || !(r.length > 0.0f)) return r;

    float b = 1.0f;
    if (look.bend_variation > 0.0f)
        b = std::max(0.0f, 1.0f + (2.0f * u(StreamRodBendVariation) - 1.0f) * look.bend_variation);
    r.bend = look.bend * 0.5f * r.length * b;
    r.wave_a = u(StreamRodWaveA) + 0.5f;
    r.wave_b = 1.5f * u(StreamRodWaveB) + 1.5f;
    r.phase_v1 = u(StreamRodPhaseV1);
    r.phase_v2 = u(StreamRodPhaseV2);
    r.phase_w1 = u(StreamRodPhaseW1);
    r.phase_w2 = u(StreamRodPhaseW2);
    return r;
}

bool BuildRodCapsules(const RodFrame& frame, const RodLook& look, const ViewPoint& centre, const RodShape& shape,
                      const float u_axis[3], const float v_axis[3], const float w_axis[3], bool face_camera,
                      float size, float tau, float weight, CapsuleStrip* strip)
{
    strip->segment_count = 0;
    strip->opacity = 0.0f;
    strip->max_blur = frame.projection.dof_on ? frame.projection.dof_max_blur : 0.0f;

    // Axes into camera space unless they already lie in the image plane.
    float u[3], v[3], w[3];
    if (!face_camera && centre.camera != nullptr) {
        TurnIntoCamera(*centre.camera, u_axis, u);
        TurnIntoCamera(*centre.camera, v_axis, v);
        TurnIntoCamera(*centre.camera, w_axis, w);
    } else {
        for (int k = 0; k < 3; ++k) {
            u[k] = u_axis[k];
            v[k] = v_axis[k];
            w[k] = w_axis[k];
        }
    }

    // Vertices along U, displaced along V and W by two waves when bent.
    const int m = std::clamp(int(look.segments), 1, CapsuleStripMaxSegments);
    float p[CapsuleStripMaxSegments + 1][3];
    const float c[3] = {centre.x, centre.y, centre.z};
    const float ph = tau * look.bend_evolution;
    for (int k = 0; k <= m; ++k) {
        const float a = float(k) / float(m) - 0.5f;
        float sv = 0.0f, sw = 0.0f;
        if (shape.bend > 0.0f) {
            sv = Wave(shape.phase_v1, shape.phase_v2, shape.wave_a, shape.wave_b, a, ph) * shape.bend;
            sw = Wave(shape.phase_w1, shape.phase_w2, shape.wave_a, shape.wave_b, a, ph) * shape.bend;
        }
        for (int j = 0; j < 3; ++j) p[k][j] = c[j] + u[j] * (a * shape.length) + v[j] * sv + w[j] * sw;
    }

    // Depth window. A window that is empty (Far below the near limit) keeps
    // nothing: no depth lies in it, and clipping into it has no answer.
    const float zn = std::max({0.001f, frame.projection.near, centre.zoom / 1024.0f});
    const float zf = frame.projection.far;
    if (!(zf >= zn)) return false;

    const RodProjector projector(frame, look, centre);
    int n = 0;
    for (int k = 0; k < m && n < CapsuleStripMaxSegments; ++k) {
        float a[3] = {p[k][0], p[k][1], p[k][2]};
        float b[3] = {p[k + 1][0], p[k + 1][1], p[k + 1][2]};
        if (!((a[2] >= zn || b[2] >= zn) && (a[2] <= zf || b[2] <= zf))) continue;
        if (!ClipEnd(a, b, zn, zf)) continue;
        if (!ClipEnd(b, a, zn, zf)) continue;
        projector.Project(a, size, &strip->x0[n], &strip->y0[n], &strip->radius0[n], &strip->blur0[n]);
        projector.Project(b, size, &strip->x1[n], &strip->y1[n], &strip->radius1[n], &strip->blur1[n]);
        ++n;
    }
    strip->segment_count = n;
    if (n == 0) return false;
    strip->opacity = weight;
    return true;
}

int MotionBlurSampleCount(const RodFrame& frame, const RodLook& look, const RodShape& shape, float size,
                          bool visible0, bool visible1, float x0, float y0, float s0, float x1, float y1, float s1,
                          float shutter_seconds)
{
    constexpr int kMaxSamples = 32;
    if (!visible0 || !visible1) return kMaxSamples;
    const float dx = frame.downsample_x, dy = frame.downsample_y;
    float travel = std::sqrt(((x1 - x0) * dx) * ((x1 - x0) * dx) + ((y1 - y0) * dy) * ((y1 - y0) * dy)) +
                   std::fabs(s1 - s0) * dx;
    const float sm = std::max(s0, s1);
    const float pixels_per_unit = size > 0.0f ? sm * dx / size : 0.0f;
    if (!look.no_rotation) {
        const float spin = std::max({std::fabs(look.spin[0]), std::fabs(look.spin[1]), std::fabs(look.spin[2])});
        travel += spin * shutter_seconds * (shape.length * 0.5f * pixels_per_unit + sm * dx);
    }
    if (shape.bend > 0.0f)
        travel += std::fabs(look.bend_evolution) * shutter_seconds * kTwoPi * shape.bend * pixels_per_unit;
    // An unknown travel (not a number) needs as many samples as an unseen end.
    if (!(travel <= float(kMaxSamples))) return kMaxSamples;
    return std::max(1, int(std::ceil(travel)));
}
