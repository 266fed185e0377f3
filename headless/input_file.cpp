#include "headless/input_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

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
    const std::string too_large = named + " is larger than " + std::to_string(max_bytes) + " bytes";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return fail(named + " is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) return fail(named + " is not a regular file");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > max_bytes) return fail(too_large);

    // Read in pieces and count as it goes: some files (those of /proc) report
    // size 0 yet have contents, and a read can fail part way.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail("cannot open " + named + (errno ? ": " + std::generic_category().message(errno) : ""));
    bytes->clear();
    char piece[1 << 16];
    for (;;) {
        errno = 0;
        const size_t n = std::fread(piece, 1, sizeof piece, file.get());
        if (n > max_bytes - bytes->size()) {
            bytes->clear();
            return fail(too_large);
        }
        bytes->append(piece, n);
        if (n < sizeof piece) break;
    }
    if (std::ferror(file.get())) {
        const int reason = errno;
        bytes->clear();
        return fail("cannot read " + named + (reason ? ": " + std::generic_category().message(reason) : ""));
    }
    return true;
}

}  // namespace headless
