// How many children one parent particle may have in a frame, so that a child
// emitter never holds more than about a million particles in one frame.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"

constexpr int32_t kMaxChildrenPerParent = 1024;
constexpr int32_t kMaxChildParticles = 1000000;
constexpr int32_t kFullChildParents = 976;   // the largest parent count that still allows 1024 children each

// Writes each summary's children per parent: 0 without a parent; otherwise,
// with n parents in the parent's alive window, 1024 when the window is empty
// or n ≤ 976, else max(1, 1,000,000 / n).
void ChildParticleLimits(EmitterSummary summaries[kEmitterSlots]);
