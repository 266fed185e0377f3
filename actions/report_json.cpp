/*
 * Writes the effect's state and the layers around it as one JSON text, appended piece by piece to
 * a single string. BuildPluginReportJson opens the plugin object, finds the effect's place in the
 * project, then writes the effect's parameters and after them the layers; the parameter pass must
 * come first because it collects the layer ids that help decide which layers are included. A
 * question the host does not answer leaves its member out or falls back to a default, so the JSON
 * stays well formed. Streams, values and handles obtained from the host are released once written.
 */
#include "actions/report_json.h"

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "controls/preferences.h"
#include "host/effect_globals.h"
#include "host/registration.h"
#include "host/suites.h"
#include "params/param_index.h"
#include "render/cache_key.h"

namespace {

// Text of a host memory handle of UTF-16 units, freed here. Empty when the
// handle is missing or cannot be locked.
std::vector<A_u_short> TakeUtf16Handle(const ReportSuites& s, AEGP_MemHandle h)
{
    std::vector<A_u_short> text;
    if (!h) return text;
    void* data = nullptr;
    AEGP_MemSize size = 0;
    if (s.memory->AEGP_GetMemHandleSize(h, &size) == 0 && s.memory->AEGP_LockMemHandle(h, &data) == 0 && data) {
        const auto* units = static_cast<const A_u_short*>(data);
        // Stops at the first zero unit or the last whole unit of the handle, whichever comes
        // first.
        for (AEGP_MemSize i = 0; i < size / sizeof(A_u_short) && units[i]; ++i) text.push_back(units[i]);
        s.memory->AEGP_UnlockMemHandle(h);
    }
    // Freed on the failed paths too, so a caller must not use the handle after this call.
    s.memory->AEGP_FreeMemHandle(h);
    return text;
}

void AppendUtf16(std::string& out, const std::vector<A_u_short>& text)
{
    // The copy gets a closing zero, so z.data() points at a terminated text even when the vector
    // was empty.
    std::vector<A_u_short> z(text);
    z.push_back(0);
    AppendJsonStringUtf16(out, z.data(), z.size());
}

// Appends a JSON escape or the character itself for one byte or UTF-16 unit.
void AppendJsonUnit(std::string& out, unsigned unit)
{
    if (unit == '"' || unit == '\\') {
        out += '\\';
        out += char(unit);
    } else if (unit < 32 || unit > 126) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", unit);
        out += buf;
    } else {
        out += char(unit);
    }
}

// Opens each member of one JSON object: the key after ", " for every member
// but the first.
struct JsonMembers {
    std::string& out;
    bool first = true;
    // Keys are written unescaped, so they must be plain literals.
    void Key(const char* key)
    {
        if (!first) out += ", ";
        first = false;
        out += '"';
        out += key;
        out += "\": ";
    }
};

// The stream's value at `time` (composition time, before expressions); false
// when the host gives none.
bool WriteCurrentValue(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream, AEGP_StreamType type,
                       const A_Time& time, AEGP_LayerIDVal* layer_id)
{
    AEGP_StreamValue2 value{};
    if (s.stream->AEGP_GetNewStreamValue(AegpPluginId, stream, AEGP_LTimeMode_CompTime, &time, 1, &value) != 0) {
        return false;
    }
    // Starts with a comma, because it follows the type member that the caller has already written;
    // on failure nothing is appended.
    out += ", \"v\": ";
    WriteStreamValueJson(out, s, type, value, layer_id);
    s.stream->AEGP_DisposeStreamValue(&value);
    return true;
}

// One keyframe: its time, value, interpolation and the temporal ease of each dimension.
void WriteKeyframe(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream, AEGP_StreamType type,
                   AEGP_KeyframeIndex key, A_short dimensions)
{
    A_Time time{0, 0};
    // Without a time the scale stays 0, which AppendJsonSeconds writes as 0.
    if (s.keyframe->AEGP_GetKeyframeTime(stream, key, AEGP_LTimeMode_CompTime, &time) != 0) time = {0, 0};
    out += "{\"t\": ";
    AppendJsonSeconds(out, time);
    AEGP_StreamValue2 value{};
    if (s.keyframe->AEGP_GetNewKeyframeValue(AegpPluginId, stream, key, &value) == 0) {
        out += ", \"v\": ";
        // Null here means that layers named by keyframes are not collected; the current value
        // alone does that.
        WriteStreamValueJson(out, s, type, value, nullptr);
        s.stream->AEGP_DisposeStreamValue(&value);
    }
    AEGP_KeyframeInterpolationType in = AEGP_KeyInterp_NONE, out_interp = AEGP_KeyInterp_NONE;
    if (s.keyframe->AEGP_GetKeyframeInterpolation(stream, key, &in, &out_interp) == 0) {
        out += ", \"i\": [";
        AppendJsonInteger(out, in);
        out += ", ";
        AppendJsonInteger(out, out_interp);
        out += "]";
    }
    out += ", \"e\": [";
    // Each dimension gives four numbers: speed and influence coming in, then speed and influence
    // going out. A failed call writes four zeros, so the list keeps its length.
    for (A_short d = 0; d < dimensions; ++d) {
        AEGP_KeyframeEase in_ease{0, 0}, out_ease{0, 0};
        if (s.keyframe->AEGP_GetKeyframeTemporalEase(stream, key, d, &in_ease, &out_ease) != 0) {
            in_ease = out_ease = {0, 0};
        }
        out += d == 0 ? "[" : ", [";
        AppendJsonNumber(out, in_ease.speedF);
        out += ", ";
        AppendJsonNumber(out, in_ease.influenceF);
        out += ", ";
        AppendJsonNumber(out, out_ease.speedF);
        out += ", ";
        AppendJsonNumber(out, out_ease.influenceF);
        out += "]";
    }
    out += "]}";
}

void WriteKeyframes(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream, AEGP_StreamType type)
{
    A_long count = 0;
    if (s.keyframe->AEGP_GetStreamNumKFs(stream, &count) != 0 || count < 1) return;
    A_short dimensions = 1;
    if (s.keyframe->AEGP_GetStreamTemporalDimensionality(stream, &dimensions) != 0 || dimensions < 1) dimensions = 1;
    out += ", \"k\": [";
    for (A_long key = 0; key < count; ++key) {
        if (key > 0) out += ", ";
        WriteKeyframe(out, s, stream, type, key, dimensions);
    }
    out += "]";
}

void WriteExpression(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream)
{
    AEGP_MemHandle handle = nullptr;
    if (s.stream->AEGP_GetExpression(AegpPluginId, stream, &handle) != 0) return;
    // TakeUtf16Handle frees the handle, also when the text turns out empty.
    const std::vector<A_u_short> text = TakeUtf16Handle(s, handle);
    if (text.empty()) return;
    out += ", \"x\": ";
    AppendUtf16(out, text);
    A_Boolean enabled = 0;
    if (s.stream->AEGP_GetExpressionState(AegpPluginId, stream, &enabled) != 0) enabled = 0;
    // The text is reported even when the expression is switched off; xo tells the two cases apart.
    out += enabled ? ", \"xo\": 1" : ", \"xo\": 0";
}

// The "plugin" object: who the effect is, the build, the machine's cores and
// the two preferences that change what the user sees.
void WritePluginObject(std::string& out, SuiteHolder& suites)
{
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", int(kMajorVersion), int(kMinorVersion), int(kBugVersion));
    // Opens the outer object along with the plugin object; the closing brace below ends the inner
    // one alone and BuildPluginReportJson ends the outer.
    out += "{\"plugin\": {\"product\": ";
    AppendJsonStringBytes(out, kEffectName);
    out += ", \"match_name\": ";
    AppendJsonStringBytes(out, kEffectMatchName);
    out += ", \"version\": ";
    AppendJsonStringBytes(out, version);
    out += ", \"build\": ";
    AppendJsonStringBytes(out, BuildText());
    out += ", \"build_number\": ";
    AppendJsonInteger(out, kBuildVersion);
    out += ", \"cores\": ";
    // Can be 0, which the standard library gives when the number is not known.
    AppendJsonInteger(out, std::thread::hardware_concurrency());
    out += IsNeutralUiMode(suites) ? ", \"ui_mode\": \"neutral\"" : ", \"ui_mode\": \"color\"";
    out += IsDeveloperMode(suites) ? ", \"developer_mode\": true" : ", \"developer_mode\": false";
    out += "}";
}

// One row of the "effect" object for parameter `index`; false when its
// stream cannot be had. The current value's layer id goes to `layer_ids`.
bool WriteParamRow(std::string& out, const ReportSuites& s, AEGP_EffectRefH effect, A_long index, bool first,
                   const A_Time& time, std::vector<AEGP_LayerIDVal>* layer_ids)
{
    AEGP_StreamRefH stream = nullptr;
    // Left before anything is written, so the caller can keep treating the next row as the first.
    if (s.stream->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0 || !stream) return false;
    char match_name[48] = {};
    if (s.dynamic->AEGP_GetMatchName(stream, match_name) != 0) match_name[0] = 0;
    match_name[sizeof match_name - 1] = 0;
    AEGP_DynStreamFlags flags = 0;
    if (s.dynamic->AEGP_GetDynamicStreamFlags(stream, &flags) != 0) flags = 0;

    out += first ? "\n{\"i\": " : ",\n{\"i\": ";
    AppendJsonInteger(out, index);
    out += ", \"m\": ";
    AppendJsonStringBytes(out, match_name);
    AEGP_MemHandle name = nullptr;
    // The 1 asks for the English name, whatever language the host runs in.
    if (s.stream->AEGP_GetStreamName(AegpPluginId, stream, 1, &name) == 0 && name) {
        out += ", \"n\": ";
        AppendUtf16(out, TakeUtf16Handle(s, name));
    }
    if (flags & AEGP_DynStreamFlag_HIDDEN) out += ", \"h\": 1";
    out += ", ";
    AEGP_LayerIDVal layer_id = 0;
    WriteStreamReportJson(out, s, stream, time, &layer_id);
    out += "}";
    // Id 0 means no layer is chosen. The ids collected here make LayerRole report a layer as
    // named; the same id may appear twice without harm, as the list is only searched.
    if (layer_id != 0) layer_ids->push_back(layer_id);
    s.stream->AEGP_DisposeStream(stream);
    return true;
}

// The "effect" object: the effect's state and one row per parameter stream.
void WriteEffectObject(std::string& out, const ReportSuites& s, PF_InData* in_data, AEGP_LayerH layer,
                       const A_Time& time, std::vector<AEGP_LayerIDVal>* layer_ids)
{
    AEGP_EffectRefH effect = nullptr;
    // Without an effect reference the whole effect member is left out and layer_ids stays empty.
    if (s.pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 || !effect) return;
    out += ", \"effect\": {";
    // The two members before rows may be missing, so the commas are decided as the members come.
    JsonMembers m{out};
    A_long effect_flags = 0;
    if (s.effect->AEGP_GetEffectFlags(effect, &effect_flags) == 0) {
        m.Key("active");
        // The lowest flag bit is the host's active flag.
        out += (effect_flags & 1) ? "true" : "false";
    }
    A_long count = 0;
    if (s.effect->AEGP_GetLayerNumEffects(layer, &count) == 0) {
        m.Key("effects_on_layer");
        AppendJsonInteger(out, count);
    }
    m.Key("rows");
    out += "[";
    bool first = true;
    // Parameter 0 is the effect's input layer and gets no row.
    for (A_long i = 1; i < ParamCount; ++i) {
        // Cleared only by a row that was written, so skipped parameters leave no stray comma.
        if (WriteParamRow(out, s, effect, i, first, time, layer_ids)) first = false;
    }
    out += "]}";
    s.effect->AEGP_DisposeEffect(effect);
}

// The role of a layer of the composition other than the effect's own, or
// null when the report leaves it out.
const char* LayerRole(const ReportSuites& s, AEGP_LayerH layer, const std::vector<AEGP_LayerIDVal>& layer_ids)
{
    AEGP_ObjectType type = AEGP_ObjectType_NONE;
    if (s.layer->AEGP_GetLayerObjectType(layer, &type) != 0) type = AEGP_ObjectType_NONE;
    // Cameras and lights are reported whether or not a parameter names them, and keep this role
    // even when one does.
    if (type == AEGP_ObjectType_CAMERA) return "camera";
    if (type == AEGP_ObjectType_LIGHT) return "light";
    AEGP_LayerIDVal id = 0;
    if (s.layer->AEGP_GetLayerID(layer, &id) != 0 || id == 0) return nullptr;
    // Other layers count only if the current value of one of the effect's parameters points at
    // them.
    for (AEGP_LayerIDVal named : layer_ids) {
        if (named == id) return "named";
    }
    return nullptr;
}

// The layer streams of a layer record, by key and the host's stream number.
struct LayerStreamKey {
    const char* key;
    AEGP_LayerStream stream;
};
// The table mixes streams of ordinary layers, cameras and lights; its order is the order of the
// members in the report.
constexpr LayerStreamKey kLayerStreamKeys[21] = {
    {"anchor", AEGP_LayerStream_ANCHORPOINT},
    {"position", AEGP_LayerStream_POSITION},
    {"scale", AEGP_LayerStream_SCALE},
    {"orientation", AEGP_LayerStream_ORIENTATION},
    {"rotation_x", AEGP_LayerStream_ROTATE_X},
    {"rotation_y", AEGP_LayerStream_ROTATE_Y},
    {"rotation_z", AEGP_LayerStream_ROTATE_Z},
    {"opacity", AEGP_LayerStream_OPACITY},
    {"time_remap", AEGP_LayerStream_TIME_REMAP},
    {"zoom", AEGP_LayerStream_ZOOM},
    {"depth_of_field", AEGP_LayerStream_DEPTH_OF_FIELD},
    {"focus_distance", AEGP_LayerStream_FOCUS_DISTANCE},
    {"aperture", AEGP_LayerStream_APERTURE},
    {"blur_level", AEGP_LayerStream_BLUR_LEVEL},
    {"intensity", AEGP_LayerStream_INTENSITY},
    {"color", AEGP_LayerStream_COLOR},
    {"cone_angle", AEGP_LayerStream_CONE_ANGLE},
    {"cone_feather", AEGP_LayerStream_CONE_FEATHER},
    {"falloff_type", AEGP_LayerStream_LIGHT_FALLOFF_TYPE},
    {"falloff_start", AEGP_LayerStream_LIGHT_FALLOFF_RADIUS},
    {"falloff_distance", AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE},
};

void WriteLayerSource(std::string& out, const ReportSuites& s, AEGP_LayerH layer)
{
    AEGP_ItemH source = nullptr;
    // A layer without a source item gets no source member.
    if (s.layer->AEGP_GetLayerSourceItem(layer, &source) != 0 || !source) return;
    out += ", \"source\": {";
    JsonMembers m{out};
    AEGP_ItemType type = AEGP_ItemType_NONE;
    if (s.item->AEGP_GetItemType(source, &type) == 0) {
        m.Key("type");
        AppendJsonInteger(out, type);
    }
    A_long width = 0, height = 0;
    if (s.item->AEGP_GetItemDimensions(source, &width, &height) == 0) {
        m.Key("width");
        AppendJsonInteger(out, width);
        m.Key("height");
        AppendJsonInteger(out, height);
    }
    A_Time duration{0, 0};
    if (s.item->AEGP_GetItemDuration(source, &duration) == 0) {
        m.Key("duration");
        AppendJsonSeconds(out, duration);
    }
    out += "}";
}

void WriteLayerStreams(std::string& out, const ReportSuites& s, AEGP_LayerH layer, const A_Time& time)
{
    out += ", \"streams\": {";
    bool first = true;
    for (const LayerStreamKey& k : kLayerStreamKeys) {
        A_Boolean legal = 0;
        // Asks the host whether this layer has the stream, since the table covers several kinds of
        // layer: zoom is for cameras, cone angle for lights.
        if (s.stream->AEGP_IsStreamLegal(layer, k.stream, &legal) != 0 || !legal) continue;
        AEGP_StreamRefH stream = nullptr;
        if (s.stream->AEGP_GetNewLayerStream(AegpPluginId, layer, k.stream, &stream) != 0 || !stream) continue;
        out += first ? "\"" : ", \"";
        first = false;
        out += k.key;
        out += "\": {";
        WriteStreamReportJson(out, s, stream, time, nullptr);
        out += "}";
        s.stream->AEGP_DisposeStream(stream);
    }
    out += "}";
}

}  // namespace

ReportSuites AcquireReportSuites(SuiteHolder& suites)
{
    ReportSuites s;
    s.pf = PFInterfaceSuite(suites);
    s.layer = LayerSuite(suites);
    s.comp = CompSuite(suites);
    s.item = ItemSuite(suites);
    s.light = AcquireSuite<AEGP_LightSuite2>(suites, kAEGPLightSuite, kAEGPLightSuiteVersion2);
    s.effect = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    s.stream = StreamSuite(suites);
    s.dynamic = DynamicStreamSuite(suites);
    s.keyframe = KeyframeSuite(suites);
    s.memory = AcquireSuite<AEGP_MemorySuite1>(suites, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
    s.handles = HandleSuite(suites);
    return s;
}

void AppendJsonNumber(std::string& out, double value)
{
    // JSON has no notation for NaN or infinity; infinity is caught by the size test, along with
    // finite values beyond 1e300.
    if (std::isnan(value) || std::fabs(value) > 1e300) {
        out += "null";
        return;
    }
    char buf[40];
    // Ten significant digits: 1/3 is written as 0.3333333333 and 2.0 as 2.
    std::snprintf(buf, sizeof buf, "%.10g", value);
    // A locale with a decimal comma still writes a JSON number.
    for (char* p = buf; *p; ++p) {
        if (*p == ',') *p = '.';
    }
    out += buf;
}

void AppendJsonInteger(std::string& out, long long value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", value);
    out += buf;
}

void AppendJsonStringBytes(std::string& out, const char* text)
{
    out += '"';
    // Null is written as an empty string. Without the cast a byte of 0xE9 in a signed char would
    // widen to a huge unit; with it the unit is 233.
    for (const char* p = text ? text : ""; *p; ++p) AppendJsonUnit(out, static_cast<unsigned char>(*p));
    out += '"';
}

void AppendJsonStringUtf16(std::string& out, const A_u_short* text, size_t max_units)
{
    out += '"';
    // max_units bounds the read for a text without a terminating zero.
    for (size_t i = 0; text && i < max_units && text[i]; ++i) AppendJsonUnit(out, text[i]);
    out += '"';
}

void AppendJsonSeconds(std::string& out, const A_Time& time)
{
    // A value of 50 at scale 25 is 2 seconds; the test keeps a zero scale from dividing.
    AppendJsonNumber(out, time.scale ? double(time.value) / double(time.scale) : 0.0);
}

void WriteStreamValueJson(std::string& out, const ReportSuites& s, AEGP_StreamType type,
                          const AEGP_StreamValue2& value, AEGP_LayerIDVal* layer_id)
{
    // type must be the stream's own type, because it decides which member of the value union is
    // read.
    const AEGP_StreamVal2& v = value.val;
    auto list = [&out](std::initializer_list<double> numbers) {
        out += "[";
        bool first = true;
        for (double n : numbers) {
            if (!first) out += ", ";
            first = false;
            AppendJsonNumber(out, n);
        }
        out += "]";
    };
    switch (type) {
    // Spatial and plain types keep their numbers in the same members and share a case.
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD: list({v.three_d.x, v.three_d.y, v.three_d.z}); break;
    case AEGP_StreamType_TwoD_SPATIAL:
    case AEGP_StreamType_TwoD: list({v.two_d.x, v.two_d.y}); break;
    case AEGP_StreamType_OneD: AppendJsonNumber(out, v.one_d); break;
    case AEGP_StreamType_COLOR: list({v.color.redF, v.color.greenF, v.color.blueF, v.color.alphaF}); break;
    case AEGP_StreamType_ARB: {
        // The layout of arbitrary data is not interpreted here; its raw bytes are written in
        // hexadecimal, or null when there is nothing to lock.
        const void* data = v.arbH ? s.handles->host_lock_handle(v.arbH) : nullptr;
        if (!data) {
            out += "null";
            break;
        }
        const A_u_longlong size = s.handles->host_get_handle_size(v.arbH);
        static const char kHex[] = "0123456789abcdef";
        out += '"';
        // High half first: byte 63 is 3 * 16 + 15 and becomes 3f.
        for (A_u_longlong i = 0; i < size; ++i) {
            const unsigned char byte = static_cast<const unsigned char*>(data)[i];
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        out += '"';
        // Pairs with the lock above; the null case has left earlier with nothing to unlock.
        s.handles->host_unlock_handle(v.arbH);
        break;
    }
    case AEGP_StreamType_LAYER_ID:
        AppendJsonInteger(out, v.layer_id);
        // Set for layer streams alone; for other types the caller's starting value stays, so
        // callers begin with 0.
        if (layer_id) *layer_id = v.layer_id;
        break;
    case AEGP_StreamType_MASK_ID: AppendJsonInteger(out, v.mask_id); break;
    default: out += "null"; break;
    }
}

void WriteStreamReportJson(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream, const A_Time& time,
                           AEGP_LayerIDVal* layer_id)
{
    AEGP_StreamType type = AEGP_StreamType_NO_DATA;
    if (s.stream->AEGP_GetStreamType(stream, &type) != 0) type = AEGP_StreamType_NO_DATA;
    // Writes bare members; the caller supplies the braces and whatever goes before them.
    out += "\"t\": ";
    AppendJsonInteger(out, type);
    // The result is not needed: without a value the v member is simply missing.
    WriteCurrentValue(out, s, stream, type, time, layer_id);
    A_Boolean can_vary = 0;
    // A stream that cannot vary over time has neither keyframes nor an expression to report.
    if (s.stream->AEGP_CanVaryOverTime(stream, &can_vary) != 0 || !can_vary) return;
    WriteKeyframes(out, s, stream, type);
    WriteExpression(out, s, stream);
}

void WriteLayerReportJson(std::string& out, const ReportSuites& s, AEGP_LayerH layer, const char* role,
                          const A_Time& time)
{
    out += "{\"role\": ";
    AppendJsonStringBytes(out, role);
    AEGP_LayerIDVal id = 0;
    if (s.layer->AEGP_GetLayerID(layer, &id) == 0) {
        out += ", \"id\": ";
        AppendJsonInteger(out, id);
    }
    A_long index = 0;
    if (s.layer->AEGP_GetLayerIndex(layer, &index) == 0) {
        out += ", \"index\": ";
        // The host counts layers from 0, the report from 1 as the timeline shows them.
        AppendJsonInteger(out, index + 1LL);
    }
    AEGP_ObjectType object = AEGP_ObjectType_NONE;
    if (s.layer->AEGP_GetLayerObjectType(layer, &object) != 0) object = AEGP_ObjectType_NONE;
    out += ", \"object\": ";
    AppendJsonInteger(out, object);
    AEGP_LayerFlags flags = 0;
    if (s.layer->AEGP_GetLayerFlags(layer, &flags) == 0) {
        out += ", \"flags\": ";
        AppendJsonInteger(out, flags);
    }
    A_Time in{0, 0}, duration{0, 0};
    if (s.layer->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in) == 0) {
        out += ", \"in\": ";
        AppendJsonSeconds(out, in);
    }
    if (s.layer->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration) == 0) {
        out += ", \"duration\": ";
        AppendJsonSeconds(out, duration);
    }
    A_Ratio stretch{0, 0};
    if (s.layer->AEGP_GetLayerStretch(layer, &stretch) == 0) {
        // Kept as numerator and denominator, so no precision is lost and a zero denominator needs
        // no division.
        out += ", \"stretch\": [";
        AppendJsonInteger(out, stretch.num);
        out += ", ";
        AppendJsonInteger(out, stretch.den);
        out += "]";
    }
    AEGP_LayerH parent = nullptr;
    AEGP_LayerIDVal parent_id = 0;
    // The tests run left to right, so the id is asked of a parent that exists; 0 stands for no
    // parent.
    if (s.layer->AEGP_GetLayerParent(layer, &parent) != 0 || !parent ||
        s.layer->AEGP_GetLayerID(parent, &parent_id) != 0) {
        parent_id = 0;
    }
    out += ", \"parent\": ";
    AppendJsonInteger(out, parent_id);
    WriteLayerSource(out, s, layer);
    if (object == AEGP_ObjectType_LIGHT) {
        AEGP_LightType light = AEGP_LightType_NONE;
        if (s.light->AEGP_GetLightType(layer, &light) != 0) light = AEGP_LightType_NONE;
        out += ", \"light_type\": ";
        AppendJsonInteger(out, light);
    }
    WriteLayerStreams(out, s, layer, time);
    out += "}";
}

void BuildPluginReportJson(std::string& out, PF_InData* in_data, SuiteHolder& suites, AEGP_ItemID* comp_item_id)
{
    // Set first, so the caller gets 0 when the function leaves early.
    if (comp_item_id) *comp_item_id = 0;
    // The report's suites are had before a character is written; the writers use the pointers
    // without testing them.
    const ReportSuites s = AcquireReportSuites(suites);
    WritePluginObject(out, suites);

    // Where the effect sits; without its layer, composition and item the report ends here.
    AEGP_LayerH own = nullptr;
    AEGP_CompH comp = nullptr;
    AEGP_ItemH item = nullptr;
    AEGP_ItemID item_id = 0;
    A_Time time{0, 0};
    // Each step needs the handle the step before it gave, and || stops at the first failure. The
    // single brace then closes the outer object, so the short report is still whole JSON.
    if (!in_data || s.pf->AEGP_GetEffectLayer(in_data->effect_ref, &own) != 0 || !own ||
        s.layer->AEGP_GetLayerParentComp(own, &comp) != 0 || !comp || s.comp->AEGP_GetItemFromComp(comp, &item) != 0 ||
        !item || s.item->AEGP_GetItemID(item, &item_id) != 0 || s.item->AEGP_GetItemCurrentTime(item, &time) != 0) {
        out += "}";
        return;
    }
    if (comp_item_id) *comp_item_id = item_id;

    AEGP_LayerIDVal own_id = 0;
    // 0 switches off the comparison by id in the loop below.
    if (s.layer->AEGP_GetLayerID(own, &own_id) != 0) own_id = 0;
    out += ", \"at\": {\"comp_item\": ";
    AppendJsonInteger(out, item_id);
    A_long own_index = 0;
    if (s.layer->AEGP_GetLayerIndex(own, &own_index) == 0) {
        out += ", \"layer_index\": ";
        AppendJsonInteger(out, own_index + 1LL);
    }
    out += ", \"comp_time\": ";
    AppendJsonSeconds(out, time);
    out += "}";

    std::vector<AEGP_LayerIDVal> layer_ids;
    WriteEffectObject(out, s, in_data, own, time, &layer_ids);

    out += ", \"layers\": [\n";
    // The effect's own layer comes first and without a test, so each later record can open with a
    // comma.
    WriteLayerReportJson(out, s, own, "host", time);
    A_long count = 0;
    if (s.layer->AEGP_GetCompNumLayers(comp, &count) != 0) count = 0;
    for (A_long i = 0; i < count; ++i) {
        AEGP_LayerH layer = nullptr;
        // Handles are compared first; the id test after it catches the own layer when the host
        // gives it under another handle.
        if (s.layer->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer || layer == own) continue;
        AEGP_LayerIDVal id = 0;
        if (own_id != 0 && s.layer->AEGP_GetLayerID(layer, &id) == 0 && id == own_id) continue;
        const char* role = LayerRole(s, layer, layer_ids);
        if (!role) continue;
        out += ",\n";
        WriteLayerReportJson(out, s, layer, role, time);
    }
    // Closes the layers list and the outer object.
    out += "]}";
}
