/*
 * Maps each output pixel back through the middle camera sample to a point on a plane at the
 * pivot's depth, samples the fluid callback or the displacement field there, and writes the vector
 * as an opaque colour. The pivot, the inverted view matrix and the Legacy phases are worked out
 * once, before the row loop, and only read inside it. No pixel depends on another.
 */
#include "render/flow_preview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "flow/flow_sample.h"
#include "flow/legacy_displacement.h"
#include "render/pixel_traits.h"

namespace {

// A coded channel in 0..1; NaN gives 0.
float CodeChannel(float s, float k)
{
    const float c = s * k + 0.5f;
    // The test is negated because NaN fails every comparison: written as c <= 0, it would let NaN
    // reach the next line and come out as 1.
    if (!(c > 0.0f)) return 0.0f;
    return c < 1.0f ? c : 1.0f;
}

// An opaque pixel of the coded channels, at the depth of the world (8 bits
// for an unknown depth).
void WritePixel(void* row, A_long x, int16_t bit_depth, const float rgb[3])
{
    // The lambda's pointer argument only carries the pixel type and is never dereferenced.
    WithPixelType(PixelDepthOr8(bit_depth), [&](auto* type) {
        using P = std::remove_pointer_t<decltype(type)>;
        using T = PixelTraits<P>;
        static_cast<P*>(row)[x] =
            P{typename T::Channel(T::kFull), T::FromFloat(rgb[0]), T::FromFloat(rgb[1]), T::FromFloat(rgb[2])};
    });
}

// The pivot of the sampling plane: the first emitter's position at the
// frame's step, or the composition centre at z 0.
void PreviewPivot(const FrameState& frame, float cx, float cy, float pivot[3])
{
    pivot[0] = cx;
    pivot[1] = cy;
    pivot[2] = 0.0f;
    const EmitterSummary& first = frame.emitters[0];
    if (!first.active || first.step_count < 1) return;
    const double step = frame.time_step > 0 ? std::floor(frame.frame_time / double(frame.time_step)) : 0.0;
    // Holds the pivot on the first or last record outside the emitter's steps: with first_step 10
    // and step_count 5, step 20 gives 10, clamped to 4. Clamping before the cast keeps a negative
    // index from becoming a huge size_t.
    const double index = std::clamp(step - double(first.first_step), 0.0, double(first.step_count - 1));
    const EmitterStepRecord& record = EmitterStepRecordsOf(&frame, 0)[size_t(index)];
    for (int a = 0; a < 3; ++a) pivot[a] = record.position[a];
}

}  // namespace

void RenderFieldPreview(const FrameState& frame, const FlowFieldBlock& block, const CameraRecord* cameras,
                        PF_EffectWorld* output, int16_t bit_depth, int32_t origin_x, int32_t origin_y,
                        const FieldPreviewFluid* fluid, const float added[3], float colour_scale)
{
    if (!output || !output->data || output->height < 1) return;

    // A downsample factor that is not positive counts as 1, so no pixel is
    // divided by zero.
    const float ds_x = frame.downsample_x > 0.0f ? frame.downsample_x : 1.0f;
    const float ds_y = frame.downsample_y > 0.0f ? frame.downsample_y : 1.0f;
    const float cx = float(output->width) / (2.0f * ds_x);
    const float cy = float(output->height) / (2.0f * ds_y);
    static const CameraRecord kNoCamera{};
    const CameraRecord& camera =
        cameras && frame.camera_sample_count >= 1 ? cameras[frame.camera_sample_count / 2] : kNoCamera;

    float pivot[3];
    PreviewPivot(frame, cx, cy, pivot);
    const ViewPoint view = TransformToView(camera, cx, cy, pivot[0], pivot[1], pivot[2]);
    const float depth = view.z > 1.0f ? view.z : view.zoom;
    // Undoes the perspective: at depth 1600 and zoom 800, a pixel 100 from the view centre lies
    // 200 units off the axis.
    const float ratio = view.zoom != 0.0f ? depth / view.zoom : 1.0f;

    double inverse[16];
    // `inverse` may be read only when this is true; an invalid camera or a singular view takes the
    // fixed mapping instead.
    const bool through_camera = camera.valid && InvertMatrix4(camera.view, inverse);

    LegacyPhases phases{};
    LegacyDisplacementPhases(frame.seed, &phases);

    // A strength of 50 gives k = 0.01, so components of -50, 0 and 50 code as 0, 0.5 and 1.
    const float k = fluid ? colour_scale : block.strength > 0.0f ? 0.5f / block.strength : 0.0f;
    const float t = frame.time_scale != 0.0 ? float(frame.frame_time / frame.time_scale) : 0.0f;
    const float zero[3] = {0.0f, 0.0f, 0.0f};

    for (A_long i = 0; i < output->height; ++i) {
        void* row = WorldRow<char>(*output, i);
        // Samples at pixel centres: row 0 with origin 0 and a downsample factor of 0.5 gives y =
        // 1.
        const float y = (float(i) + 0.5f + float(origin_y)) / ds_y;
        const float v = (y - view.centre_y) * ratio;
        for (A_long j = 0; j < output->width; ++j) {
            const float x = (float(j) + 0.5f + float(origin_x)) / ds_x;
            const float u = (x - view.centre_x) * ratio;

            // The world point of (u, v, depth) in camera space.
            float w[3];
            if (through_camera) {
                double r[4];
                for (int c = 0; c < 4; ++c) {
                    // Row-vector convention: the translation sits in elements 12 to 14.
                    r[c] = u * inverse[c] + v * inverse[4 + c] + depth * inverse[8 + c] + inverse[12 + c];
                }
                const double h = r[3] != 0.0 ? r[3] : 1.0;
                for (int c = 0; c < 3; ++c) w[c] = float(r[c] / h);
            } else {
                w[0] = u + cx;
                w[1] = v + cy;
                // A depth equal to kDefaultCameraDistance lands on z 0.
                w[2] = depth - kDefaultCameraDistance;
            }

            float s[3] = {0.0f, 0.0f, 0.0f};
            if (fluid) {
                if (frame.fluid_stepped && fluid->velocity) fluid->velocity(fluid->context, w, t, s);
                if (added) {
                    for (int c = 0; c < 3; ++c) s[c] += added[c];
                }
            } else if (k != 0.0f) {
                if (block.model == FlowModelLegacy) {
                    LegacySineDisplacement(frame.legacy_strength, frame.legacy_scale, frame.legacy_evolution,
                                           frame.legacy_detail, phases, w, zero, t, s, nullptr);
                } else {
                    SampleFlowField(block.field, w, t, zero, nullptr, 0.0f, nullptr, s);
                }
            }
            const float rgb[3] = {CodeChannel(s[0], k), CodeChannel(s[1], k), CodeChannel(s[2], k)};
            WritePixel(row, j, bit_depth, rgb);
        }
    }
}
