#include "headless/input_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace headless {

bool ReadInputFile(const std::string& path, const std::string& what, size_t max_bytes, std::string* bytes,
                   std::string* error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const std::string named = "the " + what + " \"" + path + "\"";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return fail(named + " is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) return fail(named + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + named);
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_bytes) return fail(named + " is larger than " + std::to_string(max_bytes) + " bytes");
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + named);
    return true;
}

}  // namespace headless
