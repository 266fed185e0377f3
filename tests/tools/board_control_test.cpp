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

TEST(BoardControl, DrawsAControlAtItsPanelSize)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_board_control_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    struct Case {
        const char* control;
        int width, height;
    };
    const Case cases[] = {{"\"Opacity by Age [P1]\"", 220, 136}, {"237", 220, 82}, {"\"Set Modifiers [E1]\"", 260, 83}};
    for (const Case& c : cases) {
        const std::string out = (dir / "control.png").string();
        const ToolRun run = RunTool("board " + scene + " --control " + c.control + " --out " + out);
        ASSERT_EQ(run.status, 0) << run.out;
        headless::Picture picture;
        std::string error;
        ASSERT_TRUE(headless::ReadPng(out, &picture, &error)) << error;
        EXPECT_EQ(picture.width, c.width) << c.control;
        EXPECT_EQ(picture.height, c.height) << c.control;
    }
    fs::remove_all(dir);
}

TEST(BoardControl, RefusesNamesThatAreNoControl)
{
    const std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/confetti.json";
    ToolRun run = RunTool("board " + scene + " --control Nonsense --out /tmp/never.png");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("no parameter is named \"Nonsense\""), std::string::npos) << run.out;
    run = RunTool("board " + scene + " --control Seed --out /tmp/never.png");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("has no custom control"), std::string::npos) << run.out;
    EXPECT_EQ(RunTool("board " + scene).status, 2);
}

}  // namespace
