/*
 * Turns the flat parameter list into panel rows in one pass, with a stack of the enclosing group
 * starts that gives each row its depth, group and inherited state. FindControl and PanelOutline
 * work on those rows alone. A later change to the parameters therefore shows only after ReadPanel
 * has run again.
 */
#include "headless/effect_controls_panel.h"

namespace headless {

std::vector<PanelControl> ReadPanel(const ParamStreams& params)
{
    // `shown` and `greyed` already include the outer groups' state, while `open` is the group's
    // own.
    struct Enclosing {
        int index;
        bool shown, greyed, open;
    };
    std::vector<Enclosing> groups;  // the group starts enclosing the next control
    std::vector<PanelControl> panel;
    // Index 0, the input layer, is skipped, which leaves 0 free to mean "no group".
    for (int i = 1; i < params.count(); ++i) {
        const ParamStream* p = params.param(i);
        if (p->def.param_type == PF_Param_GROUP_END) {
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        const bool parent_shown = groups.empty() || groups.back().shown;
        const bool parent_greyed = !groups.empty() && groups.back().greyed;
        bool parent_in_view = true;
        // Every level is checked, because an open group inside a closed one is still out of view.
        for (const Enclosing& g : groups) parent_in_view = parent_in_view && g.shown && g.open;

        PanelControl c;
        c.index = i;
        c.name = p->def.name;
        c.type = p->def.param_type;
        if (c.type == PF_Param_BUTTON) c.label = p->choices;
        c.depth = int(groups.size());
        c.group = groups.empty() ? 0 : groups.back().index;
        const AEGP_DynStreamFlags flags = params.DynamicFlags(i);
        c.shown = parent_shown && !(flags & (AEGP_DynStreamFlag_HIDDEN | AEGP_DynStreamFlag_ELIDED));
        c.greyed = parent_greyed || (p->def.ui_flags & PF_PUI_DISABLED) != 0;
        if (c.type == PF_Param_GROUP_START) {
            c.open = !(p->def.flags & PF_ParamFlag_COLLAPSE_TWIRLY);
            // Pushed after its own depth and view were worked out, so a closed group's heading
            // stays visible.
            groups.push_back({i, c.shown, c.greyed, c.open});
        }
        c.in_view = c.shown && parent_in_view;
        panel.push_back(c);
    }
    return panel;
}

// The first match wins when names repeat. The pointer leads into `panel` and lasts only as long as
// that vector is unchanged.
const PanelControl* FindControl(const std::vector<PanelControl>& panel, const std::string& name)
{
    for (const PanelControl& c : panel) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

std::string PanelOutline(const std::vector<PanelControl>& panel)
{
    std::string out;
    for (const PanelControl& c : panel) {
        if (!c.in_view) continue;
        out.append(size_t(c.depth) * 2, ' ');
        if (c.type == PF_Param_GROUP_START) out += c.open ? "[-] " : "[+] ";
        out += c.name;
        if (c.type == PF_Param_BUTTON && !c.label.empty()) out += ": " + c.label;
        if (c.greyed) out += "  (greyed)";
        out += '\n';
    }
    return out;
}

}  // namespace headless
