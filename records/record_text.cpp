/*
 * Turns bounded text into numbers and numbers back into bounded text. For reading, MakeTextCursor
 * fixes the end once, and the readers then move `at` towards it, testing for the end before they
 * look at a character. For writing, the append functions fill a TextPiece from its current length
 * on, so that length must be set before the first append. A piece carries no terminating zero;
 * WritePiece adds it in the destination.
 */
#include "records/record_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

char Lower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
}

// Case-blind match of a lowercase word at the cursor; moves past it on success.
bool ReadWordNoCase(TextCursor* c, const char* word)
{
    const char* p = c->at;
    for (; *word; ++word, ++p) {
        // Only the text is lowered, so a capital in `word` would never match.
        if (p == c->end || Lower(*p) != *word) return false;
    }
    c->at = p;
    return true;
}

}  // namespace

TextCursor MakeTextCursor(const char* text, size_t max_bytes)
{
    if (!text) return {nullptr, nullptr};
    const void* zero = std::memchr(text, 0, max_bytes);
    return {text, zero ? static_cast<const char*>(zero) : text + max_bytes};
}

void SkipBlanks(TextCursor* c)
{
    while (c->at != c->end && IsBlank(*c->at)) ++c->at;
}

// Compares through a local pointer, so a mismatch leaves the cursor where it was.
bool ReadLiteral(TextCursor* c, const char* literal)
{
    const char* p = c->at;
    for (; *literal; ++literal, ++p) {
        if (p == c->end || *p != *literal) return false;
    }
    c->at = p;
    return true;
}

bool ReadU32(TextCursor* c, uint32_t* value)
{
    SkipBlanks(c);
    bool negative = false;
    if (c->at != c->end && (*c->at == '+' || *c->at == '-')) {
        negative = *c->at == '-';
        ++c->at;
    }
    // A lone sign fails here with the blanks and the sign already consumed.
    if (c->at == c->end || !IsDigit(*c->at)) return false;
    // Like %u: a value past the range saturates, a minus sign wraps around.
    uint64_t v = 0;
    for (; c->at != c->end && IsDigit(*c->at); ++c->at) {
        v = v * 10 + uint64_t(*c->at - '0');
        // Pinning to 2^32 on every digit keeps the next product far below 64 bits, however long
        // the number is, and still marks it as too large.
        if (v > 0xffffffffu) v = 0x100000000u;
    }
    // Saturation comes before the sign: "-1" gives 4294967295, but "-4294967296" is held to
    // 4294967295 first and then negates to 1.
    uint32_t u = v > 0xffffffffu ? 0xffffffffu : uint32_t(v);
    *value = negative ? uint32_t(0u - u) : u;
    return true;
}

bool ReadF32(TextCursor* c, float* value)
{
    SkipBlanks(c);
    bool negative = false;
    // The sign is taken by hand because from_chars accepts no leading plus.
    if (c->at != c->end && (*c->at == '+' || *c->at == '-')) {
        negative = *c->at == '-';
        ++c->at;
    }
    float v = 0.0f;
    if (ReadWordNoCase(c, "nan")) {
        v = std::numeric_limits<float>::quiet_NaN();
    } else if (ReadWordNoCase(c, "inf")) {
        // The tail is optional, so the result is ignored; after "infin" the cursor stays behind
        // "inf".
        ReadWordNoCase(c, "inity");
        v = std::numeric_limits<float>::infinity();
    } else {
        // Digits, an optional fraction and an optional exponent; at least one digit.
        const char* start = c->at;
        const char* p = start;
        int digits = 0;
        while (p != c->end && IsDigit(*p)) ++p, ++digits;
        if (p != c->end && *p == '.') {
            ++p;
            while (p != c->end && IsDigit(*p)) ++p, ++digits;
        }
        // Counting both sides of the point lets "5." and ".5" pass while "." fails.
        if (digits == 0) return false;
        if (p != c->end && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (q != c->end && (*q == '+' || *q == '-')) ++q;
            // Without a digit the exponent is not taken: "2e+" reads as 2 and leaves the cursor at
            // the "e".
            if (q != c->end && IsDigit(*q)) {
                while (q != c->end && IsDigit(*q)) ++q;
                p = q;
            }
        }
        auto [ptr, ec] = std::from_chars(start, p, v, std::chars_format::general);
        // A value a float cannot hold fails the item.
        if (ec != std::errc() || ptr != p) return false;
        c->at = p;
    }
    *value = negative ? -v : v;
    return true;
}

const char* FindText(const TextCursor& c, const char* needle)
{
    const size_t n = std::strlen(needle);
    // An empty needle matches at the cursor itself.
    if (!c.at || size_t(c.end - c.at) < n) return nullptr;
    for (const char* p = c.at; p + n <= c.end; ++p) {
        if (std::memcmp(p, needle, n) == 0) return p;
    }
    return nullptr;
}

void PieceAppend(TextPiece* piece, const char* literal)
{
    while (*literal && piece->length + 1 < sizeof piece->text) piece->text[piece->length++] = *literal++;
}

void PieceAppendU32(TextPiece* piece, uint32_t value)
{
    char* first = piece->text + piece->length;
    char* last = piece->text + sizeof piece->text - 1;
    auto [ptr, ec] = std::to_chars(first, last, value);
    // On failure the length stays, so a number that does not fit is dropped whole.
    if (ec == std::errc()) piece->length = size_t(ptr - piece->text);
}

void PieceAppendHex2(TextPiece* piece, uint8_t value)
{
    static const char kDigits[] = "0123456789abcdef";
    if (piece->length + 3 > sizeof piece->text) return;
    piece->text[piece->length++] = kDigits[value >> 4];
    piece->text[piece->length++] = kDigits[value & 15];
}

void PieceAppendF4(TextPiece* piece, float value)
{
    char* first = piece->text + piece->length;
    char* last = piece->text + sizeof piece->text - 1;
    auto [ptr, ec] = std::to_chars(first, last, value, std::chars_format::fixed, 4);
    if (ec == std::errc()) piece->length = size_t(ptr - piece->text);
}

void WritePiece(TextWriter* w, const TextPiece& piece)
{
    if (w->buffer && w->length < w->size) {
        const size_t space = w->size - w->length;
        // With size 8, length 5 and a 6-character piece, space is 3: two characters are copied,
        // the zero lands at index 7 and length becomes 11, so later pieces are only counted.
        const size_t n = piece.length < space - 1 ? piece.length : space - 1;
        std::memcpy(w->buffer + w->length, piece.text, n);
        w->buffer[w->length + n] = 0;
    }
    w->length += piece.length;
}
