// Double clicks on the board's rows, by the host's click count and by the clock.
#include <gtest/gtest.h>

#include "ui/board_state.h"

namespace {

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

TEST(IsDoubleClick, BySameRowWithin400MillisecondsOrByTheHostsCount)
{
    BoardClock = &FakeClock;
    BoardUi.last_click = {0, -1, 0};
    const struct {
        int64_t at_ms;
        A_long kind, index, clicks;
        bool expected;
    } clicks[] = {
        {1000, 2, 1, 1, false},
        {1200, 2, 1, 1, true},    // second press on the same emitter row
        {1300, 2, 1, 1, false},   // a third starts afresh
        {1700, 2, 1, 1, true},    // 400 ms later still counts
        {3000, 2, 1, 1, false},
        {3100, 1, 1, 1, false},   // a look row with the same slot breaks the pair
        {3200, 2, 1, 1, false},
        {3601, 2, 1, 1, false},   // 401 ms is too late
        {5000, 3, 7, 2, true},    // the host counted two clicks
        {5100, 3, 7, 1, false},
    };
    for (const auto& c : clicks) {
        g_now = c.at_ms * 1'000'000 + 900'000;  // sub-millisecond parts do not count
        EXPECT_EQ(IsDoubleClick(c.kind, c.index, c.clicks), c.expected) << "at " << c.at_ms << " ms";
    }
    BoardClock = &SteadyClockNs;
}

}  // namespace
