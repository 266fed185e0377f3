// The example scene (examples/sparks.json) loaded into the host with the
// built effect: every host service frame preparation asks answers from it
// (the effect's layer, the camera and its matrix, lights, layer streams,
// composition and items, layer parameters as pixels), and frames render on
// several threads with nothing left checked out or undisposed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "headless/scene_host.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "params/stream_queries.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"

namespace headless {
namespace {

// Drives the host through the suite tables and callbacks an effect itself calls, against one fixed
// scene whose numbers the tests know. The fixture loads the effect, then the scene into the same
// host, then acquires eight suites that its helpers and the tests share. Results are compared with
// literals or with the host's own project, parameter and summary objects. Whatever a test acquires
// or opens it must give back in its body, because TearDown releases the fixture's suites and then
// checks the host's books. The literals mirror the scene file, so an edit there, even a reordered
// layer, needs the matching edit here.
const std::string kExample = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json";

// Gives null when the host refuses the name and version, which SetUp turns into a fatal failure.
// The cast from void is unchecked, so Suite must be the struct that belongs to that name and
// version. A successful call must be matched by one ReleaseSuite with the same pair.
template <typename Suite>
const Suite* Acquire(Host& host, const char* name, A_long version)
{
    const void* suite = nullptr;
    if (host.in_data().pica_basicP->AcquireSuite(name, version, &suite) != kSPNoError) return nullptr;
    return static_cast<const Suite*>(suite);
}

// gtest builds a new fixture object for each test, so a test may alter its host or project without
// affecting the others.
class ExampleScene : public ::testing::Test {
protected:
    // The order matters: the scene is loaded into a host that already has the effect, and the
    // suites and effect_ref are taken once both are in place. A failed ASSERT here keeps the test
    // body from running with null suite pointers.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        ASSERT_TRUE(LoadScene(host, kExample, &summary, &error)) << error;
        const PF_InData& in = host.in_data();
        pf = Acquire<AEGP_PFInterfaceSuite1>(host, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        layers = Acquire<AEGP_LayerSuite14>(host, kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
        comps = Acquire<AEGP_CompSuite25>(host, kAEGPCompSuite, kAEGPCompSuiteVersion25);
        items = Acquire<AEGP_ItemSuite14>(host, kAEGPItemSuite, kAEGPItemSuiteVersion14);
        lights = Acquire<AEGP_LightSuite2>(host, kAEGPLightSuite, kAEGPLightSuiteVersion2);
        streams = Acquire<AEGP_StreamSuite10>(host, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
        keys = Acquire<AEGP_KeyframeSuite5>(host, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5);
        effects = Acquire<AEGP_EffectSuite4>(host, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
        ASSERT_TRUE(pf && layers && comps && items && lights && streams && keys && effects);
        effect_ref = in.effect_ref;
    }
    // Mirrors the acquisitions in SetUp, pair for pair; a suite added there needs its release
    // here. The releases come first because the balance check below counts them. Since this runs
    // after each test body, a stream, suite or handle left open by a test fails that test.
    void TearDown() override
    {
        SPBasicSuite* basic = host.in_data().pica_basicP;
        basic->ReleaseSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        basic->ReleaseSuite(kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
        basic->ReleaseSuite(kAEGPCompSuite, kAEGPCompSuiteVersion25);
        basic->ReleaseSuite(kAEGPItemSuite, kAEGPItemSuiteVersion14);
        basic->ReleaseSuite(kAEGPLightSuite, kAEGPLightSuiteVersion2);
        basic->ReleaseSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
        basic->ReleaseSuite(kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5);
        basic->ReleaseSuite(kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
        // Nothing the host handed out is left.
        EXPECT_TRUE(host.suites().Balanced());
        EXPECT_TRUE(host.streams().AllDisposed());
        EXPECT_EQ(host.streams().BadRefs(), 0);
        EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
        EXPECT_EQ(host.handles().BadCalls(), 0);
    }

    // Goes the way an effect has to: from its own reference to its layer, to the parent
    // composition, to the layer at a zero-based index. In this scene 0 is the camera, 1 the spot
    // light, 2 the ambient light, 3 the image and 4 the effect's layer. The checks are EXPECT
    // because gtest's ASSERT can only be used in functions returning void.
    AEGP_LayerH LayerAt(A_long index)
    {
        AEGP_LayerH effect_layer = nullptr, layer = nullptr;
        AEGP_CompH comp = nullptr;
        EXPECT_EQ(pf->AEGP_GetEffectLayer(effect_ref, &effect_layer), A_Err(0));
        EXPECT_EQ(layers->AEGP_GetLayerParentComp(effect_layer, &comp), A_Err(0));
        EXPECT_EQ(layers->AEGP_GetCompLayerByIndex(comp, index, &layer), A_Err(0));
        return layer;
    }

    // A layer stream's value at composition seconds, and whether it varies.
    AEGP_StreamVal2 LayerValue(AEGP_LayerH layer, AEGP_LayerStream which, double seconds, bool* varying = nullptr)
    {
        AEGP_StreamRefH stream = nullptr;
        AEGP_StreamValue2 value{};
        EXPECT_EQ(streams->AEGP_GetNewLayerStream(1, layer, which, &stream), A_Err(0));
        // Time is given in whole 24ths of a second, rounded to the nearest: 2 s becomes 48/24. A
        // moment between two frames cannot be asked for this way.
        const A_Time t{A_long(std::lround(seconds * 24)), 24};
        EXPECT_EQ(streams->AEGP_GetNewStreamValue(1, stream, AEGP_LTimeMode_CompTime, &t, 0, &value), A_Err(0));
        if (varying) {
            A_Boolean v = 0;
            EXPECT_EQ(streams->AEGP_IsStreamTimevarying(stream, &v), A_Err(0));
            *varying = v != 0;
        }
        // The union is copied out before the value is disposed. That serves the plain numbers read
        // here (one_d, three_d, color); a member holding a handle or pointer would no longer be
        // valid in the caller.
        const AEGP_StreamVal2 out = value.val;
        EXPECT_EQ(streams->AEGP_DisposeStreamValue(&value), A_Err(0));
        EXPECT_EQ(streams->AEGP_DisposeStream(stream), A_Err(0));
        return out;
    }

    Host host;
    // Filled by LoadScene. Tests index its params by position, so the order of parameters in the
    // scene matters to them.
    SceneSummary summary;
    PF_ProgPtr effect_ref = nullptr;
    // These tables are borrowed from the host: they are non-null once SetUp has passed, and must
    // not be used after TearDown has released them.
    const AEGP_PFInterfaceSuite1* pf = nullptr;
    const AEGP_LayerSuite14* layers = nullptr;
    const AEGP_CompSuite25* comps = nullptr;
    const AEGP_ItemSuite14* items = nullptr;
    const AEGP_LightSuite2* lights = nullptr;
    const AEGP_StreamSuite10* streams = nullptr;
    const AEGP_KeyframeSuite5* keys = nullptr;
    const AEGP_EffectSuite4* effects = nullptr;
};

TEST_F(ExampleScene, TheEffectsLayerCompositionAndItems)
{
    EXPECT_EQ(summary.composition, "Sparks");
    EXPECT_EQ(summary.effect_layer, "Background");
    EXPECT_EQ(summary.params.size(), 11u);

    AEGP_LayerH layer = nullptr;
    ASSERT_EQ(pf->AEGP_GetEffectLayer(effect_ref, &layer), A_Err(0));
    // The opaque handle is compared as an address with the project's own layer object, so this
    // checks identity and not just equal contents.
    EXPECT_EQ(reinterpret_cast<const Layer*>(layer), host.project().EffectLayer());
    AEGP_CompH comp = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerParentComp(layer, &comp), A_Err(0));
    A_long count = 0;
    ASSERT_EQ(layers->AEGP_GetCompNumLayers(comp, &count), A_Err(0));
    EXPECT_EQ(count, 5);
    AEGP_ItemH comp_item = nullptr;
    ASSERT_EQ(comps->AEGP_GetItemFromComp(comp, &comp_item), A_Err(0));
    A_long w = 0, h = 0;
    ASSERT_EQ(items->AEGP_GetItemDimensions(comp_item, &w, &h), A_Err(0));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);

    // The image layer's source: a still 16 × 16 footage item.
    AEGP_ItemH source = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerSourceItem(LayerAt(3), &source), A_Err(0));
    ASSERT_EQ(items->AEGP_GetItemDimensions(source, &w, &h), A_Err(0));
    EXPECT_EQ(w, 16);
    AEGP_ItemFlags flags = 0;
    ASSERT_EQ(items->AEGP_GetItemFlags(source, &flags), A_Err(0));
    EXPECT_TRUE(flags & AEGP_ItemFlag_STILL);

    // The effect sits on its layer and on no other.
    A_long n = -1;
    // n starts at -1, a count no layer can have, so the 1 expected below must have been written by
    // the call.
    ASSERT_EQ(effects->AEGP_GetLayerNumEffects(layer, &n), A_Err(0));
    EXPECT_EQ(n, 1);
    ASSERT_EQ(effects->AEGP_GetLayerNumEffects(LayerAt(3), &n), A_Err(0));
    EXPECT_EQ(n, 0);
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(effects->AEGP_GetLayerEffectByIndex(1, layer, 0, &effect), A_Err(0));
    EXPECT_NE(effect, nullptr);
    EXPECT_EQ(effects->AEGP_DisposeEffect(effect), A_Err(0));
    // Index 1 is one past the only effect. The variable still holds the handle disposed just
    // above, so the null check that follows shows that a refused call clears its output.
    EXPECT_NE(effects->AEGP_GetLayerEffectByIndex(1, layer, 1, &effect), A_Err(0));
    EXPECT_EQ(effect, nullptr);

    A_Time t{};
    // Effect time 36 at scale 24 is 1.5 s, and it comes back unchanged: on this layer effect time
    // and composition time coincide.
    ASSERT_EQ(pf->AEGP_ConvertEffectToCompTime(effect_ref, 36, 24, &t), A_Err(0));
    EXPECT_EQ(t.value, 36);
    EXPECT_EQ(t.scale, 24u);
}

TEST_F(ExampleScene, TheCameraAndItsMatrixOverTime)
{
    // The expected positions lie on a straight line in time: each second x gains 60, y loses 15
    // and z gains 66.6. At 3 s that gives x = 960 + 180 = 1140, y = 540 - 45 = 495 and z = -2666.4
    // + 199.8 = -2466.6.
    struct Case {
        double seconds;
        double x, y, z;
    };
    // The camera spans the composition: in at 0, out at 4 s.
    const Case cases[] = {{0, 960, 540, -2666.4}, {2, 1080, 510, -2533.2}, {3, 1140, 495, -2466.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const A_Time t{A_long(c.seconds * 24), 24};
        AEGP_LayerH camera = nullptr;
        ASSERT_EQ(pf->AEGP_GetEffectCamera(effect_ref, &t, &camera), A_Err(0));
        EXPECT_EQ(camera, LayerAt(0));
        A_Matrix4 m{};
        A_FpLong zoom = 0;
        A_short pw = 0, ph = 0;
        ASSERT_EQ(pf->AEGP_GetEffectCameraMatrix(effect_ref, &t, &m, &zoom, &pw, &ph), A_Err(0));
        // The camera's position sits in the fourth row of the matrix, not in the fourth column.
        // The same x is read again below through the position stream, so the two routes must
        // agree.
        EXPECT_NEAR(m.mat[3][0], c.x, 1e-9);
        EXPECT_NEAR(m.mat[3][1], c.y, 1e-9);
        EXPECT_NEAR(m.mat[3][2], c.z, 1e-9);
        EXPECT_NEAR(zoom, 2666.4, 1e-9);
        EXPECT_EQ(pw, 1920);
        EXPECT_EQ(ph, 1080);
        bool varying = false;
        EXPECT_NEAR(LayerValue(camera, AEGP_LayerStream_POSITION, c.seconds, &varying).three_d.x, c.x, 1e-9);
        EXPECT_TRUE(varying);
    }
    // The camera's keyframes in composition time.
    AEGP_StreamRefH position = nullptr;
    ASSERT_EQ(streams->AEGP_GetNewLayerStream(1, LayerAt(0), AEGP_LayerStream_POSITION, &position), A_Err(0));
    A_long n = 0;
    ASSERT_EQ(keys->AEGP_GetStreamNumKFs(position, &n), A_Err(0));
    EXPECT_EQ(n, 2);
    A_Time key{};
    // Keyframe indices start at 0, so 1 is the second and last key; 96/24 is the 4 s where the
    // camera goes out.
    ASSERT_EQ(keys->AEGP_GetKeyframeTime(position, 1, AEGP_LTimeMode_CompTime, &key), A_Err(0));
    EXPECT_EQ(key.value, 96);
    EXPECT_EQ(key.scale, 24u);
    EXPECT_EQ(streams->AEGP_DisposeStream(position), A_Err(0));

    // Without a camera layer there is no camera: none, and no matrix to read.
    host.project().comps().at(0)->layers.at(0)->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    const A_Time t0{0, 24};
    // Primed with a real layer, so the null expected below has to be written by the host.
    AEGP_LayerH camera = LayerAt(0);
    A_Matrix4 m{};
    ASSERT_EQ(pf->AEGP_GetEffectCamera(effect_ref, &t0, &camera), A_Err(0));
    EXPECT_EQ(camera, nullptr);
    // The two calls report a missing camera differently: the first succeeds and gives null, this
    // one returns an error. A caller therefore has to look at the handle, not only at the first
    // call's error code.
    EXPECT_NE(pf->AEGP_GetEffectCameraMatrix(effect_ref, &t0, &m, nullptr, nullptr, nullptr), A_Err(0));
}

TEST_F(ExampleScene, LightsThroughTheLightAndLayerSuitesAndTheirStreams)
{
    AEGP_LayerH key = LayerAt(1), fill = LayerAt(2);
    AEGP_LightType type = AEGP_LightType_NONE;
    ASSERT_EQ(lights->AEGP_GetLightType(key, &type), A_Err(0));
    EXPECT_EQ(type, AEGP_LightType_SPOT);
    ASSERT_EQ(lights->AEGP_GetLightType(fill, &type), A_Err(0));
    EXPECT_EQ(type, AEGP_LightType_AMBIENT);
    AEGP_LayerFlags flags = 0;
    ASSERT_EQ(layers->AEGP_GetLayerFlags(key, &flags), A_Err(0));
    EXPECT_TRUE(flags & AEGP_LayerFlag_LAYER_IS_3D);
    A_Matrix4 m{};
    const A_Time t{0, 24};
    ASSERT_EQ(layers->AEGP_GetLayerToWorldXform(key, &t, &m), A_Err(0));
    EXPECT_NEAR(m.mat[3][0], 360, 1e-9);
    EXPECT_NEAR(m.mat[3][2], -1800, 1e-9);

    bool varying = true;
    EXPECT_DOUBLE_EQ(LayerValue(key, AEGP_LayerStream_INTENSITY, 1, &varying).one_d, 120);
    EXPECT_FALSE(varying);
    const AEGP_ColorVal c = LayerValue(key, AEGP_LayerStream_COLOR, 1).color;
    EXPECT_DOUBLE_EQ(c.greenF, 0.9);
    EXPECT_DOUBLE_EQ(LayerValue(key, AEGP_LayerStream_CONE_ANGLE, 1).one_d, 60);
    EXPECT_DOUBLE_EQ(LayerValue(fill, AEGP_LayerStream_INTENSITY, 1).one_d, 25);
    // An ambient light has no cone; the stream is refused.
    A_Boolean legal = 1;
    // legal was set to 1 beforehand, so a false answer can only come from the call itself.
    ASSERT_EQ(streams->AEGP_IsStreamLegal(fill, AEGP_LayerStream_CONE_ANGLE, &legal), A_Err(0));
    EXPECT_FALSE(legal);
    AEGP_StreamRefH stream = nullptr;
    EXPECT_NE(streams->AEGP_GetNewLayerStream(1, fill, AEGP_LayerStream_CONE_ANGLE, &stream), A_Err(0));
    EXPECT_EQ(stream, nullptr);
}

TEST_F(ExampleScene, EachLayersStreamTreeWalksToItsAnimation)
{
    // Only this test uses the dynamic stream suite, so it is acquired and released here and not in
    // the fixture.
    const AEGP_DynamicStreamSuite5* dyn =
        Acquire<AEGP_DynamicStreamSuite5>(host, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5);
    ASSERT_NE(dyn, nullptr);
    struct Case {
        A_long index;
        std::vector<std::string> groups;  // match names of the root's members
        bool animated;
    };
    // The camera and the light add an options group after the three groups that the other layers
    // have. The order of names is checked too, since members are fetched by index. The light is
    // the case where the walk must find nothing animated.
    const Case cases[] = {
        {0, {"ADBE Marker", "ADBE Effect Parade", "ADBE Transform Group", "ADBE Camera Options Group"}, true},
        {1, {"ADBE Marker", "ADBE Effect Parade", "ADBE Transform Group", "ADBE Light Options Group"}, false},
        {3, {"ADBE Marker", "ADBE Effect Parade", "ADBE Transform Group"}, true},  // the spark moves across
        {4, {"ADBE Marker", "ADBE Effect Parade", "ADBE Transform Group"}, true},  // the effect's keyed streams
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        AEGP_StreamRefH root = nullptr;
        ASSERT_EQ(dyn->AEGP_GetNewStreamRefForLayer(1, LayerAt(c.index), &root), A_Err(0));
        AEGP_StreamGroupingType type = AEGP_StreamGroupingType_NONE;
        ASSERT_EQ(dyn->AEGP_GetStreamGroupingType(root, &type), A_Err(0));
        EXPECT_EQ(type, AEGP_StreamGroupingType_NAMED_GROUP);
        A_long n = 0;
        ASSERT_EQ(dyn->AEGP_GetNumStreamsInGroup(root, &n), A_Err(0));
        // Fatal on a mismatch, because the loop below uses the host's count to index c.groups.
        ASSERT_EQ(n, A_long(c.groups.size()));
        for (A_long i = 0; i < n; ++i) {
            AEGP_StreamRefH member = nullptr;
            ASSERT_EQ(dyn->AEGP_GetNewStreamRefByIndex(1, root, i, &member), A_Err(0));
            A_char name[40] = {};
            ASSERT_EQ(dyn->AEGP_GetMatchName(member, name), A_Err(0));
            EXPECT_EQ(std::string(name), c.groups[size_t(i)]);
            EXPECT_EQ(streams->AEGP_DisposeStream(member), A_Err(0));
        }
        // The effect's own walk over the tree.
        {
            SuiteHolder suites(host.in_data().pica_basicP);
            A_long budget = 4000;
            EXPECT_EQ(StreamGroupIsTimeVarying(suites, root, 0, &budget), c.animated);
            // The walk spends from the budget through the pointer. A budget still at 4000 would
            // mean that nothing was visited, and a false answer would then prove nothing.
            EXPECT_LT(budget, 4000);
        }
        EXPECT_EQ(streams->AEGP_DisposeStream(root), A_Err(0));
    }
    // The transform group's leaves are the layer's own streams.
    AEGP_StreamRefH root = nullptr, transform = nullptr, position = nullptr;
    ASSERT_EQ(dyn->AEGP_GetNewStreamRefForLayer(1, LayerAt(3), &root), A_Err(0));
    // Index 2 is the transform group, as in the table of names above; index 1 within it is the
    // position.
    ASSERT_EQ(dyn->AEGP_GetNewStreamRefByIndex(1, root, 2, &transform), A_Err(0));
    ASSERT_EQ(dyn->AEGP_GetNewStreamRefByIndex(1, transform, 1, &position), A_Err(0));
    AEGP_StreamValue2 value{};
    const A_Time t{0, 24};
    ASSERT_EQ(streams->AEGP_GetNewStreamValue(1, position, AEGP_LTimeMode_CompTime, &t, 0, &value), A_Err(0));
    EXPECT_DOUBLE_EQ(value.val.three_d.x, 600);
    EXPECT_DOUBLE_EQ(value.val.three_d.z, 300);
    EXPECT_EQ(streams->AEGP_DisposeStreamValue(&value), A_Err(0));
    // Every reference obtained by a GetNew call has its own disposal, groups as well as leaves;
    // AllDisposed in TearDown depends on it.
    for (AEGP_StreamRefH h : {position, transform, root}) EXPECT_EQ(streams->AEGP_DisposeStream(h), A_Err(0));
    host.in_data().pica_basicP->ReleaseSuite(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5);
}

TEST_F(ExampleScene, LayerParametersGiveTheImagesPixels)
{
    const A_long texture = LookParamIndex(0, LookTextureLayer);
    const A_long emitter_layer = EmitterParamIndex(0, EmitterLayer);
    // The same parameter as the texture, but in the second look, where the scene sets no layer.
    const A_long unset = LookParamIndex(1, LookTextureLayer);
    const Layer* spark = host.project().comps().at(0)->layers.at(3).get();
    EXPECT_EQ(host.params().LayerIdAt(texture, 0), spark->id);
    EXPECT_EQ(host.params().LayerIdAt(emitter_layer, 0), spark->id);

    // The effect's own query sees which layer parameters are set.
    PF_InData in = host.in_data();
    {
        const ScopedEffectGlobals registered(1);  // as GLOBAL_SETUP registers it
        EXPECT_TRUE(LayerParamIsSet(&in, texture));
        EXPECT_FALSE(LayerParamIsSet(&in, unset));
    }

    struct Case {
        A_long index;
        A_long width, height;
        bool pixels;
    };
    // Parameter 0 is the effect's input layer, here at full composition size. The unset parameter
    // still checks out without error, but with zero size and null data, so an effect must test
    // data before reading pixels.
    const Case cases[] = {{texture, 16, 16, true}, {0, 1920, 1080, true}, {unset, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PF_ParamDef def{};
        // Time 24 at scale 24 asks for the layer at 1 s, with a step of 1.
        ASSERT_EQ(in.inter.checkout_param(in.effect_ref, c.index, 24, 1, 24, &def), PF_Err_NONE);
        EXPECT_EQ(def.u.ld.width, c.width);
        EXPECT_EQ(def.u.ld.height, c.height);
        EXPECT_EQ(def.u.ld.data != nullptr, c.pixels);
        if (c.index == texture) {
            // The spark's centre is opaque and its corner clear (8 bits, premultiplied).
            const auto* px = static_cast<const PF_Pixel8*>(def.u.ld.data);
            // rowbytes / 4 is the row length in 4-byte pixels, which can exceed the width when
            // rows are padded. The index is then row 8, column 8 of the 16 × 16 image.
            EXPECT_GT(px[8 * (def.u.ld.rowbytes / 4) + 8].alpha, 200);
            EXPECT_EQ(px[0].alpha, 0);
        }
        EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &def), PF_Err_NONE);
    }
}

TEST_F(ExampleScene, TheSceneValuesReachTheEffectsStreams)
{
    ParamStreams& p = host.params();
    const A_long rate = EmitterParamIndex(0, EmitterRate);
    EXPECT_DOUBLE_EQ(p.StaticValue(Seed).v[0], 4242);
    // The three times fall on three different steps. At 2.5 s a straight line from 400 at 1 s to
    // 50 at 3 s would give 137.5, so the 400 expected there tells holding from interpolating.
    EXPECT_DOUBLE_EQ(p.ValueAt(rate, 0.5).v[0], 250);
    EXPECT_DOUBLE_EQ(p.ValueAt(rate, 2.5).v[0], 400);  // held from 1 s until 3 s
    EXPECT_DOUBLE_EQ(p.ValueAt(rate, 3.5).v[0], 50);
    // The colour arrives in 8 bits a channel: 255, 153 and 51 stand for 1.0, 0.6 and 0.2.
    const PF_Pixel colour = p.EffectView(LookParamIndex(0, LookColor), 0, 24).u.cd.value;
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.green, 153);
    EXPECT_EQ(colour.blue, 51);

    // Which parameters vary over time, as the effect asks it.
    PF_InData in = host.in_data();
    const A_long indices[] = {Seed, rate, LookParamIndex(0, LookColor), LookParamIndex(0, LookSize)};
    // Filled with 9, which is neither answer, so an entry the query leaves unwritten fails its
    // check. flags[i] belongs to indices[i].
    std::uint8_t flags[4] = {9, 9, 9, 9};
    {
        const ScopedEffectGlobals registered(1);
        ReadParamsTimeVarying(&in, indices, flags, 4);
    }
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 1);

    // The record given as text is the value the effect scanned, held by the host.
    const ParamStream* curve = p.param(LookParamIndex(0, LookOpacityByAge));
    ASSERT_NE(curve->value.arb, nullptr);
    // The arbitrary-data pointer must be one the host has taken over, not merely non-null.
    EXPECT_TRUE(p.IsAdopted(curve->value.arb));
    // Fatal, so that params[9] below is known to exist.
    ASSERT_EQ(summary.params.size(), 11u);
    EXPECT_EQ(summary.params[9].what, "text read as \"QPC1 n=2 c=0 (0.0000,1.0000) (1.0000,0.0000)\"");
}

TEST_F(ExampleScene, FramesRenderOnSeveralThreadsWithNothingLeftOut)
{
    // At quarter resolution, as a user previews: every host service is still
    // asked for, at a sixteenth of the pixels of the full-size shot.
    Composition* comp = host.project().effect().comp;
    ASSERT_NE(comp, nullptr);
    comp->downsample_x = comp->downsample_y = 4;
    // Handles may already be live after loading, so the check at the end compares with this count
    // and not with zero.
    const int live = host.handles().Live();
    std::vector<FrameRequest> requests;
    for (A_long frame = 0; frame < 16; ++frame) {
        FrameRequest r;
        // Frames 0 to 90 in steps of 6, reaching 3.75 s at 24 frames a second, so before the
        // camera's out point at 4 s. The depth cycles through 8, 16 and 32 bits, so neighbouring
        // requests differ in pixel format.
        r.frame = frame * 6;
        r.depth = frame % 3 == 0 ? 8 : frame % 3 == 1 ? 16 : 32;
        requests.push_back(r);
    }
    const std::vector<FrameResult> results = host.RenderSmartFrames(requests, 4);
    ASSERT_EQ(results.size(), requests.size());
    for (const FrameResult& r : results) {
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.rendered);
        EXPECT_EQ(r.pixels_not_checked_in, 0);
    }
    // requests[1] is frame 6 at 16 bits. In After Effects 32-bit float frames go through smart
    // rendering only, so a request such as requests[2] would not suit this call.
    const FrameResult legacy = host.RenderLegacy(requests[1]);
    EXPECT_EQ(legacy.err, PF_Err_NONE);
    // Checked after the legacy frame as well, so a leak on either render path shows. Locks and
    // checkouts, unlike live handles, must be back at exactly zero.
    EXPECT_EQ(host.handles().Live(), live);
    EXPECT_EQ(host.handles().LockedNow(), 0);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
    EXPECT_EQ(host.layer_checkouts().Outstanding(), 0);
}

}  // namespace
}  // namespace headless
