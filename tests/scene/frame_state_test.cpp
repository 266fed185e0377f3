// The frame state: the offsets and total size of its variable part, typed
// access, allocation through the host's handles (zeroed, failures leave
// nothing behind) and the disposer that frees every buffer it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless/host.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "platform/aegp_project_suites.h"
#include "scene/frame_state.h"

namespace {

// --- Layout -----------------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    // Order matters in the table below: steps, lights and layer counts per emitter, then camera
    // samples, time samples (n) and track samples (m). The initializers are positional, so
    // reordering these fields or those of FrameStateCounts silently shifts every case.
    FrameStateCounts counts;
    // Expected byte offsets from the start of the record, in the order the arrays lie in it. An
    // empty array shares its offset with whatever follows it.
    uint64_t steps[4], cameras, lights[4], layer[4], colliders, zones, track, total;
};

// The sizes can be read off the second case. Step records take 336 bytes each, with at least one
// per emitter: 3, 1, 2 and 5 records lead from 28752 to 32448. 17 cameras of 160 bytes end at
// 35168. Light bytes are lights × steps × 44, so emitter 0 takes 2 × 3 × 44 = 264 and emitter 3
// takes 220, padded to 224. Layer bytes are steps × 92, here 184 for emitter 2.
TEST(FrameStateLayout, OffsetsAndTotalFollowTheCounts)
{
    // The fixed part is 28,752 bytes; each array starts at the next multiple of 8.
    const LayoutCase cases[] = {
        {"no active emitter: one step record per slot and one camera",
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0},
         {28752, 29088, 29424, 29760}, 30096,
         {30256, 30256, 30256, 30256}, {30256, 30256, 30256, 30256}, 30256, 30256, 30256, 30256},
        {"steps, lights, a layer emitter, 17 cameras, n = 4, m = 3",
         {{3, 0, 2, 5}, {2, 0, 0, 1}, {0, 0, 1, 0}, 17, 4, 3},
         {28752, 29760, 30096, 30768}, 32448,
         {35168, 35432, 35432, 35432}, {35656, 35656, 35656, 35840}, 35840, 36800, 37760, 39360},
        {"odd array sizes are rounded up to 8: 44 light bytes, 92 layer bytes, m = 1",
         {{1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 0, 1}, 2, 1, 1},
         {28752, 29088, 29424, 29760}, 30096,
         {30416, 30464, 30464, 30464}, {30464, 30464, 30464, 30464}, 30560, 30800, 31040, 31600},
        {"negative counts count as none, steps still one record",
         {{-5, -1, 0, 0}, {-2, 3, 0, 0}, {1, 0, 0, 0}, -1, -3, -2},
         {28752, 29088, 29424, 29760}, 30096,
         {30096, 30096, 30096, 30096}, {30096, 30096, 30096, 30096}, 30096, 30096, 30096, 30096},
        {"n = 1 with m = 0: the track area is empty and ends the record",
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 1, 0},
         {28752, 29088, 29424, 29760}, 30096,
         {30256, 30256, 30256, 30256}, {30256, 30256, 30256, 30256}, 30256, 30496, 30736, 30736},
    };
    // In the negative case emitter 1 asks for 3 lights and emitter 0 for a layer, yet both arrays
    // stay empty. The floor of one record applies to the step array alone; the light and layer
    // sizes multiply by the step count, which counts as zero there.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameStateLayout l = ComputeFrameStateLayout(c.counts);
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(l.step_records_offset[e], c.steps[e]) << "emitter " << e;
            EXPECT_EQ(l.light_records_offset[e], c.lights[e]) << "emitter " << e;
            EXPECT_EQ(l.layer_samples_offset[e], c.layer[e]) << "emitter " << e;
        }
        EXPECT_EQ(l.camera_offset, c.cameras);
        EXPECT_EQ(l.collider_samples_offset, c.colliders);
        EXPECT_EQ(l.zone_samples_offset, c.zones);
        EXPECT_EQ(l.track_area_offset, c.track);
        EXPECT_EQ(l.total_size, c.total);
    }
}

// For m = 3 the 12 map bytes pad to 16, so a slot is 2 × (16 + 144) = 320 bytes and the area 1600.
// An even m needs no padding, which is why the list mixes odd and even values.
TEST(FrameStateLayout, TrackAreaHasTenAlignedMapsAndFourHundredEightyBytesPerSample)
{
    // Five slots of 2 × (align8(4m) + 48m): m × 480 + 10 × align8(4m) in all.
    for (int32_t m : {1, 2, 3, 7, 64, 4096}) {
        SCOPED_TRACE(m);
        FrameStateCounts counts{};
        counts.camera_samples = 1;
        counts.track_samples = m;
        const FrameStateLayout l = ComputeFrameStateLayout(counts);
        // Integer division rounds up to a multiple of 8: m = 1 gives (4 + 7) / 8 × 8 = 8, m = 3
        // gives 19 / 8 × 8 = 16. It is worked out here apart from the layout code so that the two
        // can disagree.
        const uint64_t aligned = (4 * uint64_t(m) + 7) / 8 * 8;
        EXPECT_EQ(l.total_size - l.track_area_offset, 480 * uint64_t(m) + 10 * aligned);
        EXPECT_EQ(TrackSlotBytes(m) * 5, l.total_size - l.track_area_offset);
    }
    // Zero and negative sample counts give an empty slot; a negative value must not wrap around to
    // a huge unsigned size.
    EXPECT_EQ(TrackSlotBytes(0), 0u);
    EXPECT_EQ(TrackSlotBytes(-4), 0u);
}

TEST(FrameStateLayout, SummariesCarryTheirEmitterOffsets)
{
    // Every emitter has a non-empty array of each kind, so all four offsets of a kind differ and
    // an offset stored with the wrong emitter would show.
    FrameStateCounts counts{{2, 3, 4, 5}, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 0, 0};
    const FrameStateLayout l = ComputeFrameStateLayout(counts);
    EmitterSummary summaries[4] = {};
    SetSummaryOffsets(l, summaries);
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(summaries[e].step_records_offset, l.step_records_offset[e]);
        EXPECT_EQ(summaries[e].light_records_offset, l.light_records_offset[e]);
        EXPECT_EQ(summaries[e].layer_samples_offset, l.layer_samples_offset[e]);
    }
}

// --- Allocation and access through the headless host ----------------------------------------

class FrameStateHost : public ::testing::Test {
protected:
    // SavedBasicSuite is a global that outlives a test, so it is cleared before and after each
    // one. Otherwise the disposer tests would depend on the order in which tests run.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        SavedBasicSuite = nullptr;
    }
    void TearDown() override { SavedBasicSuite = nullptr; }

    const PF_HandleSuite2& handles() { return *host.handles().suite(); }

    headless::Host host;
};

// A host whose new memory is filled with 0xCD, as a real host's may be.
headless::HandleService* g_dirty_service = nullptr;
// Stands in for the suite's allocation entry, which is a plain function pointer and can carry no
// state; the service therefore comes from g_dirty_service, which must be set first. A failed
// allocation is passed on as null without being filled.
PF_Handle DirtyNew(A_u_longlong size)
{
    PF_Handle h = g_dirty_service->New(size_t(size));
    if (h) {
        std::memset(g_dirty_service->Lock(h), 0xCD, size_t(size));
        g_dirty_service->Unlock(h);
    }
    return h;
}

TEST_F(FrameStateHost, AllocatedRecordIsZeroedWithItsOffsetsStored)
{
    g_dirty_service = &host.handles();
    // Only the allocation entry of this local copy is replaced. Locking, unlocking and disposing
    // still go to the host's own service, so its counters remain valid.
    PF_HandleSuite2 dirty = handles();
    dirty.host_new_handle = DirtyNew;

    const FrameStateCounts counts{{3, 0, 2, 5}, {2, 0, 0, 1}, {0, 0, 1, 0}, 17, 4, 3};
    const FrameStateLayout layout = ComputeFrameStateLayout(counts);
    PF_Handle h = nullptr;
    FrameState* fs = nullptr;
    ASSERT_EQ(AllocateFrameState(dirty, layout, &h, &fs), PF_Err_NONE);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(host.handles().Size(h), layout.total_size);
    // A successful allocation returns the record locked once, and fs is valid only while that lock
    // is held. The caller owes one unlock, paid at the end of the test before the handle is
    // disposed.
    EXPECT_EQ(host.handles().LockDepth(h), 1);

    EXPECT_EQ(fs->camera_offset, layout.camera_offset);
    EXPECT_EQ(fs->collider_samples_offset, layout.collider_samples_offset);
    EXPECT_EQ(fs->zone_samples_offset, layout.zone_samples_offset);
    EXPECT_EQ(fs->track_area_offset, layout.track_area_offset);
    EXPECT_EQ(fs->total_size, layout.total_size);
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(fs->emitters[e].step_records_offset, layout.step_records_offset[e]);
        EXPECT_EQ(fs->emitters[e].light_records_offset, layout.light_records_offset[e]);
        EXPECT_EQ(fs->emitters[e].layer_samples_offset, layout.layer_samples_offset[e]);
    }

    // Every other byte, padding and arrays included, is zero.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(fs), reinterpret_cast<uint8_t*>(fs) + layout.total_size);
    // The check works on a copy, so the offsets can be blanked without damaging the live record.
    // After that, any byte still set is 0xCD filling that was not cleared or a value nobody should
    // have written.
    FrameState* copy = reinterpret_cast<FrameState*>(bytes.data());
    copy->camera_offset = copy->collider_samples_offset = copy->zone_samples_offset = 0;
    copy->track_area_offset = copy->total_size = 0;
    for (EmitterSummary& s : copy->emitters) s.step_records_offset = s.light_records_offset = s.layer_samples_offset = 0;
    // The size of the buffer means that no non-zero byte was found. The scan stops at the first
    // hit, so a failure prints the position of the offending byte.
    size_t first_non_zero = bytes.size();
    for (size_t i = 0; i < bytes.size() && first_non_zero == bytes.size(); ++i) {
        if (bytes[i]) first_non_zero = i;
    }
    EXPECT_EQ(first_non_zero, bytes.size());

    host.handles().Unlock(h);
    host.handles().Dispose(h);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

TEST_F(FrameStateHost, AllocationOrLockFailureReturnsOutOfMemoryAndLeavesNothing)
{
    FrameStateCounts counts{};
    counts.camera_samples = 1;
    const FrameStateLayout layout = ComputeFrameStateLayout(counts);
    // The two rounds cover both points of failure. When the lock fails the memory already exists,
    // so the function has to dispose of it itself: the caller receives no handle to free.
    for (bool fail_lock : {false, true}) {
        SCOPED_TRACE(fail_lock ? "lock fails" : "allocation fails");
        if (fail_lock) {
            host.handles().FailLock(1);
        } else {
            host.handles().FailAllocation(1);
        }
        // Both outputs start as non-null junk, so finding null afterwards shows that the function
        // cleared them rather than left them alone.
        PF_Handle h = reinterpret_cast<PF_Handle>(&counts);
        FrameState* fs = reinterpret_cast<FrameState*>(&counts);
        EXPECT_EQ(AllocateFrameState(handles(), layout, &h, &fs), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(fs, nullptr);
        EXPECT_EQ(host.handles().Live(), 0);
        EXPECT_EQ(host.handles().BadCalls(), 0);
    }
}

TEST_F(FrameStateHost, ArraysAreReachedThroughTheStoredOffsets)
{
    // These are the counts of the second layout case, so the literal offsets below can be compared
    // with that row of the table.
    const FrameStateCounts counts{{3, 0, 2, 5}, {2, 0, 0, 1}, {0, 0, 1, 0}, 17, 4, 3};
    const FrameStateLayout layout = ComputeFrameStateLayout(counts);
    PF_Handle h = nullptr;
    FrameState* fs = nullptr;
    ASSERT_EQ(AllocateFrameState(handles(), layout, &h, &fs), PF_Err_NONE);
    // Allocation stores offsets but not these two counts. The accessors need them as strides: one
    // collider slot spans n × 48 bytes, one zone slot n × 80 and one track slot TrackSlotBytes(m).
    // With the counts left at zero all slots would coincide.
    fs->time_sample_count = 4;
    fs->track_sample_count = 3;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(fs);
    auto at = [&](const void* p) { return uint64_t(static_cast<const uint8_t*>(p) - base); };

    EXPECT_EQ(at(EmitterStepRecordsOf(fs, 3)), 30768u);
    EXPECT_EQ(at(EmitterLightRecordsOf(fs, 3)), 35432u);
    EXPECT_EQ(at(EmitterLayerSamplesOf(fs, 2)), 35656u);
    EXPECT_EQ(at(CameraRecordsOf(fs)), 32448u);
    EXPECT_EQ(at(ColliderFrameSamplesOf(fs, 0)), 35840u);
    // Slot 2 skips two earlier slots of n = 4 samples each: 35840 + 384 = 36224.
    EXPECT_EQ(at(ColliderFrameSamplesOf(fs, 2)), 35840u + 2 * 4 * 48);
    EXPECT_EQ(at(ZoneFrameSamplesOf(fs, 2)), 36800u + 2 * 4 * 80);
    EXPECT_EQ(at(TrackSamplesAt(fs, 0)), 37760u);
    EXPECT_EQ(at(TrackSamplesAt(fs, 4)), 37760u + 4 * 320);
    // An index outside the emitters, colliders, zones or track slots yields null instead of a
    // pointer into a neighbouring array, so callers have to check for it.
    EXPECT_EQ(EmitterStepRecordsOf(fs, 4), nullptr);
    EXPECT_EQ(ColliderFrameSamplesOf(fs, 5), nullptr);
    EXPECT_EQ(ZoneFrameSamplesOf(fs, -1), nullptr);
    EXPECT_EQ(TrackSamplesAt(fs, 5), nullptr);

    // The last track slot ends where the record ends.
    EXPECT_EQ(at(TrackSamplesAt(fs, 4)) + TrackSlotBytes(3), fs->total_size);

    // With m = 0 every slot is the area start.
    fs->track_sample_count = 0;
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(at(TrackSamplesAt(fs, k)), fs->track_area_offset) << k;

    host.handles().Unlock(h);
    host.handles().Dispose(h);
}

// A frame state holding all 22 buffer handles, unlocked; returns its handle.
PF_Handle FrameStateWithEveryBuffer(headless::HandleService& service, std::vector<PF_Handle>* buffers)
{
    FrameStateCounts counts{};
    counts.camera_samples = 1;
    PF_Handle h = nullptr;
    FrameState* fs = nullptr;
    if (AllocateFrameState(*service.suite(), ComputeFrameStateLayout(counts), &h, &fs) != PF_Err_NONE) return nullptr;
    // Takes the slot by reference, so the new handle lands in the record itself, while the list
    // lets the caller count what was given out.
    auto give = [&](PF_Handle& slot) {
        slot = service.New(64);
        buffers->push_back(slot);
    };
    for (LookBlock& look : fs->looks) give(look.texture.atlas);
    give(fs->draw_list_handle);
    fs->draw_list_capacity = 3;
    for (EmitterSummary& s : fs->emitters) give(s.emission_maps);
    for (PF_Handle& g : fs->collider_grid_handles) give(g);
    for (OccluderMap& o : fs->occluders) give(o.map);
    // The record goes out unlocked because the release functions lock it themselves to read the
    // handles inside.
    service.Unlock(h);
    return h;
}

TEST_F(FrameStateHost, ReleaseFreesEveryBufferAndThenTheRecord)
{
    std::vector<PF_Handle> buffers;
    PF_Handle h = FrameStateWithEveryBuffer(host.handles(), &buffers);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(buffers.size(), size_t(kFrameStateHandles));
    // 22 buffers and the record itself make 23 live handles.
    EXPECT_EQ(host.handles().Live(), 23);

    ReleaseFrameState(handles(), h);
    EXPECT_EQ(host.handles().Live(), 0);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

TEST_F(FrameStateHost, ReleaseDisposesOnlyTheHandlesHeld)
{
    FrameStateCounts counts{};
    PF_Handle h = nullptr;
    FrameState* fs = nullptr;
    ASSERT_EQ(AllocateFrameState(handles(), ComputeFrameStateLayout(counts), &h, &fs), PF_Err_NONE);
    // All other slots keep the null they were zeroed to. Release must skip those: passing a null
    // on to the host would show up as a bad call.
    fs->occluders[5].map = host.handles().New(8);
    fs->emitters[2].emission_maps = host.handles().New(8);
    host.handles().Unlock(h);

    ReleaseFrameState(handles(), h);
    ReleaseFrameState(handles(), nullptr);
    EXPECT_EQ(host.handles().Live(), 0);
    // Two buffers and the record make three disposals; the call with a null handle adds none.
    EXPECT_EQ(host.handles().Disposals(), 3);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

TEST_F(FrameStateHost, DisposerFreesEverythingThroughTheSuiteSavedAtGlobalSetup)
{
    ASSERT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_NONE);
    ASSERT_EQ(SavedBasicSuite, host.in_data().pica_basicP);
    // Read after global setup, so that any acquisition made there is not charged to the disposer.
    const int handle_acquires = host.suites().Acquires(kPFHandleSuite);

    std::vector<PF_Handle> buffers;
    PF_Handle h = FrameStateWithEveryBuffer(host.handles(), &buffers);
    ASSERT_NE(h, nullptr);
    DisposeFrameState(h);
    EXPECT_EQ(host.handles().Live(), 0);
    EXPECT_EQ(host.handles().BadCalls(), 0);
    // One acquisition serves the whole disposal, however many buffers are freed, and it is matched
    // by a release.
    EXPECT_EQ(host.suites().Acquires(kPFHandleSuite), handle_acquires + 1);
    EXPECT_TRUE(host.suites().Balanced());

    // A null handle: nothing is acquired or freed.
    DisposeFrameState(nullptr);
    EXPECT_EQ(host.suites().Acquires(kPFHandleSuite), handle_acquires + 1);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

// The disposer has no way to report an error. Without a route to the handle functions it must
// leave the record and all its buffers untouched, so that they can still be freed later.
TEST_F(FrameStateHost, DisposerWithoutSavedSuiteOrHandleSuiteLeavesTheRecord)
{
    std::vector<PF_Handle> buffers;
    PF_Handle h = FrameStateWithEveryBuffer(host.handles(), &buffers);
    ASSERT_NE(h, nullptr);

    DisposeFrameState(h);  // no GLOBAL_SETUP yet
    EXPECT_EQ(host.handles().Live(), 23);

    // Now the basic suite is known but refuses the handle suite, which is the second way the
    // disposer can come away with nothing.
    SavedBasicSuite = host.in_data().pica_basicP;
    host.suites().Refuse(kPFHandleSuite);
    DisposeFrameState(h);
    EXPECT_EQ(host.handles().Live(), 23);
    EXPECT_TRUE(host.suites().Balanced());

    // Calling release directly with the suite table needs no acquisition. That it brings the count
    // to zero also shows that the two failed attempts left the record intact.
    ReleaseFrameState(handles(), h);
    EXPECT_EQ(host.handles().Live(), 0);
}

TEST_F(FrameStateHost, RecordThatCannotBeLockedIsDisposedAlone)
{
    FrameStateCounts counts{};
    PF_Handle h = nullptr;
    FrameState* fs = nullptr;
    ASSERT_EQ(AllocateFrameState(handles(), ComputeFrameStateLayout(counts), &h, &fs), PF_Err_NONE);
    host.handles().Unlock(h);
    // The next lock is the one release takes to look inside the record. Without it the buffer
    // handles cannot be read, but the record's own handle is still disposed of; this record holds
    // no buffers, so nothing stays behind.
    host.handles().FailLock(1);
    ReleaseFrameState(handles(), h);
    EXPECT_FALSE(host.handles().IsLive(h));
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

}  // namespace

namespace {

// The owner is a scope guard: leaving its scope by an exception has to free the buffers and the
// record, with no cleanup code in the catch block.
TEST_F(FrameStateHost, OwnerFreesEverythingWhenASuiteIsMissingAfterTheAllocation)
{
    FrameStateCounts counts{};
    counts.camera_samples = 1;
    try {
        // Declared inside the try block so that unwinding destroys it before the checks at the
        // end. Declared outside, it would still hold four live handles there.
        FrameStateOwner owner;
        ASSERT_EQ(AllocateOwnedFrameState(handles(), ComputeFrameStateLayout(counts), &owner), PF_Err_NONE);
        owner.locked->draw_list_handle = host.handles().New(32);
        owner.locked->looks[1].texture.atlas = host.handles().New(32);
        owner.locked->collider_grid_handles[4] = host.handles().New(32);
        // Three buffers and the record.
        EXPECT_EQ(host.handles().Live(), 4);
        host.suites().Refuse(kAEGPLightSuite);
        SuiteHolder suites(host.in_data().pica_basicP);
        AcquireSuiteRaw(suites, kAEGPLightSuite, 2);  // throws 516
        ADD_FAILURE() << "no failure thrown";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(host.handles().Live(), 0);
    EXPECT_EQ(host.handles().BadCalls(), 0);
    // The owner keeps the record locked for as long as it holds it, so its cleanup has to give up
    // that lock as well as the memory.
    EXPECT_EQ(host.handles().LockedNow(), 0);
}

TEST_F(FrameStateHost, OwnerHandsTheRecordOverUnlocked)
{
    FrameStateCounts counts{};
    PF_Handle h = nullptr;
    {
        FrameStateOwner owner;
        ASSERT_EQ(AllocateOwnedFrameState(handles(), ComputeFrameStateLayout(counts), &owner), PF_Err_NONE);
        owner.locked->occluders[0].map = host.handles().New(8);
        // Handing over unlocks the record and empties the owner. The second call therefore returns
        // null, and the owner's destructor at the end of this block must free nothing.
        h = HandFrameState(&owner);
        EXPECT_EQ(HandFrameState(&owner), nullptr);
    }
    ASSERT_NE(h, nullptr);
    // The record and its one occluder map outlived the owner; from here on the caller is
    // responsible for releasing them.
    EXPECT_EQ(host.handles().Live(), 2);
    EXPECT_EQ(host.handles().LockDepth(h), 0);
    ReleaseFrameState(handles(), h);
    EXPECT_EQ(host.handles().Live(), 0);

    // A failed allocation leaves the owner empty and nothing allocated.
    FrameStateOwner owner;
    host.handles().FailAllocation(1);
    EXPECT_EQ(AllocateOwnedFrameState(handles(), ComputeFrameStateLayout(counts), &owner), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(owner.handle, nullptr);
    EXPECT_EQ(host.handles().Live(), 0);
}

}  // namespace
