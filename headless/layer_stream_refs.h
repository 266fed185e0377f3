// The layers' own streams as the stream suites hand them out: their values
// and names, a checked call on one of them, and each layer's stream tree
// (markers, effects, transform, camera or light options). Internal to the
// stream suite files.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "headless/layer_suite.h"
#include "headless/stream_calls.h"

namespace headless {

// --- Values and names --------------------------------------------------------

// A layer stream's value as the stream suites give it: colours as fractions
// (alpha, red, green, blue), points and one-dimensional values as they are.
AEGP_StreamType LayerStreamType(AEGP_LayerStream stream);
AEGP_StreamVal2 LayerStreamVal(AEGP_LayerStream stream, const StreamValue& v);
StreamValue FromLayerStreamVal(AEGP_LayerStream stream, const AEGP_StreamVal2& in);

// The host's names of the layer streams, in the user's words and as match names.
const char* LayerStreamName(AEGP_LayerStream stream);
const char* LayerStreamMatchName(AEGP_LayerStream stream);

// A layer stream reference and what it needs, checked: the layer must still
// be in the project. Holds the project's lock while it lives.
struct LayerStreamCall {
    ProjectServices* ps = nullptr;
    Layer* layer = nullptr;
    Composition* comp = nullptr;
    Stream* stream = nullptr;  // null while the stream keeps its default
    AEGP_LayerStream id = AEGP_LayerStream_NONE;
    std::unique_lock<std::mutex> lock;

    LayerStreamCall(StreamService* s, const StreamService::StreamRef& r)
    {
        if (!r.layer || r.layer_group != StreamService::kNotAGroup || !s->project || !s->project->project) return;
        ps = s->project;
        lock = std::unique_lock<std::mutex>(s->project->mutex);
        if (!s->project->project->Contains(r.layer)) return;
        comp = LayerComp(s->project, r.layer);
        if (!comp) return;
        layer = r.layer;
        id = r.layer_stream;
        auto it = layer->streams.find(id);
        if (it != layer->streams.end()) stream = &it->second;
    }
    bool ok() const { return layer != nullptr; }
    // The stream about to change, made from its default when it was never set.
    Stream& Own()
    {
        NoteLayerChange(ps, layer);
        if (!stream) {
            const StreamValue d = DefaultLayerStreamValue(*comp, *layer, id);
            stream = &SetLayerStream(layer, id, d[0], d[1], d[2], d[3]);
        }
        return *stream;
    }
    // A time in composition seconds from a time in the given mode.
    double CompSeconds(AEGP_LTimeMode mode, const A_Time& t) const
    {
        return Seconds(t) + (mode == AEGP_LTimeMode_LayerTime ? layer->start_time : 0.0);
    }
};

// --- Layer stream trees --------------------------------------------------------

// Whether a layer reference (a stream or a group) still names a layer of the project.
bool LayerRefIsLive(StreamService* s, const StreamRef& r);
bool IsLayerGroup(const StreamRef& r);
// The members of a layer group, in the host's order; false for a leaf or a stale layer.
bool LayerGroupMembers(StreamService* s, const StreamRef& g, std::vector<StreamRef>* out);
// Names of the layer groups: in the user's words, and as match names.
const char* LayerGroupName(int kind);
std::string LayerGroupMatchName(StreamService* s, const StreamRef& r);

}  // namespace headless
