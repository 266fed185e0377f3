#include "headless/scene_json.h"

#include <utility>
#include <vector>

namespace headless {

namespace {

using json = nlohmann::json;

// "line L, column C" of the last byte read when `read` bytes were read.
std::string LineColumn(const std::string& text, size_t read)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < read && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Why the parser stopped, without the library's own framing: the part of its
// message after "syntax error while parsing ... - ", less the bytes it last
// read (they may be anything, and the line and column already say where).
std::string SyntaxDetail(const std::string& what, const std::string& token)
{
    const size_t dash = what.find(" - ");
    std::string detail = dash == std::string::npos ? std::string("unreadable text") : what.substr(dash + 3);
    const std::string last_read = "; last read: '" + token + "'";
    if (const size_t at = detail.find(last_read); at != std::string::npos) detail.erase(at, last_read.size());
    return detail;
}

// The offset of the bracket that first opens a container past `limit` levels
// (the text's size when none does). The parser has read the text up to that
// bracket as sound JSON, so strings and brackets are all there is to follow.
size_t FirstBracketPast(const std::string& text, size_t limit)
{
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote among them
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// Builds the document from the parser's events, refusing a key given twice
// in one object and nesting past kMaxJsonNesting, and remembering the first
// fault with its place.
class StrictBuilder final : public nlohmann::json_sax<json> {
public:
    StrictBuilder(const std::string& text, json* root) : text_(text), root_(root) {}

    bool null() override { return Put(nullptr); }
    bool boolean(bool v) override { return Put(v); }
    bool number_integer(number_integer_t v) override { return Put(v); }
    bool number_unsigned(number_unsigned_t v) override { return Put(v); }
    bool number_float(number_float_t v, const string_t&) override { return Put(v); }
    bool string(string_t& v) override { return Put(std::move(v)); }
    bool binary(binary_t&) override { return false; }  // text holds no binary values
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& k) override
    {
        if (open_.back().node->contains(k)) {
            error_ = "at " + Pointer() + "/" + k + ": the key \"" + k + "\" is given twice";
            return false;
        }
        key_ = k;
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override
    {
        if (!error_.empty()) return false;
        if (e.id == 406) {
            error_ = "at " + Pointer() + "/" + NextToken() + ": the number " + token + " is too large";
        } else {
            error_ = "malformed JSON at " + LineColumn(text_, position) + ": " + SyntaxDetail(e.what(), token);
        }
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct OpenContainer {
        json* node;
        std::string token;  // its place in its parent
    };

    // The place of the next value within the innermost open container.
    std::string NextToken() const
    {
        if (open_.empty()) return std::string();
        const json& parent = *open_.back().node;
        return parent.is_array() ? std::to_string(parent.size()) : key_;
    }

    // The JSON pointer of the innermost open container ("" at the top).
    std::string Pointer() const
    {
        std::string p;
        for (size_t i = 1; i < open_.size(); ++i) p += "/" + open_[i].token;
        return p;
    }

    // Where the next value goes, and its token.
    json* Place(std::string* token)
    {
        if (open_.empty()) return root_;
        *token = NextToken();
        json& parent = *open_.back().node;
        if (parent.is_array()) {
            parent.push_back(nullptr);
            return &parent.back();
        }
        return &parent[key_];
    }

    template <class V>
    bool Put(V&& v)
    {
        std::string token;
        *Place(&token) = std::forward<V>(v);
        return true;
    }

    bool Open(json container)
    {
        // Stop at the bracket that goes too deep: nothing past it is read.
        if (open_.size() == kMaxJsonNesting) {
            error_ = "at " + LineColumn(text_, FirstBracketPast(text_, kMaxJsonNesting) + 1) +
                     ": the document nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
            return false;
        }
        std::string token;
        json* at = Place(&token);
        *at = std::move(container);
        open_.push_back({at, std::move(token)});
        return true;
    }

    bool Close()
    {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    json* root_;
    std::vector<OpenContainer> open_;
    std::string key_;
    std::string error_;
};

}  // namespace

bool ParseStrictJson(const std::string& text, nlohmann::json* document, std::string* error)
{
    json built;
    StrictBuilder builder(text, &built);
    if (!json::sax_parse(text, &builder) || !builder.error().empty()) {
        if (error) *error = builder.error().empty() ? std::string("malformed JSON") : builder.error();
        return false;
    }
    // The parser takes a NUL byte for the end of the text, and a document
    // holds none (a string's would have been refused): one is where the text
    // goes on after the document.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        if (error) *error = "malformed JSON at " + LineColumn(text, nul + 1) + ": a NUL byte; expected end of input";
        return false;
    }
    *document = std::move(built);
    return true;
}

}  // namespace headless
