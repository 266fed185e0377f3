/*
 * Keeps the live options records in a global map from handle to record and serves the suite's
 * function table over it. NewFromLayer fills a record from a layer and its composition, the
 * setters and getters reach it through With, and Dispose takes it out. The table's functions touch
 * the map only after EnterCall has given them the project services, while GetLayerRenderOptions
 * and FreeAllLayerRenderOptions go to it directly. All access to the map is under g_mutex.
 */
#include "headless/layer_render_options_suite.h"

#include <map>
#include <memory>

#include "headless/layer_suite.h"
#include "headless/world_suite.h"

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
const char* const kKind = "layer render options";

std::mutex g_mutex;
std::map<AEGP_LayerRenderOptionsH, std::unique_ptr<LayerRenderOptions>> g_options;

A_Err NewFromLayer(AEGP_PluginID, AEGP_LayerH layer, AEGP_LayerRenderOptionsH* out)
{
    A_Err err;
    ProjectServices* s = EnterCall("AEGP_NewFromLayer", &err);
    if (!out) return kBad;
    *out = nullptr;
    // `*out` is already null here, so a failed call leaves no stale handle behind.
    if (!s) return err;
    Layer* l = FromHandle(s, layer);
    Composition* c = l ? LayerComp(s, l) : nullptr;
    if (!c) return kBad;
    auto o = std::make_unique<LayerRenderOptions>();
    o->layer = l;
    // Starts at the composition's time zero and its own downsampling; world type and matte mode
    // keep the struct's defaults.
    o->time = {0, c->time_scale};
    o->downsample_x = A_short(c->downsample_x);
    o->downsample_y = A_short(c->downsample_y);
    // The handle is the record's own address. Moving the unique_ptr into the map leaves the record
    // where it is, so the handle stays good until the entry is erased.
    auto h = reinterpret_cast<AEGP_LayerRenderOptionsH>(o.get());
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_options[h] = std::move(o);
    }
    s->ledger->Issue(kKind, h);
    *out = h;
    return 0;
}

A_Err Dispose(AEGP_LayerRenderOptionsH h)
{
    A_Err err;
    ProjectServices* s = EnterCall("LayerRenderOptions.AEGP_Dispose", &err);
    if (!s) return err;
    // Outlives the locked block, so the record is freed only after the ledger has noted the
    // return. Freed earlier, its address could be issued again to another thread before that.
    std::unique_ptr<LayerRenderOptions> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_options.find(h);
        if (it == g_options.end()) return kBad;
        gone = std::move(it->second);
        g_options.erase(it);
    }
    s->ledger->Return(kKind, h);
    return 0;
}

// Runs `f` on the record with g_mutex held. The mutex is not recursive, so `f` must not call
// anything here that locks it again.
template <class F>
A_Err With(const char* name, AEGP_LayerRenderOptionsH h, F f)
{
    A_Err err;
    ProjectServices* s = EnterCall(name, &err);
    if (!s) return err;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_options.find(h);
    if (it == g_options.end()) return kBad;
    return f(*it->second);
}

A_Err SetTime(AEGP_LayerRenderOptionsH h, A_Time t)
{
    return With("AEGP_SetTime", h, [&](LayerRenderOptions& o) {
        if (t.scale == 0) return kBad;
        o.time = t;
        return A_Err(0);
    });
}

A_Err GetTime(AEGP_LayerRenderOptionsH h, A_Time* t)
{
    if (!t) return kBad;
    return With("AEGP_GetTime", h, [&](LayerRenderOptions& o) {
        *t = o.time;
        return A_Err(0);
    });
}

A_Err SetWorldType(AEGP_LayerRenderOptionsH h, AEGP_WorldType type)
{
    return With("AEGP_SetWorldType", h, [&](LayerRenderOptions& o) {
        // Depth 0 marks a world type that has no depth, and the record keeps its old type.
        if (DepthForWorldType(type) == 0) return kBad;
        o.type = type;
        return A_Err(0);
    });
}

A_Err GetWorldType(AEGP_LayerRenderOptionsH h, AEGP_WorldType* type)
{
    if (!type) return kBad;
    return With("AEGP_GetWorldType", h, [&](LayerRenderOptions& o) {
        *type = o.type;
        return A_Err(0);
    });
}

A_Err SetDownsampleFactor(AEGP_LayerRenderOptionsH h, A_short x, A_short y)
{
    return With("AEGP_SetDownsampleFactor", h, [&](LayerRenderOptions& o) {
        // Both factors are checked before either is stored, so a refused call changes nothing.
        if (x < 1 || y < 1) return kBad;
        o.downsample_x = x;
        o.downsample_y = y;
        return A_Err(0);
    });
}

A_Err GetDownsampleFactor(AEGP_LayerRenderOptionsH h, A_short* x, A_short* y)
{
    return With("AEGP_GetDownsampleFactor", h, [&](LayerRenderOptions& o) {
        // Either output may be null when the caller wants just one factor.
        if (x) *x = o.downsample_x;
        if (y) *y = o.downsample_y;
        return A_Err(0);
    });
}

A_Err SetMatteMode(AEGP_LayerRenderOptionsH h, AEGP_MatteMode mode)
{
    return With("AEGP_SetMatteMode", h, [&](LayerRenderOptions& o) {
        if (mode < AEGP_MatteMode_STRAIGHT || mode > AEGP_MatteMode_PREMUL_BG_COLOR) return kBad;
        o.matte = mode;
        return A_Err(0);
    });
}

A_Err GetMatteMode(AEGP_LayerRenderOptionsH h, AEGP_MatteMode* mode)
{
    if (!mode) return kBad;
    return With("AEGP_GetMatteMode", h, [&](LayerRenderOptions& o) {
        *mode = o.matte;
        return A_Err(0);
    });
}

// Filled by position, so the order must follow the suite struct's members.
const AEGP_LayerRenderOptionsSuite2 kSuite = {NewFromLayer,  Dispose,       SetTime,        GetTime,
                                              SetWorldType,  GetWorldType,  SetDownsampleFactor,
                                              GetDownsampleFactor,          SetMatteMode,   GetMatteMode};

}  // namespace

const AEGP_LayerRenderOptionsSuite2* LayerRenderOptionsSuite()
{
    return &kSuite;
}

// Copies under the lock, so a later Dispose or setter can't affect what the caller holds.
bool GetLayerRenderOptions(AEGP_LayerRenderOptionsH h, LayerRenderOptions* out)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_options.find(h);
    if (it == g_options.end()) return false;
    *out = *it->second;
    return true;
}

// Does not tell the ledger, so records never disposed stay listed there. Their handles are unknown
// from now on.
void FreeAllLayerRenderOptions()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_options.clear();
}

}  // namespace headless
