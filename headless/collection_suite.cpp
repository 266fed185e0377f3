/*
 * Keeps the lists an effect builds in one process-wide map, keyed by a handle that is the address
 * of the list itself. The callbacks enter through EnterCall, which yields either the services or
 * an error to return, and then look the handle up under a single mutex. Handles not in the map are
 * refused without being dereferenced. Creation and disposal are also entered in the ledger.
 */
#include "headless/collection_suite.h"

#include <map>
#include <memory>

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
const char* const kKind = "collection";

struct Collection {
    std::vector<AEGP_CollectionItemV2> items;
};

std::mutex g_mutex;
std::map<AEGP_Collection2H, std::unique_ptr<Collection>> g_collections;

// The caller must hold g_mutex, since this does not lock.
Collection* Find(AEGP_Collection2H h)
{
    auto it = g_collections.find(h);
    return it == g_collections.end() ? nullptr : it->second.get();
}

A_Err NewCollection(AEGP_PluginID, AEGP_Collection2H* collection)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_NewCollection", &err);
    // A missing output is refused before the error from EnterCall is looked at. The output is then
    // nulled, so a failed call never leaves an old handle in it.
    if (!collection) return kBad;
    *collection = nullptr;
    if (!s) return err;
    auto c = std::make_unique<Collection>();
    // Moving the unique_ptr into the map does not move the Collection, so this address stays right
    // as the key.
    auto h = reinterpret_cast<AEGP_Collection2H>(c.get());
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_collections[h] = std::move(c);
    }
    s->ledger->Issue(kKind, h);
    *collection = h;
    return 0;
}

A_Err DisposeCollection(AEGP_Collection2H h)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_DisposeCollection", &err);
    if (!s) return err;
    // Declared outside the locked block so that the list is destroyed after the mutex is released.
    std::unique_ptr<Collection> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_collections.find(h);
        if (it == g_collections.end()) return kBad;
        gone = std::move(it->second);
        g_collections.erase(it);
    }
    s->ledger->Return(kKind, h);
    return 0;
}

A_Err GetNumItems(AEGP_Collection2H h, A_u_long* n)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetCollectionNumItems", &err);
    if (!n) return kBad;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    Collection* c = Find(h);
    if (!c) return kBad;
    *n = A_u_long(c->items.size());
    return 0;
}

A_Err GetItemByIndex(AEGP_Collection2H h, A_u_long index, AEGP_CollectionItemV2* item)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetCollectionItemByIndex", &err);
    if (!item) return kBad;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    Collection* c = Find(h);
    // The index is unsigned, so the upper bound is the only range check needed.
    if (!c || index >= c->items.size()) return kBad;
    *item = c->items[index];
    return 0;
}

A_Err PushBack(AEGP_Collection2H h, const AEGP_CollectionItemV2* item)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_CollectionPushBack", &err);
    if (!item) return kBad;
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    Collection* c = Find(h);
    if (!c) return kBad;
    c->items.push_back(*item);
    return 0;
}

A_Err Erase(AEGP_Collection2H h, A_u_long first, A_u_long last)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_CollectionErase", &err);
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    Collection* c = Find(h);
    // Erases [first, last).
    if (!c || first > last || last > c->items.size()) return kBad;
    // With 5 items, first 1 and last 3 remove items 1 and 2. Equal bounds remove nothing, even at
    // the end of the list.
    c->items.erase(c->items.begin() + first, c->items.begin() + last);
    return 0;
}

const AEGP_CollectionSuite2 kSuite = {NewCollection, DisposeCollection, GetNumItems, GetItemByIndex, PushBack, Erase};

}  // namespace

const AEGP_CollectionSuite2* CollectionSuite()
{
    return &kSuite;
}

const std::vector<AEGP_CollectionItemV2>* CollectionItems(ProjectServices*, AEGP_Collection2H h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Collection* c = Find(h);
    return c ? &c->items : nullptr;
}

void FreeAllCollections()
{
    // Nothing is returned to the ledger here, so collections still live at this point stay
    // outstanding there.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_collections.clear();
}

}  // namespace headless
