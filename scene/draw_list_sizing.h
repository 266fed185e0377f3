// The deferred draw list of a frame: the estimate of the particles alive in
// it, the list's capacity and byte size, and its allocation. The renderer
// queues particles in it for self-shadowing and depth sorting; a frame
// without a list draws its particles at once.
#pragma once

#include <cstdint>

#include "platform/pf_suites.h"
#include "scene/emitter_records.h"

struct FrameState;

constexpr uint64_t kDrawItemBytes = 76;               // one queued particle (sizeof(DrawItem))
constexpr int32_t kDrawListCapacityCap = 1048576;     // 2^20 items
constexpr uint64_t kDrawListHistogramEntries = 65537; // i32 depth histogram
constexpr uint64_t kShadowOpacityMapTexels = 256 * 256;
constexpr uint64_t kShadowFactorsPerItem = 4;         // one per self-shadowing light

// The particles a frame can hold alive: for each active emitter with an alive
// window, its window's size times (1 + for each child emitter the smaller of
// its children per parent and what its trigger can emit in the shorter of the
// two lifetimes). Settings are as read (seconds, counts).
double EstimateAliveParticles(const EmitterSummary summaries[kEmitterSlots],
                              const EmitterSettings settings[kEmitterSlots]);

// The estimate capped at 2^20 and truncated; 0 (no list) below 1.
int32_t DrawListCapacity(double estimate);

// Items, order and histogram: capacity × 80 + 262,148 bytes; with self-shadows
// also the opacity map and the shadow factors, capacity × 16 + 262,144 more.
uint64_t DrawListBytes(int32_t capacity, bool shadows);

// Makes the frame's draw list when particles are depth sorted or self-shadows
// are wanted and the estimate gives a capacity: on success the frame holds
// its handle and capacity. A failed allocation leaves no list and is not an
// error. Returns whether a list was made.
bool PrepareDrawList(const PF_HandleSuite2& handles, uint8_t depth_sort, bool shadows_wanted,
                     const EmitterSummary summaries[kEmitterSlots], const EmitterSettings settings[kEmitterSlots],
                     FrameState* frame);
