// The effect's parameter values of a scene, resolved against the parameters
// the effect declared (as the host records them from add_param). Names may be
// qualified by their enclosing groups ("FLUID/Scale"), and a button also by
// its label as the Effect Controls panel shows it ("Null Controller [E1]:
// Delete"); a name that still matches several parameters is refused with the
// candidates, and one that matches none with the declared names nearest to it
// by edit distance. Values are checked against the declared kind and valid
// range (never a NaN or an infinity), compared the way the effect stores the
// range: a 32-bit float bound accepts exactly the values that round to it, so
// every bound `ondravell params` prints is accepted.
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
    std::string choices;          // a popup's choices ('|' between them) or a button's label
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

// The position in `definitions` of the parameter a name picks, as a scene's
// "name" picks it; false with a message that begins with `where` when it
// picks none (with the nearest names) or several (with the candidates). With
// `suffix_optional` (names typed on the command line), a name that matches no
// declared name whole may leave out the slot suffix: "Particle 2/Size by Age"
// picks "Size by Age [P2]".
bool FindParamByName(const std::vector<ParamDefinition>& definitions, const std::string& name,
                     const std::string& where, size_t* position, std::string* error, bool suffix_optional = false);

// A popup's choices as "1 First, 2 Second, ..." for messages.
std::string ChoiceList(const ParamDefinition& definition);

// The qualified names of a definition ("GROUP/Sub/Name") by index, for messages.
std::string QualifiedName(const std::vector<ParamDefinition>& definitions, size_t position);

// Enters the layer parameters of a resolved list into the project's effect instance.
void ApplyLayerParams(const std::vector<ResolvedParam>& resolved, Project* project);

}  // namespace headless
