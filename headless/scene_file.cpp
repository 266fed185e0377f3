/*
 * Reads a JSON scene description into a Scene, with its compositions, layers, streams, footage and
 * effect parameter values, and refuses the file at its first fault. ParseScene parses the text,
 * and ReadDocument then works in an order that later steps rely on: the compositions, their layers
 * and parents, the nesting check and last the effect. One Reader goes through these steps and
 * carries the first error, the footage already opened and the time scale that times are checked
 * against. A reading function that meets a fault records it there and returns false, which its
 * callers pass on.
 */
#include "headless/scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "headless/footage.h"
#include "headless/input_file.h"
#include "headless/layer_sources.h"
#include "headless/printable_text.h"
#include "headless/scene_json.h"

namespace headless {

namespace {

using json = nlohmann::json;

// Reads one document, remembering the first fault with its place.
class Reader {
public:
    Reader(std::string label, std::string base_dir) : label_(std::move(label)), base_dir_(std::move(base_dir)) {}

    // Records the message and returns false, so that a caller can report and refuse in one return
    // statement. Only the first call has an effect; a later one leaves the text as it is. An empty
    // `where` means the root of the document and is shown as "/".
    bool Fail(const std::string& where, const std::string& message)
    {
        // Places, names and texts of the file are quoted in it: escaped whole, as it is one line.
        if (error_.empty()) {
            error_ = PrintableText(label_ + ": at " + (where.empty() ? std::string("/") : where) + ": " + message);
        }
        return false;
    }
    const std::string& error() const { return error_; }
    const std::string& base_dir() const { return base_dir_; }
    // The image files read so far, shared by every layer that names one.
    FootageFiles& footage() { return footage_; }
    // The composition's time scale, once read: every time given must fit it.
    void SetTimeScale(A_u_long scale) { time_scale_ = scale; }

    // Refuses keys the format does not know (a misspelt key would otherwise be ignored).
    bool OnlyKeys(const json& obj, const std::string& where, std::initializer_list<const char*> keys)
    {
        // Also serves as the test that the value is an object, so callers may go on to use
        // contains on it. They look a key up with [] only after contains has found it, because []
        // on a const json object with a missing key is undefined.
        if (!obj.is_object()) return Fail(where, "expected an object");
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; })) {
                return Fail(where + "/" + it.key(), "unknown key \"" + it.key() + "\"");
            }
        }
        return true;
    }

    // A number in lo..hi. True and false count as 1 and 0 only where
    // `boolean` is given, which is then set.
    bool Number(const json& v, const std::string& where, double lo, double hi, double* out, bool* boolean = nullptr)
    {
        // Without `boolean` a true or false falls through to the last branch and is refused, as it
        // does not count as a number in JSON. The flag is only raised here and not cleared, so one
        // flag can gather over a whole vector or list of keyframes.
        if (v.is_boolean() && boolean) {
            *out = v.get<bool>() ? 1 : 0;
            *boolean = true;
        } else if (v.is_number()) {
            *out = v.get<double>();
        } else {
            return Fail(where, boolean ? "expected a number, true or false" : "expected a number");
        }
        // This has to come before the range test: comparisons with NaN are false, so a NaN would
        // pass as being within the range.
        if (!std::isfinite(*out)) return Fail(where, "expected a finite number");
        if (*out < lo || *out > hi) {
            std::ostringstream s;
            s << "value " << *out << " is outside " << lo << " to " << hi;
            return Fail(where, s.str());
        }
        return true;
    }

    // Goes by the value and not by how it is written: 24 and 24.0 both pass, 24.5 does not. The
    // cast to A_long is exact only while lo and hi lie within A_long; the largest bound passed in
    // this file is 1e9.
    bool Integer(const json& v, const std::string& where, double lo, double hi, A_long* out)
    {
        double d;
        if (!Number(v, where, lo, hi, &d)) return false;
        if (d != std::floor(d)) return Fail(where, "expected a whole number");
        *out = A_long(d);
        return true;
    }

    // A time in composition seconds, in -1e6..1e6 and within the host's 32-bit time values.
    bool Time(const json& v, const std::string& where, double* seconds)
    {
        return Number(v, where, -1e6, 1e6, seconds) && TimeFits(*seconds, where);
    }

    // The range of Time alone is not enough, as the reach of a 32-bit value shrinks with the time
    // scale: about 89 million seconds at 24 units a second, but only about 2.1 seconds at 1e9. A
    // scale of 0 means that no composition has set one yet, and then the time passes unchecked.
    bool TimeFits(double seconds, const std::string& where)
    {
        if (time_scale_ == 0 || SecondsFitTime(seconds, time_scale_)) return true;
        std::ostringstream s;
        s << "the time " << seconds << " s does not fit the host's 32-bit time values at time scale " << time_scale_
          << " (at most " << LongestTime(time_scale_) << " s either way)";
        return Fail(where, s.str());
    }

    bool Bool(const json& v, const std::string& where, bool* out)
    {
        // Stricter than Number with its `boolean`: 0 and 1 are refused here.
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

    // A file name: a text without a NUL byte (the system would take the
    // name only up to it, and so another file).
    bool Path(const json& v, const std::string& where, std::string* out)
    {
        // A JSON text can carry a NUL as an escape, and std::string keeps it along with what
        // follows, so it has to be searched for.
        if (!Text(v, where, out)) return false;
        if (out->find('\0') != std::string::npos) {
            return Fail(where, "the file name \"" + *out + "\" holds a NUL byte, which no file name can");
        }
        return true;
    }

    // A number or an array of `min_n`..`max_n` numbers (booleans as for Number).
    bool Vector(const json& v, const std::string& where, size_t min_n, size_t max_n, double lo, double hi,
                std::vector<double>* out, bool* boolean = nullptr)
    {
        out->clear();
        if (!v.is_array()) {
            // A bare number stands for an array of one, so it is taken only where one number is
            // enough: an opacity may be 50 or [50], while a position needs an array.
            if (min_n > 1) return Fail(where, "expected an array of " + std::to_string(min_n) + " numbers");
            double d;
            if (!Number(v, where, lo, hi, &d, boolean)) return false;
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
            // The index is added to the place, so a fault in the third number of
            // /effect/params/0/value is reported at /effect/params/0/value/2.
            if (!Number(v[i], where + "/" + std::to_string(i), lo, hi, &d, boolean)) return false;
            out->push_back(d);
        }
        return true;
    }

    // Keyframes: [{"t": seconds, "v": value, "hold": bool}, ...], sorted, no
    // time twice (booleans as for Number).
    bool Keys(const json& v, const std::string& where, size_t min_n, size_t max_n, double lo, double hi,
              std::vector<SceneKey>* out, bool* boolean = nullptr)
    {
        // ReadStream relies on the refusal of an empty list when it takes the value of the first
        // keyframe.
        if (!v.is_array() || v.empty()) return Fail(where, "expected a non-empty array of keyframes");
        std::vector<std::pair<SceneKey, size_t>> keys;  // with their place in the file
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string w = where + "/" + std::to_string(i);
            if (!OnlyKeys(v[i], w, {"t", "v", "hold"})) return false;
            if (!v[i].contains("t")) return Fail(w, "a keyframe needs its time \"t\"");
            if (!v[i].contains("v")) return Fail(w, "a keyframe needs its value \"v\"");
            SceneKey k;
            if (!Time(v[i]["t"], w + "/t", &k.time)) return false;
            if (!Vector(v[i]["v"], w + "/v", min_n, max_n, lo, hi, &k.value, boolean)) return false;
            if (v[i].contains("hold") && !Bool(v[i]["hold"], w + "/hold", &k.hold)) return false;
            keys.emplace_back(std::move(k), i);
        }
        // Sorting loses the order of the file, which is why each key carries its index along for
        // the message below. Equal times are neighbours afterwards, so comparing each key with the
        // one before it finds a repeat wherever it stood.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i].first.time != keys[i - 1].first.time) continue;
            // Names the entry further down in the file. With the times 0, 2, 0 the sorted order is
            // entries 0, 2, 1; the first two clash, and entry 2 is reported.
            const size_t later = std::max(keys[i].second, keys[i - 1].second);
            return Fail(where + "/" + std::to_string(later) + "/t", "two keyframes at the same time");
        }
        // The output is replaced only after the checks, so a refused list leaves *out as it was.
        out->clear();
        for (auto& [k, i] : keys) out->push_back(std::move(k));
        return true;
    }

private:
    std::string label_;
    std::string base_dir_;
    std::string error_;
    A_u_long time_scale_ = 0;
    FootageFiles footage_;
};

// What a layer stream's values may be: at least `min_n` numbers in lo..hi,
// the missing ones taken from `pad`; a switch also takes true and false.
struct StreamRule {
    size_t min_n = 1;
    double lo = 0, hi = 0;
    std::vector<double> pad;
    bool is_switch = false;
};

// A layer stream: a constant, {"value": ..} or {"keys": [..]}, with an optional expression.
bool ReadStream(Reader& r, const json& v, const std::string& where, AEGP_LayerStream id, const StreamRule& rule,
                Layer* layer)
{
    // The file may give at most this many numbers, and padding stops at the same count, which
    // bounds the copies into `v` below.
    const size_t dims = size_t(LayerStreamDimensions(id));
    const size_t min_n = rule.min_n;
    const double lo = rule.lo, hi = rule.hi;
    bool boolean = false;
    // Null for a stream that is no switch, which makes Number refuse true and false. The flag
    // itself is not looked at afterwards, since Number has already turned the value into 1 or 0.
    bool* booleans = rule.is_switch ? &boolean : nullptr;
    auto padded = [&](std::vector<double> x) {
        // The padding is indexed by dimension, not by how many values are missing. For a stream of
        // three dimensions with the pad {100, 100, 100}, the values [50, 60] become 50, 60, 100.
        // An empty pad adds nothing.
        for (size_t i = x.size(); i < dims && i < rule.pad.size(); ++i) x.push_back(rule.pad[i]);
        return x;
    };
    Stream s = ConstantStream(int(dims), 0);
    if (v.is_object()) {
        if (!r.OnlyKeys(v, where, {"value", "keys", "expression", "expression_enabled"})) return false;
        // The two sides are equal when both keys are given and also when neither is, so one test
        // refuses both cases. An expression alone is therefore not enough for a layer stream,
        // unlike for an effect parameter in ReadParams.
        if (v.contains("value") == v.contains("keys")) return r.Fail(where, "give either \"value\" or \"keys\"");
        if (v.contains("value")) {
            std::vector<double> x;
            if (!r.Vector(v["value"], where + "/value", min_n, dims, lo, hi, &x, booleans)) return false;
            x = padded(x);
            std::copy(x.begin(), x.end(), s.constant.v.begin());
        } else {
            std::vector<SceneKey> keys;
            if (!r.Keys(v["keys"], where + "/keys", min_n, dims, lo, hi, &keys, booleans)) return false;
            for (const SceneKey& k : keys) {
                StreamValue sv;
                const std::vector<double> x = padded(k.value);
                std::copy(x.begin(), x.end(), sv.v.begin());
                AddKeyframe(&s, k.time, sv, k.hold ? Interpolation::Hold : Interpolation::Linear);
            }
            // The constant follows the first keyframe, which exists because Reader::Keys refuses
            // an empty list.
            s.constant = s.keys.front().value;
        }
        if (v.contains("expression")) {
            if (!r.Text(v["expression"], where + "/expression", &s.expression)) return false;
            s.expression_enabled = true;
        }
        // Read after the expression, so that an explicit false wins over the true set just above;
        // the expression's text is then kept but switched off.
        if (v.contains("expression_enabled") &&
            !r.Bool(v["expression_enabled"], where + "/expression_enabled", &s.expression_enabled)) {
            return false;
        }
    } else {
        std::vector<double> x;
        if (!r.Vector(v, where, min_n, dims, lo, hi, &x, booleans)) return false;
        x = padded(x);
        std::copy(x.begin(), x.end(), s.constant.v.begin());
    }
    // Replaces the whole stream stored under this id, and only once everything about it has been
    // read. Two keys of the file that lead to the same id would overwrite each other, which is why
    // ReadLayer refuses "rotation" beside "rotation_z".
    layer->streams[id] = s;
    return true;
}

// A composition at `w`; one of the scene's other compositions (`nested`)
// also holds its "layers".
bool ReadComposition(Reader& r, const json& c, const std::string& w, bool nested, Project* project,
                     Composition** out)
{
    if (!r.OnlyKeys(c, w, {"name", "width", "height", "frame_rate", "time_scale", "frame_duration", "duration",
                           "background", "downsample", "shutter_angle", "shutter_phase", "layers"})) {
        return false;
    }
    // "layers" is among the known keys for both kinds of composition, so that the main one gets
    // this message, which says where its layers belong, and not a plain "unknown key".
    if (!nested && c.contains("layers")) {
        return r.Fail(w + "/layers", "the composition's layers are given at the top, as \"layers\"");
    }
    std::string name = "Composition";
    if (c.contains("name") && !r.Text(c["name"], w + "/name", &name)) return false;
    A_long width = 0, height = 0;
    if (!c.contains("width")) return r.Fail(w, "the composition needs a \"width\"");
    if (!c.contains("height")) return r.Fail(w, "the composition needs a \"height\"");
    if (!r.Integer(c["width"], w + "/width", 1, 30000, &width)) return false;
    if (!r.Integer(c["height"], w + "/height", 1, 30000, &height)) return false;
    // Unless the file says otherwise, time runs at 24 units a second and one unit a frame.
    A_long scale = 24, frame = 1;
    if (c.contains("frame_rate")) {
        if (c.contains("time_scale")) return r.Fail(w, "give either \"frame_rate\" or \"time_scale\"");
        double fps;
        if (!r.Number(c["frame_rate"], w + "/frame_rate", 1, 1000, &fps)) return false;
        // A whole rate takes one unit a frame: 25 gives scale 25 and frame 1. Other rates are kept
        // to a thousandth of a frame per second: 29.97 gives 29970 units a second and 1000 a
        // frame, and 23.9764 is rounded to 23976 units.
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
    // The value is read only next to "time_scale"; beside "frame_rate", or alone, it would be
    // dropped without a word, so it is refused.
    if (c.contains("frame_duration") && !c.contains("time_scale")) {
        return r.Fail(w + "/frame_duration", "\"frame_duration\" is given with \"time_scale\"");
    }
    // Must be set before the duration is read, as TimeFits measures the duration against it.
    r.SetTimeScale(A_u_long(scale));
    double duration = 10;
    if (c.contains("duration") &&
        !(r.Number(c["duration"], w + "/duration", 1e-6, 86400, &duration) && r.TimeFits(duration, w + "/duration"))) {
        return false;
    }
    Composition* comp = project->NewComposition(name, width, height, A_u_long(scale), frame, duration);
    // From here on the composition exists, and an optional key that is left out keeps the value
    // NewComposition gave it.
    if (c.contains("background")) {
        std::vector<double> bg;
        if (!r.Vector(c["background"], w + "/background", 3, 3, 0, 1, &bg)) return false;
        // The file gives red, green and blue; the 1 in front is the alpha.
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

// The layers of the composition by name, for the entries that name a layer.
class LayerNames {
public:
    // Takes a snapshot of the layers present now, so it must be built after the composition's
    // layers have been added; a layer added later would not be found. It keeps ids and not
    // pointers.
    explicit LayerNames(const Composition& comp)
    {
        for (const auto& l : comp.layers) {
            Entry& e = by_name_[l->name];
            // The first layer of a name supplies the id, and further ones only raise the count. A
            // repeated name is no fault by itself: two solids without names are both called
            // "solid", and Find objects only when an entry refers to that name.
            if (e.count++ == 0) e.id = l->id;
        }
    }

    // The one layer with the name `v` gives.
    bool Find(Reader& r, const json& v, const std::string& where, AEGP_LayerIDVal* id) const
    {
        std::string name;
        if (!r.Text(v, where, &name)) return false;
        auto it = by_name_.find(name);
        if (it == by_name_.end()) return r.Fail(where, "no layer is named \"" + name + "\"");
        if (it->second.count > 1) {
            return r.Fail(where, "several layers are named \"" + name + "\"; names used here must be unique");
        }
        *id = it->second.id;
        return true;
    }

private:
    struct Entry {
        AEGP_LayerIDVal id = 0;
        int count = 0;
    };
    std::unordered_map<std::string, Entry> by_name_;
};

constexpr const char* kLayerTypes = "solid, image, sequence, precomp, null, camera or light";
// The highest "count" a sequence may give, and so the most files that one sequence layer opens and
// decodes while the scene is read.
constexpr size_t kMostSequenceFrames = 10000;

// The scene's compositions by name, for precomp layers.
class CompositionNames {
public:
    bool Add(Reader& r, Composition* comp, const std::string& where)
    {
        // emplace leaves the present entry alone when the name is taken and reports that in
        // `second`. Unlike a layer's name, a repeated composition name is refused at once, even if
        // no precomp layer refers to it. ReadComposition gives unnamed compositions the same
        // default name, so at most one can go without.
        if (!by_name_.emplace(comp->name, comp).second) {
            return r.Fail(where, "another composition is named \"" + comp->name + "\"; composition names must be unique");
        }
        return true;
    }
    bool Find(Reader& r, const json& v, const std::string& where, Composition** comp) const
    {
        std::string name;
        if (!r.Text(v, where, &name)) return false;
        auto it = by_name_.find(name);
        if (it == by_name_.end()) return r.Fail(where, "no composition is named \"" + name + "\"");
        *comp = it->second;
        return true;
    }

private:
    std::unordered_map<std::string, Composition*> by_name_;
};

// The file names of a sequence: a run of '#' in `pattern` is the frame
// number, zero-padded to the run's length.
bool SequenceFileName(const std::string& pattern, long long number, std::string* out)
{
    // Only the first run of # is replaced, and a longer number is not cut. "shot_####.png" gives
    // "shot_0007.png" for 7 and "shot_12345.png" for 12345.
    const size_t at = pattern.find('#');
    if (at == std::string::npos) return false;
    size_t end = at;
    while (end < pattern.size() && pattern[end] == '#') ++end;
    std::string digits = std::to_string(number);
    if (digits.size() < end - at) digits.insert(0, end - at - digits.size(), '0');
    *out = pattern.substr(0, at) + digits + pattern.substr(end);
    return true;
}

// An image sequence: "files" (a pattern), "first", "count" and "frame_rate";
// every frame is read and checked now, and kept as its PNG bytes; the first
// frames stay decoded, as many as the sequence keeps.
bool ReadImageSequence(Reader& r, const json& l, const std::string& w, const Composition* comp,
                       ImageSequence* sequence, std::string* first_name)
{
    std::string pattern;
    if (!l.contains("files")) return r.Fail(w, "a sequence layer needs its \"files\", a name with #### for the number");
    if (!r.Path(l["files"], w + "/files", &pattern)) return false;
    // Tested once here, which is why the loop below can ignore the result of SequenceFileName: it
    // returns false only for a pattern without a #.
    if (pattern.find('#') == std::string::npos) {
        return r.Fail(w + "/files", "the file name needs a run of # where the frame number goes");
    }
    A_long first = 0, count = 0;
    if (l.contains("first") && !r.Integer(l["first"], w + "/first", 0, 1e9, &first)) return false;
    if (!l.contains("count")) return r.Fail(w, "a sequence layer needs its frame \"count\"");
    if (!r.Integer(l["count"], w + "/count", 1, double(kMostSequenceFrames), &count)) return false;
    // The default is the composition's own frame rate: 30000 units a second at 1001 a frame make
    // about 29.97. A "frame_rate" on the layer then overwrites it.
    sequence->frame_rate = double(comp->time_scale) / double(comp->frame_duration);
    if (l.contains("frame_rate") && !r.Number(l["frame_rate"], w + "/frame_rate", 1e-3, 1000, &sequence->frame_rate)) {
        return false;
    }
    for (A_long i = 0; i < count; ++i) {
        std::string name;
        SequenceFileName(pattern, (long long)first + i, &name);
        std::filesystem::path p(name);
        // A relative name counts from the folder of the scene, not from the working directory; an
        // absolute one is used as it stands.
        if (p.is_relative()) p = std::filesystem::path(r.base_dir()) / p;
        if (i == 0) *first_name = p.filename().string();
        std::string err;
        std::shared_ptr<FootageFile> file = r.footage().Open(p.string(), "image", &err);
        // A file that did not open is not decoded, so an empty picture stands for both failures,
        // with the reason in `err`.
        std::shared_ptr<const Picture> picture = file ? DecodeFootage(*file, &err) : nullptr;
        if (!picture) return r.Fail(w + "/files", err);
        // The first frame sets the size of the sequence, and each later one must match it exactly.
        if (i == 0) {
            sequence->width = picture->width;
            sequence->height = picture->height;
        } else if (picture->width != sequence->width || picture->height != sequence->height) {
            return r.Fail(w + "/files", p.string() + " is " + std::to_string(picture->width) + " × " +
                                            std::to_string(picture->height) + " pixels; the sequence's first frame is " +
                                            std::to_string(sequence->width) + " × " +
                                            std::to_string(sequence->height));
        }
        sequence->frames.push_back(std::move(file));
        // The frame's index is stored beside its picture, since `decoded` can hold fewer entries
        // than `frames`. Both moves come last in the loop because the checks above still need the
        // picture.
        if (sequence->decoded.size() < kDecodedFramesKept) sequence->decoded.emplace_back(i, std::move(picture));
    }
    return true;
}

// Works in three stages: it checks the keys against the layer's type, has the project create the
// layer, and then overwrites what the new layer came with by the switches, times and streams
// given. "parent" is accepted as a key here but left to ReadParents, because it may name a layer
// further down the file.
bool ReadLayer(Reader& r, const json& l, const std::string& w, Project* project, Composition* comp,
               const CompositionNames& comps)
{
    if (!r.OnlyKeys(l, w, {"name", "type", "width", "height", "color", "file", "files", "first", "count",
                           "frame_rate", "composition", "3d", "label", "video", "in", "out", "start", "adjustment",
                           "guide", "collapse", "parent", "transform", "zoom", "depth_of_field", "focus_distance",
                           "aperture", "blur_level", "light_type", "intensity", "cone_angle", "cone_feather",
                           "casts_shadows", "shadow_darkness", "shadow_diffusion"})) {
        return false;
    }
    std::string type, name;
    if (!l.contains("type")) return r.Fail(w, "a layer needs a \"type\" (" + std::string(kLayerTypes) + ")");
    if (!r.Text(l["type"], w + "/type", &type)) return false;
    if (l.contains("name") && !r.Text(l["name"], w + "/name", &name)) return false;
    // Covers both a missing name and an empty one; the layer is then called by its type, such as
    // "solid".
    if (name.empty()) name = type;

    // Keys that belong to other kinds of layer are refused rather than ignored.
    auto only_for = [&](std::initializer_list<const char*> keys, bool allowed, const char* kind) {
        for (const char* k : keys) {
            if (l.contains(k) && !allowed) return r.Fail(w + "/" + k, std::string("only ") + kind + " layers take \"" + k + "\"");
        }
        return true;
    };
    const bool is_camera = type == "camera", is_light = type == "light";
    // This runs before a layer is created, so a refused key adds nothing to the project. Since
    // each group is tied to exact type names, an unknown type gets through only without these
    // keys, and the chain below then refuses it.
    if (!only_for({"zoom", "depth_of_field", "focus_distance", "aperture", "blur_level"}, is_camera, "camera") ||
        !only_for({"light_type", "intensity", "cone_angle", "cone_feather", "casts_shadows", "shadow_darkness",
                   "shadow_diffusion"}, is_light, "light") ||
        !only_for({"width", "height"}, type == "solid", "solid") || !only_for({"file"}, type == "image", "image") ||
        !only_for({"files", "first", "count", "frame_rate"}, type == "sequence", "sequence") ||
        !only_for({"composition"}, type == "precomp", "precomp") ||
        !only_for({"color"}, type == "solid" || is_light, "solid and light")) {
        return false;
    }

    Layer* layer = nullptr;
    if (type == "solid") {
        // A solid without a size fills its composition, and without a colour it is opaque white.
        A_long width = comp->width, height = comp->height;
        if (l.contains("width") && !r.Integer(l["width"], w + "/width", 1, 30000, &width)) return false;
        if (l.contains("height") && !r.Integer(l["height"], w + "/height", 1, 30000, &height)) return false;
        std::vector<double> c{1, 1, 1};
        if (l.contains("color") && !r.Vector(l["color"], w + "/color", 3, 4, 0, 1, &c)) return false;
        // The alpha comes last in the file but first in the colour that is passed on: [1, 0, 0,
        // 0.5] becomes {0.5, 1, 0, 0}. With three numbers the solid is opaque.
        const float a = c.size() == 4 ? float(c[3]) : 1.0f;
        layer = project->AddSolid(comp, name, width, height, {a, float(c[0]), float(c[1]), float(c[2])});
    } else if (type == "image") {
        std::string file;
        if (!l.contains("file")) return r.Fail(w, "an image layer needs a \"file\"");
        if (!r.Path(l["file"], w + "/file", &file)) return false;
        std::filesystem::path p(file);
        if (p.is_relative()) p = std::filesystem::path(r.base_dir()) / p;
        std::string err;
        // Goes through the reader's FootageFiles, as sequences do, so that layers naming the same
        // file share what was read. Open and DecodeFootage report through the same `err`.
        std::shared_ptr<FootageFile> f = r.footage().Open(p.generic_string(), "image file", &err);
        std::shared_ptr<const Picture> picture = f ? DecodeFootage(*f, &err) : nullptr;
        if (!picture) return r.Fail(w + "/file", err);
        layer = project->AddImage(comp, name, std::move(picture), p.filename().string());
    } else if (type == "sequence") {
        auto sequence = std::make_shared<ImageSequence>();
        std::string first_name;
        if (!ReadImageSequence(r, l, w, comp, sequence.get(), &first_name)) return false;
        layer = project->AddImageSequence(comp, name, sequence, first_name);
    } else if (type == "precomp") {
        if (!l.contains("composition")) return r.Fail(w, "a precomp layer needs the \"composition\" it shows");
        Composition* source = nullptr;
        // The names of the compositions are complete before the first layer is read, so this may
        // find one that stands later in the file, or the very composition this layer is in. Such a
        // loop is not noticed here but in CompositionsNestSoundly.
        if (!comps.Find(r, l["composition"], w + "/composition", &source)) return false;
        layer = project->AddPrecomp(comp, name, source);
    } else if (type == "null") {
        layer = project->AddNull(comp, name);
    } else if (is_camera) {
        layer = project->AddCamera(comp, name);
    } else if (is_light) {
        std::string lt = "point";
        if (l.contains("light_type") && !r.Text(l["light_type"], w + "/light_type", &lt)) return false;
        // NONE only marks a text that matched no name and is refused just below; a file cannot ask
        // for it. The comparison is exact, so "Spot" is unknown too.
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
        return r.Fail(w + "/type", "unknown layer type \"" + type + "\" (" + std::string(kLayerTypes) + ")");
    }

    // Switches.
    struct Switch { const char* key; AEGP_LayerFlags flag; };
    // A key that is left out leaves the flag as the new layer has it, while a given one sets or
    // clears it. This must run before the transform is read, because the keys allowed there depend
    // on the 3-D flag.
    for (const Switch& s : {Switch{"3d", AEGP_LayerFlag_LAYER_IS_3D}, Switch{"video", AEGP_LayerFlag_VIDEO_ACTIVE},
                            Switch{"adjustment", AEGP_LayerFlag_ADJUSTMENT_LAYER},
                            Switch{"guide", AEGP_LayerFlag_GUIDE_LAYER}, Switch{"collapse", AEGP_LayerFlag_COLLAPSE}}) {
        if (!l.contains(s.key)) continue;
        bool on;
        if (!r.Bool(l[s.key], w + "/" + s.key, &on)) return false;
        // Only false is refused; true agrees with what these layers are and is taken.
        if ((is_camera || is_light) && s.flag == AEGP_LayerFlag_LAYER_IS_3D && !on) {
            return r.Fail(w + "/3d", "cameras and lights are always 3-D");
        }
        if (on) layer->flags |= s.flag;
        else layer->flags &= ~s.flag;
    }
    if (l.contains("label") && !r.Integer(l["label"], w + "/label", 0, 16, &layer->label)) return false;
    if (l.contains("in") && !r.Time(l["in"], w + "/in", &layer->in_point)) return false;
    if (l.contains("out") && !r.Time(l["out"], w + "/out", &layer->out_point)) return false;
    if (l.contains("start") && !r.Time(l["start"], w + "/start", &layer->start_time)) return false;
    // Tested for each layer, whichever of the two times was given. An "in" alone can fail here
    // too, if it lies at or past the out point the layer was created with, and the fault is still
    // reported at "out".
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
        // Looks at the flag as the switches left it and not at the file, so "3d": true lets these
        // keys in wherever it stands within the layer.
        if (!(layer->flags & AEGP_LayerFlag_LAYER_IS_3D)) {
            for (const char* k : {"orientation", "rotation_x", "rotation_y"}) {
                if (t.contains(k)) return r.Fail(tw + "/" + k, std::string("\"") + k + "\" is for 3-D layers");
            }
        }
        if (t.contains("rotation") && t.contains("rotation_z")) {
            return r.Fail(tw, "\"rotation\" and \"rotation_z\" are the same stream; give one");
        }
        struct Entry { const char* key; AEGP_LayerStream id; StreamRule rule; };
        // Each rule gives the fewest numbers, the lowest and highest value, the padding, and
        // whether it is a switch. The padding lets anchor, position and scale be given as two
        // numbers, with 0 or 100 as the third; orientation has none and needs its three in full.
        const Entry entries[] = {
            {"anchor", AEGP_LayerStream_ANCHORPOINT, {2, -1e7, 1e7, {0, 0, 0}, false}},
            {"position", AEGP_LayerStream_POSITION, {2, -1e7, 1e7, {0, 0, 0}, false}},
            {"scale", AEGP_LayerStream_SCALE, {2, -1e6, 1e6, {100, 100, 100}, false}},
            {"orientation", AEGP_LayerStream_ORIENTATION, {3, -1e6, 1e6, {}, false}},
            {"rotation_x", AEGP_LayerStream_ROTATE_X, {1, -1e6, 1e6, {}, false}},
            {"rotation_y", AEGP_LayerStream_ROTATE_Y, {1, -1e6, 1e6, {}, false}},
            {"rotation_z", AEGP_LayerStream_ROTATION, {1, -1e6, 1e6, {}, false}},
            {"rotation", AEGP_LayerStream_ROTATION, {1, -1e6, 1e6, {}, false}},
            {"opacity", AEGP_LayerStream_OPACITY, {1, 0, 100, {}, false}},
        };
        for (const Entry& e : entries) {
            if (t.contains(e.key) && !ReadStream(r, t[e.key], tw + "/" + e.key, e.id, e.rule, layer)) return false;
        }
    }

    // Camera and light streams.
    struct Entry { const char* key; AEGP_LayerStream id; StreamRule rule; };
    // Applies to cameras and lights only: these keys were refused on other layers by only_for, so
    // there the loop below finds nothing to read.
    const Entry object_streams[] = {
        {"zoom", AEGP_LayerStream_ZOOM, {1, 1e-3, 1e7, {}, false}},
        {"depth_of_field", AEGP_LayerStream_DEPTH_OF_FIELD, {1, 0, 1, {}, true}},
        {"focus_distance", AEGP_LayerStream_FOCUS_DISTANCE, {1, 0, 1e7, {}, false}},
        {"aperture", AEGP_LayerStream_APERTURE, {1, 0, 1e7, {}, false}},
        {"blur_level", AEGP_LayerStream_BLUR_LEVEL, {1, 0, 1e5, {}, false}},
        {"intensity", AEGP_LayerStream_INTENSITY, {1, -1e5, 1e5, {}, false}},
        {"cone_angle", AEGP_LayerStream_CONE_ANGLE, {1, 0, 180, {}, false}},
        {"cone_feather", AEGP_LayerStream_CONE_FEATHER, {1, 0, 100, {}, false}},
        {"casts_shadows", AEGP_LayerStream_CASTS_SHADOWS, {1, 0, 1, {}, true}},
        {"shadow_darkness", AEGP_LayerStream_SHADOW_DARKNESS, {1, 0, 100, {}, false}},
        {"shadow_diffusion", AEGP_LayerStream_SHADOW_DIFFUSION, {1, 0, 1e4, {}, false}},
    };
    for (const Entry& e : object_streams) {
        if (!l.contains(e.key)) continue;
        // only_for has already sorted the keys by camera and light. What remains is that one kind
        // of light may lack a stream another kind has, which is asked of the layer just created.
        if (!LayerStreamIsLegal(*layer, e.id)) {
            return r.Fail(w + "/" + e.key, "this kind of light has no \"" + std::string(e.key) + "\"");
        }
        if (!ReadStream(r, l[e.key], w + "/" + e.key, e.id, e.rule, layer)) return false;
    }
    if (is_light && l.contains("color")) {
        // Given as red, green, blue; kept as alpha, red, green, blue.
        const std::string cw = w + "/color";
        std::vector<double> c;
        // Takes exactly three plain numbers. An object with keyframes or an expression, which the
        // other streams accept, is refused here, because Vector wants an array when more than one
        // number is required.
        if (!r.Vector(l["color"], cw, 3, 3, 0, 1, &c)) return false;
        SetLayerStream(layer, AEGP_LayerStream_COLOR, 1, c[0], c[1], c[2]);
    }
    return true;
}

// The effect's parameter values; `start` is the effect layer's start, since
// keyframe times go onto the effect's streams in its layer's time.
bool ReadParams(Reader& r, const json& params, const std::string& w, const LayerNames& names, double start,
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
        // As in ReadStream, equality catches both keys given and neither given.
        if (p.contains("index") == p.contains("name")) return r.Fail(pw, "give either \"index\" or \"name\"");
        if (p.contains("index")) {
            sp.by_index = true;
            if (!r.Integer(p["index"], pw + "/index", 0, 1e6, &sp.index)) return false;
        } else {
            if (!r.Text(p["name"], pw + "/name", &sp.name)) return false;
            if (sp.name.empty()) return r.Fail(pw + "/name", "the name is empty");
        }
        // Counts the sources of a value. None is fine only with an expression, and the entry then
        // carries no value of its own; "expression_enabled" alone does not count as one.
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
        // Nothing here tells which type or range the parameter has, so one to four numbers of
        // nearly any size are taken. sp.boolean records that true or false was written, which the
        // stored 1 or 0 no longer shows.
        if (p.contains("value") &&
            !r.Vector(p["value"], pw + "/value", 1, 4, -1e300, 1e300, &sp.value, &sp.boolean)) {
            return false;
        }
        if (p.contains("keys")) {
            if (!r.Keys(p["keys"], pw + "/keys", 1, 4, -1e300, 1e300, &sp.keys, &sp.boolean)) return false;
            for (const SceneKey& k : sp.keys) {
                // Keys has checked the time in the composition's seconds, but the shift into the
                // layer's time can carry it out of reach: with a start of -100, a key at 50 lands
                // at 150.
                if (!r.TimeFits(k.time - start, pw + "/keys")) return false;
            }
        }
        if (p.contains("layer")) {
            sp.is_layer = true;
            // A null means that no layer is chosen: is_layer is set, and sp.layer keeps the value
            // it starts with.
            if (!p["layer"].is_null() && !names.Find(r, p["layer"], pw + "/layer", &sp.layer)) return false;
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

// Every layer's parent, once every layer exists, in time linear in the
// number of layers. A loop of parents closes when its last parent is set, so
// the layer named is the one that closes the first loop as the file reads.
bool ReadParents(Reader& r, const json& layers, const std::string& where, const LayerNames& names,
                 Composition* comp)
{
    constexpr size_t kNone = SIZE_MAX;
    const size_t n = comp->layers.size();
    std::unordered_map<AEGP_LayerIDVal, size_t> position;
    // Turns a layer's id back into its place in the file without a search. The function relies on
    // comp->layers[i] being the layer read from layers[i], so the layers must be added in file
    // order and one for each entry.
    for (size_t i = 0; i < n; ++i) position[comp->layers[i]->id] = i;
    std::vector<size_t> parent(n, kNone);
    for (size_t i = 0; i < n; ++i) {
        if (!layers[i].contains("parent")) continue;
        const std::string w = where + "/" + std::to_string(i) + "/parent";
        AEGP_LayerIDVal id = 0;
        if (!names.Find(r, layers[i]["parent"], w, &id)) return false;
        // A layer that names itself is refused right away with a message of its own, so a loop
        // found below has at least two layers.
        if (id == comp->layers[i]->id) return r.Fail(w, "a layer cannot be its own parent");
        comp->layers[i]->parent = id;
        // at cannot throw here, since the id comes from `names`, which was built from the same
        // composition's layers.
        parent[i] = position.at(id);
    }
    // Each layer is walked once: 1 while on the current walk, 2 once its chain is known.
    std::vector<char> state(n, 0);
    size_t closes_first = kNone;
    for (size_t i = 0; i < n; ++i) {
        size_t j = i;
        // Follows the parents until the chain ends or meets a marked layer. With the parents 0 to
        // 1, 1 to 2 and 2 to 1, the walk from 0 marks 0, 1 and 2 and returns to 1, whose state is
        // still 1: a loop. Meeting a state of 2 means the rest is known from an earlier walk.
        while (j != kNone && state[j] == 0) {
            state[j] = 1;
            j = parent[j];
        }
        if (j != kNone && state[j] == 1) {  // the walk came round to itself: j is on a loop
            // Goes once round the loop from j, which leaves out the layers that merely lead into
            // it. In the example above the loop is 1 and 2, so `last` is 2; of several loops, the
            // one with the smallest such index is reported.
            size_t last = j;
            for (size_t k = parent[j]; k != j; k = parent[k]) last = std::max(last, k);
            closes_first = std::min(closes_first, last);
        }
        // Marks the whole walk as finished, so that a later walk running into it stops there and
        // does not count its loop again. On a loop this ends when it reaches the first layer it
        // has set to 2.
        for (size_t k = i; k != kNone && state[k] == 1; k = parent[k]) state[k] = 2;
    }
    if (closes_first != kNone) {
        return r.Fail(where + "/" + std::to_string(closes_first) + "/parent", "the parents of this layer form a loop");
    }
    return true;
}

bool ReadLayers(Reader& r, const json& layers, const std::string& where, Project* project, Composition* comp,
                const CompositionNames& comps)
{
    if (!layers.is_array()) return r.Fail(where, "expected an array of layers");
    // Each composition has its own scale and the Reader holds one at a time. By now that is the
    // scale of whichever composition was read last, so it has to be set again before this one's
    // layer times are checked.
    r.SetTimeScale(comp->time_scale);
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!ReadLayer(r, layers[i], where + "/" + std::to_string(i), project, comp, comps)) return false;
    }
    // The names are gathered after the loop, so a parent may stand above or below its child, but
    // within the same composition.
    return ReadParents(r, layers, where, LayerNames(*comp), comp);
}

// Refuses a composition that contains itself through precomp layers, one that
// nests compositions deeper than kMaxCompositionNesting, and a precomp layer
// whose composition takes more than kMaxSourcePixels to render; `where` names
// each composition's place in the file. One depth-first walk without
// recursion visits every composition and layer once.
bool CompositionsNestSoundly(Reader& r, const Project& project,
                             const std::unordered_map<const Composition*, std::string>& where)
{
    struct Seen {
        bool open = false;     // on the current walk
        bool done = false;
        size_t below = 0;      // the most precomp links below it
        uint64_t pixels = 0;   // what rendering it holds at its peak
    };
    std::unordered_map<const Composition*, Seen> seen;
    struct Step {
        const Composition* comp;
        size_t next_layer;
    };
    // Takes the place of the call stack: each step is a composition and the next of its layers to
    // look at. Its size is the number of compositions open at the moment, from the starting one
    // inwards.
    std::vector<Step> walk;
    auto too_deep = [&](const Composition* outer) {
        return r.Fail(where.at(outer), "the composition \"" + outer->name + "\" nests compositions more than " +
                                           std::to_string(kMaxCompositionNesting) +
                                           " levels deep through its precomp layers; this host renders at most " +
                                           std::to_string(kMaxCompositionNesting));
    };
    // Each composition is a starting point unless an earlier walk has reached it, so those that no
    // layer shows are checked as well.
    for (const auto& start : project.comps()) {
        if (seen[start.get()].done) continue;
        walk.push_back({start.get(), 0});
        seen[start.get()].open = true;
        while (!walk.empty()) {
            // `s` points into the vector and must not be used after a push_back, which may move
            // the steps; that is why the loop continues right after pushing. References into
            // `seen` stay valid when the map grows.
            Step& s = walk.back();
            Seen& here = seen[s.comp];
            if (s.next_layer < s.comp->layers.size()) {
                // The index moves on before the walk goes into the layer's source, so that on
                // return it goes on with the next layer.
                const Layer& l = *s.comp->layers[s.next_layer++];
                if (l.kind != LayerKind::Precomp || !l.source || !l.source->comp) continue;
                const Composition* inner = l.source->comp;
                Seen& next = seen[inner];
                // An open composition is still on the stack, so it is the current one or one that
                // contains it, and showing it here closes a loop.
                if (next.open) {
                    return r.Fail(where.at(inner), "the composition \"" + inner->name +
                                                       "\" contains itself through its precomp layers");
                }
                if (next.done) {
                    // walk.size() counts the links from the outermost composition to `inner`, and
                    // `below` those beyond it. With A and B open and three links below C, the
                    // links A to B and B to C and those three make five. The finished figure saves
                    // walking C again.
                    if (walk.size() + next.below > kMaxCompositionNesting) return too_deep(walk.front().comp);
                    continue;
                }
                // The same count for a composition not visited yet; what lies below it is tested
                // as the walk goes deeper.
                if (walk.size() > kMaxCompositionNesting) return too_deep(walk.front().comp);
                next.open = true;
                walk.push_back({inner, 0});
                continue;
            }
            // Every composition this one shows is known: its own figures, then its layers' sources.
            size_t below = 0;
            uint64_t inner_pixels = 0;
            for (size_t i = 0; i < s.comp->layers.size(); ++i) {
                const Layer& l = *s.comp->layers[i];
                if (l.kind != LayerKind::Precomp || !l.source || !l.source->comp) continue;
                const Composition* inner = l.source->comp;
                const Seen& shown = seen[inner];
                // The limit is held against what a precomp layer shows and not against the
                // composition being finished, so one that no layer shows may be larger.
                if (shown.pixels > kMaxSourcePixels) {
                    const std::string& place = where.at(s.comp);  // the main composition's layers are apart
                    // Gives /layers/2 for the main composition and /compositions/0/layers/2 for
                    // the first of the others.
                    return r.Fail((place == "/composition" ? "" : place) + "/layers/" + std::to_string(i),
                                  "the precomp layer \"" + l.name + "\" shows \"" + inner->name + "\" (" +
                                      std::to_string(inner->width) + " x " + std::to_string(inner->height) +
                                      "), whose rendering with the compositions nested in it holds " +
                                      std::to_string(shown.pixels) + " pixels; a layer source may hold at most " +
                                      std::to_string(kMaxSourcePixels) + " (1 GiB at 32 bits)");
                }
                // Takes the largest figure among the sources and not their sum, so they are
                // counted as held one at a time. A composition of 100 x 100 that shows sources of
                // 5000 and 8000 pixels comes to 10000 + 8000 = 18000.
                below = std::max(below, shown.below + 1);
                inner_pixels = std::max(inner_pixels, shown.pixels);
            }
            here.below = below;
            here.pixels = uint64_t(std::max<A_long>(s.comp->width, 0)) * uint64_t(std::max<A_long>(s.comp->height, 0)) +
                          inner_pixels;
            // Off the stack and with its figures set, the composition can be shown again by other
            // layers without counting as a loop.
            here.open = false;
            here.done = true;
            walk.pop_back();
        }
    }
    return true;
}

// The layer the effect sits on (one with pixels) and its parameter values.
bool ReadEffect(Reader& r, const json& e, Project* project, Composition* comp, std::vector<SceneParam>* params)
{
    if (!r.OnlyKeys(e, "/effect", {"layer", "params"})) return false;
    if (!e.contains("layer")) return r.Fail("/effect", "the effect needs the \"layer\" it sits on");
    const LayerNames names(*comp);
    AEGP_LayerIDVal id = 0;
    if (!names.Find(r, e["layer"], "/effect/layer", &id)) return false;
    // The result is used without a null test because the id was found among this composition's own
    // layers.
    const Layer& layer = *project->LayerById(comp, id);
    if (layer.kind != LayerKind::Solid && layer.kind != LayerKind::Image && layer.kind != LayerKind::Precomp) {
        return r.Fail("/effect/layer", "the effect needs a layer with pixels (a solid, an image, a sequence or a "
                                       "precomp); \"" + layer.name + "\" is a " + LayerKindName(layer.kind) + " layer");
    }
    project->effect().comp = comp;
    project->effect().layer = id;
    // Leaving "params" out is fine and gives no values. The layer's start time was settled by
    // ReadLayer, so the keyframe times can be checked against it here.
    return !e.contains("params") || ReadParams(r, e["params"], "/effect/params", names, layer.start_time, params);
}

bool ReadDocument(Reader& r, const json& doc, Scene* scene)
{
    if (!r.OnlyKeys(doc, "", {"format", "composition", "compositions", "layers", "effect"})) return false;
    // The format may be left out, but if it is given it must match this text exactly.
    if (doc.contains("format")) {
        std::string format;
        if (!r.Text(doc["format"], "/format", &format)) return false;
        if (format != "ondravell-scene/1") {
            return r.Fail("/format", "unknown format \"" + format + "\" (this host reads \"ondravell-scene/1\")");
        }
    }
    if (!doc.contains("composition")) return r.Fail("", "the scene needs a \"composition\"");
    // Every composition first, so that precomp layers may name any of them.
    Composition* comp = nullptr;
    CompositionNames names;
    std::unordered_map<const Composition*, std::string> places;
    if (!ReadComposition(r, doc["composition"], "/composition", false, &scene->project, &comp) ||
        !names.Add(r, comp, "/composition/name")) {
        return false;
    }
    places[comp] = "/composition";
    std::vector<std::pair<Composition*, std::string>> nested;
    if (doc.contains("compositions")) {
        const json& list = doc["compositions"];
        if (!list.is_array()) return r.Fail("/compositions", "expected an array of compositions");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string w = "/compositions/" + std::to_string(i);
            Composition* c = nullptr;
            if (!ReadComposition(r, list[i], w, true, &scene->project, &c) || !names.Add(r, c, w + "/name")) return false;
            // CompositionsNestSoundly looks places up with at, which throws for a missing entry,
            // so each composition made here has to be entered.
            places[c] = w;
            nested.emplace_back(c, w);
        }
    }
    if (doc.contains("layers") && !ReadLayers(r, doc["layers"], "/layers", &scene->project, comp, names)) return false;
    for (size_t i = 0; i < nested.size(); ++i) {
        // `nested` was filled in the order of the file without gaps, so the same index leads to
        // the composition and to its JSON.
        const json& c = doc["compositions"][i];
        if (c.contains("layers") &&
            !ReadLayers(r, c["layers"], nested[i].second + "/layers", &scene->project, nested[i].first, names)) {
            return false;
        }
    }
    // Has to wait until the layers of all compositions are read, because a loop or a nesting that
    // is too deep shows only once the precomp layers have their sources.
    if (!CompositionsNestSoundly(r, scene->project, places)) return false;
    // The reader may still hold the scale of a nested composition whose layers were read last. The
    // effect sits in the main composition, and its keyframe times must fit that one's scale.
    r.SetTimeScale(comp->time_scale);
    return !doc.contains("effect") || ReadEffect(r, doc["effect"], &scene->project, comp, &scene->params);
}

}  // namespace

bool ParseScene(const std::string& text, const std::string& base_dir, const std::string& label, Scene* scene,
                std::string* error)
{
    json doc;
    std::string message;
    if (!ParseStrictJson(text, &doc, &message)) {
        // A syntax fault does not go through Reader::Fail, so its text is escaped here; r.error()
        // below has already been.
        if (error) *error = PrintableText(label + ": " + message);
        return false;
    }
    // Everything is built aside and handed over only when the whole file reads.
    Reader r(label, base_dir);
    Scene built;
    if (!ReadDocument(r, doc, &built)) {
        if (error) *error = r.error();
        return false;
    }
    *scene = std::move(built);
    return true;
}

bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error, std::string* text)
{
    std::string read;
    if (!ReadInputFile(path, "scene file", kMaxSceneFileBytes, &read, error)) return false;
    // Footage names in the scene count from its own folder. A bare file name has no parent path,
    // and "." then stands for the current folder.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    if (!ParseScene(read, dir.empty() ? "." : dir, path, scene, error)) return false;
    // `text` is optional. It is filled only after success and by a move, which has to come after
    // ParseScene has finished reading from the string.
    if (text) *text = std::move(read);
    return true;
}

}  // namespace headless
