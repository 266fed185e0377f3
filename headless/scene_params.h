// The effect's parameter values of a scene, resolved against the parameters
// the effect declared (as the host records them from add_param). Names may be
// qualified by their enclosing groups ("FLUID/Scale"); a name that still
// matches several parameters is refused with the candidates, and one that
// matches none with the declared names that contain it. Values are checked
// against the declared kind and valid range, compared the way the effect
// stores the range: a 32-bit float bound accepts exactly the values that
// round to it, so every bound `ondravell params` prints is accepted.
#pragma once

#include <string>
#include <vector>

#include "headless/scene_file.h"

namespace headless {

// A declared parameter, as the resolution needs it. Group starts and ends are
// part of the list (in declaration order) and give the nesting.
struct ParamDefinition {
    PF_ParamIndex index = 0;
    std::string name;
    PF_ParamType param_type = PF_Param_RESERVED;
    int dimensions = 1;           // values a scene gives for it (0: none can be given)
    double valid_min = -1e300, valid_max = 1e300;
    bool float_range = false;     // the range is held as 32-bit floats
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
