// Whether two output worlds of the headless host hold the same pixels, byte
// for byte (row padding aside).
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "headless/host.h"
#include "headless/world.h"

inline bool SameBytes(const headless::World& a, const headless::World& b)
{
    if (a.def.width != b.def.width || a.def.height != b.def.height) return false;
    const int bytes = headless::BytesPerPixel(headless::WorldDepth(a.def)) * a.def.width;
    for (A_long y = 0; y < a.def.height; ++y)
        if (std::memcmp(static_cast<const char*>(a.def.data) + y * a.def.rowbytes,
                        static_cast<const char*>(b.def.data) + y * b.def.rowbytes, size_t(bytes)) != 0)
            return false;
    return true;
}

// Renders `request` alone, then frames first..last of it in sequence on one
// thread and on `threads`, and expects the sequences' frame `request.frame`
// to equal the one rendered alone, byte for byte.
inline void ExpectSameAloneAndInSequence(headless::Host& host, const headless::FrameRequest& request, A_long first,
                                         A_long last, int threads)
{
    const headless::FrameResult alone = host.RenderSmart(request);
    ASSERT_EQ(alone.err, PF_Err_NONE);
    ASSERT_TRUE(alone.output);
    std::vector<headless::FrameRequest> sequence;
    for (A_long f = first; f <= last; ++f) {
        sequence.push_back(request);
        sequence.back().frame = f;
    }
    const size_t same = size_t(request.frame - first);
    ASSERT_LT(same, sequence.size());
    for (int n : {1, threads}) {
        const std::vector<headless::FrameResult> frames = host.RenderSmartFrames(sequence, n);
        ASSERT_EQ(frames.size(), sequence.size());
        ASSERT_TRUE(frames[same].output);
        EXPECT_TRUE(SameBytes(*alone.output, *frames[same].output)) << "on " << n << " threads";
    }
}
