/*
 * Answers a plug-in's calls to five AEGP function tables (PF interface, effect, stream, dynamic
 * stream, keyframe) from the bound StreamService. A call takes the service's mutex, is counted,
 * may get an injected failure, and then resolves its handle to a StreamRef, which names a layer
 * stream or group, an effect parameter or a test node. Layer work takes the project's mutex second
 * and checks that the layer still exists; parameter work goes to ParamStreams. References and
 * values handed out stay in the service's tables until disposed of, and the destructor frees what
 * remains.
 */
#include "headless/stream_suites.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless/layer_suite.h"

namespace headless {

namespace {

// Set by the constructor and cleared by the destructor. Atomic, because the suite functions read
// it before they hold any service mutex.
std::atomic<StreamService*> g_service{nullptr};

// Returned for a missing service, a bad argument and a stale reference alike, so a caller cannot
// tell these apart by the code.
constexpr A_Err kErrGeneric = PF_Err_BAD_CALLBACK_PARAM;

// Declares s and lock in the caller's own scope, so the mutex is held until the suite function
// returns. The last if has no semicolon because the caller writes it. Use it once, before any
// other work: a second use in the same scope would declare s twice.
#define SERVICE_OR_FAIL(call)                                   \
    StreamService* s = g_service.load();                        \
    if (!s) return kErrGeneric;                                 \
    std::lock_guard<std::recursive_mutex> lock(s->mutex);       \
    if (A_Err injected = s->Enter(call)) return injected

// Also records the plug-in id, and does so before the failure check, so plugin_ids() shows the id
// of a call that is made to fail as well.
#define SERVICE_OR_FAIL_ID(call, id)                            \
    StreamService* s = g_service.load();                        \
    if (!s) return kErrGeneric;                                 \
    std::lock_guard<std::recursive_mutex> lock(s->mutex);       \
    if (A_Err injected = s->Enter(call, id)) return injected

// Value 50 at scale 25 gives 2.0. A null time or a zero scale reads as 0.0 instead of dividing by
// zero.
double SecondsOf(const A_Time* t)
{
    return t && t->scale ? double(t->value) / double(t->scale) : 0.0;
}

// The conversions below switch on this result rather than on the parameter type, so a type moved
// here changes reading and writing together.
AEGP_StreamType StreamTypeOf(PF_ParamType type)
{
    switch (type) {
    case PF_Param_LAYER: return AEGP_StreamType_LAYER_ID;
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP: return AEGP_StreamType_OneD;
    case PF_Param_COLOR: return AEGP_StreamType_COLOR;
    case PF_Param_POINT: return AEGP_StreamType_TwoD_SPATIAL;
    case PF_Param_POINT_3D: return AEGP_StreamType_ThreeD_SPATIAL;
    case PF_Param_ARBITRARY_DATA: return AEGP_StreamType_ARB;
    default: return AEGP_StreamType_NO_DATA;
    }
}

// A parameter value as the stream suites give it: colours as fractions.
AEGP_StreamVal2 ToStreamVal(PF_ParamType type, const ParamValue& v)
{
    AEGP_StreamVal2 out;
    // Clears the whole value first, so bytes that the chosen case does not write read as zero.
    std::memset(&out, 0, sizeof out);
    switch (StreamTypeOf(type)) {
    case AEGP_StreamType_COLOR:
        // Parameters hold the channels on a scale of 255 in the order alpha, red, green, blue; 51
        // becomes 0.2 and 255 becomes 1.0.
        out.color = {v.v[0] / 255.0, v.v[1] / 255.0, v.v[2] / 255.0, v.v[3] / 255.0};
        break;
    case AEGP_StreamType_ThreeD_SPATIAL: out.three_d = {v.v[0], v.v[1], v.v[2]}; break;
    case AEGP_StreamType_ARB: out.arbH = v.arb; break;
    // Rounded to the nearest whole number, not cut, because the id is held as a double: 2.9999
    // gives 3.
    case AEGP_StreamType_LAYER_ID: out.layer_id = A_long(std::lround(v.v[0])); break;
    default: out.one_d = v.v[0]; break;
    }
    return out;
}

// Undoes ToStreamVal. A colour fraction is scaled without rounding, so 0.5 becomes 127.5, and an
// arbitrary-data handle is passed on without copying its record.
ParamValue FromStreamVal(PF_ParamType type, const AEGP_StreamVal2& in)
{
    ParamValue v;
    switch (StreamTypeOf(type)) {
    case AEGP_StreamType_COLOR:
        v.v[0] = in.color.alphaF * 255.0;
        v.v[1] = in.color.redF * 255.0;
        v.v[2] = in.color.greenF * 255.0;
        v.v[3] = in.color.blueF * 255.0;
        break;
    case AEGP_StreamType_ThreeD_SPATIAL:
        v.v[0] = in.three_d.x;
        v.v[1] = in.three_d.y;
        v.v[2] = in.three_d.z;
        break;
    case AEGP_StreamType_ARB: v.arb = in.arbH; break;
    case AEGP_StreamType_LAYER_ID: v.v[0] = in.layer_id; break;
    default: v.v[0] = in.one_d; break;
    }
    return v;
}

// --- The project ---------------------------------------------------------------

// Where the effect sits: the bound project, its composition and layer (either
// may be null).
struct EffectPlace {
    // Null unless a project is bound, which lets callers tell a missing project from an effect
    // that sits on no layer.
    ProjectServices* ps = nullptr;
    Composition* comp = nullptr;
    Layer* layer = nullptr;
};

EffectPlace PlaceOf(StreamService* s)
{
    EffectPlace p;
    if (!s->project || !s->project->project) return p;
    p.ps = s->project;
    Project& project = *p.ps->project;
    // The effect may still point at a composition that has left the project; comp then stays null,
    // and the layer with it.
    if (project.effect().comp && project.Contains(project.effect().comp)) p.comp = project.effect().comp;
    p.layer = p.comp ? project.EffectLayer() : nullptr;
    return p;
}

// A null reference does not match, even when the host's own effect_ref is null too.
bool IsOwnEffect(StreamService* s, PF_ProgPtr effect_ref)
{
    return effect_ref && effect_ref == s->in_data->effect_ref;
}

// A layer stream's value as the stream suites give it: colours as fractions
// (alpha, red, green, blue), points and one-dimensional values as they are.
AEGP_StreamType LayerStreamType(AEGP_LayerStream stream)
{
    switch (stream) {
    case AEGP_LayerStream_POSITION: return AEGP_StreamType_ThreeD_SPATIAL;
    case AEGP_LayerStream_ANCHORPOINT: return AEGP_StreamType_ThreeD_SPATIAL;
    case AEGP_LayerStream_SCALE:
    case AEGP_LayerStream_ORIENTATION: return AEGP_StreamType_ThreeD;
    case AEGP_LayerStream_COLOR: return AEGP_StreamType_COLOR;
    // Any other stream that has a dimension is read as a single number; one without dimensions has
    // no data.
    default: return LayerStreamDimensions(stream) ? AEGP_StreamType_OneD : AEGP_StreamType_NO_DATA;
    }
}

// There is no division by 255 as for parameters: layer streams already hold colour channels as
// fractions, so 0.5 goes out as 0.5.
AEGP_StreamVal2 LayerStreamVal(AEGP_LayerStream stream, const StreamValue& v)
{
    AEGP_StreamVal2 out;
    std::memset(&out, 0, sizeof out);
    switch (LayerStreamType(stream)) {
    case AEGP_StreamType_COLOR: out.color = {v[0], v[1], v[2], v[3]}; break;
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD: out.three_d = {v[0], v[1], v[2]}; break;
    default: out.one_d = v[0]; break;
    }
    return out;
}

// A StreamValue has four numbers, and the places a type does not use are set to zero: an opacity
// of 50 is stored as 50, 0, 0, 0.
StreamValue FromLayerStreamVal(AEGP_LayerStream stream, const AEGP_StreamVal2& in)
{
    StreamValue v;
    switch (LayerStreamType(stream)) {
    case AEGP_StreamType_COLOR: v.v = {in.color.alphaF, in.color.redF, in.color.greenF, in.color.blueF}; break;
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD: v.v = {in.three_d.x, in.three_d.y, in.three_d.z, 0}; break;
    default: v.v = {in.one_d, 0, 0, 0}; break;
    }
    return v;
}

// The host's names of the layer streams, in the user's words and as match names.
const char* LayerStreamName(AEGP_LayerStream stream)
{
    switch (stream) {
    case AEGP_LayerStream_ANCHORPOINT: return "Anchor Point";
    case AEGP_LayerStream_POSITION: return "Position";
    case AEGP_LayerStream_SCALE: return "Scale";
    case AEGP_LayerStream_ROTATION: return "Z Rotation";
    case AEGP_LayerStream_OPACITY: return "Opacity";
    case AEGP_LayerStream_ROTATE_X: return "X Rotation";
    case AEGP_LayerStream_ROTATE_Y: return "Y Rotation";
    case AEGP_LayerStream_ORIENTATION: return "Orientation";
    case AEGP_LayerStream_ZOOM: return "Zoom";
    case AEGP_LayerStream_DEPTH_OF_FIELD: return "Depth of Field";
    case AEGP_LayerStream_FOCUS_DISTANCE: return "Focus Distance";
    case AEGP_LayerStream_APERTURE: return "Aperture";
    case AEGP_LayerStream_BLUR_LEVEL: return "Blur Level";
    case AEGP_LayerStream_INTENSITY: return "Intensity";
    case AEGP_LayerStream_COLOR: return "Color";
    case AEGP_LayerStream_CONE_ANGLE: return "Cone Angle";
    case AEGP_LayerStream_CONE_FEATHER: return "Cone Feather";
    case AEGP_LayerStream_SHADOW_DARKNESS: return "Shadow Darkness";
    case AEGP_LayerStream_SHADOW_DIFFUSION: return "Shadow Diffusion";
    case AEGP_LayerStream_CASTS_SHADOWS: return "Casts Shadows";
    case AEGP_LayerStream_LIGHT_FALLOFF_TYPE: return "Falloff";
    case AEGP_LayerStream_LIGHT_FALLOFF_RADIUS: return "Radius";
    case AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE: return "Falloff Distance";
    // An id outside the table gives an empty name and not null, so the text can be copied without
    // a check.
    default: return "";
    }
}

// Match names are fixed identifiers that plug-ins compare, so they must not be translated or
// tidied. They need not follow the display names: the stream shown as Radius has a match name that
// ends in Start.
const char* LayerStreamMatchName(AEGP_LayerStream stream)
{
    switch (stream) {
    case AEGP_LayerStream_ANCHORPOINT: return "ADBE Anchor Point";
    case AEGP_LayerStream_POSITION: return "ADBE Position";
    case AEGP_LayerStream_SCALE: return "ADBE Scale";
    case AEGP_LayerStream_ROTATION: return "ADBE Rotate Z";
    case AEGP_LayerStream_OPACITY: return "ADBE Opacity";
    case AEGP_LayerStream_ROTATE_X: return "ADBE Rotate X";
    case AEGP_LayerStream_ROTATE_Y: return "ADBE Rotate Y";
    case AEGP_LayerStream_ORIENTATION: return "ADBE Orientation";
    case AEGP_LayerStream_ZOOM: return "ADBE Camera Zoom";
    case AEGP_LayerStream_DEPTH_OF_FIELD: return "ADBE Camera Depth of Field";
    case AEGP_LayerStream_FOCUS_DISTANCE: return "ADBE Camera Focus Distance";
    case AEGP_LayerStream_APERTURE: return "ADBE Camera Aperture";
    case AEGP_LayerStream_BLUR_LEVEL: return "ADBE Camera Blur Level";
    case AEGP_LayerStream_INTENSITY: return "ADBE Light Intensity";
    case AEGP_LayerStream_COLOR: return "ADBE Light Color";
    case AEGP_LayerStream_CONE_ANGLE: return "ADBE Light Cone Angle";
    case AEGP_LayerStream_CONE_FEATHER: return "ADBE Light Cone Feather 2";
    case AEGP_LayerStream_SHADOW_DARKNESS: return "ADBE Light Shadow Darkness";
    case AEGP_LayerStream_SHADOW_DIFFUSION: return "ADBE Light Shadow Diffusion";
    case AEGP_LayerStream_CASTS_SHADOWS: return "ADBE Casts Shadows";
    case AEGP_LayerStream_LIGHT_FALLOFF_TYPE: return "ADBE Light Falloff Type";
    case AEGP_LayerStream_LIGHT_FALLOFF_RADIUS: return "ADBE Light Falloff Start";
    case AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE: return "ADBE Light Falloff Distance";
    default: return "";
    }
}

// A layer stream reference and what it needs, checked: the layer must still
// be in the project. Holds the project's lock while it lives.
struct LayerStreamCall {
    ProjectServices* ps = nullptr;
    // Set only after the constructor's checks have passed, which is what ok() tests; the lock may
    // be held even when it is null.
    Layer* layer = nullptr;
    Composition* comp = nullptr;
    Stream* stream = nullptr;  // null while the stream keeps its default
    AEGP_LayerStream id = AEGP_LayerStream_NONE;
    // A member, so the project's mutex stays locked for as long as the pointers above are in use.
    std::unique_lock<std::mutex> lock;

    // Reports failure by leaving layer null. Group references are refused here; they are checked
    // with LayerRefIsLive instead.
    LayerStreamCall(StreamService* s, const StreamService::StreamRef& r)
    {
        if (!r.layer || r.layer_group != StreamService::kNotAGroup || !s->project || !s->project->project) return;
        ps = s->project;
        // Taken before the first look at the project's layers. The mutex is not recursive, so
        // nothing that locks it again, such as LayerRefIsLive, may be called on this thread while
        // this object lives.
        lock = std::unique_lock<std::mutex>(s->project->mutex);
        // Looks for the stored pointer among the project's layers before anything is read through
        // it, as the layer may have been deleted since the reference was made.
        if (!s->project->project->Contains(r.layer)) return;
        comp = LayerComp(s->project, r.layer);
        if (!comp) return;
        layer = r.layer;
        id = r.layer_stream;
        // Looks without inserting, so merely reading a stream does not give it an entry of its
        // own.
        auto it = layer->streams.find(id);
        if (it != layer->streams.end()) stream = &it->second;
    }
    bool ok() const { return layer != nullptr; }
    // The stream about to change, made from its default when it was never set.
    Stream& Own()
    {
        // Notes the change before the caller writes, so calling Own counts as a change even if the
        // value turns out the same. Use the stream pointer for plain reads.
        NoteLayerChange(ps, layer);
        if (!stream) {
            const StreamValue d = DefaultLayerStreamValue(*comp, *layer, id);
            // The new entry starts from the default the stream had so far, so a caller that sets
            // only an expression does not alter the value.
            stream = &SetLayerStream(layer, id, d[0], d[1], d[2], d[3]);
        }
        return *stream;
    }
    // A time in composition seconds from a time in the given mode.
    double CompSeconds(AEGP_LTimeMode mode, const A_Time& t) const
    {
        // Layer streams keep their keys in composition time, so layer time is moved by the layer's
        // start: 1 s in a layer that starts at 2 s is 3 s.
        return Seconds(t) + (mode == AEGP_LTimeMode_LayerTime ? layer->start_time : 0.0);
    }
};

// --- Layer stream trees --------------------------------------------------------

using StreamRef = StreamService::StreamRef;

// Whether a layer reference (a stream or a group) still names a layer of the project.
bool LayerRefIsLive(StreamService* s, const StreamRef& r)
{
    if (!r.layer || !s->project || !s->project->project) return false;
    std::lock_guard<std::mutex> lock(s->project->mutex);
    // Being in the project is not enough: a layer that belongs to no composition counts as stale
    // too.
    return s->project->project->Contains(r.layer) && LayerComp(s->project, r.layer) != nullptr;
}

bool IsLayerGroup(const StreamRef& r)
{
    // Markers are left out: they have a group kind but no members here, and GetStreamGroupingType
    // reports them as a leaf.
    return r.layer && r.layer_group != StreamService::kNotAGroup && r.layer_group != StreamService::kMarkers;
}

// The members of a layer group, in the host's order; false for a leaf or a stale layer.
bool LayerGroupMembers(StreamService* s, const StreamRef& g, std::vector<StreamRef>* out)
{
    // Cleared first, so a false result leaves an empty list and not the members of an earlier
    // call.
    out->clear();
    if (!IsLayerGroup(g) || !LayerRefIsLive(s, g)) return false;
    Layer* l = g.layer;
    // A subgroup has parameter and node at -1; only its kind tells it from the other groups of the
    // same layer.
    auto group = [&](int kind) { out->push_back({-1, -1, l, AEGP_LayerStream_NONE, kind}); };
    auto streams = [&](std::initializer_list<AEGP_LayerStream> ids) {
        for (AEGP_LayerStream id : ids) {
            // Streams that are not legal for this layer are dropped, so the index of a stream in
            // its group can differ from layer to layer.
            if (LayerStreamIsLegal(*l, id)) out->push_back({-1, -1, l, id});
        }
    };
    switch (g.layer_group) {
    case StreamService::kLayerRoot:
        group(StreamService::kMarkers);
        group(StreamService::kEffects);
        group(StreamService::kTransform);
        // The options groups come last, so the first three members keep their places on any kind
        // of layer: Transform is at index 2 and a camera's options are at 3.
        if (l->kind == LayerKind::Camera) group(StreamService::kCameraOptions);
        if (l->kind == LayerKind::Light) group(StreamService::kLightOptions);
        break;
    case StreamService::kEffects:
        // Only the layer that carries the effect has a member here; another layer gives an empty
        // group, which is a success and not an error.
        if (l == PlaceOf(s).layer) group(StreamService::kEffectInstance);
        break;
    case StreamService::kEffectInstance:
        // Starts at 1 because parameter 0 is the effect's input layer. Member 0 is therefore
        // parameter 1, and five parameters give four members. These are parameter references
        // without a layer, so later calls on them take the parameter path.
        for (int i = 1; i < s->params->count(); ++i) out->push_back({i, -1});
        break;
    case StreamService::kTransform:
        streams({AEGP_LayerStream_ANCHORPOINT, AEGP_LayerStream_POSITION, AEGP_LayerStream_SCALE,
                 AEGP_LayerStream_ORIENTATION, AEGP_LayerStream_ROTATE_X, AEGP_LayerStream_ROTATE_Y,
                 AEGP_LayerStream_ROTATION, AEGP_LayerStream_OPACITY});
        break;
    case StreamService::kCameraOptions:
        streams({AEGP_LayerStream_ZOOM, AEGP_LayerStream_DEPTH_OF_FIELD, AEGP_LayerStream_FOCUS_DISTANCE,
                 AEGP_LayerStream_APERTURE, AEGP_LayerStream_BLUR_LEVEL});
        break;
    case StreamService::kLightOptions:
        streams({AEGP_LayerStream_INTENSITY, AEGP_LayerStream_COLOR, AEGP_LayerStream_CONE_ANGLE,
                 AEGP_LayerStream_CONE_FEATHER, AEGP_LayerStream_CASTS_SHADOWS, AEGP_LayerStream_SHADOW_DARKNESS,
                 AEGP_LayerStream_SHADOW_DIFFUSION, AEGP_LayerStream_LIGHT_FALLOFF_TYPE,
                 AEGP_LayerStream_LIGHT_FALLOFF_RADIUS, AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE});
        break;
    default: return false;
    }
    return true;
}

// Names of the layer groups: in the user's words, and as match names.
const char* LayerGroupName(int kind)
{
    switch (kind) {
    case StreamService::kLayerRoot: return "Layer";
    case StreamService::kMarkers: return "Marker";
    case StreamService::kEffects: return "Effects";
    case StreamService::kEffectInstance: return "Ondravell";
    case StreamService::kTransform: return "Transform";
    case StreamService::kCameraOptions: return "Camera Options";
    case StreamService::kLightOptions: return "Light Options";
    default: return "";
    }
}

// Needs a reference whose layer has been found alive, because the root's name depends on the
// layer's kind.
std::string LayerGroupMatchName(StreamService* s, const StreamRef& r)
{
    switch (r.layer_group) {
    case StreamService::kLayerRoot:
        return r.layer->kind == LayerKind::Camera  ? "ADBE Camera Layer"
               : r.layer->kind == LayerKind::Light ? "ADBE Light Layer"
                                                   : "ADBE AV Layer";
    case StreamService::kMarkers: return "ADBE Marker";
    case StreamService::kEffects: return "ADBE Effect Parade";
    // The effect's own match name comes from the service, not from this table of fixed names.
    case StreamService::kEffectInstance: return s->effect_match_name;
    case StreamService::kTransform: return "ADBE Transform Group";
    case StreamService::kCameraOptions: return "ADBE Camera Options Group";
    case StreamService::kLightOptions: return "ADBE Light Options Group";
    default: return "";
    }
}

// --- PF Interface Suite ------------------------------------------------------

A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH)
{
    SERVICE_OR_FAIL("AEGP_GetEffectLayer");
    if (!layerPH) return kErrGeneric;
    *layerPH = nullptr;
    const EffectPlace p = PlaceOf(s);
    if (!p.ps || !IsOwnEffect(s, effect_ref)) return kErrGeneric;
    *layerPH = ToHandle(p.layer);  // null when the effect sits on no layer
    return A_Err(PF_Err_NONE);
}

// Each call makes a new reference, even for the same effect, and each has to be disposed of on its
// own; give_null_refs makes the call succeed with null instead.
A_Err GetNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effectPH)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewEffectForEffect", plugin_id);
    if (!effectPH || !effect_ref || effect_ref != s->in_data->effect_ref) return kErrGeneric;
    *effectPH = s->give_null_refs ? nullptr : s->NewEffect();
    return A_Err(PF_Err_NONE);
}

// Effect time 24 at scale 24 in a layer that starts at 2 s comes to 3 s of composition time.
// Without a layer the time is handed back unchanged.
A_Err ConvertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale, A_Time* comp_timePT)
{
    SERVICE_OR_FAIL("AEGP_ConvertEffectToCompTime");
    if (!comp_timePT) return kErrGeneric;
    const EffectPlace p = PlaceOf(s);
    // These checks apply only when a project is bound; without one the time passes straight
    // through.
    if (p.ps && (!IsOwnEffect(s, effect_ref) || time_scale == 0)) return kErrGeneric;
    // Effect time is layer time: composition time less the layer's start.
    *comp_timePT = p.layer ? EffectToCompTime(*p.layer, what_time, time_scale) : A_Time{what_time, time_scale};
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectCamera(PF_ProgPtr effect_ref, const A_Time* comp_time, AEGP_LayerH* camera)
{
    SERVICE_OR_FAIL("AEGP_GetEffectCamera");
    // Cleared before the checks, so a refused call does not leave an old handle with the caller.
    if (camera) *camera = nullptr;
    const EffectPlace p = PlaceOf(s);
    if (!p.ps || !camera || !comp_time || !IsOwnEffect(s, effect_ref)) return kErrGeneric;
    // The topmost camera active at the time; none (null) when the composition has none.
    if (p.comp) *camera = ToHandle(const_cast<Layer*>(ActiveCamera(*p.comp, *comp_time)));
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectCameraMatrix(PF_ProgPtr effect_ref, const A_Time* comp_time, A_Matrix4* matrix, A_FpLong* dst_to_plane,
                            A_short* plane_width, A_short* plane_height)
{
    SERVICE_OR_FAIL("AEGP_GetEffectCameraMatrix");
    const EffectPlace p = PlaceOf(s);
    // GetEffectCamera succeeds with null when there is no composition or camera; this call refuses
    // both, and writes its outputs only on success.
    if (!p.ps || !comp_time || !matrix || !IsOwnEffect(s, effect_ref) || !p.comp) return kErrGeneric;
    // Without a camera layer there is no camera to read: the effect keeps its own fixed view.
    const CameraView view = EffectCamera(*p.comp, *comp_time);
    if (!view.layer) return kErrGeneric;
    *matrix = view.matrix;
    if (dst_to_plane) *dst_to_plane = view.zoom;
    // A_short ends at 32767, so a larger plane is capped: 40000 goes out as 32767 and not as the
    // negative number a plain cast would give.
    if (plane_width) *plane_width = A_short(std::min<A_long>(view.plane_width, 32767));
    if (plane_height) *plane_height = A_short(std::min<A_long>(view.plane_height, 32767));
    return A_Err(PF_Err_NONE);
}

// --- Effect Suite ------------------------------------------------------------

// The layer behind a handle and whether the effect instance sits on it.
bool EffectLayerQuery(StreamService* s, AEGP_LayerH layer_h, bool* carries_effect)
{
    const EffectPlace p = PlaceOf(s);
    if (!p.ps) return false;
    std::lock_guard<std::mutex> lock(p.ps->mutex);
    Layer* layer = FromHandle(p.ps, layer_h);
    // False means that the handle names no layer; a valid layer without the effect returns true
    // with carries_effect false.
    if (!layer) return false;
    *carries_effect = layer == p.layer;
    return true;
}

A_Err GetLayerNumEffects(AEGP_LayerH layer, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetLayerNumEffects");
    bool carries = false;
    if (!count || !EffectLayerQuery(s, layer, &carries)) return kErrGeneric;
    *count = carries ? 1 : 0;  // the one effect instance of this host
    return A_Err(PF_Err_NONE);
}

A_Err GetLayerEffectByIndex(AEGP_PluginID plugin_id, AEGP_LayerH layer, A_long index, AEGP_EffectRefH* effectPH)
{
    SERVICE_OR_FAIL_ID("AEGP_GetLayerEffectByIndex", plugin_id);
    if (effectPH) *effectPH = nullptr;
    bool carries = false;
    // The host has one effect instance, so index 0 on the layer that carries it is the only one
    // that resolves.
    if (!effectPH || !EffectLayerQuery(s, layer, &carries) || !carries || index != 0) return kErrGeneric;
    *effectPH = s->give_null_refs ? nullptr : s->NewEffect();
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectFlags(AEGP_EffectRefH effect, A_long* flags)
{
    SERVICE_OR_FAIL("AEGP_GetEffectFlags");
    if (!s->IsLiveEffect(effect) || !flags) return kErrGeneric;
    *flags = 1;  // active
    return A_Err(PF_Err_NONE);
}

// Either output may be null when the caller wants only the other. The union is copied from the
// parameter's definition; no time is given and no keyframe is evaluated.
A_Err GetEffectParamUnionByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                 PF_ParamType* type, PF_ParamDefUnion* u)
{
    SERVICE_OR_FAIL_ID("AEGP_GetEffectParamUnionByIndex", plugin_id);
    const ParamStream* p = s->params->param(index);
    if (!s->IsLiveEffect(effect) || !p) return kErrGeneric;
    if (type) *type = p->def.param_type;
    if (u) *u = p->def.u;
    return A_Err(PF_Err_NONE);
}

A_Err DisposeEffect(AEGP_EffectRefH effect)
{
    SERVICE_OR_FAIL("AEGP_DisposeEffect");
    return s->DisposeEffect(effect);
}

// --- Stream Suite ------------------------------------------------------------

// The effect's own streams hold their keys in effect (layer) time; a time in
// composition time is moved by the effect layer's start.
double EffectSeconds(StreamService* s, AEGP_LTimeMode mode, const A_Time* t)
{
    const EffectPlace p = PlaceOf(s);
    // With the layer starting at 2 s, composition time 5 s becomes 3 s, while layer time 5 s stays
    // 5 s. An effect without a layer has no shift.
    const double shift = mode == AEGP_LTimeMode_CompTime && p.layer ? p.layer->start_time : 0.0;
    return SecondsOf(t) - shift;
}

A_Err IsStreamLegal(AEGP_LayerH layer_h, A_long which, A_Boolean* legal)
{
    SERVICE_OR_FAIL("AEGP_IsStreamLegal");
    if (!legal || !s->project || !s->project->project) return kErrGeneric;
    // The service mutex is already held here and the project mutex comes second; keep this order
    // in new calls, or two threads could wait for each other.
    std::lock_guard<std::mutex> project_lock(s->project->mutex);
    const Layer* layer = FromHandle(s->project, layer_h);
    if (!layer) return kErrGeneric;
    *legal = LayerStreamIsLegal(*layer, which);
    return A_Err(PF_Err_NONE);
}

// An effect parameter gets its answer from ParamStreams, while single layer streams and test nodes
// answer 1.
A_Err CanVaryOverTime(AEGP_StreamRefH stream, A_Boolean* can_vary)
{
    SERVICE_OR_FAIL("AEGP_CanVaryOverTime");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !can_vary) return kErrGeneric;
    if (r->layer) {
        // The temporary holds the project lock only until its statement ends. A layer group fails
        // here too, because LayerStreamCall accepts single streams only.
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        *can_vary = 1;
        return A_Err(PF_Err_NONE);
    }
    *can_vary = r->param >= 0 ? s->params->CanVaryOverTime(r->param) : 1;
    return A_Err(PF_Err_NONE);
}

A_Err GetNewLayerStream(AEGP_PluginID plugin_id, AEGP_LayerH layer_h, A_long which, AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewLayerStream", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    if (!s->project || !s->project->project) return kErrGeneric;
    Layer* layer = nullptr;
    {
        // The lock ends with this block, before NewStream, which touches only the service's own
        // tables. The layer pointer outlives the lock, so later calls check it again.
        std::lock_guard<std::mutex> project_lock(s->project->mutex);
        layer = FromHandle(s->project, layer_h);
        if (!layer || !LayerStreamIsLegal(*layer, which)) return kErrGeneric;
    }
    // With give_null_refs set the call succeeds and still leaves *stream null, so a caller's
    // handling of a null reference can be exercised.
    if (!s->give_null_refs) *stream = s->NewStream({-1, -1, layer, which});
    return A_Err(PF_Err_NONE);
}

// Gives the root of a layer's tree, from which GetNewStreamRefByIndex steps down. No stream id is
// involved, so there is no legality check as in GetNewLayerStream.
A_Err GetNewStreamRefForLayer(AEGP_PluginID plugin_id, AEGP_LayerH layer_h, AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamRefForLayer", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    if (!s->project || !s->project->project) return kErrGeneric;
    Layer* layer = nullptr;
    {
        std::lock_guard<std::mutex> project_lock(s->project->mutex);
        layer = FromHandle(s->project, layer_h);
        if (!layer) return kErrGeneric;
    }
    if (!s->give_null_refs) *stream = s->NewStream({-1, -1, layer, AEGP_LayerStream_NONE, StreamService::kLayerRoot});
    return A_Err(PF_Err_NONE);
}

// The count takes in parameter 0, which the effect instance group leaves out, so the number of
// members there is one less.
A_Err GetEffectNumParamStreams(AEGP_EffectRefH effect, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetEffectNumParamStreams");
    if (!s->IsLiveEffect(effect) || !count) return kErrGeneric;
    *count = s->params->count();
    return A_Err(PF_Err_NONE);
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewEffectStreamByIndex", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    // The index is checked now, because later calls on the reference use the parameter it names
    // without testing it again.
    if (!s->IsLiveEffect(effect) || !s->params->param(index)) return kErrGeneric;
    if (!s->give_null_refs) *stream = s->NewStream({index, -1});
    return A_Err(PF_Err_NONE);
}

A_Err DisposeStream(AEGP_StreamRefH stream)
{
    SERVICE_OR_FAIL("AEGP_DisposeStream");
    return s->DisposeStream(stream);
}

// Picks the name by the kind of reference, asked in a fixed order: layer group, single layer
// stream, effect parameter. A test node has no name and is refused.
A_Err GetStreamName(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean, AEGP_MemHandle* name)
{
    SERVICE_OR_FAIL_ID("AEGP_GetStreamName", plugin_id);
    if (!name) return kErrGeneric;
    *name = nullptr;
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !s->project) return kErrGeneric;  // text goes out in the project's memory handles
    std::string text;
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        text = LayerGroupName(r->layer_group);
    } else if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        text = LayerStreamName(r->layer_stream);
    } else if (r->param >= 0) {
        text = s->params->param(r->param)->def.name;
    } else {
        return kErrGeneric;
    }
    *name = NewUtf16MemHandle(s->project, text);
    return *name ? A_Err(PF_Err_NONE) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err GetStreamType(AEGP_StreamRefH stream, AEGP_StreamType* type)
{
    SERVICE_OR_FAIL("AEGP_GetStreamType");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !type) return kErrGeneric;
    // Groups, markers included, go first: they also have a layer set, but LayerStreamCall would
    // refuse them.
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        *type = AEGP_StreamType_NO_DATA;
        return A_Err(PF_Err_NONE);
    }
    if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        *type = LayerStreamType(r->layer_stream);
        return A_Err(PF_Err_NONE);
    }
    *type = r->param >= 0 ? StreamTypeOf(s->params->param(r->param)->def.param_type) : AEGP_StreamType_NO_DATA;
    return A_Err(PF_Err_NONE);
}

// Fills the caller's struct and notes its address, so the caller owes one AEGP_DisposeStreamValue
// for it. Layer streams are evaluated in composition time and parameters in effect time. A test
// node holds no value and is refused.
A_Err GetNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* time,
                        A_Boolean, AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value || !time) return kErrGeneric;
    if (r->layer) {
        // An expression's value is the stream's own: the host never runs it.
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        const double t = c.CompSeconds(mode, *time);
        // A null c.stream means the stream was never set, so its default is worked out from the
        // composition and the layer.
        const StreamValue v = c.stream ? EvaluateStream(*c.stream, t) : DefaultLayerStreamValue(*c.comp, *c.layer, c.id);
        value->streamH = stream;
        value->val = LayerStreamVal(c.id, v);
        s->NoteValue(value, true, nullptr);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    // An expression's value is the stream's own.
    const ParamStream* p = s->params->param(r->param);
    ParamValue v = s->params->ValueAt(r->param, EffectSeconds(s, mode, time));
    value->streamH = stream;
    value->val = ToStreamVal(p->def.param_type, v);
    // An arbitrary-data value owns a copy of the record until it is disposed of.
    PF_Handle copy = p->def.param_type == PF_Param_ARBITRARY_DATA ? s->params->CopyRecord(v.arb) : nullptr;
    // ToStreamVal put the parameter's own record handle in val; the copy replaces it, so that
    // disposing of the value frees the copy and not the parameter's record.
    if (copy) value->val.arbH = copy;
    s->NoteValue(value, true, copy);
    return A_Err(PF_Err_NONE);
}

// The value is known by the address of the struct that was filled, so the caller must pass that
// same struct; a copy of it is refused, and so is a second dispose.
A_Err DisposeStreamValue(AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL("AEGP_DisposeStreamValue");
    if (!value || !s->IsLiveValue(value)) return kErrGeneric;
    s->NoteValue(value, false);
    return A_Err(PF_Err_NONE);
}

A_Err SetStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_SetStreamValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        // A keyframed stream changes through its keyframes.
        if (c.stream && !c.stream->keys.empty()) return kErrGeneric;
        // Own gives the stream an entry if it had none, so the first write is what ends its use of
        // the default.
        c.Own().constant = FromLayerStreamVal(c.id, value->val);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    return s->params->SetValue(r->param, FromStreamVal(p->def.param_type, value->val)) ? A_Err(PF_Err_NONE)
                                                                                       : kErrGeneric;
}

A_Err IsStreamTimevarying(AEGP_StreamRefH stream, A_Boolean* varying)
{
    SERVICE_OR_FAIL("AEGP_IsStreamTimevarying");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !varying) return kErrGeneric;
    // Markers are the one group kind that answers here. The other layer groups fall into the next
    // branch, where LayerStreamCall refuses them.
    if (r->layer && r->layer_group == StreamService::kMarkers) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        *varying = 0;  // this host keeps no markers
        return A_Err(PF_Err_NONE);
    }
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *varying = c.stream && (StreamIsTimeVarying(*c.stream) ||
                                (c.stream->expression_enabled && !c.stream->expression.empty()));
    } else if (r->param >= 0) {
        *varying = s->params->IsTimeVarying(r->param);
    } else {
        const StreamService::Node* n = s->NodeOf(r->node);
        // A group node has no time variation of its own, so only a leaf node answers.
        if (!n || n->is_group) return kErrGeneric;
        *varying = n->time_varying;
    }
    return A_Err(PF_Err_NONE);
}

// For a layer stream, enabled also needs a text that is not empty; for a parameter the stored flag
// is returned as it is.
A_Err GetExpressionState(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean* enabled)
{
    SERVICE_OR_FAIL_ID("AEGP_GetExpressionState", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !enabled) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *enabled = c.stream && c.stream->expression_enabled && !c.stream->expression.empty();
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    *enabled = s->params->param(r->param)->expression_enabled;
    return A_Err(PF_Err_NONE);
}

A_Err SetExpressionState(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean enabled)
{
    SERVICE_OR_FAIL_ID("AEGP_SetExpressionState", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        Stream& st = c.Own();
        // An empty expression cannot be enabled: asking for it leaves the state off and the call
        // still succeeds.
        st.expression_enabled = enabled != 0 && !st.expression.empty();
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    // The stored text is sent back unchanged, because ParamStreams sets the text and its state
    // together.
    return s->params->SetExpression(r->param, p->expression, enabled != 0) ? A_Err(PF_Err_NONE) : kErrGeneric;
}

A_Err GetExpression(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_MemHandle* text)
{
    SERVICE_OR_FAIL_ID("AEGP_GetExpression", plugin_id);
    if (!text) return kErrGeneric;
    *text = nullptr;
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !s->project) return kErrGeneric;  // text goes out in the project's memory handles
    std::string expression;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        // A stream still at its default has no expression, and the caller gets an empty string,
        // not an error.
        if (c.stream) expression = c.stream->expression;
    } else if (r->param >= 0) {
        expression = s->params->param(r->param)->expression;
    } else {
        return kErrGeneric;
    }
    *text = NewUtf16MemHandle(s->project, expression);
    return *text ? A_Err(PF_Err_NONE) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err SetExpression(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, const A_u_short* text)
{
    SERVICE_OR_FAIL_ID("AEGP_SetExpression", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !text) return kErrGeneric;
    const std::string utf8 = Utf16ToUtf8(text);
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        Stream& st = c.Own();
        // A new expression is enabled; a changed one keeps its state.
        st.expression_enabled = !utf8.empty() && (st.expression_enabled || st.expression.empty());
        // Assigned after the state, which is worked out from the old text. Empty before and text
        // now turns it on, a disabled text replaced by another stays off, and an empty new text
        // turns it off.
        st.expression = utf8;
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    // A parameter without an expression passes true, and one that has an expression passes its
    // present state.
    return s->params->SetExpression(r->param, utf8, p->expression_enabled || p->expression.empty())
               ? A_Err(PF_Err_NONE)
               : kErrGeneric;
}

// --- Dynamic Stream Suite ----------------------------------------------------

A_Err GetStreamGroupingType(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type);
A_Err GetNumStreamsInGroup(AEGP_StreamRefH stream, A_long* count);
A_Err GetNewStreamRefByIndex(AEGP_PluginID plugin_id, AEGP_StreamRefH group, A_long index, AEGP_StreamRefH* out);

A_Err GetDynamicStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags)
{
    SERVICE_OR_FAIL("AEGP_GetDynamicStreamFlags");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !flags) return kErrGeneric;
    *flags = 0;
    // Layer streams and groups report no flags; the check is there so that a stale reference still
    // fails.
    if (r->layer) return LayerRefIsLive(s, *r) ? A_Err(PF_Err_NONE) : kErrGeneric;
    if (r->param >= 0) *flags = s->params->DynamicFlags(r->param);
    return A_Err(PF_Err_NONE);
}

// The hidden flag of an effect parameter is the one that can be changed. Another flag succeeds
// without effect, and a layer or test node reference is refused.
A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean, A_Boolean set)
{
    SERVICE_OR_FAIL("AEGP_SetDynamicStreamFlag");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || r->param < 0) return kErrGeneric;
    if (flag == AEGP_DynStreamFlag_HIDDEN) s->params->SetHidden(r->param, set != 0);
    return A_Err(PF_Err_NONE);
}

A_Err GetMatchName(AEGP_StreamRefH stream, A_char* name)
{
    SERVICE_OR_FAIL("AEGP_GetMatchName");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !name) return kErrGeneric;
    // The caller's buffer must have room for 40 bytes, as they are cleared in full; snprintf then
    // keeps at most 39 characters and a closing zero.
    std::memset(name, 0, 40);
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        std::snprintf(name, 40, "%s", LayerGroupMatchName(s, *r).c_str());
    } else if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        std::snprintf(name, 40, "%s", LayerStreamMatchName(r->layer_stream));
    } else if (r->param >= 0) {
        // The number is padded to four digits, so parameter 7 ends in 0007. A test node matches no
        // branch and keeps the empty name, with success.
        std::snprintf(name, 40, "TALO Ondravell-%04d", int(r->param));
    }
    return A_Err(PF_Err_NONE);
}

// --- Keyframe Suite ----------------------------------------------------------

A_Err GetStreamNumKFs(AEGP_StreamRefH stream, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetStreamNumKFs");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !count) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *count = c.stream ? A_long(c.stream->keys.size()) : 0;
        return A_Err(PF_Err_NONE);
    }
    // A test node has no keys and counts 0. For a parameter, -1 says that it cannot vary at all,
    // while 0 says that it could have keys but has none.
    if (r->param < 0) {
        *count = 0;
        return A_Err(PF_Err_NONE);
    }
    *count = s->params->CanVaryOverTime(r->param) ? A_long(s->params->param(r->param)->keys.size()) : -1;
    return A_Err(PF_Err_NONE);
}

A_Err GetKeyframeTime(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, AEGP_LTimeMode mode, A_Time* time)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeTime");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !time) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        double t = c.stream->keys[size_t(key)].time;
        // Layer keys are in composition time: a key at 5 s in a layer that starts at 2 s is at 3 s
        // of layer time.
        if (mode == AEGP_LTimeMode_LayerTime) t -= c.layer->start_time;
        *time = SecondsToTime(t, c.comp->time_scale);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    *time = A_Time{p->keys[key].time, p->keys[key].scale};
    const EffectPlace place = PlaceOf(s);
    // Parameter keys are held the other way round, in effect time, so here composition time is the
    // mode that needs the move: with a start of 2 s, a key at 3 s reads 5 s.
    if (mode == AEGP_LTimeMode_CompTime && place.layer) {
        *time = EffectToCompTime(*place.layer, time->value, time->scale);
    }
    return A_Err(PF_Err_NONE);
}

// The new key takes the value the stream already has at that time, read before the key goes in. A
// caller that wants another value sets it afterwards with SetKeyframeValue, using the index
// returned in key, which may be null if not wanted.
A_Err InsertKeyframe(AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* time, AEGP_KeyframeIndex* key)
{
    SERVICE_OR_FAIL("AEGP_InsertKeyframe");
    StreamService::StreamRef* r = s->Stream(stream);
    // A zero scale is refused because the search for the new parameter key divides by the key's
    // scale.
    if (!r || !time || time->scale == 0) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        const double t = c.CompSeconds(mode, *time);
        Stream& st = c.Own();
        AddKeyframe(&st, t, EvaluateStream(st, t));
        if (key) {
            *key = 0;
            for (size_t i = 0; i < st.keys.size(); ++i) {
                // The index is found by searching for the time afterwards. Exact comparison is
                // meant: t is the same double that was passed to AddKeyframe.
                if (st.keys[i].time == t) *key = A_long(i);
            }
        }
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const double seconds = EffectSeconds(s, mode, time);
    A_Time at = *time;
    // Parameter keys are stored as a value and a scale, so the shifted time is turned back at the
    // caller's scale: 120 at scale 24, less a start of 2 s, is 72 at scale 24. Layer time is kept
    // exactly as given.
    if (mode == AEGP_LTimeMode_CompTime) at = SecondsToTime(seconds, time->scale);
    const ParamValue v = s->params->ValueAt(r->param, seconds);
    if (!s->params->AddKeyframe(r->param, at.value, at.scale, v)) return kErrGeneric;
    if (key) {
        const ParamStream* p = s->params->param(r->param);
        *key = 0;
        for (A_long i = 0; i < A_long(p->keys.size()); ++i) {
            // Compares seconds and not the stored pairs, because the same time can be written at
            // another scale: 1 at scale 2 and 12 at scale 24 are both 0.5.
            if (double(p->keys[i].time) / p->keys[i].scale == SecondsOf(&at)) *key = i;
        }
    }
    return A_Err(PF_Err_NONE);
}

A_Err DeleteKeyframe(AEGP_StreamRefH stream, AEGP_KeyframeIndex key)
{
    SERVICE_OR_FAIL("AEGP_DeleteKeyframe");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        NoteLayerChange(c.ps, c.layer);
        // Recorded once the index has been checked. The parameter branch records before it asks
        // ParamStreams, so deleted_keys() also shows an index that was refused there.
        s->NoteDeleted(key);
        // The stream keeps the value it had at the last remaining key.
        if (c.stream->keys.size() == 1) c.stream->constant = c.stream->keys[0].value;
        // The erase must follow the copy above, or there would be no key left to take the value
        // from.
        c.stream->keys.erase(c.stream->keys.begin() + key);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    s->NoteDeleted(key);
    return s->params->DeleteKeyframe(r->param, key) ? A_Err(PF_Err_NONE) : kErrGeneric;
}

// Reads the key's own value, so no time or expression is involved. The struct is noted as in
// GetNewStreamValue and must be disposed of in the same way.
A_Err GetNewKeyframeValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_KeyframeIndex key,
                          AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewKeyframeValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        value->streamH = stream;
        value->val = LayerStreamVal(c.id, c.stream->keys[size_t(key)].value);
        s->NoteValue(value, true, nullptr);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    value->streamH = stream;
    value->val = ToStreamVal(p->def.param_type, p->keys[key].value);
    PF_Handle copy =
        p->def.param_type == PF_Param_ARBITRARY_DATA ? s->params->CopyRecord(p->keys[key].value.arb) : nullptr;
    // The value gets its own record, so it stays readable even if the key is changed or deleted
    // before the value is disposed of.
    if (copy) value->val.arbH = copy;
    s->NoteValue(value, true, copy);
    return A_Err(PF_Err_NONE);
}

A_Err SetKeyframeValue(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, const AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL("AEGP_SetKeyframeValue");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        NoteLayerChange(c.ps, c.layer);
        c.stream->keys[size_t(key)].value = FromLayerStreamVal(c.id, value->val);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    // A copy and not a reference, because AddKeyframe works on the same parameter's keys while k
    // is still needed.
    const ParamKeyframe k = p->keys[key];
    // The new value goes in as a key at the old key's time and scale, with the hold flag passed
    // along so that a hold key stays one.
    return s->params->AddKeyframe(r->param, k.time, k.scale, FromStreamVal(p->def.param_type, value->val), k.hold)
               ? A_Err(PF_Err_NONE)
               : kErrGeneric;
}

// Even a position with three numbers has one temporal dimension here, which is why
// GetKeyframeTemporalEase accepts dimension 0 only.
A_Err GetStreamTemporalDimensionality(AEGP_StreamRefH stream, A_short* dims)
{
    SERVICE_OR_FAIL("AEGP_GetStreamTemporalDimensionality");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !dims) return kErrGeneric;
    *dims = 1;
    return A_Err(PF_Err_NONE);
}

// Whether keyframe `key` of the stream holds its value until the next one;
// false when the stream has no such keyframe.
bool FindKeyframe(StreamService* s, AEGP_StreamRefH stream, AEGP_KeyframeIndex key, bool* hold)
{
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || key < 0) return false;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        // A stream still at its default has no keys, so any index fails.
        if (!c.ok() || !c.stream || key >= A_long(c.stream->keys.size())) return false;
        *hold = c.stream->keys[size_t(key)].interpolation == Interpolation::Hold;
        return true;
    }
    if (r->param < 0) return false;
    const ParamStream* p = s->params->param(r->param);
    if (key >= A_long(p->keys.size())) return false;
    *hold = p->keys[size_t(key)].hold;
    return true;
}

A_Err GetKeyframeInterpolation(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, AEGP_KeyframeInterpolationType* in,
                               AEGP_KeyframeInterpolationType* out)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeInterpolation");
    bool hold = false;
    if (!FindKeyframe(s, stream, key, &hold)) return kErrGeneric;
    // Streams here move linearly into every key; a hold key keeps its value on the way out.
    if (in) *in = AEGP_KeyInterp_LINEAR;
    if (out) *out = hold ? AEGP_KeyInterp_HOLD : AEGP_KeyInterp_LINEAR;
    return A_Err(PF_Err_NONE);
}

A_Err GetKeyframeTemporalEase(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, A_long dimension, AEGP_KeyframeEase* in,
                              AEGP_KeyframeEase* out)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeTemporalEase");
    // FindKeyframe is called for its check that the key exists; hold does not affect the ease.
    bool hold = false;
    // Every stream here has one temporal dimension.
    if (!FindKeyframe(s, stream, key, &hold) || dimension != 0) return kErrGeneric;
    // Linear keys: no speed of their own and the host's default influence of one sixth.
    const AEGP_KeyframeEase ease{0.0, 100.0 / 6.0};
    if (in) *in = ease;
    if (out) *out = ease;
    return A_Err(PF_Err_NONE);
}

// In this table and those below, the entries stand in the order of the suite struct's members; a
// function moved to another place would be called under the wrong name.
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {GetEffectLayer, GetNewEffectForEffect, ConvertEffectToCompTime,
                                                  GetEffectCamera, GetEffectCameraMatrix};
const AEGP_EffectSuite4 kEffectSuite = {GetLayerNumEffects, GetLayerEffectByIndex, GetEffectFlags,
                                        GetEffectParamUnionByIndex, DisposeEffect};
const AEGP_StreamSuite10 kStreamSuite = {
    IsStreamLegal,       CanVaryOverTime,     GetNewLayerStream, GetEffectNumParamStreams, GetNewEffectStreamByIndex,
    DisposeStream,       GetStreamName,       GetStreamType,     GetNewStreamValue,        DisposeStreamValue,
    SetStreamValue,      IsStreamTimevarying, GetExpressionState, SetExpressionState,      GetExpression,
    SetExpression};
// Three of these functions are defined further down, which is why they are declared ahead of this
// table.
const AEGP_DynamicStreamSuite5 kDynamicStreamSuite = {GetStreamGroupingType,  GetNumStreamsInGroup,
                                                      GetDynamicStreamFlags,  SetDynamicStreamFlag,
                                                      GetNewStreamRefByIndex, GetMatchName,
                                                      GetNewStreamRefForLayer};
const AEGP_KeyframeSuite5 kKeyframeSuite = {GetStreamNumKFs,     GetKeyframeTime,  InsertKeyframe,
                                            DeleteKeyframe,      GetNewKeyframeValue, SetKeyframeValue,
                                            GetStreamTemporalDimensionality, GetKeyframeInterpolation,
                                            GetKeyframeTemporalEase};

A_Err GetStreamGroupingType(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type)
{
    SERVICE_OR_FAIL("AEGP_GetStreamGroupingType");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !type) return kErrGeneric;
    if (r->layer) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        // The list of effects and the effect's parameters are reached by index, so they are
        // indexed groups; the transform, options and root groups are named ones.
        const bool indexed = r->layer_group == StreamService::kEffects || r->layer_group == StreamService::kEffectInstance;
        *type = !IsLayerGroup(*r) ? AEGP_StreamGroupingType_LEAF
                : indexed         ? AEGP_StreamGroupingType_INDEXED_GROUP
                                  : AEGP_StreamGroupingType_NAMED_GROUP;
        return A_Err(PF_Err_NONE);
    }
    // The effect's parameter streams are leaves.
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    *type = n && n->is_group ? AEGP_StreamGroupingType_INDEXED_GROUP : AEGP_StreamGroupingType_LEAF;
    return A_Err(PF_Err_NONE);
}

// Asking a leaf for its count is an error, not 0; an empty group, such as Effects on a layer
// without the effect, gives 0.
A_Err GetNumStreamsInGroup(AEGP_StreamRefH stream, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetNumStreamsInGroup");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !count) return kErrGeneric;
    if (r->layer) {
        std::vector<StreamRef> members;
        if (!LayerGroupMembers(s, *r, &members)) return kErrGeneric;
        *count = A_long(members.size());
        return A_Err(PF_Err_NONE);
    }
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    if (!n || !n->is_group) return kErrGeneric;
    *count = A_long(n->members.size());
    return A_Err(PF_Err_NONE);
}

// The index refers to the member list as it is built at this moment. The reference made from it
// names the member itself, so it does not shift when the list changes later.
A_Err GetNewStreamRefByIndex(AEGP_PluginID plugin_id, AEGP_StreamRefH group, A_long index, AEGP_StreamRefH* out)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamRefByIndex", plugin_id);
    StreamService::StreamRef* r = s->Stream(group);
    if (!r || !out) return kErrGeneric;
    *out = nullptr;
    if (r->layer) {
        std::vector<StreamRef> members;
        if (!LayerGroupMembers(s, *r, &members) || index < 0 || index >= A_long(members.size())) return kErrGeneric;
        if (!s->give_null_refs) *out = s->NewStream(members[size_t(index)]);
        return A_Err(PF_Err_NONE);
    }
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    if (!n || !n->is_group || index < 0 || index >= A_long(n->members.size())) return kErrGeneric;
    // The member is a node number, so a group can hold other groups.
    if (!s->give_null_refs) *out = s->NewStream({-1, n->members[size_t(index)]});
    return A_Err(PF_Err_NONE);
}

}  // namespace

// The newest service becomes the bound one, even if an older one is still alive. Both pointers are
// kept, not owned, and params must outlive the service because the destructor still calls it.
StreamService::StreamService(ParamStreams* p, PF_InData* in) : params(p), in_data(in)
{
    g_service.store(this);
}

StreamService::~StreamService()
{
    StreamService* self = this;
    // Unbinds only if this service is still the bound one: when B was built after A, destroying A
    // leaves B in place.
    g_service.compare_exchange_strong(self, nullptr);
    // Frees the references that were not given back. The cast is needed because the tokens were
    // made with new char, and deleting a void pointer is undefined.
    for (auto& [token, ref] : streams_) delete static_cast<char*>(token);
    for (void* token : effects_) delete static_cast<char*>(token);
    // Only the record copies are freed; the value structs belong to the callers that passed them
    // in.
    for (auto& [value, owned] : values_) params->DisposeRecord(owned);
}

const AEGP_PFInterfaceSuite1* StreamService::pf_interface_suite() const { return &kPFInterfaceSuite; }
const AEGP_EffectSuite4* StreamService::effect_suite() const { return &kEffectSuite; }
const AEGP_StreamSuite10* StreamService::stream_suite() const { return &kStreamSuite; }
const AEGP_DynamicStreamSuite5* StreamService::dynamic_stream_suite() const { return &kDynamicStreamSuite; }
const AEGP_KeyframeSuite5* StreamService::keyframe_suite() const { return &kKeyframeSuite; }

// The chosen error is returned on each call of that name until PF_Err_NONE clears it.
void StreamService::FailCall(const std::string& call, A_Err err)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (err == PF_Err_NONE) failing_.erase(call);
    else failing_[call] = err;
}

// The returned number is the node's index in nodes_, to which nodes are only appended here: the
// first node is 0, the next 1.
int StreamService::NewLeafNode(bool time_varying)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Node n;
    n.time_varying = time_varying;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
}

// Members are numbers returned by NewLeafNode or NewGroupNode; they are stored as given, without a
// check.
int StreamService::NewGroupNode(const std::vector<int>& members)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Node n;
    n.is_group = true;
    n.members = members;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
}

// Null for a number with no node, including the -1 that a layer or parameter reference carries.
const StreamService::Node* StreamService::NodeOf(int node) const
{
    return node >= 0 && node < int(nodes_.size()) ? &nodes_[size_t(node)] : nullptr;
}

// Works outside a suite call, so it takes the mutex itself and is not counted. Each call makes
// another reference to the node.
AEGP_StreamRefH StreamService::RefForNode(int node)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return NodeOf(node) ? NewStream({-1, node}) : nullptr;
}

int StreamService::LiveEffects() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int(effects_.size());
}

int StreamService::LiveStreams() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int(streams_.size());
}

int StreamService::LiveValues() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int(values_.size());
}

// Calls are counted under their suite names, such as AEGP_DisposeStream. A name not seen gives 0
// and adds no entry.
int StreamService::Calls(const std::string& call) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
}

int StreamService::TotalCalls() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int n = 0;
    for (const auto& [name, count] : calls_) n += count;
    return n;
}

int StreamService::BadRefs() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return bad_refs_;
}

std::vector<AEGP_PluginID> StreamService::plugin_ids() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return plugin_ids_;
}

std::vector<A_long> StreamService::deleted_keys() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleted_keys_;
}

// Clears the counters only: references, values and injected failures stay as they are.
void StreamService::ResetCounts()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    calls_.clear();
    plugin_ids_.clear();
    deleted_keys_.clear();
    bad_refs_ = 0;
}

A_Err StreamService::Enter(const char* call)
{
    // Counted before the failure checks, so a call that is made to fail still counts. The caller
    // must hold the mutex, as the macros do.
    ++calls_[call];
    auto it = failing_.find(call);
    // A failure set with FailCall on this service wins; the project's injector is asked only when
    // there is none for this name.
    if (it != failing_.end()) return it->second;
    // The host's failure injection by call name reaches these calls too.
    if (project && project->failures) return project->failures->Check(call);
    return A_Err(PF_Err_NONE);
}

A_Err StreamService::Enter(const char* call, AEGP_PluginID plugin_id)
{
    plugin_ids_.push_back(plugin_id);
    return Enter(call);
}

bool StreamService::IsLiveEffect(AEGP_EffectRefH effect) const
{
    return effect && effects_.count(effect) != 0;
}

// Counts an unknown or disposed handle in bad_refs_. The result points at the stored reference, so
// it is good only until that stream is disposed of.
StreamService::StreamRef* StreamService::Stream(AEGP_StreamRefH stream)
{
    auto it = streams_.find(stream);
    if (it == streams_.end()) {
        ++bad_refs_;
        return nullptr;
    }
    return &it->second;
}

AEGP_EffectRefH StreamService::NewEffect()
{
    // The one-byte allocation serves only for its address, which differs from that of any other
    // live token.
    void* token = new char(0);
    effects_.insert(token);
    return static_cast<AEGP_EffectRefH>(token);
}

A_Err StreamService::DisposeEffect(AEGP_EffectRefH effect)
{
    auto it = effects_.find(effect);
    // Looked up before anything is freed, so an unknown handle is counted and refused, not
    // deleted.
    if (!effect || it == effects_.end()) {
        ++bad_refs_;
        return kErrGeneric;
    }
    delete static_cast<char*>(*it);
    effects_.erase(it);
    return A_Err(PF_Err_NONE);
}

// Keeps a copy of the reference, but its layer is a bare pointer that does not keep the layer
// alive, so users of it check the project first.
AEGP_StreamRefH StreamService::NewStream(const StreamRef& ref)
{
    void* token = new char(0);
    streams_[token] = ref;
    return static_cast<AEGP_StreamRefH>(token);
}

A_Err StreamService::DisposeStream(AEGP_StreamRefH stream)
{
    auto it = streams_.find(stream);
    if (!stream || it == streams_.end()) {
        ++bad_refs_;
        return kErrGeneric;
    }
    // The token must be deleted before the erase, which ends the life of the iterator it is read
    // from.
    delete static_cast<char*>(it->first);
    streams_.erase(it);
    return A_Err(PF_Err_NONE);
}

// Values are keyed by the address of the caller's struct. With live set, owned is the record copy
// to free later, or null when the value has none; without it the copy is freed and the entry
// dropped, and an address that was not noted is ignored.
void StreamService::NoteValue(AEGP_StreamValue2* value, bool live, PF_Handle owned)
{
    if (live) {
        values_[value] = owned;
        return;
    }
    auto it = values_.find(value);
    if (it == values_.end()) return;
    params->DisposeRecord(it->second);
    values_.erase(it);
}

bool StreamService::IsLiveValue(const AEGP_StreamValue2* value) const
{
    return values_.count(value) != 0;
}

// Keeps the index as it was passed; after a deletion, the keys behind it move down by one, so
// repeated deletes of key 0 are recorded as 0, 0, 0.
void StreamService::NoteDeleted(A_long key)
{
    deleted_keys_.push_back(key);
}

}  // namespace headless
