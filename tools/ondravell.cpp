// ondravell: the command-line face of the headless host.
//
//   ondravell about      registration values and the About text
//   ondravell params     the declared parameters, one JSON object per line
//   ondravell check FILE loads a scene file and sums it up, or names its fault
//   ondravell render     renders frames of a scene (the default shot without one) to image files
//   ondravell report     writes a problem report of a scene: its JSON file and page
//   ondravell board      draws the Assembly Board of a scene, or one custom control (--control NAME), to a PNG file
//   ondravell handles    draws a rendered frame of a scene with the emitter handles over it to a PNG file
//   ondravell controls       the Effect Controls panel of a scene, after a user's changes
//   ondravell board-command  runs a board command on a scene and saves the changed scene
//   ondravell --help     the sub-commands
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "tools/board_command.h"
#include "tools/board_picture.h"
#include "tools/control_command.h"
#include "tools/controls_command.h"
#include "tools/handles_command.h"
#include "tools/module_info.h"
#include "tools/render_command.h"
#include "tools/report_command.h"

namespace {

struct SubCommand {
    const char* name;
    const char* summary;
    int (*run)(const std::string& module_path, int argc, char** argv);
};

int RunAbout(const std::string& module_path, int, char**)
{
    return PrintAbout(stdout, module_path, module_path);
}

int RunParams(const std::string& module_path, int, char**)
{
    return PrintParams(stdout, module_path);
}

// --- check ------------------------------------------------------------------

int RunCheck(const std::string& module_path, int argc, char** argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: ondravell check SCENE\n");
        return 2;
    }
    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    headless::SceneSummary summary;
    std::string error;
    if (!headless::LoadScene(host, argv[0], &summary, &error)) {
        std::fprintf(stderr, "ondravell: %s\n", error.c_str());
        return 1;
    }
    std::printf("Scene:         %s\n", argv[0]);
    std::printf("Composition:   %s, %d x %d, %.6g fps, %.6g s\n", summary.composition.c_str(), int(summary.width),
                int(summary.height), double(summary.time_scale) / double(summary.frame_duration), summary.duration);
    std::printf("Layers:        %zu\n", summary.layers.size());
    for (size_t i = 0; i < summary.layers.size(); ++i) std::printf("  %zu. %s\n", i + 1, summary.layers[i].c_str());
    std::printf("Effect on:     %s\n", summary.effect_layer.empty() ? "(no layer)" : summary.effect_layer.c_str());
    std::printf("Parameters:    %zu set\n", summary.params.size());
    for (const headless::AppliedParam& p : summary.params) {
        std::printf("  %4d %s: %s\n", int(p.index), p.name.c_str(), p.what.c_str());
    }
    return 0;
}

// --- board ------------------------------------------------------------------

int RunBoardControl(const std::string& module_path, int argc, char** argv)
{
    // Without --control: the Assembly Board itself.
    bool has_control = false;
    for (int i = 0; i < argc; ++i) has_control = has_control || std::string(argv[i]) == "--control";
    if (!has_control) return RunBoard(module_path, argc, argv);
    std::string scene, control, out;
    bool neutral = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if ((a == "--control" || a == "--out" || a == "--mode") && !has_value) {
            std::fprintf(stderr, "ondravell board: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--control") control = argv[++i];
        else if (a == "--out") out = argv[++i];
        else if (a == "--mode") neutral = std::string(argv[++i]) == "neutral";
        else if (scene.empty() && !a.empty() && a[0] != '-') scene = a;
        else {
            std::fprintf(stderr, "ondravell board: unexpected %s\n", a.c_str());
            return 2;
        }
    }
    if (scene.empty() || control.empty() || out.empty()) {
        std::fprintf(stderr, "usage: ondravell board SCENE --control NAME --out FILE.png [--mode color|neutral]\n");
        return 2;
    }
    return DrawControlToPng(module_path, scene, control, neutral, out);
}

const SubCommand kSubCommands[] = {
    {"about", "show the registration values and the About text", RunAbout},
    {"params", "list the declared parameters as JSON Lines", RunParams},
    {"check", "load a scene file and sum it up, or show its fault", RunCheck},
    {"render", "render frames of a scene (default: the built-in shot) to image files", RunRender},
    {"report", "write a problem report of a scene: its JSON file and the page to send it from", RunReport},
    {"board", "draw the Assembly Board, or one custom control (--control NAME), of a scene to a PNG file",
     RunBoardControl},
    {"handles", "draw a rendered frame of a scene with the emitter handles over it to a PNG file", RunHandles},
    {"controls", "print the Effect Controls panel of a scene as an outline, after the given changes", RunControls},
    {"board-command", "run a board command on a scene and save the changed scene", RunBoardCommand},
};

void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: ondravell [--module PATH] COMMAND [ARGS]\n"
                 "       ondravell check SCENE\n"
                 "       ondravell render [SCENE] [--frames A-B] [--depth 8|16|32] [--out DIR] [--jobs N]\n"
                 "                        [--compression 0-9]\n"
                 "       ondravell report SCENE --out DIR [--names] [--no-frame]\n"
                 "       ondravell board SCENE --out FILE.png [--mode color|neutral] [--width N]\n"
                 "       ondravell board SCENE --control NAME --out FILE.png [--mode color|neutral]\n"
                 "       ondravell handles SCENE [--frame N] --out FILE.png\n"
                 "       ondravell controls SCENE [--change NAME=VALUE]... [--open GROUP|all]...\n"
                 "       ondravell board-command SCENE COMMAND [ARGS] --save OUT.json\n\n"
                 "Drives the Ondravell effect in the headless host.\n\n"
                 "commands:\n");
    for (const SubCommand& c : kSubCommands) std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\noptions:\n"
                 "  --module PATH  the effect module to load (default: the built one,\n"
                 "                 or the ONDRAVELL_MODULE environment variable)\n"
                 "  --help         show this help\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string module_path = headless::DefaultModulePath();
    if (const char* env = std::getenv("ONDRAVELL_MODULE"); env && *env) module_path = env;

    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--module") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ondravell: --module needs a path\n");
                return 2;
            }
            module_path = argv[++i];
            continue;
        }
        break;
    }
    if (i >= argc) {
        PrintHelp(stderr);
        return 2;
    }
    for (const SubCommand& c : kSubCommands) {
        if (std::strcmp(argv[i], c.name) == 0) return c.run(module_path, argc - i - 1, argv + i + 1);
    }
    std::fprintf(stderr, "ondravell: unknown command '%s'\n\n", argv[i]);
    PrintHelp(stderr);
    return 2;
}
