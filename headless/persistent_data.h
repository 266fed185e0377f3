// "AEGP Persistent Data Suite" version 4: the host's machine-wide
// preferences, blobs of sections and keys with integer or real values. The
// store lives in a JSON file the host owns; it is read when opened and
// written whole after every change. Without a file, or with a file that
// cannot be read as preferences (which is then left as it is), the store is
// kept in memory.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

// The largest preferences file read (the host's own are a few kilobytes).
constexpr size_t kMaxPreferencesBytes = size_t(16) << 20;

class PersistentStore {
public:
    using Value = std::variant<long long, double>;

    // Opens the store at `path` (created on the first write); false with a
    // message when an existing file cannot be read as preferences (the store
    // then lives in memory and the file is never written). An empty path
    // keeps the store in memory.
    bool Open(const std::string& path, std::string* error);
    const std::string& path() const { return path_; }

    // The blob of a kind; its address is the host's blob handle.
    AEGP_PersistentBlobH Blob(AEGP_PersistentType type);
    bool IsBlob(AEGP_PersistentBlobH blob) const;

    bool Get(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key, Value* value) const;
    bool Set(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key, const Value& value);
    bool Erase(AEGP_PersistentBlobH blob, const std::string& section, const std::string& key);
    int Sections(AEGP_PersistentBlobH blob) const;

private:
    using Sections_ = std::map<std::string, std::map<std::string, Value>>;
    struct BlobData {
        AEGP_PersistentType type;
        Sections_ sections;
    };
    bool Save();
    BlobData* Find(AEGP_PersistentBlobH blob) const;

    mutable std::mutex mutex_;
    std::string path_;
    bool writes_file_ = false;  // changes are saved to path_
    std::map<AEGP_PersistentType, BlobData> blobs_;
};

const AEGP_PersistentDataSuite4* PersistentDataSuite();

// Whether a change of the preferences could not be written to their file in
// this process. The first such failure is said on standard error with the
// file and the system's reason; a program ends with a failing status then.
bool PreferencesUnsaved();

}  // namespace headless
