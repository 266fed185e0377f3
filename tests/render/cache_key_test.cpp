// The render cache key: equal frames share a key, any difference in the frame
// state, the build, an occluder's alpha or a texture atlas's pixels gives
// another, and the values of buffer handles never count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "headless/host.h"
#include "render/cache_key.h"

namespace {

constexpr char kBuildA[] = "Dec 17 2026 03:23:45";
constexpr char kBuildB[] = "Dec 17 2026 03:23:46";

// A zero-filled frame state with room for a small variable part.
struct TestFrame {
    std::vector<uint64_t> storage;
    FrameState* frame;

    TestFrame() : storage((sizeof(FrameState) + 256) / 8, 0), frame(reinterpret_cast<FrameState*>(storage.data()))
    {
        frame->total_size = sizeof(FrameState) + 256;
        frame->seed = 7;
        frame->background = 2;
    }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(frame); }
};

class CacheKey : public ::testing::Test {
protected:
    // A host memory handle holding `bytes`.
    PF_Handle Buffer(const std::vector<uint8_t>& bytes)
    {
        PF_Handle h = host.handles().New(bytes.size());
        std::memcpy(host.handles().Lock(h), bytes.data(), bytes.size());
        host.handles().Unlock(h);
        return h;
    }
    void SetOccluder(FrameState* f, int i, PF_Handle map, int32_t w, int32_t h)
    {
        f->occluders[i].map = map;
        f->occluders[i].width = w;
        f->occluders[i].height = h;
        if (f->occluder_count < i + 1) f->occluder_count = i + 1;
    }
    uint64_t Key(FrameState* f, const char* build = kBuildA)
    {
        return RenderCacheKey(f, *host.handles().suite(), build);
    }
    void TearDown() override { EXPECT_EQ(host.handles().LockedNow(), 0); }

    headless::Host host;
};

TEST(Fnv1a64, StandardValues)
{
    EXPECT_EQ(Fnv1a64(kFnv64OffsetBasis, "", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64(kFnv64OffsetBasis, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64(kFnv64OffsetBasis, "foobar", 6), 0x85944171f73967e8ull);
    // One running hash: split input gives the same value.
    EXPECT_EQ(Fnv1a64(Fnv1a64(kFnv64OffsetBasis, "foo", 3), "bar", 3), 0x85944171f73967e8ull);
}

TEST(BuildText, HasTheDateAndTimeForm)
{
    const char* text = BuildText();
    ASSERT_EQ(std::strlen(text), kBuildTextLength);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool month = false;
    for (const char* m : kMonths) month = month || std::strncmp(text, m, 3) == 0;
    EXPECT_TRUE(month) << text;
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[6], ' ');
    EXPECT_EQ(text[11], ' ');
    EXPECT_EQ(text[14], ':');
    EXPECT_EQ(text[17], ':');
}

TEST_F(CacheKey, EqualFramesShareAKeyAndHandlesDoNotCount)
{
    TestFrame a, b;
    const uint64_t plain = Key(a.frame);
    EXPECT_EQ(plain, Key(b.frame));

    // The key is the hash of the bytes with handles zeroed, then the build text.
    EXPECT_EQ(plain, Fnv1a64(Fnv1a64(kFnv64OffsetBasis, a.Bytes(), a.frame->total_size), kBuildA, 20));

    // Different handle values, with no pixels behind them to read: the same key.
    PF_Handle fake1 = reinterpret_cast<PF_Handle>(uintptr_t(0x1000));
    PF_Handle fake2 = reinterpret_cast<PF_Handle>(uintptr_t(0x2000));
    b.frame->draw_list_handle = fake1;
    b.frame->emitters[3].emission_maps = fake2;
    b.frame->collider_grid_handles[4] = fake1;
    b.frame->occluders[7].map = fake2;  // beyond occluder_count: not read
    EXPECT_EQ(HashFrameStateAndBuild(b.frame, kBuildA), HashFrameStateAndBuild(a.frame, kBuildA));
    // Every handle is back afterwards.
    EXPECT_EQ(b.frame->draw_list_handle, fake1);
    EXPECT_EQ(b.frame->emitters[3].emission_maps, fake2);
    EXPECT_EQ(b.frame->collider_grid_handles[4], fake1);
    EXPECT_EQ(b.frame->occluders[7].map, fake2);
}

TEST_F(CacheKey, AnyByteOfTheFrameStateOrTheBuildChangesIt)
{
    TestFrame a;
    const uint64_t base = Key(a.frame);
    EXPECT_NE(Key(a.frame, kBuildB), base);
    // A byte anywhere in the record, the variable part's last byte included.
    for (size_t offset : {size_t(0), offsetof(FrameState, seed), offsetof(FrameState, reserved),
                          size_t(a.frame->total_size - 1)}) {
        SCOPED_TRACE(offset);
        TestFrame b;
        b.Bytes()[offset] ^= 1;
        EXPECT_NE(Key(b.frame), base);
    }
    // Past total_size nothing counts.
    TestFrame c;
    c.frame->total_size -= 8;
    const uint64_t shorter = Key(c.frame);
    c.Bytes()[c.frame->total_size] = 99;
    EXPECT_EQ(Key(c.frame), shorter);
}

TEST_F(CacheKey, OccluderAlphaCountsOnlyForRealMaps)
{
    TestFrame a, b;
    std::vector<uint8_t> alpha(6 * 4, 128);
    PF_Handle map_a = Buffer(alpha);
    PF_Handle map_b = Buffer(alpha);
    SetOccluder(a.frame, 0, map_a, 6, 4);
    SetOccluder(b.frame, 0, map_b, 6, 4);
    const uint64_t key = Key(a.frame);
    EXPECT_EQ(Key(b.frame), key);  // same alpha in another handle

    // The map's bytes follow the build text.
    EXPECT_EQ(key, Fnv1a64(HashFrameStateAndBuild(a.frame, kBuildA), alpha.data(), alpha.size()));

    // One changed texel changes the key.
    static_cast<uint8_t*>(host.handles().Lock(map_b))[23] = 127;
    host.handles().Unlock(map_b);
    EXPECT_NE(Key(b.frame), key);

    // Width or height 0, or no map: no bytes added.
    struct Case {
        PF_Handle map;
        int32_t width, height;
    };
    for (const Case& c : {Case{map_b, 0, 4}, Case{map_b, 6, 0}, Case{nullptr, 6, 4}}) {
        TestFrame t;
        SetOccluder(t.frame, 0, c.map, c.width, c.height);
        EXPECT_EQ(Key(t.frame), HashFrameStateAndBuild(t.frame, kBuildA));
    }

    // A map that cannot be locked adds nothing.
    host.handles().FailLock(1);
    EXPECT_EQ(Key(a.frame), HashFrameStateAndBuild(a.frame, kBuildA));
    host.handles().FailLock(0);
    host.handles().Dispose(map_a);
    host.handles().Dispose(map_b);
}

TEST_F(CacheKey, TextureAtlasPixelsCount)
{
    TestFrame a, b;
    std::vector<uint8_t> pixels(64, 200);
    PF_Handle atlas_a = Buffer(pixels);
    PF_Handle atlas_b = Buffer(pixels);
    a.frame->looks[2].texture.atlas = atlas_a;
    b.frame->looks[2].texture.atlas = atlas_b;
    const uint64_t key = Key(a.frame);
    EXPECT_EQ(Key(b.frame), key);
    EXPECT_NE(key, HashFrameStateAndBuild(a.frame, kBuildA));

    // A changed pixel of the texture layer: another key.
    static_cast<uint8_t*>(host.handles().Lock(atlas_b))[0] = 199;
    host.handles().Unlock(atlas_b);
    EXPECT_NE(Key(b.frame), key);

    // The same bytes in another look slot hash as another frame.
    TestFrame c;
    c.frame->looks[1].texture.atlas = atlas_a;
    EXPECT_NE(Key(c.frame), key);
    host.handles().Dispose(atlas_a);
    host.handles().Dispose(atlas_b);
}

// GuidMixInPtr's record of what it was given.
std::vector<uint8_t> g_mixed;
int g_mix_calls = 0;
PF_Err RecordMix(PF_ProgPtr, A_u_long size, const void* bytes)
{
    ++g_mix_calls;
    g_mixed.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return PF_Err_NONE;
}

TEST_F(CacheKey, MixHandsTheHostEightLittleEndianBytes)
{
    TestFrame a;
    PF_PreRenderCallbacks cb{};
    PF_PreRenderExtra extra{};
    extra.cb = &cb;
    g_mix_calls = 0;
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        // Without GuidMixInPtr nothing is hashed or mixed.
        MixRenderCacheKey(&host.in_data(), &extra, suites, a.frame);
        EXPECT_EQ(g_mix_calls, 0);
        cb.GuidMixInPtr = RecordMix;
        MixRenderCacheKey(&host.in_data(), &extra, suites, a.frame);
    }
    ASSERT_EQ(g_mix_calls, 1);
    ASSERT_EQ(g_mixed.size(), 8u);
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) key |= uint64_t(g_mixed[size_t(i)]) << (8 * i);
    EXPECT_EQ(key, Key(a.frame, BuildText()));
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(CacheKey, ARefusedHandleSuiteThrowsWithEveryHandleBack)
{
    TestFrame a;
    PF_Handle map = Buffer(std::vector<uint8_t>(4, 1));
    SetOccluder(a.frame, 0, map, 2, 2);
    PF_Handle fake = reinterpret_cast<PF_Handle>(uintptr_t(0x3000));
    a.frame->draw_list_handle = fake;
    PF_PreRenderCallbacks cb{};
    cb.GuidMixInPtr = RecordMix;
    PF_PreRenderExtra extra{};
    extra.cb = &cb;
    host.suites().Refuse(kPFHandleSuite);
    g_mix_calls = 0;
    int thrown = 0;
    try {
        SuiteHolder suites(host.in_data().pica_basicP);
        MixRenderCacheKey(&host.in_data(), &extra, suites, a.frame);
    } catch (int err) {
        thrown = err;
    }
    host.suites().AllowAll();
    EXPECT_EQ(thrown, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(g_mix_calls, 0);
    EXPECT_EQ(a.frame->occluders[0].map, map);
    EXPECT_EQ(a.frame->draw_list_handle, fake);
    host.handles().Dispose(map);
}

}  // namespace
