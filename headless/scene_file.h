// Scene files: a JSON document (docs/scene-format.md) that describes a
// composition, its layers with their streams, the layer the effect sits on,
// and the effect's parameter values by index or by declared name.
//
// Reading builds a whole new Project and a neutral list of parameter values;
// any fault refuses the file with a message naming the place in it, and
// nothing of a half-read scene is kept. The parameter values are resolved
// against the effect's declared definitions in a second step
// (scene_params.h), because only the effect knows its parameters.
//
// What a scene may ask is bounded, so that no file costs time or memory
// beyond what it describes: the file itself (kMaxSceneFileBytes), every time
// it gives (it must fit the host's 32-bit time values in the composition's
// time scale), images (image_io.h), the nesting of compositions and the
// pixels a precomposition holds while it renders (layer_sources.h). Solids
// cost nothing until their pixels are asked for, and then only at the asked
// size.
#pragma once

#include <string>
#include <vector>

#include "headless/project.h"

namespace headless {

// The largest scene file read.
constexpr size_t kMaxSceneFileBytes = size_t(64) << 20;

struct SceneKey {
    double time = 0;  // composition seconds
    std::vector<double> value;
    bool hold = false;
};

// One parameter value of the scene, before resolution.
struct SceneParam {
    std::string where;            // its place in the file, e.g. "/effect/params/3"
    bool by_index = false;
    PF_ParamIndex index = -1;     // when by_index
    std::string name;             // otherwise: the name, qualified by groups with '/'
    std::vector<double> value;    // a constant value (empty when keyed or a layer)
    std::vector<SceneKey> keys;   // keyframes, sorted by time
    bool boolean = false;         // the value or a key was written as true or false
    bool is_layer = false;        // a layer parameter naming a layer of the composition
    AEGP_LayerIDVal layer = 0;    // 0: none
    std::string expression;       // kept as text; never run by the host
    bool expression_enabled = false;
    bool has_text = false;        // an arbitrary-data value as text, read by the effect's SCAN
    std::string text;
};

struct Scene {
    Project project;
    std::vector<SceneParam> params;
};

// Reads a scene; relative image paths are taken from the scene file's folder.
// A path that is not a readable file of at most kMaxSceneFileBytes is refused.
// `text`, when given, receives the file's text as it was read.
bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error, std::string* text = nullptr);
// Parses a scene from text; `label` names the document in messages.
bool ParseScene(const std::string& text, const std::string& base_dir, const std::string& label, Scene* scene,
                std::string* error);

}  // namespace headless
