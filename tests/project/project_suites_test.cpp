// The project suites as the effect sees them through the basic suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

#include "headless/comp_suite.h"
#include "headless/host.h"
#include "host/suite_holder.h"
#include "platform/aegp_project_suites.h"

namespace headless {
namespace {

// Asks for the project suites by name and version through the basic suite and checks their answers
// against the host's own objects. Acquire fetches each suite table, while CompH and LayerH turn
// the objects SetUp built into handles for the calls. The ledger shows what has been handed out
// and not yet given back, the failure list makes a named call fail, and the suite counts show
// acquisitions and refusals. Two tests go further: one sends commands to a small effect attached
// to the host, the other opens the preferences file in stores of its own.
template <class Suite>
const Suite* Acquire(Host& host, const char* name, A_long version)
{
    const void* s = nullptr;
    EXPECT_EQ(host.suites().basic()->AcquireSuite(name, version, &s), kSPNoError) << name;
    return static_cast<const Suite*>(s);
}

// Copies the text and unlocks the handle but does not free it: the caller still owns it and must
// call AEGP_FreeMemHandle. If the lock fails, a marker text comes back, which makes the comparison
// fail without reading through a null pointer.
std::string Utf8Of(const AEGP_MemorySuite1* mem, AEGP_MemHandle h)
{
    void* p = nullptr;
    if (mem->AEGP_LockMemHandle(h, &p)) return "<lock failed>";
    std::string s = Utf16ToUtf8(static_cast<const A_u_short*>(p));
    mem->AEGP_UnlockMemHandle(h);
    return s;
}

// Holds a 4 s composition with a solid, a spot light and a camera, stacked in that order from the
// top, and the suites the tests call. Spans and start times on the layers are in seconds, while
// the suites answer in units of 1/30000 s. Host is the first member, so it outlives the plain
// pointers into it, which own nothing.
class ProjectSuites : public ::testing::Test {
protected:
    void SetUp() override
    {
        Project& p = host.project();
        comp = p.NewComposition("Main", 200, 100, 30000, 1001, 4);
        // The colour is given alpha first: opaque red.
        solid = p.AddSolid(comp, "Red Solid", 20, 10, {1, 1, 0, 0});
        solid->label = 5;
        solid->in_point = 1;
        solid->out_point = 3;
        // Differs from the in point, so that an answer in the wrong time mode cannot pass by
        // chance.
        solid->start_time = 0.5;
        light = p.AddLight(comp, "Key", AEGP_LightType_SPOT);
        camera = p.AddCamera(comp, "Camera 1");
        p.effect().comp = comp;
        p.effect().layer = solid->id;

        layers = Acquire<AEGP_LayerSuite14>(host, kAEGPLayerSuite, kAEGPLayerSuiteVersion14);
        comps = Acquire<AEGP_CompSuite25>(host, kAEGPCompSuite, kAEGPCompSuiteVersion25);
        items = Acquire<AEGP_ItemSuite14>(host, kAEGPItemSuite, kAEGPItemSuiteVersion14);
        lights = Acquire<AEGP_LightSuite2>(host, kAEGPLightSuite, kAEGPLightSuiteVersion2);
        mem = Acquire<AEGP_MemorySuite1>(host, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
        prefs = Acquire<AEGP_PersistentDataSuite4>(host, kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion4);
        options = Acquire<AEGP_LayerRenderOptionsSuite2>(host, kAEGPLayerRenderOptionsSuite,
                                                        kAEGPLayerRenderOptionsSuiteVersion2);
        render = Acquire<AEGP_RenderSuite8>(host, kAEGPRenderSuite, kAEGPRenderSuiteVersion8);
        worlds = Acquire<AEGP_WorldSuite3>(host, kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        collections = Acquire<AEGP_CollectionSuite2>(host, kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2);
    }

    // A handle is the host's pointer under another type, which lets the tests compare handles with
    // objects directly.
    AEGP_CompH CompH() { return reinterpret_cast<AEGP_CompH>(comp); }
    AEGP_LayerH LayerH(Layer* l) { return reinterpret_cast<AEGP_LayerH>(l); }

    Host host;
    Composition* comp = nullptr;
    Layer *solid = nullptr, *light = nullptr, *camera = nullptr;
    const AEGP_LayerSuite14* layers = nullptr;
    const AEGP_CompSuite25* comps = nullptr;
    const AEGP_ItemSuite14* items = nullptr;
    const AEGP_LightSuite2* lights = nullptr;
    const AEGP_MemorySuite1* mem = nullptr;
    const AEGP_PersistentDataSuite4* prefs = nullptr;
    const AEGP_LayerRenderOptionsSuite2* options = nullptr;
    const AEGP_RenderSuite8* render = nullptr;
    const AEGP_WorldSuite3* worlds = nullptr;
    const AEGP_CollectionSuite2* collections = nullptr;
};

TEST_F(ProjectSuites, WalkTheCompositionsLayers)
{
    A_long n = 0;
    ASSERT_EQ(layers->AEGP_GetCompNumLayers(CompH(), &n), 0);
    EXPECT_EQ(n, 3);
    AEGP_LayerH l = nullptr;
    ASSERT_EQ(layers->AEGP_GetCompLayerByIndex(CompH(), 1, &l), 0);
    EXPECT_EQ(l, LayerH(light));
    EXPECT_NE(layers->AEGP_GetCompLayerByIndex(CompH(), 3, &l), 0);
    // The variable still held the light from the call before, so this shows that a failing call
    // clears the result.
    EXPECT_EQ(l, nullptr);

    struct Case { Layer* layer; AEGP_ObjectType type; };
    for (const Case& c : {Case{solid, AEGP_ObjectType_AV}, Case{light, AEGP_ObjectType_LIGHT},
                          Case{camera, AEGP_ObjectType_CAMERA}}) {
        AEGP_ObjectType t = -2;
        ASSERT_EQ(layers->AEGP_GetLayerObjectType(LayerH(c.layer), &t), 0);
        EXPECT_EQ(t, c.type);
        AEGP_LayerIDVal id = 0;
        ASSERT_EQ(layers->AEGP_GetLayerID(LayerH(c.layer), &id), 0);
        AEGP_LayerH back = nullptr;
        ASSERT_EQ(layers->AEGP_GetLayerFromLayerID(CompH(), id, &back), 0);
        // Going from handle to id and back must give the very same handle, not merely one for an
        // equal layer.
        EXPECT_EQ(back, LayerH(c.layer));
    }

    AEGP_LayerFlags flags = 0;
    ASSERT_EQ(layers->AEGP_GetLayerFlags(LayerH(light), &flags), 0);
    // A light is 3-D from the moment it is made; nothing in SetUp sets that flag.
    EXPECT_EQ(flags, AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_LAYER_IS_3D);
    ASSERT_EQ(layers->AEGP_SetLayerFlag(LayerH(light), AEGP_LayerFlag_VIDEO_ACTIVE, 0), 0);
    // Reads the host's layer, not the suite's answer, and finds the other flag untouched by the
    // clearing.
    EXPECT_EQ(light->flags, AEGP_LayerFlag_LAYER_IS_3D);
    EXPECT_NE(layers->AEGP_SetLayerFlag(LayerH(light), AEGP_LayerFlag_NULL_LAYER, 1), 0);  // not a switch

    // In point in both time modes; the start time shifts layer time.
    A_Time t{};
    ASSERT_EQ(layers->AEGP_GetLayerInPoint(LayerH(solid), AEGP_LTimeMode_CompTime, &t), 0);
    EXPECT_EQ(t.value, 30000);
    EXPECT_EQ(t.scale, 30000u);
    ASSERT_EQ(layers->AEGP_GetLayerInPoint(LayerH(solid), AEGP_LTimeMode_LayerTime, &t), 0);
    // The in point at 1 s less the start at 0.5 s is 0.5 s of layer time, or 15000 units.
    EXPECT_EQ(t.value, 15000);
    ASSERT_EQ(layers->AEGP_GetLayerDuration(LayerH(solid), AEGP_LTimeMode_CompTime, &t), 0);
    // From 1 s to 3 s makes 2 s. It is a length, not a moment, so the start time plays no part.
    EXPECT_EQ(t.value, 60000);

    AEGP_LabelID label = 0;
    ASSERT_EQ(layers->AEGP_GetLayerLabel(LayerH(solid), &label), 0);
    EXPECT_EQ(label, 5);

    A_Matrix4 m{};
    const A_Time at{0, 30000};
    ASSERT_EQ(layers->AEGP_GetLayerToWorldXform(LayerH(solid), &at, &m), 0);
    // The position defaults to the composition's centre (100, 50) and the anchor to the solid's
    // centre (10, 5).
    EXPECT_EQ(m.mat[3][0], 90);  // 100 − 10
    EXPECT_EQ(m.mat[3][1], 45);

    AEGP_CompH parent = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerParentComp(LayerH(camera), &parent), 0);
    EXPECT_EQ(parent, CompH());
    AEGP_ItemH source = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerSourceItem(LayerH(camera), &source), 0);
    // Having no source is not an error: the call succeeds and gives null, so callers must test the
    // handle as well as the error.
    EXPECT_EQ(source, nullptr);

    // Names come as UTF-16 memory handles the effect frees.
    AEGP_MemHandle name = nullptr, source_name = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerName(0, LayerH(solid), &name, &source_name), 0);
    EXPECT_EQ(Utf8Of(mem, name), "Red Solid");
    // The layer's name and its source's name are separate handles, and both have to be freed.
    EXPECT_EQ(host.ledger().Outstanding("memory handle"), 2);
    EXPECT_EQ(mem->AEGP_FreeMemHandle(name), 0);
    EXPECT_EQ(mem->AEGP_FreeMemHandle(source_name), 0);
    EXPECT_NE(mem->AEGP_FreeMemHandle(source_name), 0);  // twice
    EXPECT_EQ(host.ledger().Outstanding(), 0);
}

TEST_F(ProjectSuites, ItemsCompsAndLights)
{
    AEGP_ItemH item = nullptr;
    ASSERT_EQ(comps->AEGP_GetItemFromComp(CompH(), &item), 0);
    AEGP_ItemType type = 0;
    ASSERT_EQ(items->AEGP_GetItemType(item, &type), 0);
    EXPECT_EQ(type, AEGP_ItemType_COMP);
    AEGP_CompH back = nullptr;
    ASSERT_EQ(comps->AEGP_GetCompFromItem(item, &back), 0);
    EXPECT_EQ(back, CompH());
    A_Time d{};
    ASSERT_EQ(items->AEGP_GetItemDuration(item, &d), 0);
    // 4 s in units of 1/30000 s.
    EXPECT_EQ(d.value, 120000);
    A_long w = 0, h = 0;
    ASSERT_EQ(items->AEGP_GetItemDimensions(item, &w, &h), 0);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);

    AEGP_ItemH footage = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerSourceItem(LayerH(solid), &footage), 0);
    AEGP_ItemFlags flags = 0;
    ASSERT_EQ(items->AEGP_GetItemFlags(footage, &flags), 0);
    EXPECT_TRUE(flags & AEGP_ItemFlag_STILL);
    // An item is not always a composition; footage gets an error here, so the type should be asked
    // first.
    EXPECT_NE(comps->AEGP_GetCompFromItem(footage, &back), 0);

    A_FpLong fps = 0;
    ASSERT_EQ(comps->AEGP_GetCompFramerate(CompH(), &fps), 0);
    // 30000 / 1001 is 29.97003.
    EXPECT_NEAR(fps, 29.97, 0.001);
    A_Time frame{};
    ASSERT_EQ(comps->AEGP_GetCompFrameDuration(CompH(), &frame), 0);
    EXPECT_EQ(frame.value, 1001);
    A_Ratio angle{}, phase{};
    ASSERT_EQ(comps->AEGP_GetCompShutterAnglePhase(CompH(), &angle, &phase), 0);
    EXPECT_EQ(double(angle.num) / angle.den, 180.0);
    // An angle of 180° with a phase of -90° opens the shutter from a quarter of a frame before the
    // frame time to a quarter after it.
    EXPECT_EQ(double(phase.num) / phase.den, -90.0);

    AEGP_LightType lt = -5;
    ASSERT_EQ(lights->AEGP_GetLightType(LayerH(light), &lt), 0);
    EXPECT_EQ(lt, AEGP_LightType_SPOT);
    EXPECT_NE(lights->AEGP_GetLightType(LayerH(solid), &lt), 0);  // not a light
}

TEST_F(ProjectSuites, NullsSelectionAndDeletedLayers)
{
    // The suite takes UTF-16 ended by a zero. The last letter is a single unit here and two bytes,
    // c3 a9, in the UTF-8 name the host keeps.
    const A_u_short name[] = {'E', 'm', 'i', 't', 't', 'e', 'r', ' ', 0x00e9, 0};
    // 60/30 is 2 s. The scale need not be the composition's 30000, and the out point below comes
    // out in seconds all the same.
    const A_Time dur{60, 30};
    AEGP_LayerH null_layer = nullptr;
    // Unlike the layers SetUp adds through the project, a null made through the suite goes above
    // the others.
    ASSERT_EQ(comps->AEGP_CreateNullInComp(name, CompH(), &dur, &null_layer), 0);
    Layer* n = reinterpret_cast<Layer*>(null_layer);
    EXPECT_EQ(n->name, "Emitter \xc3\xa9");
    EXPECT_EQ(comp->layers.front().get(), n);  // on top
    EXPECT_TRUE(n->flags & AEGP_LayerFlag_NULL_LAYER);
    EXPECT_EQ(n->out_point, 2);

    AEGP_Collection2H c = nullptr;
    ASSERT_EQ(collections->AEGP_NewCollection(0, &c), 0);
    AEGP_CollectionItemV2 entry{AEGP_CollectionItemType_LAYER, null_layer, nullptr, 0};
    ASSERT_EQ(collections->AEGP_CollectionPushBack(c, &entry), 0);
    A_u_long count = 0;
    ASSERT_EQ(collections->AEGP_GetCollectionNumItems(c, &count), 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(comps->AEGP_SetSelection(CompH(), c), 0);
    EXPECT_EQ(SelectedLayers(), std::vector<AEGP_LayerIDVal>{n->id});
    // Setting the selection does not take the collection over; the caller must still dispose of
    // it.
    EXPECT_EQ(host.ledger().Outstanding("collection"), 1);
    ASSERT_EQ(collections->AEGP_DisposeCollection(c), 0);
    EXPECT_EQ(host.ledger().Outstanding(), 0);

    ASSERT_EQ(layers->AEGP_DeleteLayer(null_layer), 0);
    // The layer is gone, so n must not be used from here on; the suite has to recognise the old
    // handle and refuse it.
    AEGP_LayerFlags flags;
    EXPECT_EQ(layers->AEGP_GetLayerFlags(null_layer, &flags), PF_Err_BAD_CALLBACK_PARAM);
    A_long num = 0;
    layers->AEGP_GetCompNumLayers(CompH(), &num);
    // Back to the three layers SetUp made.
    EXPECT_EQ(num, 3);
}

TEST_F(ProjectSuites, RenderALayerFrameIntoAWorld)
{
    AEGP_LayerRenderOptionsH o = nullptr;
    ASSERT_EQ(options->AEGP_NewFromLayer(0, LayerH(solid), &o), 0);
    ASSERT_EQ(options->AEGP_SetTime(o, A_Time{30000, 30000}), 0);
    ASSERT_EQ(options->AEGP_SetWorldType(o, AEGP_WorldType_16), 0);
    // Both sides are divided by 2, so the 20 × 10 solid comes out as 10 × 5.
    ASSERT_EQ(options->AEGP_SetDownsampleFactor(o, 2, 2), 0);
    ASSERT_EQ(options->AEGP_SetMatteMode(o, AEGP_MatteMode_STRAIGHT), 0);
    AEGP_FrameReceiptH receipt = nullptr;
    ASSERT_EQ(render->AEGP_RenderAndCheckoutLayerFrame(o, nullptr, nullptr, &receipt), 0);
    AEGP_WorldH w = nullptr;
    ASSERT_EQ(render->AEGP_GetReceiptWorld(receipt, &w), 0);
    A_LRect region{};
    ASSERT_EQ(render->AEGP_GetRenderedRegion(receipt, &region), 0);
    EXPECT_EQ(region.right, 10);
    EXPECT_EQ(region.bottom, 5);
    A_long width = 0, height = 0;
    ASSERT_EQ(worlds->AEGP_GetSize(w, &width, &height), 0);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 5);
    AEGP_WorldType type{};
    ASSERT_EQ(worlds->AEGP_GetType(w, &type), 0);
    EXPECT_EQ(type, AEGP_WorldType_16);
    PF_Pixel8* base8 = nullptr;
    // The base address is given only by the call that matches the world's depth, which keeps
    // 16-bit rows from being read as 8-bit ones.
    EXPECT_NE(worlds->AEGP_GetBaseAddr8(w, &base8), 0);  // wrong depth
    PF_Pixel16* base16 = nullptr;
    ASSERT_EQ(worlds->AEGP_GetBaseAddr16(w, &base16), 0);
    // 32768, not 65535, is full value in a 16-bit pixel, and the solid is opaque red.
    EXPECT_EQ(base16->alpha, 32768);
    EXPECT_EQ(base16->red, 32768);
    EXPECT_NE(worlds->AEGP_Dispose(w), 0);  // a rendered frame's world is lent, not given
    EXPECT_EQ(host.ledger().Outstanding("frame receipt"), 1);
    // Checking the receipt in ends the life of its world too, so pixels must be copied or used
    // before this call.
    ASSERT_EQ(render->AEGP_CheckinFrame(receipt), 0);
    EXPECT_NE(worlds->AEGP_GetSize(w, &width, &height), 0);  // gone with the receipt
    ASSERT_EQ(options->AEGP_Dispose(o), 0);

    // A layer without a picture renders an empty world.
    ASSERT_EQ(options->AEGP_NewFromLayer(0, LayerH(light), &o), 0);
    ASSERT_EQ(render->AEGP_RenderAndCheckoutLayerFrame(o, nullptr, nullptr, &receipt), 0);
    ASSERT_EQ(render->AEGP_GetReceiptWorld(receipt, &w), 0);
    ASSERT_EQ(worlds->AEGP_GetSize(w, &width, &height), 0);
    // Rendering succeeds with a width of 0, so a caller that reads pixels has to look at the size
    // first.
    EXPECT_EQ(width, 0);
    render->AEGP_CheckinFrame(receipt);
    options->AEGP_Dispose(o);

    AEGP_WorldH mine = nullptr;
    ASSERT_EQ(worlds->AEGP_New(0, AEGP_WorldType_32, 4, 3, &mine), 0);
    A_u_long rowbytes = 0;
    ASSERT_EQ(worlds->AEGP_GetRowBytes(mine, &rowbytes), 0);
    // Four pixels of four 4-byte channels need 64 bytes. A row may be longer, so code must step by
    // the row bytes and not by the width.
    EXPECT_GE(rowbytes, 64u);
    // A world from AEGP_New belongs to its maker, who disposes of it, unlike the world of a
    // receipt above.
    ASSERT_EQ(worlds->AEGP_Dispose(mine), 0);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(ProjectSuites, EveryCallToldToFailGivesItsError)
{
    AEGP_LayerH sl = LayerH(solid);
    AEGP_CompH ch = CompH();
    AEGP_ItemH item = reinterpret_cast<AEGP_ItemH>(comp->item);
    // These variables are only places for the calls to write to. They stay unset because the test
    // looks at the returned errors, never at the results.
    A_long n;
    AEGP_LayerH l;
    AEGP_LayerFlags f;
    A_Time t;
    A_Matrix4 m;
    AEGP_ObjectType ot;
    AEGP_LayerIDVal id;
    AEGP_ItemH ih;
    AEGP_CompH cph;
    AEGP_ItemType it;
    AEGP_LightType lt;
    AEGP_MemHandle mh;
    AEGP_PersistentBlobH blob;
    AEGP_LayerRenderOptionsH opt;
    AEGP_WorldH wh;
    AEGP_Collection2H col;
    A_FpLong fp;
    AEGP_LabelID label;
    const A_Time t0{0, 1};
    // The name must be spelled as the host counts it, since both the failure and the count are
    // looked up by it. The lambdas capture by reference and so may run only while the locals above
    // exist, as they do here.
    struct Case {
        const char* call;
        std::function<A_Err()> invoke;
    };
    const std::vector<Case> cases = {
        {"AEGP_GetCompNumLayers", [&] { return layers->AEGP_GetCompNumLayers(ch, &n); }},
        {"AEGP_GetCompLayerByIndex", [&] { return layers->AEGP_GetCompLayerByIndex(ch, 0, &l); }},
        {"AEGP_GetLayerFlags", [&] { return layers->AEGP_GetLayerFlags(sl, &f); }},
        {"AEGP_GetLayerInPoint", [&] { return layers->AEGP_GetLayerInPoint(sl, AEGP_LTimeMode_CompTime, &t); }},
        {"AEGP_GetLayerDuration", [&] { return layers->AEGP_GetLayerDuration(sl, AEGP_LTimeMode_CompTime, &t); }},
        {"AEGP_GetLayerToWorldXform", [&] { return layers->AEGP_GetLayerToWorldXform(sl, &t0, &m); }},
        {"AEGP_GetLayerObjectType", [&] { return layers->AEGP_GetLayerObjectType(sl, &ot); }},
        {"AEGP_GetLayerID", [&] { return layers->AEGP_GetLayerID(sl, &id); }},
        {"AEGP_GetLayerFromLayerID", [&] { return layers->AEGP_GetLayerFromLayerID(ch, solid->id, &l); }},
        {"AEGP_GetLayerSourceItem", [&] { return layers->AEGP_GetLayerSourceItem(sl, &ih); }},
        {"AEGP_GetLayerParentComp", [&] { return layers->AEGP_GetLayerParentComp(sl, &cph); }},
        {"AEGP_GetLayerName", [&] { return layers->AEGP_GetLayerName(0, sl, &mh, nullptr); }},
        {"AEGP_GetLayerLabel", [&] { return layers->AEGP_GetLayerLabel(sl, &label); }},
        {"AEGP_GetItemFromComp", [&] { return comps->AEGP_GetItemFromComp(ch, &ih); }},
        {"AEGP_GetCompFromItem", [&] { return comps->AEGP_GetCompFromItem(item, &cph); }},
        {"AEGP_GetCompFramerate", [&] { return comps->AEGP_GetCompFramerate(ch, &fp); }},
        {"AEGP_GetItemType", [&] { return items->AEGP_GetItemType(item, &it); }},
        {"AEGP_GetItemDuration", [&] { return items->AEGP_GetItemDuration(item, &t); }},
        {"AEGP_GetLightType", [&] { return lights->AEGP_GetLightType(LayerH(light), &lt); }},
        {"AEGP_NewMemHandle", [&] { return mem->AEGP_NewMemHandle(0, "x", 4, AEGP_MemFlag_NONE, &mh); }},
        {"AEGP_GetApplicationBlob", [&] { return prefs->AEGP_GetApplicationBlob(0, &blob); }},
        {"AEGP_NewFromLayer", [&] { return options->AEGP_NewFromLayer(0, sl, &opt); }},
        {"AEGP_New", [&] { return worlds->AEGP_New(0, AEGP_WorldType_8, 1, 1, &wh); }},
        {"AEGP_NewCollection", [&] { return collections->AEGP_NewCollection(0, &col); }},
    };
    for (const Case& c : cases) {
        host.failures().Fail(c.call, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(c.invoke(), PF_Err_OUT_OF_MEMORY) << c.call;
        // Clears the failure so that it cannot reach a later case. The count of calls survives
        // this, as the next line reads it.
        host.failures().ClearAll();
        // One call exactly: SetUp works on the project directly, so it adds nothing to these
        // counts.
        EXPECT_EQ(host.failures().Calls(c.call), 1) << c.call;
    }
    // Nothing was handed out by a failing call.
    EXPECT_EQ(host.ledger().Outstanding(), 0);

    // A failure after some successes, a given number of times.
    host.failures().Fail("AEGP_GetLayerFlags", PF_Err_INTERNAL_STRUCT_DAMAGED, 2, 1);
    // The two successes are counted from the Fail above, not from the start: had the call in the
    // table been included, the second call here would already fail.
    EXPECT_EQ(layers->AEGP_GetLayerFlags(sl, &f), 0);
    EXPECT_EQ(layers->AEGP_GetLayerFlags(sl, &f), 0);
    EXPECT_EQ(layers->AEGP_GetLayerFlags(sl, &f), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(layers->AEGP_GetLayerFlags(sl, &f), 0);
}

// An effect that acquires one named suite through the suite holder, as the
// effect's own code does, and returns what that gave.
const char* g_suite_name = nullptr;
// The entry point has no parameter for these in use, so the test puts the request in globals,
// which must be set before Send.
A_long g_suite_version = 0;

// Acquires the suite named in the globals and ignores the command it is sent. The holder reports a
// refusal by throwing a PF_Err, which is caught and returned, so it reaches the test as the result
// of Send. The holder lives inside the try block and is destroyed on either way out; the test then
// expects the suites to balance.
PF_Err SuiteEffect(PF_Cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*)
{
    try {
        SuiteHolder holder(in_data->pica_basicP);
        AcquireSuiteRaw(holder, g_suite_name, g_suite_version);
        return PF_Err_NONE;
    } catch (PF_Err err) {
        return err;
    }
}

TEST_F(ProjectSuites, RefusedSuitesReachTheEffectAsTheHostError)
{
    host.Attach(&SuiteEffect, nullptr);
    struct Case { const char* name; A_long version; };
    const Case cases[] = {
        {kAEGPLayerSuite, kAEGPLayerSuiteVersion14},
        {kAEGPCompSuite, kAEGPCompSuiteVersion25},
        {kAEGPItemSuite, kAEGPItemSuiteVersion14},
        {kAEGPLightSuite, kAEGPLightSuiteVersion2},
        {kAEGPMemorySuite, kAEGPMemorySuiteVersion1},
        {kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion4},
        {kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion2},
        {kAEGPRenderSuite, kAEGPRenderSuiteVersion8},
        {kAEGPWorldSuite, kAEGPWorldSuiteVersion3},
        {kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2},
    };
    for (const Case& c : cases) {
        g_suite_name = c.name;
        g_suite_version = c.version;
        // SetUp's own acquisitions are still open, so the counts start afresh here and speak of
        // the effect's calls alone.
        host.suites().ResetCounts();
        // Shows that the suite is served at all, so that the error below can come only from the
        // refusal.
        EXPECT_EQ(host.Send(PF_Cmd_RENDER), PF_Err_NONE) << c.name;
        host.suites().Refuse(c.name);
        EXPECT_EQ(host.Send(PF_Cmd_RENDER), PF_Err_BAD_CALLBACK_PARAM) << c.name;
        EXPECT_EQ(host.suites().Refusals(c.name), 1);
        // Lifts the refusal by name before the version check, or the next error would prove
        // nothing about versions.
        host.suites().AllowAll();
        // Another version than the one served is refused too.
        g_suite_version = c.version + 1;
        EXPECT_EQ(host.Send(PF_Cmd_RENDER), PF_Err_BAD_CALLBACK_PARAM) << c.name;
        EXPECT_TRUE(host.suites().Balanced());
    }
}

TEST_F(ProjectSuites, PreferencesRoundTripThroughTheHostsFile)
{
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ondravell_prefs_" + std::to_string(::getpid()) + ".json")).string();
    // A file left behind by an earlier run would supply values where the test expects defaults.
    std::remove(path.c_str());
    std::string error;
    // The file does not exist yet, and opening succeeds: a missing file means no preferences, not
    // an error.
    ASSERT_TRUE(host.prefs().Open(path, &error)) << error;

    AEGP_PersistentBlobH blob = nullptr;
    ASSERT_EQ(prefs->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob), 0);
    A_long v = -1;
    ASSERT_EQ(prefs->AEGP_GetLong(blob, "TALO", "Developer Mode", 0, &v), 0);
    EXPECT_EQ(v, 0);  // missing: the default
    ASSERT_EQ(prefs->AEGP_SetLong(blob, "TALO", "Developer Mode", 1), 0);
    ASSERT_EQ(prefs->AEGP_SetLong(blob, "TALO", "Auto Solo", 0), 0);
    ASSERT_EQ(prefs->AEGP_SetFpLong(blob, "Other", "Scale", 0.25), 0);
    AEGP_PersistentBlobH other = nullptr;
    ASSERT_EQ(prefs->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_INDEPENDENT, &other), 0);
    // The default 7 differs from the 1 stored under the same names in the other blob, so a mix-up
    // would show.
    ASSERT_EQ(prefs->AEGP_GetLong(other, "TALO", "Developer Mode", 7, &v), 0);
    EXPECT_EQ(v, 7);  // blobs are separate

    {
        // A later session of the host reads the same file.
        PersistentStore again;
        // The first store is still open and was never told to save, so the setters must have
        // written the file already.
        ASSERT_TRUE(again.Open(path, &error)) << error;
        PersistentStore::Value value;
        const AEGP_PersistentBlobH b = again.Blob(AEGP_PersistentType_MACHINE_SPECIFIC);
        ASSERT_TRUE(again.Get(b, "TALO", "Developer Mode", &value));
        // std::get also checks the kind of number: a value read back as a double would throw here,
        // so whole numbers must stay whole through the file.
        EXPECT_EQ(std::get<long long>(value), 1);
        ASSERT_TRUE(again.Get(b, "TALO", "Auto Solo", &value));
        EXPECT_EQ(std::get<long long>(value), 0);
        ASSERT_TRUE(again.Get(b, "Other", "Scale", &value));
        EXPECT_EQ(std::get<double>(value), 0.25);
    }
    A_Boolean exists = 0;
    ASSERT_EQ(prefs->AEGP_DeleteEntry(blob, "TALO", "Auto Solo"), 0);
    ASSERT_EQ(prefs->AEGP_DoesKeyExist(blob, "TALO", "Auto Solo", &exists), 0);
    EXPECT_FALSE(exists);
    // The address of a local variable serves as a handle that the store never gave out; it must be
    // refused, not read.
    EXPECT_NE(prefs->AEGP_GetLong(reinterpret_cast<AEGP_PersistentBlobH>(&v), "TALO", "x", 0, &v), 0);
    std::remove(path.c_str());

    // A file that is not the host's preferences is refused with a message
    // naming it and why; the preferences then live in memory, and the file
    // stays as it was however they change.
    const struct {
        const char* text;
        // The end of the expected message. The last entry has the right nesting but a text as its
        // value, and that alone makes the whole file count as holding no preferences.
        const char* why;
    } others[] = {
        {"{ not json", "it is not JSON"},
        {"{\"composition\": {\"width\": 1920}}", "it holds no preferences"},  // a scene
        {"[1, 2]", "it holds no preferences"},
        {"{\"1\": {\"TALO\": {\"Name\": \"text\"}}}", "it holds no preferences"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.text);
        { std::ofstream(path) << other.text; }
        PersistentStore broken;
        // The output stream above was a temporary and is already closed, so the whole text is on
        // disk when the store opens it.
        EXPECT_FALSE(broken.Open(path, &error));
        EXPECT_EQ(error, "cannot read the preferences file \"" + path + "\": " + other.why);
        const AEGP_PersistentBlobH b = broken.Blob(AEGP_PersistentType_MACHINE_SPECIFIC);
        // Setting still succeeds after the failed opening, so a bad file does not stop an effect
        // from using preferences during the session.
        EXPECT_TRUE(broken.Set(b, "TALO", "Developer Mode", 1LL));
        PersistentStore::Value value;
        ASSERT_TRUE(broken.Get(b, "TALO", "Developer Mode", &value));
        EXPECT_EQ(std::get<long long>(value), 1);
        std::ifstream in(path);
        // Read after the Set above and compared whole: had the store written its new value out,
        // the user's file would be lost.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), other.text);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace headless
