/*
 * Keeps the books of a headless run: things handed out and not yet returned, calls made and the
 * errors planned for them, pixel bytes in use, and freed blocks kept for reuse. Ledger and
 * CallFailures hold their own mutex for the whole of each method, the byte counters are atomics,
 * and the block pool has one global mutex. Taking or keeping a pooled block does not change the
 * byte counters.
 */
#include "headless/accounting.h"

#include <atomic>

namespace headless {

void Ledger::Issue(const std::string& kind, const void* thing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out_.insert({kind, thing});
    // Return never lowers this total; only Reset clears it.
    ++issued_[kind];
}

bool Ledger::Return(const std::string& kind, const void* thing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Kind and pointer together form the key, so a thing given back under another kind counts as a
    // bad return and its entry stays out.
    if (out_.erase({kind, thing}) == 0) {
        ++bad_returns_;
        return false;
    }
    return true;
}

bool Ledger::IsOut(const std::string& kind, const void* thing) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_.count({kind, thing}) != 0;
}

int Ledger::Issued(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = issued_.find(kind);
    return it == issued_.end() ? 0 : it->second;
}

int Ledger::Outstanding(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [k, p] : out_) n += k == kind;
    return n;
}

int Ledger::Outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(out_.size());
}

int Ledger::BadReturns() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_returns_;
}

std::string Ledger::Report() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted here because Outstanding would lock the non-recursive mutex_ again; the map also
    // sorts the lines by kind.
    std::map<std::string, int> counts;
    for (const auto& [k, p] : out_) ++counts[k];
    std::string s;
    for (const auto& [k, n] : counts) s += k + ": " + std::to_string(n) + " not returned\n";
    if (bad_returns_) s += "bad returns: " + std::to_string(bad_returns_) + "\n";
    return s;
}

void Ledger::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    out_.clear();
    issued_.clear();
    bad_returns_ = 0;
}

void CallFailures::Fail(const std::string& call, A_Err err, int succeed_first, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[call] = {err, succeed_first, times};
}

void CallFailures::Clear(const std::string& call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.erase(call);
}

void CallFailures::ClearAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

A_Err CallFailures::Check(const char* call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the rule lookup, so Calls includes calls without a rule, and clearing rules
    // leaves the count alone.
    ++calls_[call];
    auto it = rules_.find(call);
    if (it == rules_.end()) return 0;
    Rule& r = it->second;
    // With succeed_first 2 and times 1, two calls return 0, the third returns err and later ones
    // 0. A negative times is not counted down, so the call keeps failing.
    if (r.succeed_first > 0) {
        --r.succeed_first;
        return 0;
    }
    if (r.times == 0) return 0;
    if (r.times > 0) --r.times;
    return r.err;
}

int CallFailures::Calls(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
}

namespace {

std::atomic<size_t> g_pixel_bytes{0};
std::atomic<size_t> g_pixel_peak{0};

}  // namespace

size_t PixelBytesInUse()
{
    return g_pixel_bytes.load();
}

size_t PixelBytesPeak()
{
    return g_pixel_peak.load();
}

void ResetPixelBytesPeak()
{
    g_pixel_peak.store(g_pixel_bytes.load());
}

void CountPixelBytes(size_t bytes)
{
    const size_t now = g_pixel_bytes.fetch_add(bytes) + bytes;
    size_t peak = g_pixel_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !g_pixel_peak.compare_exchange_weak(peak, now)) {}
}

void UncountPixelBytes(size_t bytes)
{
    g_pixel_bytes.fetch_sub(bytes);
}

namespace {

// The kept blocks, oldest first; at most kMostKeptBlocks and kMostKeptBytes.
struct KeptBlock {
    void* block;
    size_t bytes;
};
constexpr int kMostKeptBlocks = 32;
constexpr size_t kMostKeptBytes = size_t(1) << 30;
std::mutex g_pool_mutex;
KeptBlock g_kept[kMostKeptBlocks];
int g_kept_count = 0;
size_t g_kept_bytes = 0;
std::atomic<size_t> g_reuses{0};

}  // namespace

void* TakePooledPixels(size_t bytes)
{
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    for (int i = g_kept_count - 1; i >= 0; --i) {
        if (g_kept[i].bytes != bytes) continue;
        void* block = g_kept[i].block;
        // Closing the gap keeps the oldest-first order that eviction in KeepPooledPixels relies
        // on.
        for (int k = i; k + 1 < g_kept_count; ++k) g_kept[k] = g_kept[k + 1];
        --g_kept_count;
        g_kept_bytes -= bytes;
        ++g_reuses;
        return block;
    }
    return nullptr;
}

void KeepPooledPixels(void* block, size_t bytes) noexcept
{
    // Blocks to free are gathered in a fixed array, which needs no allocation, and deleted after
    // the lock is released.
    void* freed[kMostKeptBlocks + 1];
    int free_count = 0;
    if (bytes > kMostKeptBytes) {
        freed[free_count++] = block;
    } else {
        std::lock_guard<std::mutex> lock(g_pool_mutex);
        // The oldest blocks make room.
        int drop = 0;
        // With 32 blocks kept, the oldest is dropped to leave one slot; the byte limit may drop
        // more. As bytes alone fits the limit here, an empty pool can take the block.
        while (drop < g_kept_count &&
               (g_kept_count - drop >= kMostKeptBlocks || g_kept_bytes + bytes > kMostKeptBytes)) {
            freed[free_count++] = g_kept[drop].block;
            g_kept_bytes -= g_kept[drop].bytes;
            ++drop;
        }
        for (int k = drop; k < g_kept_count; ++k) g_kept[k - drop] = g_kept[k];
        g_kept_count -= drop;
        g_kept[g_kept_count++] = KeptBlock{block, bytes};
        g_kept_bytes += bytes;
    }
    for (int i = 0; i < free_count; ++i) ::operator delete(freed[i]);
}

size_t PooledPixelReuses()
{
    return g_reuses.load();
}

}  // namespace headless
