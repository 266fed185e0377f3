// A layer's own streams through the stream and keyframe suites, as the
// position nulls and frame preparation use them: values in composition or
// layer time, setting a value, keyframes inserted, read, changed and deleted,
// expressions as text, and references to a layer that is gone.
#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "headless/memory_suite.h"
#include "host/suite_holder.h"
#include "params/stream_queries.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"

namespace headless {
namespace {

// Opens one position stream on a 3-D null and drives it through the stream and keyframe suites.
// The tests change that stream by suite calls and read it back through ValueAt and Text, which
// give back what the suite lent them. SetUp has to acquire the suites before it can open the
// stream; TearDown undoes this in reverse and then asks the host whether suites, streams and
// ledger balance, so a handle that a test forgets is looked for there and not in the test itself.
class LayerStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        Project& p = host.project();
        comp = p.NewComposition("Main", 200, 100, 24, 1, 10);
        null = p.AddNull(comp, "Null 1");
        null->flags |= AEGP_LayerFlag_LAYER_IS_3D;
        null->start_time = 1;  // layer time runs 1 s behind composition time
        base = p.AddSolid(comp, "Base", 200, 100, {1, 1, 1, 1});
        // The effect sits on the solid, so the null whose stream is tested is a different layer
        // from the effect's own.
        p.effect().comp = comp;
        p.effect().layer = base->id;
        SPBasicSuite* basic = host.in_data().pica_basicP;
        const void* suite = nullptr;
        basic->AcquireSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion10, &suite);
        streams = static_cast<const AEGP_StreamSuite10*>(suite);
        basic->AcquireSuite(kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5, &suite);
        keys = static_cast<const AEGP_KeyframeSuite5*>(suite);
        basic->AcquireSuite(kAEGPMemorySuite, kAEGPMemorySuiteVersion1, &suite);
        memory = static_cast<const AEGP_MemorySuite1*>(suite);
        ASSERT_TRUE(streams && keys && memory);
        ASSERT_EQ(streams->AEGP_GetNewLayerStream(1, ToLayerH(null), AEGP_LayerStream_POSITION, &position), A_Err(0));
    }
    void TearDown() override
    {
        // A fatal assertion in SetUp skips the test body but not TearDown, so position can still
        // be null here.
        if (position) {
            EXPECT_EQ(streams->AEGP_DisposeStream(position), A_Err(0));
        }
        SPBasicSuite* basic = host.in_data().pica_basicP;
        basic->ReleaseSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
        basic->ReleaseSuite(kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5);
        basic->ReleaseSuite(kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
        // SetUp's own stream and suites count as open until the calls above, so the balance can be
        // asked for only now.
        EXPECT_TRUE(host.suites().Balanced());
        EXPECT_TRUE(host.streams().AllDisposed());
        EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
    }

    static AEGP_LayerH ToLayerH(Layer* l) { return reinterpret_cast<AEGP_LayerH>(l); }

    // Builds the time in units of 1/24 s, cutting towards zero: 3 s gives 72, but 2.99 s would
    // give 71. The vector is copied out before the stream value is disposed of, so the caller has
    // nothing to free. A failed read is recorded as a test failure and does not stop the test.
    AEGP_ThreeDVal ValueAt(double seconds, AEGP_LTimeMode mode = AEGP_LTimeMode_CompTime)
    {
        AEGP_StreamValue2 v{};
        const A_Time t{A_long(seconds * 24), 24};
        EXPECT_EQ(streams->AEGP_GetNewStreamValue(1, position, mode, &t, 0, &v), A_Err(0));
        const AEGP_ThreeDVal out = v.val.three_d;
        EXPECT_EQ(streams->AEGP_DisposeStreamValue(&v), A_Err(0));
        return out;
    }

    // Takes over the handle: it is unlocked and freed here and must not be used afterwards. Each
    // UTF-16 unit up to the zero is cut to one char, which is right for ASCII text only.
    std::string Text(AEGP_MemHandle h)
    {
        void* p = nullptr;
        EXPECT_EQ(memory->AEGP_LockMemHandle(h, &p), A_Err(0));
        std::string out;
        for (const auto* c = static_cast<const char16_t*>(p); *c; ++c) out += char(*c);
        memory->AEGP_UnlockMemHandle(h);
        memory->AEGP_FreeMemHandle(h);
        return out;
    }

    Host host;
    Composition* comp = nullptr;
    Layer* null = nullptr;
    Layer* base = nullptr;
    const AEGP_StreamSuite10* streams = nullptr;
    const AEGP_KeyframeSuite5* keys = nullptr;
    const AEGP_MemorySuite1* memory = nullptr;
    AEGP_StreamRefH position = nullptr;
};

TEST_F(LayerStreams, ValueSetKeyedAndDeletedAgain)
{
    // A stream never set gives its default: the composition's centre.
    EXPECT_DOUBLE_EQ(ValueAt(0).x, 100);
    AEGP_StreamType type = 0;
    ASSERT_EQ(streams->AEGP_GetStreamType(position, &type), A_Err(0));
    EXPECT_EQ(type, AEGP_StreamType_ThreeD_SPATIAL);

    AEGP_StreamValue2 v{};
    v.val.three_d = {10, 20, 30};
    ASSERT_EQ(streams->AEGP_SetStreamValue(1, position, &v), A_Err(0));
    // Without keys the value set holds at every time, so 5 s is as good as any.
    EXPECT_DOUBLE_EQ(ValueAt(5).z, 30);

    // Keys at composition 2 s and layer 3 s (composition 4 s).
    const A_Time comp_two{48, 24}, layer_three{72, 24};
    AEGP_KeyframeIndex k = -1;
    // No value is passed: the new key takes what the stream gives at that time, here (10, 20, 30).
    ASSERT_EQ(keys->AEGP_InsertKeyframe(position, AEGP_LTimeMode_CompTime, &comp_two, &k), A_Err(0));
    EXPECT_EQ(k, 0);
    ASSERT_EQ(keys->AEGP_InsertKeyframe(position, AEGP_LTimeMode_LayerTime, &layer_three, &k), A_Err(0));
    EXPECT_EQ(k, 1);
    AEGP_StreamValue2 kv{};
    kv.val.three_d = {50, 20, 30};
    ASSERT_EQ(keys->AEGP_SetKeyframeValue(position, 1, &kv), A_Err(0));
    // The keys lie at composition 2 s (x = 10) and 4 s (x = 50), so 3 s gives 10 + 40 / 2 = 30.
    EXPECT_DOUBLE_EQ(ValueAt(3).x, 30);                              // halfway in composition time
    EXPECT_DOUBLE_EQ(ValueAt(2, AEGP_LTimeMode_LayerTime).x, 30);    // the same moment in layer time
    A_Time t{};
    ASSERT_EQ(keys->AEGP_GetKeyframeTime(position, 1, AEGP_LTimeMode_CompTime, &t), A_Err(0));
    // 72 units of layer time plus the layer's start of 1 s, 24 units, make 96.
    EXPECT_EQ(t.value, 96);
    ASSERT_EQ(keys->AEGP_GetKeyframeTime(position, 1, AEGP_LTimeMode_LayerTime, &t), A_Err(0));
    EXPECT_EQ(t.value, 72);
    A_Boolean varying = 0;
    ASSERT_EQ(streams->AEGP_IsStreamTimevarying(position, &varying), A_Err(0));
    EXPECT_TRUE(varying);
    AEGP_StreamValue2 key_value{};
    ASSERT_EQ(keys->AEGP_GetNewKeyframeValue(1, position, 1, &key_value), A_Err(0));
    EXPECT_DOUBLE_EQ(key_value.val.three_d.x, 50);
    EXPECT_EQ(streams->AEGP_DisposeStreamValue(&key_value), A_Err(0));
    // A keyed stream changes through its keys only.
    EXPECT_NE(streams->AEGP_SetStreamValue(1, position, &v), A_Err(0));

    // The effect's own walk deletes every key, last first; the stream keeps the first key's value.
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        // Clears the record first, so that deleted_keys() below lists this walk's deletions alone.
        host.streams().ResetCounts();
        DeleteAllKeyframes(suites, position);
    }
    // Last first matters: deleting key 0 first would move key 1 down to index 0, and the index 1
    // would then name no key.
    EXPECT_EQ(host.streams().deleted_keys(), (std::vector<A_long>{1, 0}));
    A_long n = -1;
    ASSERT_EQ(keys->AEGP_GetStreamNumKFs(position, &n), A_Err(0));
    EXPECT_EQ(n, 0);
    // Before the deletion 9 s lay after the last key and gave 50; now it gives the first key's 10.
    EXPECT_DOUBLE_EQ(ValueAt(9).x, 10);
    ASSERT_EQ(streams->AEGP_IsStreamTimevarying(position, &varying), A_Err(0));
    EXPECT_FALSE(varying);
}

TEST_F(LayerStreams, ExpressionsAreKeptAsText)
{
    const std::u16string text = u"thisComp.layer(\"Base\").position";
    ASSERT_EQ(streams->AEGP_SetExpression(1, position, reinterpret_cast<const A_u_short*>(text.c_str())), A_Err(0));
    A_Boolean enabled = 0;
    ASSERT_EQ(streams->AEGP_GetExpressionState(1, position, &enabled), A_Err(0));
    EXPECT_TRUE(enabled);  // a new expression is on
    AEGP_MemHandle h = nullptr;
    ASSERT_EQ(streams->AEGP_GetExpression(1, position, &h), A_Err(0));
    EXPECT_EQ(Text(h), "thisComp.layer(\"Base\").position");
    ASSERT_EQ(streams->AEGP_GetStreamName(1, position, 0, &h), A_Err(0));
    EXPECT_EQ(Text(h), "Position");
    A_Boolean varying = 0;
    ASSERT_EQ(streams->AEGP_IsStreamTimevarying(position, &varying), A_Err(0));
    // The stream has no keys, so it is the enabled expression alone that makes it count as
    // varying.
    EXPECT_TRUE(varying);
    ASSERT_EQ(streams->AEGP_SetExpressionState(1, position, 0), A_Err(0));
    ASSERT_EQ(streams->AEGP_IsStreamTimevarying(position, &varying), A_Err(0));
    EXPECT_FALSE(varying);
    EXPECT_DOUBLE_EQ(ValueAt(0).x, 100);  // the host never runs it
}

TEST_F(LayerStreams, StreamsALayerCannotHaveAndLayersThatAreGone)
{
    struct Case {
        AEGP_LayerStream stream;
        bool legal;
    };
    // A 3-D null has rotations and orientation but no camera or light streams.
    const Case cases[] = {{AEGP_LayerStream_ORIENTATION, true}, {AEGP_LayerStream_ROTATE_X, true},
                          {AEGP_LayerStream_ZOOM, false},       {AEGP_LayerStream_INTENSITY, false},
                          {AEGP_LayerStream_MARKER, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        // Starts as the opposite of the expected answer, so a call that returned success without
        // writing would fail the check.
        A_Boolean legal = !c.legal;
        ASSERT_EQ(streams->AEGP_IsStreamLegal(ToLayerH(null), c.stream, &legal), A_Err(0));
        EXPECT_EQ(legal != 0, c.legal);
        AEGP_StreamRefH s = nullptr;
        const A_Err err = streams->AEGP_GetNewLayerStream(1, ToLayerH(null), c.stream, &s);
        // Opening a stream has to agree with AEGP_IsStreamLegal: a stream called illegal must also
        // be refused here.
        EXPECT_EQ(err == A_Err(0), c.legal);
        if (s) {
            EXPECT_EQ(streams->AEGP_DisposeStream(s), A_Err(0));
        }
    }
    // Once the layer is deleted its stream reference answers nothing, but is still disposed of.
    ASSERT_TRUE(host.project().DeleteLayer(null));
    AEGP_StreamValue2 v{};
    const A_Time t{0, 24};
    EXPECT_NE(streams->AEGP_GetNewStreamValue(1, position, AEGP_LTimeMode_CompTime, &t, 0, &v), A_Err(0));
    A_long n = 0;
    EXPECT_NE(keys->AEGP_GetStreamNumKFs(position, &n), A_Err(0));
    AEGP_StreamRefH again = nullptr;
    EXPECT_NE(streams->AEGP_GetNewLayerStream(1, ToLayerH(null), AEGP_LayerStream_POSITION, &again), A_Err(0));
    // The refused call leaves the handle null, so there is nothing more to dispose of than
    // position, which TearDown handles.
    EXPECT_EQ(again, nullptr);
}

}  // namespace
}  // namespace headless
