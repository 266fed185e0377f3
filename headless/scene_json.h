// Strict JSON for the host's input documents. The text becomes a document
// only when it is sound JSON throughout; otherwise the message says where and
// why once, in the host's own words:
//   - a syntax error by line and column ("malformed JSON at line 2, column 9:
//     unexpected ','; expected string literal"), text after the document (a
//     NUL byte too) among them;
//   - a number too large for a double, and a key given twice in one object,
//     by the JSON pointer of the place ("at /layers/0/name: the key "name" is
//     given twice").
// Parsing keeps no recursion of its own, so deep nesting costs memory in
// proportion to the text and nothing more.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace headless {

// Parses `text`; false with the message (without a file name) on a fault.
bool ParseStrictJson(const std::string& text, nlohmann::json* document, std::string* error);

}  // namespace headless
