// Files the tool is given that are no regular files: a named pipe (which
// would wait for a writer), devices that never end and a folder, as a scene
// of `board-command` and as the module of the tool and of the probe. Each is
// refused at once, naming the path and why; every run is bounded by
// `timeout`, so a run that waits fails instead of hanging the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_special_files_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        pipe = (dir / "pipe").string();
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string pipe;
};

TEST_F(SpecialFiles, BoardCommandRefusesAScenePathThatIsNoRegularFile)
{
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {pipe, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {"/dev/urandom", "is not a regular file"},
        {dir.string(), "is a folder"},
    };
    const fs::path saved = dir / "saved.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolRun run = RunProgram(Within(10, ONDRAVELL_TOOL_PATH),
                                       "board-command " + c.path + " add-emitter --save " + saved.string());
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("the scene file \"" + c.path + "\" " + c.why), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("terminate"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(saved));
    }
}

TEST_F(SpecialFiles, AModulePathThatIsNoRegularFileIsRefusedBeforeLoading)
{
    const std::string scene = ONDRAVELL_SOURCE_DIR "/examples/sparks.json";
    const fs::path probe_out = dir / "probe";
    const struct {
        std::string environment, program, args, path, why;
    } cases[] = {
        {"", ONDRAVELL_TOOL_PATH, "--module " + pipe + " about", pipe, "it is not a regular file"},
        {"", ONDRAVELL_TOOL_PATH, "--module /dev/zero params", "/dev/zero", "it is not a regular file"},
        {"", ONDRAVELL_TOOL_PATH, "--module " + dir.string() + " about", dir.string(), "it is a folder"},
        {"ONDRAVELL_MODULE=" + pipe + " ", ONDRAVELL_TOOL_PATH, "check " + scene, pipe, "it is not a regular file"},
        {"", ONDRAVELL_PROBE_PATH, "record --module " + pipe + " --out " + probe_out.string() + " " + scene, pipe,
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment + c.args);
        const ToolRun run = RunProgram(c.environment + Within(10, c.program), c.args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("cannot load " + c.path + ": " + c.why), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(probe_out / "about.txt"));
}

}  // namespace
