// The board record: the value of the "Assembly Board" parameter. It holds the
// display order of the board's look and emitter rows, a flags word that every
// writer carries unchanged, and a counter the board raises on every edit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_base.h"

constexpr A_u_long kBoardTag = FourCharCode("QBD1");
constexpr A_u_long kBoardVersion = 2;
constexpr A_u_long kBoardFlatSize = 32;
constexpr A_u_long kBoardPrintSize = 64;

// 32 bytes, little-endian; stored in projects as these bytes.
struct BoardRecord {
    A_u_long tag;             // "QBD1"
    A_u_long version;         // 2
    A_u_long flags;           // 0; carried unchanged by every writer
    A_u_long change_counter;  // raised by one per edited board write
    uint8_t look_order[8];    // display order of the look rows
    uint8_t emitter_order[8]; // display order of the emitter rows
};
static_assert(sizeof(BoardRecord) == 32);
static_assert(offsetof(BoardRecord, version) == 4);
static_assert(offsetof(BoardRecord, flags) == 8);
static_assert(offsetof(BoardRecord, change_counter) == 12);
static_assert(offsetof(BoardRecord, look_order) == 16);
static_assert(offsetof(BoardRecord, emitter_order) == 24);

// The default board: flags 0, counter 0, both orders 0..7.
void InitDefaultBoard(BoardRecord* board);
// True for the tag "QBD1" with version 2 (the orders are not examined).
bool BoardAccepted(const BoardRecord& board);
// Resets the whole record to the default board unless it is accepted.
void ValidateBoardRecord(BoardRecord* board);
// Flags, counter and both orders equal (both records validated first by the caller).
bool BoardsEqual(const BoardRecord& a, const BoardRecord& b);

// "QBD1 f=<flags> o=<32 hex digits>" into `buffer` of `size` bytes, from a
// validated copy; the counter is not printed. Returns the full text length.
size_t PrintBoard(const BoardRecord& board, char* buffer, size_t size);
// Reads the text of at most `max_bytes` bytes (ending earlier at a zero byte)
// into `*board`: the default board when the "QBD1 f=" header fails, else the
// default with the flags read and, when a complete " o=" part follows, its
// orders. Returns false when the header failed.
bool ScanBoard(const char* text, size_t max_bytes, BoardRecord* board);
