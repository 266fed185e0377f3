// `ondravell render`: loads a scene through the headless host and renders a
// range of its frames, several at once, into numbered PNG files (OpenEXR at
// 32 bits), with a progress line on standard error and a summary at the end.
#include "tools/render_command.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tools/module_info.h"

namespace {

namespace fs = std::filesystem;

struct RenderOptions {
    std::string scene;
    bool has_frames = false;
    long first = 0, last = 0;
    int depth = 8;
    std::string out = "out";
    int jobs = 0;
    int compression = headless::kFastPngCompression;
};

const char kUsage[] =
    "usage: ondravell render [SCENE] [--frames A-B] [--depth 8|16|32] [--out DIR] [--jobs N] [--compression 0-9]\n";

// A whole number of the text, nothing else; false otherwise.
bool ParseLong(const std::string& text, long* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
        return false;
    }
    *value = v;
    return true;
}

// "A-B" (inclusive) or "A".
bool ParseFrames(const std::string& text, long* first, long* last)
{
    const size_t dash = text.find('-', 1);
    if (dash == std::string::npos) {
        if (!ParseLong(text, first)) return false;
        *last = *first;
        return *first >= 0;
    }
    return ParseLong(text.substr(0, dash), first) && ParseLong(text.substr(dash + 1), last) && *first >= 0 &&
           *last >= *first;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "ondravell render: %s\n%s", message.c_str(), kUsage);
    return false;
}

bool ParseOptions(int argc, char** argv, RenderOptions* o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--frames") {
            if (!value(&v)) return Fail("--frames needs a range A-B");
            if (!ParseFrames(v, &o->first, &o->last)) return Fail("bad frame range '" + v + "' (want A-B, 0 <= A <= B)");
            o->has_frames = true;
        } else if (arg == "--depth") {
            long d = 0;
            if (!value(&v)) return Fail("--depth needs 8, 16 or 32");
            if (!ParseLong(v, &d) || (d != 8 && d != 16 && d != 32)) return Fail("bad depth '" + v + "' (8, 16 or 32)");
            o->depth = int(d);
        } else if (arg == "--out") {
            if (!value(&o->out) || o->out.empty()) return Fail("--out needs a folder");
        } else if (arg == "--jobs") {
            long n = 0;
            if (!value(&v)) return Fail("--jobs needs a number");
            if (!ParseLong(v, &n) || n < 1 || n > 1024) return Fail("bad job count '" + v + "' (1 to 1024)");
            o->jobs = int(n);
        } else if (arg == "--compression") {
            long level = 0;
            if (!value(&v)) return Fail("--compression needs a level 0-9");
            if (!ParseLong(v, &level) || level < 0 || level > 9)
                return Fail("bad compression '" + v + "' (0 stores, 1 is fast, 9 is smallest)");
            o->compression = int(level);
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option '" + arg + "'");
        } else if (o->scene.empty()) {
            o->scene = arg;
        } else {
            return Fail("more than one scene: '" + o->scene + "' and '" + arg + "'");
        }
    }
    return true;
}

std::string Seconds(double s)
{
    char buf[32];
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "%.1f s", s);
    } else {
        std::snprintf(buf, sizeof buf, "%d min %02d s", int(s) / 60, int(s) % 60);
    }
    return buf;
}

// "<scene name>_<frame, at least four digits>.<png|exr>"
std::string FrameFileName(const std::string& stem, long frame, int depth)
{
    char number[24];
    std::snprintf(number, sizeof number, "%04ld", frame);
    return stem + "_" + number + (depth == 32 ? ".exr" : ".png");
}

}  // namespace

// An effect that answers with no result rectangle produces a transparent frame.
std::unique_ptr<headless::World> LayerFrame(const PF_InData& in, const headless::World* output, int depth)
{
    if (!output) return headless::NewWorld(in.width, in.height, depth);
    const bool covers = output->def.origin_x <= 0 && output->def.origin_y <= 0 &&
                        long(output->def.origin_x) + output->def.width >= in.width &&
                        long(output->def.origin_y) + output->def.height >= in.height;
    // Pixels the output does not cover stay transparent; an output that
    // covers the layer is copied over every pixel.
    std::unique_ptr<headless::World> frame =
        covers ? headless::NewUnclearedWorld(in.width, in.height, depth) : headless::NewWorld(in.width, in.height, depth);
    const PF_EffectWorld& o = output->def;
    const long p = headless::BytesPerPixel(depth);
    const long x0 = std::max<long>(0, o.origin_x), x1 = std::min<long>(in.width, long(o.origin_x) + o.width);
    const long y0 = std::max<long>(0, o.origin_y), y1 = std::min<long>(in.height, long(o.origin_y) + o.height);
    for (long y = y0; y < y1 && x0 < x1; ++y) {
        const char* from = static_cast<const char*>(o.data) + (y - o.origin_y) * long(o.rowbytes) + (x0 - o.origin_x) * p;
        char* to = static_cast<char*>(frame->def.data) + y * long(frame->def.rowbytes) + x0 * p;
        std::memcpy(to, from, size_t((x1 - x0) * p));
    }
    return frame;
}

std::string DefaultScenePath()
{
    if (const char* env = std::getenv("ONDRAVELL_DEFAULT_SCENE"); env && *env) return env;
    return std::string(ONDRAVELL_EXAMPLES_DIR) + "/default.json";
}

int RunRender(const std::string& module_path, int argc, char** argv)
{
    RenderOptions o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    const bool default_shot = o.scene.empty();
    if (default_shot) o.scene = DefaultScenePath();
    if (o.jobs == 0) o.jobs = std::max(1, int(std::thread::hardware_concurrency()));

    headless::Host host;
    headless::SceneSummary summary;
    if (!LoadModuleAndScene("render", module_path, o.scene, &host, &summary)) return 1;
    if (summary.effect_layer.empty()) {
        std::fprintf(stderr, "ondravell render: %s puts the effect on no layer; nothing to render\n", o.scene.c_str());
        return 1;
    }

    // The composition's frames: 0 .. count − 1.
    const double fps = summary.frame_duration > 0 ? double(summary.time_scale) / double(summary.frame_duration) : 0;
    const long count = std::max(1L, long(std::lround(summary.duration * fps)));
    if (!o.has_frames) {
        o.first = 0;
        o.last = count - 1;
    } else if (o.last >= count) {
        std::fprintf(stderr, "ondravell render: frames %ld-%ld are outside the composition's frames 0-%ld\n", o.first,
                     o.last, count - 1);
        return 2;
    }

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec || !fs::is_directory(o.out)) {
        std::fprintf(stderr, "ondravell render: cannot make the folder %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }
    const std::string stem = fs::path(o.scene).stem().string();
    const long total = o.last - o.first + 1;
    const int jobs = int(std::min<long>(o.jobs, total));
    std::fprintf(stderr, "Rendering %s%s: %s, %d x %d, frames %ld-%ld at %d bits on %d thread%s\n", o.scene.c_str(),
                 default_shot ? " (the default shot)" : "", summary.composition.c_str(), int(summary.width),
                 int(summary.height), o.first, o.last, o.depth, jobs, jobs == 1 ? "" : "s");

    // `jobs` threads each take the next frame, render it and encode and
    // write its file themselves; the first failure stops the others from
    // taking more frames.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<long> next{o.first};
    std::atomic<bool> failed{false};
    std::mutex progress_mutex;
    long done = 0;
    std::string failure;
    auto work = [&] {
        for (long frame = next++; frame <= o.last && !failed.load(); frame = next++) {
            headless::FrameRequest request;
            request.frame = A_long(frame);
            request.depth = o.depth;
            const headless::FrameResult r = host.RenderSmart(request);
            std::string message;
            if (r.err != PF_Err_NONE || !r.rendered) {
                message = "frame " + std::to_string(frame) + " failed with error " + std::to_string(int(r.err));
            } else {
                const std::string path = (fs::path(o.out) / FrameFileName(stem, frame, o.depth)).generic_string();
                const PF_InData in = host.render().FrameInData(host.in_data(), A_long(frame));
                const std::unique_ptr<headless::World> image = LayerFrame(in, r.output.get(), o.depth);
                headless::WriteImage(path, image->def, &message, o.compression);
            }
            std::lock_guard<std::mutex> lock(progress_mutex);
            if (!message.empty()) {
                if (!failed.exchange(true)) failure = message;
                return;
            }
            ++done;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double rate = elapsed > 0 ? double(done) / elapsed : 0;
            const double left = rate > 0 ? double(total - done) / rate : 0;
            std::fprintf(stderr, "\r  %ld/%ld frames  %.1f fps  %s left   ", done, total, rate, Seconds(left).c_str());
            std::fflush(stderr);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    if (failed.load()) {
        std::fprintf(stderr, "\nondravell render: %s\n", failure.c_str());
        return 1;
    }
    std::vector<std::string> written;
    for (long frame : {o.first, o.last})
        written.push_back((fs::path(o.out) / FrameFileName(stem, frame, o.depth)).generic_string());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\n");
    std::printf("Rendered %ld frame%s of %s in %s (%.1f fps) into %s/\n", done, done == 1 ? "" : "s",
                o.scene.c_str(), Seconds(elapsed).c_str(), elapsed > 0 ? double(done) / elapsed : 0.0,
                fs::path(o.out).generic_string().c_str());
    std::printf("  %s\n", written.front().c_str());
    if (o.last > o.first) std::printf("  ...\n  %s\n", written.back().c_str());
    return 0;
}
