// The enabling rules of UPDATE_PARAMS_UI as a user meets them: each case
// sets values in the panel and names the controls that must end greyed and
// those that must stay enabled.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/enabling_rules.h"
#include "panel_fixture.h"
#include "params/param_index.h"

namespace {

using Values = std::vector<std::pair<std::string, double>>;
using Names = std::vector<std::string>;

// One row of the table below. A control named in neither list is not checked, and a case with no
// values tests the panel as its defaults leave it.
struct RuleCase {
    const char* what;
    // The order can matter. In the case where each emitter is an offspring, emitter 1 is switched
    // last, when no other emitter is left that could become its parent. Switched first, it would
    // find one, and "Parent [E1]" would not be tested without a valid choice.
    Values values;   // set in this order, each as a user's change
    Names greyed;
    Names enabled;
};

class EnablingRules : public PanelInstance {};

// Names of the displacement block repeat the fluid's: "D:" picks the displacement's.
int Resolve(PanelInstance& t, const std::string& name)
{
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. "D:Mask" looks up "Mask" within the displacement group, while plain "Mask" takes the
    // lookup without a group and finds the fluid's.
    if (name.rfind("D:", 0) == 0) return t.Index(name.substr(2), DisplacementGroup);
    return t.Index(name);
}

// Most rules are seen from both sides by comparing cases. "Emitter Width [E1]" is greyed for the
// default point emitter and enabled once "Emits From [E1]" is 2, so a rule that always greys or
// always enables would fail one of them. A new rule needs a case for each side.
TEST_F(EnablingRules, EachRuleSetAndUnset)
{
    const RuleCase cases[] = {
        {"a point emitter", {}, {"Emitter Width [E1]", "Sphere Radius [E1]", "Emitter Layer [E1]", "Parent [E1]",
                                 "Burst Count [E1]", "Aim Spread [E1]", "Pin Radius [E1]"},
         {"Position [E1]", "Emits From [E1]", "Rate [E1]", "X Rotation [E1]", "Set Particles [E1]"}},
        {"a box emitter", {{"Emits From [E1]", 2}}, {"Sphere Radius [E1]"},
         {"Emitter Width [E1]", "Emitter Height [E1]", "Emitter Depth [E1]"}},
        {"a sphere emitter", {{"Emits From [E1]", 3}}, {"Emitter Width [E1]"}, {"Sphere Radius [E1]", "Sphere Shell [E1]"}},
        {"a layer emitter", {{"Emits From [E1]", 5}}, {"Position [E1]", "X Rotation [E1]"},
         {"Layer Settings [E1]", "Emitter Layer [E1]", "Sample [E1]", "Layer Depth [E1]", "Reset Position [E1]",
          "Null Controller [E1]"}},
        {"an offspring emitter", {{"Emits From [E1]", 6}},
         {"Emits From [E1]", "Null Controller [E1]", "Reset Position [E1]", "Position [E1]", "X Rotation [E1]",
          "Z Rotation [E1]"},
         {"Parent [E1]", "Inherit Modifiers [E1]", "Offspring [E1]", "Parent Particle [E1]", "Trigger [E1]",
          "Parent Share [E1]"}},
        // Every other emitter is an offspring: no parent can be repaired in.
        {"an offspring whose parent is an offspring",
         {{"Emits From [E2]", 6}, {"Emits From [E3]", 6}, {"Emits From [E4]", 6}, {"Emits From [E1]", 6}},
         {"Parent Particle [E1]", "Trigger [E1]", "Parent Share [E1]", "Offspring [E1]"}, {"Parent [E1]"}},
        {"an offspring born at death", {{"Emits From [E1]", 6}, {"Trigger [E1]", 3}},
         {"Rate [E1]", "Burst Start [E1]", "Burst Every [E1]"}, {"Burst Count [E1]", "Burst [E1]"}},
        {"a burst", {{"Emission [E1]", 2}}, {"Rate [E1]"}, {"Burst Count [E1]", "Burst Start [E1]", "Burst Every [E1]"}},
        {"aim and pin", {{"Aim [E1]", 2}, {"Pin Emitter [E1]", 1}}, {}, {"Aim Spread [E1]", "Pin Radius [E1]"}},
        {"an offspring aimed outward", {{"Emits From [E1]", 6}, {"Aim [E1]", 5}}, {"Aim Spread [E1]"}, {}},
        {"an emitter not in use", {}, {"Position [E2]"}, {"Set Particles [E2]"}},

        {"a disc look", {}, {"Rod [P1]", "Rod Length [P1]", "Rotation [P1]", "Rotate Z [P1]", "Texture Grid Rows [P1]",
                             "Color Gradient [P1]"},
         {"Texture [P1]", "Texture Layer [P1]", "Color [P1]", "Mass [P1]", "Opacity by Age [P1]",
          "Motion Blur Segments"}},
        {"a rod of one segment", {{"Particle Shape [P1]", 2}, {"Rod Segments [P1]", 1}},
         {"Rod Bend [P1]", "Rod Bend Variation [P1]", "Rod Bend Evolution [P1]", "Motion Blur Segments",
          "Texture Grid Rows [P1]"},
         {"Rod [P1]", "Rod Length [P1]", "Rod Segments [P1]", "Rotation [P1]", "Face Camera [P1]"}},
        {"a bending rod facing the camera", {{"Particle Shape [P1]", 2}, {"Rod Segments [P1]", 3}, {"Face Camera [P1]", 1}},
         {"Rotate X [P1]", "Rotate Y [P1]", "Spin X [P1]", "Spin Y [P1]", "Reference Axis [P1]"},
         {"Rod Bend [P1]", "Rotate Z [P1]", "Spin Z [P1]", "Angle Variation [P1]"}},
        {"a rod following its motion", {{"Particle Shape [P1]", 2}, {"Face Camera [P1]", 0}, {"Follow Motion [P1]", 1}},
         {}, {"Reference Axis [P1]", "Rotate X [P1]", "Spin Y [P1]"}},
        {"a gradient colour", {{"Color Source [P1]", 3}}, {"Color [P1]"}, {"Color Gradient [P1]"}},
        {"an inherited colour", {{"Color Source [P1]", 6}}, {"Color [P1]", "Color Gradient [P1]"}, {"Color Source [P1]"}},
        {"a look not in use", {}, {"Color [P2]", "Texture Layer [P2]", "Particle Shape [P2]"},
         {"Mass [P2]", "Opacity by Age [P2]", "Size by Age [P2]"}},

        {"a Legacy displacement", {},
         {"D:Displacement Evolution Mode", "D:Spectrum", "D:Mask", "D:Obstacle", "D:Distort", "D:Rate Exponent"},
         {"D:Displacement Detail", "D:Reference"}},
        {"a Curl displacement with a plane obstacle and a mask",
         {{"Displacement Model", 2}, {"D:Obstacle", 3}, {"D:Mask", 2}, {"D:Displacement Evolution Mode", 3}},
         {"D:Obstacle Radius", "D:Spectrum", "D:Displacement Octave Multiplier"},
         {"D:Obstacle Normal X", "D:Obstacle Skin", "D:Obstacle Center", "D:Mask Radius", "D:Flow Advect",
          "D:Distort", "D:Kolmogorov Gain"}},
        {"a Spectral displacement", {{"Displacement Model", 3}},
         {"D:Displacement Detail", "D:Displacement Octave Scale", "D:Mask"},
         {"D:Spectrum", "D:Modes", "D:k Range", "D:Rate Exponent"}},
        {"an fBm fluid without Kolmogorov gain", {{"Turbulence Model", 3}, {"Kolmogorov Gain", 0}},
         {"Mask", "Spectrum"}, {"Turbulence Octave Multiplier", "Turbulence Detail", "Octave Rotation"}},
        {"a Curl fluid, mask None", {}, {"Mask Center", "Turbulence Octave Multiplier", "Flow Advect"},
         {"Mask", "Turbulence Evolution Mode"}},

        {"no collider in use", {}, {"Type [Col1]", "Position [Col1]", "Flow Around Reach"}, {"Activate [Col1]"}},
        {"a ground plane", {{"Activate [Col1]", 1}, {"Ground [Col1]", 1}},
         {"Width [Col1]", "Height [Col1]", "X Rotation [Col1]", "Sphere Radius [Col1]"},
         {"Position [Col1]", "Grow Layer Borders [Col1]", "Toggle Two-Sided [Col1]", "Restitution [Col1]"}},
        {"a sphere that kills", {{"Activate [Col1]", 1}, {"Type [Col1]", 2}, {"Response Type [Col1]", 4}},
         {"Grow Layer Borders [Col1]", "Friction [Col1]", "Kill after Hits [Col1]", "Scatter [Col1]", "Ground [Col1]"},
         {"Sphere Radius [Col1]", "X Rotation [Col1]"}},
        {"a layer collider that sticks", {{"Activate [Col1]", 1}, {"Type [Col1]", 3}, {"Response Type [Col1]", 3}},
         {"Position [Col1]", "Restitution [Col1]"},
         {"Layer [Col1]", "Layer Channel [Col1]", "Layer Threshold [Col1]", "Friction [Col1]"}},
        {"flow around a collider on the board", {{"Flow Around", 2}, {"Affected Emitters [Col1]", 2}}, {},
         {"Flow Around Reach"}},

        {"an idle zone", {}, {"Movement [Zone 1]", "Radius [Zone 1]", "Position Null [Zone 1]"}, {}},
        {"a vortex box zone", {{"Activate [Zone 1]", 1}, {"Shape [Zone 1]", 2}, {"Movement [Zone 1]", 5}},
         {"Radius [Zone 1]", "Color [Zone 1]", "Color Blend Mode [Zone 1]"},
         {"Width [Zone 1]", "Spin [Zone 1]", "X Rotation [Zone 1]", "Influence Type [Zone 1]"}},
        {"a force vortex with a gradient", {{"Activate [Zone 1]", 1}, {"Movement [Zone 1]", 5},
                                            {"Influence Type [Zone 1]", 2}, {"Color Source [Zone 1]", 3}},
         {"Spin [Zone 1]", "Color [Zone 1]", "Width [Zone 1]"},
         {"Color Gradient [Zone 1]", "Color Blend Mode [Zone 1]", "Z Rotation [Zone 1]"}},
        {"an attracting sphere zone", {{"Activate [Zone 1]", 1}, {"Movement [Zone 1]", 2}},
         {"X Rotation [Zone 1]", "Spin [Zone 1]"}, {"Radius [Zone 1]", "Movement Strength [Zone 1]"}},

        {"no comp lights, no occluders", {{"Occluders", 1}},
         {"Ambient", "Volume Shadow", "Occluder Layer", "Occluder Label", "Occluder Channel"}, {"Use Comp Lights"}},
        {"comp lights, occluders by label", {{"Use Comp Lights", 1}, {"Occluders", 4}}, {"Occluder Layer"},
         {"Ambient", "Diffuse", "Light Scatter", "Occluder Label", "Occluder Channel"}},
    };
    for (const RuleCase& c : cases) {
        // Puts the case's name into each failure message, since all cases share the same lines
        // below.
        SCOPED_TRACE(c.what);
        // A fresh instance for every case: its defaults, the panel shown once.
        TearDown();
        // Running the fixture's setup by hand gives each case the default values and flags.
        // Without it, an emitter type or greyed control left by one case would decide the result
        // of the next.
        SetUp();
        // Brings the flags in line with the defaults before anything is changed. Cases without
        // values rely on this call alone.
        Show();
        // Each value goes through the same path as a user's edit, so follow-up work such as the
        // repair of an offspring's parent has been done before the flags are read.
        for (const auto& [name, value] : c.values) Change(Resolve(*this, name), value);
        // These checks do not stop the test, so one run lists each wrong control of each case,
        // with its name and the direction of the error.
        for (const std::string& name : c.greyed) EXPECT_TRUE(Greyed(Resolve(*this, name))) << name << " stays enabled";
        for (const std::string& name : c.enabled) EXPECT_FALSE(Greyed(Resolve(*this, name))) << name << " is greyed";
    }
}

TEST_F(EnablingRules, AgreeingFlagsCostNoHostCall)
{
    // The change already brings the flags up to date. Clearing the log afterwards leaves only what
    // the second, unneeded pass would send.
    Change("Emits From [E1]", 6);
    host.params().ClearUiUpdates();
    ASSERT_EQ(headless::ShowEffectControls(host), PF_Err_NONE);
    // The rules compare each flag with its current state and call the host only for a difference.
    // A rule that pushed its result regardless would leave entries here.
    EXPECT_TRUE(host.params().ui_updates().empty());
}

TEST_F(EnablingRules, TheFirstRefusedUpdateEndsThePass)
{
    // The last argument is the number of calls let through before the error: the first update
    // succeeds and the second is refused.
    host.failures().Fail("PF_UpdateParamUI", PF_Err_OUT_OF_MEMORY, 1);
    // Set only stores the value, unlike Change, which would also run the commands that follow an
    // edit. The pass started below is therefore the first to see the offspring emitter, and it has
    // several flags to change.
    Set(Index("Emits From [E1]"), 6);
    host.params().ClearUiUpdates();
    EXPECT_EQ(headless::ShowEffectControls(host), PF_Err_OUT_OF_MEMORY);
    // The first rule that changed went through; nothing after the refusal.
    EXPECT_EQ(host.params().ui_updates().size(), 1u);
    // One accepted call and one refused. A third would mean the pass went on after the error.
    EXPECT_EQ(host.failures().Calls("PF_UpdateParamUI"), 2);
    // A complete pass greys this control for an offspring emitter, as the table above expects.
    // That it is still enabled shows the pass ended before this flag was changed.
    EXPECT_FALSE(Greyed(Index("Emits From [E1]")));
}

TEST_F(EnablingRules, PositionsFollowEmitterVisibilityPerWindow)
{
    const PF_ContextH first = host.custom_ui().Context(PF_Window_EFFECT);
    // Two windows show the same effect. What has been sent is remembered for each context, so
    // bringing one window up to date must not count for the other.
    const PF_ContextH second = host.custom_ui().NewEffectWindow();
    Set(EmitterCount, 2);
    Show();
    bool pushed = false;
    auto sync = [&](PF_ContextH context) {
        // The sync needs the parameter array that comes with a command, so it runs inside one and
        // hands its answer out through the captured variable. True means that at least one
        // Position was pushed.
        RunCommand([&](PF_ParamDef** params) { pushed = SyncEmitterPositionEnabled(&host.in_data(), params, context); });
        return pushed;
    };
    // A window seen for the first time gets all four.
    host.params().ClearUiUpdates();
    EXPECT_TRUE(sync(first));
    // One update for each of the four emitters, including the two beyond the count of 2, since
    // nothing is known yet about a new window.
    EXPECT_EQ(host.params().ui_updates().size(), 4u);
    host.params().ClearUiUpdates();
    // The same window with unchanged values gets nothing: the answer is false and the host is not
    // called.
    EXPECT_FALSE(sync(first));
    EXPECT_TRUE(host.params().ui_updates().empty());
    // The first window already has these states, yet the second still gets its own four.
    EXPECT_TRUE(sync(second));
    EXPECT_EQ(host.params().ui_updates().size(), 4u);

    // Emitter 2 turned into a layer emitter: only its Position is pushed.
    Set(Index("Emits From [E2]"), 5);
    host.params().ClearUiUpdates();
    EXPECT_TRUE(sync(first));
    ASSERT_EQ(host.params().ui_updates().size(), 1u);
    // A layer emitter takes its place from the layer, so its Position is greyed. The states
    // remembered for this window differ in that one entry, and the other three are not sent again.
    EXPECT_EQ(host.params().ui_updates()[0].index, Index("Position [E2]"));
    EXPECT_TRUE(Greyed(Index("Position [E2]")));
    EXPECT_FALSE(Greyed(Index("Position [E1]")));

    // Nine windows: the first one seen is forgotten and counts as new again.
    for (int i = 0; i < 8; ++i) sync(host.custom_ui().NewEffectWindow());
    host.params().ClearUiUpdates();
    // Only a limited number of windows is remembered, and the oldest makes room for new ones.
    // Forgetting a window costs four repeated updates when it comes back, and its controls still
    // end up in the right state.
    EXPECT_TRUE(sync(first));
    EXPECT_EQ(host.params().ui_updates().size(), 4u);
}

}  // namespace
