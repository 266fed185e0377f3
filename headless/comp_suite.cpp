/*
 * Answers the effect's questions about a composition and carries out two edits, adding a null
 * layer and setting the selection. Callbacks given a composition enter through EnterComp, which
 * resolves the handle and has the error ready when it returns null. Composition data comes from
 * the project, while the selection is kept apart, as layer ids in a process-wide list with its own
 * mutex.
 */
#include "headless/comp_suite.h"

#include <algorithm>
#include <cmath>

#include "headless/collection_suite.h"
#include "headless/layer_suite.h"

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

std::mutex g_selection_mutex;
std::vector<AEGP_LayerIDVal> g_selection;

// Null comes back in two cases: EnterCall refused, and its error stands, or the handle did not
// resolve, and the error is kBad. Callers therefore return err as it is.
Composition* EnterComp(const char* name, AEGP_CompH h, ProjectServices** s, A_Err* err)
{
    *s = EnterCall(name, err);
    if (!*s) return nullptr;
    Composition* c = FromHandle(*s, h);
    if (!c) *err = kBad;
    return c;
}

A_Err GetCompFromItem(AEGP_ItemH item, AEGP_CompH* comp)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetCompFromItem", &err);
    if (!comp) return kBad;
    *comp = nullptr;
    if (!s) return err;
    Item* i = FromHandle(s, item);
    // The type is tested first because only a composition item's comp is handed out.
    if (!i || i->type != AEGP_ItemType_COMP) return kBad;
    *comp = ToHandle(i->comp);
    return 0;
}

A_Err GetItemFromComp(AEGP_CompH comp, AEGP_ItemH* item)
{
    ProjectServices* s;
    A_Err err;
    if (!item) return kBad;
    *item = nullptr;
    Composition* c = EnterComp("AEGP_GetItemFromComp", comp, &s, &err);
    if (!c) return err;
    *item = ToHandle(c->item);
    return 0;
}

A_Err GetCompDownsampleFactor(AEGP_CompH comp, A_long* x, A_long* y)
{
    ProjectServices* s;
    A_Err err;
    Composition* c = EnterComp("AEGP_GetCompDownsampleFactor", comp, &s, &err);
    if (!c) return err;
    // Either output may be null when the caller wants one axis only.
    if (x) *x = c->downsample_x;
    if (y) *y = c->downsample_y;
    return 0;
}

A_Err GetCompBGColor(AEGP_CompH comp, AEGP_ColorVal* colour)
{
    ProjectServices* s;
    A_Err err;
    if (!colour) return kBad;
    Composition* c = EnterComp("AEGP_GetCompBGColor", comp, &s, &err);
    if (!c) return err;
    *colour = c->background;
    return 0;
}

// The rate is the inverse of the frame duration: 1001 units at a scale of 30000 give 30000 / 1001,
// about 29.97. GetCompFrameDuration gives the same pair as integers, without rounding.
A_Err GetCompFramerate(AEGP_CompH comp, A_FpLong* fps)
{
    ProjectServices* s;
    A_Err err;
    if (!fps) return kBad;
    Composition* c = EnterComp("AEGP_GetCompFramerate", comp, &s, &err);
    if (!c) return err;
    *fps = double(c->time_scale) / double(c->frame_duration);
    return 0;
}

A_Err GetCompFrameDuration(AEGP_CompH comp, A_Time* t)
{
    ProjectServices* s;
    A_Err err;
    if (!t) return kBad;
    Composition* c = EnterComp("AEGP_GetCompFrameDuration", comp, &s, &err);
    if (!c) return err;
    *t = {c->frame_duration, c->time_scale};
    return 0;
}

A_Err GetCompShutterAnglePhase(AEGP_CompH comp, A_Ratio* angle, A_Ratio* phase)
{
    ProjectServices* s;
    A_Err err;
    // Rounded to the nearest thousandth, not cut off: 180 becomes 180000/1000 and 90.0006 becomes
    // 90001/1000.
    Composition* c = EnterComp("AEGP_GetCompShutterAnglePhase", comp, &s, &err);
    if (!c) return err;
    // Degrees, as ratios in 1/1000 of a degree.
    if (angle) *angle = {A_long(std::lround(c->shutter_angle * 1000)), 1000};
    if (phase) *phase = {A_long(std::lround(c->shutter_phase * 1000)), 1000};
    return 0;
}

A_Err CreateNullInComp(const A_u_short* name, AEGP_CompH comp, const A_Time* duration, AEGP_LayerH* layer)
{
    ProjectServices* s;
    A_Err err;
    if (!layer) return kBad;
    *layer = nullptr;
    Composition* c = EnterComp("AEGP_CreateNullInComp", comp, &s, &err);
    if (!c) return err;
    Layer* l = nullptr;
    {
        // Adding, reordering and timing happen under one lock, so others who take this mutex never
        // see the layer half placed. The change is noted after the lock is released.
        std::lock_guard<std::mutex> lock(s->mutex);
        // The reordering below relies on the new layer being last in the list: it turns A, B, N
        // into N, A, B.
        l = s->project->AddNull(c, Utf16ToUtf8(name));
        // New layers go on top of the stack.
        std::rotate(c->layers.begin(), c->layers.end() - 1, c->layers.end());
        // A null duration or a zero scale keeps the out point the layer already has. Otherwise a
        // layer starting at 2 seconds with a duration of 90/30 ends at 5.
        if (duration && duration->scale) l->out_point = l->in_point + Seconds(*duration);
    }
    NoteLayerChange(s, l, true);
    *layer = ToHandle(l);
    return 0;
}

A_Err SetSelection(AEGP_CompH comp, AEGP_Collection2H collection)
{
    ProjectServices* s;
    A_Err err;
    Composition* c = EnterComp("AEGP_SetSelection", comp, &s, &err);
    if (!c) return err;
    const std::vector<AEGP_CollectionItemV2>* items = CollectionItems(s, collection);
    if (!items) return kBad;
    // Collected apart and stored only once every item has passed, so a bad item leaves the earlier
    // selection as it was. An empty collection clears the selection.
    std::vector<AEGP_LayerIDVal> ids;
    for (const auto& it : *items) {
        Layer* l = FromHandle(s, it.layer);
        // Items of other types must also name a layer of this composition, though only layer items
        // are stored.
        if (!l || s->project->LayerIndex(c, l) < 0) return kBad;
        if (it.type == AEGP_CollectionItemType_LAYER) ids.push_back(l->id);
    }
    std::lock_guard<std::mutex> lock(g_selection_mutex);
    g_selection = ids;
    return 0;
}

const AEGP_CompSuite25 kSuite = {
    GetCompFromItem,      GetItemFromComp,          GetCompDownsampleFactor, GetCompBGColor, GetCompFramerate,
    GetCompFrameDuration, GetCompShutterAnglePhase, CreateNullInComp,        SetSelection,
};

}  // namespace

const AEGP_CompSuite25* CompSuite()
{
    return &kSuite;
}

// Gives a copy made under the lock, so a later selection does not change what the caller holds.
std::vector<AEGP_LayerIDVal> SelectedLayers()
{
    std::lock_guard<std::mutex> lock(g_selection_mutex);
    return g_selection;
}

}  // namespace headless
