#include "tools/controls_command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "headless/arb_values.h"
#include "headless/effect_controls_panel.h"
#include "headless/printable_text.h"
#include "headless/scene_host.h"
#include "headless/scene_json.h"
#include "headless/user_changes.h"
#include "tools/command_line.h"
#include "tools/module_info.h"

namespace {

struct Change {
    std::string name;
    std::string value;
};

// A number written as a scene file writes it (JSON: no hex, no "nan" or
// "inf", a denormal is a number); false otherwise, `*too_large` telling a
// number beyond a double's range from text that is no number.
bool ParseNumber(const std::string& text, double* out, bool* too_large)
{
    nlohmann::json number;
    std::string error;
    *too_large = false;
    if (text.empty()) return false;
    if (!headless::ParseStrictJson(text, &number, &error)) {
        *too_large = error.find("is too large") != std::string::npos;
        return false;
    }
    if (!number.is_number()) return false;
    *out = number.get<double>();
    return true;
}

// "nan", "inf" or "infinity", in any case and with any sign: what strtod
// would take for a number that is none.
bool IsNotFinite(std::string text)
{
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text == "nan" || text == "inf" || text == "infinity";
}

// The 1-based place of `text` among a popup's '|'-separated choices, or 0.
int ChoiceNumber(const std::string& choices, const std::string& text)
{
    int number = 1;
    size_t start = 0;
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

// The change as a scene parameter of the found definition: numbers, true or
// false, a popup's choice by its text, a layer by its name (empty: none) or
// an arbitrary-data record as its text. False with a message.
bool ReadValue(headless::Host& host, const headless::ParamDefinition& d, const Change& change,
               headless::SceneParam* param, std::string* error)
{
    param->by_index = true;
    param->index = d.index;
    if (d.param_type == PF_Param_LAYER) {
        param->is_layer = true;
        if (change.value.empty()) return true;
        const headless::Composition* comp = host.project().effect().comp;
        const headless::Layer* named = nullptr;
        int count = 0;
        for (size_t i = 0; comp && i < comp->layers.size(); ++i) {
            if (comp->layers[i]->name == change.value) {
                named = comp->layers[i].get();
                ++count;
            }
        }
        if (count > 1) {
            *error = param->where + ": several layers are named \"" + headless::PrintableText(change.value) +
                     "\"; the name must be unique";
            return false;
        }
        if (!named) {
            *error = param->where + ": the effect's composition has no layer named \"" +
                     headless::PrintableText(change.value) + "\"";
            if (comp && !comp->layers.empty()) {
                *error += "; its layers:";
                for (const auto& layer : comp->layers) *error += "\n  " + headless::PrintableText(layer->name);
            }
            return false;
        }
        param->layer = named->id;
        return true;
    }
    if (d.takes_text) {
        param->has_text = true;
        param->text = change.value;
        return true;
    }
    if (d.param_type == PF_Param_BUTTON) return true;  // a press: the value is not read
    size_t start = 0;
    for (;;) {
        const size_t comma = change.value.find(',', start);
        const std::string part = change.value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double number = 0;
        bool too_large = false;
        if (part == "true" || part == "false") {
            param->value.push_back(part == "true" ? 1 : 0);
            param->boolean = true;
        } else if (ParseNumber(part, &number, &too_large)) {
            param->value.push_back(number);
        } else if (d.param_type == PF_Param_POPUP) {
            const int choice = ChoiceNumber(d.choices, part);
            if (choice == 0) {
                *error = param->where + ": \"" + part + "\" is no choice of \"" + d.name + "\"; its choices: " +
                         headless::ChoiceList(d);
                return false;
            }
            param->value.push_back(choice);
        } else if (too_large || IsNotFinite(part)) {
            *error = param->where + ": \"" + part + "\" is not a finite number; \"" + d.name + "\" takes finite numbers";
            return false;
        } else {
            *error = param->where + ": \"" + part + "\" is no number" +
                     (d.param_type == PF_Param_CHECKBOX ? ", true or false" : "") +
                     " (numbers are written as in a scene file: 12, -0.5, 1e-3)";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// The panel's control of parameter `index`, or null.
const headless::PanelControl* ControlAt(const std::vector<headless::PanelControl>& panel, int index)
{
    const auto c =
        std::find_if(panel.begin(), panel.end(), [index](const headless::PanelControl& p) { return p.index == index; });
    return c == panel.end() ? nullptr : &*c;
}

// Makes one change as a user makes it in the panel: a button pressed, a
// value set (a layer chosen, a record entered as text), and says so on
// standard error. False with a message, also for a greyed control, which the
// panel does not let a user press or edit.
bool MakeChange(headless::Host& host, const Change& change, std::string* error)
{
    const std::vector<headless::ParamDefinition> definitions = headless::RecordedDefinitions(host.params());
    headless::SceneParam param;
    param.where = "--change " + change.name;
    size_t position = 0;
    if (!FindNamedParam(definitions, change.name, param.where, &position, error)) return false;
    const headless::ParamDefinition* d = &definitions[position];
    if (d->param_type == PF_Param_GROUP_START) {
        *error = param.where + ": \"" + d->name + "\" is a group; it holds no value (--open twirls it open)";
        return false;
    }
    const std::string name = headless::QualifiedName(definitions, position);
    const bool button = d->param_type == PF_Param_BUTTON;
    // The panel lets a user neither press nor edit a greyed control.
    const std::vector<headless::PanelControl> panel = headless::ReadPanel(host.params());
    const headless::PanelControl* control = ControlAt(panel, d->index);
    if (control && control->greyed) {
        *error = param.where + ": \"" + name + "\" is greyed out in the panel; a greyed control cannot be " +
                 (button ? "pressed" : "changed");
        return false;
    }
    PF_Err err = PF_Err_NONE;
    if (button) {
        err = headless::UserPressButton(host, d->index);
    } else {
        if (!ReadValue(host, *d, change, &param, error)) return false;
        std::vector<headless::ResolvedParam> resolved;
        if (!headless::ResolveSceneParams({param}, definitions, &resolved, error)) return false;
        headless::ParamValue value;
        if (param.is_layer) {
            // The project's instance says which layer the parameter shows; its stream holds the id.
            host.project().effect().layer_params[d->index] = param.layer;
            value.v[0] = param.layer;
        } else if (param.has_text) {
            const headless::ParamStream& stream = *host.params().param(d->index);
            const A_u_long tag = A_u_long(reinterpret_cast<std::uintptr_t>(stream.def.u.arb_d.refconPV));
            const PF_Err scanned = headless::ScanArb(host, d->index, tag, param.text, &value.arb);
            if (scanned != PF_Err_NONE || !value.arb) {
                if (value.arb) headless::DisposeArb(host, d->index, tag, value.arb);
                *error = param.where + ": the effect could not read this text (error " + std::to_string(scanned) + ")";
                return false;
            }
            err = headless::UserChangeParam(host, d->index, value);  // the stream keeps its own copy
            headless::DisposeArb(host, d->index, tag, value.arb);
            value.arb = nullptr;
        } else {
            value = headless::StreamValueOf(d->param_type, param.value);
        }
        if (!param.has_text) err = headless::UserChangeParam(host, d->index, value);
    }
    if (err != PF_Err_NONE) {
        *error = "the effect answered the change of \"" + change.name + "\" with error " + std::to_string(err);
        return false;
    }
    std::fprintf(stderr, "%s %s (index %d)%s\n", button ? "Pressed" : "Set", headless::PrintableText(name).c_str(),
                 int(d->index), button ? "" : (" to " + headless::PrintableText(change.value)).c_str());
    return true;
}

// Twirls group `index` open and every group that encloses it, as a user
// opens the outer groups to reach it; false when `index` is no group start.
bool OpenGroupAndParents(headless::Host& host, int index)
{
    if (!headless::UserTwirlGroup(host, index, true)) return false;
    const std::vector<headless::PanelControl> panel = headless::ReadPanel(host.params());
    for (const headless::PanelControl* c = ControlAt(panel, index); c && c->group != 0; c = ControlAt(panel, c->group)) {
        headless::UserTwirlGroup(host, c->group, true);
    }
    return true;
}

}  // namespace

const char kControlsUsage[] =
    "usage: ondravell controls SCENE [--change NAME=VALUE]... [--open GROUP|all]...\n"
    "\n"
    "Prints the Effect Controls panel of a scene as an indented outline, after\n"
    "making each change as a user makes it, in order.\n"
    "\n"
    "  --change NAME=VALUE  NAME: a parameter's index as `ondravell params` prints it,\n"
    "                       or its name, qualified by its groups where it is ambiguous\n"
    "                       (\"Emitter 2/Rate [E2]\"; the slot suffix may be left out\n"
    "                       where the name still picks one: \"Emitter 2/Rate\"); a\n"
    "                       button by its name and label as the panel shows it\n"
    "                       (\"Null Controller [E1]: Delete\").\n"
    "                       VALUE: a number, numbers separated by commas (points;\n"
    "                       colours 0 to 1), true or false, a popup's choice by its\n"
    "                       text, a layer by its name (empty: none), a record as the\n"
    "                       text the scene file gives. A button is pressed; its value\n"
    "                       is not read. A greyed control is refused, as the panel\n"
    "                       lets no one press or edit it.\n"
    "  --open GROUP|all     twirls a group open, with the groups that hold it (or\n"
    "                       every group)\n"
    "  --help               shows this help\n";

int RunControls(const std::string& module_path, int argc, char** argv)
{
    std::string scene;
    std::vector<Change> changes;
    std::vector<std::string> opens;
    auto refuse = [](const std::string& why) { return RefuseArguments("controls", kControlsUsage, why); };
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--change" || a == "--open") {
            if (i + 1 >= argc) return refuse(a + " needs a value");
            const std::string text = argv[++i];
            if (a == "--open") {
                opens.push_back(text);
                continue;
            }
            const size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) return refuse("--change takes NAME=VALUE, found \"" + text + "\"");
            changes.push_back({text.substr(0, eq), text.substr(eq + 1)});
        } else if (std::string why; !TakeSceneArgument(a, &scene, &why)) {
            return refuse(why);
        }
    }
    if (scene.empty()) return refuse("a scene file is needed");

    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    host.Register();
    headless::SceneSummary summary;
    std::string error;
    if (!headless::LoadScene(host, scene, &summary, &error)) {
        std::fprintf(stderr, "ondravell controls: %s\n", error.c_str());
        return 1;
    }
    // The panel comes into view, then the user makes each change in turn.
    if (PF_Err err = headless::ShowEffectControls(host)) {
        std::fprintf(stderr, "ondravell controls: UPDATE_PARAMS_UI failed with error %d\n", int(err));
        return 1;
    }
    for (const Change& change : changes) {
        if (!MakeChange(host, change, &error)) {
            std::fprintf(stderr, "ondravell controls: %s\n", headless::PrintableLines(error).c_str());
            return 1;
        }
    }
    for (const std::string& group : opens) {
        if (group == "all") {
            for (int i = 1; i < host.params().count(); ++i) headless::UserTwirlGroup(host, i, true);
            continue;
        }
        const int index = host.params().Find(group);
        if (!OpenGroupAndParents(host, index)) {
            std::fprintf(stderr, "ondravell controls: \"%s\" is no group\n", headless::PrintableText(group).c_str());
            return 1;
        }
        // Open, a hidden group still shows nothing: say why.
        const std::vector<headless::PanelControl> panel = headless::ReadPanel(host.params());
        if (const headless::PanelControl* c = ControlAt(panel, index); c && !c->shown) {
            std::fprintf(stderr, "ondravell controls: \"%s\" is hidden in the panel; opened, it shows nothing\n",
                         headless::PrintableText(group).c_str());
        }
    }
    std::fputs(headless::PanelOutline(headless::ReadPanel(host.params())).c_str(), stdout);
    return 0;
}
