// The tool at the ends of a run, as a hostile machine or a careless script
// ends it: started with standard descriptors closed, interrupted or killed
// in the middle of a write or while its script runtime starts, under a
// file-size limit with SIGXFSZ at its default, with a signal ignored from
// the start, writing over files that are protected. Each row starts one
// command through the shell (with every signal at its default action unless
// the row says otherwise), holds it where the row says, sends it the row's
// signal, and checks its exit status and what it said; that the file it
// writes is byte for byte the old file or the new one; that nothing of it
// is left in its temporary folder or beside its files; and that no process
// of the run is still alive.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../sanitized.h"
#include "headless/image_io.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where a row holds the tool before its signal.
enum class Hold {
    kNone,     // no signal: the command runs to its end
    kFlush,    // in the flush of a file it writes: strace holds fsync for a second
    kRuntime,  // while the report's script runtime starts (a slow stand-in, "slow", first on the PATH)
    kRuntimeWithChild,  // the same, the runtime having started a process of its own ("spawning")
    kFrames,   // once the first frame file of the folder "frames" is there
};

struct Row {
    const char* what;
    std::string environment;  // shell text before the tool: limits, planted files, redirections
    std::string arguments;    // the tool's arguments, as shell words
    Hold hold;
    int signal;               // sent once held (0: none)
    int status;               // the exit status; 128 + N for an end by signal N
    std::string said;         // a text the output holds
    std::string target;       // a file in the fixture's folder that must be the old one or the new one
    unsigned mode = 0;        // the target's permission bits after the run (0: not checked)
    std::string runner;       // what runs the tool (another user's rights), as shell words; empty: none
};

constexpr int kMaxHoldSeconds = 30;

class Endings : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_endings_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "tmp");
        const fs::path rain = fs::path(ONDRAVELL_SOURCE_DIR) / "tests/render/scenes/rain.json";
        fs::copy_file(rain, dir / "rain.json");
        // A full-size shot of many frames, long enough to print progress
        // (every 5 s in a log) on one thread; the sanitizer build, several
        // times slower, renders fewer for as long.
        nlohmann::json scene = nlohmann::json::parse(Text(fs::path(ONDRAVELL_SOURCE_DIR) / "examples/rain.json"));
        scene["composition"]["duration"] = 10;
        Write(dir / "long.json", scene.dump());
        Write(dir / "saved.json", "{\"the scene saved before\": true}\n");
        Write(dir / "board.png", "the picture drawn before");
        Write(dir / "handles.png", "the handles drawn before");
        // Script runtimes slow to start the report's script (the dialog's
        // second): each waits on a pipe no one writes (a shell builtin),
        // having said so in the file "holding" beside it, then runs node.
        // The one in "spawning" first starts a process of its own.
        const std::string node = RealNode();
        for (const char* folder : {"slow", "spawning"}) {
            fs::create_directories(dir / folder);
            ASSERT_EQ(::mkfifo((dir / folder / "hold").c_str(), 0600), 0);
            Write(dir / folder / "node",
                  std::string("#!/bin/bash\n"
                              "here=$(dirname \"$0\")\n"
                              "if [ -e \"$here/first\" ]; then\n") +
                      (std::string(folder) == "spawning" ? "  sleep 60 &\n" : "") +
                      "  touch \"$here/holding\"\n"
                      "  exec 3<>\"$here/hold\"\n"
                      "  read -t 2 -u 3\n"
                      "fi\n"
                      "touch \"$here/first\"\n"
                      "exec '" + node + "' \"$@\"\n");
            fs::permissions(dir / folder / "node", fs::perms::owner_all);
        }
        // Runtimes that fail: one whose page cannot be written (a rename to
        // an .html file is refused), one that says two lines (with an escape
        // a terminal would act on) and fails, one killed by a signal.
        const std::pair<const char*, std::string> runtimes[] = {
            {"unwritable", "exec '" + node + "' -r \"$(dirname \"$0\")/../refuse_pages.js\" \"$@\"\n"},
            {"failing", "printf 'first line\\n\\033[31msecond line\\n' >&2\nexit 3\n"},
            {"killed", "kill -KILL $$\n"},
        };
        for (const auto& [name, body] : runtimes) {
            fs::create_directories(dir / name);
            Write(dir / name / "node", std::string("#!/bin/bash\n") + body);
            fs::permissions(dir / name / "node", fs::perms::owner_all);
        }
        Write(dir / "refuse_pages.js",
              "const fs = require('fs');\n"
              "const rename = fs.renameSync;\n"
              "fs.renameSync = function (from, to) {\n"
              "  if (String(to).endsWith('.html')) {\n"
              "    throw Object.assign(new Error('EACCES: permission denied'), {code: 'EACCES', errno: -13});\n"
              "  }\n"
              "  return rename.apply(this, arguments);\n"
              "};\n");
    }
    void TearDown() override
    {
        // Folders a row made read-only to others are removed all the same.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The node on the PATH, which the stand-ins run by its full name.
    static std::string RealNode()
    {
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        for (size_t at = 0; at <= path.size();) {
            const size_t end = std::min(path.find(':', at), path.size());
            const fs::path candidate = fs::path(path.substr(at, end - at)) / "node";
            if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            at = end + 1;
        }
        return "node";
    }

    static std::string Text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // The shell text that runs the row's command: in the fixture's folder,
    // with its own temporary folder and a mark in the environment that every
    // process of the run inherits.
    std::string Script(const Row& row, Hold hold) const
    {
        std::string tool = ONDRAVELL_TOOL_PATH;
        if (hold == Hold::kFlush) {
            tool = "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=1000000 " + tool;
        }
        if (hold == Hold::kRuntime || hold == Hold::kRuntimeWithChild) {
            tool = "env PATH='" + (dir / RuntimeFolder(hold)).string() + "':\"$PATH\" " + tool;
        }
        const std::string words = row.arguments;
        // A row whose arguments hold a pipe runs as a pipeline of the shell.
        const bool pipeline = words.find('|') != std::string::npos;
        return "cd '" + dir.string() + "' && export TMPDIR='" + (dir / "tmp").string() + "' ONDRAVELL_ENDINGS_MARK=" +
               Mark() + " && " + row.environment + (pipeline ? " " : " exec ") + row.runner + tool + " " + words;
    }

    static const char* RuntimeFolder(Hold hold) { return hold == Hold::kRuntime ? "slow" : "spawning"; }

    std::string Mark() const { return "endings-" + std::to_string(::getpid()) + "-" + std::to_string(rows_run); }

    // Starts the shell in a process group of its own with every signal at
    // its default action and none held, output to `log`; its pid.
    static pid_t Start(const std::string& script, const fs::path& log)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/sh", &files, &attributes, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        return pid;
    }

    // The exit status of a started shell (128 + N when signal N ended it),
    // waiting at most kMaxHoldSeconds * 2 (then it is killed: -1).
    static int Finish(pid_t pid)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(kMaxHoldSeconds * 2);
        int raw = 0;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(-pid, SIGKILL);
                waitpid(pid, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }

    // Waits until `ready` holds (true), or `seconds` pass (false).
    static bool WaitFor(const std::function<bool()>& ready, int seconds = kMaxHoldSeconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!ready()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The processes that carry this row's mark (the run's), but this one.
    std::vector<pid_t> MarkedProcesses() const
    {
        std::vector<pid_t> found;
        const std::string mark = "ONDRAVELL_ENDINGS_MARK=" + Mark();
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
            const std::string environment = Text(e.path() / "environ");
            for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
                if (environment.compare(at, mark.size() + 1, mark + '\0') == 0) found.push_back(std::stoi(name));
                if (environment.find('\0', at) == std::string::npos) break;
            }
        }
        return found;
    }

    // The process the shell of `pid` became, or strace's child there.
    static pid_t ToolProcess(pid_t pid, Hold hold)
    {
        if (hold != Hold::kFlush) return pid;
        const std::string children = Text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        return children.empty() ? -1 : std::stoi(children);
    }

    // Whether a thread of the process is in fsync (held there by strace).
    static bool InFlush(pid_t pid)
    {
        if (pid <= 0) return false;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            if (Text(task.path() / "syscall").rfind(std::to_string(SYS_fsync) + " ", 0) == 0) return true;
        }
        return false;
    }

    bool HasTemporary() const
    {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.path().filename().string().rfind(".ondravell-", 0) == 0) return true;
        }
        return false;
    }

    // Whether a file is whole: a JSON document or a PNG picture that reads.
    static bool Whole(const fs::path& path)
    {
        if (path.extension() == ".json") return nlohmann::json::accept(Text(path));
        headless::Picture picture;
        std::string error;
        return headless::ReadPng(path.string(), &picture, &error);
    }

    // Runs the row's command as it is, without hold or signal, on a copy of
    // the fixture's target, and returns what it writes there (the new file).
    std::string NewTarget(const Row& row)
    {
        const std::string before = Text(dir / row.target);
        ++rows_run;
        Row plain = row;
        plain.environment = "";
        plain.runner = "";
        const pid_t pid = Start(Script(plain, Hold::kNone), dir / "plain.log");
        EXPECT_EQ(Finish(pid), 0) << Text(dir / "plain.log");
        const std::string made = Text(dir / row.target);
        Write(dir / row.target, before);
        return made;
    }

    void Check(const Row& row)
    {
        SCOPED_TRACE(row.what);
        const std::string old_target = row.target.empty() ? std::string() : Text(dir / row.target);
        const std::string new_target = row.target.empty() ? std::string() : NewTarget(row);
        ++rows_run;
        const fs::path log = dir / "run.log";
        const pid_t shell = Start(Script(row, row.hold), log);
        ASSERT_GT(shell, 0);
        bool held = true;
        switch (row.hold) {
        case Hold::kNone: break;
        case Hold::kFlush:
            held = WaitFor([&] { return HasTemporary() && InFlush(ToolProcess(shell, Hold::kFlush)); });
            break;
        case Hold::kRuntime:
        case Hold::kRuntimeWithChild:
            held = WaitFor([&] { return fs::exists(dir / RuntimeFolder(row.hold) / "holding"); });
            break;
        case Hold::kFrames:
            held = WaitFor([&] { return fs::exists(dir / "frames") && !fs::is_empty(dir / "frames"); });
            break;
        }
        EXPECT_TRUE(held) << "the run never reached its hold";
        const pid_t tool = ToolProcess(shell, row.hold);
        if (row.hold != Hold::kNone) {
            // A standard descriptor is never one of the run's files, even one the caller closed.
            EXPECT_GT(tool, 0);
            for (int fd = 0; fd <= 2 && tool > 0; ++fd) {
                std::error_code ec;
                const std::string file = fs::read_symlink("/proc/" + std::to_string(tool) + "/fd/" + std::to_string(fd), ec);
                EXPECT_TRUE(file == log.string() || (file.rfind(dir.string(), 0) != 0 && file.rfind("/memfd:", 0) != 0))
                    << "descriptor " << fd << " is " << file;
            }
        }
        if (row.signal != 0 && tool > 0) kill(tool, row.signal);
        const int status = Finish(shell);
        const std::string said = Text(log);
        EXPECT_EQ(status, row.status) << said;
        EXPECT_NE(said.find(row.said), std::string::npos) << "wanted: " << row.said << "\nsaid: " << said;
        EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;

        // Nothing of the run is alive; a child killed with the tool goes within a moment.
        EXPECT_TRUE(WaitFor([&] { return MarkedProcesses().empty(); }, 10)) << "a process of the run is still alive";
        // A runtime held back writes nothing after the tool has ended.
        const bool runtime = row.hold == Hold::kRuntime || row.hold == Hold::kRuntimeWithChild;
        if (runtime) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "left in TMPDIR: " << fs::directory_iterator(dir / "tmp")->path();
        EXPECT_FALSE(HasTemporary()) << "a temporary is left beside the files";
        if (runtime) {
            EXPECT_FALSE(fs::exists(dir / "docs/Ondravell Reports")) << said;
        }
        docs_made = fs::exists(dir / "docs/Ondravell Reports");
        if (!row.target.empty()) {
            const std::string now = Text(dir / row.target);
            EXPECT_TRUE(now == old_target || (!new_target.empty() && now == new_target))
                << row.target << " is neither the old file nor the new one";
            struct stat status_after {};
            ASSERT_EQ(::stat((dir / row.target).c_str(), &status_after), 0);
            if (row.mode) {
                EXPECT_EQ(status_after.st_mode & 07777, row.mode) << row.target;
            }
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename() == "frames") {
                for (const auto& f : fs::directory_iterator(e.path())) EXPECT_TRUE(Whole(f.path())) << f.path();
            }
        }
        // What a failed row left goes, so that the next row is checked alone.
        fs::remove_all(dir / "frames");
        fs::remove_all(dir / "docs");
        for (const auto& e : fs::directory_iterator(dir / "tmp")) fs::remove_all(e.path());
        for (const char* folder : {"slow", "spawning"}) {
            fs::remove(dir / folder / "first");
            fs::remove(dir / folder / "holding");
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().rfind(".ondravell-", 0) == 0) fs::remove(e.path());
        }
    }

    fs::path dir;
    int rows_run = 0;
    bool docs_made = false;  // whether the last row's run left a "docs/Ondravell Reports"
};

TEST_F(Endings, EveryEndingLeavesFilesWholeAndNothingBehind)
{
    const std::string save = "board-command rain.json add-emitter --save saved.json";
    const std::string frames = kSanitized ? "0-19" : "0-59";
    const Row rows[] = {
        // Closed standard descriptors are never the run's files: frames stay
        // whole while progress is printed into the closed standard error.
        {"descriptors 0, 1 and 2 closed during a long render", "exec <&- >&- 2>&-;",
         "render long.json --frames " + frames + " --jobs 1 --threads 1 --out frames", Hold::kFrames, 0, 1, "", "", 0,
         ""},
        {"standard output closed", "exec >&-;", "params", Hold::kNone, 0, 1,
         "ondravell: cannot write to standard output: Bad file descriptor", "", 0, ""},
        // Signals while a file is held in its flush: the old file stays, its temporary goes.
        {"SIGINT while a save is flushed", "", save, Hold::kFlush, SIGINT, 128 + SIGINT, "", "saved.json", 0, ""},
        {"SIGTERM while a save is flushed", "", save, Hold::kFlush, SIGTERM, 128 + SIGTERM, "", "saved.json", 0, ""},
        {"SIGHUP while a save is flushed", "", save, Hold::kFlush, SIGHUP, 128 + SIGHUP, "", "saved.json", 0, ""},
        {"SIGQUIT while a picture is flushed", "", "board rain.json --out board.png", Hold::kFlush, SIGQUIT,
         128 + SIGQUIT, "", "board.png", 0, ""},
        {"SIGTERM while the handles are flushed", "", "handles rain.json --frame 3 --out handles.png", Hold::kFlush,
         SIGTERM, 128 + SIGTERM, "", "handles.png", 0, ""},
        {"SIGHUP while a frame is flushed", "", "render rain.json --frames 0-3 --out frames", Hold::kFlush, SIGHUP,
         128 + SIGHUP, "", "", 0, ""},
        {"SIGPIPE while a frame is flushed", "", "render rain.json --frames 0-3 --out frames", Hold::kFlush, SIGPIPE,
         128 + SIGPIPE, "", "", 0, ""},
        // The report's runtime ends with the tool, and writes nothing after it.
        {"report ended by SIGTERM while its runtime starts", "", "report rain.json --out docs",
         Hold::kRuntimeWithChild, SIGTERM, 128 + SIGTERM, "", "", 0, ""},
        {"report ended by SIGKILL while its runtime starts", "", "report rain.json --out docs", Hold::kRuntime,
         SIGKILL, 128 + SIGKILL, "", "", 0, ""},
        {"report ended by Ctrl-C while its runtime starts", "", "report rain.json --out docs", Hold::kRuntime, SIGINT,
         128 + SIGINT, "", "", 0, ""},
        // A closed pipe ends the command silently, leaving nothing.
        {"params into a pipe closed after one line", "", "params | head -1", Hold::kNone, 0, 0,
         "{\"index\":1,\"name\":\"Assembly Board\"", "", 0, ""},
        // A file-size limit with SIGXFSZ at its default is a failed write, not a death.
        {"a file-size limit with SIGXFSZ at its default", "ulimit -f 1;", "board rain.json --out board.png",
         Hold::kNone, 0, 1, "ondravell board: cannot write \"board.png\": File too large", "board.png", 0, ""},
        // A signal ignored from the start stays ignored: a render under nohup survives SIGHUP.
        {"a render under nohup sent SIGHUP", "trap '' HUP;", "render long.json --frames 0-5 --out frames",
         Hold::kFrames, SIGHUP, 0, "Rendered 6 frames", "", 0, ""},
        // A file written over keeps what protected it.
        {"a setuid and setgid target", "chmod 6755 saved.json;", save, Hold::kNone, 0, 0, "saved saved.json",
         "saved.json", 0755, ""},
    };
    for (const Row& row : rows) Check(row);
}

// A report whose runtime fails, or cannot start, leaves nothing of itself in
// the Documents folder, and says what happened: the runtime's own message
// as lines, each escaped; the signal that ended it by name.
TEST_F(Endings, AFailedReportRemovesWhatItWroteAndSaysWhy)
{
    const std::string report = "report rain.json --out docs";
    const auto on_path = [&](const char* folder) { return "export PATH='" + (dir / folder).string() + "':\"$PATH\";"; };
    const Row rows[] = {
        {"a report whose page cannot be written", on_path("unwritable"), report, Hold::kNone, 0, 1,
         ".html\": Permission denied", "", 0, ""},
        {"a runtime that fails with two lines", on_path("failing"), report, Hold::kNone, 0, 1,
         "node failed (status 3): first line\n\\u001b[31msecond line\n", "", 0, ""},
        {"a runtime killed by a signal", on_path("killed"), report, Hold::kNone, 0, 1,
         "node failed (ended by SIGKILL (Killed))", "", 0, ""},
        {"no runtime on the PATH", "export PATH=/nonexistent;", report, Hold::kNone, 0, 1,
         "cannot start the script runtime (node): No such file or directory", "", 0, ""},
    };
    for (const Row& row : rows) {
        Check(row);
        EXPECT_FALSE(docs_made) << row.what;
    }
}

// A file the user may not write is not replaced behind its back, though its
// folder would take the new file; a folder that takes no new file is named.
// These need a user without root's rights.
TEST_F(Endings, ProtectedFilesAreRefusedAsAnInPlaceWriteWouldBe)
{
    const std::string as_nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    const ToolRun probe = RunProgram(Within(60, as_nobody + ONDRAVELL_TOOL_PATH), "about");
    if (probe.status != 0) GTEST_SKIP() << "no unprivileged user can run the tool here: " << probe.out;
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "tmp", fs::perms::all);
    fs::create_directories(dir / "closed");
    Write(dir / "closed/open.json", "{\"a file anyone may write\": true}\n");
    fs::permissions(dir / "closed/open.json", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                  fs::perms::others_exec));
    fs::permissions(dir / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const std::string save = "board-command rain.json add-emitter --save ";
    const Row rows[] = {
        {"a write-protected target", "chmod 0444 saved.json;", save + "saved.json", Hold::kNone, 0, 1,
         "cannot write \"saved.json\": Permission denied", "saved.json", 0444, as_nobody},
        {"a writable target in a folder that takes no new file", "", save + "closed/open.json", Hold::kNone, 0, 1,
         "cannot write \"closed/open.json\": its folder \"closed\" takes no new file: Permission denied",
         "closed/open.json", 0666, as_nobody},
    };
    for (const Row& row : rows) Check(row);
}

}  // namespace
