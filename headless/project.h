// The project the headless host gives the effect: compositions with their
// layers in stacking order, the layers' streams (constant or keyframed), the
// layer-to-world matrices built from them, cameras, lights, and the effect
// instance that sits on one layer of one composition.
//
// Sections:
//   1. Times        A_Time arithmetic and the conversions between effect,
//                   layer and composition time.
//   2. Streams      values of up to four components, keyframes, evaluation.
//   3. Project      items, layers, compositions, the effect instance.
//   4. Transforms   layer-to-world matrices, cameras, lights.
//
// Conventions: matrices use row vectors (a point (x, y, z, 1) is multiplied
// from the left, row 3 holds the translation). Composition space has x to the
// right, y down and z away from the viewer. A layer's pixel (x, y) sits at
// the layer-space point (x, y, 0). Rotation angles are degrees; the X, Y and
// Z Rotation of a layer turn it in that order (x first), then its
// Orientation angles in the same order. Keyframe times are composition
// seconds. Colour streams hold alpha, red, green, blue in 0..1.
//
// The functions marked "for the stream suites" are what the host's stream,
// effect and interface suites call to answer the effect's questions about
// layers and the camera.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headless/world.h"
#include "platform/ae_effect.h"
#include "platform/aegp_types.h"

namespace headless {

// ---------------------------------------------------------------------------
// 1. Times

// Time values are the host's 32-bit fields; arithmetic on them runs in 64
// bits, and a result beyond the 32-bit range is held at its nearest end.
// Inputs are range-checked where they enter (scene files, frame requests),
// so only a caller that skipped the check meets the held value.

double Seconds(const A_Time& t);  // 0 when the scale is 0
// The time in another scale, rounded to the nearest unit (halves away from 0).
A_Time RescaleTime(const A_Time& t, A_u_long scale);
A_Time SecondsToTime(double seconds, A_u_long scale);
// True when `seconds` in `scale` units fits the host's 32-bit time value.
bool SecondsFitTime(double seconds, A_u_long scale);
// The longest time, in seconds, that a 32-bit time value holds in `scale` units.
double LongestTime(A_u_long scale);

// ---------------------------------------------------------------------------
// 2. Streams

// A stream value: up to four components (colours: alpha, red, green, blue).
struct StreamValue {
    std::array<double, 4> v{};
    double operator[](int i) const { return v[size_t(i)]; }
};

enum class Interpolation { Linear, Hold };

// One keyframe: the value from `time` on, interpolated towards the next key
// as the key's interpolation says.
struct Keyframe {
    double time = 0;  // composition seconds
    StreamValue value;
    Interpolation interpolation = Interpolation::Linear;
};

struct Stream {
    int dimensions = 1;
    StreamValue constant;         // the value when there are no keyframes
    std::vector<Keyframe> keys;   // sorted by time
    std::string expression;       // kept as text; the host never runs it
    bool expression_enabled = false;
};

Stream ConstantStream(int dimensions, double a, double b = 0, double c = 0, double d = 0);
// Adds a keyframe, keeping the keys sorted (a key at an existing time replaces it).
void AddKeyframe(Stream* stream, double time, const StreamValue& value,
                 Interpolation interpolation = Interpolation::Linear);
// The value at `seconds`: the first key's value before it, the last key's
// after it, linear between keys (held after a Hold key).
StreamValue EvaluateStream(const Stream& stream, double seconds);
bool StreamIsTimeVarying(const Stream& stream);  // two or more keys with different values

// ---------------------------------------------------------------------------
// 3. Project

// An image sequence's layer is an Image layer whose source is moving
// footage; a precomposition's layer shows another composition.
enum class LayerKind { Solid, Image, Null, Camera, Light, Precomp };
const char* LayerKindName(LayerKind kind);  // "solid", "image", "null", "camera", "light", "precomp"

// Pixels of an image layer's source, full resolution, row by row, at the
// depth of what they came from: an 8 or 16-bit file keeps its straight red,
// green, blue and alpha samples as it holds them (`samples`, 16-bit ones as
// host-order A_u_short in 0..65535), a float file or a rendered composition
// premultiplied float pixels (`pixels`). PicturePixel gives either as
// premultiplied floats; a checkout converts them to the depth it asks for.
struct Picture {
    A_long width = 0;
    A_long height = 0;
    int depth = 32;                      // 8, 16 or 32
    PixelVector<PF_PixelFloat> pixels;   // at 32 bits
    PixelVector<unsigned char> samples;  // at 8 and 16 bits
};

// Pixel `i` (row by row) of a picture, premultiplied, in 0..1.
inline PF_PixelFloat PicturePixel(const Picture& picture, size_t i)
{
    float c[4];
    if (picture.depth == 8) {
        const unsigned char* s = picture.samples.data() + i * 4;
        for (int k = 0; k < 4; ++k) c[k] = s[k] / 255.0f;
    } else if (picture.depth == 16) {
        A_u_short s[4];
        std::memcpy(s, picture.samples.data() + i * 8, sizeof s);
        for (int k = 0; k < 4; ++k) c[k] = s[k] / 65535.0f;
    } else {
        return picture.pixels[i];
    }
    return {c[3], c[0] * c[3], c[1] * c[3], c[2] * c[3]};
}

// A solid's source: one colour. Its pixels are made only when a checkout
// asks for them, at the asked size and depth, and shared by every later
// checkout at that depth that asks for no more (layer_pixels.h): never
// filled again frame after frame.
struct SolidPixels {
    PF_PixelFloat colour{};  // premultiplied
    std::mutex mutex;
    std::map<int, std::shared_ptr<const World>> made;  // by depth
};

struct Composition;
struct ImageSequence;  // layer_sources.h

// A project item: a composition or the footage a layer shows.
struct Item {
    AEGP_ItemType type = AEGP_ItemType_NONE;
    AEGP_ItemFlags flags = 0;
    AEGP_ItemID id = 0;
    std::string name;
    A_long width = 0, height = 0;
    A_Time duration{0, 1};
    Composition* comp = nullptr;              // for a composition item
    std::shared_ptr<const Picture> picture;   // for image footage
    std::shared_ptr<SolidPixels> solid;       // for a solid's footage
    std::shared_ptr<ImageSequence> sequence;  // for moving footage: numbered pictures
};

struct Layer {
    AEGP_LayerIDVal id = 0;
    LayerKind kind = LayerKind::Solid;
    std::string name;
    AEGP_LabelID label = 0;
    AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE;
    // Span in composition seconds: visible for in_point <= t < out_point.
    double in_point = 0;
    double out_point = 0;
    double start_time = 0;        // composition time of layer time 0
    AEGP_LayerIDVal parent = 0;   // 0: no parent
    AEGP_LightType light_type = AEGP_LightType_NONE;
    Item* source = nullptr;       // solids, images and precompositions; null for the rest
    A_long width = 0, height = 0; // the layer's own size (nulls 100 × 100)
    std::map<AEGP_LayerStream, Stream> streams;  // streams set away from their defaults
};

struct Composition {
    std::string name;
    A_long width = 1920, height = 1080;
    A_u_long time_scale = 24;     // units per second
    A_long frame_duration = 1;    // units per frame
    double duration = 10;         // seconds
    AEGP_ColorVal background{1, 0, 0, 0};
    A_long downsample_x = 1, downsample_y = 1;  // whole-number factors
    double shutter_angle = 180;   // degrees
    double shutter_phase = -90;   // degrees
    double current_time = 0;      // seconds: the time the composition's window shows
    Item* item = nullptr;
    std::vector<std::unique_ptr<Layer>> layers;  // stacking order: index 0 on top
};

// The effect on one layer of a composition, with the layers that its layer
// parameters name (parameter index → layer id; 0 or missing: none).
struct EffectInstance {
    Composition* comp = nullptr;
    AEGP_LayerIDVal layer = 0;
    std::map<PF_ParamIndex, AEGP_LayerIDVal> layer_params;
};

// Owns every composition, item and layer; addresses stay valid while the
// project lives, so they serve as the host's opaque references.
class Project {
public:
    Composition* NewComposition(const std::string& name, A_long width, A_long height, A_u_long time_scale,
                                A_long frame_duration, double duration);
    // Adds a layer below the existing ones; it spans the whole composition.
    // A solid holds its colour, not pixels: any size costs the same.
    Layer* AddSolid(Composition* comp, const std::string& name, A_long width, A_long height,
                    const PF_PixelFloat& straight_colour);
    Layer* AddImage(Composition* comp, const std::string& name, std::shared_ptr<const Picture> picture,
                    const std::string& source_name);
    // An image sequence: moving footage of its frames' size and duration.
    Layer* AddImageSequence(Composition* comp, const std::string& name, std::shared_ptr<ImageSequence> sequence,
                            const std::string& source_name);
    // A layer whose source is the composition `source`, of its size.
    Layer* AddPrecomp(Composition* comp, const std::string& name, Composition* source);
    Layer* AddNull(Composition* comp, const std::string& name);
    Layer* AddCamera(Composition* comp, const std::string& name);
    Layer* AddLight(Composition* comp, const std::string& name, AEGP_LightType type);

    // Takes the layer out of its composition; its address stays reserved (and
    // unknown to the project) so stale references are refused, not followed.
    bool DeleteLayer(Layer* layer);
    // Puts a deleted layer back into `comp` at stacking index `index`
    // (clamped), at its old address and with its old id: the host's undo.
    bool RestoreLayer(Layer* layer, Composition* comp, A_long index);

    Layer* LayerById(const Composition* comp, AEGP_LayerIDVal id) const;
    A_long LayerIndex(const Composition* comp, const Layer* layer) const;  // -1 when absent
    bool Contains(const Composition* comp) const;
    bool Contains(const Layer* layer) const;
    bool Contains(const Item* item) const;
    const std::vector<std::unique_ptr<Composition>>& comps() const { return comps_; }

    EffectInstance& effect() { return effect_; }
    const EffectInstance& effect() const { return effect_; }
    Layer* EffectLayer() const;

private:
    Layer* AddLayer(Composition* comp, LayerKind kind, const std::string& name);
    Layer* AddFootageLayer(Composition* comp, LayerKind kind, const std::string& name, A_long width, A_long height,
                           const std::string& source_name);
    Item* NewItem(AEGP_ItemType type, const std::string& name);

    std::vector<std::unique_ptr<Composition>> comps_;
    std::vector<std::unique_ptr<Item>> items_;
    std::vector<Layer*> all_layers_;
    std::vector<std::unique_ptr<Layer>> deleted_;
    AEGP_LayerIDVal next_layer_id_ = 1;
    AEGP_ItemID next_item_id_ = 1;
    EffectInstance effect_;
};

// Time conversions for the stream suites. Effect (layer) time is composition
// time less the layer's start time.
A_Time EffectToCompTime(const Layer& layer, A_long effect_time, A_u_long time_scale);
A_Time CompToLayerTime(const Layer& layer, const A_Time& comp_time);
// The start of a frame in the composition's scale; false (and `time` left
// alone) when it does not fit the host's 32-bit time value.
bool FrameToCompTime(const Composition& comp, long long frame, A_Time* time);
bool LayerIsActiveAt(const Layer& layer, const A_Time& comp_time);  // video on and within its span

// Streams for the stream suites.
int LayerStreamDimensions(AEGP_LayerStream stream);  // 0: not a stream this host knows
bool LayerStreamIsLegal(const Layer& layer, AEGP_LayerStream stream);
StreamValue DefaultLayerStreamValue(const Composition& comp, const Layer& layer, AEGP_LayerStream stream);
// The stream's value at a composition time (its default when it was never set).
StreamValue LayerStreamValue(const Composition& comp, const Layer& layer, AEGP_LayerStream stream,
                             const A_Time& comp_time);
bool LayerStreamIsTimeVarying(const Layer& layer, AEGP_LayerStream stream);
// Sets a stream (replacing keys and value) with the right number of dimensions.
Stream& SetLayerStream(Layer* layer, AEGP_LayerStream stream, double a, double b = 0, double c = 0, double d = 0);

// ---------------------------------------------------------------------------
// 4. Transforms

A_Matrix4 IdentityMatrix();
A_Matrix4 MultiplyMatrix(const A_Matrix4& a, const A_Matrix4& b);  // a then b (row vectors)
// The rotation that turns x first, then y, then z (degrees), as a row-vector matrix.
A_Matrix4 EulerRotationMatrix(double x_degrees, double y_degrees, double z_degrees);

// The layer's own matrix: anchor, scale, rotations, orientation, position.
// 2-D layers use only the x and y parts and the Z rotation. Cameras and
// lights have no anchor and no scale.
A_Matrix4 LayerLocalMatrix(const Composition& comp, const Layer& layer, const A_Time& comp_time);
// Layer space to world: the local matrix followed by the parents', up to the
// top of the chain (a loop of parents is followed once around at most).
A_Matrix4 LayerToWorld(const Composition& comp, const Layer& layer, const A_Time& comp_time);

// The camera the effect sees: the topmost camera layer that is active at the
// time, or the composition's default camera (eye at the centre, `DefaultZoom`
// towards -z, looking along +z) when none is. `matrix` takes camera space to
// world; the image plane is the composition's full-resolution size.
struct CameraView {
    const Layer* layer = nullptr;
    A_Matrix4 matrix{};
    double zoom = 0;
    A_long plane_width = 0, plane_height = 0;
};
double DefaultZoom(const Composition& comp);  // width × 50 / 36, a 50 mm lens on 36 mm film
const Layer* ActiveCamera(const Composition& comp, const A_Time& comp_time);
CameraView EffectCamera(const Composition& comp, const A_Time& comp_time);

// A light's values at a time, as the light suite and the light streams give them.
struct LightSample {
    AEGP_LightType type = AEGP_LightType_NONE;
    A_Matrix4 matrix{};          // layer-to-world
    double intensity = 100;      // percent
    AEGP_ColorVal colour{1, 1, 1, 1};
    double cone_angle = 90, cone_feather = 50;  // degrees, percent
    bool casts_shadows = false;
    double shadow_darkness = 100, shadow_diffusion = 0;
};
LightSample SampleLight(const Composition& comp, const Layer& light, const A_Time& comp_time);

}  // namespace headless
