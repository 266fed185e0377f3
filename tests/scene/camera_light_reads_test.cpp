// The effect camera and the composition's lights read through the headless
// host's project: the full answers, and what the effect does when the host
// refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "platform/aegp_stream_suites.h"
#include "scene/camera.h"
#include "scene/camera_reads.h"
#include "scene/comp_lights.h"

namespace {

using headless::Composition;
using headless::Layer;

// Builds one composition holding a solid, a camera and four kinds of light, on which the tests
// call the scene reads through the host's suites. The light reads take a layer handle directly and
// work at once; listing the lights and reading the effect's camera start from the effect itself,
// so they give nothing until PlaceEffect() has run.
class CameraLightReads : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        auto& p = host.project();
        comp = p.NewComposition("Main", 640, 360, 30, 1, 10);
        solid = p.AddSolid(comp, "Emitter", 640, 360, {1, 1, 1, 1});
        // The order of these calls is what the listing test checks: ambient and camera sit between
        // the accepted lights, so a list that skips them still has to keep parallel, spot, point.
        parallel = p.AddLight(comp, "Sun", AEGP_LightType_PARALLEL);
        ambient = p.AddLight(comp, "Fill", AEGP_LightType_AMBIENT);
        spot = p.AddLight(comp, "Spot", AEGP_LightType_SPOT);
        camera = p.AddCamera(comp, "Camera 1");
        point = p.AddLight(comp, "Bulb", AEGP_LightType_POINT);
        headless::SetLayerStream(point, AEGP_LayerStream_POSITION, 10, 20, -30);
        headless::SetLayerStream(camera, AEGP_LayerStream_POSITION, 320, 180, -900);
        AtTime(15);
    }
    // The effect placed on the solid.
    void PlaceEffect()
    {
        // Tests that skip this keep the effect off the composition, which is the state the refusal
        // cases rely on.
        host.project().effect().comp = comp;
        host.project().effect().layer = solid->id;
    }
    // The handle is the layer's own address, which lets tests compare handles returned by the host
    // directly with the pointers kept from SetUp().
    static AEGP_LayerH H(Layer* l) { return reinterpret_cast<AEGP_LayerH>(l); }

    Composition* comp = nullptr;
    Layer *solid = nullptr, *parallel = nullptr, *ambient = nullptr, *spot = nullptr, *camera = nullptr,
          *point = nullptr;
};

TEST_F(CameraLightReads, LightLayersOfEachType)
{
    struct Case {
        Layer* layer;
        bool accepted;
        int32_t type;
        // The cosine of half the cone angle; -1, the cosine of 180°, marks a light that shines
        // without a cone.
        float cone_cosine;
    } cases[] = {
        {parallel, true, EmitterLightParallel, -1.0f},
        {spot, true, EmitterLightSpot, float(std::cos(M_PI / 4))},  // 90° cone by default
        {point, true, EmitterLightPoint, -1.0f},
        {ambient, false, 0, 0.0f},
        {solid, false, 0, 0.0f},
    };
    SuiteHolder suites(host.in_data().pica_basicP);
    for (const Case& c : cases) {
        Layer* layer = c.layer;
        LightRecord r{};
        ASSERT_EQ(ReadLightLayer(suites, H(layer), A_Time{15, 30}, &r), c.accepted) << layer->name;
        if (!c.accepted) continue;
        EXPECT_EQ(r.type, c.type) << layer->name;
        EXPECT_NEAR(r.cone_cosine, c.cone_cosine, 1e-6) << layer->name;
        // Default intensity and colour: white at full strength.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r.colour[k], 1.0f) << layer->name;
        // The host's matrix uses row vectors: row 3 holds the translation and row 2 the layer's z
        // axis. That row can carry a scale, so it is divided by its length before it is compared
        // with the record's unit axis.
        const A_Matrix4 m = headless::LayerToWorld(*comp, *layer, A_Time{15, 30});
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r.position[k], float(m.mat[3][k])) << layer->name;
        const double len = std::sqrt(m.mat[2][0] * m.mat[2][0] + m.mat[2][1] * m.mat[2][1] +
                                     m.mat[2][2] * m.mat[2][2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.axis[k], m.mat[2][k] / len, 1e-6) << layer->name;
    }
    LightRecord r{};
    ASSERT_TRUE(ReadLightLayer(suites, H(point), A_Time{15, 30}, &r));
    EXPECT_FLOAT_EQ(r.position[0], 10.0f);
    EXPECT_FLOAT_EQ(r.position[1], 20.0f);
    EXPECT_FLOAT_EQ(r.position[2], -30.0f);
}

TEST_F(CameraLightReads, SwitchedOffOrAbsentLightsGiveNoRecord)
{
    // The points are seconds, and the span includes its start but not its end: 15/30 = 0.5 is too
    // early, 30/30 = 1 is lit, and 90/30 = 3 is already out.
    spot->in_point = 1;
    spot->out_point = 3;
    SuiteHolder suites(host.in_data().pica_basicP);
    LightRecord r{};
    EXPECT_FALSE(ReadLightLayer(suites, H(spot), A_Time{15, 30}, &r));  // before its in point
    EXPECT_TRUE(ReadLightLayer(suites, H(spot), A_Time{30, 30}, &r));   // at its in point
    EXPECT_FALSE(ReadLightLayer(suites, H(spot), A_Time{90, 30}, &r));  // at its end
    spot->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    // 60/30 = 2 s lies inside the span, so the cleared flag alone causes the refusal.
    EXPECT_FALSE(ReadLightLayer(suites, H(spot), A_Time{60, 30}, &r));
}

TEST_F(CameraLightReads, WithoutTheEffectsLayerNoLightsAreListed)
{
    // The effect sits on no layer the host knows.
    SuiteHolder suites(host.in_data().pica_basicP);
    AEGP_LayerH layers[16] = {};
    EXPECT_EQ(ListCompLights(&host.in_data(), suites, layers, 16), 0);
}

TEST_F(CameraLightReads, ListsParallelSpotAndPointLightsInLayerOrder)
{
    PlaceEffect();
    SuiteHolder suites(host.in_data().pica_basicP);
    AEGP_LayerH layers[16] = {};
    ASSERT_EQ(ListCompLights(&host.in_data(), suites, layers, 16), 3);
    EXPECT_EQ(layers[0], H(parallel));
    EXPECT_EQ(layers[1], H(spot));
    EXPECT_EQ(layers[2], H(point));
    // With room for two handles the listing stops there and returns 2, not the three lights
    // present.
    EXPECT_EQ(ListCompLights(&host.in_data(), suites, layers, 2), 2);
}

TEST_F(CameraLightReads, LightStreamsGiveIntensityColourAndCone)
{
    headless::SetLayerStream(spot, AEGP_LayerStream_INTENSITY, 50);
    // The stream gives alpha first, then red, green, blue. Alpha is dropped and the rest scaled by
    // 50 %: 1, 0.5, 0 become 0.5, 0.25, 0.
    headless::SetLayerStream(spot, AEGP_LayerStream_COLOR, 1, 1, 0.5, 0);
    headless::SetLayerStream(spot, AEGP_LayerStream_CONE_ANGLE, 60);
    SuiteHolder suites(host.in_data().pica_basicP);
    LightRecord r{};
    ASSERT_TRUE(ReadLightLayer(suites, H(spot), A_Time{15, 30}, &r));
    EXPECT_FLOAT_EQ(r.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(r.colour[1], 0.25f);
    EXPECT_FLOAT_EQ(r.colour[2], 0.0f);
    // The stream holds the full cone of 60°, so the half angle is 30°, or π/6.
    EXPECT_NEAR(r.cone_cosine, std::cos(M_PI / 6), 1e-6);
}

TEST_F(CameraLightReads, WithoutTheEffectsCameraTheRecordStaysWithoutCamera)
{
    SuiteHolder suites(host.in_data().pica_basicP);
    CameraRecord r{};
    // A marker value: a read that finds no camera must return without touching the record.
    r.zoom = 7;
    EXPECT_FALSE(ReadEffectCamera(suites, host.in_data().effect_ref, 15, 30, &r));
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.zoom, 7.0);
}

TEST_F(CameraLightReads, ARefusedInterfaceSuiteIsTheHostsError)
{
    host.suites().Refuse(kAEGPPFInterfaceSuite);
    CameraRecord r{};
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        // No camera gives false, but a suite that can't be had throws the error code itself, a
        // plain PF_Err value.
        EXPECT_THROW(ReadEffectCamera(suites, host.in_data().effect_ref, 15, 30, &r), PF_Err);
    }
    EXPECT_EQ(r.valid, 0);
}

TEST_F(CameraLightReads, ReadsTheEffectCamera)
{
    PlaceEffect();
    const headless::CameraView view = headless::EffectCamera(*comp, A_Time{15, 30});
    SuiteHolder suites(host.in_data().pica_basicP);
    CameraRecord r{};
    ASSERT_TRUE(ReadEffectCamera(suites, host.in_data().effect_ref, 15, 30, &r));
    EXPECT_EQ(r.valid, 1);
    EXPECT_DOUBLE_EQ(r.zoom, view.zoom);
    EXPECT_EQ(r.plane_width, float(view.plane_width));
    EXPECT_EQ(r.plane_height, float(view.plane_height));
    EXPECT_FLOAT_EQ(r.position[0], 320.0f);
    EXPECT_FLOAT_EQ(r.position[2], -900.0f);
    // The camera's own position lies at the origin of camera space.
    const ViewPoint v = TransformToView(r, 0, 0, 320, 180, -900);
    EXPECT_NEAR(v.x, 0.0f, 1e-3);
    EXPECT_NEAR(v.y, 0.0f, 1e-3);
    EXPECT_NEAR(v.z, 0.0f, 1e-3);
}

}  // namespace
