// `ondravell board-command`: each board command run on a scene file, the
// changed scene saved, read back and rendered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Three emitters, two looks, a zone and a collider on the board (the
// collider in the fluid's "Flow Around"), and emitter 2's position null.
const char* kScene = R"({
  "format": "ondravell-scene/1",
  "composition": {"name": "Board", "width": 320, "height": 180, "duration": 1},
  "layers": [
    {"type": "null", "name": "Ground Emitter 2", "3d": true, "transform": {"position": [100, 90, 0]}},
    {"type": "solid", "name": "Ground", "color": [0, 0, 0]}
  ],
  "effect": {"layer": "Ground", "params": [
    {"index": 4, "value": 3},
    {"index": 212, "value": 2},
    {"index": 412, "value": 288},
    {"index": 423, "value": 2},
    {"index": 516, "value": 1},
    {"index": 517, "value": 2},
    {"name": "Launch Speed [E1]", "value": 80}
  ]}
})";

class BoardCommandTool : public ::testing::Test {
protected:
    // The process id in the folder name keeps test programs running at the same time apart. The
    // scene is written anew for each test, and the temporary stream closes at the end of its
    // statement, so the file is complete before the tool reads it.
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("board_command_" + std::to_string(getpid()));
        fs::create_directories(dir);
        scene = (dir / "scene.json").string();
        std::ofstream(scene) << kScene;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Finds the first entry that carries this index. Entries given by name alone are passed over,
    // so this suits saved scenes, where the tool writes indices. The document must have "effect"
    // and "params", and the pointer leads into it, so the document has to outlive the result.
    static const json* Param(const json& doc, int index)
    {
        for (const json& p : doc["effect"]["params"]) {
            if (p.contains("index") && p["index"] == index) return &p;
        }
        return nullptr;
    }
    // Gives -1 when the entry is absent or has no "value". The tests expect only values of 0 and
    // above, so a missing parameter fails the comparison instead of matching by accident.
    static double Value(const json& doc, int index)
    {
        const json* p = Param(doc, index);
        return p && p->contains("value") ? (*p)["value"].get<double>() : -1;
    }

    fs::path dir;
    std::string scene;
};

// Each case reads the same scene file and saves elsewhere, so the expected values do not build on
// one another: add-emitter takes parameter 4 from 3 to 4, remove-look takes parameter 212 from 2
// to 1, whatever ran before.
TEST_F(BoardCommandTool, EachCommandChangesTheSavedSceneWhichRenders)
{
    // The zone's links in parameter 517 start at 2, which stands for emitter 1 alone, since
    // linking emitter 1 again changes nothing. Linking emitter 2 as well gives 4, and unlinking
    // emitter 1 leaves 1.
    const struct Case {
        const char* command;
        const char* printed;  // what the tool says of the undo step
        int index;            // a parameter the command sets ...
        double value;         // ... to this value (-1: see below)
    } cases[] = {
        {"add-emitter", "one undo step \"Add Emitter\"", 4, 4},
        {"add-look", "one undo step \"Add Look\"", 212, 3},
        {"remove-emitter 2", "one undo step \"Remove Emitter\"", 5, 3},
        {"remove-look 2", "one undo step \"Remove Look\"", 212, 1},
        {"add-modifier force", "one undo step \"Add Modifier\"", 495, 1},
        {"remove-modifier collider1", "one undo step \"Remove Modifier\"", 423, 1},
        {"connect-offspring 1 3", "one undo step \"Connect Offspring\"", 112, 6},
        {"link-modifier zone1 2", "one undo step \"Link Modifier\"", 517, 4},
        {"unlink-modifier zone1 1", "one undo step \"Unlink Modifier\"", 517, 1},
        {"link-look 2 1", "changed the scene without an undo step", 8, -1},
        {"unlink-look 1 1", "changed the scene without an undo step", 8, -1},
        {"toggle-emitter 1", "one undo step \"Emitter Active\"", 7, 0},
        {"toggle-modifier zone1", "one undo step \"Modifier Active\"", 516, 0},
    };
    // The scene text sets no parameter 8, so the text that the link-look cases compare against has
    // to come from a scene the tool saved.
    json before;
    {
        const std::string out = (dir / "unchanged.json").string();
        // A command with nothing to do says so and saves the scene as it was read.
        const ToolRun run = RunTool("board-command " + scene + " link-modifier zone1 1 --save " + out);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("link-modifier: changed nothing"), std::string::npos) << run.out;
        std::ifstream(out) >> before;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string out = (dir / "out.json").string();
        const ToolRun run = RunTool("board-command " + scene + " " + c.command + " --save " + out);
        // Stop on failure: out.json may still hold the scene saved by the command before, and the
        // checks below would then judge the wrong file.
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
        json saved;
        std::ifstream(out) >> saved;
        // Values of 0 and above are compared as numbers. A value of -1 marks a parameter saved as
        // text, of which only the change is checked, not the wording.
        if (c.value >= 0) {
            EXPECT_EQ(Value(saved, c.index), c.value);
        } else {
            // An assertion that ends the test, because the next line follows the pointer.
            ASSERT_NE(Param(saved, c.index), nullptr);
            EXPECT_NE((*Param(saved, c.index))["text"], (*Param(before, c.index))["text"]);
        }
        // Removing emitter 2 deletes its null; every other command keeps it.
        const bool removes_null = std::string(c.command) == "remove-emitter 2";
        EXPECT_EQ(saved["layers"].size(), removes_null ? 1u : 2u);
        // The saved scene reads back and renders.
        const ToolRun render = RunTool("render " + out + " --frames 0-0 --out " + (dir / "frames").string());
        ASSERT_EQ(render.status, 0) << render.out;
        EXPECT_FALSE(fs::is_empty(dir / "frames"));
        // Cleared for each case, or the frames of an earlier render would satisfy the check for a
        // folder that is not empty.
        fs::remove_all(dir / "frames");
    }
}

// Toggling twice must come back to the start, the second time from the tool's own output, so the
// test also covers reading a saved scene as input.
TEST_F(BoardCommandTool, TheSavedSceneKeepsWhatTheCommandDidNotTouch)
{
    const std::string out = (dir / "out.json").string();
    ASSERT_EQ(RunTool("board-command " + scene + " toggle-emitter 2 --save " + out).status, 0);
    json saved, original = json::parse(kScene);
    std::ifstream(out) >> saved;
    EXPECT_EQ(saved["composition"], original["composition"]);
    EXPECT_EQ(saved["layers"], original["layers"]);
    EXPECT_EQ(Value(saved, 4), 3);
    // The scene names this parameter without an index, while the saved scene is searched by index:
    // the tool has resolved the name on the way.
    EXPECT_EQ(Value(saved, 49), 80);  // Launch Speed [E1]
    EXPECT_EQ(Value(saved, 58), 0);   // Activate [E2]
    // Run again on the saved scene: the emitter is back on, everything else the same.
    const std::string again = (dir / "again.json").string();
    ASSERT_EQ(RunTool("board-command " + out + " toggle-emitter 2 --save " + again).status, 0);
    json twice;
    std::ifstream(again) >> twice;
    EXPECT_EQ(Value(twice, 58), 1);
    EXPECT_EQ(twice["layers"], original["layers"]);
}

// The scene is saved to another folder than the example's. The check command opens the image
// files, so a path that no longer leads to its file from there gives a status other than 0.
TEST_F(BoardCommandTool, ImagePathsStillLeadToTheirFilesFromTheSavedScene)
{
    const std::string example = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json";
    const std::string out = (dir / "sparks.json").string();
    const ToolRun run = RunTool("board-command " + example + " add-look --save " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    const ToolRun check = RunTool("check " + out);
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(BoardCommandTool, RefusesBadArguments)
{
    const struct {
        std::string args;
        // Status 2 is for a command line that is refused, 1 for a well-formed one whose scene file
        // cannot be read.
        int status;
    } cases[] = {
        {scene + " add-emitter", 2},                       // no --save
        {scene + " fly --save x.json", 2},                 // no such command
        {scene + " remove-emitter 0 --save x.json", 2},    // emitters are 1 to 4
        {scene + " remove-emitter -1 --save x.json", 2},
        {scene + " remove-modifier force9 --save x.json", 2},
        {scene + " connect-offspring 1 --save x.json", 2},
        {(dir / "missing.json").string() + " add-emitter --save x.json", 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool("board-command " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    }
}

}  // namespace
