/*
 * Builds and edits a tree of compositions and layers, and answers time, stream, camera and light
 * queries about it. Data flows upwards: a layer's stored stream or its default is evaluated at a
 * composition time, LayerLocalMatrix combines those values, LayerToWorld chains the parents, and
 * EffectCamera and SampleLight read the result. Project owns the objects through unique_ptr and
 * hands out raw pointers, while all_layers_ lists the layers now in use. Parents and the effect's
 * layer are held by id, so they are looked up afresh on each query. Time arithmetic runs in wider
 * types and is held to the 32-bit range at the end.
 */
#include "headless/project.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "headless/layer_sources.h"

namespace headless {

// ---------------------------------------------------------------------------
// Times

namespace {

// The range used is symmetric, from -max to max, so holding a value here never yields the most
// negative A_long.
constexpr long long kLongestTimeValue = std::numeric_limits<A_long>::max();

// A 64-bit time value held to the 32-bit range.
A_long HeldTimeValue(long long v)
{
    return A_long(std::clamp(v, -kLongestTimeValue, kLongestTimeValue));
}

}  // namespace

double Seconds(const A_Time& t)
{
    return t.scale ? double(t.value) / double(t.scale) : 0.0;
}

A_Time RescaleTime(const A_Time& t, A_u_long scale)
{
    // Equal scales need no arithmetic, and a source scale of 0 has no meaning as a divisor, so it
    // becomes time 0 in the requested scale.
    if (t.scale == scale || t.scale == 0) return {t.scale == 0 ? 0 : t.value, scale};
    // Exact rational rescale, rounded to the nearest unit, halves away from 0
    // (|value| < 2^31 and scale < 2^32, so the product fits 64 bits).
    const long long num = (long long)t.value * (long long)scale;
    const long long den = (long long)t.scale;
    // Integer division truncates towards 0, so the remainder has the sign of num and the
    // correction must step away from 0. Going from scale 2 to scale 1, a value of 5 gives q = 2
    // and r = 1, and since 2 * 1 >= 2 the result is 3; -5 gives -2, then -3.
    long long q = num / den;
    const long long r = num % den;
    if (2 * std::llabs(r) >= den) q += num < 0 ? -1 : 1;
    return {HeldTimeValue(q), scale};
}

A_Time SecondsToTime(double seconds, A_u_long scale)
{
    const double v = std::round(seconds * double(scale));
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // caught first and becomes 0. Infinities are left to the clamp, which runs on doubles before
    // the cast for the same reason.
    if (std::isnan(v)) return {0, scale};
    const double longest = double(kLongestTimeValue);
    return {A_long(std::clamp(v, -longest, longest)), scale};
}

bool SecondsFitTime(double seconds, A_u_long scale)
{
    // Rounds exactly as SecondsToTime does, so a true answer means that function will not have to
    // clamp. NaN fails the comparison and counts as not fitting.
    return std::fabs(std::round(seconds * double(scale))) <= double(kLongestTimeValue);
}

double LongestTime(A_u_long scale)
{
    // At 24 units per second this is 2147483647 / 24, about 89.5 million seconds.
    return scale ? double(kLongestTimeValue) / double(scale) : 0.0;
}

// ---------------------------------------------------------------------------
// Streams

Stream ConstantStream(int dimensions, double a, double b, double c, double d)
{
    Stream s;
    s.dimensions = dimensions;
    s.constant.v = {a, b, c, d};
    return s;
}

void AddKeyframe(Stream* stream, double time, const StreamValue& value, Interpolation interpolation)
{
    // Finds the first key that is not earlier than the time. That one position serves both cases:
    // it is the key to replace if the times are equal, and otherwise the place where inserting
    // keeps the order.
    auto it = std::lower_bound(stream->keys.begin(), stream->keys.end(), time,
                               [](const Keyframe& k, double t) { return k.time < t; });
    // The match is exact, so keys a tiny fraction apart both stay. Replacing instead of inserting
    // keeps key times distinct, which the division in EvaluateStream relies on.
    if (it != stream->keys.end() && it->time == time) {
        it->value = value;
        it->interpolation = interpolation;
        return;
    }
    stream->keys.insert(it, Keyframe{time, value, interpolation});
}

StreamValue EvaluateStream(const Stream& stream, double seconds)
{
    const auto& keys = stream.keys;
    // This test has to come first, because front() and back() are undefined on an empty vector.
    if (keys.empty()) return stream.constant;
    if (seconds <= keys.front().time) return keys.front().value;
    if (seconds >= keys.back().time) return keys.back().value;
    // The last key at or before the time.
    auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                                 [](double t, const Keyframe& k) { return t < k.time; });
    // The two end checks above have dealt with times at or outside the first and last keys, so a
    // time between them has a key on either side.
    const Keyframe& a = *(next - 1);
    const Keyframe& b = *next;
    // Only the earlier key's interpolation matters for the span; the later key's setting governs
    // the span after it.
    if (a.interpolation == Interpolation::Hold) return a.value;
    // With keys of 0 at 1 s and 10 at 3 s, a time of 1.5 s gives f = 0.5 / 2 = 0.25 and a value of
    // 2.5.
    const double f = (seconds - a.time) / (b.time - a.time);
    StreamValue out;
    for (size_t i = 0; i < 4; ++i) out.v[i] = a.value.v[i] + (b.value.v[i] - a.value.v[i]) * f;
    return out;
}

bool StreamIsTimeVarying(const Stream& stream)
{
    // Comparing with the first key is enough: if every key equals it, they all equal each other.
    // All four components are compared, whatever the stream's dimensions.
    for (size_t i = 1; i < stream.keys.size(); ++i) {
        if (stream.keys[i].value.v != stream.keys[0].value.v) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Project

const char* LayerKindName(LayerKind kind)
{
    switch (kind) {
    case LayerKind::Solid: return "solid";
    case LayerKind::Image: return "image";
    case LayerKind::Null: return "null";
    case LayerKind::Camera: return "camera";
    case LayerKind::Light: return "light";
    case LayerKind::Precomp: return "precomp";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "layer";
}

Item* Project::NewItem(AEGP_ItemType type, const std::string& name)
{
    auto item = std::make_unique<Item>();
    item->type = type;
    // Ids only count up from 1, so none is used twice within a project.
    item->id = next_item_id_++;
    item->name = name;
    items_.push_back(std::move(item));
    return items_.back().get();
}

Composition* Project::NewComposition(const std::string& name, A_long width, A_long height, A_u_long time_scale,
                                     A_long frame_duration, double duration)
{
    auto comp = std::make_unique<Composition>();
    comp->name = name;
    comp->width = width;
    comp->height = height;
    // Zero would make every time in this composition undefined, so it becomes 1. Code below must
    // use comp->time_scale, not the raw parameter.
    comp->time_scale = time_scale ? time_scale : 1;
    comp->frame_duration = frame_duration > 0 ? frame_duration : 1;
    comp->duration = duration;
    comp->item = NewItem(AEGP_ItemType_COMP, name);
    comp->item->width = width;
    comp->item->height = height;
    comp->item->duration = SecondsToTime(duration, comp->time_scale);
    // The item and the composition point at each other. Moving the unique_ptr into comps_ does not
    // move the object, so this address stays good.
    comp->item->comp = comp.get();
    comp->item->flags = AEGP_ItemFlag_HAS_VIDEO;
    comps_.push_back(std::move(comp));
    return comps_.back().get();
}

Layer* Project::AddLayer(Composition* comp, LayerKind kind, const std::string& name)
{
    auto layer = std::make_unique<Layer>();
    // The counter is shared by all compositions and starts at 1, which leaves 0 free to mean "no
    // layer" in parent links and lookups.
    layer->id = next_layer_id_++;
    layer->kind = kind;
    layer->name = name;
    layer->in_point = 0;
    layer->out_point = comp->duration;
    comp->layers.push_back(std::move(layer));
    // Contains(const Layer*) answers from this list, so a layer must be entered here whenever it
    // joins a composition. The local pointer is empty after the move, hence the read through
    // back().
    all_layers_.push_back(comp->layers.back().get());
    return comp->layers.back().get();
}

Layer* Project::AddFootageLayer(Composition* comp, LayerKind kind, const std::string& name, A_long width,
                                A_long height, const std::string& source_name)
{
    Layer* layer = AddLayer(comp, kind, name);
    layer->width = width;
    layer->height = height;
    layer->source = NewItem(AEGP_ItemType_FOOTAGE, source_name);
    // Footage starts out as a still; AddImageSequence replaces these flags for moving footage.
    layer->source->flags = AEGP_ItemFlag_HAS_VIDEO | AEGP_ItemFlag_STILL;
    layer->source->width = width;
    layer->source->height = height;
    return layer;
}

Layer* Project::AddSolid(Composition* comp, const std::string& name, A_long width, A_long height,
                         const PF_PixelFloat& c)
{
    Layer* layer = AddFootageLayer(comp, LayerKind::Solid, name, width, height, name);
    layer->source->solid = std::make_shared<SolidPixels>();
    // The colour arrives straight and is stored premultiplied, alpha first: alpha 0.5 with red 1
    // is kept as 0.5 and 0.5.
    layer->source->solid->colour = {c.alpha, c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha};
    return layer;
}

Layer* Project::AddImage(Composition* comp, const std::string& name, std::shared_ptr<const Picture> picture,
                         const std::string& source_name)
{
    // The picture must not be null, and its size has to be read before the pointer is moved away
    // below.
    Layer* layer = AddFootageLayer(comp, LayerKind::Image, name, picture->width, picture->height, source_name);
    layer->source->picture = std::move(picture);
    return layer;
}

Layer* Project::AddImageSequence(Composition* comp, const std::string& name, std::shared_ptr<ImageSequence> sequence,
                                 const std::string& source_name)
{
    Layer* layer = AddFootageLayer(comp, LayerKind::Image, name, sequence->width, sequence->height, source_name);
    layer->source->flags = AEGP_ItemFlag_HAS_VIDEO;
    // The duration is measured in the composition's time scale, and must be taken while `sequence`
    // still holds the pointer.
    layer->source->duration = SequenceDuration(*sequence, comp->time_scale);
    layer->source->sequence = std::move(sequence);
    return layer;
}

Layer* Project::AddPrecomp(Composition* comp, const std::string& name, Composition* source)
{
    Layer* layer = AddLayer(comp, LayerKind::Precomp, name);
    layer->width = source->width;
    layer->height = source->height;
    // Shares the composition's own item instead of creating footage, so several precomp layers can
    // refer to one source. The size above is copied once, at this call.
    layer->source = source->item;
    return layer;
}

Layer* Project::AddNull(Composition* comp, const std::string& name)
{
    Layer* layer = AddLayer(comp, LayerKind::Null, name);
    layer->width = layer->height = 100;
    layer->flags |= AEGP_LayerFlag_NULL_LAYER;
    return layer;
}

Layer* Project::AddCamera(Composition* comp, const std::string& name)
{
    Layer* layer = AddLayer(comp, LayerKind::Camera, name);
    // LayerLocalMatrix ignores depth, X and Y rotation and orientation without this flag.
    layer->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    return layer;
}

Layer* Project::AddLight(Composition* comp, const std::string& name, AEGP_LightType type)
{
    Layer* layer = AddLayer(comp, LayerKind::Light, name);
    layer->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    layer->light_type = type;
    return layer;
}

bool Project::DeleteLayer(Layer* layer)
{
    for (auto& comp : comps_) {
        for (auto it = comp->layers.begin(); it != comp->layers.end(); ++it) {
            if (it->get() != layer) continue;
            // Ownership goes to deleted_ before the slot is erased; erasing first would destroy
            // the layer and free its address for reuse. The loop has to end here too, since the
            // erase invalidates the iterator.
            deleted_.push_back(std::move(*it));
            comp->layers.erase(it);
            // Dropping the pointer from the live list is what makes Contains refuse it from now
            // on. Parent links and effect parameters that hold its id are left as they are, so
            // they resolve again after RestoreLayer.
            all_layers_.erase(std::find(all_layers_.begin(), all_layers_.end(), layer));
            return true;
        }
    }
    return false;
}

bool Project::RestoreLayer(Layer* layer, Composition* comp, A_long index)
{
    auto it = std::find_if(deleted_.begin(), deleted_.end(), [&](const auto& l) { return l.get() == layer; });
    // Only a layer that DeleteLayer removed can come back, and only into a composition of this
    // project. Nothing has been changed when this returns false.
    if (it == deleted_.end() || !Contains(comp)) return false;
    // With four layers, an index of -3 becomes 0 (the top) and 10 becomes 4 (below the last).
    const size_t at = std::min(size_t(std::max<A_long>(index, 0)), comp->layers.size());
    // The move must come before deleted_.erase, which would otherwise destroy the layer.
    comp->layers.insert(comp->layers.begin() + std::ptrdiff_t(at), std::move(*it));
    deleted_.erase(it);
    all_layers_.push_back(layer);
    return true;
}

Layer* Project::LayerById(const Composition* comp, AEGP_LayerIDVal id) const
{
    if (!comp || id == 0) return nullptr;
    for (const auto& l : comp->layers) {
        if (l->id == id) return l.get();
    }
    return nullptr;
}

A_long Project::LayerIndex(const Composition* comp, const Layer* layer) const
{
    // The null test sits in the loop condition, so a null composition falls through to -1.
    for (size_t i = 0; comp && i < comp->layers.size(); ++i) {
        if (comp->layers[i].get() == layer) return A_long(i);
    }
    return -1;
}

bool Project::Contains(const Composition* comp) const
{
    return std::any_of(comps_.begin(), comps_.end(), [&](const auto& c) { return c.get() == comp; });
}

bool Project::Contains(const Layer* layer) const
{
    // Compares addresses without reading through the pointer, so a stale reference can be tested
    // here before it is used.
    return std::find(all_layers_.begin(), all_layers_.end(), layer) != all_layers_.end();
}

bool Project::Contains(const Item* item) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; });
}

Layer* Project::EffectLayer() const
{
    // Gives null when no composition is set, when the id is 0, or while the layer is deleted.
    return LayerById(effect_.comp, effect_.layer);
}

A_Time EffectToCompTime(const Layer& layer, A_long effect_time, A_u_long time_scale)
{
    // The start time is rounded to whole units before adding, as in CompToLayerTime, so the two
    // undo each other unless a result is held at the range's end. A start of 2 s at scale 24 is 48
    // units, so effect time 12 is composition time 60.
    const A_Time start = SecondsToTime(layer.start_time, time_scale);
    return {HeldTimeValue((long long)effect_time + start.value), time_scale};
}

A_Time CompToLayerTime(const Layer& layer, const A_Time& comp_time)
{
    const A_Time start = SecondsToTime(layer.start_time, comp_time.scale);
    return {HeldTimeValue((long long)comp_time.value - start.value), comp_time.scale};
}

bool FrameToCompTime(const Composition& comp, long long frame, A_Time* time)
{
    // |frame| and the frame duration are below 2^63 / 2^31 here, so the product is exact.
    if (frame < -kLongestTimeValue || frame > kLongestTimeValue) return false;
    const long long v = frame * (long long)comp.frame_duration;
    // With a frame duration of 1001, frame 48 starts at 48048, and frame 2145338 is the last that
    // fits.
    if (v < -kLongestTimeValue || v > kLongestTimeValue) return false;
    *time = {A_long(v), comp.time_scale};
    return true;
}

bool LayerIsActiveAt(const Layer& layer, const A_Time& comp_time)
{
    if (!(layer.flags & AEGP_LayerFlag_VIDEO_ACTIVE)) return false;
    const double t = Seconds(comp_time);
    // The out point is excluded, so when one layer ends where the next begins, only the later one
    // is active at that instant.
    return layer.in_point <= t && t < layer.out_point;
}

// ---------------------------------------------------------------------------
// Layer streams

int LayerStreamDimensions(AEGP_LayerStream stream)
{
    switch (stream) {
    case AEGP_LayerStream_ANCHORPOINT:
    case AEGP_LayerStream_POSITION:
    case AEGP_LayerStream_SCALE:
    case AEGP_LayerStream_ORIENTATION:
        return 3;
    case AEGP_LayerStream_COLOR:
        return 4;
    case AEGP_LayerStream_ROTATION:
    case AEGP_LayerStream_OPACITY:
    case AEGP_LayerStream_ROTATE_X:
    case AEGP_LayerStream_ROTATE_Y:
    case AEGP_LayerStream_ZOOM:
    case AEGP_LayerStream_DEPTH_OF_FIELD:
    case AEGP_LayerStream_FOCUS_DISTANCE:
    case AEGP_LayerStream_APERTURE:
    case AEGP_LayerStream_BLUR_LEVEL:
    case AEGP_LayerStream_INTENSITY:
    case AEGP_LayerStream_CONE_ANGLE:
    case AEGP_LayerStream_CONE_FEATHER:
    case AEGP_LayerStream_SHADOW_DARKNESS:
    case AEGP_LayerStream_SHADOW_DIFFUSION:
    case AEGP_LayerStream_CASTS_SHADOWS:
    case AEGP_LayerStream_LIGHT_FALLOFF_TYPE:
    case AEGP_LayerStream_LIGHT_FALLOFF_RADIUS:
    case AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE:
        return 1;
    default:
        return 0;
    }
}

bool LayerStreamIsLegal(const Layer& layer, AEGP_LayerStream stream)
{
    // Unknown streams are turned away first, so the range comparisons below only meet streams
    // listed in LayerStreamDimensions. Those comparisons depend on the numeric order of the
    // AEGP_LayerStream enumerators.
    if (LayerStreamDimensions(stream) == 0) return false;
    const bool transform = stream == AEGP_LayerStream_POSITION || stream == AEGP_LayerStream_ROTATION ||
                           stream == AEGP_LayerStream_ROTATE_X || stream == AEGP_LayerStream_ROTATE_Y ||
                           stream == AEGP_LayerStream_ORIENTATION;
    switch (layer.kind) {
    case LayerKind::Camera:
        return transform || (stream >= AEGP_LayerStream_ZOOM && stream <= AEGP_LayerStream_BLUR_LEVEL);
    case LayerKind::Light:
        if (transform) return true;
        if (stream >= AEGP_LayerStream_INTENSITY && stream <= AEGP_LayerStream_SHADOW_DIFFUSION) {
            // Only spot lights have a cone; ambient lights have no direction or shadows.
            if (stream == AEGP_LayerStream_CONE_ANGLE || stream == AEGP_LayerStream_CONE_FEATHER) {
                // Cone streams lie inside the enclosing range, so they must be settled here; the
                // test below would accept them for any light that is not ambient.
                return layer.light_type == AEGP_LightType_SPOT;
            }
            // Ambient lights keep only the part of the range up to COLOR; other lights take the
            // rest as well.
            return stream <= AEGP_LayerStream_COLOR || layer.light_type != AEGP_LightType_AMBIENT;
        }
        if (stream == AEGP_LayerStream_CASTS_SHADOWS) return layer.light_type != AEGP_LightType_AMBIENT;
        if (stream >= AEGP_LayerStream_LIGHT_FALLOFF_TYPE) {
            return layer.light_type != AEGP_LightType_AMBIENT && layer.light_type != AEGP_LightType_PARALLEL;
        }
        return false;
    default: {
        const bool two_d = stream == AEGP_LayerStream_ANCHORPOINT || stream == AEGP_LayerStream_POSITION ||
                           stream == AEGP_LayerStream_SCALE || stream == AEGP_LayerStream_ROTATION ||
                           stream == AEGP_LayerStream_OPACITY;
        if (two_d) return true;
        // A 3-D layer adds X and Y rotation, orientation and shadow casting to the five streams
        // that any such layer has.
        const bool is_3d = layer.flags & AEGP_LayerFlag_LAYER_IS_3D;
        return is_3d && (transform || stream == AEGP_LayerStream_CASTS_SHADOWS);
    }
    }
}

StreamValue DefaultLayerStreamValue(const Composition& comp, const Layer& layer, AEGP_LayerStream stream)
{
    StreamValue v;
    const double zoom = DefaultZoom(comp);
    switch (stream) {
    case AEGP_LayerStream_ANCHORPOINT:
        // The anchor is the layer's centre and the default position is the composition's centre,
        // so an untouched layer appears centred.
        v.v = {layer.width * 0.5, layer.height * 0.5, 0, 0};
        break;
    case AEGP_LayerStream_POSITION:
        if (layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light) {
            // A camera layer left at its defaults stands where EffectCamera puts its default
            // camera. For a width of 1920 that is z = -2666.67.
            v.v = {comp.width * 0.5, comp.height * 0.5, -zoom, 0};
        } else {
            v.v = {comp.width * 0.5, comp.height * 0.5, 0, 0};
        }
        break;
    case AEGP_LayerStream_SCALE:
        v.v = {100, 100, 100, 0};
        break;
    case AEGP_LayerStream_OPACITY:
    case AEGP_LayerStream_INTENSITY:
    case AEGP_LayerStream_BLUR_LEVEL:
    case AEGP_LayerStream_SHADOW_DARKNESS:
        v.v = {100, 0, 0, 0};
        break;
    case AEGP_LayerStream_ZOOM:
    case AEGP_LayerStream_FOCUS_DISTANCE:
        // The same distance as the default position's offset, so an untouched camera is focused on
        // the plane z = 0.
        v.v = {zoom, 0, 0, 0};
        break;
    case AEGP_LayerStream_APERTURE:
        v.v = {25.3, 0, 0, 0};
        break;
    case AEGP_LayerStream_COLOR:
        v.v = {1, 1, 1, 1};
        break;
    case AEGP_LayerStream_CONE_ANGLE:
        v.v = {90, 0, 0, 0};
        break;
    case AEGP_LayerStream_CONE_FEATHER:
        v.v = {50, 0, 0, 0};
        break;
    case AEGP_LayerStream_LIGHT_FALLOFF_TYPE:
        v.v = {1, 0, 0, 0};  // 1 none, 2 smooth, 3 inverse square clamped
        break;
    case AEGP_LayerStream_LIGHT_FALLOFF_RADIUS:
    case AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE:
        v.v = {500, 0, 0, 0};
        break;
    default:
        break;  // rotations, orientation, switches: 0
    }
    return v;
}

StreamValue LayerStreamValue(const Composition& comp, const Layer& layer, AEGP_LayerStream stream,
                             const A_Time& comp_time)
{
    auto it = layer.streams.find(stream);
    // Legality is not checked here: a stream that does not suit the layer still yields its stored
    // or default value.
    if (it == layer.streams.end()) return DefaultLayerStreamValue(comp, layer, stream);
    return EvaluateStream(it->second, Seconds(comp_time));
}

bool LayerStreamIsTimeVarying(const Layer& layer, AEGP_LayerStream stream)
{
    auto it = layer.streams.find(stream);
    return it != layer.streams.end() && StreamIsTimeVarying(it->second);
}

Stream& SetLayerStream(Layer* layer, AEGP_LayerStream stream, double a, double b, double c, double d)
{
    const int dims = LayerStreamDimensions(stream);
    Stream& s = layer->streams[stream];
    // Assigning a whole new Stream also drops old keys and any expression. A stream unknown to
    // LayerStreamDimensions gets one dimension instead of none.
    s = ConstantStream(dims > 0 ? dims : 1, a, b, c, d);
    // References into a std::map survive later insertions, so the caller may keep this one to add
    // keyframes while setting other streams.
    return s;
}

// ---------------------------------------------------------------------------
// Transforms

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

A_Matrix4 Translation(double x, double y, double z)
{
    A_Matrix4 m = IdentityMatrix();
    m.mat[3][0] = x;
    m.mat[3][1] = y;
    m.mat[3][2] = z;
    return m;
}

A_Matrix4 Scaling(double x, double y, double z)
{
    A_Matrix4 m = IdentityMatrix();
    m.mat[0][0] = x;
    m.mat[1][1] = y;
    m.mat[2][2] = z;
    return m;
}

// Row-vector rotations: p' = p · R turns p by the angle about the axis, a
// positive angle turning y towards z (about x), z towards x (about y) and x
// towards y (about z; clockwise on screen, since y points down).
A_Matrix4 RotationX(double a)
{
    A_Matrix4 m = IdentityMatrix();
    const double c = std::cos(a), s = std::sin(a);
    m.mat[1][1] = c;
    m.mat[1][2] = s;
    m.mat[2][1] = -s;
    m.mat[2][2] = c;
    return m;
}

A_Matrix4 RotationY(double a)
{
    A_Matrix4 m = IdentityMatrix();
    const double c = std::cos(a), s = std::sin(a);
    m.mat[0][0] = c;
    // The minus sign is on the opposite side from the X and Z matrices because a positive angle
    // turns z towards x: at 90 degrees, (0, 0, 1) becomes row 2, which is (1, 0, 0).
    m.mat[0][2] = -s;
    m.mat[2][0] = s;
    m.mat[2][2] = c;
    return m;
}

A_Matrix4 RotationZ(double a)
{
    A_Matrix4 m = IdentityMatrix();
    const double c = std::cos(a), s = std::sin(a);
    m.mat[0][0] = c;
    // At 90 degrees the point (1, 0, 0) becomes row 0, which is (0, 1, 0): x has turned towards y.
    m.mat[0][1] = s;
    m.mat[1][0] = -s;
    m.mat[1][1] = c;
    return m;
}

}  // namespace

A_Matrix4 IdentityMatrix()
{
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1;
    return m;
}

A_Matrix4 MultiplyMatrix(const A_Matrix4& a, const A_Matrix4& b)
{
    A_Matrix4 r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.mat[i][k] * b.mat[k][j];
            r.mat[i][j] = sum;
        }
    }
    return r;
}

A_Matrix4 EulerRotationMatrix(double x_degrees, double y_degrees, double z_degrees)
{
    // With row vectors the leftmost matrix acts first, so the order of the factors is the order of
    // the turns.
    return MultiplyMatrix(MultiplyMatrix(RotationX(x_degrees * kDegrees), RotationY(y_degrees * kDegrees)),
                          RotationZ(z_degrees * kDegrees));
}

A_Matrix4 LayerLocalMatrix(const Composition& comp, const Layer& layer, const A_Time& t)
{
    const StreamValue p = LayerStreamValue(comp, layer, AEGP_LayerStream_POSITION, t);
    const double rz = LayerStreamValue(comp, layer, AEGP_LayerStream_ROTATION, t)[0];
    const bool is_3d = layer.flags & AEGP_LayerFlag_LAYER_IS_3D;
    const bool object = layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light;

    A_Matrix4 m = IdentityMatrix();
    if (!object) {
        const StreamValue a = LayerStreamValue(comp, layer, AEGP_LayerStream_ANCHORPOINT, t);
        const StreamValue s = LayerStreamValue(comp, layer, AEGP_LayerStream_SCALE, t);
        // Moving the anchor to the origin first makes it the pivot for scale and rotation, and the
        // point that lands on the position. With anchor x 50, scale 200 and position 960, pixel x
        // 0 goes to -50, then -100, then 860. A 2-D layer keeps z unchanged.
        m = MultiplyMatrix(Translation(-a[0], -a[1], is_3d ? -a[2] : 0), Scaling(s[0] / 100, s[1] / 100, is_3d ? s[2] / 100 : 1));
    }
    if (is_3d) {
        const double rx = LayerStreamValue(comp, layer, AEGP_LayerStream_ROTATE_X, t)[0];
        const double ry = LayerStreamValue(comp, layer, AEGP_LayerStream_ROTATE_Y, t)[0];
        const StreamValue o = LayerStreamValue(comp, layer, AEGP_LayerStream_ORIENTATION, t);
        // The three rotation streams come before orientation; matrix products do not commute, so
        // swapping these two lines would change the result.
        m = MultiplyMatrix(m, EulerRotationMatrix(rx, ry, rz));
        m = MultiplyMatrix(m, EulerRotationMatrix(o[0], o[1], o[2]));
        return MultiplyMatrix(m, Translation(p[0], p[1], p[2]));
    }
    m = MultiplyMatrix(m, RotationZ(rz * kDegrees));
    return MultiplyMatrix(m, Translation(p[0], p[1], 0));
}

A_Matrix4 LayerToWorld(const Composition& comp, const Layer& layer, const A_Time& t)
{
    A_Matrix4 m = LayerLocalMatrix(comp, layer, t);
    if (layer.parent == 0) return m;
    // Parents by id, looked up once for the whole chain.
    std::unordered_map<AEGP_LayerIDVal, const Layer*> by_id;
    for (const auto& l : comp.layers) by_id.emplace(l->id, l.get());
    AEGP_LayerIDVal parent = layer.parent;
    // The step limit ends a parent loop that does not pass through this layer, which the check
    // inside would not catch.
    for (size_t depth = 0; parent != 0 && depth < comp.layers.size(); ++depth) {
        auto it = by_id.find(parent);
        // A parent id with no layer in this composition, such as a deleted one, ends the chain, as
        // does coming back to the starting layer.
        if (it == by_id.end() || it->second == &layer) break;
        // The parent goes on the right because it acts after the child. A child point at x 10,
        // under a parent with scale 200, anchor 0 and position 100, lands at 10 * 2 + 100 = 120.
        m = MultiplyMatrix(m, LayerLocalMatrix(comp, *it->second, t));
        parent = it->second->parent;
    }
    return m;
}

double DefaultZoom(const Composition& comp)
{
    return comp.width * 50.0 / 36.0;
}

const Layer* ActiveCamera(const Composition& comp, const A_Time& t)
{
    // Index 0 is the top of the stack, so the first match is the topmost active camera.
    for (const auto& l : comp.layers) {
        if (l->kind == LayerKind::Camera && LayerIsActiveAt(*l, t)) return l.get();
    }
    return nullptr;
}

CameraView EffectCamera(const Composition& comp, const A_Time& t)
{
    CameraView view;
    view.plane_width = comp.width;
    view.plane_height = comp.height;
    view.layer = ActiveCamera(comp, t);
    if (view.layer) {
        view.matrix = LayerToWorld(comp, *view.layer, t);
        view.zoom = LayerStreamValue(comp, *view.layer, AEGP_LayerStream_ZOOM, t)[0];
    } else {
        view.zoom = DefaultZoom(comp);
        // The default camera has no rotation. Its eye is `zoom` in front of z = 0, so the image
        // plane coincides with the plane where 2-D layers lie.
        view.matrix = Translation(comp.width * 0.5, comp.height * 0.5, -view.zoom);
    }
    return view;
}

LightSample SampleLight(const Composition& comp, const Layer& light, const A_Time& t)
{
    LightSample s;
    // Any other kind of layer gets the struct's defaults: type NONE and an all-zero matrix, not an
    // identity.
    if (light.kind != LayerKind::Light) return s;
    s.type = light.light_type;
    s.matrix = LayerToWorld(comp, light, t);
    s.intensity = LayerStreamValue(comp, light, AEGP_LayerStream_INTENSITY, t)[0];
    const StreamValue c = LayerStreamValue(comp, light, AEGP_LayerStream_COLOR, t);
    s.colour = {c[0], c[1], c[2], c[3]};
    // Cone and shadow values are read for every light type, even where LayerStreamIsLegal refuses
    // the stream. A point light with none set reports 90 and 50 here, so callers should go by
    // `type`.
    s.cone_angle = LayerStreamValue(comp, light, AEGP_LayerStream_CONE_ANGLE, t)[0];
    s.cone_feather = LayerStreamValue(comp, light, AEGP_LayerStream_CONE_FEATHER, t)[0];
    s.casts_shadows = LayerStreamValue(comp, light, AEGP_LayerStream_CASTS_SHADOWS, t)[0] != 0;
    s.shadow_darkness = LayerStreamValue(comp, light, AEGP_LayerStream_SHADOW_DARKNESS, t)[0];
    s.shadow_diffusion = LayerStreamValue(comp, light, AEGP_LayerStream_SHADOW_DIFFUSION, t)[0];
    return s;
}

}  // namespace headless
