// `ondravell check SCENE`: a scene that loads is summed up; one that does not
// is refused with the place of its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>

#include "run_tool.h"
#include "tests/project/png_bytes.h"
#include "tests/sanitized.h"

namespace {

namespace fs = std::filesystem;

// The tool's output (standard error too) and its exit status.
std::string RunCheck(const std::string& args, int* status)
{
    // Empty arguments run the command with no scene, which is how the missing scene is tested
    // below.
    const ToolRun run = RunTool("check " + args);
    *status = run.status;
    return run.out;
}

TEST(CheckCommand, SumsUpTheExampleScene)
{
    // Starts at -1, so a status that was never set cannot pass for success.
    int status = -1;
    const std::string out = RunCheck(std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json", &status);
    EXPECT_EQ(status, 0) << out;
    // Parameter lines start with the index, right-aligned in six columns, followed by the group
    // path and the name, so the spaces are part of what is tested.
    for (const char* line : {
             "Composition:   Sparks, 1920 x 1080, 24 fps, 4 s\n",
             "  1. Camera 1 (camera)\n",
             "  4. Spark (image, 3-D)\n",
             "Effect on:     Background\n",
             "Parameters:    11 set\n",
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
    // The value 30001 lies just one above the range of "Seed", so the test sits right at the
    // limit.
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
        // The temporary stream replaces the previous case's text and closes at the end of the
        // statement, so the tool reads a complete file.
        std::ofstream(dir / "bad.json") << c.text;
        int status = -1;
        const std::string out = RunCheck((dir / "bad.json").string(), &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A refused scene must not be summed up even in part; this is the label of a line in the
        // summary.
        EXPECT_EQ(out.find("Composition:"), std::string::npos) << out;
    }
    int status = -1;
    RunCheck("", &status);
    EXPECT_EQ(status, 2);  // no scene named
    fs::remove_all(dir);
}

// Input a user can easily write or receive ends with one clear message naming
// the file and the place, and exit status 1: never an abort, a wrong result
// or a long wait.
TEST(CheckCommand, MalformedScenesAndImagesEndWithAMessage)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_malformed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Written without the outer braces, so that a case can close the document at once or add an
    // "effect" first. It is 86 characters long; with its two braces the document ends at column
    // 88, which is why a NUL byte right after it is reported at column 89.
    const std::string solid = R"("composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "name": "A"}])";
    const std::string good_png = PngFile(8, 8);
    // Binary mode and std::string keep NUL bytes and PNG data exactly as given.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    // The header claims 100000 x 100000 pixels, with only four bytes of data behind it. The size
    // must be refused from the header, before memory is taken for the pixels or the poor data is
    // noticed.
    write("huge.png", PngSignature() + PngHeaderChunk(100000, 100000) + PngDataChunk(std::string(4, '\0')) +
                          PngChunk("IEND", ""));
    // A PNG ends with a 12-byte IEND chunk, so cutting 20 bytes removes that and the last 8 bytes
    // before it.
    write("cut.png", good_png.substr(0, good_png.size() - 20));
    // A good picture under the name that stands before the NUL byte in the cases below. If the
    // name were cut there, this file would load and the scene would wrongly pass.
    write("img.png", good_png);
    auto image_scene = [&](const std::string& file) {
        return R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "image", "name": "I", "file": ")" +
               file + R"("}], "effect": {"layer": "I"}})";
    };
    struct Case {
        // A std::string and not a C string, because some texts hold a real NUL byte that would end
        // a C string early.
        std::string text;  // the scene file's text
        std::string message;
    };
    // For the duration case, 60 s at a time scale of 100000000 makes 6000000000 units, beyond the
    // 2147483647 that a signed 32-bit value can hold.
    const Case cases[] = {
        {R"({"composition": {"width": 1e400, "height": 64}})", "at /composition/width: the number 1e400 is too large"},
        {R"({"composition": {"width": 64, "height": 64, "height": 32}})",
         "at /composition/height: the key \"height\" is given twice"},
        {R"({"composition": {"width": true, "height": 64}})", "at /composition/width: expected a number"},
        {R"({"composition": {"width": 64,, "height": 64}})",
         "bad.json: malformed JSON at line 1, column 30: unexpected ','; expected string literal\n"},
        {image_scene("huge.png"), "huge.png\" is 100000 x 100000 pixels; layer images may have at most"},
        {image_scene("cut.png"), "cut.png\" is a damaged PNG file: "},
        {image_scene("."), "at /layers/0/file: the image file"},
        // A NUL byte would end the name where the system reads it: another
        // file. Messages quote such a text whole, the byte escaped.
        {image_scene("img.png\\u0000.txt"),
         "at /layers/0/file: the file name \"img.png\\u0000.txt\" holds a NUL byte, which no file name can\n"},
        {R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "sequence", "name": "S",
             "files": "img.png\u0000#", "count": 1}], "effect": {"layer": "S"}})",
         "at /layers/0/files: the file name \"img.png\\u0000#\" holds a NUL byte"},
        {"{" + solid + R"(, "effect": {"layer": "A\u0000B"}})", "at /effect/layer: no layer is named \"A\\u0000B\"\n"},
        // Nothing may follow the document, a NUL byte neither.
        {"{" + solid + "}" + std::string(1, '\0') + "garbage",
         "malformed JSON at line 1, column 89: a NUL byte; expected end of input\n"},
        {"{" + solid + "}\n" + std::string(1, '\0') + "{" + solid + "}",
         "malformed JSON at line 2, column 1: a NUL byte; expected end of input\n"},
        {"{" + solid + "} {}", "malformed JSON at line 1, column 90: unexpected '{'; expected end of input\n"},
        {R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "camera", "name": "C"}],
             "effect": {"layer": "C"}})",
         "at /effect/layer: the effect needs a layer with pixels (a solid, an image, a sequence or a precomp); \"C\" is a camera layer"},
        {R"({"composition": {"width": 64, "height": 64, "time_scale": 100000000, "frame_duration": 1000000,
             "duration": 60}})",
         "at /composition/duration: the time 60 s does not fit the host's 32-bit time values"},
        {"{" + solid + R"(, "effect": {"layer": "A", "params": [{"name": "Rate", "value": 10}]}})",
         "no parameter is named \"Rate\"; the nearest declared names:\n  EMITTERS/Emitter 1/Rate [E1]\n"},
        {"{" + solid + R"(, "effect": {"layer": "A", "params": [{"name": "Seed", "value": true}]}})",
         "only checkboxes take true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write("bad.json", c.text);
        int status = -1;
        const std::string out = RunCheck((dir / "bad.json").string(), &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix.
        EXPECT_EQ(out.rfind("ondravell: ", 0), 0u) << out;  // our message alone: nothing from a library first
        // The C++ runtime prints this word when an exception is not caught.
        EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
    }
    int status = -1;
    // A folder can be opened by name like a file, so it needs a message of its own.
    const std::string out = RunCheck(dir.string(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("is a folder"), std::string::npos) << out;

    // A solid as large as a composition may be costs nothing to check.
    write("big.json", R"({"composition": {"width": 30000, "height": 30000},
        "layers": [{"type": "solid", "name": "Big", "width": 30000, "height": 30000}], "effect": {"layer": "Big"}})");
    // The layer has 900 million pixels, so a check that built them would take gigabytes.
    const std::string big = RunCheck((dir / "big.json").string(), &status);
    EXPECT_EQ(status, 0) << big;
    EXPECT_NE(big.find("Big (solid)"), std::string::npos) << big;
    fs::remove_all(dir);
}

// A file of 20 MB of opening brackets is refused at the bracket that goes too
// deep, within a 400 MB address space: the parser stops there, without
// building the document of 20 million levels (which would take about 120
// times the file's size).
TEST(CheckCommand, DeepNestingIsRefusedWithoutBuildingTheDocument)
{
    if (kSanitized) GTEST_SKIP() << "an address-space limit leaves no room for the sanitizers' own reservations";
    const fs::path dir = fs::temp_directory_path() / ("ondravell_deep_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 20 x 1024 x 1024, that is 20971520 bytes.
    const size_t bytes = size_t(20) << 20;
    const struct {
        const char* what;
        std::string open;  // one level's text, repeated to fill the file
        // The refusal comes at the 257th opening bracket. With one character a level that is
        // column 257; with the six characters of an object level, 256 x 6 = 1536 come before it,
        // so column 1537.
        const char* message;
    } cases[] = {
        {"arrays", "[", "deep.json: at line 1, column 257: the document nests deeper than 256 levels\n"},
        {"objects", R"({"a": )", "deep.json: at line 1, column 1537: the document nests deeper than 256 levels\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "deep.json";
        {
            // Lives in a block of its own, so the 20 MB are freed before the tool starts.
            std::string text;
            text.reserve(bytes);
            while (text.size() + c.open.size() <= bytes) text += c.open;
            std::ofstream(file, std::ios::binary) << text;
        }
        const std::string command = std::string(ONDRAVELL_TOOL_PATH) + " check " + file.string();
        // The limit is in units of 1024 bytes and binds the shell, and exec lets the tool take the
        // shell's place under it. The command stands unquoted inside single quotes, so its paths
        // must hold no spaces or quotes.
        const ToolRun run = RunProgram("sh -c 'ulimit -v 400000; exec " + command + "'", "");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("terminate"), std::string::npos) << run.out;
    }
    fs::remove_all(dir);
}

// Every valid range `ondravell params` prints is accepted at both ends.
TEST(CheckCommand, EveryPrintedBoundIsAccepted)
{
    // Each line of this output is parsed as a JSON object of its own, so no other text may be
    // mixed in.
    const ToolRun params = RunTool("params", false);
    ASSERT_EQ(params.status, 0);
    nlohmann::json at_min = nlohmann::json::array(), at_max = nlohmann::json::array();
    std::istringstream lines(params.out);
    std::string line;
    while (std::getline(lines, line)) {
        const nlohmann::json p = nlohmann::json::parse(line);
        // Parameters without a range have no ends to try.
        if (!p.contains("valid_min")) continue;
        // The printed text, as a user copies it into a scene.
        at_min.push_back({{"index", p["index"]}, {"value", nlohmann::json::parse(p["valid_min"].dump())}});
        at_max.push_back({{"index", p["index"]}, {"value", nlohmann::json::parse(p["valid_max"].dump())}});
    }
    // Without this, output that lists no ranges would leave both scenes empty and the test would
    // pass having tried nothing.
    ASSERT_GT(at_min.size(), 100u);
    const fs::path dir = fs::temp_directory_path() / ("ondravell_bounds_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // One scene holds all the lower ends and the other all the upper ends, so two runs of the tool
    // cover every range.
    for (const nlohmann::json* values : {&at_min, &at_max}) {
        // The library reads a list of pairs that start with a string as an object, so the layer
        // takes one more pair of braces to become an array of one.
        const nlohmann::json scene = {
            {"composition", {{"width", 64}, {"height", 64}}},
            {"layers", {{{"type", "solid"}, {"name", "A"}}}},
            {"effect", {{"layer", "A"}, {"params", *values}}},
        };
        std::ofstream(dir / "bounds.json") << scene.dump();
        int status = -1;
        const std::string out = RunCheck((dir / "bounds.json").string(), &status);
        // The message is cut to 2000 characters because the summary has a line for each of more
        // than a hundred parameters.
        EXPECT_EQ(status, 0) << out.substr(0, 2000);
        // The count must match too, which shows that no entry was silently dropped.
        EXPECT_NE(out.find("Parameters:    " + std::to_string(values->size()) + " set"), std::string::npos);
    }
    fs::remove_all(dir);
}

}  // namespace

