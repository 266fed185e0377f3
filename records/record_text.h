// Text forms of the records: a bounded writer that formats like snprintf into
// the host's print buffer, and a reader over the host's text that never looks
// past its end. Numbers are written and read in the "C" form whatever the
// process locale is ("%.4f" for floats, plain decimal for unsigned values).
#pragma once

#include <cstddef>
#include <cstdint>

// The text of one SCAN: ends at the byte count the host gave or at the first
// zero byte, whichever comes first.
struct TextCursor {
    const char* at;
    const char* end;
};

// The cursor over `text` of at most `max_bytes` bytes (null text: empty).
TextCursor MakeTextCursor(const char* text, size_t max_bytes);

// Pattern pieces, each like its scanf counterpart; on failure the cursor may
// have moved, so callers work on a copy and keep it only on success.
void SkipBlanks(TextCursor* c);                         // a blank in a pattern: any white space, also none
bool ReadLiteral(TextCursor* c, const char* literal);   // exact characters
bool ReadU32(TextCursor* c, uint32_t* value);           // %u
bool ReadF32(TextCursor* c, float* value);              // %f
// The position of the first occurrence of `needle` at or after the cursor, or null.
const char* FindText(const TextCursor& c, const char* needle);

// Appends to a print buffer as consecutive snprintf calls would: `length` is
// the length the whole text would have; bytes beyond the buffer are dropped.
struct TextWriter {
    char* buffer;
    size_t size;
    size_t length;
};

// Formats into a small local piece first, then copies what fits.
struct TextPiece {
    char text[512];
    size_t length;
};
void PieceAppend(TextPiece* piece, const char* literal);
void PieceAppendU32(TextPiece* piece, uint32_t value);
void PieceAppendHex2(TextPiece* piece, uint8_t value);   // %02x
void PieceAppendF4(TextPiece* piece, float value);       // %.4f

// Writes `piece` at the writer's running length into the space left after it
// (terminated when it fits, cut otherwise) and adds the piece's full length.
void WritePiece(TextWriter* w, const TextPiece& piece);
