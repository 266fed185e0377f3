// The Effect Controls panel as a user sees it, read from the host's state of
// the effect's parameters: which controls are there (a control is shown
// when neither its own stream nor an enclosing group start is HIDDEN or
// declared invisible), which are greyed (PF_PUI_DISABLED on the control or
// on an enclosing group, which greys what it holds) and which groups are
// twirled open (a group start without PF_ParamFlag_COLLAPSE_TWIRLY).
//
// PanelOutline prints it as an indented outline: the controls in order, two
// spaces a level, groups marked "[-]" when open and "[+]" when closed (a
// closed group's controls left out), hidden controls left out, greyed
// controls followed by "(greyed)", buttons by their label ("Reset Position
// [E1]: Reset"). Group ends are not controls.
#pragma once

#include <string>
#include <vector>

#include "headless/param_streams.h"

namespace headless {

struct PanelControl {
    int index = 0;
    std::string name;
    std::string label;     // a button's label
    PF_ParamType type = PF_Param_RESERVED;
    int depth = 0;         // enclosing groups
    int group = 0;         // the index of the enclosing group start; 0 outside any group
    bool shown = false;    // in the panel (maybe inside a closed group)
    bool greyed = false;
    bool open = true;      // a group start twirled open; true for other controls
    bool in_view = false;  // shown, and every enclosing group open
};

// Every parameter but the input layer and the group ends, in order.
std::vector<PanelControl> ReadPanel(const ParamStreams& params);
// The control of that declared name, or null.
const PanelControl* FindControl(const std::vector<PanelControl>& panel, const std::string& name);
std::string PanelOutline(const std::vector<PanelControl>& panel);

}  // namespace headless
