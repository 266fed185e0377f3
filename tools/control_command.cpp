#include "tools/control_command.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "headless/image_io.h"
#include "headless/world.h"
#include "headless/scene_host.h"
#include "headless/scene_params.h"
#include "platform/aegp_types.h"
#include "tools/module_info.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool FindControl(headless::Host& host, const std::string& name, PF_ParamIndex* index, PF_Rect* frame,
                 std::string* error)
{
    const std::vector<headless::ParamDefinition> defs = headless::RecordedDefinitions(host.params());
    std::vector<size_t> found;
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].param_type == PF_Param_GROUP_START || defs[i].param_type == PF_Param_GROUP_END) continue;
        if (end && *end == '\0' && !name.empty()) {
            if (defs[i].index == number) found.push_back(i);
            continue;
        }
        const std::string q = headless::QualifiedName(defs, i);
        if (q == name || EndsWith(q, "/" + name)) found.push_back(i);
    }
    if (found.size() != 1) {
        *error = found.empty() ? "no parameter is named \"" + name + "\""
                               : "\"" + name + "\" names " + std::to_string(found.size()) +
                                     " parameters; qualify it by its groups, e.g. \"" +
                                     headless::QualifiedName(defs, found[0]) + "\"";
        return false;
    }
    *index = defs[found[0]].index;
    const headless::ParamStream* p = host.params().param(*index);
    if (!p || !(p->def.ui_flags & PF_PUI_CONTROL)) {
        *error = "\"" + name + "\" has no custom control";
        return false;
    }
    // The control's own height as the effect declared it; the panel's width.
    const A_long width = p->def.ui_width > 0 ? p->def.ui_width : 220;
    const A_long height = p->def.ui_height > 0 ? p->def.ui_height : 26;
    *frame = {0, 0, width, height};
    return true;
}

int DrawControlToPng(const std::string& module_path, const std::string& scene, const std::string& control,
                     bool neutral, const std::string& out)
{
    headless::Host host;
    headless::SceneSummary summary;
    if (!LoadModuleAndScene("board", module_path, scene, &host, &summary)) return 1;
    std::string error;
    PF_ParamIndex index = 0;
    PF_Rect frame{};
    if (!FindControl(host, control, &index, &frame, &error)) {
        std::fprintf(stderr, "ondravell board: %s\n", error.c_str());
        return 2;
    }
    headless::PersistentStore& prefs = host.prefs();
    prefs.Set(prefs.Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "UI Mode", (long long)(neutral ? 1 : 0));
    if (const PF_Err err = host.DrawControl(index, frame)) {
        std::fprintf(stderr, "ondravell board: the effect could not draw the control (error %d)\n", int(err));
        return 1;
    }
    const headless::DrawnPicture picture = host.drawing().Picture();
    const std::unique_ptr<headless::World> world = headless::NewWorld(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* c = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            headless::WritePixel(world->def, x, y, {c[3] / 255.0f, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
        }
    }
    if (!headless::WritePng(out, world->def, &error)) {
        std::fprintf(stderr, "ondravell board: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "Drew %s (parameter %d, %d x %d, %s) of %s to %s\n", control.c_str(), int(index),
                 int(frame.right), int(frame.bottom), neutral ? "neutral" : "color", scene.c_str(), out.c_str());
    return 0;
}
