// The Assembly Board's transient state: the drag in progress, the compact
// columns, the add-modifier menu, the overlay switch and the last click.
// Process-wide, shared by every instance of the effect, never saved, and
// touched only from user-interface commands on the host's interface thread.
#pragma once

#include <cstdint>

#include "platform/ae_custom_ui.h"

// What a board drag carries in its first refcon (the slot in the second;
// row drags carry the press point in the third and fourth).
enum BoardDragKind : A_long {
    DragNone = 0,
    DragLookPort = 1,
    DragLookRow = 3,
    DragEmitterRow = 4,
    DragEmitterOutput = 5,
    DragModifierPort = 6,
};

// The drag in progress, followed by the board's drawing.
struct BoardDragState {
    PF_ContextH context;  // the window the drag belongs to
    A_long kind;          // BoardDragKind
    A_long index;         // the dragged slot, -1 when none
    float cur_x, cur_y;   // last pointer position
    uint8_t dragging;
    uint8_t moved;        // a row drag went more than 4 pixels from its press
    float press_x, press_y;
};

// The last click on a row, for double clicks by time.
struct BoardLastClick {
    A_long kind;      // 1 look, 2 emitter, 3 modifier; 0 none
    A_long index;     // -1 none
    int64_t time_ns;  // monotonic clock
};

// Compact columns: bit 0 looks, bit 1 emitters, bit 2 modifiers.
enum : A_long { CompactLooks = 1, CompactEmitters = 2, CompactModifiers = 4 };

struct BoardUiState {
    BoardDragState drag;
    A_long compact_bits;
    uint8_t menu_open;          // the add-modifier menu ...
    PF_ContextH menu_context;   // ... on the board of this window
    uint8_t handles_hidden;     // the overlay switch: emitter handles hidden in the composition window
    BoardLastClick last_click;
};

extern BoardUiState BoardUi;

// The add-modifier menu is open on the board of `context`.
bool BoardMenuOpenOn(PF_ContextH context);

// A click on a row (kind 1 look, 2 emitter, 3 modifier) is the second of a
// double click: the host counted more than one click, or the same row was
// clicked last within 400 ms. A double click starts the count afresh.
bool IsDoubleClick(A_long kind, A_long index, A_long host_clicks);

// Monotonic nanoseconds for double clicks: a steady clock, replaceable (tests
// of an effect driven in their own process set their own).
using BoardClockFn = int64_t (*)();
extern BoardClockFn BoardClock;
int64_t SteadyClockNs();
