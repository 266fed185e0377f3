// Scene files: a JSON document (docs/scene-format.md) that describes a
// composition, its layers with their streams, the layer the effect sits on,
// and the effect's parameter values by index or by declared name.
//
// Loading builds a whole new Project and a neutral list of parameter values;
// any fault refuses the file with a message naming the place in it, and
// nothing of a half-read scene is kept. The parameter values are resolved
// against the effect's declared definitions (as the host records them from
// add_param) in a second step, because only the effect knows its parameters:
// names may be qualified by their enclosing groups ("Fluid/Scale"), and a
// name that still matches several parameters is refused with the candidates.
#pragma once

#include <string>
#include <vector>

#include "headless/project.h"

namespace headless {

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
bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error);
// Parses a scene from text; `label` names the document in messages.
bool ParseScene(const std::string& text, const std::string& base_dir, const std::string& label, Scene* scene,
                std::string* error);

// A declared parameter, as the resolution needs it. Group starts and ends are
// part of the list (in declaration order) and give the nesting.
struct ParamDefinition {
    PF_ParamIndex index = 0;
    std::string name;
    PF_ParamType param_type = PF_Param_RESERVED;
    int dimensions = 1;           // values a scene gives for it (0: none can be given)
    double valid_min = -1e300, valid_max = 1e300;
    bool takes_text = false;      // arbitrary data: its value is given as text
    bool can_vary = true;         // false: keyframes are refused
};

// The definition of a declared parameter record: dimensions and valid range by kind.
ParamDefinition DefinitionFromParamDef(PF_ParamIndex index, const PF_ParamDef& def);

struct ResolvedParam {
    PF_ParamIndex index = 0;
    const SceneParam* source = nullptr;
};

// Resolves every scene parameter to a declared one and checks its values
// against the definition. The first fault refuses the whole list.
bool ResolveSceneParams(const std::vector<SceneParam>& params, const std::vector<ParamDefinition>& definitions,
                        std::vector<ResolvedParam>* resolved, std::string* error);

// The qualified names of a definition ("GROUP/Sub/Name") by index, for messages.
std::string QualifiedName(const std::vector<ParamDefinition>& definitions, size_t position);

// Enters the layer parameters of a resolved list into the project's effect instance.
void ApplyLayerParams(const std::vector<ResolvedParam>& resolved, Project* project);

}  // namespace headless
