// The emitter handles of the composition window, driven through EffectMain:
// where they sit (against the renderer's projection), dragging, the overlay
// switch and positions driven by expressions.
#include <cmath>

#include "board_fixture.h"
#include "headless/ui_events.h"
#include "params/param_index.h"
#include "scene/camera.h"
#include "scene/camera_reads.h"
#include "scene/transform.h"
#include "ui/board_state.h"
#include "ui/emitter_handles.h"

#include "headless/project.h"

namespace {

class EmitterHandles : public BoardInstance {
public:
    void SetUp() override
    {
        BoardInstance::SetUp();
        BoardUi.handles_hidden = 0;
        Set(EmitterCount, 1);
        Set(EmitterParamIndex(0, EmitterEmitsFrom), 1);  // Point
        host.custom_ui().comp_zoom = 0.5;
        host.custom_ui().comp_origin_x = 40;
        host.custom_ui().comp_origin_y = 30;
    }
    void TearDown() override
    {
        BoardUi.handles_hidden = 0;
        BoardInstance::TearDown();
    }
    void SetPosition(double x, double y, double z)
    {
        ASSERT_TRUE(host.params().SetPoint(EmitterParamIndex(0, EmitterPosition), x, y, z));
    }
    // Where the renderer puts the emitter's point in the composition window:
    // the WORLD group's basis, the effect's camera and its projection, then
    // the layer's place in the composition (the solid's centre at the comp's
    // centre) and the window's zoom and origin.
    void Expected(const double p[3], float* wx, float* wy)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        CameraRecord camera{};
        if (!ReadEffectCamera(suites, host.in_data().effect_ref, host.in_data().current_time,
                              host.in_data().time_scale, &camera))
            camera.valid = 0;
        WorldGroupInputs in{};
        in.world_active = 1;
        for (int i = 0; i < 3; ++i) {
            in.world_position[i] = Value(WorldXPosition + i);
            in.world_rotation[i] = static_cast<float>(Value(WorldXRotation + i) * M_PI / 180.0);
            in.world_rotation_open[i] = in.world_rotation_close[i] = in.world_rotation[i];
            in.world_position_open[i] = in.world_position_close[i] = in.world_position[i];
        }
        WorldTransform world{};
        WorldGroupBasis(in, &world);
        const float cx = 500, cy = 250;  // the solid is 1000 × 500
        const float d[3] = {static_cast<float>(p[0]) - cx, static_cast<float>(p[1]) - cy, static_cast<float>(p[2])};
        float q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = (i == 0 ? cx : i == 1 ? cy : 0.0f) + world.position[i] + d[0] * world.x_axis[i] +
                   d[1] * world.y_axis[i] + d[2] * world.z_axis[i];
        const ProjectionSettings settings{0.0f, 1e9f, 0, 0, 0, 0, 0};
        const float zero[3] = {0, 0, 0};
        float sx = 0, sy = 0, size = 0, blur = 0;
        ASSERT_TRUE(ProjectPoint(settings, zero, camera, cx, cy, q, zero, 1.0f, 0.0f, &sx, &sy, &size, &blur));
        *wx = static_cast<float>((sx + 460) * 0.5 + 40);
        *wy = static_cast<float>((sy + 290) * 0.5 + 30);
    }
    headless::Layer* camera_ = nullptr;
};

TEST_F(EmitterHandles, SitOnTheRenderersProjectionOfTheEmitter)
{
    struct Case {
        const char* name;
        double position[3];
        double world_rotation_y;
        double world_z;
        bool camera;
    };
    const Case cases[] = {
        {"centre, default view", {500, 250, 0}, 0, 0, false},
        {"off centre, in depth", {700, 100, 300}, 0, 0, false},
        {"camera moved", {620, 300, -200}, 0, 0, true},
        {"rotated world", {700, 250, 100}, 30, 0, false},
        {"rotated world and camera", {300, 400, 50}, -20, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPosition(c.position[0], c.position[1], c.position[2]);
        Set(WorldYRotation, c.world_rotation_y);
        Set(WorldZPosition, c.world_z);
        if (c.camera && !camera_) {
            camera_ = host.project().AddCamera(comp, "Camera");
            headless::SetLayerStream(camera_, AEGP_LayerStream_POSITION, 900, 500, -1500);
        }
        float wx = 0, wy = 0;
        Expected(c.position, &wx, &wy);
        headless::Pointer window(&host, PF_Window_COMP);
        const A_long x = std::lround(wx), y = std::lround(wy);
        EXPECT_EQ(window.Cursor(x, y), kHandleCursor) << wx << ", " << wy;
        EXPECT_EQ(window.Cursor(x + 20, y), -1);
    }
}

TEST_F(EmitterHandles, ADragMovesTheEmitterByTheDraggedAmountInOneUndoStep)
{
    SetPosition(500, 250, 0);
    float wx = 0, wy = 0;
    const double p[3] = {500, 250, 0};
    Expected(p, &wx, &wy);
    const A_long x = std::lround(wx), y = std::lround(wy);
    headless::Pointer window(&host, PF_Window_COMP);
    const size_t steps = host.undo().UndoNames().size();
    // 30 and -20 window pixels at zoom 0.5: 60 and -40 layer pixels.
    const headless::GestureResult r = window.Press(x, y, 1, PF_Mod_NONE, {{x + 10, y - 5}, {x + 30, y - 20}});
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.press.evt_out_flags & PF_EO_HANDLED_EVENT);
    const auto value = host.params().StaticValue(EmitterParamIndex(0, EmitterPosition));
    const auto& v = value.v;
    EXPECT_NEAR(v[0], 560, 0.01);
    EXPECT_NEAR(v[1], 210, 0.01);
    EXPECT_NEAR(v[2], 0, 0.01);
    EXPECT_EQ(host.undo().UndoNames().size(), steps + 1);
    ASSERT_TRUE(host.undo().Undo());
    const auto undone = host.params().StaticValue(EmitterParamIndex(0, EmitterPosition));
    const auto& back = undone.v;
    EXPECT_NEAR(back[0], 500, 0.01);
    EXPECT_NEAR(back[1], 250, 0.01);
}

TEST_F(EmitterHandles, TheOverlaySwitchHidesThemAndClicksPassThrough)
{
    SetPosition(500, 250, 0);
    float wx = 0, wy = 0;
    const double p[3] = {500, 250, 0};
    Expected(p, &wx, &wy);
    const A_long x = std::lround(wx), y = std::lround(wy);
    headless::Pointer window(&host, PF_Window_COMP);
    BoardUi.handles_hidden = 1;
    EXPECT_EQ(window.Cursor(x, y), -1);
    const headless::GestureResult r = window.Press(x, y, 1, PF_Mod_NONE, {{x + 30, y}});
    EXPECT_FALSE(r.press.evt_out_flags & PF_EO_HANDLED_EVENT);
    EXPECT_EQ(r.drags, 0);
    PF_EventExtra drawn{};
    EXPECT_EQ(window.Send(PF_Event_DRAW, 0, 0, &drawn), PF_Err_NONE);
    EXPECT_FALSE(drawn.evt_out_flags & PF_EO_HANDLED_EVENT);
    BoardUi.handles_hidden = 0;
    EXPECT_EQ(window.Cursor(x, y), kHandleCursor);
}

TEST_F(EmitterHandles, AnExpressionDrivenPositionIsGrabbedButNotMoved)
{
    SetPosition(500, 250, 0);
    ASSERT_TRUE(host.params().SetExpression(EmitterParamIndex(0, EmitterPosition), "value", true));
    float wx = 0, wy = 0;
    const double p[3] = {500, 250, 0};
    Expected(p, &wx, &wy);
    const A_long x = std::lround(wx), y = std::lround(wy);
    headless::Pointer window(&host, PF_Window_COMP);
    const size_t steps = host.undo().UndoNames().size();
    const headless::GestureResult r = window.Press(x, y, 1, PF_Mod_NONE, {{x + 30, y + 30}});
    EXPECT_TRUE(r.press.evt_out_flags & PF_EO_HANDLED_EVENT);
    EXPECT_GE(r.drags, 1);
    const auto value = host.params().StaticValue(EmitterParamIndex(0, EmitterPosition));
    const auto& v = value.v;
    EXPECT_EQ(v[0], 500);
    EXPECT_EQ(v[1], 250);
    EXPECT_EQ(host.undo().UndoNames().size(), steps);
}

}  // namespace
