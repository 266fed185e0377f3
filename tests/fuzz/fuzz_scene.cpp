// Scene documents from arbitrary bytes, read as the headless host reads a
// scene file: the reader refuses the text with a message or builds a scene,
// whose parameter entries then resolve or are refused against the scene
// tests' declaration, and whose layers' transforms are followed up their
// parents. Nothing may crash, leak or hang.
#include <cstdint>
#include <string>
#include <vector>

#include "headless/scene_params.h"
#include "tests/project/scene_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<headless::ParamDefinition> kDefinitions = SceneTestDefinitions();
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
