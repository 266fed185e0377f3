// How many children one parent may have per child emitter: the offspring's
// limit, written into every emitter summary by frame preparation and obeyed
// by the emission. A header of its own so that frame preparation needs
// nothing else of the offspring code.
#pragma once

#include <cstdint>

#include "scene/emitter_records.h"

// The most children one parent may have per child emitter.
constexpr int32_t kMaxChildrenPerParent = 1024;

// Writes each summary's children per parent: 0 without a parent; 1024 while
// the parent's alive window holds at most 976 particles (or is empty), else
// max(1, 1,000,000 / n), so a child emitter stays near a million children.
void ChildParticleLimits(EmitterSummary summaries[kEmitterSlots]);
