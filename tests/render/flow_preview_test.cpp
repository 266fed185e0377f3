// The flow-field preview against pixels worked out by hand: the sampling
// plane through the pivot with and without a camera, the colour code at the
// three depths, and the mid-grey of a still field.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "flow/legacy_displacement.h"
#include "render/flow_preview.h"
#include "test_world.h"

namespace {

// A zero-filled frame state followed by room for four step records of the
// first emitter.
struct PreviewFrame {
    std::vector<uint64_t> storage;
    FrameState* frame;

    PreviewFrame()
        : storage((sizeof(FrameState) + 4 * sizeof(EmitterStepRecord)) / 8, 0),
          frame(reinterpret_cast<FrameState*>(storage.data()))
    {
        frame->downsample_x = 1.0f;
        frame->downsample_y = 1.0f;
        frame->time_scale = 24.0;
        frame->time_step = 1;
        frame->frame_time = 48.0;  // 2 s
        frame->fluid_stepped = 1;
        frame->emitters[0].step_records_offset = sizeof(FrameState);
    }
    EmitterStepRecord* Steps() { return EmitterStepRecordsOf(frame, 0); }
};

// The fluid's velocity is the world point itself; the time is recorded.
float g_time = -1.0f;
void VelocityIsThePoint(const void*, const float p[3], double time, float v[3])
{
    g_time = float(time);
    for (int a = 0; a < 3; ++a) v[a] = p[a];
}

// The float preview of the fluid, velocity = world point, scale 0.001:
// channel c of pixel (x, y) decodes back to the world point's coordinate.
std::vector<float> WorldPointAt(PreviewFrame& f, const CameraRecord* cameras, int x, int y, int width = 4,
                                int height = 2, int origin_x = 0)
{
    CanvasWorld<PF_PixelFloat> w(width, height);
    const FieldPreviewFluid fluid{VelocityIsThePoint, nullptr};
    RenderFieldPreview(*f.frame, f.frame->fluid_field, cameras, &w.world, 32, origin_x, 0, &fluid, nullptr, 0.001f);
    EXPECT_TRUE(w.BorderIntact());
    const PF_PixelFloat p = w.At(x, y);
    EXPECT_EQ(p.alpha, 1.0f);
    return {(p.red - 0.5f) / 0.001f, (p.green - 0.5f) / 0.001f, (p.blue - 0.5f) / 0.001f};
}

void ExpectPoint(const std::vector<float>& got, float x, float y, float z)
{
    EXPECT_NEAR(got[0], x, 1e-3);
    EXPECT_NEAR(got[1], y, 1e-3);
    EXPECT_NEAR(got[2], z, 1e-3);
}

TEST(FieldPreview, WithoutCameraThePlaneRunsThroughTheCompCentre)
{
    // 4 × 2 world: centre (2, 1), pivot (2, 1, 0), depth 800, ratio 1.
    PreviewFrame f;
    g_time = -1.0f;
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0), 0.5f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(g_time, 2.0f);
    ExpectPoint(WorldPointAt(f, nullptr, 3, 1), 3.5f, 1.5f, 0.0f);
    // The origin shifts the pixel centres.
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0, 4, 2, 10), 10.5f, 0.5f, 0.0f);
    // Downsampled by 2: pixel centres are two comp pixels apart, centre (1, 0.5).
    f.frame->downsample_x = 2.0f;
    f.frame->downsample_y = 2.0f;
    ExpectPoint(WorldPointAt(f, nullptr, 1, 0), 0.75f, 0.25f, 0.0f);
}

TEST(FieldPreview, ThePivotIsTheFirstEmittersPositionAtTheFrameStep)
{
    PreviewFrame f;
    EmitterSummary& e = f.frame->emitters[0];
    e.active = 1;
    e.first_step = 45;
    e.step_count = 4;
    // Frame step 48 − first step 45 = index 3.
    f.Steps()[3].position[0] = 2.0f;
    f.Steps()[3].position[1] = 1.0f;
    f.Steps()[3].position[2] = 30.0f;
    // Without a camera: the plane z = 30 (depth 830, ratio 830/800).
    const float r = 830.0f / 800.0f;
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0), 2.0f - 1.5f * r, 1.0f - 0.5f * r, 30.0f);

    // Steps beyond the window are held to the last one; an inactive emitter is not used.
    e.step_count = 2;
    f.Steps()[1].position[2] = -10.0f;
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0), 2.0f - 1.5f * 790.0f / 800.0f, 1.0f - 0.5f * 790.0f / 800.0f, -10.0f);
    e.active = 0;
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0), 0.5f, 0.5f, 0.0f);

    // A pivot 800 or more behind the fixed eye: depth = zoom, the plane z = 0.
    e.active = 1;
    f.Steps()[1].position[2] = -900.0f;
    ExpectPoint(WorldPointAt(f, nullptr, 0, 0), 0.5f, 0.5f, 0.0f);
}

TEST(FieldPreview, ThroughTheMiddleCameraSample)
{
    // Camera 400 in front of the comp, looking along +z, zoom 400, plane 4 × 2.
    CameraRecord cams[3] = {};
    CameraRecord& c = cams[1];
    for (int d = 0; d < 4; ++d) c.view[d * 5] = 1.0;
    c.view[12] = -2.0;
    c.view[13] = -1.0;
    c.view[14] = 400.0;
    c.zoom = 400.0;
    c.plane_width = 4.0f;
    c.plane_height = 2.0f;
    c.valid = 1;
    PreviewFrame f;
    f.frame->camera_sample_count = 3;  // sample 3 / 2 = 1
    ExpectPoint(WorldPointAt(f, cams, 0, 0), 0.5f, 0.5f, 0.0f);

    // A pivot 400 further away doubles the spread of the plane.
    EmitterSummary& e = f.frame->emitters[0];
    e.active = 1;
    e.first_step = 48;
    e.step_count = 1;
    f.Steps()[0].position[0] = 2.0f;
    f.Steps()[0].position[1] = 1.0f;
    f.Steps()[0].position[2] = 400.0f;
    ExpectPoint(WorldPointAt(f, cams, 0, 0), -1.0f, 0.0f, 400.0f);
}

TEST(FieldPreview, ColourCodeAtEachDepth)
{
    // Not stepped: the vector is the added flow alone, (1.2, −2.2, 10) × 0.1 + 0.5.
    PreviewFrame f;
    f.frame->fluid_stepped = 0;
    const FieldPreviewFluid fluid{VelocityIsThePoint, nullptr};
    const float added[3] = {1.2f, -2.2f, 10.0f};
    g_time = -1.0f;

    CanvasWorld<PF_Pixel8> w8(3, 2);
    RenderFieldPreview(*f.frame, f.frame->fluid_field, nullptr, &w8.world, 8, 0, 0, &fluid, added, 0.1f);
    EXPECT_EQ(g_time, -1.0f);  // the fluid was not asked
    EXPECT_EQ(w8.ChangedPixels(PF_Pixel8{255, 158, 71, 255}), 0);
    EXPECT_TRUE(w8.BorderIntact());

    CanvasWorld<PF_Pixel16> w16(3, 2);
    RenderFieldPreview(*f.frame, f.frame->fluid_field, nullptr, &w16.world, 16, 0, 0, &fluid, added, 0.1f);
    EXPECT_EQ(w16.ChangedPixels(PF_Pixel16{32768, 20316, 9175, 32768}), 0);

    // Any other depth is written as 8 bits.
    CanvasWorld<PF_Pixel8> wx(2, 2);
    RenderFieldPreview(*f.frame, f.frame->fluid_field, nullptr, &wx.world, 12, 0, 0, &fluid, added, 0.1f);
    EXPECT_EQ(wx.ChangedPixels(PF_Pixel8{255, 158, 71, 255}), 0);
}

TEST(FieldPreview, AStillDisplacementIsMidGreyWithFullAlpha)
{
    PreviewFrame f;
    f.frame->displacement_field.model = 2;
    f.frame->displacement_field.strength = 0.0f;
    CanvasWorld<PF_Pixel8> w8(5, 3);
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, &w8.world, 8, 0, 0, nullptr, nullptr, 0.0f);
    EXPECT_EQ(w8.ChangedPixels(PF_Pixel8{255, 128, 128, 128}), 0);
    CanvasWorld<PF_Pixel16> w16(5, 3);
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, &w16.world, 16, 0, 0, nullptr, nullptr, 0.0f);
    EXPECT_EQ(w16.ChangedPixels(PF_Pixel16{32768, 16384, 16384, 16384}), 0);
    CanvasWorld<PF_PixelFloat> wf(5, 3);
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, &wf.world, 32, 0, 0, nullptr, nullptr, 0.0f);
    EXPECT_EQ(wf.ChangedPixels(PF_PixelFloat{1.0f, 0.5f, 0.5f, 0.5f}), 0);
    EXPECT_TRUE(wf.BorderIntact());
}

TEST(FieldPreview, TheLegacyDisplacementSaturatesAtTwiceItsStrength)
{
    // Legacy, one octave: x is displaced by A·sin(2π·y/L + φ0). Colour scale 0.5 / strength.
    PreviewFrame f;
    FlowFieldBlock& block = f.frame->displacement_field;
    block.model = 1;
    block.strength = 4.0f;
    f.frame->legacy_strength = 4.0f;
    f.frame->legacy_scale = 100.0f;
    f.frame->legacy_detail = 1;
    f.frame->seed = 11;
    CanvasWorld<PF_PixelFloat> w(2, 2);
    RenderFieldPreview(*f.frame, block, nullptr, &w.world, 32, 0, 0, nullptr, nullptr, 0.0f);
    LegacyPhases phases{};
    LegacyDisplacementPhases(11, &phases);
    const float p[3] = {0.5f, 1.5f, 0.0f};  // pixel (0, 1) on the plane z = 0
    float d[3];
    const float zero[3] = {};
    LegacySineDisplacement(4.0f, 100.0f, 0.0f, 1, phases, p, zero, 2.0f, d, nullptr);
    EXPECT_NEAR(w.At(0, 1).red, d[0] * 0.125f + 0.5f, 1e-6);
    EXPECT_NEAR(w.At(0, 1).green, d[1] * 0.125f + 0.5f, 1e-6);
    // By hand: |d| ≤ 4 keeps every channel within 0.5 ± 0.5.
    EXPECT_NEAR(w.At(0, 1).red, 0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 1.5f / 100.0f + phases.phase[0]), 1e-5);
}

TEST(FieldPreview, NothingIsDrawnWithoutPixels)
{
    PreviewFrame f;
    PF_EffectWorld empty{};
    empty.width = 4;
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, &empty, 8, 0, 0, nullptr, nullptr, 0.0f);
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, nullptr, 8, 0, 0, nullptr, nullptr, 0.0f);
    CanvasWorld<PF_Pixel8> w(3, 1, PF_Pixel8{1, 2, 3, 4});
    w.world.height = 0;
    RenderFieldPreview(*f.frame, f.frame->displacement_field, nullptr, &w.world, 8, 0, 0, nullptr, nullptr, 0.0f);
    EXPECT_EQ(w.ChangedPixels(PF_Pixel8{1, 2, 3, 4}), 0);
}

}  // namespace
