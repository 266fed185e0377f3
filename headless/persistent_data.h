// "AEGP Persistent Data Suite" version 4: the host's machine-wide
// preferences, blobs of sections and keys with integer or real values. The
// store lives in a JSON file the host owns; it is read when opened and
// written after every change. Without a file the store is kept in memory.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

class PersistentStore {
public:
    using Value = std::variant<long long, double>;

    // Opens the store at `path` (created on the first write); false with a
    // message when an existing file cannot be read. An empty path keeps the
    // store in memory.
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
    std::map<AEGP_PersistentType, BlobData> blobs_;
};

const AEGP_PersistentDataSuite4* PersistentDataSuite();

}  // namespace headless
