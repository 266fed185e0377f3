/*
 * Draws the Assembly Board of a scene into a PNG file through the headless host. RunBoard reads
 * the options, loads the module and the scene, stores the colour scheme as a preference, has the
 * effect draw the control, and turns the recorded drawing into pixels to write. The preference has
 * to be set before drawing for the picture to follow it. Bad arguments end with status 2, a
 * failure in loading, drawing or writing with 1.
 */
#include "tools/board_picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/printable_text.h"
#include "headless/scene_host.h"
#include "platform/aegp_types.h"
#include "tools/command_line.h"
#include "tools/module_info.h"

namespace {

// Both the default and the smallest width --width accepts.
constexpr long kBoardWidth = 320;  // the control's width in the panel
constexpr long kBoardHeight = 202;
constexpr long kWidestBoard = 4096;
// The parameter index DrawControl is given, so it has to follow the board's place in the effect's
// parameter list.
constexpr PF_ParamIndex kBoardParam = 1;  // "Assembly Board"

struct BoardOptions {
    std::string scene, out;
    bool neutral = false;
    long width = kBoardWidth;
};

// Always false, so ParseOptions can report and fail in one statement.
bool Usage(const std::string& why)
{
    RefuseArguments("board", kBoardUsage, why);
    return false;
}

// Fills o from the arguments and returns false once a problem has been reported. Options may come
// in any order, before or after the scene, and a repeated option keeps its last value.
bool ParseOptions(int argc, char** argv, BoardOptions* o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--out") {
            if (!has_value) return Usage("--out needs a file");
            o->out = argv[++i];
        } else if (a == "--mode") {
            if (!has_value) return Usage("--mode needs color or neutral");
            const std::string mode = argv[++i];
            if (mode != "color" && mode != "neutral") return Usage("--mode is color or neutral");
            o->neutral = mode == "neutral";
        } else if (a == "--width") {
            if (!has_value) return Usage("--width needs a number of pixels");
            char* end = nullptr;
            const long w = std::strtol(argv[++i], &end, 10);
            // The whole word must be a number: "400px" stops at the p and is refused. An empty
            // word reads as 0 and falls below 320, and a number too large for long is clamped by
            // strtol to a value outside the range. 320 and 4096 themselves are accepted.
            if (!end || *end != '\0' || w < kBoardWidth || w > kWidestBoard)
                return Usage("--width is a whole number of pixels from 320 to 4096");
            // Anything that is not one of the options above goes to TakeSceneArgument, which takes
            // it as the scene or gives the reason it cannot.
            o->width = w;
        } else if (std::string why; !TakeSceneArgument(a, &o->scene, &why)) {
            return Usage(why);
        }
    }
    // Checked after the loop because either may come last on the command line.
    if (o->scene.empty()) return Usage("a scene file is needed");
    if (o->out.empty()) return Usage("--out is needed");
    return true;
}

}  // namespace

const char kBoardUsage[] =
    "usage: ondravell board SCENE --out FILE.png [--mode color|neutral] [--width N]\n"
    "       ondravell board SCENE --control NAME --out FILE.png [--mode color|neutral]\n"
    "\n"
    "Draws the Assembly Board of a scene as the Effect Controls panel shows it, or\n"
    "one custom control of the panel, into a PNG file to look at.\n"
    "\n"
    "  --out FILE.png        the picture to write\n"
    "  --mode color|neutral  the interface's colour or neutral scheme (default: color)\n"
    "  --width N             the board's width in pixels, 320 to 4096 (default: 320)\n"
    "  --control NAME        a custom control instead of the board: a curve, gradient\n"
    "                        or mix editor, a modifier strip or a chip row, named as\n"
    "                        `controls --change` names it (\"Particle 2/Size by Age\");\n"
    "                        drawn at the size the panel gives it, so without --width\n";

int RunBoard(const std::string& module_path, int argc, char** argv)
{
    BoardOptions o;
    if (!ParseOptions(argc, argv, &o)) return 2;

    headless::Host host;
    headless::SceneSummary summary;
    if (!LoadModuleAndScene("board", module_path, o.scene, &host, &summary)) return 1;
    std::string error;
    // The effect's colour or neutral scheme is its "UI Mode" preference.
    headless::PersistentStore& prefs = host.prefs();
    // Written for both schemes, 1 for neutral and 0 for color, so the picture depends on --mode
    // and not on a value already stored.
    prefs.Set(prefs.Blob(AEGP_PersistentType_MACHINE_SPECIFIC), "TALO", "UI Mode", (long long)(o.neutral ? 1 : 0));

    // Left, top, right, bottom: the default gives {0, 0, 320, 202}. --width moves only the right
    // edge; the height is fixed.
    const PF_Rect frame = {0, 0, A_long(o.width), A_long(kBoardHeight)};
    // PF_Err_NONE is zero, so the branch is entered only on an error, whose number is printed.
    if (const PF_Err err = host.DrawControl(kBoardParam, frame)) {
        std::fprintf(stderr, "ondravell board: the effect could not draw the board (error %d)\n", int(err));
        return 1;
    }
    // The drawing is turned into a pixel world that this pointer owns, and it has to live until
    // WritePng has read its def.
    const std::unique_ptr<headless::World> world = headless::PictureWorld(host.drawing().Picture());
    if (!headless::WritePng(o.out, world->def, &error)) {
        std::fprintf(stderr, "ondravell board: %s\n", error.c_str());
        return 1;
    }
    // The confirmation goes to stderr like the errors, so this function itself prints nothing to
    // stdout.
    std::fprintf(stderr, "Drew the board of %s (%ld x %ld, %s) to %s\n", headless::PrintableText(o.scene).c_str(),
                 o.width, kBoardHeight, o.neutral ? "neutral" : "color", headless::PrintableText(o.out).c_str());
    return 0;
}
