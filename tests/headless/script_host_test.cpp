// The scripting engine: its setup reaches the script as JSON text, which is
// UTF-8, so a Documents folder named otherwise is an error of the run, given
// back as the script's error, and never an exception thrown into the effect
// that asked for the script. A script that runs past its time limit is ended
// with nothing left behind; folders are made without looping on the ones
// that refuse them; a file that cannot be written keeps its old contents.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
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

    static std::string ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A path as a JavaScript string literal (the test's paths have no quotes or backslashes).
    static std::string Js(const fs::path& path) { return "'" + path.string() + "'"; }

    // The names in `folder` that are a write's temporary.
    static int Temporaries(const fs::path& folder)
    {
        int count = 0;
        for (const auto& e : fs::directory_iterator(folder)) count += e.path().extension() == ".part";
        return count;
    }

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

// A file that cannot be written, through File.close() or the composition's
// frame export, keeps its old contents: close() answers false, the failure
// is in the run's account with the system's reason, no temporary is left,
// and the script goes on.
TEST_F(ScriptHost, AFileThatCannotBeWrittenKeepsItsOldContents)
{
    Project project;
    const Composition* comp = project.NewComposition("Comp", 64, 64, 24, 1, 2.0);
    const fs::path frame = dir / "frame.png";
    std::ofstream(frame) << std::string(64 * 1024, 'p');
    const std::string big = "new Array(64 * 1024 + 1).join('n')";
    const std::string write = "var f = new File(TARGET); f.open('w'); f.write(" + big + "); String(f.close())";
    const std::string save =
        "app.project.itemByID(" + std::to_string(comp->item->id) + ").saveFrameToPng(0, new File(TARGET)); 'saved'";
    struct Case {
        const char* what;
        std::string script;   // TARGET is the file's path
        const char* target;   // the file in the folder
        rlim_t size_limit;    // the largest file that may be written (0: none)
        const char* answer;
        int error_number;     // of the failure (0: none)
    };
    const Case cases[] = {
        {"written whole", write, "report.json", 0, "true", 0},
        {"past the file size limit", write, "report.json", 4096, "false", EFBIG},
        {"over a folder", write, "a folder", 0, "false", EISDIR},
        {"a frame past the file size limit", save, "report.png", 4096, "saved", EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "documents";
        fs::remove_all(folder);
        fs::create_directories(folder / "a folder");
        const fs::path target = folder / c.target;
        if (!fs::is_directory(target)) std::ofstream(target) << "the old contents";

        ScriptSetup setup;
        setup.frame_png = frame.string();
        std::string script = c.script;
        script.replace(script.find("TARGET"), 6, Js(target));
        // The limit holds for node too, which ignores SIGXFSZ: a write past it fails with EFBIG.
        rlimit limits{};
        getrlimit(RLIMIT_FSIZE, &limits);
        const rlimit before = limits;
        void (*signal_before)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (c.size_limit) limits.rlim_cur = c.size_limit;
        setrlimit(RLIMIT_FSIZE, &limits);
        const ScriptRun run = RunScriptInNode(project, script, setup);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal_before);

        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.answer, c.answer);
        EXPECT_EQ(Temporaries(folder), 0);
        if (c.error_number == 0) {
            EXPECT_EQ(ReadText(target).size(), 64u * 1024);
            EXPECT_TRUE(run.write_failures.empty());
            continue;
        }
        if (fs::is_directory(target)) {
            EXPECT_TRUE(fs::is_empty(target));
        } else {
            EXPECT_EQ(ReadText(target), "the old contents");
        }
        EXPECT_EQ(run.write_failures.size(), 1u);
        for (const ScriptWriteFailure& failure : run.write_failures) {
            EXPECT_EQ(failure.path, target.string());
            EXPECT_EQ(failure.error_number, c.error_number);
        }
    }
}

}  // namespace
}  // namespace headless
