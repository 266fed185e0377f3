// The screen geometry of one rod at one instant: a polyline of capsules whose
// radius and blur follow the perspective at each end. The rod builder fills
// it; the capsule rasteriser draws it.
#pragma once

#include <cstdint>

constexpr int CapsuleStripMaxSegments = 16;

// One rod at one motion-blur sub-sample, in output pixels.
struct CapsuleStrip {
    float x0[CapsuleStripMaxSegments];  // segment starts
    float y0[CapsuleStripMaxSegments];
    float x1[CapsuleStripMaxSegments];  // segment ends
    float y1[CapsuleStripMaxSegments];
    float radius0[CapsuleStripMaxSegments];  // radius at start and end
    float radius1[CapsuleStripMaxSegments];
    float blur0[CapsuleStripMaxSegments];  // depth-of-field blur at start and end
    float blur1[CapsuleStripMaxSegments];
    float max_blur;         // cap on the blur
    int32_t segment_count;  // filled segments, 0..16
    float opacity;          // weight of this strip among the sub-samples
};
static_assert(sizeof(CapsuleStrip) == 524);
