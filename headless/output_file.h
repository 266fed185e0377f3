// Files the host and the tool write. A file written over stays whole until
// the new one is: the bytes go to a temporary file beside the target, which
// is flushed to the disk and then renamed over the target; on any failure
// the temporary is removed and the target is as it was. Every temporary is
// created exclusively under a name with an unpredictable part, so it is
// never a file or a link someone else made there.
//
// A target that is already there and is not a regular file (a device such as
// /dev/stdout or /dev/full, a named pipe) is written directly: there is no
// file to keep whole, and renaming over it would replace the device.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace headless {

// The folder for temporary files: TMPDIR when it names a folder, else /tmp
// (as the system's own tools fall back); false with a message when neither
// is a folder.
bool TemporaryFolder(std::string* folder, std::string* error);

// Creates a new file in `folder` named `prefix`, an unpredictable part and
// `suffix`, exclusively (never through a link, never a file that is already
// there), with `mode` (less the umask) on systems that have modes; another
// name is tried when one is taken. Returns the open descriptor and sets
// `path`, or -1 with a message.
int CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix, int mode,
                     std::string* path, std::string* error);

// Makes an unnamed file: it has no name in any folder, is reached through
// its descriptor (DescriptorPath names it for this process), and is gone
// with its last descriptor however the process ends. A file in memory
// (memfd_create), else one in the temporary folder made without a name
// (O_TMPFILE); the descriptor (closed on exec), or -1 with a message naming
// `label`. Not on Windows.
int CreateUnnamedFile(const char* label, std::string* error);
// The path that reaches a descriptor of this process: /proc/self/fd/N.
std::string DescriptorPath(int fd);
// All that the file open as `fd` holds, from its start, whatever the
// descriptor's offset (others append to an unnamed file through its path).
std::string ReadWholeDescriptor(int fd);

// A descriptor closed when this goes (-1: none).
struct Descriptor {
    explicit Descriptor(int f = -1) : fd(f) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Whether files can be made in `folder`: a file made there under a name of
// its own (as CreateUniqueFile makes it) and removed again; false with the
// system's reason.
bool FolderTakesFiles(const std::string& folder, std::string* reason);

// The message of a file that could not be written: "cannot write "TARGET": REASON".
std::string CannotWrite(const std::string& target, const std::string& reason);

// A file being written whole: Open makes its temporary, the caller writes to
// file(), and Commit puts it in the target's place. Destroyed without a
// Commit (a failure, an exception on the way), it removes the temporary.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary beside `target` (or opens a target that is no
    // regular file); false with a message naming the target.
    bool Open(const std::string& target, std::string* error);
    // Writes into an open file directly (a copy of the descriptor `fd`, an
    // unnamed file for one): there is no name to keep whole. `label` names
    // it in messages; false with a message.
    bool OpenDescriptor(int fd, const std::string& label, std::string* error);
    FILE* file() const { return file_; }
    const std::string& target() const { return target_; }
    // The temporary's path (empty when the target is written directly).
    const std::string& temporary() const { return temporary_; }

    // Flushes, syncs and closes the file and renames it over the target;
    // false with a message naming the target and the system's reason (the
    // temporary is gone then, the target as it was). `reason` is a write's
    // failure the caller saw (its errno), reported before anything else.
    bool Commit(std::string* error, int reason = 0);
    // Closes and removes the temporary; the target stays as it was.
    void Abandon();

private:
    FILE* file_ = nullptr;
    std::string target_, temporary_;
    int ending_ = -1;  // the temporary's entry for the signal handlers
};

// Writes `bytes` to `target` whole (as OutputFile); false with a message.
bool WriteFileWhole(const std::string& target, std::string_view bytes, std::string* error);

}  // namespace headless
