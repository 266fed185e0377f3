// Sizing and allocation of the deferred draw list (see draw_list_sizing.h).
#include "scene/draw_list_sizing.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"

namespace {

// What one child emitter can emit from one parent over `life` seconds.
double ChildEmissionBound(const EmitterSettings& child, const EmitterSettings& parent)
{
    // The burst count is rounded to the nearest whole number and is at least 1.
    const double base = std::max(1.0, std::floor(child.burst_count + 0.5));
    const double parent_life = std::max(parent.lifetime, 0.0);
    const double life = std::min(std::max(child.lifetime, 0.0), parent_life);
    switch (child.trigger) {
        case TriggerBurst:
            // A life of 3 with a burst every 1 counts 3 + 2 = 5 bursts, one more than the four
            // that can fall in that span.
            return child.burst_every > 0.0 ? base * (std::floor(life / child.burst_every) + 2.0) : base;
        case TriggerAtDeath:
            return base;
        case TriggerAtCycle: {
            const double cycles = std::max(1.0, std::floor(parent.life_cycles));
            // Avoids dividing by a zero parent lifetime; cycles is at least 1, so this gives one
            // burst.
            if (!(parent.lifetime > 0.0)) return base * std::min(cycles, 1.0);
            // With 5 cycles, a parent lifetime of 10 and a life of 4, floor(2) + 2 = 4 bursts,
            // never more than the cycles.
            return base * std::min(cycles, std::floor(cycles * life / parent.lifetime) + 2.0);
        }
        case TriggerAtCollision:
            // A fixed allowance that ignores both lifetimes: a base of 3 gives 14.
            return base * 4.0 + 2.0;
        default:
            return std::max(child.rate, 0.0) * life + 2.0;
    }
}

}  // namespace

double EstimateAliveParticles(const EmitterSummary summaries[kEmitterSlots],
                              const EmitterSettings settings[kEmitterSlots])
{
    double estimate = 0.0;
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        const EmitterSummary& s = summaries[e];
        if (!s.active || s.last_index < s.first_index) continue;
        // The 1 stands for the parent itself.
        double h = 1.0;
        const int32_t children = std::clamp(s.child_count, 0, 3);
        for (int32_t c = 0; c < children; ++c) {
            const int32_t child = s.children[c];
            if (child < 0 || child >= kEmitterSlots) continue;
            h += std::min(double(summaries[child].children_per_parent),
                          ChildEmissionBound(settings[child], settings[e]));
        }
        // Converted before subtracting, so extreme indices cannot overflow. Indices 100 to 149
        // with h = 3 add 150.
        estimate += (double(s.last_index) - double(s.first_index) + 1.0) * h;
    }
    return estimate;
}

int32_t DrawListCapacity(double estimate)
{
    if (estimate > double(kDrawListCapacityCap)) return kDrawListCapacityCap;
    // NaN fails both tests and gives 0, so the cast only sees values from 1 to the cap.
    if (!(estimate >= 1.0)) return 0;
    return int32_t(estimate);
}

uint64_t DrawListBytes(int32_t capacity, bool shadows)
{
    // Widened to 64 bits before the products. A capacity of 1000 takes 342,148 bytes, or 620,292
    // with shadows.
    const uint64_t n = capacity > 0 ? uint64_t(capacity) : 0;
    uint64_t bytes = n * (kDrawItemBytes + 4) + kDrawListHistogramEntries * 4;
    if (shadows) bytes += kShadowOpacityMapTexels * 4 + n * kShadowFactorsPerItem * 4;
    return bytes;
}

bool PrepareDrawList(const PF_HandleSuite2& handles, uint8_t depth_sort, bool shadows_wanted,
                     const EmitterSummary summaries[kEmitterSlots], const EmitterSettings settings[kEmitterSlots],
                     FrameState* frame)
{
    // Cleared first, so every early return leaves the frame without a list; handle and capacity
    // are set together only after the allocation succeeds.
    frame->draw_list_handle = nullptr;
    frame->draw_list_capacity = 0;
    if (!depth_sort && !shadows_wanted) return false;
    const int32_t capacity = DrawListCapacity(EstimateAliveParticles(summaries, settings));
    if (capacity < 1) return false;
    PF_Handle h = handles.host_new_handle(DrawListBytes(capacity, shadows_wanted));
    if (!h) return false;
    frame->draw_list_handle = h;
    frame->draw_list_capacity = capacity;
    return true;
}
