/*
 * Answers a plug-in's questions about the layers of a composition and makes two kinds of edit,
 * setting a switch and deleting a layer. Handles are object addresses cast to opaque types, looked
 * up in the project before anything is read through them, so a stale handle gives an error. Calls
 * on a layer go through LayerCall, which resolves the services, the layer and its composition;
 * calls on a composition take these steps themselves. Both edits note the change first and then
 * alter the project under its mutex. Plug-ins reach the functions through the table that
 * LayerSuite returns.
 */
#include "headless/layer_suite.h"

#include <cmath>

namespace headless {

// The cast gives only a candidate address, which is not read here; Contains decides whether it is
// a layer of the project. A null handle and a deleted layer both give null.
Layer* FromHandle(ProjectServices* s, AEGP_LayerH h)
{
    auto* l = reinterpret_cast<Layer*>(h);
    return l && s->project->Contains(l) ? l : nullptr;
}

Composition* FromHandle(ProjectServices* s, AEGP_CompH h)
{
    auto* c = reinterpret_cast<Composition*>(h);
    return c && s->project->Contains(c) ? c : nullptr;
}

Item* FromHandle(ProjectServices* s, AEGP_ItemH h)
{
    auto* i = reinterpret_cast<Item*>(h);
    return i && s->project->Contains(i) ? i : nullptr;
}

// Asks each composition in turn for the layer's index, where a negative index means it is not
// there. Takes no lock itself, so it can be called with the project's mutex held, as
// LayerRefIsLive does.
Composition* LayerComp(ProjectServices* s, const Layer* layer)
{
    for (const auto& c : s->project->comps()) {
        if (s->project->LayerIndex(c.get(), layer) >= 0) return c.get();
    }
    return nullptr;
}

namespace {

// Used for null arguments, stale handles and values out of range alike, so a plug-in cannot tell
// these apart by the code.
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// Enters a call on a layer: the services and the layer, or an error.
struct LayerCall {
    ProjectServices* s = nullptr;
    Layer* layer = nullptr;
    Composition* comp = nullptr;
    A_Err err = 0;
    LayerCall(const char* name, AEGP_LayerH h)
    {
        // When EnterCall gives no services it has put the reason in err, which the caller then
        // returns.
        s = EnterCall(name, &err);
        if (!s) return;
        layer = FromHandle(s, h);
        comp = layer ? LayerComp(s, layer) : nullptr;
        // A layer that no composition holds is refused too. Once ok() is true, the services, layer
        // and composition are all set, and the functions below use them without further tests.
        if (!comp) err = kBad;
    }
    bool ok() const { return err == 0; }
};

// The project keeps times as seconds, while the suite gives them in units of the composition's
// time scale: 2.5 seconds at 24 units per second are 60 units.
A_Time CompTimeOf(const Composition& comp, double seconds)
{
    return SecondsToTime(seconds, comp.time_scale);
}

A_Err GetCompNumLayers(AEGP_CompH h, A_long* n)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetCompNumLayers", &err);
    if (!n) return kBad;
    if (!s) return err;
    Composition* c = FromHandle(s, h);
    if (!c) return kBad;
    *n = A_long(c->layers.size());
    return 0;
}

A_Err GetCompLayerByIndex(AEGP_CompH h, A_long index, AEGP_LayerH* layer)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetCompLayerByIndex", &err);
    // The result is set to null before the other checks, so a failed call does not leave an old
    // handle in the caller's variable.
    if (!layer) return kBad;
    *layer = nullptr;
    if (!s) return err;
    Composition* c = FromHandle(s, h);
    // Indices start at 0: with three layers, 0 to 2 are accepted, and -1 and 3 are refused.
    if (!c || index < 0 || size_t(index) >= c->layers.size()) return kBad;
    *layer = ToHandle(c->layers[size_t(index)].get());
    return 0;
}

// Either result may be null when the plug-in does not want it. Each string comes in a new memory
// handle, which the plug-in has to free.
A_Err GetLayerName(AEGP_PluginID, AEGP_LayerH h, AEGP_MemHandle* name, AEGP_MemHandle* source_name)
{
    LayerCall c("AEGP_GetLayerName", h);
    // Cleared before the error return, so after a failed call there is no handle to free.
    if (name) *name = nullptr;
    if (source_name) *source_name = nullptr;
    if (!c.ok()) return c.err;
    if (name) *name = NewUtf16MemHandle(c.s, c.layer->name);
    // A layer without a source gives a handle to an empty string, not a null handle.
    if (source_name) *source_name = NewUtf16MemHandle(c.s, c.layer->source ? c.layer->source->name : "");
    return 0;
}

A_Err GetLayerIndex(AEGP_LayerH h, A_long* index)
{
    LayerCall c("AEGP_GetLayerIndex", h);
    if (!index) return kBad;
    if (!c.ok()) return c.err;
    *index = c.s->project->LayerIndex(c.comp, c.layer);
    return 0;
}

A_Err GetLayerSourceItem(AEGP_LayerH h, AEGP_ItemH* item)
{
    LayerCall c("AEGP_GetLayerSourceItem", h);
    if (!item) return kBad;
    *item = nullptr;
    if (!c.ok()) return c.err;
    *item = ToHandle(c.layer->source);
    return 0;
}

A_Err GetLayerParentComp(AEGP_LayerH h, AEGP_CompH* comp)
{
    LayerCall c("AEGP_GetLayerParentComp", h);
    if (!comp) return kBad;
    *comp = nullptr;
    if (!c.ok()) return c.err;
    *comp = ToHandle(c.comp);
    return 0;
}

A_Err GetLayerFlags(AEGP_LayerH h, AEGP_LayerFlags* flags)
{
    LayerCall c("AEGP_GetLayerFlags", h);
    if (!flags) return kBad;
    if (!c.ok()) return c.err;
    *flags = c.layer->flags;
    return 0;
}

A_Err SetLayerFlag(AEGP_LayerH h, AEGP_LayerFlags flag, A_Boolean value)
{
    LayerCall c("AEGP_SetLayerFlag", h);
    if (!c.ok()) return c.err;
    // One switch at a time, and only the switches a user can set.
    constexpr AEGP_LayerFlags settable = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_AUDIO_ACTIVE |
                                         AEGP_LayerFlag_EFFECTS_ACTIVE | AEGP_LayerFlag_MOTION_BLUR |
                                         AEGP_LayerFlag_FRAME_BLENDING | AEGP_LayerFlag_LOCKED |
                                         AEGP_LayerFlag_SHY | AEGP_LayerFlag_COLLAPSE |
                                         AEGP_LayerFlag_ADJUSTMENT_LAYER | AEGP_LayerFlag_LAYER_IS_3D |
                                         AEGP_LayerFlag_SOLO | AEGP_LayerFlag_GUIDE_LAYER;
    // Subtracting 1 and masking clears the lowest set bit, so anything left means several flags: 4
    // & 3 is 0 and passes, 6 & 5 is 4 and is refused. The last test then concerns a single bit.
    if (flag == 0 || (flag & (flag - 1)) != 0 || !(flag & settable)) return kBad;
    NoteLayerChange(c.s, c.layer);
    std::lock_guard<std::mutex> lock(c.s->mutex);
    if (value) c.layer->flags |= flag;
    else c.layer->flags &= ~flag;
    return 0;
}

A_Err GetLayerInPoint(AEGP_LayerH h, AEGP_LTimeMode mode, A_Time* t)
{
    LayerCall c("AEGP_GetLayerInPoint", h);
    if (!t) return kBad;
    if (!c.ok()) return c.err;
    // The in point is kept in composition time. For a layer that starts at 2 seconds with its in
    // point at 5, composition mode gives 5 seconds and layer mode 3.
    const A_Time comp_time = CompTimeOf(*c.comp, c.layer->in_point);
    *t = mode == AEGP_LTimeMode_CompTime ? comp_time : CompToLayerTime(*c.layer, comp_time);
    return 0;
}

A_Err GetLayerDuration(AEGP_LayerH h, AEGP_LTimeMode, A_Time* t)
{
    LayerCall c("AEGP_GetLayerDuration", h);
    if (!t) return kBad;
    if (!c.ok()) return c.err;
    // Layers are not stretched: the duration is the same in both time modes.
    *t = CompTimeOf(*c.comp, c.layer->out_point - c.layer->in_point);
    return 0;
}

A_Err GetLayerStretch(AEGP_LayerH h, A_Ratio* stretch)
{
    // The ratio must agree with GetLayerDuration, which ignores the time mode because of it;
    // stretching would have to change both.
    LayerCall c("AEGP_GetLayerStretch", h);
    if (!stretch) return kBad;
    if (!c.ok()) return c.err;
    *stretch = {1, 1};
    return 0;
}

A_Err GetLayerToWorldXform(AEGP_LayerH h, const A_Time* comp_time, A_Matrix4* m)
{
    LayerCall c("AEGP_GetLayerToWorldXform", h);
    if (!comp_time || !m) return kBad;
    if (!c.ok()) return c.err;
    *m = LayerToWorld(*c.comp, *c.layer, *comp_time);
    return 0;
}

A_Err GetLayerObjectType(AEGP_LayerH h, AEGP_ObjectType* type)
{
    LayerCall c("AEGP_GetLayerObjectType", h);
    if (!type) return kBad;
    if (!c.ok()) return c.err;
    // Every kind other than camera and light is reported as an AV layer.
    switch (c.layer->kind) {
    case LayerKind::Camera: *type = AEGP_ObjectType_CAMERA; break;
    case LayerKind::Light: *type = AEGP_ObjectType_LIGHT; break;
    default: *type = AEGP_ObjectType_AV; break;
    }
    return 0;
}

A_Err GetLayerID(AEGP_LayerH h, AEGP_LayerIDVal* id)
{
    LayerCall c("AEGP_GetLayerID", h);
    if (!id) return kBad;
    if (!c.ok()) return c.err;
    *id = c.layer->id;
    return 0;
}

A_Err GetLayerFromLayerID(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_GetLayerFromLayerID", &err);
    if (!layer) return kBad;
    *layer = nullptr;
    if (!s) return err;
    Composition* c = FromHandle(s, comp);
    if (!c) return kBad;
    // The id is looked up within the given composition, and an id not found there is an error,
    // unlike a missing parent in GetLayerParent.
    Layer* l = s->project->LayerById(c, id);
    if (!l) return kBad;
    *layer = ToHandle(l);
    return 0;
}

A_Err GetLayerLabel(AEGP_LayerH h, AEGP_LabelID* label)
{
    LayerCall c("AEGP_GetLayerLabel", h);
    if (!label) return kBad;
    if (!c.ok()) return c.err;
    *label = c.layer->label;
    return 0;
}

// A layer keeps its parent as an id, resolved in its own composition at each call. A layer without
// a parent gives a null handle and no error.
A_Err GetLayerParent(AEGP_LayerH h, AEGP_LayerH* parent)
{
    LayerCall c("AEGP_GetLayerParent", h);
    if (!parent) return kBad;
    *parent = nullptr;
    if (!c.ok()) return c.err;
    *parent = ToHandle(c.s->project->LayerById(c.comp, c.layer->parent));
    return 0;
}

A_Err GetLayerNumEffects(AEGP_LayerH h, A_long* n)
{
    LayerCall c("AEGP_GetLayerNumEffects", h);
    if (!n) return kBad;
    if (!c.ok()) return c.err;
    // The project has one effect instance, so the count is 0 or 1. Composition and layer id must
    // both match.
    const EffectInstance& e = c.s->project->effect();
    *n = (e.comp == c.comp && e.layer == c.layer->id) ? 1 : 0;
    return 0;
}

A_Err DeleteLayer(AEGP_LayerH h)
{
    LayerCall c("AEGP_DeleteLayer", h);
    if (!c.ok()) return c.err;
    // Noted while the layer is still in the project, since the pointer may not be used once the
    // deletion is done.
    NoteLayerChange(c.s, c.layer);
    std::lock_guard<std::mutex> lock(c.s->mutex);
    return c.s->project->DeleteLayer(c.layer) ? A_Err(0) : kBad;
}

// The entries are matched to the suite's members by position. GetLayerIndex and GetLayerNumEffects
// have the same signature, so swapping them would compile and give plug-ins wrong answers.
const AEGP_LayerSuite14 kSuite = {
    GetCompNumLayers, GetCompLayerByIndex, GetLayerName,        GetLayerIndex,      GetLayerSourceItem,
    GetLayerParentComp, GetLayerFlags,     SetLayerFlag,        GetLayerInPoint,    GetLayerDuration,
    GetLayerStretch,  GetLayerToWorldXform, GetLayerObjectType, GetLayerID,         GetLayerFromLayerID,
    GetLayerLabel,    GetLayerParent,      GetLayerNumEffects,  DeleteLayer,
};

}  // namespace

const AEGP_LayerSuite14* LayerSuite()
{
    return &kSuite;
}

}  // namespace headless
