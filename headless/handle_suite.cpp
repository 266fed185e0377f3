#include "headless/handle_suite.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace headless {

namespace {

// The suite's functions carry no context: they reach the live host's service.
std::atomic<HandleService*> g_service{nullptr};

PF_Handle SuiteNew(A_u_longlong size)
{
    HandleService* s = g_service.load();
    return s ? s->New(size_t(size)) : nullptr;
}
void* SuiteLock(PF_Handle h)
{
    HandleService* s = g_service.load();
    return s ? s->Lock(h) : nullptr;
}
void SuiteUnlock(PF_Handle h)
{
    if (HandleService* s = g_service.load()) s->Unlock(h);
}
void SuiteDispose(PF_Handle h)
{
    if (HandleService* s = g_service.load()) s->Dispose(h);
}
A_u_longlong SuiteSize(PF_Handle h)
{
    HandleService* s = g_service.load();
    return s ? A_u_longlong(s->Size(h)) : 0;
}
PF_Err SuiteResize(A_u_longlong, PF_Handle*)
{
    // Resizing is not offered by this host.
    return PF_Err_OUT_OF_MEMORY;
}

const PF_HandleSuite2 kHandleSuite = {SuiteNew, SuiteLock, SuiteUnlock, SuiteDispose, SuiteSize, SuiteResize};

}  // namespace

HandleService::HandleService()
{
    utils_.host_new_handle = SuiteNew;
    utils_.host_lock_handle = SuiteLock;
    utils_.host_unlock_handle = SuiteUnlock;
    utils_.host_dispose_handle = SuiteDispose;
    utils_.get_handle_size = SuiteSize;
    g_service.store(this);
}

HandleService::~HandleService()
{
    HandleService* self = this;
    g_service.compare_exchange_strong(self, nullptr);
    for (auto& [h, block] : blocks_) {
        std::free(block.data);
        delete h;
    }
}

const PF_HandleSuite2* HandleService::suite() const
{
    return &kHandleSuite;
}

PF_Handle HandleService::New(size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_allocation_in_ > 0 && --fail_allocation_in_ == 0) return nullptr;
    auto* data = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    if (!data) return nullptr;
    // The handle is a pointer to the block's master pointer, as a host gives it.
    PF_Handle h = reinterpret_cast<PF_Handle>(new void*(data));
    blocks_[h] = Block{data, size, 0};
    ++allocations_;
    return h;
}

void* HandleService::Lock(PF_Handle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) {
        ++bad_calls_;
        return nullptr;
    }
    if (fail_lock_in_ > 0 && --fail_lock_in_ == 0) return nullptr;
    ++it->second.lock_depth;
    return it->second.data;
}

void HandleService::Unlock(PF_Handle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(h);
    if (it == blocks_.end() || it->second.lock_depth == 0) {
        ++bad_calls_;
        return;
    }
    --it->second.lock_depth;
}

void HandleService::Dispose(PF_Handle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) {
        ++bad_calls_;
        return;
    }
    std::free(it->second.data);
    delete reinterpret_cast<void**>(h);
    blocks_.erase(it);
    ++disposals_;
}

size_t HandleService::Size(PF_Handle h) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(h);
    return it == blocks_.end() ? 0 : it->second.size;
}

bool HandleService::IsLive(PF_Handle h) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.count(h) != 0;
}

int HandleService::LockDepth(PF_Handle h) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(h);
    return it == blocks_.end() ? 0 : it->second.lock_depth;
}

void HandleService::FailAllocation(int nth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_allocation_in_ = nth > 0 ? nth : 0;
}

void HandleService::FailLock(int nth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_lock_in_ = nth > 0 ? nth : 0;
}

int HandleService::Live() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(blocks_.size());
}

int HandleService::Allocations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
}

int HandleService::Disposals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return disposals_;
}

int HandleService::LockedNow() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [h, block] : blocks_) n += block.lock_depth > 0;
    return n;
}

int HandleService::BadCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_calls_;
}

void HandleService::ResetCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    allocations_ = disposals_ = bad_calls_ = 0;
}

}  // namespace headless
