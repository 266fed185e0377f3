/*
 * Draws one custom control of an effect and saves it as a PNG. DrawControlToPng loads the module
 * and scene into a host, has FindControl turn the name into a parameter index and a rectangle,
 * stores the colour scheme in the preferences and asks the host to draw. The drawn bytes are then
 * copied into an 8-bit world, the form handed to WritePng. A failure at one of these steps ends
 * the run with status 1.
 */
#include "tools/control_command.h"

#include <cstdio>
#include <memory>

#include "headless/image_io.h"
#include "headless/printable_text.h"
#include "headless/world.h"
#include "headless/scene_host.h"
#include "headless/scene_params.h"
#include "platform/aegp_types.h"
#include "tools/command_line.h"
#include "tools/module_info.h"

bool FindControl(headless::Host& host, const std::string& name, PF_ParamIndex* index, PF_Rect* frame,
                 std::string* error)
{
    const std::vector<headless::ParamDefinition> defs = headless::RecordedDefinitions(host.params());
    size_t position = 0;
    if (!FindNamedParam(defs, name, "--control " + name, &position, error)) return false;
    *index = defs[position].index;
    const headless::ParamStream* p = host.params().param(*index);
    // On this failure *index has already been written, so callers must go by the return value.
    if (!p || !(p->def.ui_flags & PF_PUI_CONTROL)) {
        *error = "--control " + name + ": \"" + headless::QualifiedName(defs, position) + "\" has no custom control";
        return false;
    }
    // The size the effect declared for the control, which the panel gives it.
    const A_long width = p->def.ui_width > 0 ? p->def.ui_width : 220;
    // A height of zero or less falls back to 26, as the width does to 220, so the rectangle is
    // never empty.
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
        std::fprintf(stderr, "ondravell board: %s\n", headless::PrintableLines(error).c_str());
        return 1;
    }
    headless::PersistentStore& prefs = host.prefs();
    // Set before DrawControl so that the preference is in place when the effect draws: 1 for
    // neutral, 0 for colour.
    prefs.Set(prefs.Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "UI Mode", (long long)(neutral ? 1 : 0));
    if (const PF_Err err = host.DrawControl(index, frame)) {
        std::fprintf(stderr, "ondravell board: the effect could not draw the control (error %d)\n", int(err));
        return 1;
    }
    const headless::DrawnPicture picture = host.drawing().Picture();
    const std::unique_ptr<headless::World> world = headless::NewWorld(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Four bytes a pixel, rows without padding: in a picture 220 wide, x 3 of row 2 starts
            // at (2 * 220 + 3) * 4 = 1772. Alpha is the last byte here but the first value given
            // to WritePixel.
            const unsigned char* c = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            headless::WritePixel(world->def, x, y, {c[3] / 255.0f, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
        }
    }
    if (!headless::WritePng(out, world->def, &error)) {
        std::fprintf(stderr, "ondravell board: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "Drew %s (parameter %d, %d x %d, %s) of %s to %s\n", headless::PrintableText(control).c_str(),
                 int(index), int(frame.right), int(frame.bottom), neutral ? "neutral" : "color",
                 headless::PrintableText(scene).c_str(), headless::PrintableText(out).c_str());
    return 0;
}
