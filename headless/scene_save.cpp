/*
 * Keeps a loaded scene's JSON document and later writes it out again with the host's present state
 * laid over it. Loading stores the document, the folder its relative paths count from, and a copy
 * of the first composition's layers as they were before the effect could change them. Saving
 * compares the live layers with those copies, so an entry the file gave is altered only where its
 * layer differs, while the effect's parameter list is rebuilt from the host. The source must
 * therefore be loaded before the effect runs.
 */
#include "headless/scene_save.h"

#include <cstdint>
#include <filesystem>

#include "headless/arb_values.h"
#include "headless/output_file.h"
#include "headless/printable_text.h"
#include "headless/scene_host.h"
#include "headless/scene_json.h"
#include "headless/scene_params.h"

namespace headless {

namespace {

using json = nlohmann::json;

// The transform streams a scene names, in the form ReadStream reads them.
struct TransformKey {
    const char* key;
    AEGP_LayerStream id;
};
// Both the comparison and the writing walk this table, so a stream without a row here is neither
// noticed as changed nor saved.
constexpr TransformKey kTransformKeys[] = {
    {"anchor", AEGP_LayerStream_ANCHORPOINT},   {"position", AEGP_LayerStream_POSITION},
    {"scale", AEGP_LayerStream_SCALE},          {"orientation", AEGP_LayerStream_ORIENTATION},
    {"rotation_x", AEGP_LayerStream_ROTATE_X},  {"rotation_y", AEGP_LayerStream_ROTATE_Y},
    {"rotation_z", AEGP_LayerStream_ROTATION},  {"opacity", AEGP_LayerStream_OPACITY},
};

// One number becomes a bare JSON number, several an array. The caller vouches that `v` holds at
// least `n` values.
json Numbers(const double* v, int n)
{
    if (n == 1) return v[0];
    json a = json::array();
    for (int i = 0; i < n; ++i) a.push_back(v[i]);
    return a;
}

// Keyframes take precedence: the constant is written only when there are none. An expression goes
// beside either form, with its switch, so a disabled one is not turned on by saving.
json LayerStreamJson(const Stream& s)
{
    json out;
    const int n = s.dimensions;
    if (s.keys.empty()) {
        out["value"] = Numbers(s.constant.v.data(), n);
    } else {
        json keys = json::array();
        for (const Keyframe& k : s.keys) {
            json key = {{"t", k.time}, {"v", Numbers(k.value.v.data(), n)}};
            if (k.interpolation == Interpolation::Hold) key["hold"] = true;
            keys.push_back(key);
        }
        out["keys"] = keys;
    }
    if (!s.expression.empty()) {
        out["expression"] = s.expression;
        out["expression_enabled"] = s.expression_enabled;
    }
    return out;
}

// Compares doubles exactly, which suits its use: an untouched stream still holds the very values
// copied at load. The constant counts even when there are keyframes.
bool StreamsEqual(const Stream& a, const Stream& b)
{
    if (a.dimensions != b.dimensions || a.constant.v != b.constant.v || a.expression != b.expression ||
        a.expression_enabled != b.expression_enabled || a.keys.size() != b.keys.size()) {
        return false;
    }
    for (size_t i = 0; i < a.keys.size(); ++i) {
        if (a.keys[i].time != b.keys[i].time || a.keys[i].value.v != b.keys[i].value.v ||
            a.keys[i].interpolation != b.keys[i].interpolation) {
            return false;
        }
    }
    return true;
}

bool TransformChanged(const Layer& now, const Layer& then)
{
    for (const TransformKey& t : kTransformKeys) {
        const auto a = now.streams.find(t.id), b = then.streams.find(t.id);
        if ((a == now.streams.end()) != (b == then.streams.end())) return true;
        if (a != now.streams.end() && !StreamsEqual(a->second, b->second)) return true;
    }
    return false;
}

// Replaces the entry's whole "transform" object instead of merging into it, and removes it when
// the layer has none of the table's streams.
void WriteTransform(const Layer& layer, json* out)
{
    json transform = json::object();
    for (const TransformKey& t : kTransformKeys) {
        const auto s = layer.streams.find(t.id);
        if (s != layer.streams.end()) transform[t.key] = LayerStreamJson(s->second);
    }
    if (transform.empty()) out->erase("transform");
    else (*out)["transform"] = transform;
}

// A layer the effect made: its kind, name, switch and transform.
json NewLayerJson(const Layer& layer)
{
    json out = {{"type", LayerKindName(layer.kind)}, {"name", layer.name}};
    if (layer.flags & AEGP_LayerFlag_LAYER_IS_3D) out["3d"] = true;
    WriteTransform(layer, &out);
    return out;
}

// A parameter value in the form a scene gives it.
json ParamValueJson(PF_ParamType type, int dimensions, const ParamValue& v)
{
    // Element 0 is not written. The three after it are scaled from 0..255 to the 0..1 a scene
    // uses: 51 becomes 0.2.
    if (type == PF_Param_COLOR) return json::array({v.v[1] / 255.0, v.v[2] / 255.0, v.v[3] / 255.0});
    return Numbers(v.v, dimensions < 1 ? 1 : dimensions);
}

// Entries name parameters by index, which stays unambiguous where declared names repeat. Index 0,
// the effect's input layer, is skipped.
json ParamsJson(Host& host, const Composition* comp, double layer_start)
{
    ParamStreams& params = host.params();
    json list = json::array();
    for (int i = 1; i < params.count(); ++i) {
        const ParamStream* p = params.param(i);
        if (!p) continue;
        const PF_ParamType type = p->def.param_type;
        const ParamDefinition def = DefinitionFromParamDef(i, p->def);
        json entry = {{"index", i}};
        // Must come before the test on dimensions: arbitrary data has dimensions 0 in its
        // definition and would be skipped there as if it held no value.
        if (type == PF_Param_ARBITRARY_DATA) {
            // Every record, as the effect prints it.
            std::string text;
            const auto tag = A_u_long(reinterpret_cast<std::uintptr_t>(p->def.u.arb_d.refconPV));
            if (!p->value.arb || PrintArb(host, i, tag, p->value.arb, &text) != PF_Err_NONE) continue;
            entry["text"] = text;
            list.push_back(entry);
            continue;
        }
        if (def.dimensions == 0) continue;  // groups and buttons hold no value
        const bool set = params.IsSet(i);
        if (type == PF_Param_LAYER) {
            if (!set) continue;
            const AEGP_LayerIDVal id = params.LayerIdAt(i, 0);
            const Layer* l = comp && id ? host.project().LayerById(comp, id) : nullptr;
            // A parameter that was set but leads to no layer is written as null, which keeps it
            // distinct from one never set, left out above.
            entry["layer"] = l ? json(l->name) : json(nullptr);
        } else if (!p->keys.empty()) {
            json keys = json::array();
            for (const ParamKeyframe& k : p->keys) {
                // Stored key times count from the layer's start, the scene's do not: time 48 at
                // scale 24 in a layer starting at 1.5 gives 3.5. A zero scale counts as time 0 and
                // avoids the division.
                const double t = (k.scale ? double(k.time) / double(k.scale) : 0.0) + layer_start;
                json key = {{"t", t}, {"v", ParamValueJson(type, def.dimensions, k.value)}};
                if (k.hold) key["hold"] = true;
                keys.push_back(key);
            }
            entry["keys"] = keys;
        } else if (set) {
            entry["value"] = ParamValueJson(type, def.dimensions, params.StaticValue(i));
        }
        if (!p->expression.empty()) {
            entry["expression"] = p->expression;
            entry["expression_enabled"] = p->expression_enabled;
        }
        // An entry with nothing but its "index" says nothing and is dropped; an unset parameter
        // with an expression is kept.
        if (entry.size() > 1) list.push_back(entry);
    }
    return list;
}

// Image and sequence paths of a list of layers, relative ones rewritten from
// `from` to `to` (absolute when no relative path leads there).
void RebaseLayerFiles(json* layers, const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (!layers->is_array()) return;
    for (json& l : *layers) {
        for (const char* key : {"file", "files"}) {
            if (!l.is_object() || !l.contains(key) || !l[key].is_string()) continue;
            const std::filesystem::path p = l[key].get<std::string>();
            if (p.is_absolute()) continue;
            // With `from` /a/scenes and `to` /a/out, "img/x.png" becomes /a/scenes/img/x.png here
            // and "../scenes/img/x.png" below. Both sides are normalized because
            // lexically_relative compares path elements without consulting the disk.
            const std::filesystem::path target = std::filesystem::absolute(from / p).lexically_normal();
            const std::filesystem::path rebased = target.lexically_relative(to);
            l[key] = (rebased.empty() ? target : rebased).generic_string();
        }
    }
}

}  // namespace

bool LoadSceneSource(Host& host, const std::string& path, SceneSource* source, std::string* error)
{
    // Read once, with the checks of every scene file; the text that loaded
    // is the document kept.
    std::string text;
    SceneSummary summary;
    if (!LoadScene(host, path, &summary, error, &text)) return false;
    if (!ParseStrictJson(text, &source->document, error)) {
        *error = PrintableText(path) + ": " + *error;
        return false;
    }
    // Made absolute now, so a later change of working directory cannot shift what the document's
    // relative paths mean.
    source->base_dir = std::filesystem::absolute(std::filesystem::path(path)).parent_path().string();
    source->layer_ids.clear();
    source->loaded.clear();
    const Project& project = host.project();
    const Composition* comp = project.comps().empty() ? nullptr : project.comps().front().get();
    if (comp) {
        for (const auto& l : comp->layers) {
            // Order matters: position i here is taken on saving as the layer of entry i in the
            // document's "layers".
            source->layer_ids.push_back(l->id);
            source->loaded.emplace(l->id, *l);
        }
    }
    return true;
}

json SceneDocumentNow(Host& host, const SceneSource& source, const std::string& out_dir)
{
    json doc = source.document;
    const std::filesystem::path to = std::filesystem::absolute(out_dir).lexically_normal();
    // Has to precede the copy into `original` below, as the saved entries are built from that copy
    // and need the rewritten paths.
    if (doc.contains("layers")) RebaseLayerFiles(&doc["layers"], source.base_dir, to);
    if (doc.contains("compositions") && doc["compositions"].is_array()) {
        for (json& c : doc["compositions"]) {
            if (c.is_object() && c.contains("layers")) RebaseLayerFiles(&c["layers"], source.base_dir, to);
        }
    }
    const Project& project = host.project();
    const Composition* comp = project.comps().empty() ? nullptr : project.comps().front().get();
    if (!comp) return doc;

    // The layers as they stand, each from its own entry when the file gave it.
    const json original = doc.contains("layers") ? doc["layers"] : json::array();
    json layers = json::array();
    for (const auto& l : comp->layers) {
        size_t i = 0;
        while (i < source.layer_ids.size() && source.layer_ids[i] != l->id) ++i;
        // An id not among the loaded ones belongs to a layer made since. The second test keeps the
        // index within the file's array. Deleted layers need no step: only living ones are
        // visited.
        if (i == source.layer_ids.size() || i >= original.size()) {
            layers.push_back(NewLayerJson(*l));
            continue;
        }
        json entry = original[i];
        const Layer& then = source.loaded.at(l->id);
        if (l->name != then.name) entry["name"] = l->name;
        // The XOR is nonzero only when the 3D bit flipped; turning it off writes an explicit false
        // over the file's value.
        if ((l->flags ^ then.flags) & AEGP_LayerFlag_LAYER_IS_3D) entry["3d"] = bool(l->flags & AEGP_LayerFlag_LAYER_IS_3D);
        if (TransformChanged(*l, then)) WriteTransform(*l, &entry);
        layers.push_back(entry);
    }
    // A parent the effect deleted no longer holds its children.
    for (size_t i = 0; i < layers.size(); ++i) {
        // The loop above pushed exactly one entry per layer, so both lists share this index.
        const Layer& l = *comp->layers[i];
        const Layer* parent = l.parent ? project.LayerById(comp, l.parent) : nullptr;
        // Uses the parent's present name, so children follow a rename.
        if (parent) layers[i]["parent"] = parent->name;
        else layers[i].erase("parent");
    }
    if (layers.empty()) doc.erase("layers");
    else doc["layers"] = layers;

    // The effect's values in full.
    if (doc.contains("effect")) {
        const Layer* effect_layer = project.EffectLayer();
        doc["effect"]["params"] = ParamsJson(host, comp, effect_layer ? effect_layer->start_time : 0.0);
        if (effect_layer) doc["effect"]["layer"] = effect_layer->name;
    }
    return doc;
}

bool SaveScene(Host& host, const SceneSource& source, const std::string& path, std::string* error)
{
    const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path)).parent_path();
    // The text is made whole before the file is touched. JSON text is UTF-8:
    // a path or name that is not (a scene in a folder named in another
    // encoding) could not read back as the same bytes, so the save is
    // refused with the file as it was.
    std::string text;
    try {
        // dump throws type_error on invalid UTF-8, and does so before WriteFileWhole is reached.
        // Paths are rebased to the destination's folder, so a scene saved elsewhere still finds
        // its images.
        text = SceneDocumentNow(host, source, folder.string()).dump(2) + "\n";
    } catch (const nlohmann::json::type_error&) {
        *error = CannotWrite(path, "the scene holds a text that is not UTF-8 (an image path or a name), which a scene "
                                   "file cannot hold as it is");
        return false;
    }
    return WriteFileWhole(path, text, error);
}

}  // namespace headless
