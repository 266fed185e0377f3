#include "headless/scene_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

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
    default:
        d.dimensions = 0;  // groups, buttons, arbitrary data: nothing to give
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

std::string Qualified(const DefinitionView& v)
{
    std::string s;
    for (const std::string& g : v.groups) s += g + "/";
    return s + v.def->name;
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
        if (whole && v != std::floor(v)) {
            *error = where + ": \"" + d.name + "\" takes whole numbers, found " + FormatNumber(v);
            return false;
        }
        if (AsRangeHoldsIt(d, v) < d.valid_min || AsRangeHoldsIt(d, v) > d.valid_max) {
            *error = where + ": value " + FormatNumber(v) + " of \"" + d.name + "\" is outside its valid range " +
                     FormatNumber(d.valid_min) + " to " + FormatNumber(d.valid_max);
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

// The message for a name that matches no parameter, with the declared names
// that contain its last part (ignoring case).
std::string UnknownName(const std::string& where, const std::string& name, const std::string& last,
                        const std::vector<DefinitionView>& views)
{
    constexpr size_t kMostSuggestions = 8;
    const std::string wanted = Lowercase(last);
    std::vector<std::string> near;
    size_t more = 0;
    for (const DefinitionView& v : views) {
        if (v.def->param_type == PF_Param_GROUP_START || Lowercase(v.def->name).find(wanted) == std::string::npos) {
            continue;
        }
        if (near.size() < kMostSuggestions) near.push_back(Qualified(v));
        else ++more;
    }
    std::string msg = where + ": no parameter is named \"" + name + "\"";
    if (near.empty()) return msg;
    msg += "; declared names that contain \"" + last + "\":";
    for (const std::string& n : near) msg += "\n  " + n;
    if (more) msg += "\n  and " + std::to_string(more) + " more";
    return msg;
}

}  // namespace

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
            const std::vector<std::string> parts = SplitName(p.name);
            const std::vector<std::string> groups(parts.begin(), parts.end() - 1);
            std::vector<const DefinitionView*> candidates;
            for (const DefinitionView& v : views) {
                if (v.def->param_type == PF_Param_GROUP_START) continue;
                if (v.def->name == parts.back() && GroupsMatch(v.groups, groups)) candidates.push_back(&v);
            }
            if (candidates.empty()) return fail(UnknownName(p.where + "/name", p.name, parts.back(), views));
            if (candidates.size() > 1) {
                msg = p.where + "/name: \"" + p.name + "\" names " + std::to_string(candidates.size()) +
                      " parameters; qualify it by its groups (\"Group/Name\") or give its index. Candidates:";
                for (const DefinitionView* c : candidates) {
                    msg += "\n  " + Qualified(*c) + " (index " + std::to_string(c->def->index) + ")";
                }
                return fail(msg);
            }
            found = candidates[0];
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
