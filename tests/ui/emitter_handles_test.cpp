// The emitter handles of the composition window, driven through EffectMain:
// where they sit (against the renderer's projection) on 2-D and 3-D layers,
// dragging, a click's solo, the overlay switch, positions driven by
// expressions and how dimmed handles are drawn; and, called directly, the
// box and sphere geometry and the pick rule.
#include <cmath>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "controls/group_visibility.h"
#include "controls/solo.h"
#include "headless/project.h"
#include "headless/ui_events.h"
#include "headless/user_changes.h"
#include "params/param_index.h"
#include "scene/camera.h"
#include "scene/camera_reads.h"
#include "scene/transform.h"
#include "ui/board_state.h"
#include "ui/emitter_handles.h"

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
        float sx = 0, sy = 0;
        RendererPoint(p, &sx, &sy);
        *wx = static_cast<float>((sx + 460) * 0.5 + 40);
        *wy = static_cast<float>((sy + 290) * 0.5 + 30);
    }
    // The renderer's own screen point of an emitter position, in the layer's
    // pixels (where it draws the particles born there).
    void RendererPoint(const double p[3], float* sx, float* sy)
    {
        const CameraRecord camera = Camera();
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
        float size = 0, blur = 0;
        ASSERT_TRUE(ProjectPoint(settings, zero, camera, cx, cy, q, zero, 1.0f, 0.0f, sx, sy, &size, &blur));
    }
    // The composition's camera as the renderer reads it (none without a camera layer).
    CameraRecord Camera()
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        CameraRecord camera{};
        if (!ReadEffectCamera(suites, host.in_data().effect_ref, host.in_data().current_time,
                              host.in_data().time_scale, &camera))
            camera.valid = 0;
        return camera;
    }
    // Runs `f(params)` with the array an event gets.
    template <class F>
    void WithParams(F f)
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        f(params.array());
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

namespace {

// The window of the composition in layer pixels: every conversion keeps the point.
PF_Err SameLayerPoint(void*, PF_ContextH, A_long, A_long, PF_FixedPoint*) { return PF_Err_NONE; }
PF_Err SameFramePoint(void*, PF_ContextH, PF_FixedPoint*) { return PF_Err_NONE; }

class HandleGeometry : public EmitterHandles {
public:
    void SetUp() override
    {
        EmitterHandles::SetUp();
        std::memset(&event, 0, sizeof event);
        event.contextH = host.custom_ui().Context(PF_Window_COMP);
        event.e_type = PF_Event_DRAW;
        event.cbs = {nullptr, &SameLayerPoint, &SameLayerPoint, &SameFramePoint, &SameFramePoint};
    }
    void Emitter(int k, int emits_from, double x, double y, double z)
    {
        Set(EmitterParamIndex(k, EmitterEmitsFrom), emits_from);
        ASSERT_TRUE(host.params().SetPoint(EmitterParamIndex(k, EmitterPosition), x, y, z));
    }
    void Box(int k, double w, double h, double d)
    {
        Set(EmitterParamIndex(k, EmitterWidth), w);
        Set(EmitterParamIndex(k, EmitterHeight), h);
        Set(EmitterParamIndex(k, EmitterDepth), d);
    }
    // Emitter k's handle (false when it cannot be shown).
    bool Build(int k, EmitterHandleGeometry* g)
    {
        bool built = false;
        WithParams([&](PF_ParamDef** params) {
            EmitterHandleContext c;
            ASSERT_TRUE(PrepareEmitterHandles(&c, &host.in_data(), params, &event));
            built = BuildEmitterHandleGeometry(c, params, k, g);
        });
        return built;
    }
    int Pick(float x, float y)
    {
        int picked = -2;
        WithParams([&](PF_ParamDef** params) {
            EmitterHandleContext c;
            ASSERT_TRUE(PrepareEmitterHandles(&c, &host.in_data(), params, &event));
            picked = PickEmitterHandle(c, params, x, y, nullptr);
        });
        return picked;
    }
    static int Strokes(const EmitterHandleGeometry& g, bool solid)
    {
        int n = 0;
        for (int s = 0; s < g.stroke_count; ++s) n += (g.solid[s] != 0) == solid ? 1 : 0;
        return n;
    }
    PF_EventExtra event;
    EmitterHandleGeometry g{};
};

// Without a camera the layer centre is (500, 250) and a point at depth z is
// seen at 800 / (800 + z) of its distance from the centre.
TEST_F(HandleGeometry, ABoxIsOutlinedByItsTwelveEdgesAndHitByItsFrontFace)
{
    Emitter(0, 2, 500, 250, 0);
    Box(0, 100, 60, 200);
    ASSERT_TRUE(Build(0, &g));
    EXPECT_FALSE(g.point_only);
    EXPECT_FALSE(g.overflow);
    EXPECT_EQ(Strokes(g, true), 12);
    EXPECT_EQ(Strokes(g, false), 2);  // the centre cross
    // The first edge runs from corner 0 (-x, -y, -z) to corner 1 (+x, -y, -z).
    const float near = 800.0f / 700.0f;
    EXPECT_NEAR(g.points[0].x, 500 - 50 * near, 1e-3);
    EXPECT_NEAR(g.points[0].y, 250 - 30 * near, 1e-3);
    EXPECT_NEAR(g.points[1].x, 500 + 50 * near, 1e-3);
    EXPECT_NEAR(g.points[1].y, 250 - 30 * near, 1e-3);
    // The far face lies inside the near one: the hull is the near rectangle.
    EXPECT_EQ(g.hull_count, 4);
    EXPECT_NEAR(g.hull_area, 100 * near * 60 * near, 0.05);
    EXPECT_NEAR(g.depth, 800, 1e-3);
    EXPECT_FLOAT_EQ(g.label_x, 513);
    EXPECT_FLOAT_EQ(g.label_y, 239);

    // All three sizes 0: a point handle.
    Box(0, 0, 0, 0);
    ASSERT_TRUE(Build(0, &g));
    EXPECT_TRUE(g.point_only);
    EXPECT_EQ(g.stroke_count, 2);
    EXPECT_EQ(g.hull_count, 0);
}

TEST_F(HandleGeometry, ABoxPartlyBehindTheEyeKeepsTheEdgesInFrontAndIsPickedOnlyOnThem)
{
    // z from -850 to -650: the near corners lie 50 behind the eye.
    Emitter(0, 2, 500, 250, -750);
    Box(0, 100, 60, 200);
    ASSERT_TRUE(Build(0, &g));
    EXPECT_FALSE(g.point_only);
    EXPECT_EQ(Strokes(g, true), 4);  // the far face
    EXPECT_EQ(g.hull_count, 0);
    // The far face at 800 / 150 of its size: x 233.3 .. 766.7, y 90 .. 410.
    EXPECT_EQ(Pick(500, 250), -1);  // inside, but there is no hit polygon
    EXPECT_EQ(Pick(500, 93.9f), 0);
    EXPECT_EQ(Pick(500, 94.1f), -1);
    EXPECT_EQ(Pick(762.8f, 250), 0);
}

TEST_F(HandleGeometry, ASphereShowsItsSilhouetteAndItsShellDashed)
{
    Emitter(0, 3, 500, 250, 0);
    Set(EmitterParamIndex(0, EmitterSphereRadius), 100);
    const float r = 800.0f * 100.0f / std::sqrt(800.0f * 800.0f - 100.0f * 100.0f);
    struct Case {
        double shell;
        int dashes;  // two-point dashes, every other step of 64
    };
    // 50 % gives an inner radius of 0.794 R; 0 % and 100 % draw no shell, and
    // 99 % would lie within 2 pixels of the silhouette.
    const Case cases[] = {{50, 32}, {0, 0}, {100, 0}, {99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        Set(EmitterParamIndex(0, EmitterSphereShell), c.shell);
        ASSERT_TRUE(Build(0, &g));
        EXPECT_FALSE(g.point_only);
        ASSERT_GE(g.stroke_count, 1);
        EXPECT_EQ(g.stroke_points[0], 49);
        EXPECT_TRUE(g.solid[0]);
        EXPECT_NEAR(std::hypot(g.points[12].x - 500, g.points[12].y - 250), r, 1e-2);
        EXPECT_EQ(g.hull_count, 48);
        EXPECT_NEAR(g.hull_area, 24 * r * r * std::sin(2 * M_PI / 48), 1.0);
        EXPECT_EQ(Strokes(g, false), c.dashes + 2);
        if (c.dashes) {
            const HandlePoint& p = g.points[g.stroke_start[1]];
            const float Ri = 100.0f * std::pow(0.5f, 1.0f / 3.0f);
            EXPECT_NEAR(std::hypot(p.x - 500, p.y - 250), 800 * Ri / std::sqrt(640000 - Ri * Ri), 1e-2);
            EXPECT_EQ(g.stroke_points[1], 2);
        }
    }
    // The eye inside the sphere: a point handle.
    ASSERT_TRUE(host.params().SetPoint(EmitterParamIndex(0, EmitterPosition), 500, 250, -750));
    ASSERT_TRUE(Build(0, &g));
    EXPECT_TRUE(g.point_only);
    // Behind the eye: no handle at all.
    ASSERT_TRUE(host.params().SetPoint(EmitterParamIndex(0, EmitterPosition), 500, 250, -900));
    EXPECT_FALSE(Build(0, &g));
    EXPECT_FALSE(Build(4, &g));
}

TEST_F(HandleGeometry, ThePickTakesTheSmallestHandleUnderThePointerAndTiesGoToTheLowerEmitter)
{
    Set(EmitterCount, 4);
    struct Case {
        const char* name;
        int from[4];        // Emits From of each emitter (1 point, 2 box)
        double box;         // width and height of the box emitters (depth 0)
        float x, y;         // the pointer
        int picked;
    };
    const Case cases[] = {
        {"a point within 13 pixels", {1, 1, 1, 1}, 0, 513, 250, 0},
        {"a point beyond 13 pixels", {1, 1, 1, 1}, 0, 513.2f, 250, -1},
        {"two points on one spot: the lower one", {5, 1, 1, 5}, 0, 500, 250, 1},
        {"a small box beats a point", {1, 2, 5, 5}, 20, 502, 250, 1},
        {"a point beats a box larger than its circle", {1, 2, 5, 5}, 30, 502, 250, 0},
        {"a box edge within 4 pixels, outside its hull", {5, 5, 2, 5}, 30, 518.9f, 250, 2},
        {"a box edge beyond 4 pixels", {5, 5, 2, 5}, 30, 519.1f, 250, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 4; ++k) {
            Emitter(k, c.from[k], 500, 250, 0);
            Box(k, c.box, c.box, 0);
        }
        EXPECT_EQ(Pick(c.x, c.y), c.picked);
    }
}

TEST_F(HandleGeometry, HullHelpers)
{
    // Eight corners of a rectangle, each twice, in no order.
    const HandlePoint corners[8] = {{10, 0}, {0, 0}, {10, 5}, {0, 5}, {0, 0}, {10, 5}, {0, 5}, {10, 0}};
    HandlePoint hull[kHandleMaxHull];
    const int n = ConvexHull8(corners, hull);
    EXPECT_EQ(n, 4);
    EXPECT_FLOAT_EQ(PolygonArea(hull, n), 50);
    EXPECT_TRUE(PointInPolygon(hull, n, 5, 2.5f));
    EXPECT_FALSE(PointInPolygon(hull, n, 11, 2.5f));
    EXPECT_FALSE(PointInPolygon(hull, n, 5, 6));
    EXPECT_FLOAT_EQ(PolygonArea(hull, 2), 0);
}

}  // namespace

namespace {

// A 3-D layer turned about y and moved, seen through a camera: the host
// shows the layer pixel the renderer draws the emitter at through the
// layer's matrix and the camera, and the handle sits there.
class HandlesOnA3DLayer : public EmitterHandles {
public:
    void SetUp() override
    {
        EmitterHandles::SetUp();
        solid->flags |= AEGP_LayerFlag_LAYER_IS_3D;
        headless::SetLayerStream(solid, AEGP_LayerStream_ROTATE_Y, 25);
        headless::SetLayerStream(solid, AEGP_LayerStream_POSITION, 900, 560, 300);
        camera_ = host.project().AddCamera(comp, "Camera");
        headless::SetLayerStream(camera_, AEGP_LayerStream_POSITION, 1000, 500, -1800);
    }
    void Expected3D(const double p[3], float* wx, float* wy)
    {
        float sx = 0, sy = 0;
        RendererPoint(p, &sx, &sy);
        const A_Matrix4 m = headless::LayerToWorld(*comp, *solid, A_Time{0, 24});
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = sx * m.mat[0][i] + sy * m.mat[1][i] + m.mat[3][i];
        const CameraRecord camera = Camera();
        ASSERT_TRUE(camera.valid);
        const ViewPoint v = TransformToView(camera, 500, 250, float(w[0]), float(w[1]), float(w[2]));
        ASSERT_GT(v.z, 0);
        *wx = static_cast<float>((v.x * v.zoom / v.z + v.centre_x) * 0.5 + 40);
        *wy = static_cast<float>((v.y * v.zoom / v.z + v.centre_y) * 0.5 + 30);
    }
};

TEST_F(HandlesOnA3DLayer, SitWhereTheCameraShowsTheRenderersPoint)
{
    const double positions[][3] = {{500, 250, 0}, {700, 120, -300}, {250, 400, 200}};
    headless::Pointer window(&host, PF_Window_COMP);
    for (const auto& p : positions) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
        SetPosition(p[0], p[1], p[2]);
        float wx = 0, wy = 0;
        Expected3D(p, &wx, &wy);
        const A_long x = std::lround(wx), y = std::lround(wy);
        EXPECT_EQ(window.Cursor(x, y), kHandleCursor) << wx << ", " << wy;
        EXPECT_EQ(window.Cursor(x + 20, y), -1);
        EXPECT_EQ(window.Cursor(x, y - 20), -1);
    }
}

TEST_F(HandlesOnA3DLayer, ADraggedHandleFollowsThePointer)
{
    const double start[3] = {600, 200, 100};
    SetPosition(start[0], start[1], start[2]);
    float wx = 0, wy = 0;
    Expected3D(start, &wx, &wy);
    const A_long x = std::lround(wx), y = std::lround(wy);
    headless::Pointer window(&host, PF_Window_COMP);
    ASSERT_EQ(window.Cursor(x, y), kHandleCursor);
    const headless::GestureResult r = window.Press(x, y, 1, PF_Mod_NONE, {{x + 12, y + 3}, {x + 24, y + 16}});
    ASSERT_TRUE(r.press.evt_out_flags & PF_EO_HANDLED_EVENT);
    const auto moved = host.params().StaticValue(EmitterParamIndex(0, EmitterPosition));
    const double p[3] = {moved.v[0], moved.v[1], moved.v[2]};
    float nx = 0, ny = 0;
    Expected3D(p, &nx, &ny);
    // Fixed-point conversions on the way: within a fraction of a window pixel.
    EXPECT_NEAR(nx, wx + 24, 0.5);
    EXPECT_NEAR(ny, wy + 16, 0.5);
    EXPECT_EQ(window.Cursor(x + 24, y + 16), kHandleCursor);

    // Dragged away and back to the press point: where it started.
    window.Press(x + 24, y + 16, 1, PF_Mod_NONE, {{x + 50, y - 30}, {x, y}});
    const auto back = host.params().StaticValue(EmitterParamIndex(0, EmitterPosition));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back.v[i], start[i], 0.5) << i;
}

// Four point handles side by side (emitter k at window x 370 + 50 k), the
// Effect Controls panel shown.
class HandleClicks : public EmitterHandles {
public:
    void SetUp() override
    {
        EmitterHandles::SetUp();
        Set(EmitterCount, 4);
        for (int k = 0; k < 4; ++k) {
            Set(EmitterParamIndex(k, EmitterEmitsFrom), 1);
            ASSERT_TRUE(host.params().SetPoint(EmitterParamIndex(k, EmitterPosition), 200 + 100 * k, 250, 0));
        }
        ASSERT_EQ(headless::ShowEffectControls(host), PF_Err_NONE);
        ResetSoloSelection();
    }
    void TearDown() override
    {
        ResetSoloSelection();
        EmitterHandles::TearDown();
    }
    // The window point of emitter k's handle.
    A_long X(int k) { return std::lround((200 + 100 * k + 460) * 0.5 + 40); }
    A_long Y() { return std::lround((250 + 290) * 0.5 + 30); }
    bool Hidden(int k) { return host.params().DynamicFlags(EmitterGroupStart(k)) & AEGP_DynStreamFlag_HIDDEN; }
    bool Greyed(int k)
    {
        return host.params().param(EmitterParamIndex(k, EmitterPosition))->def.ui_flags & PF_PUI_DISABLED;
    }
};

TEST_F(HandleClicks, AClickWithoutMovementSolosTheEmitterAndShiftTogglesItsGroup)
{
    SetAutoSolo(true);
    headless::Pointer window(&host, PF_Window_COMP);
    const size_t steps = host.undo().UndoNames().size();
    const headless::GestureResult r = window.Click(X(2), Y());
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.last.evt_out_flags & PF_EO_UPDATE_NOW);
    EXPECT_EQ(CurrentSolo.kind, SoloEmitterKind);
    EXPECT_EQ(CurrentSolo.index, 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Hidden(k), k != 2) << k;
        // The Position controls follow the groups shown.
        EXPECT_EQ(Greyed(k), k != 2) << k;
    }
    EXPECT_EQ(host.undo().UndoNames().size(), steps);  // nothing to undo: the values did not change

    // Shift: emitter 0's hidden group comes back, the selection is left alone.
    window.Click(X(0), Y(), PF_Mod_SHIFT_KEY);
    EXPECT_FALSE(Hidden(0));
    EXPECT_FALSE(Greyed(0));
    EXPECT_TRUE(Hidden(1));
    EXPECT_FALSE(Hidden(2));
}

TEST_F(HandleClicks, ADragDoesNotSolo)
{
    SetAutoSolo(true);
    headless::Pointer window(&host, PF_Window_COMP);
    window.Press(X(1), Y(), 1, PF_Mod_NONE, {{X(1) + 1, Y()}, {X(1), Y()}});
    EXPECT_EQ(CurrentSolo.kind, SoloNone);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(Hidden(k)) << k;
}

TEST_F(HandleClicks, InactiveAndHiddenEmittersAreDrawnDimmer)
{
    // Emitter 1 off, emitter 2's group hidden, emitter 3 both.
    Set(EmitterParamIndex(1, EmitterActivate), 0);
    Set(EmitterParamIndex(3, EmitterActivate), 0);
    ASSERT_TRUE(host.params().SetHidden(EmitterGroupStart(2), true));
    ASSERT_TRUE(host.params().SetHidden(EmitterGroupStart(3), true));
    const float dim[4] = {1.0f, 0.45f, 0.45f, 0.2025f};

    headless::Pointer window(&host, PF_Window_COMP);
    PF_EventExtra drawn{};
    ASSERT_EQ(window.Draw({0, 0, 800, 600}, {0, 0, 0, 1}, &drawn), PF_Err_NONE);
    EXPECT_TRUE(drawn.evt_out_flags & PF_EO_HANDLED_EVENT);
    EXPECT_EQ(host.drawing().LiveObjects(), 0);
    std::vector<const headless::DrawCall*> strokes, texts;
    for (const headless::DrawCall& c : host.drawing().calls()) {
        if (c.call == "StrokePath") strokes.push_back(&c);
        if (c.call == "DrawString") texts.push_back(&c);
    }
    // Per handle, in emitter order: the shadow and the line, the label's
    // shadow and the label.
    ASSERT_EQ(strokes.size(), 8u);
    ASSERT_EQ(texts.size(), 8u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const headless::DrawCall& shadow = *strokes[2 * k];
        const headless::DrawCall& line = *strokes[2 * k + 1];
        EXPECT_FLOAT_EQ(shadow.width, 3.0f);
        EXPECT_NEAR(shadow.colour.alpha, 0.55f * dim[k], 1e-5);
        EXPECT_FLOAT_EQ(shadow.colour.red, 0.0f);
        EXPECT_FLOAT_EQ(line.width, 1.25f);
        EXPECT_NEAR(line.colour.alpha, dim[k], 1e-5);
        EXPECT_NEAR(line.colour.blue, 1.0f, 1e-5);  // the colour interface mode's tint
        // A point handle: a 9-pixel circle round the emitter and the centre cross.
        const float x = (200 + 100 * k + 460) * 0.5f + 40, y = (250 + 290) * 0.5f + 30;
        ASSERT_FALSE(line.path.empty());
        EXPECT_EQ(line.path[0].op, 'A');
        EXPECT_NEAR(line.path[0].v[0], x, 1e-3);
        EXPECT_NEAR(line.path[0].v[1], y, 1e-3);
        EXPECT_FLOAT_EQ(line.path[0].v[2], 9);
        EXPECT_FLOAT_EQ(line.path[0].v[4], 360);
        EXPECT_EQ(texts[2 * k]->text, "Emitter " + std::to_string(k + 1));
        EXPECT_NEAR(texts[2 * k]->colour.alpha, 0.8f * dim[k], 1e-5);
        EXPECT_NEAR(texts[2 * k]->origin.x, x + 14, 1e-3);
        EXPECT_NEAR(texts[2 * k + 1]->origin.x, x + 13, 1e-3);
        EXPECT_NEAR(texts[2 * k + 1]->origin.y, y - 11, 1e-3);
        EXPECT_NEAR(texts[2 * k + 1]->colour.alpha, dim[k], 1e-5);
    }
}

}  // namespace
