#include "headless/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "headless/printable_text.h"

namespace headless {

bool ReadInputFile(const std::string& path, const std::string& what, size_t max_bytes, std::string* bytes,
                   std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const std::string named = "the " + what + " \"" + PrintableText(path) + "\"";
    const std::string too_large = named + " is larger than " + std::to_string(max_bytes) + " bytes";
    // The system would take the name only up to the NUL: another file.
    if (path.find('\0') != std::string::npos) return fail(named + " has a NUL byte in its name");

#if !defined(_WIN32)
    // Opened first, without waiting (a named pipe would wait for a writer),
    // and then checked as opened: what is read is the file checked, even
    // when the name is given to another file in between.
    struct Descriptor {
        int fd;
        ~Descriptor() { if (fd >= 0) close(fd); }
    };
    const Descriptor opened{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    const int fd = opened.fd;
    if (fd < 0) return fail("cannot open " + named + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0) return fail("cannot read " + named + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return fail(named + " is a folder");
    if (!S_ISREG(status.st_mode)) return fail(named + " is not a regular file");
    if (std::uintmax_t(status.st_size) > max_bytes) return fail(too_large);
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return fail("cannot read " + named + ": " + std::strerror(errno));
    }

    // Read in pieces and count as it goes: some files (those of /proc) report
    // size 0 yet have contents, and a read can fail part way.
    bytes->clear();
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int reason = errno;
            bytes->clear();
            return fail("cannot read " + named + ": " + std::strerror(reason));
        }
        if (n == 0) break;
        if (size_t(n) > max_bytes - bytes->size()) {
            bytes->clear();
            return fail(too_large);
        }
        bytes->append(piece, size_t(n));
    }
    return true;
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return fail(named + " is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) return fail(named + " is not a regular file");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > max_bytes) return fail(too_large);

    // Read in pieces and count as it goes: a read can fail part way.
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
#endif
}

}  // namespace headless
