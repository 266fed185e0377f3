#include "render/cache_key.h"

#include "host/suites.h"

namespace {

// The build's date and time as the compiler gives them: "Mmm dd yyyy" and
// "hh:mm:ss", joined by a space.
constexpr char kBuildText[] = __DATE__ " " __TIME__;
static_assert(sizeof(kBuildText) == kBuildTextLength + 1, "the build text is 20 characters");

// Every buffer handle field of the record, in one fixed order.
template <typename F>
void ForEachHandle(FrameState* frame, F&& f)
{
    for (LookBlock& look : frame->looks) f(look.texture.atlas);
    f(frame->draw_list_handle);
    for (OccluderMap& occluder : frame->occluders) f(occluder.map);
    for (EmitterSummary& emitter : frame->emitters) f(emitter.emission_maps);
    for (PF_Handle& grid : frame->collider_grid_handles) f(grid);
}

// Hashes the bytes of a handle while it is locked, after the slot number and
// byte count when `slot` is not negative; a failed lock adds nothing.
uint64_t HashLocked(uint64_t h, const PF_HandleSuite2& handles, PF_Handle handle, uint64_t bytes, int32_t slot)
{
    const void* data = handles.host_lock_handle(handle);
    if (!data) return h;
    if (slot >= 0) {
        uint8_t prefix[9];
        prefix[0] = uint8_t(slot);
        for (int i = 0; i < 8; ++i) prefix[1 + i] = uint8_t(bytes >> (8 * i));
        h = Fnv1a64(h, prefix, sizeof prefix);
    }
    h = Fnv1a64(h, data, size_t(bytes));
    handles.host_unlock_handle(handle);
    return h;
}

}  // namespace

uint64_t Fnv1a64(uint64_t h, const void* bytes, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        h ^= p[i];
        h *= kFnv64Prime;
    }
    return h;
}

const char* BuildText()
{
    return kBuildText;
}

uint64_t HashFrameStateAndBuild(FrameState* frame, const char* build_text)
{
    // Take the handles out, hash, and put them back: nothing in between can
    // throw or return early.
    PF_Handle kept[kFrameStateHandles] = {};
    int32_t n = 0;
    ForEachHandle(frame, [&](PF_Handle& held) {
        kept[n++] = held;
        held = nullptr;
    });
    uint64_t h = Fnv1a64(kFnv64OffsetBasis, frame, size_t(frame->total_size));
    h = Fnv1a64(h, build_text, kBuildTextLength);
    n = 0;
    ForEachHandle(frame, [&](PF_Handle& held) { held = kept[n++]; });
    return h;
}

bool FrameHasLayerPixels(const FrameState& frame)
{
    for (int32_t i = 0; i < frame.occluder_count && i < kMaxOccluders; ++i) {
        if (frame.occluders[i].map) return true;
    }
    for (const LookBlock& look : frame.looks) {
        if (look.texture.atlas) return true;
    }
    return false;
}

uint64_t HashLayerPixels(uint64_t h, const FrameState& frame, const PF_HandleSuite2& handles)
{
    for (int32_t i = 0; i < frame.occluder_count && i < kMaxOccluders; ++i) {
        const OccluderMap& occluder = frame.occluders[i];
        if (!occluder.map || occluder.width <= 0 || occluder.height <= 0) continue;
        h = HashLocked(h, handles, occluder.map, uint64_t(occluder.width) * uint64_t(occluder.height), -1);
    }
    for (int32_t j = 0; j < kLookSlots; ++j) {
        const PF_Handle atlas = frame.looks[j].texture.atlas;
        if (!atlas) continue;
        h = HashLocked(h, handles, atlas, handles.host_get_handle_size(atlas), j);
    }
    return h;
}

uint64_t RenderCacheKey(FrameState* frame, const PF_HandleSuite2& handles, const char* build_text)
{
    return HashLayerPixels(HashFrameStateAndBuild(frame, build_text), *frame, handles);
}

void MixRenderCacheKey(PF_InData* in_data, PF_PreRenderExtra* extra, SuiteHolder& suites, FrameState* frame)
{
    if (!in_data || !extra || !extra->cb || !extra->cb->GuidMixInPtr || !frame) return;
    uint64_t h = HashFrameStateAndBuild(frame, BuildText());
    if (FrameHasLayerPixels(*frame)) {
        const auto* handles = HandleSuite(suites);
        h = HashLayerPixels(h, *frame, *handles);
    }
    uint8_t key[8];
    for (int i = 0; i < 8; ++i) key[i] = uint8_t(h >> (8 * i));
    extra->cb->GuidMixInPtr(in_data->effect_ref, A_u_long(sizeof key), key);
}
