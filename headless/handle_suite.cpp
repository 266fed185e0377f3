/*
 * Provides memory through handles and keeps counts by which tests can find leaks and misuse. The
 * suite's free functions, also installed as callbacks in utils_, forward to the service in
 * g_service and answer null or 0 when there is none. The service keeps a Block for each handle
 * under mutex_. Dispose offers the memory to a small pool of large blocks, and New looks there
 * before it calls malloc.
 */
#include "headless/handle_suite.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace headless {

namespace {

// Blocks of at least this size are kept when given back: at most this many,
// of at most this many bytes in all. A kept block serves a request it holds
// without being more than twice its size.
constexpr size_t kLeastKeptBytes = size_t(8) << 20;
constexpr size_t kMostKeptBlocks = 8;
constexpr size_t kMostKeptBytes = size_t(1) << 30;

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

// The service built last takes over g_service, and so receives the suite's calls.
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
    // Clears g_service only if it still points here, so that destroying an older service does not
    // cut off a newer one.
    HandleService* self = this;
    g_service.compare_exchange_strong(self, nullptr);
    // Handles never disposed are freed here as well, both the data and the master pointer, so
    // Live() must be read earlier to notice them.
    for (auto& [h, block] : blocks_) {
        std::free(block.data);
        delete h;
    }
    for (const KeptBlock& k : kept_) std::free(k.data);
}

// Picks the smallest kept block that fits; `best` equal to kept_.size() means none so far. A 10 MB
// request takes a 12 MB block before a 20 MB one and refuses 24 MB, as half of that exceeds 10.
// The caller must hold mutex_. `capacity` is written only when a block is found.
unsigned char* HandleService::TakeKeptBlock(size_t size, size_t* capacity)
{
    if (size < kLeastKeptBytes) return nullptr;
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i)
        if (kept_[i].capacity >= size && kept_[i].capacity / 2 <= size &&
            (best == kept_.size() || kept_[i].capacity < kept_[best].capacity))
            best = i;
    if (best == kept_.size()) return nullptr;
    unsigned char* data = kept_[best].data;
    *capacity = kept_[best].capacity;
    kept_bytes_ -= kept_[best].capacity;
    // Erasing in place keeps the list in order of age, on which KeepBlock relies when it drops the
    // front.
    kept_.erase(kept_.begin() + std::ptrdiff_t(best));
    return data;
}

void HandleService::KeepBlock(unsigned char* data, size_t capacity)
{
    // Refusing a block larger than the whole byte limit also means that the loop below can always
    // make enough room, at worst by emptying the list.
    if (capacity < kLeastKeptBytes || capacity > kMostKeptBytes) {
        std::free(data);
        return;
    }
    // The oldest blocks make room.
    while (!kept_.empty() && (kept_.size() >= kMostKeptBlocks || kept_bytes_ + capacity > kMostKeptBytes)) {
        std::free(kept_.front().data);
        kept_bytes_ -= kept_.front().capacity;
        kept_.erase(kept_.begin());
    }
    kept_.push_back(KeptBlock{data, capacity});
    kept_bytes_ += capacity;
}

const PF_HandleSuite2* HandleService::suite() const
{
    return &kHandleSuite;
}

PF_Handle HandleService::New(size_t size)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // FailAllocation(1) makes the next New fail, FailAllocation(2) the one after it. The counter
    // then rests at 0, which means off.
    if (fail_allocation_in_ > 0 && --fail_allocation_in_ == 0) return nullptr;
    // An empty request still gets one byte, so a null from malloc can only mean failure. The
    // recorded size stays 0.
    size_t capacity = size ? size : 1;
    unsigned char* data = TakeKeptBlock(size, &capacity);
    // Copied while the lock is held, because the filling happens after it is released.
    const int fill = fill_;
    lock.unlock();
    // Outside the lock: other threads' handles go on.
    if (!data) {
        data = static_cast<unsigned char*>(std::malloc(capacity));
        if (!data) return nullptr;
    }
    // Without a fill value the contents are unspecified, and a reused block may still hold its
    // former bytes.
    if (fill >= 0) std::memset(data, fill, size);
    // The handle is a pointer to the block's master pointer, as a host gives it.
    PF_Handle h = reinterpret_cast<PF_Handle>(new void*(data));
    lock.lock();
    blocks_[h] = Block{data, size, capacity, 0};
    ++allocations_;
    return h;
}

// Locks nest, each success adding one to the depth. An unknown handle counts as a bad call; a
// failure asked for by FailLock does not, and leaves the depth alone.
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
    // An unlock without a matching lock is counted as bad, and the depth never falls below 0.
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
    // The handle is looked up before it is dereferenced, so an unknown one is only counted.
    if (it == blocks_.end()) {
        ++bad_calls_;
        return;
    }
    KeepBlock(it->second.data, it->second.capacity);
    delete reinterpret_cast<void**>(h);
    blocks_.erase(it);
    ++disposals_;
}

// Gives the size asked for, not the capacity: 10 MB served from a 12 MB block reports 10 MB. Both
// an empty and an unknown handle give 0; IsLive tells them apart.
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

// Counts from the next New onward; 0 or less cancels a pending failure.
void HandleService::FailAllocation(int nth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_allocation_in_ = nth > 0 ? nth : 0;
}

// A value outside 0 to 255 turns filling off.
void HandleService::FillNewHandles(int byte)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fill_ = byte >= 0 && byte <= 255 ? byte : -1;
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
    // Counts handles, not locks: one locked three times adds 1.
    for (const auto& [h, block] : blocks_) n += block.lock_depth > 0;
    return n;
}

int HandleService::BadCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_calls_;
}

// Live blocks and pending failures are untouched, so disposals may later exceed allocations.
void HandleService::ResetCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    allocations_ = disposals_ = bad_calls_ = 0;
}

}  // namespace headless
