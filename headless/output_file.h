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

// Whether files can be made in `folder`: a file made there under a name of
// its own (as CreateUniqueFile makes it) and removed again; false with the
// system's reason.
bool FolderTakesFiles(const std::string& folder, std::string* reason);

// Makes a new folder of this process's own in `folder` (readable only by
// its owner), named `prefix` and an unpredictable part; false with a message.
bool CreateUniqueFolder(const std::string& folder, const std::string& prefix, std::string* path, std::string* error);

// A folder of this process's own in the temporary folder (TemporaryFolder,
// CreateUniqueFolder, named `prefix` and an unpredictable part), removed
// with everything in it when this goes; `path` is empty and `error` says why
// when none could be made.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path;
    std::string error;
};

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
};

// Writes `bytes` to `target` whole (as OutputFile); false with a message.
bool WriteFileWhole(const std::string& target, std::string_view bytes, std::string* error);

}  // namespace headless
