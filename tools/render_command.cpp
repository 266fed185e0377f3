// `ondravell render`: loads a scene through the headless host and renders a
// range of its frames, several at once, into numbered PNG files (OpenEXR at
// 32 bits), with progress on standard error and a summary at the end.
//
// A frame file appears under its final name only when it is whole: it is
// written under a short temporary name in the same folder and then renamed
// (short, so that it fits wherever the final name fits). SIGINT
// and SIGTERM stop the run: no frame starts after them, a frame rendered
// after them is not written, and the run says how far it got; a second
// signal ends the process at once, removing the temporary files first, as
// SIGHUP, SIGPIPE and SIGQUIT do at once.
#include "tools/render_command.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/iterate_suite.h"
#include "headless/output_file.h"
#include "headless/printable_text.h"
#include "headless/process_end.h"
#include "headless/scene_host.h"
#include "headless/world.h"
#include "tools/command_line.h"
#include "tools/default_shot.h"
#include "tools/module_info.h"

namespace {

namespace fs = std::filesystem;

struct RenderOptions {
    std::string scene;
    bool has_frames = false;
    long first = 0, last = 0;
    int depth = 8;
    std::string out = "out";
    int jobs = 0;     // 0: chosen from the cores
    int threads = 0;  // 0: chosen from the cores
    int compression = headless::kFastPngCompression;
};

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
    RefuseArguments("render", kRenderUsage, message);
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
        } else if (arg == "--threads") {
            long n = 0;
            if (!value(&v)) return Fail("--threads needs a number");
            if (!ParseLong(v, &n) || n < 1 || n > 1024) return Fail("bad thread count '" + v + "' (1 to 1024)");
            o->threads = int(n);
        } else if (arg == "--compression") {
            long level = 0;
            if (!value(&v)) return Fail("--compression needs a level 0-9");
            if (!ParseLong(v, &level) || level < 0 || level > 9)
                return Fail("bad compression '" + v + "' (0 stores, 1 is fast, 9 is smallest)");
            o->compression = int(level);
        } else if (arg.empty()) {
            // Without a scene the default shot renders; an empty name names none.
            return Fail("the scene's name is empty (leave SCENE out to render the default shot)");
        } else if (std::string why; !TakeSceneArgument(arg, &o->scene, &why)) {
            return Fail(why);
        }
    }
    if (o->jobs > 0 && o->threads > 0 && long(o->jobs) * o->threads > 1024) {
        return Fail("--jobs " + std::to_string(o->jobs) + " times --threads " + std::to_string(o->threads) +
                    " is more than 1024 threads");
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

// --- stopping on a signal -----------------------------------------------------

// The signal that asked the run to stop (0: none yet). While frames render,
// the first SIGINT or SIGTERM only sets it (headless/process_end.h); the
// next one, and any other ending signal, ends the process at once, and the
// handler removes the frames' temporaries first.
volatile std::sig_atomic_t g_stop_signal = 0;

// The first SIGINT or SIGTERM stops the run gently while this lives.
struct GentleStop {
    GentleStop() { headless::StopGentlyOnFirstSignal(&g_stop_signal); }
    ~GentleStop() { headless::StopGentlyOnFirstSignal(nullptr); }
    GentleStop(const GentleStop&) = delete;
    GentleStop& operator=(const GentleStop&) = delete;
};

const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT (Ctrl-C)" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

// --- writing frames -----------------------------------------------------------

// Writes the image of a frame to `path` whole: under a temporary name of its
// own beside it, renamed to `path` once whole (headless/output_file.h); the
// temporary is removed on any failure, and by the signal handler when a
// signal ends the process while it is written.
bool WriteFrameFile(const std::string& path, const PF_EffectWorld& image, int compression, std::string* error)
{
    headless::OutputFile file;
    return file.Open(path, error) && headless::WriteImageTo(&file, image, error, compression);
}

// --- progress -------------------------------------------------------------------

// Progress on standard error: on a terminal one line rewritten in place after
// every frame; otherwise (a log, a pipe) a line at most every few seconds.
struct Progress {
    static constexpr double kLogEvery = 5.0;  // seconds between lines in a log
    bool terminal = false;
    long total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double last_line = 0;
    bool line_open = false;  // a terminal line without its line end yet

    double Elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void FrameDone(long done)
    {
        const double elapsed = Elapsed();
        if (!terminal && elapsed - last_line < kLogEvery) return;
        last_line = elapsed;
        const double rate = elapsed > 0 ? double(done) / elapsed : 0;
        const double left = rate > 0 ? double(total - done) / rate : 0;
        std::fprintf(stderr, "%s  %ld/%ld frames  %.1f fps  %s left%s", terminal ? "\r" : "", done, total, rate,
                     Seconds(left).c_str(), terminal ? "   " : "\n");
        std::fflush(stderr);
        line_open = terminal;
    }

    // Ends a terminal's line before other text follows it.
    void EndLine()
    {
        if (line_open) std::fputc('\n', stderr);
        line_open = false;
    }
};

// The number of frames at once and threads per frame: as asked, and what is
// not asked taken from the cores the process may use, shared out so that
// the two together use those cores once.
void ChooseThreadBudget(const RenderOptions& o, long frames, int* jobs, int* threads)
{
    const int cores = headless::UsableCores();
    *threads = o.threads;
    *jobs = o.jobs > 0 ? o.jobs : (o.threads > 0 ? std::max(1, cores / o.threads) : cores);
    *jobs = int(std::min<long>(*jobs, frames));
    if (*threads == 0) *threads = std::max(1, cores / *jobs);
}

// Loads the scene named, or the default shot: the ONDRAVELL_DEFAULT_SCENE
// file when that is set, else the shot built into the tool.
bool LoadRenderScene(const std::string& module_path, RenderOptions* o, bool default_shot, headless::Host* host,
                     headless::SceneSummary* summary)
{
    if (!default_shot) return LoadModuleAndScene("render", module_path, o->scene, host, summary);
    if (const char* env = std::getenv("ONDRAVELL_DEFAULT_SCENE"); env && *env) {
        o->scene = env;
        return LoadModuleAndScene("render", module_path, o->scene, host, summary);
    }
    o->scene = "default.json";
    std::string error;
    headless::Scene scene;
    if (!host->Load(module_path, &error) ||
        !headless::ParseScene(kDefaultShot, ".", "the built-in default shot", &scene, &error) ||
        !headless::ApplyScene(*host, std::move(scene), summary, &error)) {
        std::fprintf(stderr, "ondravell render: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

const char kRenderUsage[] =
    "usage: ondravell render [SCENE] [--frames A-B] [--depth 8|16|32] [--out DIR] [--jobs N] [--threads N]\n"
    "                        [--compression 0-9]\n"
    "\n"
    "Renders frames of a scene file (without one: the default shot built into the\n"
    "tool, or the file that ONDRAVELL_DEFAULT_SCENE names) into numbered files\n"
    "named after the scene, NAME_0000.png and on: PNG at 8 and 16 bits, OpenEXR at\n"
    "32 bits. A file appears under its name only when it is whole. Ctrl-C (SIGINT)\n"
    "or SIGTERM stops the run; a second one ends it at once.\n"
    "\n"
    "  --frames A-B       the frames, A to B inclusive, or one frame A (default: all)\n"
    "  --depth 8|16|32    bits per channel (default: 8)\n"
    "  --out DIR          the folder of the files, made when missing (default: out)\n"
    "  --jobs N           frames rendered at once (default: the cores the process\n"
    "                     may use, divided by --threads)\n"
    "  --threads N        threads that one frame uses (default: the cores the\n"
    "                     process may use, divided by --jobs); the run uses at\n"
    "                     most N x --jobs threads\n"
    "  --compression 0-9  PNG's zlib level: 1 fast (default), 9 small, 0 stored\n";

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

int RunRender(const std::string& module_path, int argc, char** argv)
{
    RenderOptions o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    const bool default_shot = o.scene.empty();

    headless::Host host;
    headless::SceneSummary summary;
    if (!LoadRenderScene(module_path, &o, default_shot, &host, &summary)) return 1;
    // Names from outside, as printed: escaped.
    const std::string scene_shown = headless::PrintableText(o.scene), out_shown = headless::PrintableText(o.out);
    if (summary.effect_layer.empty()) {
        std::fprintf(stderr, "ondravell render: %s puts the effect on no layer; nothing to render\n",
                     scene_shown.c_str());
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

    // The folder must take files before any frame is rendered.
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec || !fs::is_directory(o.out)) {
        std::fprintf(stderr, "ondravell render: cannot make the folder %s: %s\n", out_shown.c_str(),
                     (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    std::string reason;
    if (!headless::FolderTakesFiles(o.out, &reason)) {
        std::fprintf(stderr, "ondravell render: cannot write files into the folder %s: %s\n", out_shown.c_str(),
                     reason.c_str());
        return 1;
    }

    const std::string stem = fs::path(o.scene).stem().string();
    const long total = o.last - o.first + 1;
    int jobs = 1, threads = 1;
    ChooseThreadBudget(o, total, &jobs, &threads);
    host.iterate().SetThreads(threads, jobs);
    std::fprintf(stderr, "Rendering %s%s: %s, %d x %d, frames %ld-%ld at %d bits, %d frame%s at once on %d thread%s each\n",
                 scene_shown.c_str(), default_shot ? " (the default shot)" : "",
                 headless::PrintableText(summary.composition).c_str(),
                 int(summary.width), int(summary.height), o.first, o.last, o.depth, jobs, jobs == 1 ? "" : "s",
                 threads, threads == 1 ? "" : "s");

    // `jobs` threads (this one among them) each take the next frame, render
    // it and write its file themselves; the first failure or a stop signal
    // keeps them from taking more frames.
    const GentleStop gentle_stop;
    Progress progress;
    progress.terminal = isatty(STDERR_FILENO) == 1;
    progress.total = total;
    std::atomic<long> next{o.first};
    std::atomic<bool> failed{false};
    std::mutex progress_mutex;
    long done = 0;
    std::string failure;
    auto fail = [&](const std::string& message) {
        std::lock_guard<std::mutex> lock(progress_mutex);
        if (!failed.exchange(true)) failure = message;
    };
    // The other threads start taking frames once all of them are there.
    std::latch started(1);
    auto work = [&]() {
        started.wait();
        long frame = -1;
        // Nothing may leave a thread of the run: what cannot be had (memory
        // for a frame) ends the run with a message, the frame unwritten.
        try {
            for (frame = next++; frame <= o.last && !failed.load() && g_stop_signal == 0; frame = next++) {
                headless::FrameRequest request;
                request.frame = A_long(frame);
                request.depth = o.depth;
                // The frame's pre-render data is dropped on this thread: no thread beyond the budget.
                request.delete_on_other_thread = false;
                const headless::FrameResult r = host.RenderSmart(request);
                if (g_stop_signal != 0) return;  // stopped while it rendered: not written
                std::string message;
                if (r.err == PF_Err_OUT_OF_MEMORY) {
                    message = "frame " + std::to_string(frame) + ": not enough memory to render it (error " +
                              std::to_string(int(r.err)) + ")";
                } else if (r.err != PF_Err_NONE || !r.rendered) {
                    message = "frame " + std::to_string(frame) + " failed with error " + std::to_string(int(r.err));
                } else {
                    const std::string path = (fs::path(o.out) / FrameFileName(stem, frame, o.depth)).generic_string();
                    const PF_InData in = host.render().FrameInData(host.in_data(), A_long(frame));
                    const std::unique_ptr<headless::World> image = LayerFrame(in, r.output.get(), o.depth);
                    if (!WriteFrameFile(path, image->def, o.compression, &message)) {
                        message = "frame " + std::to_string(frame) + ": " + message;
                    }
                }
                if (!message.empty()) return fail(message);
                std::lock_guard<std::mutex> lock(progress_mutex);
                progress.FrameDone(++done);
            }
        } catch (const std::bad_alloc&) {
            fail("frame " + std::to_string(frame) + ": not enough memory to render it");
        } catch (const std::exception& e) {
            fail("frame " + std::to_string(frame) + ": " + e.what());
        }
    };
    // The frames at once each have a thread; a system that gives fewer
    // (a limit on processes or memory) ends the run before any frame renders.
    std::vector<std::thread> pool;
    try {
        for (int t = 1; t < jobs; ++t) pool.emplace_back(work);
    } catch (const std::system_error& e) {
        fail("cannot start " + std::to_string(jobs) + " frames at once: " + e.code().message() + " (" +
             std::to_string(pool.size() + 1) + " threads could be started; ask for fewer with --jobs)");
    }
    started.count_down();
    work();
    for (std::thread& t : pool) t.join();
    progress.EndLine();

    const std::string folder = headless::PrintableText(fs::path(o.out).generic_string());
    auto frame_file = [&](long frame) {
        return headless::PrintableText((fs::path(o.out) / FrameFileName(stem, frame, o.depth)).generic_string());
    };
    if (failed.load()) {
        std::fprintf(stderr, "ondravell render: %s\n", failure.c_str());
        return 1;
    }
    if (const int signal = g_stop_signal; signal != 0) {
        std::fprintf(stderr,
                     "ondravell render: stopped by %s after %ld of %ld frames; the files in %s/ are whole frames, "
                     "and the frames not done have no file\n",
                     SignalName(signal), done, total, folder.c_str());
        g_stop_signal = 0;
        return 128 + signal;
    }
    const double elapsed = progress.Elapsed();
    std::printf("Rendered %ld frame%s of %s in %s (%.1f fps) into %s/\n", done, done == 1 ? "" : "s",
                scene_shown.c_str(), Seconds(elapsed).c_str(), elapsed > 0 ? double(done) / elapsed : 0.0,
                folder.c_str());
    std::printf("  %s\n", frame_file(o.first).c_str());
    if (o.last > o.first) std::printf("  ...\n  %s\n", frame_file(o.last).c_str());
    return 0;
}
