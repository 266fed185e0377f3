// Text from outside (file names, scene texts) quoted in the host's and the
// tool's messages. A message is printed as a C string, so a NUL byte in a
// name would end it there; a control character would act on the terminal
// (ESC begins an escape sequence, a line feed makes a line that looks like
// the tool's own); and a name that is not UTF-8 (a file name is bytes) would
// reach the terminal as broken text. All of them are written out as escapes.
#pragma once

#include <string>

namespace headless {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsUtf8(const std::string& text);

// `text` as a message can print it whole: a control character (NUL and the
// rest of C0, DEL, C1) as \u00NN (as a JSON document writes it), a byte that
// is no part of well-formed UTF-8 as \xNN, everything else as it is.
std::string PrintableText(const std::string& text);
// The same for a message of several lines, whose line feeds are the
// message's own: every outside text in it went through PrintableText first.
std::string PrintableLines(const std::string& text);

}  // namespace headless
