// `ondravell board`: the Assembly Board of a scene drawn to a PNG file of the
// control's size, in either interface mode, and bad arguments refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "headless/image_io.h"
#include "headless/project.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string kScene = std::string(ONDRAVELL_SOURCE_DIR) + "/tests/ui/data/busy_board.json";

class BoardPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell-board-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    headless::Picture Read(const fs::path& path)
    {
        headless::Picture picture;
        std::string error;
        EXPECT_TRUE(headless::ReadPng(path.string(), &picture, &error)) << error;
        return picture;
    }
    fs::path dir;
};

TEST_F(BoardPicture, DrawsTheBoardInEitherMode)
{
    const fs::path colour = dir / "colour.png", neutral = dir / "neutral.png", wide = dir / "wide.png";
    ToolRun run = RunTool("board " + kScene + " --out " + colour.string());
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunTool("board " + kScene + " --out " + neutral.string() + " --mode neutral");
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunTool("board " + kScene + " --out " + wide.string() + " --width 480 --mode color");
    ASSERT_EQ(run.status, 0) << run.out;

    const headless::Picture c = Read(colour), n = Read(neutral), w = Read(wide);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 202);
    EXPECT_EQ(w.width, 480);
    ASSERT_EQ(n.samples.size(), c.samples.size());
    // The first look row's fill: the accent blue in colour, a grey in the neutral mode.
    const PF_PixelFloat pc = headless::PicturePixel(c, size_t(60) * 320 + 40);
    const PF_PixelFloat pn = headless::PicturePixel(n, size_t(60) * 320 + 40);
    EXPECT_GT(pc.blue, pc.red + 0.2f);
    EXPECT_NEAR(pn.blue, pn.red, 0.02f);
}

TEST_F(BoardPicture, RefusesBadArguments)
{
    const std::string out = "--out " + (dir / "x.png").string();
    const std::string bad[] = {
        out,  // no scene
        kScene,  // no --out
        kScene + " " + out + " --mode sepia",
        kScene + " " + out + " --width 100",
        kScene + " " + out + " --width 12x",
        kScene + " " + out + " --frames 1",
        kScene + " " + kScene + " " + out,
    };
    for (const std::string& args : bad) EXPECT_EQ(RunTool("board " + args).status, 2) << args;
    // A picture that cannot be written: the file and the system's reason, nothing of libpng's own.
    const ToolRun full = RunTool("board " + kScene + " --out /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("ondravell board: cannot write \"/dev/full\": No space left on device"), std::string::npos)
        << full.out;
    EXPECT_EQ(full.out.find("libpng"), std::string::npos) << full.out;
    // A file that cannot be written, a scene that is not there.
    EXPECT_EQ(RunTool("board " + kScene + " --out " + (dir / "missing" / "x.png").string()).status, 1);
    EXPECT_EQ(RunTool("board " + (dir / "none.json").string() + " " + out).status, 1);
}

}  // namespace
