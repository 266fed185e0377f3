// The render cache key: one 64-bit hash of everything that decides a frame's
// pixels, mixed into the host's cache identity at pre-render, so that a
// cached frame is reused only for a frame that would come out the same.
//
// The hash is 64-bit FNV-1a, one running hash over, in order:
//   1. the frame state's bytes 0 .. total_size − 1 with every buffer handle
//      written as 0 (handle values change from render to render; the record
//      is zero-filled when allocated, so unused bytes hash as 0),
//   2. the 20-character build text (the build's date and time), so that no
//      cached frame is reused by another build,
//   3. the alpha bytes of every occluder map the frame holds (width × height
//      each, rows in order),
//   4. the pixels of every look texture atlas the frame holds (the look's
//      slot number as one byte, the atlas's byte count as 8 little-endian
//      bytes, then its bytes), so that a changed texture layer never reuses
//      a cached frame.
// The key goes to the host as its 8 bytes in little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/suite_holder.h"
#include "platform/ae_smart_render.h"
#include "platform/pf_suites.h"
#include "scene/frame_state.h"

constexpr uint64_t kFnv64OffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnv64Prime = 1099511628211ull;
constexpr size_t kBuildTextLength = 20;

// Continues the FNV-1a hash h over `count` bytes.
uint64_t Fnv1a64(uint64_t h, const void* bytes, size_t count);

// The build's date and time, "Mmm dd yyyy hh:mm:ss" (a leading space for
// days below 10): kBuildTextLength characters and a terminating zero.
const char* BuildText();

// Parts 1 and 2 from the offset basis: the frame state with its handles
// zeroed, then `build_text` (kBuildTextLength bytes). Every handle is back in
// the record on return.
uint64_t HashFrameStateAndBuild(FrameState* frame, const char* build_text);

// True when the frame holds an occluder map or a texture atlas to hash.
bool FrameHasLayerPixels(const FrameState& frame);

// Parts 3 and 4, continuing h. An occluder without a map or with width or
// height 0, and a map or atlas that cannot be locked, add nothing.
uint64_t HashLayerPixels(uint64_t h, const FrameState& frame, const PF_HandleSuite2& handles);

// The whole key of a locked frame state.
uint64_t RenderCacheKey(FrameState* frame, const PF_HandleSuite2& handles, const char* build_text);

// Mixes the key into the host's cache identity through GuidMixInPtr. Does
// nothing (the frame state untouched) without the pre-render extra, its
// callbacks or GuidMixInPtr. The "PF Handle Suite" is acquired only when
// there are maps to read; a refused suite throws 516 with every handle back
// in the record.
void MixRenderCacheKey(PF_InData* in_data, PF_PreRenderExtra* extra, SuiteHolder& suites, FrameState* frame);
