// `ondravell check SCENE`: a scene that loads is summed up; one that does not
// is refused with the place of its fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The tool's output (standard error too) and its exit status.
std::string RunCheck(const std::string& args, int* status)
{
    const ToolRun run = RunTool("check " + args);
    *status = run.status;
    return run.out;
}

TEST(CheckCommand, SumsUpTheExampleScene)
{
    int status = -1;
    const std::string out = RunCheck(std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json", &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {
             "Composition:   Sparks, 320 x 180, 24 fps, 4 s\n",
             "  1. Camera 1 (camera)\n",
             "  4. Spark (image, 3-D)\n",
             "Effect on:     Background\n",
             "Parameters:    10 set\n",
             "     2 Seed: value 4242\n",
             "    29 EMITTERS/Emitter 1/Rate [E1]: 3 keyframes\n",
             "   226 PARTICLES/Particle 1/Texture [P1]/Texture Layer [P1]: layer \"Spark\"\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    }
}

TEST(CheckCommand, NamesTheFaultAndItsPlace)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_check_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "name": "A"}],
             "effect": {"layer": "A", "params": [{"name": "Seed", "value": 30001}]}})",
         "bad.json: at /effect/params/0 (\"Seed\", index 2): value 30001 of \"Seed\" is outside its valid range 0 to "
         "30000"},
        {R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "nmae": "A"}]})",
         "bad.json: at /layers/0/nmae: unknown key \"nmae\""},
        {R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "name": "A"}],
             "effect": {"layer": "A", "params": [{"name": "Seed", "text": "1"}]}})",
         "only arbitrary-data parameters take a \"text\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::ofstream(dir / "bad.json") << c.text;
        int status = -1;
        const std::string out = RunCheck((dir / "bad.json").string(), &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("Composition:"), std::string::npos) << out;
    }
    int status = -1;
    RunCheck("", &status);
    EXPECT_EQ(status, 2);  // no scene named
    fs::remove_all(dir);
}

}  // namespace
