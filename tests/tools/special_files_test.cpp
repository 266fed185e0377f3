// Files the tool is given that are no regular files: a named pipe (which
// would wait for a writer), devices that never end and a folder, as a scene
// of `board-command` and as the module of the tool and of the probe, given by
// its path or by a bare name. Each is refused at once, naming the path and
// why; every run is bounded by `timeout`, so a run that waits fails instead
// of hanging the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// The module's path is a path: a bare name is the file in the current folder
// (not one the loader's library search finds, nor nothing), and a pipe found
// under a bare name is refused as at a full path instead of waiting for a
// writer. Messages name the path as given, whatever the loader was handed.
TEST_F(SpecialFiles, AModuleIsTheFileAtItsPathAndNoRegularFileIsRefusedBeforeLoading)
{
    const std::string scene = ONDRAVELL_SOURCE_DIR "/examples/sparks.json";
    const fs::path module(ONDRAVELL_MODULE_PATH);
    const std::string module_dir = module.parent_path().string(), module_name = module.filename().string();
    const fs::path probe_out = dir / "probe";
    const std::string text = (dir / "text.so").string();
    std::ofstream(text) << std::string(1024, 'x');
    const struct {
        std::string folder;  // where it runs (empty: here)
        std::string environment, program, args;
        int status;
        std::string message;
    } cases[] = {
        {"", "", ONDRAVELL_TOOL_PATH, "--module " + pipe + " about", 1,
         "cannot load " + pipe + ": it is not a regular file"},
        {"", "", ONDRAVELL_TOOL_PATH, "--module /dev/zero params", 1,
         "cannot load /dev/zero: it is not a regular file"},
        {"", "", ONDRAVELL_TOOL_PATH, "--module " + dir.string() + " about", 1,
         "cannot load " + dir.string() + ": it is a folder"},
        {"", "ONDRAVELL_MODULE=" + pipe + " ", ONDRAVELL_TOOL_PATH, "check " + scene, 1,
         "cannot load " + pipe + ": it is not a regular file"},
        {"", "", ONDRAVELL_PROBE_PATH, "record --module " + pipe + " --out " + probe_out.string() + " " + scene, 1,
         "cannot load " + pipe + ": it is not a regular file"},
        // A bare name: the file in the current folder.
        {module_dir, "", ONDRAVELL_TOOL_PATH, "--module " + module_name + " about", 0, "Name:          Ondravell\n"},
        {module_dir, "ONDRAVELL_MODULE=" + module_name + " ", ONDRAVELL_TOOL_PATH, "about", 0,
         "Name:          Ondravell\n"},
        {dir.string(), "LD_LIBRARY_PATH=. ", ONDRAVELL_TOOL_PATH, "--module pipe about", 1,
         "cannot load pipe: it is not a regular file"},
        {dir.string(), "LD_LIBRARY_PATH=. ", ONDRAVELL_PROBE_PATH,
         "record --module pipe --out " + probe_out.string() + " " + scene, 1,
         "cannot load pipe: it is not a regular file"},
        // The loader's own reason, said of the path given.
        {"", "", ONDRAVELL_TOOL_PATH, "--module " + text + " about", 1, "cannot load " + text + ": invalid ELF header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.environment + c.args);
        const std::string program = (c.folder.empty() ? "" : "cd " + c.folder + " && ") + c.environment;
        const ToolRun run = RunProgram(program + Within(10, c.program), c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("/proc/self/fd"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(probe_out / "about.txt"));
}

}  // namespace
