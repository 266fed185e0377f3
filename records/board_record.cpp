/*
 * Creates, checks, compares, prints and reads back the board record. Acceptance rests on tag and
 * version alone, and a record that fails is replaced whole by the default, never repaired in part.
 * Printing works on a validated copy; scanning starts from the default and overwrites only what it
 * could read. The change counter is not in the text, so a board that was printed and scanned comes
 * back with counter 0.
 */
#include "records/board_record.h"

#include <cstring>

#include "records/record_text.h"

void InitDefaultBoard(BoardRecord* board)
{
    *board = {};
    board->tag = kBoardTag;
    board->version = kBoardVersion;
    for (uint8_t i = 0; i < 8; ++i) {
        board->look_order[i] = i;
        board->emitter_order[i] = i;
    }
}

bool BoardAccepted(const BoardRecord& board)
{
    return board.tag == kBoardTag && board.version == kBoardVersion;
}

void ValidateBoardRecord(BoardRecord* board)
{
    if (!BoardAccepted(*board)) InitDefaultBoard(board);
}

// The counter takes part, so boards with identical orders still differ when their counters do.
bool BoardsEqual(const BoardRecord& a, const BoardRecord& b)
{
    return a.flags == b.flags && a.change_counter == b.change_counter &&
           std::memcmp(a.look_order, b.look_order, 8) == 0 && std::memcmp(a.emitter_order, b.emitter_order, 8) == 0;
}

// The default board gives "QBD1 f=0 o=" followed by 0001020304050607 twice, 43 characters in all.
size_t PrintBoard(const BoardRecord& source, char* buffer, size_t size)
{
    BoardRecord board = source;
    ValidateBoardRecord(&board);
    TextPiece piece{};
    PieceAppend(&piece, "QBD1 f=");
    PieceAppendU32(&piece, board.flags);
    PieceAppend(&piece, " o=");
    for (uint8_t b : board.look_order) PieceAppendHex2(&piece, b);
    for (uint8_t b : board.emitter_order) PieceAppendHex2(&piece, b);
    TextWriter w{buffer, size, 0};
    WritePiece(&w, piece);
    if (buffer && size > 0) buffer[size - 1] = 0;
    return w.length;
}

namespace {

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

bool ScanBoard(const char* text, size_t max_bytes, BoardRecord* board)
{
    InitDefaultBoard(board);
    const TextCursor all = MakeTextCursor(text, max_bytes);
    TextCursor c = all;
    uint32_t flags = 0;
    if (!c.at || !ReadLiteral(&c, "QBD1")) return false;
    SkipBlanks(&c);
    if (!ReadLiteral(&c, "f=") || !ReadU32(&c, &flags)) return false;
    board->flags = flags;

    // The orders: 32 hexadecimal digits after " o=", all of them within the text.
    const char* o = FindText(all, " o=");
    // The search starts from the beginning of the text, not from the cursor, so anything may stand
    // between the flags and the orders. From here on a missing or damaged part still returns true,
    // with the flags kept and the orders at their default.
    if (!o) return true;
    const char* digits = o + 3;
    if (all.end - digits < 32) return true;
    // Digits are collected here first, so a bad one late in the text cannot leave the orders half
    // replaced. The pair "1f" becomes 1 * 16 + 15 = 31.
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int hi = HexValue(digits[2 * i]);
        const int lo = HexValue(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return true;
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    std::memcpy(board->look_order, bytes, 8);
    std::memcpy(board->emitter_order, bytes + 8, 8);
    return true;
}
