// `ondravell board SCENE --control NAME`: one editor or chip row of a scene
// drawn to a PNG at its size in the panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "headless/image_io.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The sizes are read back from the PNG itself, so they hold for the file a user gets and not just
// for what the tool prints.
TEST(BoardControl, DrawsAControlAtItsPanelSize)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_board_control_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    struct Case {
        const char* control;
        int width, height;
    };
    // The inner quotes are for the command line: names hold spaces and brackets and must arrive as
    // one argument. The bare 237 picks a parameter by its index.
    const Case cases[] = {{"\"Opacity by Age [P1]\"", 220, 136}, {"237", 220, 82}, {"\"Set Modifiers [E1]\"", 260, 83}};
    for (const Case& c : cases) {
        const std::string out = (dir / "control.png").string();
        const ToolRun run = RunTool("board " + scene + " --control " + c.control + " --out " + out);
        // All cases write the same file, so a failed run must end the test before an earlier
        // case's picture is measured.
        ASSERT_EQ(run.status, 0) << run.out;
        headless::Picture picture;
        std::string error;
        ASSERT_TRUE(headless::ReadPng(out, &picture, &error)) << error;
        EXPECT_EQ(picture.width, c.width) << c.control;
        EXPECT_EQ(picture.height, c.height) << c.control;
    }
    fs::remove_all(dir);
}

// Three refusals are kept apart: a name that matches no parameter and a real parameter without a
// drawn control both give status 1, while a command line without --control and --out gives 2.
TEST(BoardControl, RefusesNamesThatAreNoControl)
{
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    ToolRun run = RunTool("board " + scene + " --control Nonsense --out /tmp/never.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no parameter is named \"Nonsense\""), std::string::npos) << run.out;
    run = RunTool("board " + scene + " --control Seed --out /tmp/never.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("has no custom control"), std::string::npos) << run.out;
    EXPECT_EQ(RunTool("board " + scene).status, 2);
}

// A control is named as `controls --change` names a parameter: its slot
// suffix may be left out where the groups pick one; a misspelt or ambiguous
// name is answered as controls answers it, with the same exit status.
TEST(BoardControl, FindsNamesAsControlsDoes)
{
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    const fs::path png = fs::temp_directory_path() / ("ondravell_board_names_" + std::to_string(::getpid()) + ".png");
    const std::string out = " --out " + png.string();
    // Four spellings of one parameter: by group path without the suffix, with both, by suffix
    // alone and by index. All must resolve to 293.
    for (const char* name : {"Particle 2/Size by Age", "Particle 2/Size by Age [P2]", "Size by Age [P2]", "293"}) {
        const ToolRun run = RunTool("board " + scene + " --control '" + name + "'" + out);
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out;
        // The printed index proves which parameter was found. The exit status alone would also
        // accept the same curve of another particle.
        EXPECT_NE(run.out.find("(parameter 293, 220 x 136"), std::string::npos) << name << "\n" << run.out;
    }
    const struct {
        const char* name;
        const char* words;
    } refused[] = {
        {"Size by Age", "\"Size by Age\" names 4 parameters; qualify it by its groups"},
        {"Particle 2/Size by Aeg", "the nearest declared names:\n  PARTICLES/Particle 1/Size by Age [P1]\n"
                                   "  PARTICLES/Particle 2/Size by Age [P2]\n"},
        {"Particle 5/Size by Age", "no parameter is named \"Particle 5/Size by Age\""},
    };
    // Each name goes through both commands, and both answers must hold the same words, so the two
    // lookups cannot drift apart unnoticed.
    for (const auto& c : refused) {
        const ToolRun board = RunTool("board " + scene + " --control '" + c.name + "'" + out);
        // The "=1" is there because --change takes a name with a value. The name is refused, so
        // the value never matters.
        const ToolRun controls = RunTool("controls " + scene + " --change '" + c.name + "=1'");
        EXPECT_EQ(board.status, 1) << c.name << "\n" << board.out;
        // The line above pins the status to 1; this one ties the two commands to each other.
        EXPECT_EQ(board.status, controls.status) << c.name << "\n" << controls.out;
        EXPECT_NE(board.out.find(c.words), std::string::npos) << board.out;
        EXPECT_NE(controls.out.find(c.words), std::string::npos) << controls.out;
    }
    fs::remove(png);
}

// A control has the size the panel gives it: --width is refused under the
// usage of the --control form, which does not list it.
TEST(BoardControl, RefusesAWidthWithTheUsageOfItsForm)
{
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    const fs::path out = fs::temp_directory_path() / ("ondravell_board_width_" + std::to_string(::getpid()) + ".png");
    // The newline in front is joined to the end of the message below, so the usage must follow
    // directly on the next line.
    const std::string usage = "\nusage: ondravell board SCENE --control NAME --out FILE.png [--mode color|neutral]\n";
    const struct {
        const char* args;
        const char* words;
    } cases[] = {
        {" --width 800",
         "ondravell board: --width does not apply to --control: a control is drawn at the size the panel gives it"},
        {" --bogus", "ondravell board: unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        const ToolRun run =
            RunTool("board " + scene + " --control 'Particle 2/Size by Age' --out " + out.string() + c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find(std::string(c.words) + usage), std::string::npos) << run.out;
        // The arguments must be refused before any picture is written.
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
