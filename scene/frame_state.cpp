// The frame state's layout, typed access, allocation and release (see frame_state.h).
#include "scene/frame_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "host/effect_globals.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "platform/ae_smart_render.h"

// The disposer is handed to the host as its pre-render data disposer.
static_assert(std::is_same_v<decltype(&DisposeFrameState), PF_DeletePreRenderDataFunc>);

namespace {

// Clamping comes before the widening: a count of -1 cast straight to uint64_t would become an
// enormous number and push every later offset out of range.
uint64_t NonNegative(int32_t count) { return count > 0 ? uint64_t(count) : 0; }

bool ValidEmitter(int32_t emitter) { return emitter >= 0 && emitter < kEmitterSlots; }

}  // namespace

// --- Layout ---------------------------------------------------------------------------------

uint64_t TrackSlotBytes(int32_t track_samples)
{
    const uint64_t m = NonNegative(track_samples);
    // Each half is a multiple of 8, so consecutive slots stay aligned without padding between
    // them. For m = 3 the sum is Align8(12) + 144 = 16 + 144 = 160, and the slot takes 320 bytes.
    return 2 * (Align8(4 * m) + 48 * m);
}

FrameStateLayout ComputeFrameStateLayout(const FrameStateCounts& counts)
{
    FrameStateLayout layout{};
    // The cursor `at` is rounded up after each array, so every recorded offset is already aligned.
    // The fixed part is itself a multiple of 8, so the first step records begin right behind it.
    uint64_t at = Align8(sizeof(FrameState));
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        layout.step_records_offset[e] = at;
        // One record is reserved even for an emitter with no steps, so its offset still leads to
        // zeroed storage of its own.
        at = Align8(at + std::max<uint64_t>(1, NonNegative(counts.emitter_steps[e])) * sizeof(EmitterStepRecord));
    }
    layout.camera_offset = at;
    at = Align8(at + NonNegative(counts.camera_samples) * sizeof(CameraRecord));
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        layout.light_records_offset[e] = at;
        // With no steps or no lights the cursor stays put and this offset equals that of the next
        // array. An offset therefore doesn't show that records exist; readers must go by the
        // counts.
        at = Align8(at + NonNegative(counts.emitter_steps[e]) * NonNegative(counts.emitter_lights[e]) *
                             sizeof(LightRecord));
    }
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        layout.layer_samples_offset[e] = at;
        // The offset is stored either way, but space is taken only when the flag is set. Three
        // steps need 3 × 92 = 276 bytes, which rounds up to 280.
        if (counts.emitter_layer_samples[e]) {
            at = Align8(at + NonNegative(counts.emitter_steps[e]) * kLayerSampleBytes);
        }
    }
    const uint64_t n = NonNegative(counts.time_samples);
    layout.collider_samples_offset = at;
    // The records' runs of n samples lie back to back with no rounding between them.
    // ColliderFrameSamplesOf repeats this arithmetic, so the two must change together.
    at = Align8(at + uint64_t(kColliderRecords) * n * sizeof(TransformSample));
    layout.zone_samples_offset = at;
    at = Align8(at + uint64_t(kZoneSlots) * n * sizeof(ZoneSample));
    layout.track_area_offset = at;
    at = Align8(at + uint64_t(kColliderRecords) * TrackSlotBytes(counts.track_samples));
    layout.total_size = at;
    return layout;
}

void SetSummaryOffsets(const FrameStateLayout& layout, EmitterSummary summaries[kEmitterSlots])
{
    // Copying a whole EmitterSummary into the record later overwrites the offsets stored there, so
    // the copied summary must have been through this function with the same layout.
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        summaries[e].step_records_offset = layout.step_records_offset[e];
        summaries[e].light_records_offset = layout.light_records_offset[e];
        summaries[e].layer_samples_offset = layout.layer_samples_offset[e];
    }
}

// --- Typed access ---------------------------------------------------------------------------

EmitterStepRecord* EmitterStepRecordsOf(FrameState* frame, int32_t emitter)
{
    if (!ValidEmitter(emitter)) return nullptr;
    return FrameStateArrayAt<EmitterStepRecord>(frame, frame->emitters[emitter].step_records_offset);
}
const EmitterStepRecord* EmitterStepRecordsOf(const FrameState* frame, int32_t emitter)
{
    // The cast is harmless because the other overload only computes an address, and the result
    // becomes const again on return.
    return EmitterStepRecordsOf(const_cast<FrameState*>(frame), emitter);
}

LightRecord* EmitterLightRecordsOf(FrameState* frame, int32_t emitter)
{
    if (!ValidEmitter(emitter)) return nullptr;
    return FrameStateArrayAt<LightRecord>(frame, frame->emitters[emitter].light_records_offset);
}
const LightRecord* EmitterLightRecordsOf(const FrameState* frame, int32_t emitter)
{
    return EmitterLightRecordsOf(const_cast<FrameState*>(frame), emitter);
}

uint8_t* EmitterLayerSamplesOf(FrameState* frame, int32_t emitter)
{
    if (!ValidEmitter(emitter)) return nullptr;
    return FrameStateArrayAt<uint8_t>(frame, frame->emitters[emitter].layer_samples_offset);
}
const uint8_t* EmitterLayerSamplesOf(const FrameState* frame, int32_t emitter)
{
    return EmitterLayerSamplesOf(const_cast<FrameState*>(frame), emitter);
}

CameraRecord* CameraRecordsOf(FrameState* frame) { return FrameStateArrayAt<CameraRecord>(frame, frame->camera_offset); }
const CameraRecord* CameraRecordsOf(const FrameState* frame)
{
    return FrameStateArrayAt<CameraRecord>(frame, frame->camera_offset);
}

TransformSample* ColliderFrameSamplesOf(FrameState* frame, int32_t record)
{
    if (record < 0 || record >= kColliderRecords) return nullptr;
    // The stride comes from the record, so time_sample_count must already hold the count the
    // layout was computed with. A fresh record has 0 here, and every index then resolves to the
    // start of the area. With n = 10, record 2 begins 20 samples in.
    const uint64_t n = NonNegative(frame->time_sample_count);
    return FrameStateArrayAt<TransformSample>(frame, frame->collider_samples_offset +
                                                         uint64_t(record) * n * sizeof(TransformSample));
}
const TransformSample* ColliderFrameSamplesOf(const FrameState* frame, int32_t record)
{
    return ColliderFrameSamplesOf(const_cast<FrameState*>(frame), record);
}

ZoneSample* ZoneFrameSamplesOf(FrameState* frame, int32_t slot)
{
    if (slot < 0 || slot >= kZoneSlots) return nullptr;
    // As with the collider samples, the stride depends on the stored time_sample_count matching
    // the layout's time_samples.
    const uint64_t n = NonNegative(frame->time_sample_count);
    return FrameStateArrayAt<ZoneSample>(frame, frame->zone_samples_offset + uint64_t(slot) * n * sizeof(ZoneSample));
}
const ZoneSample* ZoneFrameSamplesOf(const FrameState* frame, int32_t slot)
{
    return ZoneFrameSamplesOf(const_cast<FrameState*>(frame), slot);
}

uint8_t* TrackSamplesAt(FrameState* frame, int32_t slot)
{
    if (slot < 0 || slot >= kColliderRecords) return nullptr;
    // The stored count must equal the layout's track_samples, or slots after the first are
    // misplaced. With m = 3, slot 2 begins 2 × 320 = 640 bytes into the area.
    const int32_t m = frame->track_sample_count;
    const uint64_t within = m > 0 ? uint64_t(slot) * TrackSlotBytes(m) : 0;
    return FrameStateArrayAt<uint8_t>(frame, frame->track_area_offset + within);
}
const uint8_t* TrackSamplesAt(const FrameState* frame, int32_t slot)
{
    return TrackSamplesAt(const_cast<FrameState*>(frame), slot);
}

// --- Allocation and release -----------------------------------------------------------------

PF_Err AllocateFrameState(const PF_HandleSuite2& handles, const FrameStateLayout& layout, PF_Handle* handle,
                          FrameState** frame)
{
    *handle = nullptr;
    *frame = nullptr;
    // A zeroed or unfinished layout is refused here, since the writes to the fixed part below
    // would run past a smaller block.
    if (layout.total_size < sizeof(FrameState)) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    PF_Handle h = handles.host_new_handle(layout.total_size);
    if (!h) return PF_Err_OUT_OF_MEMORY;
    void* bytes = handles.host_lock_handle(h);
    if (!bytes) {
        handles.host_dispose_handle(h);
        return PF_Err_OUT_OF_MEMORY;
    }

    // Every byte zero, padding included: equal frames give equal records.
    std::memset(bytes, 0, size_t(layout.total_size));
    FrameState* fs = static_cast<FrameState*>(bytes);
    // The offsets must be stored after the clearing, which would otherwise wipe them. The buffer
    // handle fields are still null, so the record can be released at any point while it is being
    // filled.
    SetSummaryOffsets(layout, fs->emitters);
    fs->camera_offset = layout.camera_offset;
    fs->collider_samples_offset = layout.collider_samples_offset;
    fs->zone_samples_offset = layout.zone_samples_offset;
    fs->track_area_offset = layout.track_area_offset;
    fs->total_size = layout.total_size;

    *handle = h;
    *frame = fs;
    // The record is returned still locked; it has to be unlocked before it goes to
    // ReleaseFrameState.
    return PF_Err_NONE;
}

int32_t TakeFrameStateHandles(FrameState* frame, PF_Handle out[kFrameStateHandles])
{
    int32_t count = 0;
    // Clearing each field as it is taken means a second call finds nothing, so no buffer is
    // disposed twice. `out` is filled without gaps and without a bounds check: 4 + 1 + 4 + 5 + 8 =
    // 22 fields match kFrameStateHandles, and a new handle field needs both a line here and a
    // larger constant.
    auto take = [&](PF_Handle& held) {
        if (held) out[count++] = held;
        held = nullptr;
    };
    for (LookBlock& look : frame->looks) take(look.texture.atlas);
    take(frame->draw_list_handle);
    // The capacity goes to 0 with the handle, so the record doesn't claim room in a list it no
    // longer holds.
    frame->draw_list_capacity = 0;
    for (EmitterSummary& summary : frame->emitters) {
        take(summary.emission_maps);
        summary.emission_map_capacity = 0;
    }
    for (PF_Handle& grid : frame->collider_grid_handles) take(grid);
    // All occluder slots are visited, whatever occluder_count says, so a map stored before the
    // count was set is still found.
    for (OccluderMap& occluder : frame->occluders) take(occluder.map);
    return count;
}

void ReleaseFrameState(const PF_HandleSuite2& handles, PF_Handle frame_state)
{
    if (!frame_state) return;
    // The handles are copied to the stack so that they can be disposed after the record is
    // unlocked. If the lock fails, count stays 0 and the loop does nothing.
    PF_Handle buffers[kFrameStateHandles] = {};
    int32_t count = 0;
    if (void* bytes = handles.host_lock_handle(frame_state)) {
        count = TakeFrameStateHandles(static_cast<FrameState*>(bytes), buffers);
        handles.host_unlock_handle(frame_state);
    }
    for (int32_t i = 0; i < count; ++i) handles.host_dispose_handle(buffers[i]);
    handles.host_dispose_handle(frame_state);
}

FrameStateOwner::~FrameStateOwner()
{
    if (!handle || !handles) return;
    // ReleaseFrameState takes its own lock, so the one held since allocation is given back first.
    if (locked) handles->host_unlock_handle(handle);
    ReleaseFrameState(*handles, handle);
}

PF_Err AllocateOwnedFrameState(const PF_HandleSuite2& handles, const FrameStateLayout& layout, FrameStateOwner* owner)
{
    // AllocateFrameState begins by nulling its outputs, so an occupied owner would lose its only
    // reference to the earlier record.
    if (owner->handle) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Only the address is kept, so the suite must outlive the owner, whose destructor calls
    // through it.
    owner->handles = &handles;
    return AllocateFrameState(handles, layout, &owner->handle, &owner->locked);
}

PF_Handle HandFrameState(FrameStateOwner* owner)
{
    PF_Handle h = owner->handle;
    if (h && owner->locked && owner->handles) owner->handles->host_unlock_handle(h);
    // With the handle cleared the destructor does nothing. The buffers travel with the record, and
    // pointers into it must not be used after the unlock, as the host may move the memory.
    owner->handle = nullptr;
    owner->locked = nullptr;
    return h;
}

void DisposeFrameState(void* frame_state_handle)
{
    if (!frame_state_handle) return;
    // The host calls this with no way to report a failure: a missing suite
    // leaves the record to the host.
    try {
        SuiteHolder suites(SavedBasicSuite);
        const auto* handles = HandleSuite(suites);
        // The argument is the handle itself, not the address of a locked record.
        ReleaseFrameState(*handles, static_cast<PF_Handle>(frame_state_handle));
    } catch (PF_Err) {
    }
}
