// Lighting terms, the depth sort, one composition light as a shading light,
// and the gather of a composition's lights from the headless host's project
// (the effect's own layer given by a stand-in PF Interface suite).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "headless/host.h"
#include "scene/frame_state.h"
#include "scene/shading_lights.h"

namespace {

// Value-initialised and on the heap. A new frame for each table row keeps light counts, shadow
// slots and summed ambient from carrying over, since AddCompositionLight appends to whatever the
// frame already holds.
std::unique_ptr<FrameState> NewFrame() { return std::make_unique<FrameState>(); }

// Percentages become fractions with different limits. Ambient and diffuse are floored at 0 but may
// exceed 1 (250 gives 2.5), while directionality, scatter and shadow stay within 0 to 1. The
// scatter term is 0.45 times the clamped scatter fraction: 40 gives 0.4 and then 0.18, and 300
// gives 1.0 and then 0.45. Backgrounds 2 and 3 pass through; 0 and 7 both become 1.
TEST(LightingTerms, FractionsClampedAndBackground)
{
    struct Case {
        const char* name;
        LightingValues values;
        float ambient, diffuse, directionality, scatter, scatter_term, shadow;
        int32_t background;
    } cases[] = {
        {"in range", {20, 80, 50, 40, 30, 2}, 0.2f, 0.8f, 0.5f, 0.4f, 0.18f, 0.3f, 2},
        {"above range", {250, 150, 150, 300, 200, 3}, 2.5f, 1.5f, 1.0f, 1.0f, 0.45f, 1.0f, 3},
        {"below range and an unknown background", {-50, -1, -10, -10, -10, 7}, 0, 0, 0, 0, 0, 0, 1},
        {"background 0", {0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fs = NewFrame();
        FillLightingTerms(c.values, fs.get());
        EXPECT_FLOAT_EQ(fs->ambient, c.ambient);
        EXPECT_FLOAT_EQ(fs->diffuse, c.diffuse);
        EXPECT_FLOAT_EQ(fs->directionality, c.directionality);
        EXPECT_FLOAT_EQ(fs->light_scatter, c.scatter);
        EXPECT_FLOAT_EQ(fs->scatter_term, c.scatter_term);
        EXPECT_FLOAT_EQ(fs->shadow_strength, c.shadow);
        EXPECT_EQ(fs->background, c.background);
    }
    // Both arguments have to be non-zero; either one at zero turns self-shadows off.
    EXPECT_TRUE(SelfShadowsWanted(1, 10));
    EXPECT_FALSE(SelfShadowsWanted(0, 10));
    EXPECT_FALSE(SelfShadowsWanted(1, 0));
}

// A sort is needed when a present look blends Normal, or when two present looks blend differently.
// Several looks sharing one non-Normal mode need none, wherever the gaps between them fall.
TEST(DepthSort, NormalBlendOrMixedBlendsOfPresentLooks)
{
    // Blend modes of looks 0..3; 0 marks a look that is not present.
    struct Case {
        const char* name;
        int32_t blends[4];
        uint8_t sort;
    } cases[] = {
        {"no look present", {0, 0, 0, 0}, 0},
        {"one Add look", {2, 0, 0, 0}, 0},
        {"one Normal look", {0, 0, 1, 0}, 1},
        {"two Add looks", {2, 2, 0, 0}, 0},
        {"Add then Screen", {2, 3, 0, 0}, 1},
        {"Screen, a gap, Screen", {3, 0, 0, 3}, 0},
        {"Add, a gap, Screen", {2, 0, 3, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto looks = std::make_unique<LookBlock[]>(4);
        for (int i = 0; i < 4; ++i) {
            looks[i] = LookBlock{};
            looks[i].texture.present = c.blends[i] != 0;
            // An absent look is deliberately given Normal, the mode that forces a sort by itself.
            // The rows expecting 0 therefore fail if DepthSortNeeded reads a blend mode without
            // checking that the texture is present.
            looks[i].blend_mode = c.blends[i] != 0 ? c.blends[i] : LookBlendNormal;
        }
        EXPECT_EQ(DepthSortNeeded(looks.get()), c.sort);
    }
}

// --- One composition light ------------------------------------------------------------------

CompLightValues Light(int32_t host_type)
{
    CompLightValues v{};
    v.host_light_type = host_type;
    // Steps of 5 walk the diagonal of the 4x4 matrix (0, 5, 10, 15), giving an identity. Elements
    // 8 to 10 are then the z row that sets the light's direction, and 12 to 14 hold its position.
    for (int k = 0; k < 4; ++k) v.layer_to_world[k * 5] = 1.0;
    v.layer_to_world[12] = 100;
    v.layer_to_world[13] = 200;
    v.layer_to_world[14] = -300;
    v.intensity = 100;
    v.colour[0] = v.colour[1] = v.colour[2] = 1.0;
    v.cone_angle = 90;
    return v;
}

// Colour is scaled by intensity as a percentage: green 0.5 at intensity 50 gives 0.25. A point
// light gets the cone cosines 1 and -1, which span the full range of directions. With shadows not
// allowed it takes no slot, so the index is -1 and the map kind stays Perspective.
TEST(CompositionLight, PointLightFromTheLayerMatrix)
{
    auto fs = NewFrame();
    CompLightValues v = Light(AEGP_LightType_POINT);
    v.layer_to_world[8] = 0;
    v.layer_to_world[9] = 0;
    v.layer_to_world[10] = -2;  // the z row, normalised
    v.intensity = 50;
    v.colour[0] = 1.0;
    v.colour[1] = 0.5;
    v.colour[2] = 0.0;
    ASSERT_TRUE(AddCompositionLight(v, false, fs.get()));
    ASSERT_EQ(fs->light_count, 1);
    const ShadingLight& l = fs->lights[0];
    EXPECT_EQ(l.type, ShadingLight_Point);
    EXPECT_FLOAT_EQ(l.position[0], 100.0f);
    EXPECT_FLOAT_EQ(l.position[2], -300.0f);
    EXPECT_FLOAT_EQ(l.direction[2], -1.0f);
    EXPECT_FLOAT_EQ(l.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(l.colour[1], 0.25f);
    EXPECT_FLOAT_EQ(l.colour[2], 0.0f);
    EXPECT_FLOAT_EQ(l.cone_inner_cos, 1.0f);
    EXPECT_FLOAT_EQ(l.cone_outer_cos, -1.0f);
    EXPECT_EQ(l.falloff, LightFalloff_None);
    EXPECT_EQ(l.shadow_index, -1);
    EXPECT_EQ(l.shadow_map_kind, ShadowMap_Perspective);
    EXPECT_FLOAT_EQ(l.shadow_spread, 0.0f);

    // Without a z row the light points along +z.
    CompLightValues flat = Light(AEGP_LightType_PARALLEL);
    // Clearing element 10 leaves the z row all zero, which has no length to normalise by, so the
    // fixed +z direction has to take over.
    flat.layer_to_world[10] = 0;
    ASSERT_TRUE(AddCompositionLight(flat, false, fs.get()));
    EXPECT_FLOAT_EQ(fs->lights[1].direction[0], 0.0f);
    EXPECT_FLOAT_EQ(fs->lights[1].direction[2], 1.0f);
    EXPECT_EQ(fs->lights[1].type, ShadingLight_Parallel);
}

// The outer cosine is that of half the cone angle, with the half angle held to pi. Feather pulls
// the inner angle towards the axis: 90 degrees at feather 50 gives an outer half angle of 45 and
// an inner one of 22.5, hence 0.9239. Feather above 100 counts as 100, putting the inner edge on
// the axis with cosine 1.
TEST(CompositionLight, SpotCones)
{
    struct Case {
        const char* name;
        double angle, feather;
        // The extent is 1.08 times the tangent of the half angle, so 45 degrees gives 1.08. The
        // cosine used for it is limited at both ends: at 400 degrees it is held to 0.02, giving
        // 1.08 * 49.99 = 53.9892, and at 0.5 degrees to 0.9999, giving 0.01527. Without the lower
        // limit a half angle of 90 degrees or more would have no usable tangent.
        float outer, inner, extent;
    } cases[] = {
        {"90 degrees, no feather", 90, 0, 0.70710678f, 0.70710678f, 1.08f},
        {"90 degrees, half feathered", 90, 50, 0.70710678f, 0.92387953f, 1.08f},
        {"400 degrees: half angle pi, feather 100", 400, 100, -1.0f, 1.0f, 53.9892f},
        {"so narrow the extent uses 0.9999", 0.5, 0, 0.99999048f, 0.99999048f, 0.0152747f},
        {"feather beyond 100 counts as 100", 60, 250, 0.8660254f, 1.0f, 0.6235383f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fs = NewFrame();
        CompLightValues v = Light(AEGP_LightType_SPOT);
        v.cone_angle = c.angle;
        v.cone_feather = c.feather;
        ASSERT_TRUE(AddCompositionLight(v, true, fs.get()));
        const ShadingLight& l = fs->lights[0];
        EXPECT_EQ(l.type, ShadingLight_Spot);
        EXPECT_NEAR(l.cone_outer_cos, c.outer, 1e-6);
        EXPECT_NEAR(l.cone_inner_cos, c.inner, 1e-6);
        EXPECT_EQ(l.shadow_map_kind, ShadowMap_Perspective);
        // The tolerance is relative because the expected extents run from about 0.015 to 54; one
        // absolute tolerance would be too loose for the narrow cone or too strict for the wide
        // one.
        EXPECT_NEAR(l.shadow_tan, c.extent, 1e-4 * c.extent);
    }
}

// Of the two types tried, only falloff type 2 gives smooth falloff; type 1 ends as None, and its
// radius of 40 is dropped to 0. Negative radius and negative diffusion both become 0. With a
// shadow slot, the map kind follows the light type: octahedral for a point light, orthographic for
// a parallel one.
TEST(CompositionLight, FalloffAndShadowDiffusion)
{
    auto fs = NewFrame();
    CompLightValues smooth = Light(AEGP_LightType_POINT);
    smooth.falloff_type = 2;
    smooth.falloff_radius = -5;
    smooth.falloff_distance = 300;
    smooth.shadow_diffusion = 12;
    ASSERT_TRUE(AddCompositionLight(smooth, true, fs.get()));
    EXPECT_EQ(fs->lights[0].falloff, LightFalloff_Smooth);
    EXPECT_FLOAT_EQ(fs->lights[0].falloff_radius, 0.0f);
    EXPECT_FLOAT_EQ(fs->lights[0].falloff_distance, 300.0f);
    EXPECT_FLOAT_EQ(fs->lights[0].shadow_spread, 12.0f);
    EXPECT_EQ(fs->lights[0].shadow_map_kind, ShadowMap_Octahedral);

    CompLightValues other = Light(AEGP_LightType_PARALLEL);
    other.falloff_type = 1;
    other.falloff_radius = 40;
    other.shadow_diffusion = -3;
    ASSERT_TRUE(AddCompositionLight(other, true, fs.get()));
    EXPECT_EQ(fs->lights[1].falloff, LightFalloff_None);
    EXPECT_FLOAT_EQ(fs->lights[1].falloff_radius, 0.0f);
    EXPECT_FLOAT_EQ(fs->lights[1].shadow_spread, 0.0f);
    EXPECT_EQ(fs->lights[1].shadow_map_kind, ShadowMap_Orthographic);
}

// Slots are handed out in the order lights are added, so the first four have a shadow index equal
// to their light index. The two limits are separate: running out of slots still lets a light
// shade, while running out of light places makes the call return false and leaves the count at 16.
TEST(CompositionLight, FourShadowSlotsAndSixteenLights)
{
    auto fs = NewFrame();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(AddCompositionLight(Light(AEGP_LightType_POINT), true, fs.get())) << i;
    EXPECT_EQ(fs->light_count, 16);
    EXPECT_EQ(fs->shadow_light_count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fs->lights[i].shadow_index, i);
    // The fifth shadow-capable light shades but casts no self-shadow.
    EXPECT_EQ(fs->lights[4].shadow_index, -1);
    // Without a slot, a point light keeps the default map kind rather than the octahedral one it
    // would get with shadows.
    EXPECT_EQ(fs->lights[4].shadow_map_kind, ShadowMap_Perspective);
    // A seventeenth finds no place.
    EXPECT_FALSE(AddCompositionLight(Light(AEGP_LightType_POINT), true, fs.get()));
    EXPECT_EQ(fs->light_count, 16);
}

// Ambient lights are accepted but take neither a light place nor a shadow slot; they add colour
// times intensity to one sum. Two at 50 percent with green 0.5 give 0.25 + 0.25 = 0.5. Types
// outside the handled ones return false and change no count.
TEST(CompositionLight, AmbientLightsAddUpAndOtherTypesAreSkipped)
{
    auto fs = NewFrame();
    CompLightValues ambient = Light(AEGP_LightType_AMBIENT);
    ambient.intensity = 50;
    ambient.colour[0] = 1.0;
    ambient.colour[1] = 0.5;
    ambient.colour[2] = 0.2;
    EXPECT_TRUE(AddCompositionLight(ambient, true, fs.get()));
    EXPECT_TRUE(AddCompositionLight(ambient, true, fs.get()));
    EXPECT_FLOAT_EQ(fs->comp_ambient[0], 1.0f);
    EXPECT_FLOAT_EQ(fs->comp_ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(fs->comp_ambient[2], 0.2f);
    EXPECT_EQ(fs->light_count, 0);
    EXPECT_EQ(fs->shadow_light_count, 0);
    EXPECT_FALSE(AddCompositionLight(Light(AEGP_LightType_NONE), true, fs.get()));
    EXPECT_FALSE(AddCompositionLight(Light(7), true, fs.get()));
    EXPECT_EQ(fs->light_count, 0);
}

// --- Gathering from the headless project ------------------------------------------------------

headless::Host* g_host = nullptr;

A_Err OwnLayer(PF_ProgPtr, AEGP_LayerH* layer)
{
    *layer = reinterpret_cast<AEGP_LayerH>(g_host->project().EffectLayer());
    // A missing effect layer is reported as an error, so the caller never gets success together
    // with a null layer.
    return *layer ? 0 : 1;
}
// This entry and the two camera ones always fail. The gathers below still succeed, as the camera
// reaches them through record0 and not through this suite.
A_Err NoEffect(AEGP_PluginID, PF_ProgPtr, AEGP_EffectRefH*) { return 1; }
// Layer time is passed on unchanged as composition time, so the time given to Gather is also the
// time at which lights are tested for being active.
A_Err SameTime(PF_ProgPtr, A_long t, A_u_long scale, A_Time* comp)
{
    *comp = {t, scale};
    return 0;
}
A_Err NoCamera(PF_ProgPtr, const A_Time*, AEGP_LayerH*) { return 1; }
A_Err NoMatrix(PF_ProgPtr, const A_Time*, A_Matrix4*, A_FpLong*, A_short*, A_short*) { return 1; }
// Filled by position, so the order has to match the suite's function pointers. The host is given
// its address, which static storage keeps valid for every test.
const AEGP_PFInterfaceSuite1 kOwnLayerInterface = {OwnLayer, NoEffect, SameTime, NoCamera, NoMatrix};

// Builds a composition holding one solid that carries the effect, plus a valid camera record. Each
// test adds its lights, calls Gather and reads the results from frame.
class LightGather : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = &host;
        host.suites().Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kOwnLayerInterface);
        comp = host.project().NewComposition("Comp", 640, 360, 24, 1, 10);
        headless::Layer* fx = host.project().AddSolid(comp, "Particles", 640, 360, PF_PixelFloat{1, 0, 0, 0});
        // Ties the effect to the solid; OwnLayer finds the layer through this link, and the gather
        // gets from that layer to the composition.
        host.project().effect().comp = comp;
        host.project().effect().layer = fx->id;
        record0.valid = 1;
        record0.zoom = 800;
        frame = NewFrame();
    }
    void TearDown() override { g_host = nullptr; }

    void Gather(uint8_t use_comp_lights, bool shadows)
    {
        // The holder lives only for this call, so it is already gone when a test checks afterwards
        // that suite acquires and releases balance.
        SuiteHolder suites(host.in_data().pica_basicP);
        // A_Time is a value over a scale, so 24/24 asks for the lights at one second.
        GatherShadingLights(suites, host.in_data().effect_ref, 1000, A_Time{24, 24}, use_comp_lights, shadows,
                            record0, frame.get());
    }

    headless::Host host;
    headless::Composition* comp = nullptr;
    CameraRecord record0{};
    std::unique_ptr<FrameState> frame;
};

// Three of the added layers must be passed over: "Off" has its video flag cleared, "Late" runs
// from 5 to 8 and is not active at one second, and the null is no light. The two that remain keep
// their order without gaps.
TEST_F(LightGather, LightsOfTheCompositionInIndexOrder)
{
    host.project().AddLight(comp, "Key", AEGP_LightType_SPOT);
    host.project().AddLight(comp, "Off", AEGP_LightType_POINT)->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    headless::Layer* late = host.project().AddLight(comp, "Late", AEGP_LightType_POINT);
    late->in_point = 5;
    late->out_point = 8;
    host.project().AddNull(comp, "Null");
    host.project().AddLight(comp, "Fill", AEGP_LightType_PARALLEL);

    Gather(1, false);
    EXPECT_TRUE(host.suites().Balanced());
    ASSERT_EQ(frame->light_count, 2);
    EXPECT_EQ(frame->lights[0].type, ShadingLight_Spot);
    EXPECT_EQ(frame->lights[1].type, ShadingLight_Parallel);
    // Streams the host does not give fall back to full intensity, white and a 90-degree cone.
    EXPECT_FLOAT_EQ(frame->lights[0].colour[0], 1.0f);
    EXPECT_NEAR(frame->lights[0].cone_outer_cos, std::cos(0.25 * 3.14159265358979), 1e-6);
    EXPECT_EQ(frame->shading_on, 1);
    EXPECT_EQ(frame->shadows_on, 0);
    EXPECT_EQ(frame->shadow_light_count, 0);
}

// Allowing shadows is not enough for shadows_on. The light claims its slot in both gathers, but
// the flag comes on only once the frame has a draw list handle and capacity.
TEST_F(LightGather, ShadowsNeedAShadowingLightAndADrawList)
{
    host.project().AddLight(comp, "Key", AEGP_LightType_POINT);
    Gather(1, true);
    EXPECT_EQ(frame->shading_on, 1);
    EXPECT_EQ(frame->shadow_light_count, 1);
    EXPECT_EQ(frame->shadows_on, 0);  // no draw list

    PF_Handle list = host.handles().New(16);
    frame->draw_list_handle = list;
    frame->draw_list_capacity = 1;
    Gather(1, true);
    EXPECT_EQ(frame->shadows_on, 1);
    EXPECT_EQ(frame->light_count, 1);  // a second gather starts afresh
    host.handles().Dispose(list);
}

// shading_on cannot be derived from light_count alone: an ambient light leaves the count at 0 and
// still has to switch shading on.
TEST_F(LightGather, AnAmbientLightAloneTurnsShadingOn)
{
    host.project().AddLight(comp, "Ambient", AEGP_LightType_AMBIENT);
    Gather(1, true);
    EXPECT_EQ(frame->shading_on, 1);
    EXPECT_EQ(frame->light_count, 0);
    EXPECT_FLOAT_EQ(frame->comp_ambient[0], 1.0f);
    EXPECT_EQ(frame->shadows_on, 0);
}

TEST_F(LightGather, AtMostSixteenLights)
{
    for (int i = 0; i < 18; ++i) host.project().AddLight(comp, "L" + std::to_string(i), AEGP_LightType_POINT);
    Gather(1, false);
    EXPECT_EQ(frame->light_count, 16);
}

// Either condition alone stops the gather. The second call asks for composition lights again, so
// the invalid camera record is the only thing left to block it. The acquire count of 0 shows that
// both checks come before the layer suite is touched.
TEST_F(LightGather, NothingWithoutCompLightsOrCamera)
{
    host.project().AddLight(comp, "Key", AEGP_LightType_POINT);
    Gather(0, true);
    EXPECT_EQ(frame->shading_on, 0);
    EXPECT_EQ(frame->light_count, 0);
    record0.valid = 0;
    Gather(1, true);
    EXPECT_EQ(frame->shading_on, 0);
    EXPECT_EQ(host.suites().Acquires(kAEGPLayerSuite), 0);
}

// A failure on one light drops only that light: "B" moves up to index 0 and no half-filled entry
// is left for "A". A failure to get the composition ends the whole gather, and the light from the
// previous gather must be cleared even on that early exit.
TEST_F(LightGather, HostErrorsSkipTheLayer)
{
    host.project().AddLight(comp, "A", AEGP_LightType_POINT);
    host.project().AddLight(comp, "B", AEGP_LightType_SPOT);
    host.failures().Fail("AEGP_GetLayerToWorldXform", 1, 0, 1);  // the first light's matrix
    Gather(1, false);
    ASSERT_EQ(frame->light_count, 1);
    EXPECT_EQ(frame->lights[0].type, ShadingLight_Spot);

    // Without the composition the gather ends with no lights and no error.
    host.failures().Fail("AEGP_GetLayerParentComp", 1);
    Gather(1, false);
    EXPECT_EQ(frame->light_count, 0);
    EXPECT_EQ(frame->shading_on, 0);
}

TEST_F(LightGather, RefusedLightSuiteSwitchesLightsAndShadowsOff)
{
    host.project().AddLight(comp, "Ambient", AEGP_LightType_AMBIENT);
    host.project().AddLight(comp, "Key", AEGP_LightType_POINT);
    host.suites().Refuse(kAEGPLightSuite);
    // Any non-null pointer will do here, and it must not be used as a real handle. With a draw
    // list apparently present, shadows_on can be 0 only because the light suite was refused.
    frame->draw_list_handle = reinterpret_cast<PF_Handle>(frame.get());
    frame->draw_list_capacity = 10;
    Gather(1, true);
    EXPECT_EQ(frame->shading_on, 0);
    EXPECT_EQ(frame->light_count, 0);
    EXPECT_EQ(frame->shadows_on, 0);
    EXPECT_EQ(frame->shadow_light_count, 0);
    // Suites acquired before the refused one still have to be released on this path.
    EXPECT_TRUE(host.suites().Balanced());
}

// Without this suite the effect's own layer cannot be found, and so neither can the composition
// whose lights are wanted. The gather has to end with shading off and with every acquired suite
// released.
TEST_F(LightGather, RefusedInterfaceSuiteSwitchesLightsOff)
{
    host.suites().Refuse(kAEGPPFInterfaceSuite);
    host.project().AddLight(comp, "Key", AEGP_LightType_POINT);
    Gather(1, true);
    EXPECT_EQ(frame->shading_on, 0);
    EXPECT_EQ(frame->light_count, 0);
    EXPECT_TRUE(host.suites().Balanced());
}

}  // namespace
