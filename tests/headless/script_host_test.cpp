// The scripting engine: its setup reaches the script as JSON text, which is
// UTF-8, so a Documents folder named otherwise is an error of the run, given
// back as the script's error, and never an exception thrown into the effect
// that asked for the script. A script that runs past its time limit is ended
// with nothing left behind; folders are made without looping on the ones
// that refuse them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "headless/project.h"
#include "headless/script_host.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ondravell-script-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A path as a JavaScript string literal (the test's paths have no quotes or backslashes).
    static std::string Js(const fs::path& path) { return "'" + path.string() + "'"; }

    fs::path dir;
};

// The node processes this process started that are still there, running
// or not yet reaped.
int NodeChildren()
{
    int count = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "PID (NAME) STATE PARENT ...": the name may hold spaces and parentheses.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        count += parent == getpid() && stat.substr(open + 1, close - open - 1) == "node";
    }
    return count;
}

TEST_F(ScriptHost, AFolderThatIsNotUtf8IsAnErrorOfTheRun)
{
    const Project project;
    ScriptSetup setup;
    setup.documents = "/tmp/caf\xE9";  // Latin-1
    ScriptRun run;
    EXPECT_NO_THROW(run = RunScriptInNode(project, "1 + 1", setup));
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.error.find("not UTF-8"), std::string::npos) << run.error;
}

// A script that never ends is ended at the limit: node is killed and
// reaped, and the run's temporary folder is gone.
TEST_F(ScriptHost, AScriptPastItsTimeLimitIsEnded)
{
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    const char* before = std::getenv("TMPDIR");
    const std::string previous = before ? before : "";
    setenv("TMPDIR", temporary.c_str(), 1);

    const Project project;
    ScriptSetup setup;
    setup.time_limit_seconds = 1;
    const ScriptRun run = RunScriptInNode(project, "while (true) {}", setup);

    if (before) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.error, "the script ran longer than 1 s and was ended");
    EXPECT_EQ(NodeChildren(), 0);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Folder.create makes the missing folders down from the first that is
// there, and answers false, at once, where none can be made.
TEST_F(ScriptHost, FoldersAreMadeOrRefused)
{
    std::ofstream(dir / "a file") << "text";
    struct Case {
        fs::path folder;
        const char* answer;  // create(), then exists
    };
    const Case cases[] = {
        {dir / "new" / "inner" / "folder", "true true"},
        {dir, "true true"},
        {dir / "a file" / "inner", "false false"},
        {"/proc/self/Ondravell Reports", "false false"},
        {"/proc/self/fd/new/inner", "false false"},
        {"/proc/new", "false false"},
    };
    const Project project;
    ScriptSetup setup;
    setup.time_limit_seconds = 10;  // node's own recursive mkdir never returns on /proc/self
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const ScriptRun run = RunScriptInNode(
            project, "var f = new Folder(" + Js(c.folder) + "); var made = f.create(); made + ' ' + f.exists", setup);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.answer, c.answer);
    }
}

}  // namespace
}  // namespace headless
