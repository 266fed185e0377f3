/*
 * Answers read-only queries about a project item by copying its fields to the caller's output
 * pointers. A getter first refuses a missing output where it needs one, then has EnterItem turn
 * the handle into an Item, and writes the result only after that succeeds. The functions are
 * reached through one constant table.
 */
#include "headless/item_suite.h"

#include "headless/layer_suite.h"

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// A null return means *err holds the code to pass on: EnterCall's when there is no service, kBad
// when the handle names no item. Getters leave err uninitialised and read it only in that case.
Item* EnterItem(const char* name, AEGP_ItemH h, ProjectServices** s, A_Err* err)
{
    *s = EnterCall(name, err);
    if (!*s) return nullptr;
    Item* i = FromHandle(*s, h);
    if (!i) *err = kBad;
    return i;
}

A_Err GetItemType(AEGP_ItemH h, AEGP_ItemType* type)
{
    ProjectServices* s;
    A_Err err;
    if (!type) return kBad;
    Item* i = EnterItem("AEGP_GetItemType", h, &s, &err);
    if (!i) return err;
    *type = i->type;
    return 0;
}

A_Err GetItemFlags(AEGP_ItemH h, AEGP_ItemFlags* flags)
{
    ProjectServices* s;
    A_Err err;
    if (!flags) return kBad;
    Item* i = EnterItem("AEGP_GetItemFlags", h, &s, &err);
    if (!i) return err;
    *flags = i->flags;
    return 0;
}

A_Err GetItemID(AEGP_ItemH h, AEGP_ItemID* id)
{
    ProjectServices* s;
    A_Err err;
    if (!id) return kBad;
    Item* i = EnterItem("AEGP_GetItemID", h, &s, &err);
    if (!i) return err;
    *id = i->id;
    return 0;
}

A_Err GetItemDuration(AEGP_ItemH h, A_Time* t)
{
    ProjectServices* s;
    A_Err err;
    if (!t) return kBad;
    Item* i = EnterItem("AEGP_GetItemDuration", h, &s, &err);
    if (!i) return err;
    *t = i->duration;
    return 0;
}

A_Err GetItemCurrentTime(AEGP_ItemH h, A_Time* t)
{
    ProjectServices* s;
    A_Err err;
    if (!t) return kBad;
    Item* i = EnterItem("AEGP_GetItemCurrentTime", h, &s, &err);
    if (!i) return err;
    *t = i->comp ? SecondsToTime(i->comp->current_time, i->comp->time_scale) : A_Time{0, 1};
    return 0;
}

// Either output may be null to ask for one side only; the handle is checked even so.
A_Err GetItemDimensions(AEGP_ItemH h, A_long* width, A_long* height)
{
    ProjectServices* s;
    A_Err err;
    Item* i = EnterItem("AEGP_GetItemDimensions", h, &s, &err);
    if (!i) return err;
    if (width) *width = i->width;
    if (height) *height = i->height;
    return 0;
}

A_Err GetItemName(AEGP_PluginID, AEGP_ItemH h, AEGP_MemHandle* name)
{
    ProjectServices* s;
    A_Err err;
    if (!name) return kBad;
    *name = nullptr;
    Item* i = EnterItem("AEGP_GetItemName", h, &s, &err);
    if (!i) return err;
    *name = NewUtf16MemHandle(s, i->name);
    return *name ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

// Filled by position, so the order must follow the struct. GetItemDuration and GetItemCurrentTime
// share a signature: swapping them would still compile.
const AEGP_ItemSuite14 kSuite = {GetItemType,        GetItemFlags,      GetItemID,   GetItemDuration,
                                 GetItemCurrentTime, GetItemDimensions, GetItemName};

}  // namespace

const AEGP_ItemSuite14* ItemSuite()
{
    return &kSuite;
}

}  // namespace headless
