#include "headless/script_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "headless/output_file.h"

extern char** environ;

namespace headless {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

bool WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
    std::string out;       // its standard output
    std::string error;
};

// Waits for `pid` until `deadline`; true (and the raw status) when it exited.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int* raw)
{
    for (;;) {
        const pid_t done = waitpid(pid, raw, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (Clock::now() >= deadline) return false;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Runs `argv` (argv[0] found on the PATH) with its standard output read here
// and its standard error going to the file `errors` (empty: to the standard
// output too). A program still running after `limit_seconds` is killed and
// reaped, so no run outlives its call.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& errors, double limit_seconds)
{
    ProgramRun run;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::generic_category().message(errno);
        return run;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out_pipe[1], STDOUT_FILENO);
    if (errors.empty()) {
        posix_spawn_file_actions_adddup2(&files, out_pipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(out_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        run.error = "cannot run " + argv[0] + ": " + std::generic_category().message(spawned);
        return run;
    }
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

    int raw = 0;
    if (!WaitUntil(pid, deadline, &raw)) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        run.ended = true;
        return run;
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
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
    ScriptRun run;
    const ScratchFolder temp("ondravell-script-");
    if (temp.path.empty()) {
        run.error = "cannot make a temporary folder for the script: " + temp.error;
        return run;
    }
    const fs::path dir = temp.path;
    json users = json::object();
    for (const auto& [title, user] : setup.users) {
        users[title] = {{"set", user.set}, {"click", user.click}};
    }
    json config = {
        {"script", (dir / "script.js").string()},
        {"documents", setup.documents},
        {"frame_png", setup.frame_png},
        {"frame_after_sleeps", setup.frame_after_sleeps},
        {"unwritable", setup.unwritable},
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
    if (!WriteFile(dir / "script.js", script) || !WriteFile(dir / "config.json", config_text)) {
        run.error = "cannot write the script's files";
        return run;
    }
    const ProgramRun node = RunProgram({"node", ONDRAVELL_SCRIPT_HOST, (dir / "config.json").string()},
                                       (dir / "errors.txt").string(), setup.time_limit_seconds);
    if (!node.started) {
        run.error = node.error;
        return run;
    }
    if (node.ended) {
        run.error = "the script ran longer than " + Seconds(setup.time_limit_seconds) + " s and was ended";
        return run;
    }
    if (node.status != 0) {
        run.error = "node failed (status " + std::to_string(node.status) + "): " + ReadFile(dir / "errors.txt");
        return run;
    }
    return ParseRun(node.out);
}

bool CheckScriptSyntax(const std::string& script, std::string* error)
{
    const ScratchFolder temp("ondravell-script-");
    const fs::path file = fs::path(temp.path) / "script.js";
    if (temp.path.empty() || !WriteFile(file, script)) {
        if (error) *error = temp.path.empty() ? temp.error : "cannot write the script";
        return false;
    }
    const ProgramRun node = RunProgram({"node", "--check", file.string()}, "", ScriptSetup{}.time_limit_seconds);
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
