/*
 * Holds the board's shared interface state, and tells from it whether the menu is open for a
 * context and whether a click completes a double click.
 */
#include "ui/board_state.h"

#include <chrono>

constinit BoardUiState BoardUi = {{nullptr, DragNone, -1, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr, 0, {0, -1, 0}};

constinit BoardClockFn BoardClock = &SteadyClockNs;

bool BoardMenuOpenOn(PF_ContextH context)
{
    return BoardUi.menu_open && BoardUi.menu_context == context;
}

int64_t SteadyClockNs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

bool IsDoubleClick(A_long kind, A_long index, A_long host_clicks)
{
    constexpr int64_t kDoubleClickMs = 400;
    const int64_t now = BoardClock();
    BoardLastClick& last = BoardUi.last_click;
    const bool double_click =
        (last.kind == kind && last.index == index && (now - last.time_ns) / 1'000'000 <= kDoubleClickMs) ||
        host_clicks > 1;
    // Storing kind 0 after a double click keeps a third quick click of another kind value from
    // pairing with it.
    last = {double_click ? 0 : kind, index, now};
    return double_click;
}
