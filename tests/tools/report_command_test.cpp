// `ondravell report`: the report files of a scene, with and without names
// and the frame, and bad arguments or scenes refused with a message. Every
// run ends: with the report's files whole, or with a message and no file
// left half written; and the frame's temporary never goes through a name
// someone else made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_report_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The report files written under `out`, by extension.
    std::map<std::string, fs::path> Files(const fs::path& out)
    {
        std::map<std::string, fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out / "Ondravell Reports", ec)) {
            files[e.path().extension().string()] = e.path();
        }
        return files;
    }
    json ReadJson(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return json::parse(s.str());
    }

    std::string scene = std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json";
    fs::path dir;
};

TEST_F(ReportCommand, WritesTheReportAndItsPage)
{
    const ToolRun run = RunTool("report " + scene + " --out " + (dir / "a").string());
    ASSERT_EQ(run.status, 0) << run.out;
    const auto files = Files(dir / "a");
    ASSERT_EQ(files.size(), 3u) << run.out;
    EXPECT_NE(run.out.find(files.at(".html").string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(files.at(".json").string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(files.at(".png").string()), std::string::npos) << run.out;
    const json r = ReadJson(files.at(".json"));
    EXPECT_EQ(r["options"], json::parse(R"({"frame": "embedded", "names": false})"));
    EXPECT_EQ(r["cpp"]["plugin"]["product"], "Ondravell");
    EXPECT_EQ(r["cpp"]["effect"]["rows"].size(), 778u);
    EXPECT_FALSE(r["comp"].contains("name"));
    EXPECT_NE(run.out.find("Report " + r["id"].get<std::string>()), std::string::npos) << run.out;
}

TEST_F(ReportCommand, NamesAndTheFrameAreTheUsersChoice)
{
    const ToolRun run = RunTool("report " + scene + " --names --no-frame --out " + (dir / "b").string());
    ASSERT_EQ(run.status, 0) << run.out;
    const auto files = Files(dir / "b");
    EXPECT_EQ(files.count(".png"), 0u);
    EXPECT_EQ(run.out.find(".png"), std::string::npos) << run.out;
    const json r = ReadJson(files.at(".json"));
    EXPECT_EQ(r["options"], json::parse(R"({"frame": "left out", "names": true})"));
    EXPECT_TRUE(r["comp"].contains("name"));
    for (const json& l : r["layers"]) EXPECT_TRUE(l.contains("name"));
}

// The scripts take the Documents folder as text: a folder whose path is not
// UTF-8 is refused before the dialog runs, named with the byte escaped, and
// nothing is made.
TEST_F(ReportCommand, AFolderWhosePathIsNotUtf8IsRefused)
{
    const fs::path out = dir / "caf\xE9";  // "café" in Latin-1
    const ToolRun run = RunTool("report " + scene + " --out '" + out.string() + "'");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("the folder \"" + (dir / "caf\\xE9").string() + "\" cannot be the report's Documents "
                           "folder: its path is not UTF-8 text"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("DO_DIALOG"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out));
}

// Runs in the ways a report can go wrong: an output folder that cannot hold
// files, a temporary folder that is not there, a link planted where the
// frame's picture once went, a file size limit that stops the page half
// way. Each ends (within a minute) with the report whole or a message.
TEST_F(ReportCommand, EndsWithTheReportWholeOrAMessage)
{
    const std::string tool = ONDRAVELL_TOOL_PATH;
    const fs::path victim = dir / "victim.txt", tmp = dir / "tmp";
    const std::string victim_text = "a file of the user's own\n";
    std::ofstream(victim) << victim_text;
    fs::create_directories(tmp);
    const std::string in_tmp = "env TMPDIR=" + tmp.string() + " ";

    // A full report's page, to set a file size limit that stops it and no earlier file.
    const ToolRun full = RunTool("report " + scene + " --out " + (dir / "full").string());
    ASSERT_EQ(full.status, 0) << full.out;
    const uintmax_t page_size = fs::file_size(Files(dir / "full").at(".html"));
    const std::string blocks = std::to_string((page_size - 1) / 512);  // sh's ulimit -f counts 512 bytes

    enum class Left {
        Nothing,  // no report folder
        Report,   // the report's files, named in the output
        Whole,    // no page, no temporary, and the JSON file (when there) whole
    };
    struct Case {
        std::string out;      // the --out folder
        std::string command;  // the shell command (OUT: the --out folder)
        int status;
        std::string message;  // in the output
        Left left;
    };
    const std::string report = tool + " report " + scene + " --out OUT";
    std::vector<Case> cases;
    for (const std::string out : {"/proc/self", "/proc", "/proc/self/fd"}) {
        for (const std::string frame : {"", " --no-frame"}) {
            cases.push_back({out, in_tmp + report + frame, 1,
                             "ondravell report: cannot write the report into the folder \"" + out + "\": ",
                             Left::Nothing});
        }
    }
    cases.push_back({(dir / "a").string(), "env TMPDIR=/nonexistent " + report, 0, "Report ", Left::Report});
    cases.push_back({(dir / "b").string(), "env TMPDIR= " + report, 0, "Report ", Left::Report});
    // The old frame temporary was TMPDIR/ondravell-report-frame-PID.png: a
    // link planted there, under the pid of the shell that becomes the tool.
    cases.push_back({(dir / "c").string(),
                     in_tmp + "sh -c 'ln -s " + victim.string() + " " + tmp.string() +
                         "/ondravell-report-frame-$$.png; exec " + report + "'",
                     0, "Report ", Left::Report});
    cases.push_back({(dir / "d").string(),
                     in_tmp + "sh -c 'trap \"\" XFSZ; ulimit -f " + blocks + "; exec " + report + "'", 1,
                     "ondravell report: cannot write \"" + (dir / "d" / "Ondravell Reports" / "Ondravell report ").string(),
                     Left::Whole});

    for (const Case& c : cases) {
        std::string command = c.command;
        command.replace(command.find("OUT"), 3, c.out);
        SCOPED_TRACE(command);
        const ToolRun run = RunProgram(Within(60, command), "");
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        const auto files = Files(c.out);
        switch (c.left) {
        case Left::Nothing:
            EXPECT_TRUE(files.empty());
            break;
        case Left::Report:
            EXPECT_EQ(files.size(), 3u) << run.out;
            for (const auto& [extension, file] : files) EXPECT_NE(run.out.find(file.string()), std::string::npos);
            if (files.count(".json")) {
                EXPECT_EQ(ReadJson(files.at(".json"))["cpp"]["plugin"]["product"], "Ondravell");
            }
            break;
        case Left::Whole:
            EXPECT_NE(run.out.find(".html\": File too large"), std::string::npos) << run.out;
            EXPECT_EQ(files.count(".html"), 0u);
            EXPECT_EQ(files.count(".part"), 0u);
            if (files.count(".json")) {
                EXPECT_EQ(ReadJson(files.at(".json"))["cpp"]["plugin"]["product"], "Ondravell");
            }
            break;
        }
        // The victim as it was; nothing of the run's own left in the temporary folder.
        std::ifstream in(victim, std::ios::binary);
        const std::string victim_now{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(victim_now == victim_text) << "written through a link: " << victim_now.size() << " bytes now";
        for (const auto& e : fs::directory_iterator(tmp)) {
            EXPECT_TRUE(fs::is_symlink(e.symlink_status())) << e.path();
        }
    }
}

// Names from outside (the scene's) are printed with bytes that are not
// UTF-8 escaped, in the report's lines and in a refusal.
TEST_F(ReportCommand, TheScenesNameIsPrintedEscaped)
{
    const std::string tiny = R"("composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "name": "A"}])";
    std::ofstream(dir / "sc\xE9ne.json") << "{" << tiny << R"(, "effect": {"layer": "A"}})";
    std::ofstream(dir / "b\xE9re.json") << "{" << tiny << "}";
    struct Case {
        std::string scene;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"sc\xE9ne.json", 0, "of " + (dir / "sc\\xE9ne.json").string() + "\n"},
        {"b\xE9re.json", 1, (dir / "b\\xE9re.json").string() + " puts the effect on no layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = RunTool("report '" + (dir / c.scene).string() + "' --no-frame --out " + (dir / "e").string());
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\xE9'), std::string::npos) << run.out;
    }
}

TEST_F(ReportCommand, BadArgumentsAndScenesAreRefused)
{
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"report", 2, "no scene"},
        {"report " + scene, 2, "no --out folder"},
        {"report " + scene + " --out", 2, "--out needs a folder"},
        {"report " + scene + " --frame --out x", 2, "unknown option '--frame'"},
        {"report " + scene + " " + scene + " --out x", 2, "more than one scene"},
        {"report " + (dir / "missing.json").string() + " --out " + dir.string(), 1, "missing.json"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

}  // namespace
