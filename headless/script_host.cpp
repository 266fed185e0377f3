#include "headless/script_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "headless/output_file.h"
#include "headless/process_end.h"
#include "headless/script_host_text.h"

namespace headless {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Writes all of `text` to the descriptor; false on a failed write.
bool WriteAll(int fd, const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// A descriptor to read `text` from, for node: the read end of a pipe that
// holds all of it (no file, so no limit on file sizes applies), or an
// unnamed file (CreateUnnamedFile) when the pipe cannot hold it; -1 with a
// message naming `label`.
int TextToHand(const char* label, const std::string& text, std::string* error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        if (text.size() > 65536) fcntl(ends[1], F_SETPIPE_SZ, int(std::min<size_t>(text.size(), 1 << 30)));
        const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
        const bool fits = capacity > 0 && size_t(capacity) >= text.size() && WriteAll(ends[1], text);
        close(ends[1]);
        if (fits && fcntl(ends[0], F_SETFL, 0) == 0) return ends[0];
        close(ends[0]);
    }
    const int fd = CreateUnnamedFile(label, error);
    if (fd >= 0 && !WriteAll(fd, text)) {
        *error = std::string("cannot hand the ") + label + " to node: " + std::generic_category().message(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// A time in seconds as the messages write it: "120", "1.5".
std::string Seconds(double seconds)
{
    std::ostringstream s;
    s << seconds;
    return s.str();
}

// One run of a program, to its end or to its time limit.
struct ProgramRun {
    bool started = false;  // false: `error` says why
    bool ended = false;    // it ran past the time limit and was killed
    int status = -1;       // the exit status; -1 when a signal ended it
    int signal = 0;        // the signal that ended it (0: it exited)
    std::string out;       // its standard output
    std::string error;
};

// Whether `pid` has ended, without reaping it (its process group stays
// while it is a zombie, so the group can still be ended safely).
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // nothing left to wait for
    }
    return info.si_pid == pid;
}

// Waits until `pid` has ended or `deadline` has passed; whether it ended.
bool WaitUntil(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        if (HasEnded(pid)) return true;
        if (Clock::now() >= deadline) return false;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Starts `argv` (argv[0] found on the PATH) in a process group of its own,
// with its standard input from `in` (-1: this process's), its standard
// output going to `out`, its standard error to `errors` (-1: to `out` too),
// and the descriptors `inherited` open in it under the same numbers. The
// child dies with this thread (PR_SET_PDEATHSIG), so a tool killed outright
// leaves no runtime behind. The child's pid, or -1 with errno set to why it
// could not start (a failed exec included).
pid_t StartProgram(const std::vector<std::string>& argv, int in, int out, int errors, const std::vector<int>& inherited)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child says on this pipe why its exec failed; a pipe closed by the
    // exec says it ran.
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    pid_t pid = -1;
    {
        const HeldSignals held;  // the child must not run the tool's handlers
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until the exec.
            ResetSignalsInChild();
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);  // the tool died before the line above
            int reason = 0;
            if (in >= 0 && dup2(in, STDIN_FILENO) < 0) reason = errno;
            if (reason == 0 && dup2(out, STDOUT_FILENO) < 0) reason = errno;
            if (reason == 0 && dup2(errors >= 0 ? errors : out, STDERR_FILENO) < 0) reason = errno;
            for (const int fd : inherited) {
                if (reason == 0 && fcntl(fd, F_SETFD, 0) != 0) reason = errno;
            }
            if (reason == 0) {
                execvp(args[0], args.data());
                reason = errno;
            }
            (void)!write(exec_pipe[1], &reason, sizeof reason);
            _exit(127);
        }
        if (pid > 0) setpgid(pid, pid);  // either side may set it first
    }
    const int fork_reason = errno;
    close(exec_pipe[1]);
    if (pid < 0) {
        close(exec_pipe[0]);
        errno = fork_reason;
        return -1;
    }
    int reason = 0;
    ssize_t n;
    while ((n = read(exec_pipe[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
    }
    close(exec_pipe[0]);
    if (n == sizeof reason) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = reason;
        return -1;
    }
    return pid;
}

// Runs `argv` (argv[0] found on the PATH) with its standard input from `in`
// (-1: this process's), its standard output read here, its standard error
// going to the descriptor `errors` (-1: to the standard output too) and the
// descriptors `inherited` open in it. A program still running after
// `limit_seconds` is killed with everything it started, and reaped, so no
// run outlives its call; a signal that ends the tool meanwhile ends the
// program's group first (headless/process_end.h).
ProgramRun RunProgram(const std::vector<std::string>& argv, int in, int errors, const std::vector<int>& inherited,
                      double limit_seconds)
{
    ProgramRun run;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::generic_category().message(errno);
        return run;
    }
    const pid_t pid = StartProgram(argv, in, out_pipe[1], errors, inherited);
    const int start_reason = errno;
    close(out_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        run.error = "cannot start the script runtime (" + argv[0] + "): " + std::generic_category().message(start_reason);
        return run;
    }
    EndingEntry group;
    group.token = KillOnEnding(pid);
    run.started = true;

    // Read its output until it closes it or the time is up.
    const double limit = limit_seconds > 0 ? std::min(limit_seconds, 1e9) : 0.0;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    bool open = true;
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{out_pipe[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    close(out_pipe[0]);

    run.ended = !WaitUntil(pid, deadline);
    // What the program started and left running ends with it; the group
    // stays its own while its leader is unreaped, so no other is hit.
    kill(-pid, SIGKILL);
    group.Forget();
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (run.ended) return run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return run;
}

// How a program that failed ended: "status N", or the signal by its name.
std::string Ending(const ProgramRun& run)
{
    if (run.signal == 0) return "status " + std::to_string(run.status);
    const char* name = sigabbrev_np(run.signal);
    const char* description = sigdescr_np(run.signal);
    return "ended by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(run.signal)) +
           (description ? " (" + std::string(description) + ")" : std::string());
}

const char* LayerMatchName(LayerKind kind)
{
    switch (kind) {
    case LayerKind::Camera: return "ADBE Camera Layer";
    case LayerKind::Light: return "ADBE Light Layer";
    default: return "ADBE AV Layer";
    }
}

json LayerJson(const Project& project, const Composition& comp, const Layer& layer)
{
    json l = {
        {"name", layer.name},
        {"matchName", LayerMatchName(layer.kind)},
        {"nullLayer", layer.kind == LayerKind::Null},
        {"adjustmentLayer", (layer.flags & AEGP_LayerFlag_ADJUSTMENT_LAYER) != 0},
        {"threeDLayer", (layer.flags & AEGP_LayerFlag_LAYER_IS_3D) != 0},
        {"enabled", (layer.flags & AEGP_LayerFlag_VIDEO_ACTIVE) != 0},
        {"solo", (layer.flags & AEGP_LayerFlag_SOLO) != 0},
        {"motionBlur", (layer.flags & AEGP_LayerFlag_MOTION_BLUR) != 0},
        {"collapseTransformation", (layer.flags & AEGP_LayerFlag_COLLAPSE) != 0},
        {"inPoint", layer.in_point},
        {"outPoint", layer.out_point},
        {"startTime", layer.start_time},
        {"stretch", 100},
        {"source", layer.source ? layer.source->id : 0},
        {"parent", 0},
        {"effects", json::array()},
    };
    if (const Layer* parent = project.LayerById(&comp, layer.parent)) {
        l["parent"] = project.LayerIndex(&comp, parent) + 1;
    }
    const EffectInstance& effect = project.effect();
    if (effect.comp == &comp && effect.layer == layer.id) {
        l["effects"].push_back({{"matchName", "TALO Ondravell"}, {"enabled", true}});
    }
    return l;
}

json ItemsJson(const Project& project)
{
    json items = json::array();
    std::set<AEGP_ItemID> footage;
    for (const auto& comp : project.comps()) {
        const double fps = comp->frame_duration > 0 ? double(comp->time_scale) / double(comp->frame_duration) : 0;
        json c = {
            {"id", comp->item ? comp->item->id : 0},
            {"type", "comp"},
            {"name", comp->name},
            {"width", comp->width},
            {"height", comp->height},
            {"pixelAspect", 1},
            {"frameRate", fps},
            {"duration", comp->duration},
            {"time", comp->current_time},
            {"workAreaStart", 0},
            {"workAreaDuration", comp->duration},
            {"displayStartTime", 0},
            {"motionBlur", true},
            {"shutterAngle", comp->shutter_angle},
            {"shutterPhase", comp->shutter_phase},
            {"frameBlending", false},
            {"layers", json::array()},
        };
        for (const auto& layer : comp->layers) {
            c["layers"].push_back(LayerJson(project, *comp, *layer));
            const Item* source = layer->source;
            if (!source || source->type == AEGP_ItemType_COMP || !footage.insert(source->id).second) continue;
            items.push_back({{"id", source->id},
                             {"type", "footage"},
                             {"name", source->name},
                             {"width", source->width},
                             {"height", source->height},
                             {"main", layer->kind == LayerKind::Solid ? "solid" : source->sequence ? "movie" : "still"}});
        }
        items.push_back(c);
    }
    return items;
}

ScriptRun ParseRun(const std::string& out)
{
    ScriptRun run;
    const json j = json::parse(out, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        run.error = "the script engine gave no account: " + out;
        return run;
    }
    run.ran = true;
    run.answer = j.value("answer", "");
    run.error = j.value("error", "");
    for (const json& d : j.value("dialogs", json::array())) {
        ScriptDialog dialog;
        dialog.title = d.value("title", "");
        for (const json& t : d.value("texts", json::array())) dialog.texts.push_back(t.get<std::string>());
        for (const json& c : d.value("controls", json::array())) {
            dialog.controls.push_back({c.value("type", ""), c.value("text", ""), c.value("value", false)});
        }
        run.dialogs.push_back(dialog);
    }
    for (const json& p : j.value("opened", json::array())) run.opened.push_back(p.get<std::string>());
    for (const json& p : j.value("frames", json::array())) run.frames.push_back(p.get<std::string>());
    // Node gives a system error's number negated (libuv's convention).
    for (const json& f : j.value("write_failures", json::array())) {
        run.write_failures.push_back({f.value("path", ""), std::abs(f.value("errno", 0))});
    }
    return run;
}

}  // namespace

std::string ScriptProjectJson(const Project& project)
{
    return ItemsJson(project).dump();
}

ScriptRun RunScriptInNode(const Project& project, const std::string& script, const ScriptSetup& setup)
{
    // Every file of the run is unnamed, open here and handed to node by its
    // descriptor: nothing of the run has a name in the temporary folder, so
    // nothing of it can be left there, however the run ends. The files the
    // setup names are opened here and handed on the same way, so that a
    // file reached only through a descriptor of this process serves too.
    ScriptRun run;
    std::vector<int> inherited;
    const auto handed = [&](int fd) {
        inherited.push_back(fd);
        return DescriptorPath(fd);
    };
    const Descriptor script_file(TextToHand("script", script, &run.error));
    const Descriptor errors(CreateUnnamedFile("errors", &run.error));
    if (script_file.fd < 0 || errors.fd < 0) return run;
    const Descriptor frame(setup.frame_png.empty() ? -1 : open(setup.frame_png.c_str(), O_RDONLY | O_CLOEXEC));
    const Descriptor written(setup.written_list.empty() ? -1
                                                        : open(setup.written_list.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    json users = json::object();
    for (const auto& [title, user] : setup.users) {
        users[title] = {{"set", user.set}, {"click", user.click}};
    }
    json config = {
        {"script", handed(script_file.fd)},
        {"documents", setup.documents},
        {"frame_png", frame.fd >= 0 ? handed(frame.fd) : setup.frame_png},
        {"frame_after_sleeps", setup.frame_after_sleeps},
        {"unwritable", setup.unwritable},
        {"written_list", written.fd >= 0 ? handed(written.fd) : setup.written_list},
        {"user", users},
        {"app", {{"version", setup.app_version}, {"buildNumber", "0"}, {"isoLanguage", "en_US"}}},
        {"project", {{"bitsPerChannel", 8}, {"linearBlending", false}, {"expressionEngine", "javascript-1.0"}}},
        {"system", {{"os", setup.os}, {"osVersion", setup.os_version}}},
        {"items", ItemsJson(project)},
    };
    if (setup.now) config["now"] = *setup.now;
    if (!setup.random.empty()) config["random"] = setup.random;
    // The engine's setup is JSON, and JSON text is UTF-8: a folder or a name
    // that is not cannot reach the script as it is.
    std::string config_text;
    try {
        config_text = config.dump();
    } catch (const json::type_error&) {
        run.error = "the script's setup holds a text that is not UTF-8 (a folder's or a file's name)";
        return run;
    }
    const Descriptor config_file(TextToHand("script's setup", config_text, &run.error));
    if (config_file.fd < 0) return run;
    // The engine's text goes on the command line, so that no file of it is
    // written (a limit on file sizes holds for this process and node alike).
    const ProgramRun node = RunProgram({"node", "-e", kScriptHost, handed(config_file.fd)}, -1, errors.fd, inherited,
                                       setup.time_limit_seconds);
    if (!node.started) {
        run.error = node.error;
        return run;
    }
    if (node.ended) {
        run.error = "the script ran longer than " + Seconds(setup.time_limit_seconds) + " s and was ended";
        return run;
    }
    if (node.status != 0) {
        std::string text = ReadWholeDescriptor(errors.fd);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        run.error = "node failed (" + Ending(node) + "): " + text;
        return run;
    }
    return ParseRun(node.out);
}

bool CheckScriptSyntax(const std::string& script, std::string* error)
{
    std::string why;
    const Descriptor file(TextToHand("script", script, &why));
    if (file.fd < 0) {
        if (error) *error = why;
        return false;
    }
    // node checks a file by its real path, which a pipe has not: the script
    // comes on its standard input.
    const ProgramRun node = RunProgram({"node", "--check", "-"}, file.fd, -1, {}, ScriptSetup{}.time_limit_seconds);
    if (error) {
        *error = !node.started ? node.error
                 : node.ended  ? "the syntax check ran longer than " + Seconds(ScriptSetup{}.time_limit_seconds) +
                                    " s and was ended"
                               : node.out;
    }
    return node.started && !node.ended && node.status == 0;
}

std::function<ScriptAnswer(const std::string&)> NodeScriptEngine(const Project* project, ScriptSetup setup,
                                                                 std::function<void(const ScriptRun&)> on_run)
{
    return [project, setup = std::move(setup), on_run = std::move(on_run)](const std::string& script) {
        const ScriptRun run = RunScriptInNode(*project, script, setup);
        if (on_run) on_run(run);
        ScriptAnswer answer;
        answer.result = run.answer;
        answer.error = run.error;
        return answer;
    };
}

}  // namespace headless
