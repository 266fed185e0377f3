// The host's basic suite: hands out suite tables by name and version, can be
// told to refuse any of them, and counts acquires against releases.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/sp_basic.h"

namespace headless {

class SuiteRegistry {
public:
    SuiteRegistry();
    ~SuiteRegistry();
    SuiteRegistry(const SuiteRegistry&) = delete;
    SuiteRegistry& operator=(const SuiteRegistry&) = delete;

    // The basic suite to put in in_data; valid while this registry is alive.
    SPBasicSuite* basic() { return &basic_; }

    // A null table provides nothing: the suite is not found, as in a host without it.
    void Provide(const std::string& name, A_long version, const void* table);
    // Refuses the suite (every version when `version` is negative).
    void Refuse(const std::string& name, A_long version = -1);
    void Allow(const std::string& name, A_long version = -1);
    void AllowAll();

    // Counters since the last ResetCounts.
    int Acquires(const std::string& name) const;
    int Releases(const std::string& name) const;
    int Refusals(const std::string& name) const;
    int Outstanding() const;      // acquired and not yet released, all suites
    int UnmatchedReleases() const;  // releases of a suite that was not held
    bool Balanced() const { return Outstanding() == 0 && UnmatchedReleases() == 0; }
    void ResetCounts();

private:
    using Key = std::pair<std::string, A_long>;
    SPErr Acquire(const char* name, A_long version, const void** suite);
    SPErr Release(const char* name, A_long version);
    static SPErr AcquireThunk(const char* name, A_long version, const void** suite);
    static SPErr ReleaseThunk(const char* name, A_long version);

    SPBasicSuite basic_;
    mutable std::mutex mutex_;
    std::map<Key, const void*> tables_;
    std::set<Key> refused_;
    std::set<std::string> refused_all_versions_;
    std::map<std::string, int> acquires_, releases_, refusals_;
    std::map<Key, int> held_;
    int unmatched_releases_ = 0;
};

}  // namespace headless
