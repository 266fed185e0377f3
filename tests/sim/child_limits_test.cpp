// The children one parent particle may have in a frame.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/offspring.h"

namespace {

TEST(ChildParticleLimits, BoundedByTheParentsAliveWindow)
{
    struct Case {
        int32_t first, last;     // the parent's alive window
        int32_t children;        // per parent
    } cases[] = {
        {0, -1, 1024},           // an empty window
        {0, 0, 1024},
        {10, 985, 1024},         // 976 parents
        {10, 986, 1023},         // 977: 1,000,000 / 977
        {0, 99999, 10},
        {0, 1999999, 1},         // at least one
        {0, 2147483646, 1},
    };
    for (const Case& c : cases) {
        EmitterSummary s[kEmitterSlots];
        std::memset(s, 0, sizeof(s));
        for (EmitterSummary& e : s) e.parent = -1;
        s[2].first_index = c.first;
        s[2].last_index = c.last;
        s[0].parent = 2;
        s[3].parent = 2;
        s[1].children_per_parent = 77;
        ChildParticleLimits(s);
        EXPECT_EQ(s[0].children_per_parent, c.children) << c.last - c.first + 1;
        EXPECT_EQ(s[3].children_per_parent, c.children) << c.last - c.first + 1;
        EXPECT_EQ(s[1].children_per_parent, 0);  // no parent
        EXPECT_EQ(s[2].children_per_parent, 0);
    }
}

}  // namespace
