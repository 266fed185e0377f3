// The `ondravell` tool's command lines as a user types them: each command's
// help, misspelt names and options, extra arguments, values that are no
// numbers, buttons pressed by index and by group path, layers chosen by name
// and folders that cannot be written, each with its exit status and the
// words its message must hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// Three emitters (emitter 2 with its position null) and a zone on a solid.
const char* kScene = R"({
  "composition": {"name": "Board", "width": 320, "height": 180, "duration": 1},
  "layers": [
    {"type": "null", "name": "Ground Emitter 2", "3d": true, "transform": {"position": [100, 90, 0]}},
    {"type": "solid", "name": "Ground", "color": [0, 0, 0]}
  ],
  "effect": {"layer": "Ground", "params": [{"index": 4, "value": 3}, {"index": 516, "value": 1}]}
})";

// A fixture that gives each test its own folder holding a scene and a plain file, and removes it
// afterwards with whatever the tool wrote there. No test can therefore pass or fail because of a
// file another test left.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folder.
        // Tests within one process reuse the name one after another, which works because TearDown
        // has removed the folder by then.
        dir = fs::temp_directory_path() / ("ondravell_command_line_" + std::to_string(getpid()));
        fs::create_directories(dir);
        scene = (dir / "scene.json").string();
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file, so the tool later reads a complete scene.
        std::ofstream(scene) << kScene;
        // A regular file standing where a folder is wanted: a path below it, such as file/frames,
        // cannot be created by any user, root included.
        std::ofstream(dir / "file") << "a file, not a folder";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    // Joined into the command lines without quotes, so the temporary folder's path must hold no
    // space or shell character.
    std::string scene;
};

// One run and what is expected of it. The status must match exactly, while the words may stand
// anywhere in the output; empty words would match any output at all.
struct Case {
    std::string args;
    int status;
    std::string words;  // what the output (standard output and error) must hold
};

// Uses EXPECT rather than ASSERT, so a failing row does not keep the later ones from running. The
// trace adds the row's arguments to each failure, since all rows fail on the same source lines.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
}

// Used for the two spellings of help, which need no scene. A new command belongs here and, if it
// takes options, in the `needs` table of the first test too.
const char* const kCommands[] = {"about",   "params",   "check",         "render", "report",
                                 "board",   "handles", "controls", "board-command", "help"};

TEST_F(CommandLine, EveryCommandAnswersHelpAndNamesAnUnknownOption)
{
    // The arguments each command needs before an option can be wrong.
    const std::string out = " --out " + (dir / "x").string();
    // Every entry is complete but for the option added later, so the unknown option is the one
    // thing left to complain about. Without the scene or the --out, a message about the missing
    // argument could come first and hide the one under test.
    const std::pair<const char*, std::string> needs[] = {
        {"about", ""},
        {"params", ""},
        {"check", scene},
        {"render", scene + out},
        {"report", scene + out},
        {"board", scene + out + ".png"},
        {"handles", scene + out + ".png"},
        {"controls", scene},
        {"board-command", scene + " add-emitter --save " + (dir / "x.json").string()},
    };
    // Rows that fit no pattern come first; the loops below add the regular ones. In the `--opne
    // all` row the misspelt option must be named, not the word after it, which would otherwise
    // look like a second scene.
    std::vector<Case> cases = {
        {"help", 0, "usage: ondravell [--module PATH] COMMAND [ARGS]"},
        {"--help", 0, "Every command answers --help"},
        {"help render", 0, "--threads N"},
        {"help board-command", 0, "connect-offspring EMITTER EMITTER"},
        {"help frob", 2, "unknown command 'frob'"},
        {"help render extra", 2, "unexpected argument 'extra'"},
        {"controls " + scene + " --opne all", 2, "unknown option '--opne'"},
        {"board " + scene + " --control 'Size by Depth' --out x.png --bogus", 2, "unknown option '--bogus'"},
    };
    // `render --help` and `help render` must both succeed and print the usage of that command, and
    // the same holds for `help` itself.
    for (const char* command : kCommands) {
        cases.push_back({std::string(command) + " --help", 0, std::string("usage: ondravell ") + command});
        cases.push_back({std::string("help ") + command, 0, std::string("usage: ondravell ") + command});
    }
    for (const auto& [command, args] : needs) {
        cases.push_back({std::string(command) + " " + args + " --bogus", 2, "ondravell " + std::string(command) +
                                                                                 ": unknown option '--bogus'"});
    }
    RunCases(cases);
    // The runs above named these as their outputs, so their absence shows that a wrong option is
    // refused before anything is created.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(CommandLine, ExtraArgumentsAreRefused)
{
    const std::string out = " --out " + (dir / "x").string();
    // The wording follows from what a bare word means to the command. `about` and `params` take
    // none, so it is unexpected; where a scene is taken, it counts as a second scene. In
    // `board-command` the words after the action are that action's own arguments, hence the count
    // of 0 wanted and 1 found.
    RunCases({
        {"about extra", 2, "ondravell about: unexpected argument 'extra'"},
        {"params extra", 2, "ondravell params: unexpected argument 'extra'"},
        {"check " + scene + " extra", 2, "more than one scene"},
        {"render " + scene + " extra" + out, 2, "more than one scene"},
        {"report " + scene + " extra" + out, 2, "more than one scene"},
        {"board " + scene + " extra" + out, 2, "more than one scene"},
        {"handles " + scene + " extra" + out, 2, "more than one scene"},
        {"controls " + scene + " extra", 2, "more than one scene"},
        {"board-command " + scene + " add-emitter extra --save x.json", 2, "add-emitter takes 0 arguments, found 1"},
    });
}

// An empty module path is no path: refused as a missing one is, before anything loads.
TEST_F(CommandLine, TheModuleOptionNeedsAPath)
{
    // The program is part of the row because two executables share the rule, each putting its own
    // name before the message. The quoted '' reaches the program as an empty argument, whereas a
    // bare --module at the end has no argument after it; both must read the same.
    const struct {
        const char* program;
        std::string args;
        std::string words;
    } cases[] = {
        {ONDRAVELL_TOOL_PATH, "--module '' about", "ondravell: --module needs a path"},
        {ONDRAVELL_TOOL_PATH, "--module", "ondravell: --module needs a path"},
        {ONDRAVELL_PROBE_PATH, "record --module '' --out " + (dir / "probe").string() + " " + scene,
         "ondravell_probe: --module needs a path"},
        {ONDRAVELL_PROBE_PATH, "record --out " + (dir / "probe").string() + " " + scene + " --module ''",
         "ondravell_probe: --module needs a path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunProgram(c.program, c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
        // A load attempt could also end in an error, so the status alone would not prove that the
        // path was refused first.
        EXPECT_EQ(run.out.find("cannot load"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir / "probe"));
}

TEST_F(CommandLine, ChangesNameTheirFaults)
{
    const std::string controls = "controls " + scene + " --change ";
    // Status 1 marks a well-formed command whose change does not fit the scene or the parameters.
    // The name is looked up first: `Emits Frm [E1]=Box` carries a good value and still fails on
    // its name. A number on the left is an index, so 6 finds a group. Of the numbers, 1e999
    // overflows a double and is refused, while 1e-310 is below the smallest normal double but
    // still finite, so it is set. An empty layer name is accepted and leaves nothing after "to".
    RunCases({
        // Misspelt names: the nearest declared names, never a fault of the value.
        {controls + "'Launch Sped [E1]=3'", 1,
         "no parameter is named \"Launch Sped [E1]\"; the nearest declared names:\n"
         "  EMITTERS/Emitter 1/Launch Speed [E1]\n"},
        {controls + "'Emits Frm [E1]=Box'", 1, "no parameter is named \"Emits Frm [E1]\"; the nearest declared names:\n"
                                               "  EMITTERS/Emitter 1/Emits From [E1]\n"},
        {controls + "'Emits From [E1]=Boxx'", 1,
         "\"Boxx\" is no choice of \"Emits From [E1]\"; its choices: 1 Point, 2 Box, 3 Sphere, 4 Lights"},
        {controls + "'Emitters=7'", 1, "outside its valid range 1 to 4 (1 1, 2 2, 3 3, 4 4)"},
        // Numbers as a scene file writes them.
        {controls + "'Rate [E1]=nan'", 1, "\"nan\" is not a finite number"},
        {controls + "'Rate [E1]=-Infinity'", 1, "\"-Infinity\" is not a finite number"},
        {controls + "'Rate [E1]=1e999'", 1, "\"1e999\" is not a finite number"},
        {controls + "'Rate [E1]=0x1p4'", 1, "\"0x1p4\" is no number"},
        {controls + "'Rate [E1]=1e-310'", 0, "Set EMITTERS/Emitter 1/Rate [E1] (index 29) to 1e-310"},
        {controls + "'Seed=1.5'", 1, "\"Seed\" takes whole numbers, found 1.5"},
        {controls + "'Position [E1]=1,2'", 1, "takes 3 numbers, found 2"},
        {controls + "'Activate [E1]=maybe'", 1, "\"maybe\" is no number, true or false"},
        {controls + "'99999=1'", 1, "no parameter has index 99999"},
        {controls + "'EMITTERS/Emitter 1=1'", 1, "no parameter is named \"EMITTERS/Emitter 1\""},
        {controls + "'6=1'", 1, "\"Emitter 1\" is a group; it holds no value"},
        // Layers by name.
        {controls + "'Texture Layer [P1]=Ground'", 0,
         "Set PARTICLES/Particle 1/Texture [P1]/Texture Layer [P1] (index 226) to Ground"},
        {controls + "'Texture Layer [P1]='", 0, "(index 226) to \n"},
        {controls + "'Texture Layer [P1]=BG'", 1, "no layer named \"BG\"; its layers:\n  Ground Emitter 2\n  Ground\n"},
    });
}

TEST_F(CommandLine, EveryButtonCanBePressed)
{
    const std::string controls = "controls " + scene + " --change ";
    // A button takes no value, so the text after the equals sign may be `x` or empty. Leading
    // groups tell apart buttons that share a name: `Displacement/Reference` is index 469,
    // `Fluid/Reference` is 436. A label after the colon does the same inside one group; without it
    // `Null Controller [E1]` fits both Create (34) and Delete (35), so nothing is pressed and the
    // status is 1.
    RunCases({
        {controls + "'86=x'", 0,
         "Pressed EMITTERS/Emitter 2/Null Controller [E2]/Null Controller [E2]: Delete (index 86)"},
        {controls + "'Emitter 1/Null Controller [E1]: Create='", 0, "Null Controller [E1]: Create (index 34)"},
        {controls + "'Position Null [Zone 1]: Delete='", 0, "Position Null [Zone 1]: Delete (index 521)"},
        {controls + "'Displacement/Reference='", 0, "Reference: Apply (index 469)"},
        {controls + "'Fluid/Reference='", 0, "Reference: Apply (index 436)"},
        // Two buttons of one name: the candidates with their labels and indices.
        {controls + "'Null Controller [E1]='", 1, "Null Controller [E1]: Delete (index 35)"},
    });
}

TEST_F(CommandLine, BoardCommandsAndRendersNameWhatIsWrong)
{
    const std::string board = "board-command " + scene + " ";
    const std::string save = " --save " + (dir / "x.json").string();
    // Status 2 is for words that are wrong in themselves, status 1 for folders the system refuses.
    // The numbers 5 and 0 lie just outside 1 to 4. In the last thread row each count is within its
    // limit, but 64 jobs of 64 threads make 4096, above 1024. /sys takes no new files even from
    // root, so that row holds whoever runs the tests.
    RunCases({
        {board + "remove-emitter 5" + save, 2, "'5' names no EMITTER: emitters are 1 to 4"},
        {board + "remove-look 0" + save, 2, "'0' names no LOOK: looks are 1 to 4"},
        {board + "remove-modifier force9" + save, 2, "force1 to force3, zone1 to zone3 or collider1 to collider4"},
        {board + "add-modifier wind" + save, 2, "a KIND is fluid, displacement, force, zone or collider"},
        {board + "add-emitter", 2, "--save OUT.json is needed"},
        {"render " + scene + " --threads 0 --out " + (dir / "x").string(), 2, "bad thread count '0' (1 to 1024)"},
        {"render " + scene + " --jobs 64 --threads 64 --out " + (dir / "x").string(), 2, "more than 1024 threads"},
        // A folder that cannot take files is refused before any frame, with the system's reason.
        {"render " + scene + " --out /sys", 1, "cannot write files into the folder /sys: Permission denied"},
        {"render " + scene + " --out " + (dir / "file" / "frames").string(), 1, "Not a directory"},
    });
    EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
