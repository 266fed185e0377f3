// The module probe: what `record` writes, and `compare` accepting a recording
// only within its tolerances, since the Windows module's check under Wine
// rests on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// Opening at the end makes tellg the file's size. A file that can't be opened gives an empty
// string, not an error, so a missing file shows up only in what the caller then checks.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// test starts the probe on them. An existing file is replaced whole.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Moves one channel (0 alpha .. 3 blue) of `count` pixels of a raw frame,
// `stride` apart from pixel `first` on, by `delta` (integer channels the other
// way where `delta` would leave their range).
void Nudge(const fs::path& path, int channel, double delta, size_t first, size_t count = 1, size_t stride = 1)
{
    std::string b = ReadBytes(path);
    // A raw frame is one line of text followed directly by the pixels, so the first newline marks
    // where they start.
    const size_t pixels = b.find('\n') + 1;
    // stoi stops at the space after the depth: "ondravell-frame 16 320 180 0 0" gives 16.
    const int depth = std::stoi(b.substr(std::strlen("ondravell-frame ")));
    for (size_t p = first; p < first + count * stride; p += stride) {
        // Four channels a pixel, each 1, 2 or 4 bytes wide: channel 3 of pixel 7 at 16 bits lies
        // (4 * 7 + 3) * 2 = 62 bytes into the pixels.
        const size_t at = pixels + (4 * p + size_t(channel)) * (depth == 32 ? 4 : depth == 16 ? 2 : 1);
        // Turning back at the ends of the range keeps the difference at exactly delta: 255 moved
        // by 1 becomes 254, still one step away, where clamping would leave it unchanged.
        auto moved = [d = int(delta)](int v, int max) { return v + d >= 0 && v + d <= max ? v + d : v - d; };
        if (depth == 8) {
            b[at] = char(moved(uint8_t(b[at]), 255));
        } else if (depth == 16) {
            // Values go through memcpy because the text line before the pixels can leave them at
            // an unaligned address.
            uint16_t v;
            std::memcpy(&v, &b[at], 2);
            v = uint16_t(moved(v, 32768));
            std::memcpy(&b[at], &v, 2);
        } else {
            float v;
            std::memcpy(&v, &b[at], 4);
            v = float(v + delta);
            std::memcpy(&b[at], &v, 4);
        }
    }
    WriteBytes(path, b);
}

// Sets a float channel of pixel `p` to `value` in both recordings.
void SetFloat(const fs::path& a, const fs::path& b, size_t p, int channel, float value)
{
    // Writing both files keeps the recordings equal at this pixel, so a later Nudge on one of them
    // is the only difference. The offset assumes 4-byte channels, so it suits 32-bit frames only.
    for (const fs::path& path : {a, b}) {
        std::string bytes = ReadBytes(path);
        std::memcpy(&bytes[bytes.find('\n') + 1 + (4 * p + size_t(channel)) * 4], &value, 4);
        WriteBytes(path, bytes);
    }
}

// The scene is recorded once for the whole suite, and each test works on two fresh copies of that
// recording, so tests may damage their copies freely.
class Probe : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("ondravell_probe_" + std::to_string(::getpid()));
        fs::remove_all(root);
        const ToolRun run = RunProgram(ONDRAVELL_PROBE_PATH, "record --out " + (root / "recorded").string() + " " +
                                                                 ONDRAVELL_SOURCE_DIR "/tests/render/scenes/confetti.json");
        // The outcome is only stored here; SetUp asserts it, so each test fails with the probe's
        // output when recording failed.
        recorded = run.status == 0;
        record_output = run.out;
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    void SetUp() override
    {
        ASSERT_TRUE(recorded) << record_output;
        Restore();
    }

    // The reference and the other recording, both as recorded.
    void Restore()
    {
        // Clearing the folder first also removes files that a change added, which copying over it
        // would leave behind.
        for (const fs::path& dir : {reference, other}) {
            fs::remove_all(dir);
            fs::copy(root / "recorded", dir);
        }
    }

    ToolRun Compare() const
    {
        return RunProgram(ONDRAVELL_PROBE_PATH, "compare " + reference.string() + " " + other.string());
    }

    static fs::path root;
    static bool recorded;
    static std::string record_output;
    // These are set as each test's fixture is constructed, after SetUpTestSuite has given root its
    // value.
    fs::path reference = root / "reference", other = root / "other";
};

fs::path Probe::root;
bool Probe::recorded = false;
std::string Probe::record_output;

TEST_F(Probe, RecordsAboutParametersAndFramesAtEveryDepth)
{
    EXPECT_NE(ReadBytes(reference / "about.txt").find("Module:        Ondravell\n"), std::string::npos);
    EXPECT_NE(ReadBytes(reference / "params.jsonl").find("{\"index\":1,"), std::string::npos);
    // Confetti runs 48 frames: a quarter, a half and three quarters in.
    for (const char* name : {"confetti_8_0012.raw", "confetti_16_0024.raw", "confetti_32_0036.raw"}) {
        const std::string b = ReadBytes(reference / name);
        // "confetti_" is 9 characters, so the depth is what stands between there and the next
        // underscore: "16" in confetti_16_0024.raw.
        const std::string depth = std::string(name).substr(9, std::string(name).find('_', 9) - 9);
        // That is 230,400 bytes at 8 bits, 460,800 at 16 and 921,600 at 32, with no padding
        // between rows.
        const size_t bytes = 320 * 180 * 4 * (depth == "32" ? 4 : depth == "16" ? 2 : 1);
        EXPECT_EQ(b.substr(0, b.find('\n') + 1), "ondravell-frame " + depth + " 320 180 0 0\n") << name;
        EXPECT_EQ(b.size() - b.find('\n') - 1, bytes) << name;
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(reference)) files += e.is_regular_file() ? 1 : 0;
    // The two texts, and three frames at each of three depths.
    EXPECT_EQ(files, 2u + 9u);
}

TEST_F(Probe, RecordFailsWhenTheModuleDoesNotLoad)
{
    const ToolRun run = RunProgram(ONDRAVELL_PROBE_PATH, "record --module /nonexistent/Ondravell.so --out " +
                                                             (root / "none").string() + " " ONDRAVELL_SOURCE_DIR
                                                             "/tests/render/scenes/confetti.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("cannot load /nonexistent/Ondravell.so"), std::string::npos) << run.out;
}

TEST_F(Probe, CompareHoldsToItsTolerances)
{
    // 57,600 pixels a frame: 576 of them is 1 %.
    struct Case {
        const char* what;
        std::function<void()> change;
        int status;
    };
    const fs::path& o = other;
    const fs::path& r = reference;
    const Case cases[] = {
        {"unchanged", [] {}, 0},
        {"Windows line ends in the texts",
         [&] {
             // Each newline becomes a carriage return and newline, as a recording made on Windows
             // may hold them; compare must still accept it.
             for (const char* name : {"about.txt", "params.jsonl"}) {
                 std::string t = ReadBytes(o / name), crlf;
                 for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                 WriteBytes(o / name, crlf);
             }
         },
         0},
        {"a parameter differs",
         [&] {
             std::string t = ReadBytes(o / "params.jsonl");
             // The 8 skips the key and its colon, so the first digit of the first flags value is
             // overwritten and the line keeps its length.
             t[t.find("\"flags\":") + 8] = '7';
             WriteBytes(o / "params.jsonl", t);
         },
         1},
        {"the About text differs", [&] { WriteBytes(o / "about.txt", ReadBytes(o / "about.txt") + "x"); }, 1},
        {"one step at 8 bits", [&] { Nudge(o / "confetti_8_0024.raw", 1, 1, 100); }, 0},
        {"two steps at 8 bits", [&] { Nudge(o / "confetti_8_0024.raw", 1, 2, 100); }, 1},
        {"one step at 16 bits in alpha", [&] { Nudge(o / "confetti_16_0024.raw", 0, -1, 7); }, 0},
        {"two steps at 16 bits", [&] { Nudge(o / "confetti_16_0024.raw", 3, 2, 7); }, 1},
        {"1 % of the pixels one step apart", [&] { Nudge(o / "confetti_8_0012.raw", 2, 1, 0, 576, 100); }, 0},
        {"more than 1 % of the pixels one step apart", [&] { Nudge(o / "confetti_8_0012.raw", 2, 1, 0, 577, 99); }, 1},
        {"float within 1e-4", [&] { Nudge(o / "confetti_32_0024.raw", 1, 0.9e-4, 5); }, 0},
        {"float beyond 1e-4", [&] { Nudge(o / "confetti_32_0024.raw", 1, 1.2e-4, 5); }, 1},
        {"float above 1 within 1e-4 of the value",
         [&] {
             // At 20 the allowance is 20 * 1e-4 = 2e-3, so the 1.5e-3 nudge passes although it is
             // well beyond 1e-4 itself.
             SetFloat(r / "confetti_32_0024.raw", o / "confetti_32_0024.raw", 9, 1, 20.0f);
             Nudge(o / "confetti_32_0024.raw", 1, 1.5e-3, 9);
         },
         0},
        {"a frame missing", [&] { fs::remove(o / "confetti_16_0036.raw"); }, 1},
        {"a frame too many", [&] { fs::copy(o / "confetti_16_0036.raw", o / "confetti_16_0037.raw"); }, 1},
        {"a frame of another size",
         [&] {
             // 180 x 320 has as many pixels as 320 x 180, so the data keeps its length and only
             // the header tells the frames apart.
             const std::string b = ReadBytes(o / "confetti_8_0036.raw");
             WriteBytes(o / "confetti_8_0036.raw", "ondravell-frame 8 180 320 0 0" + b.substr(b.find('\n')));
         },
         1},
        {"a frame cut short",
         [&] {
             const std::string b = ReadBytes(o / "confetti_8_0036.raw");
             // Four bytes are one 8-bit pixel; the header still declares the full size.
             WriteBytes(o / "confetti_8_0036.raw", b.substr(0, b.size() - 4));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from equal copies, so its status comes from its own change alone and
        // not from an earlier one.
        Restore();
        c.change();
        const ToolRun run = Compare();
        EXPECT_EQ(run.status, c.status) << run.out;
    }
}

TEST_F(Probe, CompareRefusesAnEmptyReference)
{
    // No test creates this folder. With nothing to compare against, compare must fail rather than
    // report agreement.
    const ToolRun run = RunProgram(ONDRAVELL_PROBE_PATH, "compare " + (root / "empty").string() + " " + other.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("holds no recording"), std::string::npos) << run.out;
}

}  // namespace
