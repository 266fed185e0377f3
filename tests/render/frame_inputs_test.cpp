// The drawing code's input records filled from a real frame state and look
// block, as the render walk fills them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "render/lighting.h"
#include "render/render_walk.h"
#include "render/rods.h"
#include "render/shadow_maps.h"
#include "scene/frame_state.h"

namespace {

// Checks the records that the rod, lighting, shadow and look drawing code reads, each filled from
// a frame state and, for rods and looks, a look block. MakeFrame supplies a zeroed state with
// recognisable values, and each test overrides what it needs, runs the conversion functions and
// compares fields. The look test takes two steps in order: LookFrameInputsOf first, then
// BuildLookDrawContexts, which fills one context per look.
std::unique_ptr<FrameState> MakeFrame()
{
    auto frame = std::make_unique<FrameState>();
    std::memset(frame.get(), 0, sizeof(FrameState));
    FrameState& f = *frame;
    f.seed = 11;
    f.near = 2.0f;
    f.far = 900.0f;
    f.dof_on = 1;
    f.dof_aperture = 3.0f;
    f.dof_blur = 0.05f;
    f.dof_focus = 400.0f;
    f.dof_max_blur = 60.0f;
    f.downsample_x = 0.5f;
    f.downsample_y = 0.25f;
    f.ambient = 0.1f;
    f.diffuse = 0.9f;
    f.directionality = 0.7f;
    f.light_scatter = 0.4f;
    f.scatter_term = 0.18f;
    f.comp_ambient[0] = 0.01f;
    f.comp_ambient[1] = 0.02f;
    f.comp_ambient[2] = 0.03f;
    f.light_count = 2;
    f.shadow_light_count = 1;
    f.shadow_strength = 0.6f;
    // The twelve components run from 1 to 12 without repeats, so a mixed-up emitter or axis shows:
    // emitter 3, axis 1 gets 3 x 3 + 1 + 1 = 11, the value the shadow test expects.
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k) f.emitters[e].half_acceleration[k] = float(3 * e + k + 1);
    return frame;
}

TEST(FrameInputs, RodFrameAndLook)
{
    const auto frame = MakeFrame();
    const RodFrame f = RodFrameOf(*frame);
    EXPECT_EQ(f.seed, 11u);
    EXPECT_EQ(f.projection.near, 2.0f);
    EXPECT_EQ(f.projection.far, 900.0f);
    EXPECT_EQ(f.projection.dof_on, 1);
    EXPECT_EQ(f.projection.dof_max_blur, 60.0f);
    EXPECT_EQ(f.downsample_y, 0.25f);

    LookBlock look{};
    look.rod_segments = 6;
    look.rod_length_variation = 0.2f;
    look.rod_bend = 0.3f;
    look.rod_bend_variation = 0.4f;
    look.rod_bend_evolution = -1.5f;
    LookDrawContext context{};
    // The look block's own rod_length_factor stays 0, so 3.5 in the result can only have come from
    // the context.
    context.rod_length_factor = 3.5f;
    context.spin[2] = -2.0f;
    context.origin_x = -4;
    context.origin_y = 9;
    const RodLook l = RodLookOf(look, context);
    EXPECT_EQ(l.segments, 6);
    EXPECT_EQ(l.length_factor, 3.5f);
    EXPECT_EQ(l.bend_variation, 0.4f);
    EXPECT_EQ(l.bend_evolution, -1.5f);
    EXPECT_EQ(l.no_rotation, 0);
    EXPECT_EQ(l.spin[2], -2.0f);
    EXPECT_EQ(l.origin_x, -4);
    EXPECT_EQ(l.origin_y, 9);
}

TEST(FrameInputs, LightingAndShadows)
{
    const auto frame = MakeFrame();
    const LightingInputs in = LightingInputsOf(*frame);
    EXPECT_EQ(in.ambient, 0.1f);
    EXPECT_EQ(in.scatter, 0.4f);
    EXPECT_EQ(in.scatter_g, 0.18f);
    EXPECT_EQ(in.ambient_light_colour[2], 0.03f);
    EXPECT_EQ(in.light_count, 2);
    // This compares addresses: the record points at the frame's own light array, so the frame must
    // outlive it.
    EXPECT_EQ(in.lights, frame->lights);

    const ShadowInputs s = ShadowInputsOf(*frame);
    EXPECT_EQ(s.lights, frame->lights);
    EXPECT_EQ(s.light_count, 2);
    EXPECT_EQ(s.shadow_light_count, 1);
    EXPECT_EQ(s.shadow_strength, 0.6f);
    EXPECT_EQ(s.half_acceleration[3][1], 11.0f);
}

// Counts out of range in a damaged record never let the lighting or the
// shadow pass read past the light array.
TEST(FrameInputs, LightCountsKeptInRange)
{
    auto frame = MakeFrame();
    // One count is far too high and the other negative, so both limits are exercised: 1000 comes
    // back as ShadingLightsMax and -3 as 0.
    frame->light_count = 1000;
    frame->shadow_light_count = -3;
    EXPECT_EQ(LightingInputsOf(*frame).light_count, ShadingLightsMax);
    EXPECT_EQ(ShadowInputsOf(*frame).light_count, ShadingLightsMax);
    EXPECT_EQ(ShadowInputsOf(*frame).shadow_light_count, 0);
}

TEST(FrameInputs, LookContextsFromTheLookBlocks)
{
    auto frame = MakeFrame();
    frame->motion_blur = 1;
    frame->shutter_duration = 300.0;
    frame->camera_sample_count = 9;
    LookBlock& look = frame->looks[2];
    look.texture.shape = LookShapeRod;
    // With gradient_one_colour set, this solid colour must not be used: the expected red is 255,
    // from the first gradient key, not 10.
    look.colour[0] = 255;
    look.colour[1] = 10;
    look.colour[2] = 20;
    look.colour[3] = 30;
    look.colour_source = ColourGradientRandom;
    look.gradient_one_colour = 1;
    look.gradient.red[0] = 1.0f;
    look.gradient.green[0] = 0.5f;
    look.gradient.blue[0] = 0.0f;
    // Only the third spin component is set, so look 2 must report in-plane rotation, while look 0,
    // with no spin, reports no_rotation.
    look.spin[2] = 0.25f;
    look.rod_length_factor = 7.0f;
    frame->looks[1].texture.texture = 1;  // a texture layer without an atlas

    PF_EffectWorld world{};
    const LookFrameInputs inputs = LookFrameInputsOf(*frame, &world, 16, 3, 4, 200, 100);
    const float* atlases[4] = {nullptr, nullptr, nullptr, nullptr};
    LookDrawContext c[4];
    BuildLookDrawContexts(*frame, inputs, atlases, c);

    EXPECT_EQ(c[2].world, &world);
    EXPECT_EQ(c[2].bit_depth, 16);
    EXPECT_EQ(c[2].origin_y, 4);
    // The unequal downsample factors matter: swapped, they would give 400 and 100 instead of 200
    // and 200.
    EXPECT_EQ(c[2].centre_x, 200.0f);  // 200 / (2 x 0.5)
    EXPECT_EQ(c[2].centre_y, 200.0f);  // 100 / (2 x 0.25)
    EXPECT_EQ(c[2].rod, 1);
    EXPECT_EQ(c[2].rod_length_factor, 7.0f);
    EXPECT_EQ(c[2].colour8.red, 255);
    EXPECT_EQ(c[2].colour8.green, 128);
    EXPECT_EQ(c[2].colour16.green, 16384);
    EXPECT_EQ(c[2].colour_f.blue, 0.0f);
    EXPECT_EQ(c[2].no_rotation, 0);
    EXPECT_EQ(c[2].in_plane_rotation, 1);
    EXPECT_EQ(c[2].motion_blur, 1);
    EXPECT_EQ(c[2].blur_segments, 8);
    // All four atlases are null, but only a look that asks for a texture counts as missing one:
    // look 1 does, look 0 does not.
    EXPECT_EQ(c[1].texture_missing, 1);
    EXPECT_EQ(c[0].texture_missing, 0);
    EXPECT_EQ(c[0].no_rotation, 1);
}

}  // namespace
