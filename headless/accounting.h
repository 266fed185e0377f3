// Accounting of what the host hands out, and failure injection for its calls.
//
// Ledger: every reference, value, world and handle a host service gives the
// effect is issued under a kind ("layer render options", "frame receipt",
// ...) and returned when the effect disposes of it, so a test can ask that
// all were returned. CallFailures: any host call, by the name the host gives
// it ("AEGP_GetLayerFlags", "checkout_layer", ...), can be told to fail with
// an error code, always or after a number of successful calls. Where two
// suites share a call name, the suite's short name comes first
// ("World.AEGP_Dispose", "LayerRenderOptions.AEGP_Dispose").
//
// Pixel memory: the pixels of every world and every layer picture the host
// makes are counted while they live (`PixelVector`), with the most held at
// once, so a test can bound what an input costs.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ae_base.h"

namespace headless {

class Ledger {
public:
    void Issue(const std::string& kind, const void* thing);
    // False (and counted as a bad return) when the thing is not out under that kind.
    bool Return(const std::string& kind, const void* thing);
    bool IsOut(const std::string& kind, const void* thing) const;

    int Issued(const std::string& kind) const;
    int Outstanding(const std::string& kind) const;
    int Outstanding() const;  // all kinds
    int BadReturns() const;
    bool Balanced() const { return Outstanding() == 0 && BadReturns() == 0; }
    // One line per kind with things still out, for test messages.
    std::string Report() const;
    void Reset();

private:
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, const void*>> out_;
    std::map<std::string, int> issued_;
    int bad_returns_ = 0;
};

class CallFailures {
public:
    // The call fails with `err` after `succeed_first` successful calls, `times`
    // times (negative: for ever).
    void Fail(const std::string& call, A_Err err, int succeed_first = 0, int times = -1);
    void Clear(const std::string& call);
    void ClearAll();

    // The error the call is to return now (0: go on), counting the call.
    A_Err Check(const char* call);
    int Calls(const std::string& call) const;

private:
    struct Rule {
        A_Err err;
        int succeed_first;
        int times;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Rule> rules_;
    std::map<std::string, int> calls_;
};

// Bytes of pixels the host holds now, and the most it held at once since
// the last reset (which starts the peak again from what is held now).
size_t PixelBytesInUse();
size_t PixelBytesPeak();
void ResetPixelBytesPeak();
void CountPixelBytes(size_t bytes);
void UncountPixelBytes(size_t bytes);

// The pixel pool: blocks of at least kPooledPixelBytes are kept when freed
// (the most recent ones, up to a bound) and handed out again for a request of
// the same size, so that frames rendered one after another reuse their worlds
// instead of faulting in fresh pages. A kept block is not counted as held.
constexpr size_t kPooledPixelBytes = size_t(64) << 10;
// A kept block of exactly `bytes`, or null.
void* TakePooledPixels(size_t bytes);
// Keeps the block (from ::operator new), or frees it when it does not fit.
void KeepPooledPixels(void* block, size_t bytes) noexcept;
// Blocks handed out again since the start of the process.
size_t PooledPixelReuses();

// Pixel memory, counted while it is held and taken from the pixel pool when
// the pool has a block of the size. Elements made without a value are left
// as they are (a resize does not clear pixels): whoever makes a world clears
// or writes it.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        void* p = bytes >= kPooledPixelBytes ? TakePooledPixels(bytes) : nullptr;
        if (!p) p = ::operator new(bytes);
        CountPixelBytes(bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        UncountPixelBytes(bytes);
        if (bytes >= kPooledPixelBytes) KeepPooledPixels(p, bytes);
        else ::operator delete(p);
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

template <class T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

}  // namespace headless
