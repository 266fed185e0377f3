// `ondravell render`: frames written with the scene's name and the frame
// number, at the layer's size and the asked depth, the same files on any
// number of threads, and bad arguments or scenes refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "headless/image_io.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The tool's output (standard error too) and its exit status.
std::string RunRender(const std::string& args, int* status)
{
    const ToolRun run = RunTool("render " + args);
    *status = run.status;
    return run.out;
}

std::vector<char> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Width, height and bit depth from a PNG's header chunk.
struct PngHeader {
    unsigned width = 0, height = 0, depth = 0;
};
PngHeader ReadPngHeader(const fs::path& path)
{
    const std::vector<char> b = FileBytes(path);
    PngHeader h;
    if (b.size() < 25) return h;
    auto be32 = [&](size_t at) {
        return (unsigned(uint8_t(b[at])) << 24) | (unsigned(uint8_t(b[at + 1])) << 16) |
               (unsigned(uint8_t(b[at + 2])) << 8) | unsigned(uint8_t(b[at + 3]));
    };
    h.width = be32(16);
    h.height = be32(20);
    h.depth = unsigned(uint8_t(b[24]));
    return h;
}

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_render_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Example(const char* name) { return std::string(ONDRAVELL_SOURCE_DIR) + "/examples/" + name; }

    fs::path dir;
};

TEST_F(RenderCommand, TheDefaultShotBecomesNumberedPngFiles)
{
    int status = -1;
    const std::string out = RunRender("--frames 3-6 --jobs 3 --out " + (dir / "a").string(), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(the default shot)"), std::string::npos) << out;
    EXPECT_NE(out.find("4/4 frames"), std::string::npos) << out;
    EXPECT_NE(out.find("Rendered 4 frames"), std::string::npos) << out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "a")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"default_0003.png", "default_0004.png", "default_0005.png",
                                               "default_0006.png"}));
    const PngHeader h = ReadPngHeader(dir / "a" / "default_0004.png");
    EXPECT_EQ(h.width, 320u);
    EXPECT_EQ(h.height, 180u);
    EXPECT_EQ(h.depth, 8u);

    // One thread writes the same files.
    const std::string again = RunRender("--frames 3-6 --jobs 1 --out " + (dir / "b").string(), &status);
    ASSERT_EQ(status, 0) << again;
    for (const std::string& name : names) EXPECT_EQ(FileBytes(dir / "a" / name), FileBytes(dir / "b" / name)) << name;
}

TEST_F(RenderCommand, DepthsAndThreadCountsGiveTheSameFrames)
{
    int status = -1;
    const std::string scene = Example("rain.json");
    std::string out = RunRender(scene + " --frames 0-2 --depth 16 --jobs 1 --out " + (dir / "one").string(), &status);
    ASSERT_EQ(status, 0) << out;
    out = RunRender(scene + " --frames 0-2 --depth 16 --jobs 4 --out " + (dir / "four").string(), &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* name : {"rain_0000.png", "rain_0001.png", "rain_0002.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadPngHeader(dir / "one" / name).depth, 16u);
        EXPECT_EQ(FileBytes(dir / "one" / name), FileBytes(dir / "four" / name));
    }

    out = RunRender(scene + " --frames 7 --depth 32 --out " + (dir / "float").string(), &status);
    ASSERT_EQ(status, 0) << out;
    A_long w = 0, h = 0;
    std::vector<PF_PixelFloat> pixels;
    std::string error;
    ASSERT_TRUE(headless::ReadExr((dir / "float" / "rain_0007.exr").string(), &w, &h, &pixels, &error)) << error;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "float"), fs::directory_iterator()), 1);
}

TEST_F(RenderCommand, BadArgumentsAndScenesAreRefused)
{
    std::ofstream(dir / "bad.json") << R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "solid", "nmae": "A"}]})";
    std::ofstream(dir / "bare.json") << R"({"composition": {"width": 64, "height": 64}, "layers": [{"type": "solid"}]})";
    // The longest composition at this time scale: its last frame starts at 2147471999, just within 32 bits.
    std::ofstream(dir / "edge.json") << R"({"composition": {"width": 64, "height": 64, "time_scale": 24855,
        "frame_duration": 1, "duration": 86400}, "layers": [{"type": "solid", "name": "A"}], "effect": {"layer": "A"}})";
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const std::string out = " --out " + (dir / "x").string();
    const Case cases[] = {
        {"--depth 12" + out, 2, "bad depth '12'"},
        {"--depth" + out, 2, "--depth needs 8, 16 or 32"},
        {"--frames 5-2" + out, 2, "bad frame range '5-2'"},
        {"--frames x" + out, 2, "bad frame range 'x'"},
        {"--frames 0-999" + out, 2, "outside the composition's frames 0-47"},
        {"--frames 4294967296" + out, 2, "frames 4294967296-4294967296 are outside the composition's frames 0-47"},
        {"--frames 99999999999999999999" + out, 2, "bad frame range '99999999999999999999'"},
        {(dir / "edge.json").string() + " --frames 2147472000" + out, 2, "outside the composition's frames 0-2147471999"},
        {"--jobs 0" + out, 2, "bad job count '0'"},
        {"--jobs many" + out, 2, "bad job count 'many'"},
        {"--sharpen" + out, 2, "unknown option '--sharpen'"},
        {"a.json b.json" + out, 2, "more than one scene"},
        {"--out", 2, "--out needs a folder"},
        {(dir / "missing.json").string() + out, 1, "cannot open the scene file"},
        {(dir / "bad.json").string() + out, 1, "unknown key \"nmae\""},
        {(dir / "bare.json").string() + out, 1, "puts the effect on no layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        const std::string text = RunRender(c.args, &status);
        EXPECT_EQ(status, c.status) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(dir / "x"));  // nothing written for a refused run
}

}  // namespace
