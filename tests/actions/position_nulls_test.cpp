// The position nulls' Create, Delete and Reset buttons: the question asked,
// the undo step made, the null and the controls after each, and where the
// null stands under the WORLD group.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../ui/board_fixture.h"
#include "actions/position_nulls.h"
#include "headless/comp_suite.h"
#include "headless/scene_host.h"
#include "params/param_index.h"

namespace {

using headless::Layer;

enum class Action { Create, Delete, Reset };

class PositionNulls : public BoardInstance {
protected:
    void SetUp() override
    {
        BoardInstance::SetUp();
        // The effect layer fills the composition, so its centre is the composition's.
        solid->width = 1920;
        solid->height = 1080;
        buttons = PositionNullButtonsOf(1);  // emitter 2
        ASSERT_TRUE(host.params().SetPoint(buttons.position, 1300, 200, 50));
        Set(buttons.rotation[0], 10);
        Set(buttons.rotation[1], 20);
        Set(buttons.rotation[2], 30);
    }

    // Presses a button as USER_CHANGED_PARAM would hand it over.
    void Press(Action action, A_long index_override = 0)
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        const A_long index = index_override ? index_override
                             : action == Action::Create ? buttons.create
                             : action == Action::Delete ? buttons.remove
                                                        : buttons.reset;
        EXPECT_TRUE(RunPositionNullButton(&host.in_data(), params.array(), index));
        params.TakeChanges();
    }

    Layer* NullNamed(const std::string& name)
    {
        for (const auto& l : comp->layers) {
            if (l->name == name) return l.get();
        }
        return nullptr;
    }
    headless::StreamValue LayerValue(Layer* l, AEGP_LayerStream s)
    {
        return headless::LayerStreamValue(*comp, *l, s, A_Time{0, 1});
    }
    // The four controls carry an enabled expression.
    int LinkedControls()
    {
        int n = 0;
        for (A_long index : {buttons.position, buttons.rotation[0], buttons.rotation[1], buttons.rotation[2]}) {
            const headless::ParamStream* p = host.params().param(index);
            n += p->expression_enabled && !p->expression.empty();
        }
        return n;
    }

    PositionNullButtons buttons{};
    headless::QuestionBox& questions = host.questions();
};

TEST_F(PositionNulls, ButtonsActOnTheirOwnersControls)
{
    const PositionNullButtons zone3 = PositionNullButtonsOf(6);
    EXPECT_EQ(zone3.create, 520 + 68);
    EXPECT_EQ(zone3.position, 524 + 68);
    EXPECT_EQ(zone3.rotation[2], 533 + 68);
    EXPECT_STREQ(zone3.label, "Zone 3");
    const PositionNullButtons emitter4 = PositionNullButtonsOf(3);
    EXPECT_EQ(emitter4.reset, 36 + 153);
    EXPECT_EQ(emitter4.rotation[0], 44 + 153);
    EXPECT_STREQ(emitter4.label, "Emitter 4");
    EXPECT_EQ(PositionNullButtonsOf(7).create, -1);
    headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
    EXPECT_FALSE(RunPositionNullButton(&host.in_data(), params.array(), buttons.position));
    EXPECT_FALSE(RunPositionNullButton(&host.in_data(), params.array(), -1));
}

// Create, Delete and Reset × null present or absent × Yes or No.
TEST_F(PositionNulls, EachButtonAsksAndChangesTheProjectAsAnswered)
{
    const struct Case {
        Action action;
        bool present, yes;
        const char* question;  // the start of the question asked, or null for none
        const char* step;      // the undo step made, or null for none
        bool null_after;       // a null of the name stands afterwards
        bool fresh_null;       // ... and it is a new one
        int linked;            // controls with an expression afterwards
        bool centred;          // the Position is the composition's centre, the rotations 0
    } cases[] = {
        {Action::Create, false, false, nullptr, "Create Position Null", true, true, 4, false},
        {Action::Create, true, false, "Replace the null \"Solid 1 Emitter 2\"?", nullptr, true, false, 4, false},
        {Action::Create, true, true, "Replace the null \"Solid 1 Emitter 2\"?", "Create Position Null", true, true, 4,
         false},
        {Action::Delete, true, false, "Delete the null \"Solid 1 Emitter 2\"?", nullptr, true, false, 4, false},
        {Action::Delete, true, true, "Delete the null \"Solid 1 Emitter 2\"?", "Delete Position Null", false, false, 0,
         false},
        {Action::Delete, false, false, "No null called \"Solid 1 Emitter 2\" was found.", nullptr, false, false, 4,
         false},
        {Action::Delete, false, true, "No null called \"Solid 1 Emitter 2\" was found.", "Delete Position Null", false,
         false, 0, false},
        {Action::Reset, true, false, "Reset the null \"Solid 1 Emitter 2\"?", nullptr, true, false, 4, false},
        {Action::Reset, true, true, "Reset the null \"Solid 1 Emitter 2\"?", "Reset Position", true, true, 4, true},
        {Action::Reset, false, false, "Reset the position?", nullptr, false, false, 4, false},
        {Action::Reset, false, true, "Reset the position?", "Reset Position", false, false, 0, true},
    };
    const char* names[] = {"Create", "Delete", "Reset"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[int(c.action)] << (c.present ? ", null present" : ", no null")
                                        << (c.yes ? ", Yes" : ", No"));
        // The starting project: the controls linked (to a null, or to none any more).
        Layer* old_null = nullptr;
        if (c.present) {
            old_null = host.project().AddNull(comp, "Solid 1 Emitter 2");
            headless::Stream& s = headless::SetLayerStream(old_null, AEGP_LayerStream_POSITION, 5, 5, 5);
            headless::AddKeyframe(&s, 1, headless::StreamValue{{7, 7, 7}});
        }
        for (A_long index : {buttons.position, buttons.rotation[0], buttons.rotation[1], buttons.rotation[2]}) {
            ASSERT_TRUE(host.params().SetExpression(index, "thisComp.layer(\"Solid 1 Emitter 2\")", true));
        }
        ASSERT_TRUE(host.params().AddKeyframe(buttons.rotation[0], 0, 24, headless::ParamValue{{10}}));
        ASSERT_TRUE(host.params().AddKeyframe(buttons.rotation[0], 24, 24, headless::ParamValue{{40}}));
        host.undo().Forget();
        host.utility().undo_groups.clear();
        questions.Clear();
        questions.Answer(c.yes);
        const std::vector<std::string> streams_before = Streams();
        const size_t layers_before = comp->layers.size();

        Press(c.action);

        const std::vector<std::string> asked = questions.Questions();
        if (c.question) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].substr(0, std::strlen(c.question)), c.question);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(host.utility().undo_groups.size(), c.step ? 1u : 0u);
        EXPECT_EQ(host.undo().UndoNames(), c.step ? std::vector<std::string>{c.step} : std::vector<std::string>{});
        Layer* now = NullNamed("Solid 1 Emitter 2");
        EXPECT_EQ(now != nullptr, c.null_after);
        if (now) {
            EXPECT_EQ(now != old_null, c.fresh_null);
            EXPECT_EQ(now->kind, headless::LayerKind::Null);
        }
        if (now && c.fresh_null) {
            EXPECT_TRUE(now->flags & AEGP_LayerFlag_LAYER_IS_3D);
            EXPECT_TRUE(now->streams[AEGP_LayerStream_POSITION].keys.empty());
            EXPECT_TRUE(now->streams[AEGP_LayerStream_POSITION].expression_enabled);
            EXPECT_TRUE(now->streams[AEGP_LayerStream_ORIENTATION].expression_enabled);
            EXPECT_EQ(headless::SelectedLayers(), std::vector<AEGP_LayerIDVal>{now->id});
        }
        EXPECT_EQ(LinkedControls(), c.linked);
        if (c.step && c.linked == 0) {
            EXPECT_TRUE(host.params().param(buttons.rotation[0])->keys.empty());
            EXPECT_EQ(host.params().param(buttons.position)->expression, "");
        }
        const headless::ParamValue position = host.params().StaticValue(buttons.position);
        if (c.centred) {
            EXPECT_EQ(position.v[0], 960);
            EXPECT_EQ(position.v[1], 540);
            EXPECT_EQ(position.v[2], 0);
            EXPECT_EQ(host.params().StaticValue(buttons.rotation[2]).v[0], 0);
        } else {
            EXPECT_EQ(position.v[0], 1300);  // the control keeps its value
            EXPECT_EQ(position.v[2], 50);
        }
        if (c.step) {
            // One undo takes the whole action back: streams and layers.
            ASSERT_TRUE(host.undo().Undo());
            EXPECT_EQ(Streams(), streams_before);
            EXPECT_EQ(comp->layers.size(), layers_before);
            if (old_null) {
                EXPECT_GE(host.project().LayerIndex(comp, old_null), 0);
            }
        } else {
            EXPECT_EQ(Streams(), streams_before);
            EXPECT_EQ(comp->layers.size(), layers_before);
        }
        // Clear the project for the next case.
        while (Layer* l = NullNamed("Solid 1 Emitter 2")) host.project().DeleteLayer(l);
        ASSERT_TRUE(host.params().SetPoint(buttons.position, 1300, 200, 50));
        Set(buttons.rotation[2], 30);
        host.params().ClearKeyframes(buttons.rotation[0]);
    }
}

TEST_F(PositionNulls, AUsersLayerNamedLikeTheNullIsNeverDeleted)
{
    Layer* user = host.project().AddSolid(comp, "Solid 1 Emitter 2", 10, 10, {1, 1, 1, 1});
    questions.Answer(true);
    for (Action a : {Action::Delete, Action::Reset, Action::Create}) {
        Press(a);
        EXPECT_GE(host.project().LayerIndex(comp, user), 0);
    }
    // Delete and Reset found no null: they asked the questions for a missing null.
    const std::vector<std::string> asked = questions.Questions();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].substr(0, 14), "No null called");
    EXPECT_EQ(asked[1].substr(0, 19), "Reset the position?");
    // The effect's own layer, when the null's name would be cut to its name, is safe too.
    solid->name = std::string(255, 's');
    const size_t layers = comp->layers.size();
    Press(Action::Delete);
    Press(Action::Reset);
    EXPECT_GE(host.project().LayerIndex(comp, solid), 0);
    EXPECT_EQ(comp->layers.size(), layers);
}

TEST_F(PositionNulls, TheNullStandsWhereTheWorldPutsTheControl)
{
    // With no WORLD transform: the control's place, and its turn in the host's angles.
    questions.Answer(true);
    Press(Action::Create);
    Layer* null = NullNamed("Solid 1 Emitter 2");
    ASSERT_NE(null, nullptr);
    headless::StreamValue p = LayerValue(null, AEGP_LayerStream_POSITION);
    EXPECT_NEAR(p[0], 1300, 1e-6);
    EXPECT_NEAR(p[1], 200, 1e-6);
    EXPECT_NEAR(p[2], 50, 1e-6);
    // The orientation, read in the host's convention (the AEB of the
    // expressions: its columns are the layer's axes), turns the layer's axes
    // onto the control's (the effect's convention, x, y, z rotations 10, 20, 30).
    const headless::StreamValue o = LayerValue(null, AEGP_LayerStream_ORIENTATION);
    const double d = 3.14159265358979323846 / 180;
    const double ca = std::cos(o[0] * d), sa = std::sin(o[0] * d), cb = std::cos(o[1] * d), sb = std::sin(o[1] * d);
    const double cc = std::cos(o[2] * d), sc = std::sin(o[2] * d);
    const double host_axes[3][3] = {{cb * cc, ca * sc + sa * sb * cc, sa * sc - ca * sb * cc},
                                    {-cb * sc, ca * cc - sa * sb * sc, sa * cc + ca * sb * sc},
                                    {sb, -sa * cb, ca * cb}};
    const A_Matrix4 control = headless::EulerRotationMatrix(10, 20, 30);  // x first, then y, then z
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(host_axes[axis][k], control.mat[axis][k], 1e-5) << axis << k;
    }

    // A WORLD group moved by (100, -50, 30) and turned 90 degrees about z.
    Set(WorldXPosition, 100);
    Set(WorldYPosition, -50);
    Set(WorldZPosition, 30);
    Set(WorldZRotation, 90);
    Press(Action::Create);
    null = NullNamed("Solid 1 Emitter 2");
    ASSERT_NE(null, nullptr);
    p = LayerValue(null, AEGP_LayerStream_POSITION);
    // u = control − centre = (340, −340, 50), turned about z: (340, 340, 50).
    EXPECT_NEAR(p[0], 960 + 100 + 340, 1e-3);
    EXPECT_NEAR(p[1], 540 - 50 + 340, 1e-3);
    EXPECT_NEAR(p[2], 30 + 50, 1e-3);
    EXPECT_EQ(comp->layers.size(), 2u) << "the old null was replaced";
}

}  // namespace

// The renderer draws the emitter's particles where the null stands, under a
// WORLD group that moves and turns.
TEST(PositionNullRender, TheNullStandsWhereTheEmitterIsDrawn)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("null_render_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string scene = (dir / "scene.json").string();
    std::ofstream(scene) << R"({
      "composition": {"name": "Main", "width": 640, "height": 360, "duration": 2},
      "layers": [{"type": "solid", "name": "Ground", "color": [0, 0, 0]}],
      "effect": {"layer": "Ground", "params": [
        {"name": "Position [E1]", "value": [420, 180, 0]},
        {"name": "Launch Speed [E1]", "value": 0},
        {"name": "World X Position", "value": 20},
        {"name": "World Y Position", "value": 10},
        {"name": "World Z Rotation", "value": 90}
      ]}
    })";
    headless::Host host;
    host.Attach(&EffectMain, &PluginDataEntryFunction2);
    ASSERT_EQ(host.Register(), PF_Err_NONE);
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    headless::SceneSummary summary;
    std::string error;
    ASSERT_TRUE(headless::LoadScene(host, scene, &summary, &error)) << error;

    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        const PositionNullButtons b = PositionNullButtonsOf(0);
        ASSERT_TRUE(RunPositionNullButton(&host.in_data(), params.array(), b.create));
        params.TakeChanges();
    }
    const headless::Composition& comp = *host.project().comps().front();
    const headless::Layer* null = nullptr;
    for (const auto& l : comp.layers) {
        if (l->name == "Ground Emitter 1") null = l.get();
    }
    ASSERT_NE(null, nullptr);
    const headless::StreamValue p = headless::LayerStreamValue(comp, *null, AEGP_LayerStream_POSITION, A_Time{0, 1});
    // The control 100 to the right of the centre, turned a quarter about z, moved by (20, 10).
    EXPECT_NEAR(p[0], 340, 1e-3);
    EXPECT_NEAR(p[1], 290, 1e-3);
    EXPECT_NEAR(p[2], 0, 1e-3);

    // The particles, which do not move, are drawn around that point.
    headless::FrameRequest request;
    request.frame = 12;
    const headless::FrameResult frame = host.RenderSmart(request);
    ASSERT_EQ(frame.err, PF_Err_NONE);
    ASSERT_NE(frame.output, nullptr);
    const PF_EffectWorld& w = frame.output->def;
    double sum = 0, sx = 0, sy = 0;
    for (A_long y = 0; y < w.height; ++y) {
        for (A_long x = 0; x < w.width; ++x) {
            const PF_PixelFloat px = headless::ReadPixel(w, x, y);
            const double weight = std::max({px.red, px.green, px.blue});
            sum += weight;
            sx += weight * (x + 0.5);
            sy += weight * (y + 0.5);
        }
    }
    ASSERT_GT(sum, 0) << "no particle drawn";
    EXPECT_NEAR(sx / sum - w.origin_x, p[0], 1.0);
    EXPECT_NEAR(sy / sum - w.origin_y, p[1], 1.0);
    std::filesystem::remove_all(dir);
}
