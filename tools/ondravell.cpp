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
//   ondravell help [COMMAND]  the commands, or one command's usage and options (as COMMAND --help)
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "headless/host.h"
#include "headless/persistent_data.h"
#include "headless/printable_text.h"
#include "headless/process_end.h"
#include "headless/scene_host.h"
#include "tools/board_command.h"
#include "tools/board_picture.h"
#include "tools/command_line.h"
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
    const char* usage;          // its help: the usage line first, then what it does and its options
    void (*more_help)(FILE*);   // printed after the usage; null when there is nothing more
    int (*run)(const std::string& module_path, int argc, char** argv);
};

const char kAboutUsage[] =
    "usage: ondravell about\n"
    "\n"
    "Shows the effect's registration values and its About text.\n";
const char kParamsUsage[] =
    "usage: ondravell params\n"
    "\n"
    "Lists the parameters the effect declares, one JSON object a line in index\n"
    "order: index, name, type, flags, and where they apply the default, ranges,\n"
    "choices and record tag. Scene files and `controls --change` name\n"
    "parameters by these names or indices.\n";
const char kHelpUsage[] =
    "usage: ondravell help [COMMAND]\n"
    "\n"
    "Lists the commands, or shows one command's usage and options (as COMMAND --help).\n";
const char kCheckUsage[] =
    "usage: ondravell check SCENE\n"
    "\n"
    "Loads a scene file and sums it up (the composition, its layers, the\n"
    "parameters it sets), or names its fault and the place of it in the file.\n";

// A command that takes no arguments refuses any.
int RefuseAny(const char* command, const char* usage, int argc, char** argv)
{
    if (argc == 0) return 0;
    const std::string a = argv[0];
    return RefuseArguments(command, usage,
                           !a.empty() && a[0] == '-' ? "unknown option '" + a + "'" : "unexpected argument '" + a + "'");
}

int RunAbout(const std::string& module_path, int argc, char** argv)
{
    if (const int refused = RefuseAny("about", kAboutUsage, argc, argv)) return refused;
    return PrintAbout(stdout, module_path, module_path);
}

int RunParams(const std::string& module_path, int argc, char** argv)
{
    if (const int refused = RefuseAny("params", kParamsUsage, argc, argv)) return refused;
    return PrintParams(stdout, module_path);
}

// --- check ------------------------------------------------------------------

int RunCheck(const std::string& module_path, int argc, char** argv)
{
    std::string scene;
    for (int i = 0; i < argc; ++i) {
        if (std::string why; !TakeSceneArgument(argv[i], &scene, &why)) return RefuseArguments("check", kCheckUsage, why);
    }
    if (scene.empty()) return RefuseArguments("check", kCheckUsage, "a scene file is needed");
    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    headless::SceneSummary summary;
    std::string error;
    if (!headless::LoadScene(host, scene, &summary, &error)) {
        std::fprintf(stderr, "ondravell: %s\n", error.c_str());
        return 1;
    }
    // Every text of the scene is printed escaped: a name can hold anything.
    const auto printable = [](const std::string& text) { return headless::PrintableText(text); };
    std::printf("Scene:         %s\n", printable(scene).c_str());
    std::printf("Composition:   %s, %d x %d, %.6g fps, %.6g s\n", printable(summary.composition).c_str(),
                int(summary.width),
                int(summary.height), double(summary.time_scale) / double(summary.frame_duration), summary.duration);
    std::printf("Layers:        %zu\n", summary.layers.size());
    for (size_t i = 0; i < summary.layers.size(); ++i) {
        std::printf("  %zu. %s\n", i + 1, printable(summary.layers[i]).c_str());
    }
    std::printf("Effect on:     %s\n",
                summary.effect_layer.empty() ? "(no layer)" : printable(summary.effect_layer).c_str());
    std::printf("Parameters:    %zu set\n", summary.params.size());
    for (const headless::AppliedParam& p : summary.params) {
        std::printf("  %4d %s: %s\n", int(p.index), printable(p.name).c_str(), printable(p.what).c_str());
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
    // Refusals show the usage of this form, the second of the command's help.
    auto refuse = [](const std::string& why) { return RefuseArguments("board", kBoardUsage, why, 1); };
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--width") {
            return refuse("--width does not apply to --control: a control is drawn at the size the panel gives it");
        }
        if ((a == "--control" || a == "--out" || a == "--mode") && !has_value) return refuse(a + " needs a value");
        if (a == "--control") {
            control = argv[++i];
        } else if (a == "--out") {
            out = argv[++i];
        } else if (a == "--mode") {
            const std::string mode = argv[++i];
            if (mode != "color" && mode != "neutral") return refuse("--mode is color or neutral");
            neutral = mode == "neutral";
        } else if (std::string why; !TakeSceneArgument(a, &scene, &why)) {
            return refuse(why);
        }
    }
    if (scene.empty()) return refuse("a scene file is needed");
    if (out.empty()) return refuse("--out is needed");
    return DrawControlToPng(module_path, scene, control, neutral, out);
}

const SubCommand kSubCommands[] = {
    {"about", "show the registration values and the About text", kAboutUsage, nullptr, RunAbout},
    {"params", "list the declared parameters as JSON Lines", kParamsUsage, nullptr, RunParams},
    {"check", "load a scene file and sum it up, or show its fault", kCheckUsage, nullptr, RunCheck},
    {"render", "render frames of a scene (default: the built-in shot) to image files", kRenderUsage, nullptr,
     RunRender},
    {"report", "write a problem report of a scene: its JSON file and the page to send it from", kReportUsage, nullptr,
     RunReport},
    {"board", "draw the Assembly Board, or one custom control (--control NAME), of a scene to a PNG file",
     kBoardUsage, nullptr, RunBoardControl},
    {"handles", "draw a rendered frame of a scene with the emitter handles over it to a PNG file", kHandlesUsage,
     nullptr, RunHandles},
    {"controls", "print the Effect Controls panel of a scene as an outline, after the given changes",
     kControlsUsage, nullptr, RunControls},
    {"board-command", "run a board command on a scene and save the changed scene", kBoardCommandUsage,
     PrintBoardCommands, RunBoardCommand},
    {"help", "show this help, or a command's (help COMMAND)", kHelpUsage, nullptr, nullptr},
};

void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: ondravell [--module PATH] COMMAND [ARGS]\n"
                 "       ondravell help [COMMAND]\n\n"
                 "Drives the Ondravell effect in the headless host.\n\n"
                 "commands:\n");
    for (const SubCommand& c : kSubCommands) std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\nEvery command answers --help with its usage and options.\n"
                 "\noptions:\n"
                 "  --module PATH  the effect module to load (default: the built one,\n"
                 "                 or the ONDRAVELL_MODULE environment variable)\n"
                 "  --help         show this help\n");
}

const SubCommand* FindSubCommand(const char* name)
{
    for (const SubCommand& c : kSubCommands) {
        if (std::strcmp(name, c.name) == 0) return &c;
    }
    return nullptr;
}

void PrintCommandHelp(const SubCommand& c)
{
    std::fputs(c.usage, stdout);
    if (c.more_help) c.more_help(stdout);
}

// `ondravell help [COMMAND]`.
int RunHelp(int argc, char** argv)
{
    if (argc == 0) {
        PrintHelp(stdout);
        return 0;
    }
    for (int k = 0; k < argc; ++k) {
        if (AsksForHelp(argv[k])) {
            std::fputs(kHelpUsage, stdout);
            return 0;
        }
    }
    const SubCommand* c = FindSubCommand(argv[0]);
    if (argc > 1 || !c) {
        return RefuseArguments("help", kHelpUsage,
                               argc > 1 ? "unexpected argument '" + std::string(argv[1]) + "'"
                                        : "unknown command '" + std::string(argv[0]) + "'");
    }
    PrintCommandHelp(*c);
    return 0;
}

// Runs the command the arguments name; its exit status.
int Run(int argc, char** argv)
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
            if (i + 1 >= argc || !*argv[i + 1]) {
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
    const int command_argc = argc - i - 1;
    char** command_argv = argv + i + 1;
    if (std::strcmp(argv[i], "help") == 0) return RunHelp(command_argc, command_argv);
    if (const SubCommand* c = FindSubCommand(argv[i])) {
        for (int k = 0; k < command_argc; ++k) {
            if (AsksForHelp(command_argv[k])) {
                PrintCommandHelp(*c);
                return 0;
            }
        }
        return c->run(module_path, command_argc, command_argv);
    }
    std::fprintf(stderr, "ondravell: unknown command '%s'\n\n", headless::PrintableText(argv[i]).c_str());
    PrintHelp(stderr);
    return 2;
}

// What a command printed must have reached standard output: a full disk or
// a closed pipe there fails the command, as any other write does.
int CheckStandardOutput(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int reason = errno;
    std::fprintf(stderr, "ondravell: cannot write to standard output: %s\n",
                 reason ? std::strerror(reason) : "a write failed");
    return status == 0 ? 1 : status;
}

// Memory kept back for the way out of a command that ran out of it: the
// first allocation the system refuses releases it and fails, so that what
// runs while that failure unwinds (destructors that allocate, the message,
// the removal of unfinished files) still finds memory.
constexpr size_t kMemoryReserve = size_t(32) << 20;
std::atomic<void*> g_memory_reserve{nullptr};

void ReleaseReserveAndFail()
{
    std::free(g_memory_reserve.exchange(nullptr));
    throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a standard descriptor the caller closed is
    // never one of the run's files, and a signal that ends the run removes
    // what it made on the way.
    if (!headless::OpenStandardDescriptors()) {
        std::fprintf(stderr, "ondravell: cannot open /dev/null in place of a closed standard descriptor\n");
        return 1;
    }
    headless::CatchEndingSignals();
    g_memory_reserve.store(std::malloc(kMemoryReserve));
    std::set_new_handler(ReleaseReserveAndFail);
    // No command ends on an exception: what could not be had (memory,
    // threads) is said, and the files being written are removed on the way.
    int status = 1;
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ondravell: out of memory: the system gave no more for this command\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ondravell: %s\n", headless::PrintableText(e.what()).c_str());
    }
    // Preferences that could not be written fail the command (the host said why).
    if (status == 0 && headless::PreferencesUnsaved()) status = 1;
    return CheckStandardOutput(status);
}
