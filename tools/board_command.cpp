/*
 * Runs one board command on a scene and saves the result. RunBoardCommand checks the whole command
 * line first, using the kCommands table to find the command and ParseArg to turn its words into
 * zero-based slots, so a bad call is refused before a host is started. It then starts the effect
 * in this process, loads the scene, builds the board model and calls the table entry's function on
 * the event's parameter array. A scene document and an undo count taken before the command are
 * compared with those after it to tell which outcome to print. The scene is saved last, even when
 * the command changed nothing.
 */
#include "tools/board_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/effect_edit_scope.h"
#include "headless/command_params.h"
#include "headless/host.h"
#include "headless/printable_text.h"
#include "headless/scene_save.h"
#include "host/entry.h"
#include "tools/command_line.h"
#include "ui/board_commands.h"

namespace {

// A command's name, its arguments' meaning and how it runs.
struct BoardCommandEntry {
    // Matched exactly and with case against the second word of the command line.
    const char* name;
    // Filled from the front: a null first entry means no arguments, whatever the second holds. The
    // text also selects the parser in ParseArg and appears in the help, so a new word here needs a
    // branch in ParseArg and SlotRange.
    const char* args[2];  // what each argument names: EMITTER, LOOK, KIND or MODIFIER; null when none
    // args points to two zero-based slots; those the command does not take hold -1.
    void (*run)(const BoardCommand& c, EffectEditScope* scope, const A_long* args);
};

// Modifier slots by name, in slot order.
constexpr const char* kModifierNames[ModifierSlotCount] = {
    "fluid", "displacement", "force1", "force2", "force3", "zone1",
    "zone2", "zone3", "collider1", "collider2", "collider3", "collider4"};
// The position in this list is the number handed to AddModifier, so "force" gives 2 here while
// "force1" gives 2 and "force2" gives 3 as slots in the list above.
constexpr const char* kModifierKinds[5] = {"fluid", "displacement", "force", "zone", "collider"};

// The lambdas capture nothing, which lets them convert to the plain function pointer in run. Each
// adapts the common signature to one board function, and adding and removing share a function for
// emitters and looks, told apart by a bool that is true for looks. For connect-offspring a[0] is
// the parent and a[1] the child.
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

// What the slots of each kind of argument are called, for messages.
const char* SlotRange(const char* what)
{
    if (std::strcmp(what, "KIND") == 0) return "a KIND is fluid, displacement, force, zone or collider";
    if (std::strcmp(what, "MODIFIER") == 0) {
        return "a MODIFIER is fluid, displacement, force1 to force3, zone1 to zone3 or collider1 to collider4";
    }
    return std::strcmp(what, "LOOK") == 0 ? "looks are 1 to 4" : "emitters are 1 to 4";
}

// One argument as the slot it names; false when it names none.
bool ParseArg(const char* what, const char* text, A_long* slot)
{
    // Both name lists are searched the same way; the first letter tells KIND from MODIFIER. The
    // match is exact, so "force" is a KIND but no MODIFIER, and "force1" the reverse. *slot is
    // written only on success.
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
    // EMITTER and LOOK both end here. One character from 1 to 4 is accepted and stored from zero,
    // so "3" gives 2, while "0", "12" and an empty word are refused. Whether that emitter or look
    // is active in the scene is not checked here.
    if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '4') return false;
    *slot = text[0] - '1';
    return true;
}

// Returns the exit status, so a caller can print the reason and leave in one statement.
int Refuse(const std::string& why)
{
    return RefuseArguments("board-command", kBoardCommandUsage, why);
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file.
const char kBoardCommandUsage[] =
    "usage: ondravell board-command SCENE COMMAND [ARGS] --save OUT.json\n"
    "\n"
    "Runs one board command on a scene, as a click on the Assembly Board would,\n"
    "says what it did (the undo step it made, a change without one, or nothing)\n"
    "and saves the changed scene to OUT.json.\n";

void PrintBoardCommands(FILE* out)
{
    std::fprintf(out, "\ncommands:\n");
    for (const BoardCommandEntry& c : kCommands) {
        // Null arguments become empty strings, as a null pointer must not reach %s. A command with
        // two prints as "link-look LOOK EMITTER", one with none as its bare name.
        std::fprintf(out, "  %s%s%s%s%s\n", c.name, c.args[0] ? " " : "", c.args[0] ? c.args[0] : "",
                     c.args[1] ? " " : "", c.args[1] ? c.args[1] : "");
    }
    std::fprintf(out,
                 "\nEMITTER and LOOK are 1 to 4 (connect-offspring: the parent, then the child); KIND is fluid,\n"
                 "displacement, force, zone or collider; MODIFIER is fluid, displacement, force1-3, zone1-3 or collider1-4.\n");
}

// The module path goes unused because the effect is linked into the tool and attached directly
// below.
int RunBoardCommand(const std::string&, int argc, char** argv)
{
    std::vector<const char*> words;
    std::string save;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--save") == 0) {
            // The word after --save is taken as the file even if it starts with a dash, and a
            // repeated --save replaces the earlier one.
            if (i + 1 >= argc) return Refuse("--save needs a file");
            save = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0' && !(a[1] >= '0' && a[1] <= '9')) {
            // A lone "-" and a dash before a digit are not options. They count as words, so "-1"
            // as an emitter gets the message about the range from ParseArg rather than one about
            // an unknown option.
            return Refuse("unknown option '" + std::string(a) + "'");
        } else {
            words.push_back(a);
        }
    }
    // words[0] is the scene and words[1] the command; the command's own arguments start at
    // words[2].
    if (words.size() < 2) return Refuse(words.empty() ? "a scene and a command are needed" : "a command is needed");
    const BoardCommandEntry* entry = nullptr;
    for (const BoardCommandEntry& c : kCommands) {
        if (std::strcmp(words[1], c.name) == 0) entry = &c;
    }
    if (!entry) return Refuse("unknown command '" + std::string(words[1]) + "'");
    if (save.empty()) return Refuse("--save OUT.json is needed");
    A_long args[2] = {-1, -1};
    const int arg_count = entry->args[0] ? (entry->args[1] ? 2 : 1) : 0;
    // The count must match exactly. "link-look 2" gives three words where four are needed, and the
    // message reads "link-look takes 2 arguments: LOOK EMITTER, found 1".
    if (int(words.size()) != 2 + arg_count) {
        std::string wanted;
        for (int k = 0; k < arg_count; ++k) wanted += std::string(" ") + entry->args[k];
        return Refuse(std::string(entry->name) + " takes " + std::to_string(arg_count) + " argument" +
                      (arg_count == 1 ? "" : "s") + (arg_count ? ":" + wanted : "") + ", found " +
                      std::to_string(words.size() - 2));
    }
    for (int k = 0; k < arg_count; ++k) {
        if (!ParseArg(entry->args[k], words[size_t(2 + k)], &args[k])) {
            return Refuse("'" + std::string(words[size_t(2 + k)]) + "' names no " + entry->args[k] + ": " +
                          SlotRange(entry->args[k]));
        }
    }

    // The effect built into this tool, driven in this process: the board's
    // commands are the effect's own functions, run on the array of an event.
    headless::Host host;
    host.Attach(&EffectMain, &PluginDataEntryFunction2);
    // Setup runs only if registering succeeded, as || stops at the first failure.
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
    // A scene can load without the effect being on any layer, and then there is no board to run
    // the command on.
    if (!host.project().EffectLayer()) {
        std::fprintf(stderr, "ondravell board-command: %s puts the effect on no layer\n",
                     headless::PrintableText(words[0]).c_str());
        return 1;
    }
    // What the command changed: the undo steps it made, and the scene as it would be saved.
    const std::string out_dir = std::filesystem::absolute(save).parent_path().string();
    // Taken after loading, so that only the command can make a difference. The path is made
    // absolute first because a bare "out.json" has an empty parent path. Both documents use the
    // same folder, which keeps it from showing up as a change.
    const nlohmann::json before = headless::SceneDocumentNow(host, source, out_dir);
    // Steps already present after loading are not counted as the command's.
    const size_t steps = host.undo().StepCount();
    {
        // The inner block ends the edit scope, then the model, then the suites before TakeChanges
        // runs, and params itself is gone before the scene is read again. The edit scope uses
        // suites, so it must be declared after it.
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
    // An undo step decides the message by itself. The second scene document is built only when no
    // step was added, to tell a silent change from none.
    if (host.undo().StepCount() > steps) {
        std::printf("%s: one undo step \"%s\"\n", entry->name, names_done.back().c_str());
    } else if (headless::SceneDocumentNow(host, source, out_dir) != before) {
        std::printf("%s: changed the scene without an undo step\n", entry->name);
    } else {
        std::printf("%s: changed nothing\n", entry->name);
    }
    // A command that changed nothing still writes the file and exits with 0; a failed save exits
    // with 1 after the outcome has been printed.
    if (!headless::SaveScene(host, source, save, &error)) {
        std::fprintf(stderr, "ondravell board-command: %s\n", error.c_str());
        return 1;
    }
    std::printf("saved %s\n", headless::PrintableText(save).c_str());
    return 0;
}
