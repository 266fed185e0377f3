/*
 * Gives out zero-filled memory blocks under opaque handles. The map g_blocks owns the blocks and
 * g_mutex guards it; a handle is looked up there before use, so an unknown or freed one is an
 * error. NewMemHandle serves plug-ins through the table and the host's own code directly. The
 * ledger is told of each handle issued, and of its return when FreeHandle frees it.
 */
#include "headless/memory_suite.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace headless {

namespace {

// The handle is the address of the block's data pointer.
struct MemBlock {
    void* data = nullptr;
    size_t size = 0;
    int locks = 0;
    ~MemBlock() { std::free(data); }
};

std::mutex g_mutex;
// Blocks are held by pointer because a handle is an address inside its block, which must stay put
// while the map changes.
std::map<AEGP_MemHandle, std::unique_ptr<MemBlock>> g_blocks;

const char* const kKind = "memory handle";

A_Err NewHandle(AEGP_PluginID, const A_char*, AEGP_MemSize size, AEGP_MemFlag, AEGP_MemHandle* mem)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_NewMemHandle", &err);
    if (!mem) return PF_Err_BAD_CALLBACK_PARAM;
    *mem = nullptr;
    if (!s) return err;
    *mem = NewMemHandle(s, size_t(size));
    return *mem ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err FreeHandle(AEGP_MemHandle mem)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_FreeMemHandle", &err);
    if (!s) return err;
    // Takes the block over from the map, so its memory is freed when the function returns, after
    // the mutex is released.
    std::unique_ptr<MemBlock> block;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_blocks.find(mem);
        if (it == g_blocks.end()) return PF_Err_BAD_CALLBACK_PARAM;
        block = std::move(it->second);
        g_blocks.erase(it);
    }
    s->ledger->Return(kKind, mem);
    return 0;
}

A_Err LockHandle(AEGP_MemHandle mem, void** ptr)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_LockMemHandle", &err);
    if (!ptr) return PF_Err_BAD_CALLBACK_PARAM;
    *ptr = nullptr;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_blocks.find(mem);
    if (it == g_blocks.end()) return PF_Err_BAD_CALLBACK_PARAM;
    ++it->second->locks;
    *ptr = it->second->data;
    return 0;
}

A_Err UnlockHandle(AEGP_MemHandle mem)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_UnlockMemHandle", &err);
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_blocks.find(mem);
    // Locks are counted: after two locks, two unlocks succeed and a third is refused.
    if (it == g_blocks.end() || it->second->locks == 0) return PF_Err_BAD_CALLBACK_PARAM;
    --it->second->locks;
    return 0;
}

A_Err GetSize(AEGP_MemHandle mem, AEGP_MemSize* size)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetMemHandleSize", &err);
    if (!size) return PF_Err_BAD_CALLBACK_PARAM;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_blocks.find(mem);
    if (it == g_blocks.end()) return PF_Err_BAD_CALLBACK_PARAM;
    *size = it->second->size;
    return 0;
}

const AEGP_MemorySuite1 kSuite = {NewHandle, FreeHandle, LockHandle, UnlockHandle, GetSize};

}  // namespace

const AEGP_MemorySuite1* MemorySuite()
{
    return &kSuite;
}

void FreeAllMemHandles()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_blocks.clear();
}

AEGP_MemHandle NewMemHandle(ProjectServices* services, size_t size)
{
    auto block = std::make_unique<MemBlock>();
    // calloc may return null for zero bytes, which would look like a lack of memory, so an empty
    // block gets one byte while its recorded size stays 0.
    block->data = std::calloc(size ? size : 1, 1);
    if (!block->data) return nullptr;
    block->size = size;
    // Taken before the move below, which leaves the local pointer null; the block itself does not
    // move, so the address stays valid.
    AEGP_MemHandle h = &block->data;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_blocks[h] = std::move(block);
    }
    services->ledger->Issue(kKind, h);
    return h;
}

}  // namespace headless
