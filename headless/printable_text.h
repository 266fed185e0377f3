// Text quoted in the host's messages. A message is printed as a C string, so
// a NUL byte in a name would end it there; and a name that is not UTF-8
// (a file name is bytes) would reach the terminal as broken text. Both are
// written out as escapes instead.
#pragma once

#include <string>

namespace headless {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsUtf8(const std::string& text);

// `text` as a message can print it whole: a NUL byte as \u0000 (as a JSON
// document writes it), a byte that is no part of well-formed UTF-8 as \xNN,
// everything else as it is.
std::string PrintableText(const std::string& text);

}  // namespace headless
