// The board's effect instance (driven in this process, so the test sees the
// solo selection and the Position cache), changed the way a user changes it
// in the Effect Controls panel, with the panel readable control by control.
// "Auto Solo" starts on and "Developer Mode" off.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ui/board_fixture.h"
#include "controls/controls_commands.h"
#include "controls/preferences.h"
#include "headless/command_params.h"
#include "headless/effect_controls_panel.h"
#include "headless/host.h"
#include "headless/user_changes.h"
#include "host/entry.h"
#include "host/suite_holder.h"

class PanelInstance : public BoardInstance {
public:
    void SetUp() override
    {
        ResetControlsState();
        BoardInstance::SetUp();
        SetPref(PrefAutoSolo, 1);
        SetPref(PrefDeveloperMode, 0);
    }
    void TearDown() override
    {
        BoardInstance::TearDown();
        ResetControlsState();
    }

    void SetPref(PreferenceKey key, A_long value)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        WritePreference(suites, key, value);
    }

    // The parameter of that declared name after `after` (names repeat only
    // between the fluid and displacement blocks).
    int Index(const std::string& name, int after = 0)
    {
        for (int i = after + 1; i < host.params().count(); ++i) {
            if (name == host.params().param(i)->def.name) return i;
        }
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    }
    std::string Name(int index) { return Def(index).name; }

    // A user's change, with its commands.
    void Change(int index, double value)
    {
        headless::ParamValue v;
        v.v[0] = value;
        ASSERT_EQ(headless::UserChangeParam(host, index, v), PF_Err_NONE) << Name(index);
    }
    void Change(const std::string& name, double value) { Change(Index(name), value); }
    void Show() { ASSERT_EQ(headless::ShowEffectControls(host), PF_Err_NONE); }

    // The panel as the user sees it.
    headless::PanelControl Control(int index)
    {
        for (const headless::PanelControl& c : headless::ReadPanel(host.params())) {
            if (c.index == index) return c;
        }
        ADD_FAILURE() << "no control " << index;
        return {};
    }
    bool Hidden(int index) { return (host.params().DynamicFlags(index) & AEGP_DynStreamFlag_HIDDEN) != 0; }
    const PF_ParamDef& Def(int index)
    {
        static const PF_ParamDef none{};
        const headless::ParamStream* p = host.params().param(index);
        return p ? p->def : none;
    }
    bool Shown(int index) { return Control(index).shown; }
    // Greyed by its own flag (an enclosing group's greying aside).
    bool Greyed(int index) { return (Def(index).ui_flags & PF_PUI_DISABLED) != 0; }
    bool Open(int index) { return (Def(index).flags & PF_ParamFlag_COLLAPSE_TWIRLY) == 0; }

    // Runs `command(params)` with the array a user-interface command gets.
    template <class Command>
    void RunCommand(Command command)
    {
        const headless::RecordCopies records = headless::EffectRecordCopies(host);
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo(), 0, 24, &records);
        command(params.array());
        params.TakeChanges();
    }
};
