// The host's services connected to its project, driven against a small
// effect written here: a layer parameter's checkout gives the pixels of the
// layer its stream names (at the depth of the frame being rendered), the
// arbitrary-data values are made and disposed of through the effect, and a
// scene applies only when every entry of it is sound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "headless/scene_host.h"
#include "platform/ae_smart_render.h"

namespace headless {
namespace {

// TestEffect is a complete small effect: it declares four parameters, manages 8-byte records for
// the arbitrary-data callback, and checks out its texture and input on either render command. It
// notes what happened in the global g_seen, which the fixture clears before attaching the effect
// to a new Host. Tests then run parameter setup directly or by applying a JSON scene, and compare
// g_seen with the host's handle counts, ledger and parameter streams.
constexpr A_u_long kTag = 0x54455354;  // 'TEST'
constexpr size_t kRecordBytes = 8;
// These indices follow the order of the add_param calls in ParamsSetup, so the two must change
// together. Index 0 is left out because it is the effect's own input layer.
enum : PF_ParamIndex { kTexture = 1, kRecord = 2, kRate = 3, kRecord2 = 4 };

// What the test effect did.
struct Seen {
    // Frames can render on several threads at once, so the counters are atomic and SmartRender
    // appends to the vectors under the mutex. Tests read the vectors without it, after the render
    // call has returned.
    std::atomic<int> copies{0}, disposes{0}, scans{0};
    std::mutex mutex;
    std::vector<A_long> texture_widths;      // per SMART_RENDER: the texture's width (0: no pixels)
    std::vector<A_long> bytes_per_pixel;     // per SMART_RENDER: the input's row bytes / width
    // Holds one result for the texture of each render, and one for the input when its checkout
    // succeeded.
    std::vector<PF_Err> checkin_errors;
};
Seen g_seen;

// Returns a record with every byte set to fill, or null when the host gives no handle. It writes
// through *h without taking a lock, so the lock counts stay as they were.
PF_Handle NewRecord(PF_InData* in_data, unsigned char fill)
{
    PF_Handle h = in_data->utils->host_new_handle(kRecordBytes);
    if (h) std::memset(*h, fill, kRecordBytes);
    return h;
}

// Records are allocated and freed through the host's own callbacks, so the host's count of live
// handles covers them and a leak in either direction shows there. When an allocation fails, the
// destination handle is left unwritten.
PF_Err Arbitrary(PF_InData* in_data, PF_ArbParamsExtra* extra)
{
    auto& u = extra->u;
    switch (extra->which_function) {
    case PF_Arbitrary_COPY_FUNC: {
        // Counted before the allocation, so a copy that fails is counted too.
        ++g_seen.copies;
        PF_Handle h = NewRecord(in_data, 0);
        if (!h) return PF_Err_OUT_OF_MEMORY;
        std::memcpy(*h, *static_cast<PF_Handle>(u.copy_func_params.src_arbH), kRecordBytes);
        *u.copy_func_params.dst_arbPH = h;
        return PF_Err_NONE;
    }
    case PF_Arbitrary_DISPOSE_FUNC:
        ++g_seen.disposes;
        in_data->utils->host_dispose_handle(static_cast<PF_Handle>(u.dispose_func_params.arbH));
        return PF_Err_NONE;
    case PF_Arbitrary_SCAN_FUNC: {
        ++g_seen.scans;
        // "fail" is refused; any other text fills the record with its first byte.
        const std::string text(u.scan_func_params.bufPC, u.scan_func_params.bytes_to_scanLu);
        // Refused before anything is allocated, so the effect leaves nothing to dispose of for
        // this text.
        if (text == "fail") return PF_Err_OUT_OF_MEMORY;
        // For example, "Q" gives eight bytes of 'Q', and an empty text gives eight zeros.
        PF_Handle h = NewRecord(in_data, text.empty() ? 0 : static_cast<unsigned char>(text[0]));
        if (!h) return PF_Err_OUT_OF_MEMORY;
        *u.scan_func_params.arbPH = h;
        return PF_Err_NONE;
    }
    // Two bytes are what PRINT_FUNC writes: one character and the closing NUL.
    case PF_Arbitrary_PRINT_SIZE_FUNC: *u.print_size_func_params.print_sizePLu = 2; return PF_Err_NONE;
    case PF_Arbitrary_PRINT_FUNC: {
        const auto* p = static_cast<const unsigned char*>(*static_cast<PF_Handle>(u.print_func_params.arbH));
        u.print_func_params.print_bufferPC[0] = char(p[0]);
        u.print_func_params.print_bufferPC[1] = 0;
        return PF_Err_NONE;
    }
    default: return PF_Err_NONE;
    }
}

// Declares the parameters in the order of the index enum and stops at the first error. The default
// records are handed over with their definitions and stay live afterwards, which is why the handle
// counts in the tests include them.
PF_Err ParamsSetup(PF_InData* in_data)
{
    PF_ParamDef def{};
    def.param_type = PF_Param_LAYER;
    std::strcpy(def.name, "Texture");
    if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;

    // Clearing the definition keeps the type, flags and union contents of the previous parameter
    // out of this one.
    def = PF_ParamDef{};
    def.param_type = PF_Param_ARBITRARY_DATA;
    def.flags = PF_ParamFlag_CANNOT_TIME_VARY;
    std::strcpy(def.name, "Record");
    def.u.arb_d.refconPV = reinterpret_cast<void*>(std::uintptr_t(kTag));
    def.u.arb_d.dephault = NewRecord(in_data, 0x5A);
    if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;

    def = PF_ParamDef{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    std::strcpy(def.name, "Rate");
    def.u.fs_d.valid_min = 0;
    // The faulty scene value 5000 is tested against this limit, and the expected message quotes
    // the range, so a change here must be made there too.
    def.u.fs_d.valid_max = 1000;
    def.u.fs_d.dephault = 10;
    if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;

    def = PF_ParamDef{};
    def.param_type = PF_Param_ARBITRARY_DATA;
    def.flags = PF_ParamFlag_CANNOT_TIME_VARY;
    std::strcpy(def.name, "Record 2");
    def.u.arb_d.refconPV = reinterpret_cast<void*>(std::uintptr_t(kTag));
    // A fill different from the first record's 0x5A keeps the two defaults distinguishable.
    def.u.arb_d.dephault = NewRecord(in_data, 0x33);
    return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

// Checks out the texture and the input at the current time, records what came, and checks both
// back in. If the texture's checkout fails, nothing is recorded. If only the input's fails, the
// texture is still checked in before the error is returned.
PF_Err SmartRender(PF_InData* in_data)
{
    PF_ParamDef texture{}, input{};
    PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, kTexture, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &texture);
    if (err) return err;
    err = in_data->inter.checkout_param(in_data->effect_ref, 0, in_data->current_time, in_data->time_step,
                                        in_data->time_scale, &input);
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.texture_widths.push_back(texture.u.ld.data ? texture.u.ld.width : 0);
        // With four channels, a 32-pixel row at 16 bits is 256 bytes, giving 8. The zero-width
        // test avoids a division by zero.
        if (!err) g_seen.bytes_per_pixel.push_back(input.u.ld.width ? input.u.ld.rowbytes / input.u.ld.width : 0);
        g_seen.checkin_errors.push_back(in_data->inter.checkin_param(in_data->effect_ref, &texture));
        if (!err) g_seen.checkin_errors.push_back(in_data->inter.checkin_param(in_data->effect_ref, &input));
    }
    return err;
}

// Smart and legacy renders share one path, so both leave the same kind of record in g_seen.
// Commands not listed succeed without doing anything.
PF_Err TestEffect(PF_Cmd cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void* extra)
{
    switch (cmd) {
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data);
    case PF_Cmd_ARBITRARY_CALLBACK: return Arbitrary(in_data, static_cast<PF_ArbParamsExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
    case PF_Cmd_RENDER: return SmartRender(in_data);
    default: return PF_Err_NONE;
    }
}

// A scene for the test effect: a 32 × 16 solid under a 4 × 2 solid texture.
std::string SceneText(const std::string& params)
{
    // The params text is spliced into the array as it stands, so several entries need commas
    // between them. Base gives no size and takes the composition's 32 × 16, and its start of 0.5 s
    // separates effect time from composition time.
    return R"({"composition": {"width": 32, "height": 16, "duration": 2},
               "layers": [{"type": "solid", "name": "Tex", "width": 4, "height": 2, "start": 0},
                          {"type": "solid", "name": "Base", "start": 0.5}],
               "effect": {"layer": "Base", "params": [)" +
           params + "]}}";
}

class HostWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_seen outlives each test, so leftovers from the previous one would break the exact
        // counts.
        g_seen.copies = g_seen.disposes = g_seen.scans = 0;
        g_seen.texture_widths.clear();
        g_seen.bytes_per_pixel.clear();
        g_seen.checkin_errors.clear();
        host.Attach(&TestEffect, nullptr);
    }

    // Parses and then applies a scene with the given parameter entries. A text that does not parse
    // returns before the host is touched; either stage leaves its reason in error.
    bool Apply(const std::string& params, std::string* error, SceneSummary* summary = nullptr)
    {
        Scene scene;
        if (!ParseScene(SceneText(params), ".", "test.json", &scene, error)) return false;
        return ApplyScene(host, std::move(scene), summary, error);
    }

    // Looks only in the first composition and returns null when no layer has the name. The layer
    // still belongs to the project, so the pointer must not be kept past a scene change.
    const Layer* Named(const std::string& name)
    {
        for (const auto& l : host.project().comps().at(0)->layers) {
            if (l->name == name) return l.get();
        }
        return nullptr;
    }

    Host host;
};

TEST_F(HostWiring, RecordValuesAreTheEffectsCopiesAndGoBackThroughIt)
{
    ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
    const ParamStream* p = host.params().param(kRecord);
    PF_Handle value = p->value.arb;
    ASSERT_NE(value, nullptr);
    EXPECT_NE(static_cast<void*>(value), p->def.u.arb_d.dephault);  // a copy, not the declaration
    EXPECT_EQ(g_seen.copies, 2);  // one per record parameter
    EXPECT_EQ(static_cast<unsigned char*>(*value)[7], 0x5A);
    // The effect is shown the stream's own handle, not a further copy.
    EXPECT_EQ(static_cast<PF_Handle>(host.params().EffectView(kRecord, 0, 24).u.arb_d.value), value);
    EXPECT_EQ(host.params().AdoptedRecords(), 2);

    // Replacing the value hands the effect's record back to it.
    const unsigned char bytes[kRecordBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The new value is built from plain bytes rather than by the effect, so only Record 2 still
    // counts as adopted.
    ASSERT_TRUE(host.params().SetArbitrary(kRecord, bytes, sizeof bytes));
    EXPECT_EQ(g_seen.disposes, 1);
    EXPECT_FALSE(host.handles().IsLive(value));
    EXPECT_EQ(host.params().AdoptedRecords(), 1);

    // Values already set stay; reset ones are copied again.
    ASSERT_EQ(host.MakeArbitraryValues(), PF_Err_NONE);
    // Both records have a value at this point, so nothing is copied.
    EXPECT_EQ(g_seen.copies, 2);
    host.params().ResetValues();
    // Only Record 2 still held a copy made by the effect, so the reset adds one disposal, not two.
    EXPECT_EQ(g_seen.disposes, 2);
    ASSERT_EQ(host.MakeArbitraryValues(), PF_Err_NONE);
    EXPECT_EQ(g_seen.copies, 4);
    // A new PARAMS_SETUP drops the old instance's values through the effect.
    ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
    // The two copies made after the reset go back, taking the count from 2 to 4.
    EXPECT_EQ(g_seen.disposes, 4);
    // The first instance's defaults must be gone as well, or more than four handles would be live.
    EXPECT_EQ(host.handles().Live(), 2 + 2);  // the declared defaults and their copies
}

TEST_F(HostWiring, LayerParametersGiveThePixelsTheirStreamNames)
{
    std::string error;
    ASSERT_TRUE(Apply(R"({"name": "Texture", "layer": "Tex"})", &error)) << error;
    const Layer* tex = Named("Tex");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(host.params().LayerIdAt(kTexture, 0), tex->id);

    PF_InData& in = host.in_data();
    PF_ParamDef def{};
    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, kTexture, 0, 1, 24, &def), PF_Err_NONE);
    EXPECT_EQ(def.param_type, PF_Param_LAYER);
    EXPECT_EQ(def.u.ld.width, 4);
    EXPECT_EQ(def.u.ld.height, 2);
    EXPECT_NE(def.u.ld.data, nullptr);
    // Read before the input is checked out, so the one outstanding entry is the texture's.
    EXPECT_EQ(host.ledger().Outstanding("layer parameter"), 1);
    PF_ParamDef input{};
    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, 0, 0, 1, 24, &input), PF_Err_NONE);
    EXPECT_EQ(input.u.ld.width, 32);  // the effect's own layer
    EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &def), PF_Err_NONE);
    EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &input), PF_Err_NONE);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();

    // Set to none, the checkout is a world without pixels.
    ASSERT_TRUE(host.params().SetNumber(kTexture, 0));
    // Zero means no layer. The checkout still succeeds and still has to be checked in, even though
    // there are no pixels.
    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, kTexture, 0, 1, 24, &def), PF_Err_NONE);
    EXPECT_EQ(def.u.ld.data, nullptr);
    EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &def), PF_Err_NONE);

    // The parameter array keeps no pixels (nothing to check in).
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> ptrs;
    host.params().BuildParamArray(0, 24, &defs, &ptrs);
    EXPECT_EQ(defs[kTexture].u.ld.data, nullptr);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(HostWiring, FramesOnSeveralThreadsCheckOutLayersAtTheirDepth)
{
    std::string error;
    ASSERT_TRUE(Apply(R"({"name": "Texture", "layer": "Tex"})", &error)) << error;
    std::vector<FrameRequest> requests;
    for (int i = 0; i < 12; ++i) {
        FrameRequest r;
        r.frame = i;
        // Depths cycle 8, 16, 32, so frames running together differ in depth, and one frame taking
        // another's depth would upset the counts below.
        r.depth = i % 3 == 0 ? 8 : i % 3 == 1 ? 16 : 32;
        requests.push_back(r);
    }
    const std::vector<FrameResult> results = host.RenderSmartFrames(requests, 4);
    for (const FrameResult& r : results) EXPECT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(g_seen.texture_widths.size(), 12u);
    for (A_long w : g_seen.texture_widths) EXPECT_EQ(w, 4);
    // Threads finish in no fixed order, so the test counts values instead of comparing a sequence.
    // Twelve frames over three depths give four each of 4, 8 and 16 bytes per pixel.
    std::multiset<A_long> bpp(g_seen.bytes_per_pixel.begin(), g_seen.bytes_per_pixel.end());
    EXPECT_EQ(bpp.count(4), 4u);
    EXPECT_EQ(bpp.count(8), 4u);
    EXPECT_EQ(bpp.count(16), 4u);
    for (PF_Err e : g_seen.checkin_errors) EXPECT_EQ(e, PF_Err_NONE);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
    EXPECT_EQ(host.layer_checkouts().Outstanding(), 0);
}

TEST_F(HostWiring, LegacyFramesCheckOutLayersAtTheirDepthAndDownsampling)
{
    std::string error;
    ASSERT_TRUE(Apply(R"({"name": "Texture", "layer": "Tex"})", &error)) << error;
    // Set after the scene is applied, because applying it is what puts this composition in the
    // project.
    host.project().comps().at(0)->downsample_x = 2;
    host.project().comps().at(0)->downsample_y = 2;
    FrameRequest r;
    r.frame = 3;
    r.depth = 16;
    EXPECT_EQ(host.RenderLegacy(r).err, PF_Err_NONE);
    ASSERT_EQ(g_seen.texture_widths.size(), 1u);
    EXPECT_EQ(g_seen.texture_widths[0], 2);  // 4 pixels at half size
    ASSERT_EQ(g_seen.bytes_per_pixel.size(), 1u);
    // Four channels of 16 bits. The halved input width does not matter, since the row bytes shrink
    // with it.
    EXPECT_EQ(g_seen.bytes_per_pixel[0], 8);
    EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
}

TEST_F(HostWiring, SceneValuesGoOntoTheStreamsInEffectTime)
{
    std::string error;
    SceneSummary summary;
    ASSERT_TRUE(Apply(R"({"name": "Rate", "keys": [{"t": 0.5, "v": 100}, {"t": 1.5, "v": 300, "hold": true},
                                                  {"t": 2, "v": 0}], "expression": "time", "expression_enabled": false},
                        {"name": "Record", "text": "Q"})",
                      &error, &summary))
        << error;
    // The effect's layer starts at 0.5 s: composition 1.5 s is effect time 1 s.
    ParamStreams& p = host.params();
    // Key times lose the layer's 0.5 s start and become 0, 1 and 1.5 s. Effect time 0.5 is
    // therefore halfway between 100 and 300, which gives 200. The expression is switched off, so
    // the keys decide the value.
    EXPECT_DOUBLE_EQ(p.ValueAt(kRate, 0.5).v[0], 200);
    // 1.25 lies between the keys at 1 and 1.5 s, where the hold keeps 300 instead of moving toward
    // 0.
    EXPECT_DOUBLE_EQ(p.ValueAt(kRate, 1.25).v[0], 300);  // held until the next key
    EXPECT_EQ(p.param(kRate)->expression, "time");
    EXPECT_FALSE(p.param(kRate)->expression_enabled);
    EXPECT_EQ(g_seen.scans, 1);
    EXPECT_EQ(g_seen.copies, 1);  // only the record without a text is a copy of its default
    // The text was scanned by the effect, which fills the record with its first byte.
    EXPECT_EQ(static_cast<unsigned char*>(*p.param(kRecord)->value.arb)[0], 'Q');
    ASSERT_EQ(summary.params.size(), 2u);
    EXPECT_EQ(summary.params[0].what, "3 keyframes, expression (off)");
    EXPECT_EQ(summary.params[1].what, "text read as \"Q\"");
    EXPECT_EQ(summary.effect_layer, "Base");
    EXPECT_EQ(host.in_data().width, 32);
}

TEST_F(HostWiring, AFaultyEntryChangesNothing)
{
    std::string error;
    // A sound scene goes in first, so every refusal below has known values, handles and layers to
    // leave untouched.
    ASSERT_TRUE(Apply(R"({"name": "Rate", "value": 50}, {"name": "Record", "text": "A"})", &error)) << error;
    const int live = host.handles().Live();
    // The address is kept as well as the layer count, so replacing the composition with an equal
    // one would also be noticed.
    const Composition* before = host.project().comps().at(0).get();
    const size_t layers = host.project().comps().at(0)->layers.size();
    struct Case {
        const char* params;
        const char* message;
    };
    const Case cases[] = {
        {R"({"name": "Rate", "value": 5000})", "outside its valid range 0 to 1000"},
        {R"({"name": "Rate", "text": "A"})", "only arbitrary-data parameters take a \"text\""},
        {R"({"name": "Record", "value": 1})", "takes its value as \"text\""},
        {R"({"name": "Record", "text": "A", "expression": "x"})", "takes no expression"},
        {R"({"name": "Texture", "value": 1})", "a layer parameter"},
        {R"({"name": "Rte", "value": 1})", "no parameter is named \"Rte\""},
        {R"({"name": "Record", "text": "B"}, {"index": 2, "text": "C"})", "was already set"},
        // The first text is read, then the second is refused: the first goes back to the effect.
        {R"({"name": "Record", "text": "B"}, {"name": "Record 2", "text": "fail"})",
         "the effect could not read this text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_FALSE(Apply(c.params, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Searching backwards from position 0 matches only at the start, so the message has to
        // open with the place of the faulty entry.
        EXPECT_EQ(error.rfind("at /effect/params/", 0), 0u) << error;
        EXPECT_DOUBLE_EQ(host.params().StaticValue(kRate).v[0], 50);
        EXPECT_EQ(static_cast<unsigned char*>(*host.params().param(kRecord)->value.arb)[0], 'A');
        // Records read before the refusal must have been disposed of, or the live count would have
        // grown.
        EXPECT_EQ(host.handles().Live(), live);
        EXPECT_EQ(host.project().comps().at(0).get(), before);
        EXPECT_EQ(host.project().comps().at(0)->layers.size(), layers);
    }
    // A default record the effect cannot copy refuses the scene as well.
    host.handles().FailAllocation(1);
    // Neither record is given a text here, so both need a copy of their default, and the first
    // handle asked for is the one that fails.
    EXPECT_FALSE(Apply(R"({"name": "Rate", "value": 60})", &error));
    // The name is cut after "Record", so the check accepts either record parameter.
    EXPECT_NE(error.find("could not copy the default of \"Record"), std::string::npos) << error;
    EXPECT_DOUBLE_EQ(host.params().StaticValue(kRate).v[0], 50);
    EXPECT_EQ(host.handles().Live(), live);
    EXPECT_EQ(host.project().comps().at(0).get(), before);
}

}  // namespace
}  // namespace headless
