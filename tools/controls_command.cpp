#include "tools/controls_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headless/effect_controls_panel.h"
#include "headless/scene_host.h"
#include "headless/user_changes.h"
#include "tools/module_info.h"

namespace {

struct Change {
    std::string name;
    std::string value;
};

bool ParseNumber(const std::string& text, double* out)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

// The 1-based place of `text` among a popup's '|'-separated choices, or 0.
int ChoiceNumber(const headless::ParamStream& p, const std::string& text)
{
    if (p.def.param_type != PF_Param_POPUP) return 0;
    int number = 1;
    size_t start = 0;
    const std::string& choices = p.choices;
    for (;;) {
        const size_t bar = choices.find('|', start);
        if (choices.compare(start, bar == std::string::npos ? std::string::npos : bar - start, text) == 0) {
            return number;
        }
        if (bar == std::string::npos) return 0;
        start = bar + 1;
        ++number;
    }
}

// The change's parameter and value, checked against the declarations as a
// scene's value is; false with a message.
bool Resolve(headless::Host& host, const Change& change, int* index, headless::ParamValue* value, std::string* error)
{
    headless::SceneParam param;
    param.where = "--change " + change.name;
    param.name = change.name;
    size_t start = 0;
    for (;;) {
        const size_t comma = change.value.find(',', start);
        const std::string part = change.value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double number = 0;
        if (part == "true" || part == "false") {
            param.value.push_back(part == "true" ? 1 : 0);
            param.boolean = true;
        } else if (ParseNumber(part, &number)) {
            param.value.push_back(number);
        } else {
            const int found = host.params().Find(change.name);
            const int choice = found > 0 ? ChoiceNumber(*host.params().param(found), part) : 0;
            if (choice == 0) {
                *error = param.where + ": \"" + part + "\" is no number, true, false or choice of this parameter";
                return false;
            }
            param.value.push_back(choice);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::vector<headless::ParamDefinition> definitions = headless::RecordedDefinitions(host.params());
    std::vector<headless::ResolvedParam> resolved;
    const std::vector<headless::SceneParam> list{param};
    if (!headless::ResolveSceneParams(list, definitions, &resolved, error)) return false;
    *index = resolved[0].index;
    *value = headless::StreamValueOf(host.params().param(*index)->def.param_type, param.value);
    return true;
}

}  // namespace

int RunControls(const std::string& module_path, int argc, char** argv)
{
    const char* usage = "usage: ondravell controls SCENE [--change NAME=VALUE]... [--open GROUP|all]...\n";
    std::string scene;
    std::vector<Change> changes;
    std::vector<std::string> opens;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--change") == 0 && i + 1 < argc) {
            const std::string text = argv[++i];
            const size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "ondravell: --change takes NAME=VALUE, found \"%s\"\n", text.c_str());
                return 2;
            }
            changes.push_back({text.substr(0, eq), text.substr(eq + 1)});
        } else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
            opens.push_back(argv[++i]);
        } else if (argv[i][0] != '-' && scene.empty()) {
            scene = argv[i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (scene.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    host.Register();
    headless::SceneSummary summary;
    std::string error;
    if (!headless::LoadScene(host, scene, &summary, &error)) {
        std::fprintf(stderr, "ondravell: %s\n", error.c_str());
        return 1;
    }
    // The panel comes into view, then the user makes each change in turn.
    if (PF_Err err = headless::ShowEffectControls(host)) {
        std::fprintf(stderr, "ondravell: UPDATE_PARAMS_UI failed with error %d\n", int(err));
        return 1;
    }
    for (const Change& change : changes) {
        const int button = host.params().Find(change.name);
        PF_Err err = PF_Err_NONE;
        if (button > 0 && host.params().param(button)->def.param_type == PF_Param_BUTTON) {
            err = headless::UserPressButton(host, button);
        } else {
            int index = 0;
            headless::ParamValue value;
            if (!Resolve(host, change, &index, &value, &error)) {
                std::fprintf(stderr, "ondravell: %s\n", error.c_str());
                return 1;
            }
            err = headless::UserChangeParam(host, index, value);
        }
        if (err != PF_Err_NONE) {
            std::fprintf(stderr, "ondravell: the effect answered the change of \"%s\" with error %d\n",
                         change.name.c_str(), int(err));
            return 1;
        }
    }
    for (const std::string& group : opens) {
        if (group == "all") {
            for (int i = 1; i < host.params().count(); ++i) headless::UserTwirlGroup(host, i, true);
        } else if (!headless::UserTwirlGroup(host, host.params().Find(group), true)) {
            std::fprintf(stderr, "ondravell: \"%s\" is no group\n", group.c_str());
            return 1;
        }
    }
    std::fputs(headless::PanelOutline(headless::ReadPanel(host.params())).c_str(), stdout);
    return 0;
}
