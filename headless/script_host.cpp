#include "headless/script_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "headless/output_file.h"

namespace headless {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A folder of its own in the temporary folder, removed with everything in it;
// `path` is empty and `error` says why when none could be made.
struct TempFolder {
    fs::path path;
    std::string error;
    TempFolder()
    {
        std::string folder, made;
        if (TemporaryFolder(&folder, &error) && CreateUniqueFolder(folder, "ondravell-script-", &made, &error)) {
            path = made;
        }
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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

// Runs a shell command; its standard output, and its exit status.
int RunCommand(const std::string& command, std::string* out)
{
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    const int raw = pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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
    TempFolder temp;
    if (temp.path.empty()) {
        run.error = "cannot make a temporary folder for the script: " + temp.error;
        return run;
    }
    json users = json::object();
    for (const auto& [title, user] : setup.users) {
        users[title] = {{"set", user.set}, {"click", user.click}};
    }
    json config = {
        {"script", (temp.path / "script.js").string()},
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
    if (!WriteFile(temp.path / "script.js", script) || !WriteFile(temp.path / "config.json", config_text)) {
        run.error = "cannot write the script's files";
        return run;
    }
    std::string out;
    const std::string command = "node " + ShellQuote(ONDRAVELL_SCRIPT_HOST) + " " +
                                ShellQuote((temp.path / "config.json").string()) + " 2>" +
                                ShellQuote((temp.path / "errors.txt").string());
    const int status = RunCommand(command, &out);
    if (status != 0) {
        run.error = "node failed (status " + std::to_string(status) + "): " + ReadFile(temp.path / "errors.txt");
        return run;
    }
    return ParseRun(out);
}

bool CheckScriptSyntax(const std::string& script, std::string* error)
{
    TempFolder temp;
    const fs::path file = temp.path / "script.js";
    if (temp.path.empty() || !WriteFile(file, script)) {
        if (error) *error = temp.path.empty() ? temp.error : "cannot write the script";
        return false;
    }
    std::string out;
    const int status = RunCommand("node --check " + ShellQuote(file.string()) + " 2>&1", &out);
    if (error) *error = out;
    return status == 0;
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
