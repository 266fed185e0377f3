// `ondravell render`: frames written with the scene's name and the frame
// number, at the layer's size and the asked depth, the same files on any
// number of threads, and bad arguments or scenes refused with a message.
#include <gtest/gtest.h>

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "headless/image_io.h"
#include "headless/scene_host.h"
#include "headless/world.h"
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
    // The examples' 320 x 180 copies: the same scenes at a size the sanitizer run renders quickly.
    std::string SmallExample(const char* name)
    {
        return std::string(ONDRAVELL_SOURCE_DIR) + "/tests/render/scenes/" + name;
    }

    // A copy of a small example lasting `seconds`: frames enough to stop a run part way.
    std::string LongScene(const char* name, double seconds)
    {
        std::ifstream in(SmallExample(name));
        nlohmann::json scene = nlohmann::json::parse(in);
        scene["composition"]["duration"] = seconds;
        const fs::path path = dir / ("long_" + std::string(name));
        std::ofstream(path) << scene.dump();
        return path.string();
    }

    // Waits (at most a minute) until `folder` holds a file under a frame's final name.
    static bool WaitForAFrame(const fs::path& folder)
    {
        for (int i = 0; i < 6000; ++i) {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->path().extension() == ".png") return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::string FileText(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

TEST_F(RenderCommand, TheDefaultShotBecomesNumberedPngFiles)
{
    int status = -1;
    const std::string out = RunRender("--frames 3-4 --jobs 2 --out " + (dir / "a").string(), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(the default shot)"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;  // not a terminal: no line rewritten in place
    EXPECT_NE(out.find("Rendered 2 frames"), std::string::npos) << out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "a")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"default_0003.png", "default_0004.png"}));
    const PngHeader h = ReadPngHeader(dir / "a" / "default_0004.png");
    EXPECT_EQ(h.width, 1920u);
    EXPECT_EQ(h.height, 1080u);
    EXPECT_EQ(h.depth, 8u);

    // One thread writes the same files.
    const std::string again = RunRender("--frames 3-4 --jobs 1 --out " + (dir / "b").string(), &status);
    ASSERT_EQ(status, 0) << again;
    for (const std::string& name : names) EXPECT_EQ(FileBytes(dir / "a" / name), FileBytes(dir / "b" / name)) << name;
}

TEST_F(RenderCommand, DepthsAndThreadCountsGiveTheSameFrames)
{
    int status = -1;
    const std::string scene = SmallExample("rain.json");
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
        {"\"\"" + out, 2, "the scene's name is empty"},  // not the default shot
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

// A scene named as long as the folder takes a frame's name renders: the
// frame is written under a short temporary name, not the final one with a
// suffix, and nothing but the frames is left.
TEST_F(RenderCommand, AFrameNameAsLongAsTheFolderTakesIsWritten)
{
    const std::string stem(240, 'r');  // the frame's name: 249 bytes of the 255 a name may have
    fs::copy_file(SmallExample("rain.json"), dir / (stem + ".json"));
    int status = -1;
    const std::string out =
        RunRender((dir / (stem + ".json")).string() + " --frames 0-1 --out " + (dir / "long").string(), &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "long")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{stem + "_0000.png", stem + "_0001.png"}));
}

// SIGINT (Ctrl-C) and SIGTERM stop a run part way: the tool says so, exits
// with 128 + the signal, and the folder holds only whole frames under their
// final names, no temporary file.
TEST_F(RenderCommand, ASignalStopsTheRunLeavingOnlyWholeFrames)
{
    const std::string scene = LongScene("rain.json", 100);  // 2400 frames
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path out = dir / ("stopped_" + std::to_string(signal));
        const fs::path log = dir / "log.txt";
        const pid_t pid = StartTool({"render", scene, "--jobs", "2", "--threads", "1", "--out", out.string()},
                                    log.string());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForAFrame(out));
        ::kill(pid, signal);
        EXPECT_EQ(WaitTool(pid), 128 + signal);
        const std::string said = FileText(log);
        EXPECT_NE(said.find(signal == SIGINT ? "stopped by SIGINT (Ctrl-C) after " : "stopped by SIGTERM after "),
                  std::string::npos)
            << said;
        int frames = 0;
        for (const auto& e : fs::directory_iterator(out)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind("long_rain_", 0), 0u) << name;
            ASSERT_EQ(e.path().extension(), ".png") << name;
            headless::Picture picture;
            std::string error;
            EXPECT_TRUE(headless::ReadPng(e.path().string(), &picture, &error)) << name << ": " << error;
            ++frames;
        }
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, 2400);
    }
}

// The thread budget: --jobs frames at once, --threads threads each, never
// more threads in the process than the two multiplied; what is not given is
// taken from the cores the process may run on (its affinity).
TEST_F(RenderCommand, JobsAndThreadsBoundTheThreadsRun)
{
    const std::string scene = LongScene("rain.json", 100);
    const fs::path out = dir / "budget";
    const fs::path log = dir / "log.txt";
    const pid_t pid =
        StartTool({"render", scene, "--jobs", "2", "--threads", "3", "--out", out.string()}, log.string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForAFrame(out));
    size_t most = 0;
    for (int i = 0; i < 50; ++i) {
        std::error_code ec;
        size_t tasks = 0;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
             it.increment(ec)) {
            ++tasks;
        }
        most = std::max(most, tasks);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGTERM);
    WaitTool(pid);
    EXPECT_NE(FileText(log).find("2 frames at once on 3 threads each"), std::string::npos) << FileText(log);
    EXPECT_LE(most, 6u);
    EXPECT_GT(most, 2u);  // the frames' own pools are there

    // On two cores: the frames at once take them, or one frame takes both.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "fewer than two cores";
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const ToolRun both = RunTool("render " + SmallExample("rain.json") + " --frames 0-3 --out " + (dir / "a").string());
    const ToolRun one = RunTool("render " + SmallExample("rain.json") + " --frames 0-3 --jobs 1 --out " +
                                (dir / "b").string());
    const ToolRun threads = RunTool("render " + SmallExample("rain.json") + " --frames 0-3 --threads 2 --out " +
                                    (dir / "c").string());
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_NE(both.out.find("2 frames at once on 1 thread each"), std::string::npos) << both.out;
    EXPECT_NE(one.out.find("1 frame at once on 2 threads each"), std::string::npos) << one.out;
    EXPECT_NE(threads.out.find("1 frame at once on 2 threads each"), std::string::npos) << threads.out;
}

// The R, G, B, A planes of an EXR file through OpenEXR's own reader.
struct ExrPlanes {
    int width = 0, height = 0;
    std::vector<float> planes[4];
};
ExrPlanes ReadExrPlanes(const fs::path& path)
{
    Imf::InputFile file(path.string().c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    ExrPlanes e;
    e.width = dw.max.x - dw.min.x + 1;
    e.height = dw.max.y - dw.min.y + 1;
    Imf::FrameBuffer fb;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int k = 0; k < 4; ++k) {
        e.planes[k].assign(size_t(e.width) * size_t(e.height), -1.0f);
        fb.insert(names[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(e.planes[k].data()), sizeof(float),
                                       sizeof(float) * size_t(e.width)));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return e;
}

// 32-bit frames go to OpenEXR with colour multiplied by alpha, as the format
// has it: read back through OpenEXR's own reader, every pixel of a
// transparent render is the host's straight colour times its alpha, and an
// opaque render is the straight colour unchanged.
TEST_F(RenderCommand, ExrFramesHoldPremultipliedColour)
{
    std::ifstream in(SmallExample("default.json"));
    const nlohmann::json shot = nlohmann::json::parse(in);
    struct Case {
        const char* name;
        int background;  // the "Background" popup: 2 Black, 3 Transparent
        bool opaque;
    };
    for (const Case& c : {Case{"transparent", 3, false}, Case{"black", 2, true}}) {
        SCOPED_TRACE(c.name);
        nlohmann::json scene = shot;
        scene["effect"]["params"].push_back({{"name", "Background"}, {"value", c.background}});
        const fs::path path = dir / (std::string(c.name) + ".json");
        std::ofstream(path) << scene.dump();
        int status = -1;
        const std::string out = RunRender(path.string() + " --frames 10 --depth 32 --out " + (dir / c.name).string(), &status);
        ASSERT_EQ(status, 0) << out;
        const ExrPlanes exr = ReadExrPlanes(dir / c.name / (std::string(c.name) + "_0010.exr"));

        // The straight colour: the same frame rendered by the host in this process.
        headless::Host host;
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        ASSERT_TRUE(headless::LoadScene(host, path.string(), nullptr, &error)) << error;
        headless::FrameRequest request;
        request.frame = 10;
        request.depth = 32;
        const headless::FrameResult r = host.RenderSmart(request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        const PF_EffectWorld& straight = r.output->def;
        ASSERT_EQ(exr.width, 320);
        ASSERT_EQ(exr.height, 180);

        int partly_transparent = 0, mismatches = 0;
        for (int y = 0; y < exr.height; ++y) {
            for (int x = 0; x < exr.width; ++x) {
                const int sx = x - straight.origin_x, sy = y - straight.origin_y;
                const bool inside = sx >= 0 && sy >= 0 && sx < straight.width && sy < straight.height;
                const PF_PixelFloat s = inside ? headless::ReadPixel(straight, sx, sy) : PF_PixelFloat{0, 0, 0, 0};
                const size_t i = size_t(y) * size_t(exr.width) + size_t(x);
                const float want[4] = {s.red * s.alpha, s.green * s.alpha, s.blue * s.alpha, s.alpha};
                for (int k = 0; k < 4; ++k) mismatches += exr.planes[k][i] != want[k];
                if (c.opaque) mismatches += s.alpha != 1.0f || exr.planes[0][i] != s.red;
                partly_transparent += s.alpha > 0 && s.alpha < 1;
            }
        }
        EXPECT_EQ(mismatches, 0);
        if (c.opaque) EXPECT_EQ(partly_transparent, 0);
        else EXPECT_GT(partly_transparent, 100);
    }
}

}  // namespace
