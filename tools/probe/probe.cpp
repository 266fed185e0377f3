// ondravell_probe: drives an effect module through the host's calls and
// writes what it saw, so that two builds of the module can be compared (the
// Windows module under Wine against the Linux module). It reads and writes no
// image files, so it builds where the headless host has no PNG or OpenEXR.
//
//   ondravell_probe record [--module PATH] --out DIR SCENE...
//       DIR/about.txt       registration values and About text, as `ondravell about`
//       DIR/params.jsonl    the declared parameters, as `ondravell params`
//       DIR/<scene>_<depth>_<frame>.raw
//                           frames a quarter, a half and three quarters into each
//                           scene, at 8, 16 and 32 bits, through the smart-render protocol
//   ondravell_probe compare REFERENCE DIR
//       exit status 0 when DIR holds the same files as REFERENCE: the texts equal
//       but for line ends, every frame of the same size with each channel within
//       one step (8 and 16 bits) or 1e-4 (float, relative above 1), and at most
//       1 % of a frame's pixels different at all; 1 otherwise
//
// A raw frame is one text line, "ondravell-frame DEPTH WIDTH HEIGHT ORIGIN_X
// ORIGIN_Y", then the output world's pixels row by row without padding, each
// pixel alpha, red, green, blue as 8 or 16-bit integers or 32-bit floats, in
// the machine's byte order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless/host.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tools/module_info.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: ondravell_probe record [--module PATH] --out DIR SCENE...\n"
    "       ondravell_probe compare REFERENCE DIR\n";

const int kDepths[] = {8, 16, 32};

// --- record -------------------------------------------------------------------

// Writes what `print` tells of the module into a file opened in text mode, as
// the tool prints to its console (line ends are the system's).
bool WriteText(const fs::path& path, int (*print)(FILE*, const std::string&), const std::string& module)
{
    FILE* f = std::fopen(path.string().c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "ondravell_probe: cannot write %s\n", path.generic_string().c_str());
        return false;
    }
    const int status = print(f, module);
    const bool closed = std::fclose(f) == 0;
    return status == 0 && closed;
}

int PrintAboutOf(FILE* out, const std::string& module)
{
    // Named by its stem, so that Ondravell.aex and Ondravell.so print alike.
    return PrintAbout(out, module, fs::path(module).stem().string());
}

bool WriteFrame(const fs::path& path, const PF_EffectWorld* world, int depth)
{
    std::ofstream f(path, std::ios::binary);
    const A_long width = world ? world->width : 0, height = world ? world->height : 0;
    f << "ondravell-frame " << depth << ' ' << width << ' ' << height << ' ' << (world ? world->origin_x : 0) << ' '
      << (world ? world->origin_y : 0) << '\n';
    const size_t row = size_t(width) * size_t(headless::BytesPerPixel(depth));
    for (A_long y = 0; y < height; ++y) {
        f.write(static_cast<const char*>(world->data) + size_t(y) * size_t(world->rowbytes), std::streamsize(row));
    }
    if (!f) std::fprintf(stderr, "ondravell_probe: cannot write %s\n", path.generic_string().c_str());
    return bool(f);
}

// Renders the scene's probe frames at every depth into `out`.
bool RecordScene(const std::string& module, const std::string& scene, const fs::path& out)
{
    headless::Host host;
    if (!LoadAndRegister(module, &host)) return false;
    headless::SceneSummary summary;
    std::string error;
    if (!headless::LoadScene(host, scene, &summary, &error)) {
        std::fprintf(stderr, "ondravell_probe: %s\n", error.c_str());
        return false;
    }
    const double fps = summary.frame_duration > 0 ? double(summary.time_scale) / double(summary.frame_duration) : 0;
    const long count = std::max(1L, long(std::lround(summary.duration * fps)));
    std::vector<headless::FrameRequest> requests;
    for (int depth : kDepths) {
        for (long quarter = 1; quarter <= 3; ++quarter) {
            headless::FrameRequest r;
            r.frame = A_long(count * quarter / 4);
            r.depth = depth;
            requests.push_back(r);
        }
    }
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const std::vector<headless::FrameResult> results = host.RenderSmartFrames(requests, threads);
    const std::string stem = fs::path(scene).stem().string();
    for (size_t k = 0; k < results.size(); ++k) {
        const headless::FrameRequest& q = requests[k];
        if (results[k].err != PF_Err_NONE || !results[k].rendered) {
            std::fprintf(stderr, "ondravell_probe: %s frame %d at %d bits failed with error %d\n", scene.c_str(),
                         int(q.frame), q.depth, int(results[k].err));
            return false;
        }
        char name[64];
        std::snprintf(name, sizeof name, "_%d_%04d.raw", q.depth, int(q.frame));
        const headless::World* output = results[k].output.get();
        if (!WriteFrame(out / (stem + name), output ? &output->def : nullptr, q.depth)) return false;
    }
    return true;
}

int Record(int argc, char** argv)
{
    std::string module = headless::DefaultModulePath(), out;
    std::vector<std::string> scenes;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc && !*argv[i + 1]) {
            std::fprintf(stderr, "ondravell_probe: --module needs a path\n%s", kUsage);
            return 2;
        }
        if ((arg == "--module" || arg == "--out") && i + 1 < argc) {
            (arg == "--module" ? module : out) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            scenes.push_back(arg);
        } else {
            std::fprintf(stderr, "ondravell_probe: bad argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (out.empty() || scenes.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    // A module that does not load leaves nothing written.
    if (headless::Host host; !LoadAndRegister(module, &host)) return 1;
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "ondravell_probe: cannot make the folder %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    if (!WriteText(fs::path(out) / "about.txt", PrintAboutOf, module)) return 1;
    if (!WriteText(fs::path(out) / "params.jsonl", PrintParams, module)) return 1;
    for (const std::string& scene : scenes) {
        if (!RecordScene(module, scene, out)) return 1;
    }
    return 0;
}

// --- compare ------------------------------------------------------------------

bool ReadFile(const fs::path& path, std::string* bytes)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    bytes->resize(size_t(f.tellg()));
    f.seekg(0);
    return bool(f.read(bytes->data(), std::streamsize(bytes->size())));
}

std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The first line on which two texts differ, 1-based; 0 when they are equal.
size_t FirstDifferentLine(const std::string& a, const std::string& b, std::string* line_a, std::string* line_b)
{
    std::istringstream sa(a), sb(b);
    for (size_t n = 1;; ++n) {
        const bool more_a = bool(std::getline(sa, *line_a)), more_b = bool(std::getline(sb, *line_b));
        if (!more_a && !more_b) return 0;
        if (more_a != more_b || *line_a != *line_b) return n;
    }
}

bool CompareText(const std::string& name, const std::string& reference, const std::string& other)
{
    std::string a, b;
    const size_t line = FirstDifferentLine(WithoutCarriageReturns(reference), WithoutCarriageReturns(other), &a, &b);
    if (line == 0) return true;
    std::printf("%s: line %zu differs\n  reference: %.200s\n  other:     %.200s\n", name.c_str(), line, a.c_str(),
                b.c_str());
    return false;
}

struct RawFrame {
    int depth = 0;
    long width = 0, height = 0, origin_x = 0, origin_y = 0;
    const unsigned char* pixels = nullptr;
};

bool ParseFrame(const std::string& bytes, RawFrame* f)
{
    const size_t end = bytes.find('\n');
    if (end == std::string::npos) return false;
    std::istringstream header(bytes.substr(0, end));
    std::string magic;
    if (!(header >> magic >> f->depth >> f->width >> f->height >> f->origin_x >> f->origin_y)) return false;
    if (magic != "ondravell-frame" || (f->depth != 8 && f->depth != 16 && f->depth != 32)) return false;
    if (f->width < 0 || f->height < 0) return false;
    const size_t size = size_t(f->width) * size_t(f->height) * size_t(headless::BytesPerPixel(f->depth));
    if (bytes.size() != end + 1 + size) return false;
    f->pixels = reinterpret_cast<const unsigned char*>(bytes.data()) + end + 1;
    return true;
}

// Channel `i` of a frame as a number: steps at 8 and 16 bits, the value in float.
double Channel(const RawFrame& f, size_t i)
{
    if (f.depth == 8) return f.pixels[i];
    if (f.depth == 16) {
        uint16_t v;
        std::memcpy(&v, f.pixels + 2 * i, 2);
        return v;
    }
    float v;
    std::memcpy(&v, f.pixels + 4 * i, 4);
    return v;
}

// How far apart two channels are, in units of the allowed difference (1 step,
// or 1e-4 relative to values above 1 in float); NaN is only as near as NaN.
double Excess(int depth, double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : HUGE_VAL;
    if (a == b) return 0;
    if (depth != 32) return std::fabs(a - b);
    return std::fabs(a - b) / (1e-4 * std::max(1.0, std::fabs(a)));
}

bool CompareFrame(const std::string& name, const std::string& reference, const std::string& other)
{
    RawFrame a, b;
    if (!ParseFrame(reference, &a) || !ParseFrame(other, &b)) {
        std::printf("%s: not a raw frame\n", name.c_str());
        return false;
    }
    if (a.depth != b.depth || a.width != b.width || a.height != b.height || a.origin_x != b.origin_x ||
        a.origin_y != b.origin_y) {
        std::printf("%s: %d bits %ld x %ld at (%ld, %ld) against %d bits %ld x %ld at (%ld, %ld)\n", name.c_str(),
                    a.depth, a.width, a.height, a.origin_x, a.origin_y, b.depth, b.width, b.height, b.origin_x,
                    b.origin_y);
        return false;
    }
    const size_t pixels = size_t(a.width) * size_t(a.height);
    const size_t pixel_bytes = size_t(headless::BytesPerPixel(a.depth));
    // Most frames and pixels are the same to the bit; only the others are looked at channel by channel.
    if (std::memcmp(a.pixels, b.pixels, pixels * pixel_bytes) == 0) return true;
    size_t different = 0;
    double worst = 0;
    for (size_t p = 0; p < pixels; ++p) {
        if (std::memcmp(a.pixels + p * pixel_bytes, b.pixels + p * pixel_bytes, pixel_bytes) == 0) continue;
        bool differs = false;
        for (size_t c = 4 * p; c < 4 * p + 4; ++c) {
            const double excess = Excess(a.depth, Channel(a, c), Channel(b, c));
            differs = differs || excess > 0;
            worst = std::max(worst, excess);
        }
        different += differs ? 1 : 0;
    }
    const double share = pixels ? 100.0 * double(different) / double(pixels) : 0;
    const bool ok = worst <= 1 && share <= 1;
    if (different > 0 || !ok) {
        std::printf("%s: %zu pixels differ (%.3f %%), the largest difference %.3g of the allowed one%s\n", name.c_str(),
                    different, share, worst, ok ? "" : " -- too far apart");
    }
    return ok;
}

std::set<std::string> FileNames(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
    return names;
}

int Compare(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const fs::path reference = argv[0], other = argv[1];
    const std::set<std::string> expected = FileNames(reference), found = FileNames(other);
    const size_t frames = size_t(std::count_if(expected.begin(), expected.end(),
                                               [](const std::string& n) { return fs::path(n).extension() == ".raw"; }));
    if (!expected.count("about.txt") || !expected.count("params.jsonl") || frames == 0) {
        std::printf("%s holds no recording (about.txt, params.jsonl and frames)\n", reference.generic_string().c_str());
        return 1;
    }
    bool same = true;
    for (const std::string& name : found) {
        if (!expected.count(name)) {
            std::printf("%s: not in the reference\n", name.c_str());
            same = false;
        }
    }
    for (const std::string& name : expected) {
        std::string a, b;
        if (!found.count(name)) {
            std::printf("%s: missing\n", name.c_str());
            same = false;
            continue;
        }
        if (!ReadFile(reference / name, &a) || !ReadFile(other / name, &b)) {
            std::printf("%s: cannot be read\n", name.c_str());
            same = false;
            continue;
        }
        const bool equal = fs::path(name).extension() == ".raw" ? CompareFrame(name, a, b) : CompareText(name, a, b);
        same = same && equal;
    }
    std::printf("%s: About text, parameters and %zu frames %s\n", other.generic_string().c_str(), frames,
                same ? "match the reference" : "DIFFER from the reference");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0) return Record(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return Compare(argc - 2, argv + 2);
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}
