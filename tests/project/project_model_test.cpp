// The project model: times, keyframes, layer-to-world matrices, cameras and lights.
#include <gtest/gtest.h>

#include <cmath>

#include "headless/project.h"

namespace headless {
namespace {

// Builds small projects directly in memory and compares what the model computes from them: times
// in whole units, stream values, matrices, camera views and light samples. Nothing passes from one
// test to another, and table cases that change layers build a fresh Fixture each. Matrices act on
// row vectors: rows 0 to 2 say where the layer's x, y and z axes go, row 3 where its origin lands,
// so a point is x × row 0 + y × row 1 + z × row 2 + row 3. The expected rows below are to be read
// that way.
constexpr double kEps = 1e-9;

// Compares the first three columns; the fourth is not looked at. A mismatch names the row, and the
// caller's SCOPED_TRACE, where there is one, names the case.
void ExpectRow(const A_Matrix4& m, int row, double x, double y, double z)
{
    EXPECT_NEAR(m.mat[row][0], x, 1e-9) << "row " << row;
    EXPECT_NEAR(m.mat[row][1], y, 1e-9) << "row " << row;
    EXPECT_NEAR(m.mat[row][2], z, 1e-9) << "row " << row;
}

// Members are initialised in the order they are declared, so project must stay above comp, whose
// initialiser calls it. The composition belongs to the project, which makes the pointer good for
// as long as the Fixture lives.
struct Fixture {
    Project project;
    Composition* comp = project.NewComposition("Main", 1920, 1080, 24, 1, 10);
    A_Time t0{0, 24};
};

TEST(ProjectTime, RescaleRoundsToNearestAwayFromZero)
{
    struct Case { A_Time in; A_u_long scale; A_long want; };
    const Case cases[] = {
        {{1001, 30000}, 24, 1},      // 0.8 units
        {{1, 48}, 24, 1},            // exactly half: away from zero
        {{-1, 48}, 24, -1},
        {{3, 2}, 24, 36},
        {{7, 0}, 24, 0},             // no scale: zero
        {{100, 24}, 24, 100},
    };
    for (const Case& c : cases) {
        const A_Time t = RescaleTime(c.in, c.scale);
        EXPECT_EQ(t.value, c.want) << c.in.value << "/" << c.in.scale;
        // The result carries the scale asked for even when the input had none: 7/0 becomes 0/24, a
        // time that can be used in further arithmetic.
        EXPECT_EQ(t.scale, c.scale);
    }
    EXPECT_DOUBLE_EQ(Seconds({3, 2}), 1.5);
    // A zero scale yields zero seconds where a plain division would give infinity.
    EXPECT_EQ(Seconds({3, 0}), 0.0);
}

TEST(ProjectTime, EffectTimeIsCompTimeLessTheLayerStart)
{
    Fixture f;
    Layer* layer = f.project.AddNull(f.comp, "N");
    layer->start_time = 1.5;
    // 12 units of 1/24 s are 0.5 s; with the start of 1.5 s that makes 2 s, or 48 units.
    const A_Time comp = EffectToCompTime(*layer, 12, 24);
    EXPECT_EQ(comp.value, 48);
    EXPECT_EQ(comp.scale, 24u);
    const A_Time back = CompToLayerTime(*layer, comp);
    EXPECT_EQ(back.value, 12);

    // A frame lasts 1001 units of 1/30000 s, so frame times are exact whole numbers: frame 3 is 3
    // × 1001 = 3003.
    Composition* ntsc = f.project.NewComposition("NTSC", 720, 486, 30000, 1001, 5);
    A_Time frame3{};
    ASSERT_TRUE(FrameToCompTime(*ntsc, 3, &frame3));
    EXPECT_EQ(frame3.value, 3003);
    EXPECT_EQ(frame3.scale, 30000u);
}

// Time values are 32-bit: a frame or a time beyond them is refused where it
// enters, and arithmetic that would leave the range is held at its end.
TEST(ProjectTime, TimesAtTheEdgesOfThe32BitRange)
{
    // The range is used symmetrically: the lowest time expected below is -kLongest, not the one
    // value further down that 32 bits could hold.
    constexpr A_long kLongest = 2147483647;
    Fixture f;
    Composition* ntsc = f.project.NewComposition("NTSC", 720, 486, 30000, 1001, 5);
    A_Time t{};
    // 2147483647 / 1001 is 2145338, whose time is 2147483338. Only 309 units are left above it,
    // less than one frame, so this is the last frame that fits.
    ASSERT_TRUE(FrameToCompTime(*ntsc, kLongest / 1001, &t));
    EXPECT_EQ(t.value, kLongest / 1001 * 1001);
    ASSERT_TRUE(FrameToCompTime(*ntsc, -(kLongest / 1001), &t));
    EXPECT_EQ(t.value, -(kLongest / 1001 * 1001));
    // The two large powers have zeros in their low 32 bits: a frame number narrowed before the
    // range check would turn into frame 0 and be accepted.
    const long long beyond[] = {kLongest / 1001 + 1, -(kLongest / 1001) - 1, 1LL << 32, -(1LL << 40)};
    for (long long frame : beyond) {
        EXPECT_FALSE(FrameToCompTime(*ntsc, frame, &t)) << frame;
    }

    EXPECT_TRUE(SecondsFitTime(71582.788, 30000));  // 2147483640 units
    EXPECT_FALSE(SecondsFitTime(71582.79, 30000));  // 2147483700
    EXPECT_NEAR(LongestTime(30000), 71582.788, 1e-3);
    // Converting a double that is out of range to an integer is undefined in C++, so the limit has
    // to be applied before the conversion.
    EXPECT_EQ(SecondsToTime(1e12, 30000).value, kLongest);
    EXPECT_EQ(SecondsToTime(-1e12, 30000).value, -kLongest);

    Layer* late = f.project.AddNull(ntsc, "Late");
    late->start_time = 71582;
    // 71582 × 30000 + 1000 is 2147461000, still inside the range, so a late start alone does not
    // trigger the limit.
    EXPECT_EQ(EffectToCompTime(*late, 1000, 30000).value, 71582 * 30000 + 1000);
    EXPECT_EQ(EffectToCompTime(*late, kLongest, 30000).value, kLongest);
    // Going to layer time subtracts the start, which would pass the lower end; the result stays
    // there and does not wrap round to a positive time.
    EXPECT_EQ(CompToLayerTime(*late, {-kLongest, 30000}).value, -kLongest);
    EXPECT_EQ(RescaleTime({kLongest, 1}, 30000).value, kLongest);
}

TEST(ProjectTime, LayerIsActiveFromInPointUpToOutPoint)
{
    Fixture f;
    Layer* layer = f.project.AddNull(f.comp, "N");
    layer->in_point = 1;
    layer->out_point = 2;
    // The span takes in its first moment and leaves out its last: 24/24 is active and 48/24 is
    // not, so a layer starting at 2 s would not overlap this one.
    EXPECT_FALSE(LayerIsActiveAt(*layer, {23, 24}));
    EXPECT_TRUE(LayerIsActiveAt(*layer, {24, 24}));
    EXPECT_TRUE(LayerIsActiveAt(*layer, {47, 24}));
    EXPECT_FALSE(LayerIsActiveAt(*layer, {48, 24}));
    layer->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    // 30/24 is 1.25 s, well within the span, so the video switch alone turns the layer off.
    EXPECT_FALSE(LayerIsActiveAt(*layer, {30, 24}));
}

TEST(ProjectStreams, KeyframesInterpolateLinearlyHoldAndClamp)
{
    Stream s = ConstantStream(3, 5, 5, 5);
    EXPECT_EQ(EvaluateStream(s, 3)[0], 5);
    // The keys are added in the order 2, 1, 4, 3 s, so the stream has to sort them by time for the
    // cases below to hold.
    AddKeyframe(&s, 2, StreamValue{{10, 0, -4, 0}});
    AddKeyframe(&s, 1, StreamValue{{0, 100, 4, 0}});
    AddKeyframe(&s, 4, StreamValue{{7, 7, 7, 0}}, Interpolation::Hold);
    AddKeyframe(&s, 3, StreamValue{{20, 20, 20, 0}}, Interpolation::Hold);
    ASSERT_EQ(s.keys.size(), 4u);

    struct Case { double t; double x, y, z; };
    // The key that begins a stretch decides how it is crossed. At 2.5 s that is the linear key at
    // 2 s, so x runs from 10 to 20 and gives 15, although the next key is a hold; at 3.5 s the
    // hold key at 3 s rules and x stays 20.
    const Case cases[] = {
        {0.0, 0, 100, 4},     // before the first key
        {1.25, 2.5, 75, 2},   // linear
        {2.5, 15, 10, 8},     // linear towards the hold key
        {3.5, 20, 20, 20},    // held
        {9.0, 7, 7, 7},       // after the last key
    };
    for (const Case& c : cases) {
        const StreamValue v = EvaluateStream(s, c.t);
        EXPECT_NEAR(v[0], c.x, kEps) << c.t;
        EXPECT_NEAR(v[1], c.y, kEps) << c.t;
        EXPECT_NEAR(v[2], c.z, kEps) << c.t;
    }
    EXPECT_TRUE(StreamIsTimeVarying(s));

    // A key at an existing time replaces it.
    AddKeyframe(&s, 2, StreamValue{{11, 0, 0, 0}});
    EXPECT_EQ(s.keys.size(), 4u);
    EXPECT_NEAR(EvaluateStream(s, 2)[0], 11, kEps);

    Stream flat = ConstantStream(1, 1);
    AddKeyframe(&flat, 0, StreamValue{{3, 0, 0, 0}});
    AddKeyframe(&flat, 1, StreamValue{{3, 0, 0, 0}});
    // Two keys of equal value do not make a stream vary: the values count, not the number of keys.
    EXPECT_FALSE(StreamIsTimeVarying(flat));
}

TEST(ProjectTransforms, TwoDLayerAnchorScaleAndRotation)
{
    struct Case {
        const char* what;
        double sx, sy, rotation;
        double ox, oy;       // world position of pixel (0, 0)
        double x0, x1;       // row 0 (the layer's x axis)
        double y0, y1;       // row 1
    };
    // The anchor (100, 50) lands on (960, 540), so pixel (0, 0) starts 100 left of it and 50
    // above. Scaled to 200 % and 50 % the offset is (-200, -25), giving (760, 515). A quarter turn
    // takes (-100, -50) to (50, -100), giving (1010, 440). In the last case scaling comes first:
    // (-200, -50) turns to (50, -200), giving (1010, 340).
    const Case cases[] = {
        {"defaults", 100, 100, 0, 860, 490, 1, 0, 0, 1},
        {"scale", 200, 50, 0, 760, 515, 2, 0, 0, 0.5},
        {"rotation 90", 100, 100, 90, 1010, 440, 0, 1, -1, 0},
        {"scale then rotation", 200, 100, 90, 1010, 340, 0, 2, -1, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        Layer* solid = f.project.AddSolid(f.comp, "S", 200, 100, {1, 1, 1, 1});
        SetLayerStream(solid, AEGP_LayerStream_SCALE, c.sx, c.sy, 100);
        SetLayerStream(solid, AEGP_LayerStream_ROTATION, c.rotation);
        // The z parts of a 2-D layer are ignored.
        SetLayerStream(solid, AEGP_LayerStream_POSITION, 960, 540, 333);
        const A_Matrix4 m = LayerToWorld(*f.comp, *solid, f.t0);
        SCOPED_TRACE(c.what);
        ExpectRow(m, 3, c.ox, c.oy, 0);
        ExpectRow(m, 0, c.x0, c.x1, 0);
        ExpectRow(m, 1, c.y0, c.y1, 0);
        ExpectRow(m, 2, 0, 0, 1);
    }
}

TEST(ProjectTransforms, ThreeDRotationTurnsXThenYThenZThenOrientation)
{
    struct Case {
        const char* what;
        double rx, ry, rz;
        double o[3];
        double row0[3], row1[3];
    };
    // The order shows in the first case: turning about y before x would send the x axis to +y, not
    // to -z.
    const Case cases[] = {
        // x first: the y axis goes to +z, then the turn about y takes it to +x.
        {"x90 y90", 90, 90, 0, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        {"y90 z90", 0, 90, 90, {0, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
        // Orientation acts after the rotation angles.
        {"z90 then orientation x90", 0, 0, 90, {90, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Layer* solid = f.project.AddSolid(f.comp, "S", 100, 100, {1, 1, 1, 1});
        solid->flags |= AEGP_LayerFlag_LAYER_IS_3D;
        // With the anchor at the origin, no rotation can move row 3, which must then equal the
        // position.
        SetLayerStream(solid, AEGP_LayerStream_ANCHORPOINT, 0, 0, 0);
        SetLayerStream(solid, AEGP_LayerStream_POSITION, 10, 20, 30);
        SetLayerStream(solid, AEGP_LayerStream_ROTATE_X, c.rx);
        SetLayerStream(solid, AEGP_LayerStream_ROTATE_Y, c.ry);
        // The z angle lives in the same stream that 2-D layers use for their one rotation.
        SetLayerStream(solid, AEGP_LayerStream_ROTATION, c.rz);
        SetLayerStream(solid, AEGP_LayerStream_ORIENTATION, c.o[0], c.o[1], c.o[2]);
        const A_Matrix4 m = LayerToWorld(*f.comp, *solid, f.t0);
        SCOPED_TRACE(c.what);
        ExpectRow(m, 0, c.row0[0], c.row0[1], c.row0[2]);
        ExpectRow(m, 1, c.row1[0], c.row1[1], c.row1[2]);
        ExpectRow(m, 3, 10, 20, 30);
    }
}

TEST(ProjectTransforms, ThreeDAnchorAndScaleIncludeZ)
{
    Fixture f;
    Layer* solid = f.project.AddSolid(f.comp, "S", 100, 100, {1, 1, 1, 1});
    solid->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    SetLayerStream(solid, AEGP_LayerStream_ANCHORPOINT, 50, 50, 10);
    SetLayerStream(solid, AEGP_LayerStream_SCALE, 100, 100, 300);
    SetLayerStream(solid, AEGP_LayerStream_POSITION, 0, 0, 100);
    const A_Matrix4 m = LayerToWorld(*f.comp, *solid, f.t0);
    // Taking the anchor off after scaling would give 100 - 10 = 90 for z.
    ExpectRow(m, 3, -50, -50, 70);  // (0 − 50, 0 − 50, (0 − 10) × 3 + 100)
    ExpectRow(m, 2, 0, 0, 3);
}

TEST(ProjectTransforms, ParentMatrixFollowsTheChildAndKeysAreSampledAtTheTime)
{
    Fixture f;
    Layer* parent = f.project.AddNull(f.comp, "Parent");  // 100 × 100, anchor (50, 50)
    SetLayerStream(parent, AEGP_LayerStream_POSITION, 100, 200, 0);
    // The reference is to the layer's own stream, so keys added through it are what LayerToWorld
    // samples.
    Stream& rot = SetLayerStream(parent, AEGP_LayerStream_ROTATION, 0);
    AddKeyframe(&rot, 0, StreamValue{{0, 0, 0, 0}});
    AddKeyframe(&rot, 1, StreamValue{{180, 0, 0, 0}});
    Layer* child = f.project.AddSolid(f.comp, "Child", 10, 10, {1, 1, 1, 1});
    child->parent = parent->id;
    SetLayerStream(child, AEGP_LayerStream_POSITION, 60, 50, 0);

    // At 0.5 s the parent has turned 90°: the child's anchor (parent space
    // (60, 50), 10 right of the parent's anchor) lies 10 below the parent.
    const A_Matrix4 m = LayerToWorld(*f.comp, *child, {12, 24});
    // Sends the child's anchor, (5, 5) for a 10 × 10 solid, through the matrix by hand; row 3
    // alone would give its corner pixel.
    const double ax = 5 * m.mat[0][0] + 5 * m.mat[1][0] + m.mat[3][0];
    const double ay = 5 * m.mat[0][1] + 5 * m.mat[1][1] + m.mat[3][1];
    EXPECT_NEAR(ax, 100, 1e-9);
    EXPECT_NEAR(ay, 210, 1e-9);
    ExpectRow(m, 0, 0, 1, 0);

    // A parent cycle does not hang.
    parent->parent = child->id;
    (void)LayerToWorld(*f.comp, *child, f.t0);
}

TEST(ProjectCamera, DefaultCameraWithoutAnActiveCameraLayer)
{
    Fixture f;
    const CameraView none = EffectCamera(*f.comp, f.t0);
    EXPECT_EQ(none.layer, nullptr);
    EXPECT_NEAR(none.zoom, 1920 * 50.0 / 36.0, 1e-9);
    // The default camera stands back from the composition plane by exactly its zoom, so its z is
    // the zoom negated.
    ExpectRow(none.matrix, 3, 960, 540, -none.zoom);
    ExpectRow(none.matrix, 2, 0, 0, 1);
    EXPECT_EQ(none.plane_width, 1920);
    EXPECT_EQ(none.plane_height, 1080);

    // A camera switched off, or outside its span, is not used.
    Layer* cam = f.project.AddCamera(f.comp, "Camera");
    cam->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    EXPECT_EQ(EffectCamera(*f.comp, f.t0).layer, nullptr);
    cam->flags |= AEGP_LayerFlag_VIDEO_ACTIVE;
    cam->in_point = 1;
    EXPECT_EQ(EffectCamera(*f.comp, f.t0).layer, nullptr);
    EXPECT_EQ(EffectCamera(*f.comp, {24, 24}).layer, cam);
}

TEST(ProjectCamera, TopmostActiveCameraGivesMatrixAndZoom)
{
    Fixture f;
    // Layers added through the project go below those already there, so the first one made is the
    // topmost.
    Layer* top = f.project.AddCamera(f.comp, "Top");
    Layer* below = f.project.AddCamera(f.comp, "Below");
    SetLayerStream(top, AEGP_LayerStream_POSITION, 100, 200, -1000);
    SetLayerStream(top, AEGP_LayerStream_ROTATE_Y, 90);
    SetLayerStream(top, AEGP_LayerStream_ZOOM, 1200);
    // Cameras have no anchor or scale.
    SetLayerStream(top, AEGP_LayerStream_SCALE, 50, 50, 50);
    SetLayerStream(below, AEGP_LayerStream_ZOOM, 10);

    const CameraView v = EffectCamera(*f.comp, f.t0);
    EXPECT_EQ(v.layer, top);
    EXPECT_NEAR(v.zoom, 1200, kEps);
    // The 50 % scale set above would show up as 0.5 in the axis rows below if it were applied.
    ExpectRow(v.matrix, 3, 100, 200, -1000);
    ExpectRow(v.matrix, 2, 1, 0, 0);  // looks along +x after a quarter turn about y
    ExpectRow(v.matrix, 0, 0, 0, -1);

    top->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    EXPECT_EQ(EffectCamera(*f.comp, f.t0).layer, below);
}

TEST(ProjectLights, LightSampleReadsItsStreamsAtTheTime)
{
    Fixture f;
    Layer* spot = f.project.AddLight(f.comp, "Spot", AEGP_LightType_SPOT);
    SetLayerStream(spot, AEGP_LayerStream_POSITION, 1, 2, 3);
    SetLayerStream(spot, AEGP_LayerStream_ROTATE_X, -90);
    Stream& intensity = SetLayerStream(spot, AEGP_LayerStream_INTENSITY, 0);
    AddKeyframe(&intensity, 0, StreamValue{{0, 0, 0, 0}});
    AddKeyframe(&intensity, 2, StreamValue{{200, 0, 0, 0}});
    // The four numbers are alpha, red, green and blue, which is why redF is 0.5 below.
    SetLayerStream(spot, AEGP_LayerStream_COLOR, 1, 0.5, 0.25, 0.125);
    SetLayerStream(spot, AEGP_LayerStream_CONE_ANGLE, 40);
    SetLayerStream(spot, AEGP_LayerStream_CASTS_SHADOWS, 1);

    const LightSample s = SampleLight(*f.comp, *spot, {24, 24});
    EXPECT_EQ(s.type, AEGP_LightType_SPOT);
    // Halfway, at 1 s of 2, between 0 and 200.
    EXPECT_NEAR(s.intensity, 100, kEps);
    EXPECT_DOUBLE_EQ(s.colour.redF, 0.5);
    EXPECT_DOUBLE_EQ(s.colour.blueF, 0.125);
    EXPECT_EQ(s.cone_angle, 40);
    // The feather was never set, so this reads the default of the stream.
    EXPECT_EQ(s.cone_feather, 50);
    EXPECT_TRUE(s.casts_shadows);
    ExpectRow(s.matrix, 3, 1, 2, 3);
    ExpectRow(s.matrix, 2, 0, 1, 0);  // pointing down after −90° about x

    EXPECT_TRUE(LayerStreamIsLegal(*spot, AEGP_LayerStream_CONE_ANGLE));
    Layer* ambient = f.project.AddLight(f.comp, "Ambient", AEGP_LightType_AMBIENT);
    // Which streams a light may have depends on its type: the spot light above accepts a cone
    // angle and the ambient light does not.
    EXPECT_FALSE(LayerStreamIsLegal(*ambient, AEGP_LayerStream_CONE_ANGLE));
    EXPECT_FALSE(LayerStreamIsLegal(*ambient, AEGP_LayerStream_SHADOW_DIFFUSION));
    EXPECT_TRUE(LayerStreamIsLegal(*ambient, AEGP_LayerStream_COLOR));
    EXPECT_FALSE(LayerStreamIsLegal(*spot, AEGP_LayerStream_ANCHORPOINT));
}

TEST(ProjectModel, LayersKeepStackingOrderIdsAndSources)
{
    Fixture f;
    Layer* a = f.project.AddSolid(f.comp, "A", 10, 10, {0.5f, 1, 0, 0});
    Layer* b = f.project.AddNull(f.comp, "B");
    EXPECT_EQ(f.project.LayerIndex(f.comp, a), 0);
    EXPECT_EQ(f.project.LayerIndex(f.comp, b), 1);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(f.project.LayerById(f.comp, b->id), b);
    EXPECT_EQ(f.project.LayerById(f.comp, 0), nullptr);
    ASSERT_NE(a->source, nullptr);
    EXPECT_EQ(a->source->type, AEGP_ItemType_FOOTAGE);
    // A solid keeps its colour, premultiplied, and no pixels until they are asked for.
    EXPECT_FLOAT_EQ(a->source->solid->colour.red, 0.5f);
    EXPECT_EQ(a->source->picture, nullptr);
    // A null has no source item at all, so code that walks the layers must test source before
    // using it.
    EXPECT_EQ(b->source, nullptr);
    EXPECT_TRUE(b->flags & AEGP_LayerFlag_NULL_LAYER);
    EXPECT_EQ(f.comp->item->comp, f.comp);
}

}  // namespace
}  // namespace headless
