/*
 * Checks the board record as raw bytes and in its text form: defaults, validation, comparison,
 * printing and scanning. Records are built with InitDefaultBoard, a few fields are changed, and
 * the result is compared whole through BytesOf or as text through Print. Text carries only the
 * flags and the two orders, so a record that has gone through Print and Scan comes back with its
 * counter at 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_bytes.h"
#include "records/board_record.h"

namespace {

std::string Print(const BoardRecord& board)
{
    char buffer[kBoardPrintSize];
    PrintBoard(board, buffer, sizeof buffer);
    return buffer;
}

// Drops the result of ScanBoard, so a rejected header is not reported here; the caller then gets
// the default board.
BoardRecord Scan(const std::string& text)
{
    BoardRecord board;
    ScanBoard(text.c_str(), text.size(), &board);
    return board;
}

}  // namespace

TEST(BoardRecord, DefaultIsByteExact)
{
    BoardRecord board;
    // Fills every byte with a non-zero pattern first, so a byte that InitDefaultBoard leaves
    // unwritten shows in the comparison.
    std::memset(&board, 0xab, sizeof board);
    InitDefaultBoard(&board);
    EXPECT_EQ(BytesOf(board), DefaultBoardBytes());
}

TEST(BoardRecord, ValidationResetsWrongTagOrVersionOnly)
{
    BoardRecord board;
    InitDefaultBoard(&board);
    board.flags = 9;
    board.look_order[0] = 7;
    BoardRecord kept = board;
    ValidateBoardRecord(&kept);
    EXPECT_EQ(BytesOf(kept), BytesOf(board));

    // One pair fails through its version, one through its tag and the last through both. Either
    // fault resets the whole record, so flags 9 and look_order[0] 7 must be gone.
    for (auto [tag, version] : {std::pair<A_u_long, A_u_long>{0x51424431, 1}, {0x51424432, 2}, {0, 0}}) {
        BoardRecord bad = board;
        bad.tag = tag;
        bad.version = version;
        ValidateBoardRecord(&bad);
        EXPECT_EQ(BytesOf(bad), DefaultBoardBytes()) << std::hex << tag << " v" << version;
    }
}

TEST(BoardRecord, CounterIsComparedButNotPrinted)
{
    BoardRecord a, b;
    InitDefaultBoard(&a);
    b = a;
    b.change_counter = 1;
    EXPECT_FALSE(BoardsEqual(a, b));
    EXPECT_EQ(Print(a), Print(b));
    // Copying a again removes the counter difference, so the order byte, 7 by default, is all that
    // is left to tell the two apart.
    b = a;
    b.emitter_order[7] = 0;
    EXPECT_FALSE(BoardsEqual(a, b));
}

TEST(BoardRecord, PrintsFlagsAndOrdersInLowerCase)
{
    BoardRecord board;
    InitDefaultBoard(&board);
    EXPECT_EQ(Print(board), "QBD1 f=0 o=00010203040506070001020304050607");
    // All 32 bits set must print as unsigned decimal; a signed conversion would give -1.
    board.flags = 0xffffffffu;
    board.look_order[0] = 0xab;
    board.emitter_order[7] = 0xcd;
    EXPECT_EQ(Print(board), "QBD1 f=4294967295 o=ab0102030405060700010203040506cd");
    // A record of a wrong version prints as the default.
    board.version = 1;
    EXPECT_EQ(Print(board), "QBD1 f=0 o=00010203040506070001020304050607");
}

TEST(BoardRecord, ScanCases)
{
    const std::string digits31 = "0706050403020100070605040302010";
    // Header and orders fail separately. Without a readable tag and flags the scan returns false
    // and leaves the default board. Once the flags are read it returns true, and the orders are
    // taken all or nothing: digits31 holds 15 whole bytes and one odd digit, yet none of those
    // bytes is kept.
    struct Case {
        std::string text;
        bool header_ok;
        uint32_t flags;
        bool orders_read;  // orders 07..00 twice
    } cases[] = {
        {"QBD1 f=5 o=07060504030201000706050403020100", true, 5, true},
        {"QBD1 f=5 o=07060504030201000706050403020100 trailing", true, 5, true},
        {"QBD1\tf=5 o=07060504030201000706050403020100", true, 5, true},
        {"QBD1 f=5 o=" + digits31, true, 5, false},
        {"QBD1 f=5", true, 5, false},
        {"QBD1   f= 5 o=07060504030201000706050403020100", true, 5, true},
        {"QBD1 f=5 o=0706050403020100070605040302010g", true, 5, false},
        {"QBD1 f=5 junk o=07060504030201000706050403020100", true, 5, true},
        {"QBD1 f=x o=07060504030201000706050403020100", false, 0, false},
        {"QBD2 f=5", false, 0, false},
        {"", false, 0, false},
    };
    for (const Case& c : cases) {
        BoardRecord board;
        EXPECT_EQ(ScanBoard(c.text.c_str(), c.text.size(), &board), c.header_ok) << c.text;
        BoardRecord expected;
        InitDefaultBoard(&expected);
        expected.flags = c.flags;
        if (c.orders_read) {
            for (int i = 0; i < 8; ++i) expected.look_order[i] = expected.emitter_order[i] = uint8_t(7 - i);
        }
        EXPECT_EQ(BytesOf(board), BytesOf(expected)) << c.text;
    }
}

TEST(BoardRecord, ScanTakesUpperCaseDigitsAsLowerCase)
{
    const BoardRecord upper = Scan("QBD1 f=1 o=ABCDEF0102030405ABCDEF0102030405");
    const BoardRecord lower = Scan("QBD1 f=1 o=abcdef0102030405abcdef0102030405");
    EXPECT_EQ(BytesOf(upper), BytesOf(lower));
    EXPECT_EQ(upper.look_order[0], 0xab);
    EXPECT_EQ(Print(upper), "QBD1 f=1 o=abcdef0102030405abcdef0102030405");
}

TEST(BoardRecord, ScanReadsDigitsOnlyUpToTheEndOfTheText)
{
    // The byte count cuts the digits short: the orders stay at their defaults.
    const std::string text = "QBD1 f=3 o=07060504030201000706050403020100";
    BoardRecord board;
    // One byte less leaves 31 of the 32 digits in range. The last digit is still in memory, so a
    // scan that ran on to the terminator would take the orders.
    ASSERT_TRUE(ScanBoard(text.c_str(), text.size() - 1, &board));
    EXPECT_EQ(board.flags, 3u);
    EXPECT_EQ(board.look_order[0], 0);
    EXPECT_EQ(board.emitter_order[7], 7);
}

TEST(BoardRecord, PrintScanRoundTripKeepsFlagsAndOrders)
{
    BoardRecord board;
    InitDefaultBoard(&board);
    board.flags = 77;
    board.change_counter = 12;
    // Sixteen different values, 200 to 207 and 0 to 21 in steps of 3, so a swapped or shifted byte
    // cannot go unnoticed.
    for (int i = 0; i < 8; ++i) board.look_order[i] = uint8_t(200 + i), board.emitter_order[i] = uint8_t(i * 3);
    BoardRecord back = Scan(Print(board));
    board.change_counter = 0;  // not printed; scanning sets it to 0
    EXPECT_EQ(BytesOf(back), BytesOf(board));
}
