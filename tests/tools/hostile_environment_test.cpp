// The tool in an environment that works against it, as a new user's machine
// or a hostile one would run it: a temporary folder that is not there, a
// limit on file sizes (with SIGXFSZ ignored, so a write fails instead of
// killing the process), limits on memory, links planted where the tool
// writes, standard output on a full disk, a pipe or a scene as the
// preferences file, preferences that cannot be written, names with bytes a
// terminal acts on. Each row runs one command through the shell and checks
// its exit status, what it said, that the file it must not touch is byte for
// byte what it was, that it left no temporary file behind, and that it
// neither aborted nor sent an escape sequence to the terminal.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../sanitized.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* what;
    std::string environment;  // shell text run before the tool: limits, variables, planted files
    std::string arguments;    // the tool's arguments, as shell words
    int status;
    std::string said;         // a text the tool's output holds
    std::string kept;         // a file (in the fixture's folder) that must stay as it was; empty: none
};

class HostileEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_hostile_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A small scene, and a copy of it lasting ten seconds (240 frames).
        const fs::path rain = fs::path(ONDRAVELL_SOURCE_DIR) / "tests/render/scenes/rain.json";
        fs::copy_file(rain, dir / "rain.json");
        nlohmann::json scene = nlohmann::json::parse(Text(rain));
        scene["composition"]["duration"] = 10;
        Write(dir / "long.json", scene.dump());
        // The same as a wide composition, whose float frame needs a gigabyte.
        scene["composition"]["duration"] = 2;
        scene["composition"]["width"] = 30000;
        scene["composition"]["height"] = 2237;
        Write(dir / "wide.json", scene.dump());
        // A scene with an image layer, in a folder whose name is not UTF-8.
        const fs::path latin1 = dir / "sc\xff";
        fs::create_directories(latin1 / "images");
        fs::copy_file(fs::path(ONDRAVELL_SOURCE_DIR) / "examples/sparks.json", latin1 / "sparks.json");
        fs::copy(fs::path(ONDRAVELL_SOURCE_DIR) / "examples/images", latin1 / "images");
        // A layer whose name would clear the screen and colour the terminal.
        scene = nlohmann::json::parse(Text(rain));
        scene["layers"][1]["name"] = "\x1b[2J\x1b[31mBackground\r\nScene: forged";
        scene["effect"]["layer"] = scene["layers"][1]["name"];
        Write(dir / "escapes.json", scene.dump());
        // Files the rows must leave alone.
        Write(dir / "saved.json", "{\"the scene saved before\": true}\n");
        Write(dir / "board.png", "the picture drawn before");
        fs::create_directories(dir / "frames");
        Write(dir / "frames/rain_0000.png", "the frame rendered before");
        Write(dir / "victim.txt", "a file somebody else owns\n");
        fs::copy_file(rain, dir / "prefs.json");
        // Preferences of the host's own, more than the file-size limit below lets a file hold.
        nlohmann::json keys;
        for (int k = 0; k < 64; ++k) keys["key " + std::to_string(k)] = k;
        Write(dir / "host-prefs.json", nlohmann::json{{"1", {{"Elsewhere", keys}}}}.dump(2));
        ASSERT_EQ(::mkfifo((dir / "prefs.fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs the row's command in the fixture's folder and checks it. The shell
    // takes the row's limits and then becomes the tool (its process id is
    // the tool's), standard error joined to standard output first so that a
    // row may send standard output elsewhere; `timeout` bounds the run, so
    // one that hangs fails instead of hanging the tests. A `runner` is a
    // command line the shell becomes instead, which runs the tool in turn
    // (as another user, under a limit the shell cannot set).
    void Check(const Row& row, const std::string& runner = "")
    {
        SCOPED_TRACE(row.what);
        const std::string kept_before = row.kept.empty() ? std::string() : Text(dir / row.kept);
        const std::string script = "exec 2>&1; cd '" + dir.string() + "' && " + row.environment + " exec " +
                                   runner + ONDRAVELL_TOOL_PATH + " " + row.arguments;
        std::string quoted = "'";
        for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const ToolRun run = RunProgram(Within(120, "sh -c"), quoted + "'");
        EXPECT_EQ(run.status, row.status) << run.out;
        EXPECT_NE(run.out.find(row.said), std::string::npos) << "wanted: " << row.said << "\nsaid: " << run.out;
        EXPECT_EQ(run.out.find("terminate called"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "an escape reached the terminal";
        if (!row.kept.empty()) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / row.kept))) << row.kept;
            EXPECT_TRUE(Text(dir / row.kept) == kept_before) << row.kept << " changed";
        }
        // No temporary is left behind (links planted by a row are not the tool's).
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_symlink() && e.path().filename().string().rfind(".ondravell-", 0) == 0) {
                ADD_FAILURE() << "left behind: " << e.path();
            }
        }
    }

    fs::path dir;
};

// Ignoring SIGXFSZ turns a write past the file-size limit (512-byte blocks)
// into a failed write with EFBIG, as a program that handles it sees.
const std::string kSmallFiles = "trap '' XFSZ; ulimit -f 1;";

TEST_F(HostileEnvironment, EveryCommandEndsWithItsFilesWholeAndItsReason)
{
    const Row rows[] = {
        // The temporary folder: missing or empty, the system's fallback is taken.
        {"TMPDIR names no folder", "TMPDIR=/nonexistent", "about", 0, "Name:          Ondravell", ""},
        {"TMPDIR is empty", "TMPDIR=", "check rain.json", 0, "Scene:         rain.json", ""},
        // Files past the size limit: the file written over stays as it was.
        {"a scene saved past the size limit", kSmallFiles, "board-command rain.json add-emitter --save saved.json", 1,
         "ondravell board-command: cannot write \"saved.json\": File too large", "saved.json"},
        {"a picture past the size limit", kSmallFiles, "board rain.json --out board.png", 1,
         "ondravell board: cannot write \"board.png\": File too large", "board.png"},
        {"a frame past the size limit", kSmallFiles, "render rain.json --frames 0-0 --out frames", 1,
         "ondravell render: frame 0: cannot write \"frames/rain_0000.png\": File too large", "frames/rain_0000.png"},
        {"a scene saved to a full disk", "", "board-command rain.json add-emitter --save /dev/full", 1,
         "ondravell board-command: cannot write \"/dev/full\": No space left on device", ""},
        // Links planted where the frames' temporaries were once named after the process.
        {"links planted for the frames' temporaries",
         "mkdir linked; for n in 0 1 2 3; do ln -s ../victim.txt linked/.ondravell-$$-$n.part; done;",
         "render rain.json --frames 0-3 --out linked", 0, "Rendered 4 frames", "victim.txt"},
        // A scene whose image path cannot be saved as the same bytes.
        {"a scene in a folder whose name is not UTF-8", "",
         "board-command \"$(printf 'sc\\377/sparks.json')\" add-emitter --save saved.json", 1,
         "cannot write \"saved.json\": the scene holds a text that is not UTF-8", "saved.json"},
        // Standard output on a full disk: every command that prints fails.
        {"help to a full disk", "", "help >/dev/full", 1,
         "ondravell: cannot write to standard output: No space left on device", ""},
        {"about to a full disk", "", "about >/dev/full", 1, "cannot write to standard output", ""},
        {"params to a full disk", "", "params >/dev/full", 1, "cannot write to standard output", ""},
        {"check to a full disk", "", "check rain.json >/dev/full", 1, "cannot write to standard output", ""},
        {"controls to a full disk", "", "controls rain.json >/dev/full", 1, "cannot write to standard output", ""},
        {"render's summary to a full disk", "", "render rain.json --frames 1-1 --out more >/dev/full", 1,
         "cannot write to standard output", ""},
        // The preferences file: a pipe is not waited on, a scene is not written over.
        {"a pipe as the preferences file", "ONDRAVELL_HEADLESS_PREFS=prefs.fifo", "about", 0,
         "the preferences file \"prefs.fifo\" is not a regular file; the preferences are kept in memory", ""},
        {"a scene as the preferences file", "ONDRAVELL_HEADLESS_PREFS=prefs.json",
         "board rain.json --mode neutral --out neutral.png", 0,
         "cannot read the preferences file \"prefs.json\": it holds no preferences; the preferences are kept in memory",
         "prefs.json"},
        {"the preferences past the size limit", kSmallFiles + " ONDRAVELL_HEADLESS_PREFS=host-prefs.json",
         "board rain.json --mode neutral --out /dev/null", 1,
         "cannot write \"host-prefs.json\": File too large; the preferences were not saved", "host-prefs.json"},
        {"the preferences in a folder that takes no files", "ONDRAVELL_HEADLESS_PREFS=/proc/self/prefs.json",
         "board rain.json --mode neutral --out unsaved-prefs.png", 1,
         "cannot write \"/proc/self/prefs.json\": No such file or directory; the preferences were not saved", ""},
        // Outside text reaches the terminal escaped.
        {"a layer name that would clear the screen", "", "check escapes.json", 0,
         "  2. \\u001b[2J\\u001b[31mBackground\\u000d\\u000aScene: forged", ""},
        {"a scene name with a line feed", "", "check \"$(printf 'a\\nb\\033.json')\"", 1,
         "cannot open the scene file \"a\\u000ab\\u001b.json\"", ""},
    };
    for (const Row& row : rows) Check(row);
    // Preferences that were not saved leave the board drawn all the same.
    EXPECT_TRUE(fs::is_regular_file(dir / "unsaved-prefs.png"));
    // The planted links still lead where they did, and the frames are files of their own.
    for (int n = 0; n < 4; ++n) {
        const fs::path frame = dir / "linked" / ("rain_000" + std::to_string(n) + ".png");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(frame))) << frame;
    }
}

// The headless host keeps what the effect hands the system (pages opened,
// questions asked) in files with no name, so a run leaves nothing in the
// temporary folder however it ends: normally, cut short by a reader that
// stopped reading, or killed while it writes into a pipe no one reads.
TEST_F(HostileEnvironment, ARunLeavesNothingInTheTemporaryFolder)
{
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    const std::string tool = std::string(ONDRAVELL_TOOL_PATH) + " ";
    struct Ending {
        const char* what;
        std::string command;  // shell text run with TMPDIR naming the empty folder
        std::string said;     // a text its output holds
    };
    const Ending endings[] = {
        {"about, ended normally", tool + "about", "Name:          Ondravell"},
        {"params, its reader gone after one line", tool + "params | head -1", "{\"index\":1,"},
        {"params, killed while it waits on a full pipe",
         "{ " + tool + "params & echo $! >tool.pid; wait; } | { sleep 1; kill -KILL \"$(cat tool.pid)\"; }; "
         "echo ended",
         "ended"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(fs::is_empty(temporary));
        const std::string script = "cd '" + dir.string() + "' && export TMPDIR='" + temporary.string() + "' && " +
                                   e.command;
        std::string quoted = "'";
        for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const ToolRun run = RunProgram(Within(120, "sh -c"), quoted + "'");
        EXPECT_NE(run.out.find(e.said), std::string::npos) << run.out;
        for (const auto& left : fs::directory_iterator(temporary)) ADD_FAILURE() << "left behind: " << left.path();
        fs::remove_all(temporary);
        fs::create_directories(temporary);
    }
}

// Limits on memory: what cannot be had is said, and the run ends with no
// file half written. The sanitizers reserve terabytes of address space for
// their shadow memory, so an address-space limit cannot be set under them.
TEST_F(HostileEnvironment, MemoryAndThreadsThatCannotBeHadEndTheRunWithAMessage)
{
    if (kSanitized) GTEST_SKIP() << "address-space limits do not mix with the sanitizers' reservations";
    // A scene of 400,000 layers: 15 MB of text, a document of a few hundred.
    nlohmann::json scene = nlohmann::json::parse(Text(dir / "rain.json"));
    for (int i = 0; i < 400000; ++i) scene["layers"].push_back({{"type", "null"}, {"name", "n" + std::to_string(i)}});
    Write(dir / "large.json", scene.dump());
    const Row rows[] = {
        // The document's memory runs out while it is read; it is let go of on the way out.
        {"a scene larger than memory", "ulimit -v 150000;", "check large.json", 1,
         "ondravell: out of memory: the system gave no more for this command", ""},
        // 200 threads of 8 MiB stacks cannot fit in 1 GB of address space.
        {"more frames at once than threads can be had", "ulimit -v 1000000; ulimit -s 8192;",
         "render long.json --jobs 200 --threads 1 --out many", 1, "ondravell render: cannot start 200 frames at once",
         ""},
        // A float frame of 30000 x 2237 pixels needs a gigabyte a copy.
        {"a frame larger than memory", "ulimit -v 1500000;", "render wide.json --frames 0-0 --depth 32 --out wide", 1,
         "ondravell render: frame 0: not enough memory to render it", ""},
    };
    for (const Row& row : rows) Check(row);
    EXPECT_TRUE(!fs::exists(dir / "wide") || fs::is_empty(dir / "wide"));
}

// A limit on processes, which binds every user but root: the tool runs as
// `nobody`, allowed no process beyond itself, so it can start no thread.
// What needed one says what it was for; a frame's iterations go on without
// helpers and say so.
TEST_F(HostileEnvironment, ThreadsThatCannotBeStartedAreNamed)
{
    if (kSanitized) GTEST_SKIP() << "the leak checker needs a thread of its own at exit, which the limit refuses";
    if (geteuid() != 0) GTEST_SKIP() << "running the tool as the user 'nobody' needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user 'nobody' to run the tool under a limit on processes";
    const std::string runner = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                               " --regid=" + std::to_string(nobody->pw_gid) +
                               " --clear-groups prlimit --nproc=1 -- ";
    // The tool and the scene must be within that user's reach; what it writes
    // goes into a folder of its own.
    const fs::path limited = dir / "limited";
    fs::create_directories(limited);
    ASSERT_EQ(::chown(limited.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const ToolRun reach = RunProgram(runner + "sh", "-c 'test -x " ONDRAVELL_TOOL_PATH " && test -r " +
                                                        (dir / "rain.json").string() + " && test -w " +
                                                        limited.string() + "'");
    if (reach.status != 0) GTEST_SKIP() << "the user 'nobody' cannot run the tool on the fixture here: " << reach.out;

    const std::string dropped =
        "ondravell: cannot start a thread to drop a frame's pre-render data: Resource temporarily unavailable";
    const Row rows[] = {
        {"a frame's iterations under a process limit", "",
         "render rain.json --frames 0-0 --jobs 1 --threads 4 --out limited/frames", 0,
         "cannot start a thread for the effect's iterations: Resource temporarily unavailable; 0 of", ""},
        {"handles under a process limit", "", "handles rain.json --out limited/comp.png", 1, dropped, ""},
        {"report under a process limit", "", "report rain.json --out limited/report", 1, dropped, ""},
    };
    for (const Row& row : rows) Check(row, runner);
    EXPECT_TRUE(fs::is_regular_file(limited / "frames" / "rain_0000.png"));
    EXPECT_FALSE(fs::exists(limited / "comp.png"));
}

}  // namespace
