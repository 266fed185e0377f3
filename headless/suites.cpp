/*
 * Fills in the basic suite, a table of plain C functions, and keeps behind it a registry of suite
 * tables keyed by name and version. A call through the table lands in a static thunk, which finds
 * the live registry through one process-wide atomic pointer and passes the request to its Acquire
 * or Release under the registry's mutex. Refusals are stored apart from the provided tables, so a
 * refused suite comes back on Allow without being provided again. The counters are kept per name,
 * but what is held is tracked per name and version.
 */
#include "headless/suites.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace headless {

namespace {

// The basic suite's functions carry no context: they reach the registry of
// the one host that is alive in this process.
std::atomic<SuiteRegistry*> g_registry{nullptr};

A_Boolean IsEqual(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

SPErr AllocateBlock(size_t size, void** block)
{
    *block = std::malloc(size ? size : 1);
    return *block ? kSPNoError : SPErr(PF_Err_OUT_OF_MEMORY);
}

SPErr FreeBlock(void* block)
{
    std::free(block);
    return kSPNoError;
}

SPErr ReallocateBlock(void* block, size_t new_size, void** new_block)
{
    // A size of zero could make realloc free the block and return null. On failure the old block
    // stays valid and *new_block is left untouched.
    void* p = std::realloc(block, new_size ? new_size : 1);
    if (!p) return SPErr(PF_Err_OUT_OF_MEMORY);
    *new_block = p;
    return kSPNoError;
}

SPErr Undefined()
{
    return kSPNoError;
}

}  // namespace

SuiteRegistry::SuiteRegistry()
{
    basic_.AcquireSuite = &AcquireThunk;
    basic_.ReleaseSuite = &ReleaseThunk;
    basic_.IsEqual = &IsEqual;
    basic_.AllocateBlock = &AllocateBlock;
    basic_.FreeBlock = &FreeBlock;
    basic_.ReallocateBlock = &ReallocateBlock;
    basic_.Undefined = &Undefined;
    // The registry built last takes over the callbacks from an earlier one.
    g_registry.store(this);
}

SuiteRegistry::~SuiteRegistry()
{
    SuiteRegistry* self = this;
    // Clears the pointer only while it still names this registry, so destroying an older one does
    // not cut off a newer one. A failed exchange overwrites its first argument, hence the local
    // copy of `this`.
    g_registry.compare_exchange_strong(self, nullptr);
}

void SuiteRegistry::Provide(const std::string& name, A_long version, const void* table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!table) {
        tables_.erase({name, version});
        return;
    }
    tables_[{name, version}] = table;
}

void SuiteRegistry::Refuse(const std::string& name, A_long version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (version < 0) refused_all_versions_.insert(name);
    else refused_.insert({name, version});
}

void SuiteRegistry::Allow(const std::string& name, A_long version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative version also lifts the refusals of single versions. Allowing one version does not
    // lift a refusal of the whole name.
    if (version < 0) {
        refused_all_versions_.erase(name);
        for (auto it = refused_.begin(); it != refused_.end();) {
            it = it->first == name ? refused_.erase(it) : std::next(it);
        }
    } else {
        refused_.erase({name, version});
    }
}

void SuiteRegistry::AllowAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.clear();
    refused_all_versions_.clear();
}

int SuiteRegistry::Acquires(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = acquires_.find(name);
    return it == acquires_.end() ? 0 : it->second;
}

int SuiteRegistry::Releases(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = releases_.find(name);
    return it == releases_.end() ? 0 : it->second;
}

int SuiteRegistry::Refusals(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = refusals_.find(name);
    return it == refusals_.end() ? 0 : it->second;
}

int SuiteRegistry::Outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& [key, count] : held_) total += count;
    return total;
}

int SuiteRegistry::UnmatchedReleases() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unmatched_releases_;
}

void SuiteRegistry::ResetCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    acquires_.clear();
    releases_.clear();
    refusals_.clear();
    // A suite acquired before the reset and released after it counts as an unmatched release.
    held_.clear();
    unmatched_releases_ = 0;
}

SPErr SuiteRegistry::Acquire(const char* name, A_long version, const void** suite)
{
    if (!name || !suite) return kSPSuiteNotFoundError;
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key{name, version};
    auto it = tables_.find(key);
    // A suite that was never provided counts as a refusal too, just like one refused on purpose.
    if (it == tables_.end() || refused_.count(key) || refused_all_versions_.count(name)) {
        ++refusals_[name];
        *suite = nullptr;
        return kSPSuiteNotFoundError;
    }
    ++acquires_[name];
    ++held_[key];
    *suite = it->second;
    return kSPNoError;
}

SPErr SuiteRegistry::Release(const char* name, A_long version)
{
    if (!name) return kSPSuiteNotFoundError;
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key{name, version};
    auto it = held_.find(key);
    // Looks at what is held, not at tables_, so a suite withdrawn after its acquire can still be
    // released. After two acquires, the first two releases take the count from 2 to 0 and a third
    // is unmatched.
    if (it == held_.end() || it->second == 0) {
        ++unmatched_releases_;
        return kSPSuiteNotFoundError;
    }
    if (--it->second == 0) held_.erase(it);
    ++releases_[name];
    return kSPNoError;
}

SPErr SuiteRegistry::AcquireThunk(const char* name, A_long version, const void** suite)
{
    SuiteRegistry* registry = g_registry.load();
    if (!registry) return kSPSuiteNotFoundError;
    return registry->Acquire(name, version, suite);
}

SPErr SuiteRegistry::ReleaseThunk(const char* name, A_long version)
{
    SuiteRegistry* registry = g_registry.load();
    if (!registry) return kSPSuiteNotFoundError;
    return registry->Release(name, version);
}

}  // namespace headless
