// Scene documents from arbitrary bytes, read as the headless host reads a
// scene file: the reader refuses the text with a message or builds a scene,
// whose parameter entries then resolve or are refused against a small
// declaration, and whose layers' transforms are followed up their parents.
// Nothing may crash, leak or hang.
#include <cstdint>
#include <string>
#include <vector>

#include "headless/scene_params.h"

namespace {

// A declaration with the kinds of parameters and the nesting the effect has.
std::vector<headless::ParamDefinition> Definitions()
{
    auto def = [](PF_ParamIndex index, const char* name, PF_ParamType type, int dimensions, double lo, double hi) {
        headless::ParamDefinition d;
        d.index = index;
        d.name = name;
        d.param_type = type;
        d.dimensions = dimensions;
        d.valid_min = lo;
        d.valid_max = hi;
        d.float_range = type == PF_Param_FLOAT_SLIDER;
        d.takes_text = type == PF_Param_ARBITRARY_DATA;
        d.can_vary = type != PF_Param_ARBITRARY_DATA;
        return d;
    };
    return {
        def(0, "Input", PF_Param_LAYER, 1, -1e300, 1e300),
        def(1, "Seed", PF_Param_SLIDER, 1, 0, 30000),
        def(2, "EMITTERS", PF_Param_GROUP_START, 0, 0, 0),
        def(4, "Emitters", PF_Param_POPUP, 1, 1, 4),
        def(5, "Emitter Layer [E1]", PF_Param_LAYER, 1, -1e300, 1e300),
        def(6, "Position [E1]", PF_Param_POINT_3D, 3, -1e300, 1e300),
        def(7, "Lifetime", PF_Param_FLOAT_SLIDER, 1, 0.05f, 60),
        def(8, "", PF_Param_GROUP_END, 0, 0, 0),
        def(9, "Color", PF_Param_COLOR, 3, 0, 1),
        def(10, "Use Comp Lights", PF_Param_CHECKBOX, 1, 0, 1),
        def(11, "Curve", PF_Param_ARBITRARY_DATA, 0, -1e300, 1e300),
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<headless::ParamDefinition> kDefinitions = Definitions();
    const std::string text(reinterpret_cast<const char*>(data), size);
    headless::Scene scene;
    std::string error;
    // Relative image paths lead into a folder that does not exist.
    if (!headless::ParseScene(text, "/nonexistent/ondravell-fuzz", "fuzz.json", &scene, &error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    std::vector<headless::ResolvedParam> resolved;
    if (headless::ResolveSceneParams(scene.params, kDefinitions, &resolved, &error)) {
        headless::ApplyLayerParams(resolved, &scene.project);
    } else if (error.empty()) {
        __builtin_trap();
    }
    for (const auto& comp : scene.project.comps()) {
        for (const auto& layer : comp->layers) headless::LayerToWorld(*comp, *layer, {0, comp->time_scale});
    }
    return 0;
}
