// The drawing code's input records filled from a record with the frame
// state's field names, as the render walk fills them.
#include <gtest/gtest.h>

#include "render/lighting.h"
#include "render/rods.h"
#include "render/shadow_maps.h"

namespace {

struct FakeEmitter {
    float half_acceleration[3];
};

// The frame state's fields the drawing code reads, under their names.
struct FakeFrame {
    uint32_t seed = 11;
    float near = 2.0f, far = 900.0f;
    uint8_t dof_on = 1;
    float dof_aperture = 3.0f, dof_blur = 0.05f, dof_focus = 400.0f, dof_max_blur = 60.0f;
    float downsample_x = 0.5f, downsample_y = 0.25f;
    float ambient = 0.1f, diffuse = 0.9f, directionality = 0.7f, scatter = 0.4f, scatter_g = 0.18f;
    float ambient_light_colour[3] = {0.01f, 0.02f, 0.03f};
    int32_t shading_light_count = 2;
    ShadingLight shading_lights[ShadingLightsMax]{};
    int32_t shadow_light_count = 1;
    float shadow_strength = 0.6f;
    FakeEmitter emitters[4] = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}, {{10, 11, 12}}};
};

struct FakeLook {
    int32_t rod_segments = 6;
    float rod_length_variation = 0.2f, rod_bend = 0.3f, rod_bend_variation = 0.4f, rod_bend_evolution = -1.5f;
};

struct FakeContext {
    float rod_length_factor = 3.5f;
    uint8_t no_rotation = 0;
    float spin[3] = {0.0f, 1.0f, -2.0f};
    int32_t origin_x = -4, origin_y = 9;
};

TEST(FrameInputs, RodFrameAndLook)
{
    const FakeFrame frame;
    const RodFrame f = RodFrameOf(frame);
    EXPECT_EQ(f.seed, 11u);
    EXPECT_EQ(f.projection.near, 2.0f);
    EXPECT_EQ(f.projection.far, 900.0f);
    EXPECT_EQ(f.projection.dof_on, 1);
    EXPECT_EQ(f.projection.dof_max_blur, 60.0f);
    EXPECT_EQ(f.downsample_y, 0.25f);

    const RodLook l = RodLookOf(FakeLook{}, FakeContext{});
    EXPECT_EQ(l.segments, 6);
    EXPECT_EQ(l.length_factor, 3.5f);
    EXPECT_EQ(l.bend_evolution, -1.5f);
    EXPECT_EQ(l.no_rotation, 0);
    EXPECT_EQ(l.spin[2], -2.0f);
    EXPECT_EQ(l.origin_x, -4);
    EXPECT_EQ(l.origin_y, 9);
}

TEST(FrameInputs, LightingAndShadows)
{
    const FakeFrame frame;
    const LightingInputs in = LightingInputsOf(frame);
    EXPECT_EQ(in.ambient, 0.1f);
    EXPECT_EQ(in.scatter_g, 0.18f);
    EXPECT_EQ(in.ambient_light_colour[2], 0.03f);
    EXPECT_EQ(in.light_count, 2);
    EXPECT_EQ(in.lights, frame.shading_lights);

    const ShadowInputs s = ShadowInputsOf(frame);
    EXPECT_EQ(s.lights, frame.shading_lights);
    EXPECT_EQ(s.shadow_light_count, 1);
    EXPECT_EQ(s.shadow_strength, 0.6f);
    EXPECT_EQ(s.half_acceleration[3][1], 11.0f);
}

}  // namespace
