#include "headless/printable_text.h"

#include <cstdio>

namespace headless {

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]`; 0 when the
// bytes there are none.
size_t Utf8SequenceAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // the surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < n || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t k = 2; k < n; ++k) {
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
    }
    return n;
}

// Whether the sequence of `n` bytes at `text[at]` is a control character
// (C0 with NUL, DEL, or C1), and which. A terminal acts on these (ESC and
// C1's CSI begin escape sequences, a line feed starts a line), and a C
// string ends at NUL, so outside text never reaches a message with them.
bool ControlAt(const std::string& text, size_t at, size_t n, unsigned* code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (n == 1 && (lead < 0x20 || lead == 0x7F)) {
        *code = lead;
        return true;
    }
    if (n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        *code = static_cast<unsigned char>(text[at + 1]);  // U+0080..U+009F
        return true;
    }
    return false;
}

// The text with its control characters (line feeds too unless
// `keep_line_feeds`) and stray bytes escaped.
std::string Escaped(const std::string& text, bool keep_line_feeds)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t n = Utf8SequenceAt(text, at);
        if (unsigned code = 0; ControlAt(text, at, n, &code) && !(keep_line_feeds && code == '\n')) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            out += escape;
            at += n;
        } else if (n > 0) {
            out.append(text, at, n);
            at += n;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
            out += escape;
            ++at;
        }
    }
    return out;
}

}  // namespace

bool IsUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t n = Utf8SequenceAt(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string PrintableText(const std::string& text)
{
    return Escaped(text, false);
}

std::string PrintableLines(const std::string& text)
{
    return Escaped(text, true);
}

}  // namespace headless
