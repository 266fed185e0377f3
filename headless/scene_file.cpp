#include "headless/scene_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "headless/image_io.h"

namespace headless {

namespace {

using json = nlohmann::json;

// Reads one document, remembering the first fault with its place.
class Reader {
public:
    Reader(std::string label, std::string base_dir) : label_(std::move(label)), base_dir_(std::move(base_dir)) {}

    bool Fail(const std::string& where, const std::string& message)
    {
        if (error_.empty()) error_ = label_ + ": at " + (where.empty() ? std::string("/") : where) + ": " + message;
        return false;
    }
    const std::string& error() const { return error_; }
    const std::string& base_dir() const { return base_dir_; }

    // Refuses keys the format does not know (a misspelt key would otherwise be ignored).
    bool OnlyKeys(const json& obj, const std::string& where, std::initializer_list<const char*> keys)
    {
        if (!obj.is_object()) return Fail(where, "expected an object");
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; })) {
                return Fail(where + "/" + it.key(), "unknown key \"" + it.key() + "\"");
            }
        }
        return true;
    }

    bool Number(const json& v, const std::string& where, double lo, double hi, double* out)
    {
        if (v.is_boolean()) {
            *out = v.get<bool>() ? 1 : 0;
        } else if (v.is_number()) {
            *out = v.get<double>();
        } else {
            return Fail(where, "expected a number");
        }
        if (!std::isfinite(*out)) return Fail(where, "expected a finite number");
        if (*out < lo || *out > hi) {
            std::ostringstream s;
            s << "value " << *out << " is outside " << lo << " to " << hi;
            return Fail(where, s.str());
        }
        return true;
    }

    bool Integer(const json& v, const std::string& where, double lo, double hi, A_long* out)
    {
        double d;
        if (!Number(v, where, lo, hi, &d)) return false;
        if (d != std::floor(d)) return Fail(where, "expected a whole number");
        *out = A_long(d);
        return true;
    }

    bool Bool(const json& v, const std::string& where, bool* out)
    {
        if (!v.is_boolean()) return Fail(where, "expected true or false");
        *out = v.get<bool>();
        return true;
    }

    bool Text(const json& v, const std::string& where, std::string* out)
    {
        if (!v.is_string()) return Fail(where, "expected a text");
        *out = v.get<std::string>();
        return true;
    }

    // A number or an array of `min_n`..`max_n` numbers.
    bool Vector(const json& v, const std::string& where, size_t min_n, size_t max_n, double lo, double hi,
                std::vector<double>* out)
    {
        out->clear();
        if (!v.is_array()) {
            if (min_n > 1) return Fail(where, "expected an array of " + std::to_string(min_n) + " numbers");
            double d;
            if (!Number(v, where, lo, hi, &d)) return false;
            out->push_back(d);
            return true;
        }
        if (v.size() < min_n || v.size() > max_n) {
            return Fail(where, "expected " + std::to_string(min_n) +
                                   (max_n != min_n ? " to " + std::to_string(max_n) : std::string()) + " numbers, found " +
                                   std::to_string(v.size()));
        }
        for (size_t i = 0; i < v.size(); ++i) {
            double d;
            if (!Number(v[i], where + "/" + std::to_string(i), lo, hi, &d)) return false;
            out->push_back(d);
        }
        return true;
    }

    // Keyframes: [{"t": seconds, "v": value, "hold": bool}, ...], sorted, no time twice.
    bool Keys(const json& v, const std::string& where, size_t min_n, size_t max_n, double lo, double hi,
              std::vector<SceneKey>* out)
    {
        if (!v.is_array() || v.empty()) return Fail(where, "expected a non-empty array of keyframes");
        out->clear();
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string w = where + "/" + std::to_string(i);
            if (!OnlyKeys(v[i], w, {"t", "v", "hold"})) return false;
            if (!v[i].contains("t")) return Fail(w, "a keyframe needs its time \"t\"");
            if (!v[i].contains("v")) return Fail(w, "a keyframe needs its value \"v\"");
            SceneKey k;
            if (!Number(v[i]["t"], w + "/t", -1e6, 1e6, &k.time)) return false;
            if (!Vector(v[i]["v"], w + "/v", min_n, max_n, lo, hi, &k.value)) return false;
            if (v[i].contains("hold") && !Bool(v[i]["hold"], w + "/hold", &k.hold)) return false;
            for (const SceneKey& other : *out) {
                if (other.time == k.time) return Fail(w + "/t", "two keyframes at the same time");
            }
            out->push_back(k);
        }
        std::sort(out->begin(), out->end(), [](const SceneKey& a, const SceneKey& b) { return a.time < b.time; });
        return true;
    }

private:
    std::string label_;
    std::string base_dir_;
    std::string error_;
};

// A layer stream: a constant, {"value": ..} or {"keys": [..]}, with an optional expression.
bool ReadStream(Reader& r, const json& v, const std::string& where, AEGP_LayerStream id, size_t min_n,
                double lo, double hi, const std::vector<double>& pad, Layer* layer)
{
    const size_t dims = size_t(LayerStreamDimensions(id));
    auto padded = [&](std::vector<double> x) {
        for (size_t i = x.size(); i < dims && i < pad.size(); ++i) x.push_back(pad[i]);
        return x;
    };
    Stream s = ConstantStream(int(dims), 0);
    if (v.is_object()) {
        if (!r.OnlyKeys(v, where, {"value", "keys", "expression", "expression_enabled"})) return false;
        if (v.contains("value") == v.contains("keys")) return r.Fail(where, "give either \"value\" or \"keys\"");
        if (v.contains("value")) {
            std::vector<double> x;
            if (!r.Vector(v["value"], where + "/value", min_n, dims, lo, hi, &x)) return false;
            x = padded(x);
            std::copy(x.begin(), x.end(), s.constant.v.begin());
        } else {
            std::vector<SceneKey> keys;
            if (!r.Keys(v["keys"], where + "/keys", min_n, dims, lo, hi, &keys)) return false;
            for (const SceneKey& k : keys) {
                StreamValue sv;
                const std::vector<double> x = padded(k.value);
                std::copy(x.begin(), x.end(), sv.v.begin());
                AddKeyframe(&s, k.time, sv, k.hold ? Interpolation::Hold : Interpolation::Linear);
            }
            s.constant = s.keys.front().value;
        }
        if (v.contains("expression")) {
            if (!r.Text(v["expression"], where + "/expression", &s.expression)) return false;
            s.expression_enabled = true;
        }
        if (v.contains("expression_enabled") &&
            !r.Bool(v["expression_enabled"], where + "/expression_enabled", &s.expression_enabled)) {
            return false;
        }
    } else {
        std::vector<double> x;
        if (!r.Vector(v, where, min_n, dims, lo, hi, &x)) return false;
        x = padded(x);
        std::copy(x.begin(), x.end(), s.constant.v.begin());
    }
    layer->streams[id] = s;
    return true;
}

bool ReadComposition(Reader& r, const json& c, Project* project, Composition** out)
{
    const std::string w = "/composition";
    if (!r.OnlyKeys(c, w, {"name", "width", "height", "frame_rate", "time_scale", "frame_duration", "duration",
                           "background", "downsample", "shutter_angle", "shutter_phase"})) {
        return false;
    }
    std::string name = "Composition";
    if (c.contains("name") && !r.Text(c["name"], w + "/name", &name)) return false;
    A_long width = 0, height = 0;
    if (!c.contains("width")) return r.Fail(w, "the composition needs a \"width\"");
    if (!c.contains("height")) return r.Fail(w, "the composition needs a \"height\"");
    if (!r.Integer(c["width"], w + "/width", 1, 30000, &width)) return false;
    if (!r.Integer(c["height"], w + "/height", 1, 30000, &height)) return false;
    A_long scale = 24, frame = 1;
    if (c.contains("frame_rate")) {
        if (c.contains("time_scale")) return r.Fail(w, "give either \"frame_rate\" or \"time_scale\"");
        double fps;
        if (!r.Number(c["frame_rate"], w + "/frame_rate", 1, 1000, &fps)) return false;
        if (fps == std::floor(fps)) {
            scale = A_long(fps);
        } else {
            scale = A_long(std::lround(fps * 1000));
            frame = 1000;
        }
    } else if (c.contains("time_scale")) {
        if (!r.Integer(c["time_scale"], w + "/time_scale", 1, 1e9, &scale)) return false;
        if (c.contains("frame_duration") && !r.Integer(c["frame_duration"], w + "/frame_duration", 1, 1e9, &frame)) {
            return false;
        }
    }
    double duration = 10;
    if (c.contains("duration") && !r.Number(c["duration"], w + "/duration", 1e-6, 86400, &duration)) return false;
    Composition* comp = project->NewComposition(name, width, height, A_u_long(scale), frame, duration);
    if (c.contains("background")) {
        std::vector<double> bg;
        if (!r.Vector(c["background"], w + "/background", 3, 3, 0, 1, &bg)) return false;
        comp->background = {1, bg[0], bg[1], bg[2]};
    }
    if (c.contains("downsample")) {
        const json& d = c["downsample"];
        if (!d.is_array() || d.size() != 2) return r.Fail(w + "/downsample", "expected [x, y] whole factors");
        if (!r.Integer(d[0], w + "/downsample/0", 1, 64, &comp->downsample_x)) return false;
        if (!r.Integer(d[1], w + "/downsample/1", 1, 64, &comp->downsample_y)) return false;
    }
    if (c.contains("shutter_angle") &&
        !r.Number(c["shutter_angle"], w + "/shutter_angle", 0, 720, &comp->shutter_angle)) {
        return false;
    }
    if (c.contains("shutter_phase") &&
        !r.Number(c["shutter_phase"], w + "/shutter_phase", -360, 360, &comp->shutter_phase)) {
        return false;
    }
    *out = comp;
    return true;
}

// The one layer of the composition with that name.
bool FindLayer(Reader& r, const Composition* comp, const json& v, const std::string& where, AEGP_LayerIDVal* id)
{
    std::string name;
    if (!r.Text(v, where, &name)) return false;
    std::vector<const Layer*> found;
    for (const auto& l : comp->layers) {
        if (l->name == name) found.push_back(l.get());
    }
    if (found.empty()) return r.Fail(where, "no layer is named \"" + name + "\"");
    if (found.size() > 1) return r.Fail(where, "several layers are named \"" + name + "\"; names used here must be unique");
    *id = found[0]->id;
    return true;
}

bool ReadLayer(Reader& r, const json& l, const std::string& w, Project* project, Composition* comp)
{
    if (!r.OnlyKeys(l, w, {"name", "type", "width", "height", "color", "file", "3d", "label", "video", "in", "out",
                           "start", "adjustment", "guide", "collapse", "parent", "transform", "zoom",
                           "depth_of_field", "focus_distance", "aperture", "blur_level", "light_type", "intensity",
                           "cone_angle", "cone_feather", "casts_shadows", "shadow_darkness", "shadow_diffusion"})) {
        return false;
    }
    std::string type, name;
    if (!l.contains("type")) return r.Fail(w, "a layer needs a \"type\" (solid, image, null, camera or light)");
    if (!r.Text(l["type"], w + "/type", &type)) return false;
    if (l.contains("name") && !r.Text(l["name"], w + "/name", &name)) return false;
    if (name.empty()) name = type;

    // Keys that belong to other kinds of layer are refused rather than ignored.
    auto only_for = [&](std::initializer_list<const char*> keys, bool allowed, const char* kind) {
        for (const char* k : keys) {
            if (l.contains(k) && !allowed) return r.Fail(w + "/" + k, std::string("only ") + kind + " layers take \"" + k + "\"");
        }
        return true;
    };
    const bool is_camera = type == "camera", is_light = type == "light";
    if (!only_for({"zoom", "depth_of_field", "focus_distance", "aperture", "blur_level"}, is_camera, "camera") ||
        !only_for({"light_type", "intensity", "cone_angle", "cone_feather", "casts_shadows", "shadow_darkness",
                   "shadow_diffusion"}, is_light, "light") ||
        !only_for({"width", "height"}, type == "solid", "solid") || !only_for({"file"}, type == "image", "image") ||
        !only_for({"color"}, type == "solid" || is_light, "solid and light")) {
        return false;
    }

    Layer* layer = nullptr;
    if (type == "solid") {
        A_long width = comp->width, height = comp->height;
        if (l.contains("width") && !r.Integer(l["width"], w + "/width", 1, 30000, &width)) return false;
        if (l.contains("height") && !r.Integer(l["height"], w + "/height", 1, 30000, &height)) return false;
        std::vector<double> c{1, 1, 1};
        if (l.contains("color") && !r.Vector(l["color"], w + "/color", 3, 4, 0, 1, &c)) return false;
        const float a = c.size() == 4 ? float(c[3]) : 1.0f;
        layer = project->AddSolid(comp, name, width, height, {a, float(c[0]), float(c[1]), float(c[2])});
    } else if (type == "image") {
        std::string file;
        if (!l.contains("file")) return r.Fail(w, "an image layer needs a \"file\"");
        if (!r.Text(l["file"], w + "/file", &file)) return false;
        std::filesystem::path p(file);
        if (p.is_relative()) p = std::filesystem::path(r.base_dir()) / p;
        auto picture = std::make_shared<Picture>();
        std::string err;
        if (!ReadPng(p.generic_string(), picture.get(), &err)) return r.Fail(w + "/file", err);
        layer = project->AddImage(comp, name, picture, p.filename().string());
    } else if (type == "null") {
        layer = project->AddNull(comp, name);
    } else if (is_camera) {
        layer = project->AddCamera(comp, name);
    } else if (is_light) {
        std::string lt = "point";
        if (l.contains("light_type") && !r.Text(l["light_type"], w + "/light_type", &lt)) return false;
        const AEGP_LightType t = lt == "parallel" ? AEGP_LightType_PARALLEL
                                 : lt == "spot"   ? AEGP_LightType_SPOT
                                 : lt == "point"  ? AEGP_LightType_POINT
                                 : lt == "ambient" ? AEGP_LightType_AMBIENT
                                                   : AEGP_LightType_NONE;
        if (t == AEGP_LightType_NONE) {
            return r.Fail(w + "/light_type", "unknown light type \"" + lt + "\" (parallel, spot, point or ambient)");
        }
        layer = project->AddLight(comp, name, t);
    } else {
        return r.Fail(w + "/type", "unknown layer type \"" + type + "\" (solid, image, null, camera or light)");
    }

    // Switches.
    struct Switch { const char* key; AEGP_LayerFlags flag; };
    for (const Switch& s : {Switch{"3d", AEGP_LayerFlag_LAYER_IS_3D}, Switch{"video", AEGP_LayerFlag_VIDEO_ACTIVE},
                            Switch{"adjustment", AEGP_LayerFlag_ADJUSTMENT_LAYER},
                            Switch{"guide", AEGP_LayerFlag_GUIDE_LAYER}, Switch{"collapse", AEGP_LayerFlag_COLLAPSE}}) {
        if (!l.contains(s.key)) continue;
        bool on;
        if (!r.Bool(l[s.key], w + "/" + s.key, &on)) return false;
        if ((is_camera || is_light) && s.flag == AEGP_LayerFlag_LAYER_IS_3D && !on) {
            return r.Fail(w + "/3d", "cameras and lights are always 3-D");
        }
        if (on) layer->flags |= s.flag;
        else layer->flags &= ~s.flag;
    }
    if (l.contains("label") && !r.Integer(l["label"], w + "/label", 0, 16, &layer->label)) return false;
    if (l.contains("in") && !r.Number(l["in"], w + "/in", -1e6, 1e6, &layer->in_point)) return false;
    if (l.contains("out") && !r.Number(l["out"], w + "/out", -1e6, 1e6, &layer->out_point)) return false;
    if (l.contains("start") && !r.Number(l["start"], w + "/start", -1e6, 1e6, &layer->start_time)) return false;
    if (layer->out_point <= layer->in_point) return r.Fail(w + "/out", "the out point must lie after the in point");

    // Transform streams.
    if (l.contains("transform")) {
        const json& t = l["transform"];
        const std::string tw = w + "/transform";
        if (!r.OnlyKeys(t, tw, {"anchor", "position", "scale", "orientation", "rotation_x", "rotation_y",
                                "rotation_z", "rotation", "opacity"})) {
            return false;
        }
        if ((is_camera || is_light) && (t.contains("anchor") || t.contains("scale") || t.contains("opacity"))) {
            return r.Fail(tw, "cameras and lights have no anchor, scale or opacity");
        }
        if (!(layer->flags & AEGP_LayerFlag_LAYER_IS_3D)) {
            for (const char* k : {"orientation", "rotation_x", "rotation_y"}) {
                if (t.contains(k)) return r.Fail(tw + "/" + k, std::string("\"") + k + "\" is for 3-D layers");
            }
        }
        if (t.contains("rotation") && t.contains("rotation_z")) {
            return r.Fail(tw, "\"rotation\" and \"rotation_z\" are the same stream; give one");
        }
        struct Entry { const char* key; AEGP_LayerStream id; size_t min_n; double lo, hi; std::vector<double> pad; };
        const Entry entries[] = {
            {"anchor", AEGP_LayerStream_ANCHORPOINT, 2, -1e7, 1e7, {0, 0, 0}},
            {"position", AEGP_LayerStream_POSITION, 2, -1e7, 1e7, {0, 0, 0}},
            {"scale", AEGP_LayerStream_SCALE, 2, -1e6, 1e6, {100, 100, 100}},
            {"orientation", AEGP_LayerStream_ORIENTATION, 3, -1e6, 1e6, {}},
            {"rotation_x", AEGP_LayerStream_ROTATE_X, 1, -1e6, 1e6, {}},
            {"rotation_y", AEGP_LayerStream_ROTATE_Y, 1, -1e6, 1e6, {}},
            {"rotation_z", AEGP_LayerStream_ROTATION, 1, -1e6, 1e6, {}},
            {"rotation", AEGP_LayerStream_ROTATION, 1, -1e6, 1e6, {}},
            {"opacity", AEGP_LayerStream_OPACITY, 1, 0, 100, {}},
        };
        for (const Entry& e : entries) {
            if (t.contains(e.key) &&
                !ReadStream(r, t[e.key], tw + "/" + e.key, e.id, e.min_n, e.lo, e.hi, e.pad, layer)) {
                return false;
            }
        }
    }

    // Camera and light streams.
    struct Entry { const char* key; AEGP_LayerStream id; double lo, hi; };
    const Entry object_streams[] = {
        {"zoom", AEGP_LayerStream_ZOOM, 1e-3, 1e7},
        {"depth_of_field", AEGP_LayerStream_DEPTH_OF_FIELD, 0, 1},
        {"focus_distance", AEGP_LayerStream_FOCUS_DISTANCE, 0, 1e7},
        {"aperture", AEGP_LayerStream_APERTURE, 0, 1e7},
        {"blur_level", AEGP_LayerStream_BLUR_LEVEL, 0, 1e5},
        {"intensity", AEGP_LayerStream_INTENSITY, -1e5, 1e5},
        {"cone_angle", AEGP_LayerStream_CONE_ANGLE, 0, 180},
        {"cone_feather", AEGP_LayerStream_CONE_FEATHER, 0, 100},
        {"casts_shadows", AEGP_LayerStream_CASTS_SHADOWS, 0, 1},
        {"shadow_darkness", AEGP_LayerStream_SHADOW_DARKNESS, 0, 100},
        {"shadow_diffusion", AEGP_LayerStream_SHADOW_DIFFUSION, 0, 1e4},
    };
    for (const Entry& e : object_streams) {
        if (!l.contains(e.key)) continue;
        if (!LayerStreamIsLegal(*layer, e.id)) {
            return r.Fail(w + "/" + e.key, "this kind of light has no \"" + std::string(e.key) + "\"");
        }
        if (!ReadStream(r, l[e.key], w + "/" + e.key, e.id, 1, e.lo, e.hi, {}, layer)) return false;
    }
    if (is_light && l.contains("color")) {
        // Given as red, green, blue; kept as alpha, red, green, blue.
        const std::string cw = w + "/color";
        std::vector<double> c;
        if (!r.Vector(l["color"], cw, 3, 3, 0, 1, &c)) return false;
        SetLayerStream(layer, AEGP_LayerStream_COLOR, 1, c[0], c[1], c[2]);
    }
    return true;
}

bool ReadParams(Reader& r, const json& params, const std::string& w, const Composition* comp,
                std::vector<SceneParam>* out)
{
    if (!params.is_array()) return r.Fail(w, "expected an array of parameter values");
    for (size_t i = 0; i < params.size(); ++i) {
        const json& p = params[i];
        const std::string pw = w + "/" + std::to_string(i);
        if (!r.OnlyKeys(p, pw, {"index", "name", "value", "keys", "layer", "text", "expression", "expression_enabled"})) {
            return false;
        }
        SceneParam sp;
        sp.where = pw;
        if (p.contains("index") == p.contains("name")) return r.Fail(pw, "give either \"index\" or \"name\"");
        if (p.contains("index")) {
            sp.by_index = true;
            if (!r.Integer(p["index"], pw + "/index", 0, 1e6, &sp.index)) return false;
        } else {
            if (!r.Text(p["name"], pw + "/name", &sp.name)) return false;
            if (sp.name.empty()) return r.Fail(pw + "/name", "the name is empty");
        }
        const int given =
            int(p.contains("value")) + int(p.contains("keys")) + int(p.contains("layer")) + int(p.contains("text"));
        if (given > 1) return r.Fail(pw, "give only one of \"value\", \"keys\", \"layer\" and \"text\"");
        if (given == 0 && !p.contains("expression")) {
            return r.Fail(pw, "give a \"value\", \"keys\", \"layer\", \"text\" or \"expression\"");
        }
        if (p.contains("text")) {
            sp.has_text = true;
            if (!r.Text(p["text"], pw + "/text", &sp.text)) return false;
        }
        if (p.contains("value") && !r.Vector(p["value"], pw + "/value", 1, 4, -1e300, 1e300, &sp.value)) return false;
        if (p.contains("keys") && !r.Keys(p["keys"], pw + "/keys", 1, 4, -1e300, 1e300, &sp.keys)) return false;
        if (p.contains("layer")) {
            sp.is_layer = true;
            if (!p["layer"].is_null() && !FindLayer(r, comp, p["layer"], pw + "/layer", &sp.layer)) return false;
        }
        if (p.contains("expression")) {
            if (!r.Text(p["expression"], pw + "/expression", &sp.expression)) return false;
            sp.expression_enabled = true;
        }
        if (p.contains("expression_enabled") &&
            !r.Bool(p["expression_enabled"], pw + "/expression_enabled", &sp.expression_enabled)) {
            return false;
        }
        out->push_back(std::move(sp));
    }
    return true;
}

// Line and column of a byte offset, for parse errors.
std::string LineColumn(const std::string& text, size_t byte)
{
    size_t line = 1, col = 1;
    for (size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

}  // namespace

bool ParseScene(const std::string& text, const std::string& base_dir, const std::string& label, Scene* scene,
                std::string* error)
{
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        if (error) *error = label + ": malformed JSON at " + LineColumn(text, e.byte) + ": " + e.what();
        return false;
    }
    Reader r(label, base_dir);
    // Everything is built aside and handed over only when the whole file reads.
    Scene built;
    auto fail = [&] {
        if (error) *error = r.error();
        return false;
    };
    if (!r.OnlyKeys(doc, "", {"format", "composition", "layers", "effect"})) return fail();
    if (doc.contains("format")) {
        std::string format;
        if (!r.Text(doc["format"], "/format", &format)) return fail();
        if (format != "ondravell-scene/1") {
            r.Fail("/format", "unknown format \"" + format + "\" (this host reads \"ondravell-scene/1\")");
            return fail();
        }
    }
    if (!doc.contains("composition")) {
        r.Fail("", "the scene needs a \"composition\"");
        return fail();
    }
    Composition* comp = nullptr;
    if (!ReadComposition(r, doc["composition"], &built.project, &comp)) return fail();

    if (doc.contains("layers")) {
        const json& layers = doc["layers"];
        if (!layers.is_array()) {
            r.Fail("/layers", "expected an array of layers");
            return fail();
        }
        for (size_t i = 0; i < layers.size(); ++i) {
            if (!ReadLayer(r, layers[i], "/layers/" + std::to_string(i), &built.project, comp)) return fail();
        }
        // Parents, once every layer exists.
        for (size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i].contains("parent")) continue;
            const std::string w = "/layers/" + std::to_string(i) + "/parent";
            AEGP_LayerIDVal id = 0;
            if (!FindLayer(r, comp, layers[i]["parent"], w, &id)) return fail();
            Layer* child = comp->layers[i].get();
            if (id == child->id) {
                r.Fail(w, "a layer cannot be its own parent");
                return fail();
            }
            child->parent = id;
            // Refuse a loop of parents.
            std::set<AEGP_LayerIDVal> seen{child->id};
            for (AEGP_LayerIDVal p = id; p != 0; p = built.project.LayerById(comp, p)->parent) {
                if (!seen.insert(p).second) {
                    r.Fail(w, "the parents of this layer form a loop");
                    return fail();
                }
            }
        }
    }

    if (doc.contains("effect")) {
        const json& e = doc["effect"];
        if (!r.OnlyKeys(e, "/effect", {"layer", "params"})) return fail();
        if (!e.contains("layer")) {
            r.Fail("/effect", "the effect needs the \"layer\" it sits on");
            return fail();
        }
        AEGP_LayerIDVal id = 0;
        if (!FindLayer(r, comp, e["layer"], "/effect/layer", &id)) return fail();
        built.project.effect().comp = comp;
        built.project.effect().layer = id;
        if (e.contains("params") && !ReadParams(r, e["params"], "/effect/params", comp, &built.params)) return fail();
    }
    *scene = std::move(built);
    return true;
}

bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open the scene file \"" + path + "\"";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return ParseScene(text.str(), dir.empty() ? "." : dir, path, scene, error);
}

// ---------------------------------------------------------------------------
// Resolution against the declared parameters

ParamDefinition DefinitionFromParamDef(PF_ParamIndex index, const PF_ParamDef& def)
{
    ParamDefinition d;
    d.index = index;
    d.name = def.name;
    d.param_type = def.param_type;
    d.can_vary = !(def.flags & PF_ParamFlag_CANNOT_TIME_VARY);
    switch (def.param_type) {
    case PF_Param_SLIDER:
        d.valid_min = def.u.sd.valid_min;
        d.valid_max = def.u.sd.valid_max;
        break;
    case PF_Param_FIX_SLIDER:
        d.valid_min = def.u.fd.valid_min / 65536.0;
        d.valid_max = def.u.fd.valid_max / 65536.0;
        break;
    case PF_Param_FLOAT_SLIDER:
        d.valid_min = def.u.fs_d.valid_min;
        d.valid_max = def.u.fs_d.valid_max;
        break;
    case PF_Param_ANGLE:
        if (def.u.ad.valid_min < def.u.ad.valid_max) {
            d.valid_min = def.u.ad.valid_min / 65536.0;
            d.valid_max = def.u.ad.valid_max / 65536.0;
        }
        break;
    case PF_Param_CHECKBOX:
        d.valid_min = 0;
        d.valid_max = 1;
        break;
    case PF_Param_POPUP:
        d.valid_min = 1;
        d.valid_max = def.u.pd.num_choices;
        break;
    case PF_Param_COLOR:
        d.dimensions = 3;  // red, green, blue in 0..1
        d.valid_min = 0;
        d.valid_max = 1;
        break;
    case PF_Param_POINT:
        d.dimensions = 2;
        break;
    case PF_Param_POINT_3D:
        d.dimensions = 3;
        break;
    case PF_Param_LAYER:
        d.dimensions = 1;  // a layer, named by "layer"
        break;
    case PF_Param_ARBITRARY_DATA:
        d.dimensions = 0;
        d.takes_text = true;  // a record, as the text the effect prints and scans
        break;
    default:
        d.dimensions = 0;  // groups, buttons, arbitrary data: nothing to give
        break;
    }
    return d;
}

namespace {

struct DefinitionView {
    const ParamDefinition* def;
    size_t position;
    std::vector<std::string> groups;  // enclosing groups, outermost first
};

std::vector<DefinitionView> ViewDefinitions(const std::vector<ParamDefinition>& defs)
{
    std::vector<DefinitionView> out;
    std::vector<std::string> stack;
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDefinition& d = defs[i];
        if (d.param_type == PF_Param_GROUP_END) {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        out.push_back({&d, i, stack});
        if (d.param_type == PF_Param_GROUP_START) stack.push_back(d.name);
    }
    return out;
}

std::vector<std::string> SplitName(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// True when `wanted` appears in `groups` in order (not necessarily adjacent).
bool GroupsMatch(const std::vector<std::string>& groups, const std::vector<std::string>& wanted)
{
    size_t g = 0;
    for (const std::string& w : wanted) {
        while (g < groups.size() && groups[g] != w) ++g;
        if (g == groups.size()) return false;
        ++g;
    }
    return true;
}

std::string Qualified(const DefinitionView& v)
{
    std::string s;
    for (const std::string& g : v.groups) s += g + "/";
    return s + v.def->name;
}

std::string FormatNumber(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

bool CheckValue(const ParamDefinition& d, const std::vector<double>& value, const std::string& where,
                std::string* error)
{
    if (int(value.size()) != d.dimensions) {
        *error = where + ": \"" + d.name + "\" takes " + std::to_string(d.dimensions) + " number" +
                 (d.dimensions == 1 ? "" : "s") + ", found " + std::to_string(value.size());
        return false;
    }
    const bool whole = d.param_type == PF_Param_SLIDER || d.param_type == PF_Param_POPUP ||
                       d.param_type == PF_Param_CHECKBOX;
    for (double v : value) {
        if (whole && v != std::floor(v)) {
            *error = where + ": \"" + d.name + "\" takes whole numbers, found " + FormatNumber(v);
            return false;
        }
        if (v < d.valid_min || v > d.valid_max) {
            *error = where + ": value " + FormatNumber(v) + " of \"" + d.name + "\" is outside its valid range " +
                     FormatNumber(d.valid_min) + " to " + FormatNumber(d.valid_max);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string QualifiedName(const std::vector<ParamDefinition>& definitions, size_t position)
{
    for (const DefinitionView& v : ViewDefinitions(definitions)) {
        if (v.position == position) return Qualified(v);
    }
    return position < definitions.size() ? definitions[position].name : std::string();
}

bool ResolveSceneParams(const std::vector<SceneParam>& params, const std::vector<ParamDefinition>& definitions,
                        std::vector<ResolvedParam>* resolved, std::string* error)
{
    std::string msg;
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    const std::vector<DefinitionView> views = ViewDefinitions(definitions);
    std::vector<ResolvedParam> out;
    std::map<PF_ParamIndex, std::string> set_at;
    for (const SceneParam& p : params) {
        const DefinitionView* found = nullptr;
        if (p.by_index) {
            for (const DefinitionView& v : views) {
                if (v.def->index == p.index) found = &v;
            }
            if (!found) return fail(p.where + "/index: no parameter has index " + std::to_string(p.index));
        } else {
            const std::vector<std::string> parts = SplitName(p.name);
            const std::vector<std::string> groups(parts.begin(), parts.end() - 1);
            std::vector<const DefinitionView*> candidates;
            for (const DefinitionView& v : views) {
                if (v.def->param_type == PF_Param_GROUP_START) continue;
                if (v.def->name == parts.back() && GroupsMatch(v.groups, groups)) candidates.push_back(&v);
            }
            if (candidates.empty()) return fail(p.where + "/name: no parameter is named \"" + p.name + "\"");
            if (candidates.size() > 1) {
                msg = p.where + "/name: \"" + p.name + "\" names " + std::to_string(candidates.size()) +
                      " parameters; qualify it by its groups (\"Group/Name\") or give its index. Candidates:";
                for (const DefinitionView* c : candidates) {
                    msg += "\n  " + Qualified(*c) + " (index " + std::to_string(c->def->index) + ")";
                }
                return fail(msg);
            }
            found = candidates[0];
        }
        const ParamDefinition& d = *found->def;
        const std::string label = p.where + " (\"" + Qualified(*found) + "\", index " + std::to_string(d.index) + ")";
        if (p.has_text != d.takes_text) {
            return fail(label + (p.has_text ? ": only arbitrary-data parameters take a \"text\""
                                            : ": this parameter takes its value as \"text\", as the effect prints it"));
        }
        if (d.takes_text && !p.expression.empty()) return fail(label + ": this parameter takes no expression");
        if (d.dimensions == 0 && !d.takes_text) return fail(label + ": this parameter takes no value in a scene file");
        if (!d.can_vary && !p.keys.empty()) return fail(label + ": this parameter cannot vary over time; give a \"value\"");
        if (auto it = set_at.find(d.index); it != set_at.end()) {
            return fail(p.where + ": parameter " + std::to_string(d.index) + " was already set at " + it->second);
        }
        set_at[d.index] = p.where;
        if (p.is_layer != (d.param_type == PF_Param_LAYER)) {
            return fail(label + (p.is_layer ? ": not a layer parameter; give a \"value\""
                                            : ": a layer parameter; give a \"layer\" by name"));
        }
        if (!p.value.empty() && !CheckValue(d, p.value, label, &msg)) return fail(msg);
        for (size_t k = 0; k < p.keys.size(); ++k) {
            if (!CheckValue(d, p.keys[k].value, label + " keyframe " + std::to_string(k), &msg)) return fail(msg);
        }
        out.push_back({d.index, &p});
    }
    *resolved = std::move(out);
    return true;
}

void ApplyLayerParams(const std::vector<ResolvedParam>& resolved, Project* project)
{
    for (const ResolvedParam& r : resolved) {
        if (r.source->is_layer) project->effect().layer_params[r.index] = r.source->layer;
    }
}

}  // namespace headless
