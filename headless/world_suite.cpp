/*
 * Keeps a table of pixel worlds keyed by handle and serves the effect's calls on them. A handle is
 * simply the world's address, but it counts only while the table holds it, so calls look it up
 * instead of casting it back. Worlds made through New are owned by their table entry and recorded
 * in the ledger; lent ones have an entry without ownership and no ledger record. One mutex guards
 * the table.
 */
#include "headless/world_suite.h"

#include <map>
#include <memory>

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
const char* const kKind = "world";

struct Entry {
    World* world;
    std::unique_ptr<World> owned;  // set for worlds the effect made
};

// Guards g_worlds. It is not recursive, so code that already holds it must not call a function
// here that locks it again.
std::mutex g_mutex;
std::map<AEGP_WorldH, Entry> g_worlds;

// The caller must hold g_mutex; an unknown handle gives null.
World* Find(AEGP_WorldH h)
{
    auto it = g_worlds.find(h);
    return it == g_worlds.end() ? nullptr : it->second.world;
}

A_Err New(AEGP_PluginID, AEGP_WorldType type, A_long width, A_long height, AEGP_WorldH* out)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_New", &err);
    if (!out) return kBad;
    *out = nullptr;
    // A null result from EnterCall means the call is to end at once with the code left in err. The
    // out handle has been cleared by then.
    if (!s) return err;
    const int depth = DepthForWorldType(type);
    if (depth == 0 || width <= 0 || height <= 0) return kBad;
    auto w = NewWorld(width, height, depth);
    auto h = reinterpret_cast<AEGP_WorldH>(w.get());
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Braced initialisers run left to right, so w.get() is read before the move empties w.
        g_worlds[h] = Entry{w.get(), std::move(w)};
    }
    s->ledger->Issue(kKind, h);
    *out = h;
    return 0;
}

A_Err Dispose(AEGP_WorldH h)
{
    A_Err err;
    ProjectServices* s = EnterCall("World.AEGP_Dispose", &err);
    if (!s) return err;
    // Declared outside the locked block so that the pixels are freed when the function returns,
    // after the mutex has been released.
    std::unique_ptr<World> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_worlds.find(h);
        if (it == g_worlds.end() || !it->second.owned) return kBad;  // unknown, or lent by the host
        gone = std::move(it->second.owned);
        g_worlds.erase(it);
    }
    s->ledger->Return(kKind, h);
    return 0;
}

template <class F>
A_Err WithWorld(const char* name, AEGP_WorldH h, F f)
{
    A_Err err;
    ProjectServices* s = EnterCall(name, &err);
    if (!s) return err;
    // Held while f runs, so the world cannot be disposed of under it. f must not lock g_mutex
    // itself.
    std::lock_guard<std::mutex> lock(g_mutex);
    World* w = Find(h);
    if (!w) return kBad;
    return f(*w);
}

A_Err GetType(AEGP_WorldH h, AEGP_WorldType* type)
{
    if (!type) return kBad;
    return WithWorld("AEGP_GetType", h, [&](World& w) {
        *type = WorldTypeForDepth(WorldDepth(w.def));
        return A_Err(0);
    });
}

A_Err GetSize(AEGP_WorldH h, A_long* width, A_long* height)
{
    return WithWorld("AEGP_GetSize", h, [&](World& w) {
        if (width) *width = w.def.width;
        if (height) *height = w.def.height;
        return A_Err(0);
    });
}

A_Err GetRowBytes(AEGP_WorldH h, A_u_long* rowbytes)
{
    if (!rowbytes) return kBad;
    return WithWorld("AEGP_GetRowBytes", h, [&](World& w) {
        *rowbytes = A_u_long(w.def.rowbytes);
        return A_Err(0);
    });
}

// The base address, refused when the world is of another depth.
template <class Pixel>
A_Err BaseAddr(const char* name, int depth, AEGP_WorldH h, Pixel** base)
{
    if (!base) return kBad;
    *base = nullptr;
    return WithWorld(name, h, [&](World& w) {
        // Rows are still rowbytes apart, so a caller stepping through the returned address needs
        // GetRowBytes as well.
        if (WorldDepth(w.def) != depth) return kBad;
        *base = static_cast<Pixel*>(w.def.data);
        return A_Err(0);
    });
}

A_Err GetBaseAddr8(AEGP_WorldH h, PF_Pixel8** base) { return BaseAddr("AEGP_GetBaseAddr8", 8, h, base); }
A_Err GetBaseAddr16(AEGP_WorldH h, PF_Pixel16** base) { return BaseAddr("AEGP_GetBaseAddr16", 16, h, base); }
A_Err GetBaseAddr32(AEGP_WorldH h, PF_PixelFloat** base) { return BaseAddr("AEGP_GetBaseAddr32", 32, h, base); }

// Filled by position: the order must follow the members of AEGP_WorldSuite3.
const AEGP_WorldSuite3 kSuite = {New, Dispose, GetType, GetSize, GetRowBytes, GetBaseAddr8, GetBaseAddr16, GetBaseAddr32};

}  // namespace

const AEGP_WorldSuite3* WorldSuite()
{
    return &kSuite;
}

AEGP_WorldType WorldTypeForDepth(int depth)
{
    return depth == 32 ? AEGP_WorldType_32 : depth == 16 ? AEGP_WorldType_16 : AEGP_WorldType_8;
}

int DepthForWorldType(AEGP_WorldType type)
{
    switch (type) {
    case AEGP_WorldType_8: return 8;
    case AEGP_WorldType_16: return 16;
    case AEGP_WorldType_32: return 32;
    default: return 0;
    }
}

AEGP_WorldH LendWorld(World* world)
{
    auto h = reinterpret_cast<AEGP_WorldH>(world);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The null owner is what makes Dispose refuse this handle. Lending the same world again just
    // rewrites its entry.
    g_worlds[h] = Entry{world, nullptr};
    return h;
}

void WithdrawWorld(AEGP_WorldH h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_worlds.erase(h);
}

void FreeAllWorlds()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Frees the owned worlds and forgets the lent ones without touching them; the ledger is not
    // told.
    g_worlds.clear();
}

}  // namespace headless
