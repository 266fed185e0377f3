// Strict JSON for the host's input documents. The text becomes a document
// only when it is sound JSON throughout; otherwise the message says where and
// why once, in the host's own words:
//   - a syntax error by line and column ("malformed JSON at line 2, column 9:
//     unexpected ','; expected string literal"), text after the document (a
//     NUL byte too) among them;
//   - a number too large for a double, and a key given twice in one object,
//     by the JSON pointer of the place ("at /layers/0/name: the key "name" is
//     given twice");
//   - arrays and objects nested more than kMaxJsonNesting deep, by line and
//     column of the bracket that goes past ("at line 1, column 257: the
//     document nests deeper than 256 levels"), refused as soon as the parser
//     reads that bracket, before the rest of the text is read or any more of
//     the document built.
// Parsing keeps no recursion of its own, and the limit keeps the document
// shallow for the code that walks it recursively (writing it out); a text
// refused for its depth costs no more than reading it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace headless {

// The deepest nesting of arrays and objects a document may have. The host's
// documents nest about 10 deep (a keyframe's point in a layer of another
// composition: /compositions/0/layers/0/transform/position/keys/0/v); 256
// leaves room for any written or generated file.
constexpr size_t kMaxJsonNesting = 256;

// Parses `text`; false with the message (without a file name) on a fault.
bool ParseStrictJson(const std::string& text, nlohmann::json* document, std::string* error);

}  // namespace headless
