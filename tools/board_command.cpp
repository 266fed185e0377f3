#include "tools/board_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/effect_edit_scope.h"
#include "headless/command_params.h"
#include "headless/host.h"
#include "headless/scene_save.h"
#include "host/entry.h"
#include "ui/board_commands.h"

namespace {

// A command's name, its arguments' meaning and how it runs.
struct BoardCommandEntry {
    const char* name;
    const char* args[2];  // what each argument names: EMITTER, LOOK, KIND or MODIFIER; null when none
    void (*run)(const BoardCommand& c, EffectEditScope* scope, const A_long* args);
};

// Modifier slots by name, in slot order.
constexpr const char* kModifierNames[ModifierSlotCount] = {
    "fluid", "displacement", "force1", "force2", "force3", "zone1",
    "zone2", "zone3", "collider1", "collider2", "collider3", "collider4"};
constexpr const char* kModifierKinds[5] = {"fluid", "displacement", "force", "zone", "collider"};

const BoardCommandEntry kCommands[] = {
    {"add-emitter", {}, [](const BoardCommand& c, EffectEditScope* s, const A_long*) { AddEmitterOrLook(c, s, false); }},
    {"add-look", {}, [](const BoardCommand& c, EffectEditScope* s, const A_long*) { AddEmitterOrLook(c, s, true); }},
    {"remove-emitter", {"EMITTER"},
     [](const BoardCommand& c, EffectEditScope* s, const A_long* a) { RemoveEmitterOrLook(c, s, false, a[0]); }},
    {"remove-look", {"LOOK"},
     [](const BoardCommand& c, EffectEditScope* s, const A_long* a) { RemoveEmitterOrLook(c, s, true, a[0]); }},
    {"add-modifier", {"KIND"}, [](const BoardCommand& c, EffectEditScope*, const A_long* a) { AddModifier(c, a[0]); }},
    {"remove-modifier", {"MODIFIER"},
     [](const BoardCommand& c, EffectEditScope* s, const A_long* a) { RemoveModifier(c, s, a[0]); }},
    {"connect-offspring", {"EMITTER", "EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { ConnectOffspring(c, a[0], a[1]); }},
    {"link-modifier", {"MODIFIER", "EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { LinkModifierByDrop(c, a[0], a[1]); }},
    {"unlink-modifier", {"MODIFIER", "EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { LinkModifier(c, a[0], a[1], false); }},
    {"link-look", {"LOOK", "EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { LinkLookByDrop(c, a[0], a[1]); }},
    {"unlink-look", {"LOOK", "EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { UnlinkLook(c, a[0], a[1]); }},
    {"toggle-emitter", {"EMITTER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { ToggleEmitterActive(c, a[0]); }},
    {"toggle-modifier", {"MODIFIER"},
     [](const BoardCommand& c, EffectEditScope*, const A_long* a) { ToggleModifierActive(c, a[0]); }},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: ondravell board-command SCENE COMMAND [ARGS] --save OUT.json\n\ncommands:\n");
    for (const BoardCommandEntry& c : kCommands) {
        std::fprintf(out, "  %s%s%s%s%s\n", c.name, c.args[0] ? " " : "", c.args[0] ? c.args[0] : "",
                     c.args[1] ? " " : "", c.args[1] ? c.args[1] : "");
    }
    std::fprintf(out,
                 "\nEMITTER and LOOK are 1 to 4 (connect-offspring: the parent, then the child); KIND is fluid,\n"
                 "displacement, force, zone or collider; MODIFIER is fluid, displacement, force1-3, zone1-3 or collider1-4.\n");
}

// One argument as the slot it names; false when it names none.
bool ParseArg(const char* what, const char* text, A_long* slot)
{
    if (std::strcmp(what, "KIND") == 0 || std::strcmp(what, "MODIFIER") == 0) {
        const bool kind = what[0] == 'K';
        const A_long n = kind ? 5 : ModifierSlotCount;
        for (A_long i = 0; i < n; ++i) {
            if (std::strcmp(text, kind ? kModifierKinds[i] : kModifierNames[i]) == 0) {
                *slot = i;
                return true;
            }
        }
        return false;
    }
    if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '4') return false;
    *slot = text[0] - '1';
    return true;
}

}  // namespace

int RunBoardCommand(const std::string&, int argc, char** argv)
{
    std::vector<const char*> words;
    std::string save;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--save") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ondravell board-command: --save needs a file\n");
                return 2;
            }
            save = argv[++i];
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.size() < 2 || save.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    const BoardCommandEntry* entry = nullptr;
    for (const BoardCommandEntry& c : kCommands) {
        if (std::strcmp(words[1], c.name) == 0) entry = &c;
    }
    if (!entry) {
        std::fprintf(stderr, "ondravell board-command: unknown command '%s'\n\n", words[1]);
        PrintUsage(stderr);
        return 2;
    }
    A_long args[2] = {-1, -1};
    const int arg_count = entry->args[0] ? (entry->args[1] ? 2 : 1) : 0;
    if (int(words.size()) != 2 + arg_count) {
        std::fprintf(stderr, "ondravell board-command: %s takes %d argument%s\n", entry->name, arg_count,
                     arg_count == 1 ? "" : "s");
        return 2;
    }
    for (int k = 0; k < arg_count; ++k) {
        if (!ParseArg(entry->args[k], words[size_t(2 + k)], &args[k])) {
            std::fprintf(stderr, "ondravell board-command: '%s' is not a %s\n", words[size_t(2 + k)], entry->args[k]);
            return 2;
        }
    }

    // The effect built into this tool, driven in this process: the board's
    // commands are the effect's own functions, run on the array of an event.
    headless::Host host;
    host.Attach(&EffectMain, &PluginDataEntryFunction2);
    if (host.Register() != PF_Err_NONE || host.GlobalSetup() != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell board-command: the effect did not start\n");
        return 1;
    }
    headless::SceneSource source;
    std::string error;
    if (!headless::LoadSceneSource(host, words[0], &source, &error)) {
        std::fprintf(stderr, "ondravell board-command: %s\n", error.c_str());
        return 1;
    }
    if (!host.project().EffectLayer()) {
        std::fprintf(stderr, "ondravell board-command: %s puts the effect on no layer\n", words[0]);
        return 1;
    }
    const size_t steps = host.undo().StepCount();
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        {
            SuiteHolder suites(host.in_data().pica_basicP);
            BoardModel model;
            BuildBoardModel(&host.in_data(), params.array(), &model, true);
            ScopedEffectEdit edit(&host.in_data(), suites);
            const BoardCommand c{&host.in_data(), &host.out_data(), params.array(), &suites, &model};
            entry->run(c, &edit.scope, args);
        }
        params.TakeChanges();
    }
    const std::vector<std::string> names_done = host.undo().UndoNames();
    if (host.undo().StepCount() > steps) std::printf("%s: one undo step \"%s\"\n", entry->name, names_done.back().c_str());
    else std::printf("%s: no undo step\n", entry->name);
    if (!headless::SaveScene(host, source, save, &error)) {
        std::fprintf(stderr, "ondravell board-command: %s\n", error.c_str());
        return 1;
    }
    std::printf("saved %s\n", save.c_str());
    return 0;
}
