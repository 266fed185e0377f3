// Layer inputs (see layer_inputs.h).
#include "scene/layer_inputs.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "params/stream_queries.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"

namespace {

// Match names of the top-level groups the animation test passes over.
constexpr const char* kTransformGroup = "ADBE Transform Group";
constexpr const char* kMarkerGroup = "ADBE Marker";
constexpr const char* kAudioGroup = "ADBE Audio Group";
constexpr int32_t kMatchNameBytes = 40;

// Below this (seconds) an in point counts as the composition's start.
constexpr double kSpanTolerance = 1e-6;

// A stream reference released when it goes out of scope.
struct StreamRef {
    // The callers let the host write straight into `stream`. After a failed call they set it back
    // to null, so that the destructor disposes only references that were really obtained.
    const AEGP_StreamSuite10* suite;
    AEGP_StreamRefH stream = nullptr;
    explicit StreamRef(const AEGP_StreamSuite10* s) : suite(s) {}
    ~StreamRef()
    {
        if (stream) suite->AEGP_DisposeStream(stream);
    }
    StreamRef(const StreamRef&) = delete;
    StreamRef& operator=(const StreamRef&) = delete;
};

// 75 / 25 gives 3.0 seconds. The scale must not be 0, which the callers check beforehand.
double SecondsOf(const A_Time& t) { return double(t.value) / double(t.scale); }

// In point and duration in composition time with non-zero scales.
bool ReadLayerSpan(const AEGP_LayerSuite14* layers, AEGP_LayerH layer, A_Time* in_point, A_Time* duration)
{
    // The scales are read only after both calls have succeeded. Testing them here is what lets
    // callers hand both times to SecondsOf.
    return layers->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, in_point) == 0 &&
           layers->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, duration) == 0 && in_point->scale != 0 &&
           duration->scale != 0;
}

// Copies a UTF-16 text from a host memory handle (up to its terminator or
// capacity - 1 units) and terminates it; returns the units copied.
A_long CopyNameHandle(const AEGP_MemorySuite1* mem, AEGP_MemHandle h, A_u_short* buffer, A_long capacity)
{
    // The buffer is a valid empty text before any early return. `capacity` must be at least 1,
    // which GetLayerNameUtf16 makes sure of.
    buffer[0] = 0;
    void* p = nullptr;
    if (!h || mem->AEGP_LockMemHandle(h, &p) != 0 || !p) return 0;
    const auto* text = static_cast<const A_u_short*>(p);
    A_long n = 0;
    // One unit stays reserved for the terminator: a capacity of 4 takes at most 3 units. The bound
    // is tested before the text is read.
    while (n < capacity - 1 && text[n] != 0) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    // The handle is only unlocked here; freeing it stays with the caller.
    mem->AEGP_UnlockMemHandle(h);
    return n;
}

}  // namespace

// --- The layer a parameter names ------------------------------------------------------------

bool EffectTimeToCompTime(PF_InData* in_data, SuiteHolder& suites, int64_t effect_time, A_Time* comp_time)
{
    // The host call takes a 32-bit time, so a value outside that range is refused rather than cut
    // down to a different time.
    if (!in_data || effect_time < INT32_MIN || effect_time > INT32_MAX) return false;
    const auto* pf = PFInterfaceSuite(suites);
    A_Time t{0, 0};
    // A zero scale counts as failure because later divisions by it would break. `comp_time` is
    // written only on success.
    if (pf->AEGP_ConvertEffectToCompTime(in_data->effect_ref, A_long(effect_time), in_data->time_scale, &t) != 0 ||
        t.scale == 0) {
        return false;
    }
    *comp_time = t;
    return true;
}

AEGP_LayerH LayerFromLayerParam(PF_InData* in_data, SuiteHolder& suites, A_long index, A_Time time,
                                bool require_active)
{
    // The AEGP calls made further down need the plug-in's id, so an id of 0 ends the lookup before
    // any of them.
    if (AegpPluginId == 0 || !in_data) return nullptr;
    const auto* pf = PFInterfaceSuite(suites);
    const AEGP_LayerSuite14* layers = LayerSuite(suites);

    // 1. The effect's layer.
    AEGP_LayerH own = nullptr;
    if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &own) != 0 || !own) return nullptr;

    // 2. The layer the parameter's value names, unless the effect would depend on itself.
    const AEGP_LayerIDVal id = LayerParamLayerId(in_data, suites, index, time, false);
    // 0 stands both for a parameter with no layer chosen and for a value that could not be read.
    if (id == 0) return nullptr;
    AEGP_LayerH layer = UsableLayerById(suites, own, id);
    if (!layer) return nullptr;

    // 3. The span; a layer whose span cannot be read counts as active.
    if (require_active && time.scale != 0) {
        A_Time in_point{0, 0}, duration{0, 0};
        if (ReadLayerSpan(layers, layer, &in_point, &duration)) {
            const double t = SecondsOf(time), in = SecondsOf(in_point);
            // The span includes its in point but not its end: an in point of 2 s and a duration of
            // 3 s make the layer active from 2 up to, but not at, 5.
            if (in > t || t >= in + SecondsOf(duration)) return nullptr;
        }
    }
    return layer;
}

AEGP_LayerH LoopFreeLayerById(SuiteHolder& suites, AEGP_LayerH own, AEGP_LayerIDVal id)
{
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    AEGP_CompH comp = nullptr;
    // The id is looked up in the composition that holds `own`, so `own` is needed even though
    // another layer is wanted.
    if (!own || layers->AEGP_GetLayerParentComp(own, &comp) != 0 || !comp) return nullptr;
    AEGP_ItemH comp_item = nullptr;
    if (CompSuite(suites)->AEGP_GetItemFromComp(comp, &comp_item) != 0) comp_item = nullptr;
    AEGP_LayerH layer = nullptr;
    if (layers->AEGP_GetLayerFromLayerID(comp, id, &layer) != 0 || !layer) return nullptr;
    // Layers that would make the effect depend on itself.
    if (layer == own) return nullptr;
    // A layer is also refused when its source is this composition, directly or through nested
    // ones, since rendering it would need the effect's own result.
    if (LayerUsesItem(suites, layer, comp_item, 0)) return nullptr;
    return layer;
}

AEGP_LayerH UsableLayerById(SuiteHolder& suites, AEGP_LayerH own, AEGP_LayerIDVal id)
{
    AEGP_LayerH layer = LoopFreeLayerById(suites, own, id);
    AEGP_LayerFlags flags = 0;
    // Layers with the collapse switch set are turned down, and so are those whose flags cannot be
    // read. LoopFreeLayerById is the variant without this test.
    if (!layer || LayerSuite(suites)->AEGP_GetLayerFlags(layer, &flags) != 0 || (flags & AEGP_LayerFlag_COLLAPSE))
        return nullptr;
    return layer;
}

AEGP_LayerIDVal LayerParamLayerId(PF_InData* in_data, SuiteHolder& suites, A_long index, const A_Time& time,
                                  bool before_expressions)
{
    const auto* pf = PFInterfaceSuite(suites);
    const auto* effects = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    AEGP_EffectRefH effect = nullptr;
    // Each failure from here on ends in the id 0. The effect reference obtained here has to be
    // disposed, which is why the later failures fall through to the end instead of returning
    // early.
    if (pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 || !effect) return 0;
    AEGP_LayerIDVal id = 0;
    StreamRef stream(streams);
    if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream.stream) != 0) {
        stream.stream = nullptr;
    }
    if (stream.stream) {
        AEGP_StreamValue2 value{};
        if (streams->AEGP_GetNewStreamValue(AegpPluginId, stream.stream, AEGP_LTimeMode_CompTime, &time,
                                            before_expressions ? 1 : 0, &value) ==
            0) {
            // The id is copied out before the value is disposed, and a value is disposed only if
            // the host delivered one.
            id = value.val.layer_id;
            streams->AEGP_DisposeStreamValue(&value);
        }
    }
    effects->AEGP_DisposeEffect(effect);
    return id;
}

A_long GetLayerNameUtf16(SuiteHolder& suites, AEGP_LayerH layer, A_u_short* buffer, A_long capacity)
{
    if (!buffer || capacity < 1) return 0;
    buffer[0] = 0;
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    const auto* mem = AcquireSuite<AEGP_MemorySuite1>(suites, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
    AEGP_MemHandle own = nullptr, source = nullptr;
    A_long n = 0;
    if (layers->AEGP_GetLayerName(AegpPluginId, layer, &own, &source) == 0) {
        n = CopyNameHandle(mem, own, buffer, capacity);
        // A layer that was never renamed can have an empty name of its own, so a count of 0 moves
        // on to the source's name.
        if (n == 0) n = CopyNameHandle(mem, source, buffer, capacity);
    }
    // Both handles belong to the caller once the host has returned them, so both are freed
    // whichever name was used.
    if (own) mem->AEGP_FreeMemHandle(own);
    if (source) mem->AEGP_FreeMemHandle(source);
    return n;
}

bool LayerSpanSeconds(SuiteHolder& suites, AEGP_LayerH layer, double* in_point, double* end)
{
    A_Time in{0, 0}, duration{0, 0};
    // `in_point` and `end` stay untouched when the span cannot be read.
    if (!ReadLayerSpan(LayerSuite(suites), layer, &in, &duration)) return false;
    *in_point = SecondsOf(in);
    *end = *in_point + SecondsOf(duration);
    return true;
}

// --- Placement ------------------------------------------------------------------------------

bool LayerWorldBasis(SuiteHolder& suites, AEGP_LayerH layer, A_Time time, TransformSample* sample, float* x_scale,
                     float* y_scale)
{
    A_Matrix4 m{};
    if (LayerSuite(suites)->AEGP_GetLayerToWorldXform(layer, &time, &m) != 0) return false;

    // Rows: 0 the X axis, 1 the Y axis, 3 the world position of pixel (0, 0).
    const float X[3] = {float(m.mat[0][0]), float(m.mat[0][1]), float(m.mat[0][2])};
    const float Y[3] = {float(m.mat[1][0]), float(m.mat[1][1]), float(m.mat[1][2])};
    const float sx = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    // Written as a negated comparison so that NaN is refused along with 0; either would spoil the
    // division below.
    if (!(sx > 0.0f)) return false;
    const float inv_x = 1.0f / sx;
    const float xh[3] = {X[0] * inv_x, X[1] * inv_x, X[2] * inv_x};

    // Y squared up against X: a sheared layer keeps its perpendicular part.
    const float along = Y[0] * xh[0] + Y[1] * xh[1] + Y[2] * xh[2];
    // Subtracting the part of Y that runs along X leaves the perpendicular rest. With X along (1,
    // 0, 0) and Y = (3, 4, 0), `along` is 3, the rest is (0, 4, 0) and the Y scale becomes 4, not
    // the 5 of the full length.
    const float Yp[3] = {Y[0] - along * xh[0], Y[1] - along * xh[1], Y[2] - along * xh[2]};
    const float sy = std::sqrt(Yp[0] * Yp[0] + Yp[1] * Yp[1] + Yp[2] * Yp[2]);
    if (!(sy > 0.0f)) return false;
    const float inv_y = 1.0f / sy;
    const float yh[3] = {Yp[0] * inv_y, Yp[1] * inv_y, Yp[2] * inv_y};
    // The cross product of two perpendicular unit vectors already has length 1, so it needs no
    // scaling. The matrix's own Z row is not used, so a mirrored layer still gets a right-handed
    // basis.
    const float zh[3] = {xh[1] * yh[2] - xh[2] * yh[1], xh[2] * yh[0] - xh[0] * yh[2], xh[0] * yh[1] - xh[1] * yh[0]};

    // The outputs are first written here, after both lengths have passed, so a false return leaves
    // them as they were.
    for (int i = 0; i < 3; ++i) {
        sample->translation[i] = float(m.mat[3][i]);
        // Column c of the basis is axis c.
        sample->basis[i * 3 + 0] = xh[i];
        sample->basis[i * 3 + 1] = yh[i];
        sample->basis[i * 3 + 2] = zh[i];
    }
    *x_scale = sx;
    *y_scale = sy;
    return true;
}

// --- Animation ------------------------------------------------------------------------------

bool LayerContentIsAnimated(SuiteHolder& suites, AEGP_LayerH layer)
{
    // One budget serves the whole test, nested compositions included, because it is passed on by
    // address. It bounds the total work and not just the work per layer.
    int32_t budget = kLayerAnimationStreamBudget;
    const AEGP_StreamSuite10* streams = StreamSuite(suites);
    const AEGP_DynamicStreamSuite5* dyn = DynamicStreamSuite(suites);

    // 1. Every top-level group but the transform, markers and audio.
    StreamRef root(streams);
    if (dyn->AEGP_GetNewStreamRefForLayer(AegpPluginId, layer, &root.stream) != 0 || !root.stream) {
        root.stream = nullptr;
        // A failed query is answered with true throughout this test: taking a still layer for
        // animated costs repeated work, while the opposite mistake would leave an outdated grid in
        // use.
        return true;
    }
    A_long count = 0;
    if (dyn->AEGP_GetNumStreamsInGroup(root.stream, &count) != 0) return true;
    bool transform_seen = false;
    for (A_long i = 0; i < count; ++i) {
        StreamRef member(streams);
        if (dyn->AEGP_GetNewStreamRefByIndex(AegpPluginId, root.stream, i, &member.stream) != 0 || !member.stream) {
            member.stream = nullptr;
            return true;
        }
        char name[kMatchNameBytes] = {};
        if (dyn->AEGP_GetMatchName(member.stream, name) == 0) {
            // The last byte is forced to zero so that strcmp stops inside the buffer whatever the
            // host wrote.
            name[kMatchNameBytes - 1] = '\0';
            if (std::strcmp(name, kTransformGroup) == 0) {
                // The transform is not tested as a group, since moving or turning the layer leaves
                // its own pixels alone. The flag brings Scale back in below; a layer without this
                // group skips that step.
                transform_seen = true;
                continue;
            }
            if (std::strcmp(name, kMarkerGroup) == 0 || std::strcmp(name, kAudioGroup) == 0) continue;
        }
        // A group whose match name could not be read is tested as well, not passed over.
        if (StreamGroupIsTimeVarying(suites, member.stream, 1, &budget)) return true;
    }

    // 2. Of the transform only Scale changes the pixels a grid is built from.
    if (transform_seen) {
        StreamRef scale(streams);
        if (streams->AEGP_GetNewLayerStream(AegpPluginId, layer, AEGP_LayerStream_SCALE, &scale.stream) != 0 ||
            !scale.stream) {
            scale.stream = nullptr;
            return true;
        }
        // Starts as varying, so only an explicit answer from the host can clear it.
        A_Boolean varying = 1;
        if (streams->AEGP_IsStreamTimevarying(scale.stream, &varying) != 0 || varying) return true;
    }

    // 3. The source.
    return LayerSourceIsAnimated(suites, layer, 0, &budget);
}

// Works in turn with CompContentIsAnimated: this function looks at one layer's source, and that
// one at each layer of a composition, coming back here for their sources. `depth` is the nesting
// level of the composition holding the layer, 0 for the outermost.
bool LayerSourceIsAnimated(SuiteHolder& suites, AEGP_LayerH layer, int32_t depth, int32_t* budget)
{
    AEGP_ItemH source = nullptr;
    // A layer without a source item has no footage or composition that could change, so this part
    // of the test answers false.
    if (LayerSuite(suites)->AEGP_GetLayerSourceItem(layer, &source) != 0 || !source) return false;
    AEGP_ItemType type = AEGP_ItemType_NONE;
    if (ItemSuite(suites)->AEGP_GetItemType(source, &type) != 0) return true;
    if (type != AEGP_ItemType_COMP) return LayerSourceIsTimeVarying(suites, layer);
    AEGP_CompH comp = nullptr;
    if (CompSuite(suites)->AEGP_GetCompFromItem(source, &comp) != 0 || !comp) return true;
    return CompContentIsAnimated(suites, comp, depth + 1, budget);
}

bool CompContentIsAnimated(SuiteHolder& suites, AEGP_CompH comp, int32_t depth, int32_t* budget)
{
    // This ends the recursion: nesting that is too deep or a used-up budget counts as animated,
    // with no further look. The budget is not lowered in this function itself, only by what it is
    // passed to.
    if (depth > kDeepestNestedComposition || !budget || *budget <= 0) return true;
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    const AEGP_StreamSuite10* streams = StreamSuite(suites);

    // 1. The composition's duration.
    AEGP_ItemH item = nullptr;
    if (CompSuite(suites)->AEGP_GetItemFromComp(comp, &item) != 0 || !item) return true;
    A_Time duration{0, 0};
    // The zero scale is refused before SecondsOf divides by it.
    if (ItemSuite(suites)->AEGP_GetItemDuration(item, &duration) != 0 || duration.scale == 0) return true;
    const double D = SecondsOf(duration);

    // 2. Every layer spans it fully and shows the same pixels throughout.
    A_long count = 0;
    if (layers->AEGP_GetCompNumLayers(comp, &count) != 0) return true;
    for (A_long i = 0; i < count; ++i) {
        AEGP_LayerH layer = nullptr;
        if (layers->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer) return true;
        double in = 0.0, end = 0.0;
        if (!LayerSpanSeconds(suites, layer, &in, &end)) return true;
        // A layer that starts late or ends early makes the picture change when it appears or goes.
        // In a 10 s composition an end at 9.5 s answers true, while one at 9.9999999 s is within
        // the tolerance. An in point before 0 is accepted.
        if (in > kSpanTolerance || D - kSpanTolerance > end) return true;
        StreamRef root(streams);
        if (DynamicStreamSuite(suites)->AEGP_GetNewStreamRefForLayer(AegpPluginId, layer, &root.stream) != 0 ||
            !root.stream) {
            root.stream = nullptr;
            return true;
        }
        // The whole stream tree is tested here, transform included, unlike in
        // LayerContentIsAnimated: inside a composition, a layer that moves changes the
        // composition's pixels.
        if (StreamGroupIsTimeVarying(suites, root.stream, 0, budget)) return true;
        if (LayerSourceIsAnimated(suites, layer, depth, budget)) return true;
    }
    // A composition with no layers also ends here and counts as still.
    return false;
}

bool LayerSourceIsTimeVarying(SuiteHolder& suites, AEGP_LayerH layer)
{
    AEGP_ItemH source = nullptr;
    if (LayerSuite(suites)->AEGP_GetLayerSourceItem(layer, &source) != 0 || !source) return false;
    const AEGP_ItemSuite14* items = ItemSuite(suites);
    AEGP_ItemType type = AEGP_ItemType_NONE;
    // Anything but footage answers true, a composition included, so LayerSourceIsAnimated handles
    // compositions itself before calling this.
    if (items->AEGP_GetItemType(source, &type) != 0 || type != AEGP_ItemType_FOOTAGE) return true;
    AEGP_ItemFlags flags = 0;
    if (items->AEGP_GetItemFlags(source, &flags) != 0) return true;
    // Only footage that the host marks as a still image counts as unchanging.
    return !(flags & AEGP_ItemFlag_STILL);
}

bool LayerUsesItem(SuiteHolder& suites, AEGP_LayerH layer, AEGP_ItemH item, int32_t depth)
{
    AEGP_ItemH source = nullptr;
    // Without a source the layer cannot contain the item, so the search ends with false here,
    // while the failures below answer true.
    if (LayerSuite(suites)->AEGP_GetLayerSourceItem(layer, &source) != 0 || !source) return false;
    if (source == item) return true;
    AEGP_ItemType type = AEGP_ItemType_NONE;
    // From here on, what cannot be looked up counts as using the item, so that LoopFreeLayerById
    // turns the layer down rather than risk a loop.
    if (ItemSuite(suites)->AEGP_GetItemType(source, &type) != 0) return true;
    if (type != AEGP_ItemType_COMP) return false;
    // The limit is tested before a composition is opened. If it were 2, compositions would be
    // opened at depths 0 and 1, and one met at depth 2 would count as using the item.
    if (depth >= kDeepestNestedComposition) return true;

    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    if (CompSuite(suites)->AEGP_GetCompFromItem(source, &comp) != 0 || !comp ||
        layers->AEGP_GetCompNumLayers(comp, &count) != 0) {
        return true;
    }
    for (A_long i = 0; i < count; ++i) {
        AEGP_LayerH inner = nullptr;
        if (layers->AEGP_GetCompLayerByIndex(comp, i, &inner) != 0 || !inner) return true;
        // Each nested level adds 1 to the depth, and the first hit ends the whole search.
        if (LayerUsesItem(suites, inner, item, depth + 1)) return true;
    }
    return false;
}
