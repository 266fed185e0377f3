// The tool (and the module probe) copied or moved away from the build: the
// module beside the program is the one it loads, the module it was built
// with when none is there, and a module named on the command line or in the
// environment before either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

class MovedTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_moved_" + std::to_string(getpid()));
        fs::remove_all(dir);
        const fs::path module(ONDRAVELL_MODULE_PATH);
        // The tool with its module beside it; alone; beside a file of the
        // module's name that is no module at all (with the probe too).
        for (const char* folder : {"with", "alone", "decoy"}) {
            fs::create_directories(dir / folder);
            fs::copy_file(ONDRAVELL_TOOL_PATH, dir / folder / "ondravell");
        }
        fs::copy_file(module, dir / "with" / module.filename());
        fs::copy_file(ONDRAVELL_PROBE_PATH, dir / "decoy" / "ondravell_probe");
        std::ofstream(dir / "decoy" / module.filename()) << std::string(1024, 'x');
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(MovedTool, FindsTheModuleBesideItFirstAndTheBuiltOneWithoutIt)
{
    const std::string built = ONDRAVELL_MODULE_PATH, name = fs::path(built).filename().string();
    const std::string scene = ONDRAVELL_SOURCE_DIR "/tests/render/scenes/rain.json";
    const struct {
        const char* folder;       // where the copied tool is, and runs
        std::string environment;  // variables before it
        std::string program;      // the copy run: ondravell or ondravell_probe
        std::string args;
        int status;
        std::string said;
    } cases[] = {
        {"with", "", "ondravell", "about", 0, "Name:          Ondravell\n"},
        {"with", "", "ondravell", "params", 0, "{\"index\":1,\"name\":\"Assembly Board\""},
        {"with", "", "ondravell", "render " + scene + " --frames 0-0 --out frames", 0, "Rendered 1 frame"},
        // Nothing beside it: the module it was built with.
        {"alone", "", "ondravell", "about", 0, "Name:          Ondravell\n"},
        // What lies beside it is what it loads, before the built one.
        {"decoy", "", "ondravell", "about", 1, "cannot load " + (dir / "decoy" / name).string() + ": invalid ELF header"},
        {"decoy", "", "ondravell_probe", "record --out probe " + scene, 1,
         "cannot load " + (dir / "decoy" / name).string() + ": invalid ELF header"},
        // A module named by the user comes first.
        {"decoy", "", "ondravell", "--module " + built + " about", 0, "Name:          Ondravell\n"},
        {"decoy", "ONDRAVELL_MODULE=" + built + " ", "ondravell", "about", 0, "Name:          Ondravell\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ": " + c.environment + c.program + " " + c.args);
        const fs::path folder = dir / c.folder;
        const ToolRun run =
            RunProgram("cd " + folder.string() + " && " + c.environment + Within(60, "./" + c.program), c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "with" / "frames" / "rain_0000.png"));
    EXPECT_FALSE(fs::exists(dir / "decoy" / "probe" / "about.txt"));
}

// The copy needs nothing of the tree it was built in: with the source and
// build folders hidden (an empty folder mounted over the source tree, in a
// mount namespace of the run's own), the copy beside its module still
// renders its default shot and writes a problem report, whose script is
// built into it.
TEST_F(MovedTool, NeedsNothingOfTheTreeItWasBuiltIn)
{
    const std::string hide = "unshare -m sh -c 'mount -t tmpfs none " ONDRAVELL_SOURCE_DIR " && exec \"$0\" \"$@\"' ";
    if (RunProgram(Within(60, hide + "true"), "").status != 0) {
        GTEST_SKIP() << "no mount namespace can be made here to hide the source tree";
    }
    fs::copy_file(ONDRAVELL_SOURCE_DIR "/tests/render/scenes/rain.json", dir / "with" / "rain.json");
    const struct {
        std::string args;
        std::string said;
    } cases[] = {
        {"render --frames 12-12 --out frames", "Rendered 1 frame of default.json"},
        {"report rain.json --out docs", "Report "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunProgram("cd " + (dir / "with").string() + " && " + Within(120, hide + "./ondravell"), c.args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "with" / "frames" / "default_0012.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "with" / "docs" / "Ondravell Reports"), {}), 3);
}

}  // namespace
