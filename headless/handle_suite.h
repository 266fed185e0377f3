// Host memory handles: "PF Handle Suite" version 2 and the handle callbacks of
// in_data's utilities. Every handle is accounted for (size, lock depth, still
// owned or disposed), and allocations or locks can be made to fail. A new
// handle holds whatever its memory held, as a host's does: the effect sets
// what it reads. Large blocks given back are kept and handed out again, as a
// host's memory manager does, instead of going back to the system and being
// faulted in anew for every frame. Tests can have every new handle filled
// with a byte, to show that nothing the effect draws depends on it.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "platform/pf_suites.h"

namespace headless {

class HandleService {
public:
    HandleService();
    ~HandleService();  // frees whatever the effect left behind
    HandleService(const HandleService&) = delete;
    HandleService& operator=(const HandleService&) = delete;

    // The suite table and in_data's utility callbacks, bound to this service.
    const PF_HandleSuite2* suite() const;
    PF_UtilCallbacks* utils() { return &utils_; }

    // Host-side use (values the host makes and owns itself).
    PF_Handle New(size_t size);
    void* Lock(PF_Handle h);
    void Unlock(PF_Handle h);
    void Dispose(PF_Handle h);
    size_t Size(PF_Handle h) const;
    bool IsLive(PF_Handle h) const;
    int LockDepth(PF_Handle h) const;

    // Failure injection: the nth allocation or lock from now (1 = the next one)
    // fails; 0 turns it off. A failed allocation gives null, a failed lock null.
    void FailAllocation(int nth);
    void FailLock(int nth);

    // Every new handle from now on filled with `byte` (0..255); -1 leaves new
    // handles as their memory comes (the default).
    void FillNewHandles(int byte);

    // Accounting since construction or the last ResetCounts.
    int Live() const;             // handles allocated and not yet disposed
    int Allocations() const;
    int Disposals() const;
    int LockedNow() const;        // live handles whose lock depth is above 0
    int BadCalls() const;         // calls with a null, unknown or disposed handle, unbalanced unlocks
    void ResetCounts();

private:
    struct Block {
        unsigned char* data;
        size_t size;
        size_t capacity;  // bytes the block holds (a kept block may be larger than the handle)
        int lock_depth;
    };
    struct KeptBlock {
        unsigned char* data;
        size_t capacity;
    };
    unsigned char* TakeKeptBlock(size_t size, size_t* capacity);  // under the mutex; null when none fits
    void KeepBlock(unsigned char* data, size_t capacity);         // under the mutex

    mutable std::mutex mutex_;
    std::map<PF_Handle, Block> blocks_;
    std::vector<KeptBlock> kept_;  // oldest first
    size_t kept_bytes_ = 0;
    PF_UtilCallbacks utils_{};
    int allocations_ = 0;
    int disposals_ = 0;
    int bad_calls_ = 0;
    int fail_allocation_in_ = 0;
    int fail_lock_in_ = 0;
    int fill_ = -1;
};

}  // namespace headless
