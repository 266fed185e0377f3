// Loading a scene file into the host end to end: the project (composition,
// layers, camera, lights) replaces the host's, the effect instance sits on
// the scene's layer, and the scene's parameter values go onto the effect's
// streams.
//
// The order keeps a faulty scene from changing anything: the file is read
// whole; the effect's parameters are declared (PARAMS_SETUP, only when the
// instance has none yet); every parameter entry is resolved against the
// definitions the host recorded from add_param and checked against its
// declared range; arbitrary-data texts are read by the effect's SCAN and the
// other records copied from their defaults (COPY). Only when all of that
// succeeded is the project replaced and the values applied.
#pragma once

#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/scene_params.h"

namespace headless {

// One parameter a scene set, for summaries.
struct AppliedParam {
    PF_ParamIndex index = 0;
    std::string name;   // qualified by its groups
    std::string what;   // "value 4242", "3 keyframes", "layer \"Logo\"", "text read as \"...\"", "expression"
};

// What a loaded scene holds, in words.
struct SceneSummary {
    std::string composition;
    A_long width = 0, height = 0;
    A_u_long time_scale = 0;
    A_long frame_duration = 0;
    double duration = 0;
    std::vector<std::string> layers;  // top first: "Camera 1 (camera)"
    std::string effect_layer;         // empty when the scene puts the effect on no layer
    std::vector<AppliedParam> params;
};

// A scene value in the units the streams keep: colours (red, green, blue in
// 0..1) become 0..255 with alpha 255 first, everything else as given.
ParamValue StreamValueOf(PF_ParamType type, const std::vector<double>& value);

// The definitions the host recorded from add_param, index 0 the input layer.
std::vector<ParamDefinition> RecordedDefinitions(const ParamStreams& params);

// Reads and applies a scene file; false with a message naming the place of
// the fault (and the host unchanged) when it cannot be applied. `text`, when
// given, receives the file's text as it was read.
bool LoadScene(Host& host, const std::string& path, SceneSummary* summary, std::string* error,
               std::string* text = nullptr);
// Applies a scene already read. A text of the scene quoted in a message is
// printable (headless/printable_text.h).
bool ApplyScene(Host& host, Scene scene, SceneSummary* summary, std::string* error);

}  // namespace headless
