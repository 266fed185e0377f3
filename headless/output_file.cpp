#include "headless/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "headless/printable_text.h"
#include "headless/process_end.h"

namespace headless {

namespace {

namespace fs = std::filesystem;

// How many names are tried before a folder is taken to refuse new files.
constexpr int kNameTries = 100;

std::string Reason(int error_number)
{
    return std::generic_category().message(error_number);
}

// A mix of 64 bits (splitmix64's finaliser).
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Ten letters and digits no other process can foresee: the system's random
// source, mixed with a count so that no two names of this process repeat.
std::string UnpredictablePart()
{
    static const uint64_t seed = [] {
        uint64_t s = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            s ^= (uint64_t(device()) << 32) ^ uint64_t(device());
        } catch (...) {
            // No random source: the clock and the address below still vary from run to run.
        }
        return Mix(s ^ uint64_t(reinterpret_cast<std::uintptr_t>(&s)));
    }();
    static std::atomic<uint64_t> count{0};
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 62^10 < 2^60: one mixed 64-bit value gives all ten.
    uint64_t bits = Mix(seed ^ Mix(count.fetch_add(1)));
    std::string part;
    for (int i = 0; i < 10; ++i, bits /= 62) part += kAlphabet[bits % 62];
    return part;
}

// The folder a target's temporary goes into: the target's own.
std::string FolderOf(const std::string& target)
{
    const fs::path folder = fs::path(target).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

bool Fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return false;
}

// Whether `path` is there and is neither a regular file nor a folder (a
// device, a named pipe, a socket): such a target is written directly.
bool IsSpecialFile(const std::string& path)
{
#if defined(_WIN32)
    (void)path;
    return false;
#else
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
#endif
}

// Opens a new file under a name of its own in `folder`: the descriptor, or
// -1 with the system's reason (0: every name tried was taken). With
// `ending`, the name is listed for the signal handlers before the file is
// made (headless/process_end.h) and the entry is kept in *ending, so that
// no moment passes in which a signal could leave the file behind.
int OpenUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix, int mode,
                   std::string* path, int* reason, int* ending = nullptr)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string name = (fs::path(folder) / (prefix + UnpredictablePart() + suffix)).string();
        const int listed = ending ? ActOnEnding(EndingAction::kFile, name) : -1;
        // O_EXCL with O_CREAT makes only a new file: a link or a file already under the name is refused.
#if defined(_WIN32)
        const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        (void)mode;
#else
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
#endif
        const int error_number = errno;
        if (fd >= 0) {
            *path = name;
            if (ending) {
                *ending = listed;
                // Made while a signal was ending the process: the handler may
                // have passed the name already, so it goes now.
                StopIfEnding(name.c_str());
            }
            return fd;
        }
        ForgetOnEnding(listed);
        if (error_number != EEXIST) {
            *reason = error_number;
            return -1;
        }
    }
    *reason = 0;
    return -1;
}

std::string UniqueNameFailure(int reason)
{
    return reason ? Reason(reason) : std::string("every name tried was taken");
}

}  // namespace

bool TemporaryFolder(std::string* folder, std::string* error)
{
    std::error_code ec;
#if defined(_WIN32)
    const fs::path system = fs::temp_directory_path(ec);
    if (!ec && fs::is_directory(system, ec)) {
        *folder = system.string();
        return true;
    }
    return Fail(error, "no folder for temporary files: TMP and TEMP name none");
#else
    if (const char* named = std::getenv("TMPDIR"); named && *named && fs::is_directory(named, ec)) {
        *folder = named;
        return true;
    }
    if (fs::is_directory("/tmp", ec)) {
        *folder = "/tmp";
        return true;
    }
    return Fail(error, "no folder for temporary files: TMPDIR names none, and /tmp is not a folder");
#endif
}

int CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix, int mode,
                     std::string* path, std::string* error)
{
    int reason = 0;
    const int fd = OpenUniqueFile(folder, prefix, suffix, mode, path, &reason);
    if (fd < 0) {
        Fail(error, "cannot make a file in the folder \"" + PrintableText(folder) + "\": " + UniqueNameFailure(reason));
    }
    return fd;
}

int CreateUnnamedFile(const char* label, std::string* error)
{
#if defined(_WIN32)
    Fail(error, std::string("cannot make the unnamed file ") + label + ": not on this system");
    return -1;
#else
    int fd = memfd_create(label, MFD_CLOEXEC);
    if (fd >= 0) return fd;
    const std::string in_memory = Reason(errno);
    std::string folder, why;
    if (!TemporaryFolder(&folder, &why)) {
        Fail(error, std::string("cannot make the unnamed file ") + label + " in memory (" + in_memory + "), and " + why);
        return -1;
    }
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // The folder came from the environment when TMPDIR names it: said so, as the user set it there.
    const char* named = std::getenv("TMPDIR");
    Fail(error, std::string("cannot make the unnamed file ") + label + " in memory (" + in_memory + ") or in " +
                    (named && folder == named ? "TMPDIR" : "the temporary folder") + " \"" + PrintableText(folder) +
                    "\" (" + Reason(errno) + ")");
    return -1;
#endif
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string ReadWholeDescriptor(int fd)
{
    std::string bytes;
#if !defined(_WIN32)
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
        at += n;
    }
#else
    (void)fd;
#endif
    return bytes;
}

Descriptor::~Descriptor()
{
#if defined(_WIN32)
    if (fd >= 0) _close(fd);
#else
    if (fd >= 0) close(fd);
#endif
}

bool FolderTakesFiles(const std::string& folder, std::string* reason)
{
    std::string probe;
    int why = 0;
    EndingEntry listed;
    const int fd = OpenUniqueFile(folder, ".ondravell-probe-", "", 0600, &probe, &why, &listed.token);
    if (fd < 0) {
        *reason = UniqueNameFailure(why);
        return false;
    }
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
    std::remove(probe.c_str());
    return true;
}

std::string CannotWrite(const std::string& target, const std::string& reason)
{
    return "cannot write \"" + PrintableText(target) + "\": " + reason;
}

OutputFile::~OutputFile()
{
    Abandon();
}

bool OutputFile::Open(const std::string& target, std::string* error)
{
    Abandon();
    target_ = target;
    if (target.empty()) return Fail(error, "cannot write a file without a name");
    if (target.find('\0') != std::string::npos) return Fail(error, CannotWrite(target, "its name has a NUL byte"));
    std::error_code ec;
    if (fs::is_directory(target, ec)) return Fail(error, CannotWrite(target, "it is a folder"));

    int fd = -1;
    if (IsSpecialFile(target)) {
#if !defined(_WIN32)
        // Without waiting: a named pipe that no one reads is refused, not waited on.
        fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int reason = errno;
            return Fail(error, CannotWrite(target, reason == ENXIO ? "no one reads from it" : Reason(reason)));
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            const int reason = errno;
            close(fd);
            return Fail(error, CannotWrite(target, Reason(reason)));
        }
#endif
    } else {
#if !defined(_WIN32)
        // A file there that this process may not write in place is not
        // replaced behind its back: the open an in-place write would make
        // (truncating nothing) says whether the system allows it.
        struct stat status {};
        const bool replaces = stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if (replaces) {
            const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (probe < 0 && errno != ENOENT) return Fail(error, CannotWrite(target, Reason(errno)));
            if (probe >= 0) close(probe);
        }
#endif
        int reason = 0;
        const std::string folder = FolderOf(target);
        fd = OpenUniqueFile(folder, ".ondravell-", ".part", 0666, &temporary_, &reason, &ending_);
        // A folder that is there but takes no new file is named: the target
        // itself may well be writable.
        if (fd < 0 && (reason == ENOENT || reason == ENOTDIR)) return Fail(error, CannotWrite(target, Reason(reason)));
        if (fd < 0) {
            return Fail(error, CannotWrite(target, "its folder \"" + PrintableText(folder) +
                                                       "\" takes no new file: " + UniqueNameFailure(reason)));
        }
#if !defined(_WIN32)
        // A file written over keeps who may read and write it; the bits
        // that would run it as its owner or group stay with the old file.
        if (replaces) fchmod(fd, status.st_mode & 0777);
#endif
    }
#if defined(_WIN32)
    file_ = _fdopen(fd, "wb");
#else
    file_ = fdopen(fd, "wb");
#endif
    if (!file_) {
        const int reason = errno;
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        Abandon();
        return Fail(error, CannotWrite(target, Reason(reason)));
    }
    return true;
}

bool OutputFile::OpenDescriptor(int fd, const std::string& label, std::string* error)
{
    Abandon();
    target_ = label;
#if defined(_WIN32)
    const int copy = _dup(fd);
    file_ = copy >= 0 ? _fdopen(copy, "wb") : nullptr;
#else
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    file_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
#endif
    if (file_) return true;
    const int reason = errno;
#if defined(_WIN32)
    if (copy >= 0) _close(copy);
#else
    if (copy >= 0) close(copy);
#endif
    return Fail(error, CannotWrite(label, Reason(reason)));
}

bool OutputFile::Commit(std::string* error, int reason)
{
    if (!file_) return Fail(error, CannotWrite(target_, "the file is not open"));
    if (reason == 0 && std::fflush(file_) != 0) reason = errno ? errno : EIO;
    if (reason == 0 && std::ferror(file_)) reason = EIO;
    // The bytes on the disk before the name changes: a full disk or a quota
    // can show only here, and a crash after the rename leaves the whole file.
#if defined(_WIN32)
    if (reason == 0 && _commit(_fileno(file_)) != 0) reason = errno;
#else
    if (reason == 0 && !temporary_.empty() && fsync(fileno(file_)) != 0) reason = errno;
#endif
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (reason == 0 && closed != 0) reason = errno ? errno : EIO;
    if (reason != 0) {
        Abandon();
        return Fail(error, CannotWrite(target_, Reason(reason)));
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (ec) {
            Abandon();
            return Fail(error, CannotWrite(target_, ec.message()));
        }
        temporary_.clear();
        // Off the list only once renamed: a signal before leaves no temporary.
        ForgetOnEnding(ending_);
        ending_ = -1;
    }
    return true;
}

void OutputFile::Abandon()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
    ForgetOnEnding(ending_);
    ending_ = -1;
}

bool WriteFileWhole(const std::string& target, std::string_view bytes, std::string* error)
{
    OutputFile out;
    if (!out.Open(target, error)) return false;
    int reason = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) reason = errno ? errno : EIO;
    return out.Commit(error, reason);
}

}  // namespace headless
