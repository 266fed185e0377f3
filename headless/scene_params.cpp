#include "headless/scene_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "headless/printable_text.h"

namespace headless {

ParamDefinition DefinitionFromParamDef(PF_ParamIndex index, const PF_ParamDef& def)
{
    ParamDefinition d;
    d.index = index;
    d.name = def.name;
    d.param_type = def.param_type;
    d.can_vary = !(def.flags & PF_ParamFlag_CANNOT_TIME_VARY);
    switch (def.param_type) {
    case PF_Param_SLIDER:
        d.valid_min = def.u.sd.valid_min;
        d.valid_max = def.u.sd.valid_max;
        break;
    case PF_Param_FIX_SLIDER:
        d.valid_min = def.u.fd.valid_min / 65536.0;
        d.valid_max = def.u.fd.valid_max / 65536.0;
        break;
    case PF_Param_FLOAT_SLIDER:
        d.valid_min = def.u.fs_d.valid_min;
        d.valid_max = def.u.fs_d.valid_max;
        d.float_range = true;
        break;
    case PF_Param_ANGLE:
        if (def.u.ad.valid_min < def.u.ad.valid_max) {
            d.valid_min = def.u.ad.valid_min / 65536.0;
            d.valid_max = def.u.ad.valid_max / 65536.0;
        }
        break;
    case PF_Param_CHECKBOX:
        d.valid_min = 0;
        d.valid_max = 1;
        break;
    case PF_Param_POPUP:
        d.valid_min = 1;
        d.valid_max = def.u.pd.num_choices;
        if (def.u.pd.namesptr) d.choices = def.u.pd.namesptr;
        break;
    case PF_Param_COLOR:
        d.dimensions = 3;  // red, green, blue in 0..1
        d.valid_min = 0;
        d.valid_max = 1;
        break;
    case PF_Param_POINT:
        d.dimensions = 2;
        break;
    case PF_Param_POINT_3D:
        d.dimensions = 3;
        break;
    case PF_Param_LAYER:
        d.dimensions = 1;  // a layer, named by "layer"
        break;
    case PF_Param_ARBITRARY_DATA:
        d.dimensions = 0;
        d.takes_text = true;  // a record, as the text the effect prints and scans
        break;
    case PF_Param_BUTTON:
        d.dimensions = 0;
        if (def.u.button_d.namesptr) d.choices = def.u.button_d.namesptr;
        break;
    default:
        d.dimensions = 0;  // groups: nothing to give
        break;
    }
    return d;
}

namespace {

struct DefinitionView {
    const ParamDefinition* def;
    size_t position;
    std::vector<std::string> groups;  // enclosing groups, outermost first
};

std::vector<DefinitionView> ViewDefinitions(const std::vector<ParamDefinition>& defs)
{
    std::vector<DefinitionView> out;
    std::vector<std::string> stack;
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDefinition& d = defs[i];
        if (d.param_type == PF_Param_GROUP_END) {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        out.push_back({&d, i, stack});
        if (d.param_type == PF_Param_GROUP_START) stack.push_back(d.name);
    }
    return out;
}

std::vector<std::string> SplitName(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// True when `wanted` appears in `groups` in order (not necessarily adjacent).
bool GroupsMatch(const std::vector<std::string>& groups, const std::vector<std::string>& wanted)
{
    size_t g = 0;
    for (const std::string& w : wanted) {
        while (g < groups.size() && groups[g] != w) ++g;
        if (g == groups.size()) return false;
        ++g;
    }
    return true;
}

// A button as the panel shows it: its name and its label.
std::string PanelName(const ParamDefinition& d)
{
    return d.param_type == PF_Param_BUTTON && !d.choices.empty() ? d.name + ": " + d.choices : d.name;
}

bool NameMatches(const ParamDefinition& d, const std::string& name)
{
    return d.name == name || (d.param_type == PF_Param_BUTTON && PanelName(d) == name);
}

// A declared name without its slot suffix: "Size by Age" of "Size by Age
// [P2]"; empty when it has none.
std::string WithoutSuffix(const std::string& name)
{
    const size_t bracket = name.rfind(" [");
    if (bracket == std::string::npos || name.back() != ']') return {};
    return name.substr(0, bracket);
}

// NameMatches for the declared name without its slot suffix (a button's
// also with its label: "Null Controller: Create").
bool NameMatchesWithoutSuffix(const ParamDefinition& d, const std::string& name)
{
    const std::string bare = WithoutSuffix(d.name);
    if (bare.empty()) return false;
    return bare == name || (d.param_type == PF_Param_BUTTON && !d.choices.empty() && bare + ": " + d.choices == name);
}

std::string Qualified(const DefinitionView& v)
{
    std::string s;
    for (const std::string& g : v.groups) s += g + "/";
    return s + PanelName(*v.def);
}

std::string FormatNumber(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// A value as it compares with the declared range: rounded to float when the
// range is held as floats (0.05 is then the bound 0.05f, not below it).
double AsRangeHoldsIt(const ParamDefinition& d, double v)
{
    if (d.float_range && std::fabs(v) <= double(std::numeric_limits<float>::max())) return double(float(v));
    return v;
}

bool CheckValue(const ParamDefinition& d, const std::vector<double>& value, const std::string& where,
                std::string* error)
{
    if (int(value.size()) != d.dimensions) {
        *error = where + ": \"" + d.name + "\" takes " + std::to_string(d.dimensions) + " number" +
                 (d.dimensions == 1 ? "" : "s") + ", found " + std::to_string(value.size());
        return false;
    }
    const bool whole = d.param_type == PF_Param_SLIDER || d.param_type == PF_Param_POPUP ||
                       d.param_type == PF_Param_CHECKBOX;
    for (double v : value) {
        if (!std::isfinite(v)) {
            *error = where + ": \"" + d.name + "\" takes finite numbers, found " + FormatNumber(v);
            return false;
        }
        if (whole && v != std::floor(v)) {
            *error = where + ": \"" + d.name + "\" takes whole numbers, found " + FormatNumber(v);
            return false;
        }
        if (AsRangeHoldsIt(d, v) < d.valid_min || AsRangeHoldsIt(d, v) > d.valid_max) {
            *error = where + ": value " + FormatNumber(v) + " of \"" + d.name + "\" is outside its valid range " +
                     FormatNumber(d.valid_min) + " to " + FormatNumber(d.valid_max);
            if (d.param_type == PF_Param_POPUP && !d.choices.empty()) *error += " (" + ChoiceList(d) + ")";
            return false;
        }
    }
    return true;
}

std::string Lowercase(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Levenshtein's distance between two texts: the fewest characters to insert,
// delete or replace to make one the other.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t replaced = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({replaced, row[j] + 1, row[j - 1] + 1});
        }
    }
    return row[b.size()];
}

// How far a typed name is from a declared one, ignoring case; a name typed
// without the declared one's slot suffix (" [E1]") is measured without it too.
size_t NameDistance(const std::string& typed, const ParamDefinition& d)
{
    const std::string name = Lowercase(d.name);
    size_t best = std::min(EditDistance(typed, name), EditDistance(typed, Lowercase(PanelName(d))));
    if (const std::string bare = WithoutSuffix(name); !bare.empty()) best = std::min(best, EditDistance(typed, bare));
    return best;
}

// The message for a name that matches no parameter, with the declared names
// nearest to its last part by edit distance (ignoring case), or, when none is
// near, those that contain it.
std::string UnknownName(const std::string& where, const std::string& name, const std::string& last,
                        const std::vector<DefinitionView>& views)
{
    constexpr size_t kMostSuggestions = 8;
    const std::string wanted = Lowercase(last);
    // Near: within a third of the typed length (at least 2 edits). Declared
    // names are short, so a very long text is near none; it is not measured,
    // which keeps a scene file's long name from costing its length squared.
    constexpr size_t kLongestMeasured = 256;
    const size_t near_enough = std::max<size_t>(2, wanted.size() / 3);
    std::vector<size_t> distance(views.size(), std::string::npos);
    size_t nearest = std::string::npos;
    for (size_t i = 0; i < views.size() && wanted.size() <= kLongestMeasured; ++i) {
        if (views[i].def->param_type == PF_Param_GROUP_START) continue;
        distance[i] = NameDistance(wanted, *views[i].def);
        nearest = std::min(nearest, distance[i]);
    }
    const bool by_distance = nearest <= near_enough;
    std::vector<std::string> near;
    size_t more = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        const DefinitionView& v = views[i];
        if (v.def->param_type == PF_Param_GROUP_START) continue;
        if (by_distance ? distance[i] != nearest : Lowercase(v.def->name).find(wanted) == std::string::npos) continue;
        if (near.size() < kMostSuggestions) near.push_back(Qualified(v));
        else ++more;
    }
    // The name and its place come from outside (a scene, a command line):
    // escaped, as the lines of the list below are the message's own.
    std::string msg = PrintableText(where) + ": no parameter is named \"" + PrintableText(name) + "\"";
    if (near.empty()) return msg;
    msg += by_distance ? "; the nearest declared names:"
                       : "; declared names that contain \"" + PrintableText(last) + "\":";
    for (const std::string& n : near) msg += "\n  " + n;
    if (more) msg += "\n  and " + std::to_string(more) + " more";
    return msg;
}

// The views a name picks: its last part is the parameter's name (a button's
// also with its label; without the declared slot suffix when `without_suffix`),
// the parts before it groups that enclose it, in order.
std::vector<const DefinitionView*> Candidates(const std::vector<DefinitionView>& views, const std::string& name,
                                              bool without_suffix)
{
    const std::vector<std::string> parts = SplitName(name);
    const std::vector<std::string> groups(parts.begin(), parts.end() - 1);
    std::vector<const DefinitionView*> out;
    for (const DefinitionView& v : views) {
        if (v.def->param_type == PF_Param_GROUP_START) continue;
        const bool matches =
            without_suffix ? NameMatchesWithoutSuffix(*v.def, parts.back()) : NameMatches(*v.def, parts.back());
        if (matches && GroupsMatch(v.groups, groups)) out.push_back(&v);
    }
    return out;
}

// One view for the name, or a message. With `suffix_optional`, a name that
// matches no declared name whole is tried against the names without their
// slot suffixes.
const DefinitionView* FindView(const std::vector<DefinitionView>& views, const std::string& name,
                               const std::string& where, std::string* error, bool suffix_optional = false)
{
    std::vector<const DefinitionView*> candidates = Candidates(views, name, false);
    if (candidates.empty() && suffix_optional) candidates = Candidates(views, name, true);
    if (candidates.size() == 1) return candidates[0];
    if (candidates.empty()) {
        *error = UnknownName(where, name, SplitName(name).back(), views);
        return nullptr;
    }
    *error = PrintableText(where) + ": \"" + PrintableText(name) + "\" names " + std::to_string(candidates.size()) +
             " parameters; qualify it by its groups (\"Group/Name\") or give its index. Candidates:";
    for (const DefinitionView* c : candidates) {
        *error += "\n  " + Qualified(*c) + " (index " + std::to_string(c->def->index) + ")";
    }
    return nullptr;
}

}  // namespace

bool FindParamByName(const std::vector<ParamDefinition>& definitions, const std::string& name,
                     const std::string& where, size_t* position, std::string* error, bool suffix_optional)
{
    const std::vector<DefinitionView> views = ViewDefinitions(definitions);
    std::string message;
    const DefinitionView* found = FindView(views, name, where, &message, suffix_optional);
    if (!found) {
        if (error) *error = message;
        return false;
    }
    *position = found->position;
    return true;
}

std::string ChoiceList(const ParamDefinition& definition)
{
    std::string out;
    int number = 1;
    size_t start = 0;
    for (;;) {
        const size_t bar = definition.choices.find('|', start);
        out += (number > 1 ? ", " : "") + std::to_string(number) + " " + definition.choices.substr(start, bar - start);
        if (bar == std::string::npos) return out;
        start = bar + 1;
        ++number;
    }
}

std::string QualifiedName(const std::vector<ParamDefinition>& definitions, size_t position)
{
    for (const DefinitionView& v : ViewDefinitions(definitions)) {
        if (v.position == position) return Qualified(v);
    }
    return position < definitions.size() ? definitions[position].name : std::string();
}

bool ResolveSceneParams(const std::vector<SceneParam>& params, const std::vector<ParamDefinition>& definitions,
                        std::vector<ResolvedParam>* resolved, std::string* error)
{
    std::string msg;
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    const std::vector<DefinitionView> views = ViewDefinitions(definitions);
    std::vector<ResolvedParam> out;
    std::map<PF_ParamIndex, std::string> set_at;
    for (const SceneParam& p : params) {
        const DefinitionView* found = nullptr;
        if (p.by_index) {
            for (const DefinitionView& v : views) {
                if (v.def->index == p.index) found = &v;
            }
            if (!found) return fail(p.where + "/index: no parameter has index " + std::to_string(p.index));
        } else {
            found = FindView(views, p.name, p.where + "/name", &msg);
            if (!found) return fail(msg);
        }
        const ParamDefinition& d = *found->def;
        const std::string label = p.where + " (\"" + Qualified(*found) + "\", index " + std::to_string(d.index) + ")";
        if (p.has_text != d.takes_text) {
            return fail(label + (p.has_text ? ": only arbitrary-data parameters take a \"text\""
                                            : ": this parameter takes its value as \"text\", as the effect prints it"));
        }
        if (d.takes_text && !p.expression.empty()) return fail(label + ": this parameter takes no expression");
        if (d.dimensions == 0 && !d.takes_text) return fail(label + ": this parameter takes no value in a scene file");
        if (!d.can_vary && !p.keys.empty()) return fail(label + ": this parameter cannot vary over time; give a \"value\"");
        if (auto it = set_at.find(d.index); it != set_at.end()) {
            return fail(p.where + ": parameter " + std::to_string(d.index) + " was already set at " + it->second);
        }
        set_at[d.index] = p.where;
        if (p.is_layer != (d.param_type == PF_Param_LAYER)) {
            return fail(label + (p.is_layer ? ": not a layer parameter; give a \"value\""
                                            : ": a layer parameter; give a \"layer\" by name"));
        }
        if (p.boolean && d.param_type != PF_Param_CHECKBOX) {
            return fail(label + ": only checkboxes take true or false; give a number");
        }
        if (!p.value.empty() && !CheckValue(d, p.value, label, &msg)) return fail(msg);
        for (size_t k = 0; k < p.keys.size(); ++k) {
            if (!CheckValue(d, p.keys[k].value, label + " keyframe " + std::to_string(k), &msg)) return fail(msg);
        }
        out.push_back({d.index, &p});
    }
    *resolved = std::move(out);
    return true;
}

void ApplyLayerParams(const std::vector<ResolvedParam>& resolved, Project* project)
{
    for (const ResolvedParam& r : resolved) {
        if (r.source->is_layer) project->effect().layer_params[r.index] = r.source->layer;
    }
}

}  // namespace headless
