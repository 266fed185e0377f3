// Board values from arbitrary flat data and text.
#include <cstring>

#include "record_fuzz.h"
#include "records/arb_callbacks.h"
#include "records/board_record.h"

namespace {

// Copies the bytes out instead of casting the pointer, so the input needs no particular alignment;
// it must hold at least sizeof(BoardRecord) bytes.
BoardRecord Read(const unsigned char* bytes)
{
    BoardRecord b;
    std::memcpy(&b, bytes, sizeof b);
    return b;
}

const FuzzRecordKind kKind = {
    "board",
    BoardArbCallback,
    kBoardFlatSize,
    kBoardPrintSize,
    [](const unsigned char* bytes) { return BoardAccepted(Read(bytes)); },
    [](const unsigned char* printed, const unsigned char* scanned) {
        BoardRecord a = Read(printed);
        const BoardRecord b = Read(scanned);
        // Cleared only on the printed side, so the scanned record must come back with a zero
        // counter.
        a.change_counter = 0;  // not part of the text
        return std::memcmp(&a, &b, sizeof a) == 0;
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzRecord(kKind, data, size);
}
