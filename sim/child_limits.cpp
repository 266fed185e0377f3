/*
 * Caps how many children one parent particle may have, per emitter slot, from the size of the
 * parent's index window; the windows must be filled beforehand.
 */
#include "sim/child_limits.h"

#include <algorithm>

void ChildParticleLimits(EmitterSummary summaries[kEmitterSlots])
{
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& child = summaries[e];
        const int32_t p = child.parent;
        if (p < 0 || p >= kEmitterSlots) {
            child.children_per_parent = 0;
            continue;
        }
        const EmitterSummary& parent = summaries[p];
        // 64 bits keep last − first + 1 from overflowing for extreme windows.
        const int64_t n = int64_t(parent.last_index) - int64_t(parent.first_index) + 1;
        if (parent.last_index < parent.first_index || n <= kFullChildParents)
            child.children_per_parent = kMaxChildrenPerParent;
        else
            child.children_per_parent = int32_t(std::max<int64_t>(1, kMaxChildParticles / n));
    }
}
