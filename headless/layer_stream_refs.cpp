// The layers' own streams and stream trees (see layer_stream_refs.h).
#include "headless/layer_stream_refs.h"

#include <cstring>

namespace headless {


// A layer stream's value as the stream suites give it: colours as fractions
// (alpha, red, green, blue), points and one-dimensional values as they are.
AEGP_StreamType LayerStreamType(AEGP_LayerStream stream)
{
    // LayerStreamVal and FromLayerStreamVal both switch on this type to choose the member they
    // fill or read, so a stream moved to another type here changes in both directions at once.
    switch (stream) {
    case AEGP_LayerStream_POSITION: return AEGP_StreamType_ThreeD_SPATIAL;
    case AEGP_LayerStream_ANCHORPOINT: return AEGP_StreamType_ThreeD_SPATIAL;
    case AEGP_LayerStream_SCALE:
    case AEGP_LayerStream_ORIENTATION: return AEGP_StreamType_ThreeD;
    case AEGP_LayerStream_COLOR: return AEGP_StreamType_COLOR;
    // Streams not listed above, such as rotation and opacity, are single numbers as long as
    // LayerStreamDimensions gives them a count. A count of zero marks an id that carries no value.
    default: return LayerStreamDimensions(stream) ? AEGP_StreamType_OneD : AEGP_StreamType_NO_DATA;
    }
}

// Only the member that belongs to the stream's type is filled. A position of (10, 20, 0) goes to
// three_d and its fourth number is dropped, while an opacity of 40 goes to one_d alone.
AEGP_StreamVal2 LayerStreamVal(AEGP_LayerStream stream, const StreamValue& v)
{
    AEGP_StreamVal2 out;
    // Zeroed first, so that bytes the chosen member does not cover never reach the caller with
    // leftover stack contents.
    std::memset(&out, 0, sizeof out);
    switch (LayerStreamType(stream)) {
    case AEGP_StreamType_COLOR: out.color = {v[0], v[1], v[2], v[3]}; break;
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD: out.three_d = {v[0], v[1], v[2]}; break;
    default: out.one_d = v[0]; break;
    }
    return out;
}

// The inverse of LayerStreamVal. Numbers the type does not have become 0: a scale of (50, 60, 100)
// is stored as {50, 60, 100, 0} and a one-dimensional 40 as {40, 0, 0, 0}.
StreamValue FromLayerStreamVal(AEGP_LayerStream stream, const AEGP_StreamVal2& in)
{
    StreamValue v;
    switch (LayerStreamType(stream)) {
    // Alpha comes first in the stored order, the same order in which LayerStreamVal fills the
    // colour.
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
    // The name depends on the stream alone, not on the layer, so ROTATION reads "Z Rotation" on a
    // 2-D layer too. An id without a case gives an empty string rather than null, so a caller can
    // build a string from the result.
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
    default: return "";
    }
}

// Match names cannot be derived from the names above: "Radius" goes with "ADBE Light Falloff
// Start". A stream added to one switch therefore needs its own case in the other.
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

// Whether a layer reference (a stream or a group) still names a layer of the project.
bool LayerRefIsLive(StreamService* s, const StreamRef& r)
{
    // Without a project there is nothing to look the layer up in, so the reference counts as
    // stale.
    if (!r.layer || !s->project || !s->project->project) return false;
    // The mutex is not recursive and a LayerStreamCall holds it for as long as it lives, so this
    // must not be called while the same thread has such a call open.
    std::lock_guard<std::mutex> lock(s->project->mutex);
    return s->project->project->Contains(r.layer) && LayerComp(s->project, r.layer) != nullptr;
}

bool IsLayerGroup(const StreamRef& r)
{
    // Markers are listed as a member of the layer's root but count as a leaf: they have no members
    // of their own, and LayerGroupMembers answers false for them.
    return r.layer && r.layer_group != StreamService::kNotAGroup && r.layer_group != StreamService::kMarkers;
}

// The members of a layer group, in the host's order; false for a leaf or a stale layer.
bool LayerGroupMembers(StreamService* s, const StreamRef& g, std::vector<StreamRef>* out)
{
    // Cleared before the checks, so a false result comes with an empty list, not the members of an
    // earlier call.
    out->clear();
    // The check for a live layer has to come before the switch, which reads the layer's kind and
    // streams.
    if (!IsLayerGroup(g) || !LayerRefIsLive(s, g)) return false;
    Layer* l = g.layer;
    // A group entry names its kind and no stream; the entries made by the next helper name a
    // stream and leave the kind at its default.
    auto group = [&](int kind) { out->push_back({-1, -1, l, AEGP_LayerStream_NONE, kind}); };
    auto streams = [&](std::initializer_list<AEGP_LayerStream> ids) {
        for (AEGP_LayerStream id : ids) {
            // The lists below are the fullest sets, and streams the layer cannot have are left
            // out. A member's index thus depends on the layer: X rotation is at 4 in the transform
            // group, but at 3 where orientation is not legal.
            if (LayerStreamIsLegal(*l, id)) out->push_back({-1, -1, l, id});
        }
    };
    switch (g.layer_group) {
    // Markers, effects and transform hold indices 0 to 2 on every layer. A camera or light layer
    // has its options at index 3, so it has four members where other layers have three.
    case StreamService::kLayerRoot:
        group(StreamService::kMarkers);
        group(StreamService::kEffects);
        group(StreamService::kTransform);
        if (l->kind == LayerKind::Camera) group(StreamService::kCameraOptions);
        if (l->kind == LayerKind::Light) group(StreamService::kLightOptions);
        break;
    case StreamService::kEffects:
        // Only the layer that PlaceOf gives has an effect instance. On another layer the effects
        // group is still valid: the list is empty and the result true.
        if (l == PlaceOf(s).layer) group(StreamService::kEffectInstance);
        break;
    case StreamService::kEffectInstance:
        // Parameter 0 is the effect's input layer, not a stream to list, so a count of 4 gives
        // parameters 1, 2 and 3. These references carry a parameter index and no layer.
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

// Returns a string by value because one of the names, the effect's, comes from the services and is
// not a literal.
std::string LayerGroupMatchName(StreamService* s, const StreamRef& r)
{
    switch (r.layer_group) {
    case StreamService::kLayerRoot:
        // Only the root's name depends on the layer, by its kind. The layer is read here, so the
        // reference must be a live one.
        return r.layer->kind == LayerKind::Camera  ? "ADBE Camera Layer"
               : r.layer->kind == LayerKind::Light ? "ADBE Light Layer"
                                                   : "ADBE AV Layer";
    case StreamService::kMarkers: return "ADBE Marker";
    case StreamService::kEffects: return "ADBE Effect Parade";
    case StreamService::kEffectInstance: return s->effect_match_name;
    case StreamService::kTransform: return "ADBE Transform Group";
    case StreamService::kCameraOptions: return "ADBE Camera Options Group";
    case StreamService::kLightOptions: return "ADBE Light Options Group";
    default: return "";
    }
}

}  // namespace headless
