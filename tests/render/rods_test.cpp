// Rods: per-particle rod values, the capsules of straight and bent rods with
// their clipping to the depth window and their depth-of-field blur, and the
// number of motion-blur sub-samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/rods.h"

namespace {

// Fed into positions, axes and lengths below to check that a comparison with NaN, which is false,
// does not let a rod through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A downsample of 1 makes output pixels equal composition pixels, and near and far are wide enough
// that no rod is clipped by accident. Depth of field is off until a test turns it on.
RodFrame Frame()
{
    RodFrame f{};
    f.seed = 7;
    f.projection.near = 1.0f;
    f.projection.far = 10000.0f;
    f.downsample_x = 1.0f;
    f.downsample_y = 1.0f;
    return f;
}

// A length factor of 4 makes a particle of size 10 a rod 40 long.
RodLook Look(int segments)
{
    RodLook l{};
    l.segments = segments;
    l.length_factor = 4.0f;
    l.no_rotation = 1;
    return l;
}

// The fixed perspective: the rod's centre 800 in front of the eye, screen
// centre (50, 50), one composition pixel per world unit at that depth.
ViewPoint FixedView(float x, float y, float z)
{
    // The null camera selects the fixed perspective. The scale on screen is 800 / z, so at z = 400
    // a unit covers 2 pixels.
    return ViewPoint{x, y, z, 800.0f, 50.0f, 50.0f, nullptr};
}

// BuildRodCapsules takes three axes and lays the rod along the first. Passing kZ first therefore
// points the rod into the depth, as the clipping tests do.
const float kX[3] = {1.0f, 0.0f, 0.0f};
const float kY[3] = {0.0f, 1.0f, 0.0f};
const float kZ[3] = {0.0f, 0.0f, 1.0f};

TEST(RodParameters, LengthAndBend)
{
    RodLook look = Look(8);
    RodShape r = RodParameters(Frame(), look, 12, 10.0f);
    EXPECT_FLOAT_EQ(r.length, 40.0f);
    EXPECT_EQ(r.bend, 0.0f);  // no Rod Bend

    look.bend = 0.5f;
    r = RodParameters(Frame(), look, 12, 10.0f);
    // The bend is half the rod's length times Rod Bend: 0.5 x 0.5 x 40 = 10.
    EXPECT_FLOAT_EQ(r.bend, 0.5f * 0.5f * 40.0f);
    EXPECT_GE(r.wave_a, 0.5f);
    EXPECT_LT(r.wave_a, 1.5f);
    EXPECT_GE(r.wave_b, 1.5f);
    EXPECT_LT(r.wave_b, 3.0f);
    for (float phase : {r.phase_v1, r.phase_v2, r.phase_w1, r.phase_w2}) {
        EXPECT_GE(phase, 0.0f);
        EXPECT_LT(phase, 1.0f);
    }
    // The same particle always gets the same rod; another one another rod.
    const RodShape again = RodParameters(Frame(), look, 12, 10.0f);
    // The values depend on the arguments alone and nothing is stored between calls, so a particle
    // keeps its rod from frame to frame and on whichever thread draws it.
    EXPECT_EQ(again.phase_v1, r.phase_v1);
    EXPECT_NE(RodParameters(Frame(), look, 13, 10.0f).phase_v1, r.phase_v1);

    // One segment never bends.
    EXPECT_EQ(RodParameters(Frame(), Look(1), 12, 10.0f).bend, 0.0f);
    // Repeated with a bend of 1, because the check above would pass for the zero bend alone. A
    // single segment has no inner vertex that could leave the axis.
    RodLook one = Look(1);
    one.bend = 1.0f;
    EXPECT_EQ(RodParameters(Frame(), one, 12, 10.0f).bend, 0.0f);
}

TEST(RodParameters, LengthVariationNeverGoesNegative)
{
    RodLook look = Look(4);
    // The base length is 4 x 1 = 4. A variation of 2 takes it from 4 x (1 - 2) = -4 up to 4 x (1 +
    // 2) = 12, and what falls below 0 is held at 0.
    look.length_variation = 2.0f;
    look.bend = 1.0f;
    int zero = 0;
    for (uint32_t id = 0; id < 200; ++id) {
        const RodShape r = RodParameters(Frame(), look, id, 1.0f);
        EXPECT_GE(r.length, 0.0f);
        EXPECT_LE(r.length, 12.0f);
        if (r.length == 0.0f) {
            ++zero;
            EXPECT_EQ(r.bend, 0.0f);  // nothing to bend
        }
    }
    // At least one of the 200 rods must have reached the lower limit, or the checks in the loop
    // would not have tested it.
    EXPECT_GT(zero, 0);
}

TEST(BuildRodCapsules, StraightRodInPixels)
{
    struct Case {
        float downsample;
        int origin_x, origin_y;
    };
    // The second case halves the resolution and moves the origin. The origin is in output pixels,
    // so it is subtracted after the downsample.
    for (const Case c : {Case{1.0f, 0, 0}, Case{0.5f, 5, 3}}) {
        RodFrame frame = Frame();
        frame.downsample_x = frame.downsample_y = c.downsample;
        RodLook look = Look(4);
        look.origin_x = c.origin_x;
        look.origin_y = c.origin_y;
        RodShape shape{};
        // The shape is filled in by hand, not by RodParameters, so the expected vertices do not
        // depend on random values.
        shape.length = 40.0f;
        CapsuleStrip strip{};
        ASSERT_TRUE(BuildRodCapsules(frame, look, FixedView(0, 0, 800), shape, kX, kY, kZ, false, 2.0f, 0.0f, 0.25f,
                                     &strip));
        ASSERT_EQ(strip.segment_count, 4);
        EXPECT_EQ(strip.opacity, 0.25f);
        EXPECT_EQ(strip.max_blur, 0.0f);
        // In the second case the first vertex lies at 30 x 0.5 - 5 = 10, the line at y = 50 x 0.5
        // - 3 = 22, and the radius 2 shrinks to 1. The origin does not touch the radius.
        for (int k = 0; k < 4; ++k) {
            // Vertices at -20, -10, 0, 10, 20 around the screen centre 50.
            EXPECT_FLOAT_EQ(strip.x0[k], (30.0f + 10.0f * k) * c.downsample - c.origin_x) << k;
            EXPECT_FLOAT_EQ(strip.x1[k], (40.0f + 10.0f * k) * c.downsample - c.origin_x) << k;
            EXPECT_FLOAT_EQ(strip.y0[k], 50.0f * c.downsample - c.origin_y);
            EXPECT_FLOAT_EQ(strip.radius0[k], 2.0f * c.downsample);
            EXPECT_FLOAT_EQ(strip.radius1[k], 2.0f * c.downsample);
            EXPECT_EQ(strip.blur0[k], 0.0f);
        }
    }
}

TEST(BuildRodCapsules, ZeroLengthRodIsOneDisc)
{
    // Length 0 puts both ends on the same point. The rod is still drawn, as a capsule without
    // extent, and not rejected as empty.
    RodShape shape{};
    CapsuleStrip strip{};
    ASSERT_TRUE(BuildRodCapsules(Frame(), Look(1), FixedView(3, 4, 400), shape, kX, kY, kZ, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    ASSERT_EQ(strip.segment_count, 1);
    EXPECT_FLOAT_EQ(strip.x0[0], strip.x1[0]);
    // At depth 400 the scale is 800 / 400 = 2, so x = 3 lands at 56 and the radius 1 becomes 2.
    EXPECT_FLOAT_EQ(strip.x0[0], 3.0f * 2.0f + 50.0f);
    EXPECT_FLOAT_EQ(strip.radius0[0], 2.0f);
}

TEST(BuildRodCapsules, BentRodWigglesAcrossItsAxis)
{
    RodLook look = Look(8);
    look.bend = 0.5f;
    look.bend_evolution = 1.5f;
    const RodShape shape = RodParameters(Frame(), look, 99, 10.0f);
    // Without a real bend the checks below would measure a straight rod.
    ASSERT_GT(shape.bend, 0.0f);
    CapsuleStrip strip{};
    ASSERT_TRUE(BuildRodCapsules(Frame(), look, FixedView(0, 0, 800), shape, kX, kY, kZ, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    ASSERT_EQ(strip.segment_count, 8);
    float largest = 0.0f;
    for (int k = 0; k < 8; ++k) {
        // Along U the vertices stay where the straight rod has them (W is
        // depth, so it changes the scale slightly).
        EXPECT_NEAR(strip.x0[k], 30.0f + 5.0f * k, 0.5f) << k;
        largest = std::max(largest, std::fabs(strip.y0[k] - 50.0f));
        // Neighbouring capsules share an end point, so no gap opens along the rod. The last one
        // has no successor and is compared with itself.
        EXPECT_FLOAT_EQ(strip.x1[k], k + 1 < 8 ? strip.x0[k + 1] : strip.x1[k]);
    }
    EXPECT_GT(largest, 0.5f);
    // The tenth of slack covers the perspective: the rod also bends in depth, and the parts nearer
    // the eye are drawn slightly larger.
    EXPECT_LT(largest, shape.bend * 1.1f);

    // The wiggle travels with time under Rod Bend Evolution.
    CapsuleStrip later{};
    // The same shape at time 0.1 instead of 0, so a difference can only come from the evolution.
    ASSERT_TRUE(BuildRodCapsules(Frame(), look, FixedView(0, 0, 800), shape, kX, kY, kZ, false, 1.0f, 0.1f, 1.0f,
                                 &later));
    EXPECT_NE(later.y0[3], strip.y0[3]);
}

TEST(BuildRodCapsules, ClippedToTheDepthWindow)
{
    RodFrame frame = Frame();
    frame.projection.near = 5.0f;
    frame.projection.far = 1000.0f;
    RodShape shape{};
    shape.length = 40.0f;
    CapsuleStrip strip{};

    // Along the depth axis from z = -10 to 30: cut at z = 5.
    ASSERT_TRUE(BuildRodCapsules(frame, Look(1), FixedView(0, 0, 10), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    ASSERT_EQ(strip.segment_count, 1);
    // The cut end takes the scale of the cutting depth, 800 / 5 = 160, and the radius of 1 grows
    // with it. The other end is untouched at 800 / 30.
    EXPECT_FLOAT_EQ(strip.radius0[0], 800.0f / 5.0f);
    EXPECT_FLOAT_EQ(strip.radius1[0], 800.0f / 30.0f);

    // The near limit is at least zoom / 1024.
    frame.projection.near = 0.0f;
    ASSERT_TRUE(BuildRodCapsules(frame, Look(1), FixedView(0, 0, 10), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    // The limit is 800 / 1024 = 0.78125, which holds the scale to 1024. With a limit of 0 the rod
    // would reach the eye, where the scale has no finite value.
    EXPECT_FLOAT_EQ(strip.radius0[0], 1024.0f);

    // Wholly nearer than the limit, or wholly beyond Far: nothing.
    EXPECT_FALSE(BuildRodCapsules(frame, Look(2), FixedView(0, 0, -30), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                  &strip));
    // The strip still held a segment from the call before, so this shows that a rejected rod
    // empties it. Callers never see the previous rod's capsules.
    EXPECT_EQ(strip.segment_count, 0);
    EXPECT_EQ(strip.opacity, 0.0f);
    EXPECT_FALSE(BuildRodCapsules(frame, Look(2), FixedView(0, 0, 2000), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                  &strip));

    // Of two segments only the one reaching into the window stays, cut at Far.
    frame.projection.far = 25.0f;
    ASSERT_TRUE(BuildRodCapsules(frame, Look(2), FixedView(0, 0, 30), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    // The rod runs from 10 to 50 in two halves. The first, 10 to 30, is cut at 25; the second, 30
    // to 50, lies beyond Far and is dropped.
    ASSERT_EQ(strip.segment_count, 1);
    EXPECT_FLOAT_EQ(strip.radius0[0], 800.0f / 10.0f);
    EXPECT_FLOAT_EQ(strip.radius1[0], 800.0f / 25.0f);
}

TEST(BuildRodCapsules, FarBelowTheNearLimitDrawsNothing)
{
    RodFrame frame = Frame();
    // Near lies beyond Far, so the depth window is empty.
    frame.projection.near = 50.0f;
    frame.projection.far = 20.0f;
    RodShape shape{};
    shape.length = 100.0f;
    CapsuleStrip strip{};
    // The rods span -40 to 60, -15 to 85 and 10 to 110, so each crosses both limits. Cutting each
    // end at its own limit without comparing the limits would leave a reversed piece between 20
    // and 50.
    for (float z : {10.0f, 35.0f, 60.0f}) {
        EXPECT_FALSE(BuildRodCapsules(frame, Look(4), FixedView(0, 0, z), shape, kZ, kX, kY, false, 1.0f, 0.0f,
                                      1.0f, &strip))
            << z;
        EXPECT_EQ(strip.segment_count, 0);
    }
}

TEST(BuildRodCapsules, NotANumberDrawsNothing)
{
    RodShape shape{};
    shape.length = 10.0f;
    CapsuleStrip strip{};
    // The NaN comes in through the depth, then an axis, then the length. Each must be rejected
    // here, before it can reach a pixel coordinate.
    EXPECT_FALSE(BuildRodCapsules(Frame(), Look(4), FixedView(0, 0, kNaN), shape, kX, kY, kZ, false, 1.0f, 0.0f,
                                  1.0f, &strip));
    const float nan_axis[3] = {kNaN, 0.0f, 0.0f};
    EXPECT_FALSE(BuildRodCapsules(Frame(), Look(4), FixedView(0, 0, 800), shape, nan_axis, kY, kZ, false, 1.0f,
                                  0.0f, 1.0f, &strip));
    shape.length = kNaN;
    EXPECT_FALSE(BuildRodCapsules(Frame(), Look(4), FixedView(0, 0, 800), shape, kX, kY, kZ, false, 1.0f, 0.0f,
                                  1.0f, &strip));
}

// A composition camera turned a quarter about z, at the origin.
CameraRecord QuarterTurnCamera()
{
    CameraRecord c{};
    // Rows are the images of the world axes: the first row sends x to camera y, the second sends y
    // to camera -x, and z is unchanged, so depths stay the same.
    const double m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) c.view[k] = m[k];
    c.zoom = 800.0;
    // A plane of 100 x 100 puts the image centre at (50, 50), as in the fixed perspective.
    c.plane_width = 100.0f;
    c.plane_height = 100.0f;
    c.valid = 1;
    return c;
}

TEST(BuildRodCapsules, AxesTurnIntoCameraSpaceUnlessFacingTheCamera)
{
    const CameraRecord camera = QuarterTurnCamera();
    const ViewPoint view{0.0f, 0.0f, 800.0f, 800.0f, 50.0f, 50.0f, &camera};
    RodShape shape{};
    shape.length = 20.0f;
    CapsuleStrip strip{};
    // World x becomes camera y.
    ASSERT_TRUE(BuildRodCapsules(Frame(), Look(1), view, shape, kX, kY, kZ, false, 1.0f, 0.0f, 1.0f, &strip));
    EXPECT_FLOAT_EQ(strip.x0[0], 50.0f);
    // The rod of length 20 reaches 10 to either side of the centre, now along y, from 40 to 60,
    // while x stays at 50.
    EXPECT_FLOAT_EQ(strip.y0[0], 40.0f);
    EXPECT_FLOAT_EQ(strip.y1[0], 60.0f);
    // Facing the camera the axes already lie in the image plane.
    ASSERT_TRUE(BuildRodCapsules(Frame(), Look(1), view, shape, kX, kY, kZ, true, 1.0f, 0.0f, 1.0f, &strip));
    // With the flag set the view matrix is not applied to the axes, so the same rod lies along x
    // again, starting at 40.
    EXPECT_FLOAT_EQ(strip.x0[0], 40.0f);
    EXPECT_FLOAT_EQ(strip.y0[0], 50.0f);
}

TEST(BuildRodCapsules, DepthOfFieldBlurIsTheProjectionsBlurScaled)
{
    CameraRecord camera{};
    // Steps of 5 hit entries 0, 5, 10 and 15, the diagonal, which makes the view the identity.
    for (int k = 0; k < 16; k += 5) camera.view[k] = 1.0;
    camera.zoom = 800.0;
    camera.plane_width = 100.0f;
    camera.plane_height = 100.0f;
    camera.valid = 1;
    RodFrame frame = Frame();
    frame.projection.dof_on = 1;
    frame.projection.dof_aperture = 20.0f;
    frame.projection.dof_blur = 0.1f;
    frame.projection.dof_focus = 500.0f;
    frame.projection.dof_max_blur = 30.0f;
    frame.downsample_x = frame.downsample_y = 0.5f;

    RodShape shape{};
    // Around depth 700 a length of 600 puts the ends at 400 and 1000, one on each side of the
    // focus at 500.
    shape.length = 600.0f;
    CapsuleStrip strip{};
    const ViewPoint view{0.0f, 0.0f, 700.0f, 800.0f, 50.0f, 50.0f, &camera};
    ASSERT_TRUE(BuildRodCapsules(frame, Look(1), view, shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f, &strip));
    EXPECT_EQ(strip.max_blur, 30.0f);
    const float zero[3] = {0, 0, 0};
    for (float z : {400.0f, 1000.0f}) {
        const float p[3] = {0.0f, 0.0f, z};
        float x, y, s, blur;
        // ProjectPoint serves as the reference: the rod's ends must blur like a point particle at
        // the same depth. It returns composition pixels, so the expected value is multiplied by
        // the downsample of 0.5.
        ASSERT_TRUE(ProjectPoint(frame.projection, zero, camera, 0, 0, p, zero, 1.0f, 0.0f, &x, &y, &s, &blur));
        EXPECT_FLOAT_EQ(z < 700.0f ? strip.blur0[0] : strip.blur1[0], blur * 0.5f) << z;
        // Guards against a comparison of two zeros, which would pass with depth of field not
        // working at all.
        EXPECT_GT(blur, 0.0f);
    }

    // The fixed perspective has no depth of field.
    ASSERT_TRUE(BuildRodCapsules(frame, Look(1), FixedView(0, 0, 700), shape, kZ, kX, kY, false, 1.0f, 0.0f, 1.0f,
                                 &strip));
    EXPECT_EQ(strip.blur0[0], 0.0f);
    EXPECT_EQ(strip.blur1[0], 0.0f);
}

struct SampleCase {
    const char* name;
    // Whether the rod's centre could be projected at shutter open (0) and at shutter close (1).
    bool visible0, visible1;
    // Screen position and scale in pixels per unit at the same two moments, before the downsample.
    float x0, y0, s0, x1, y1, s1;
    float spin;            // with rotation when not 0
    float bend, evolution;
    float downsample;
    int expected;
};

TEST(MotionBlurSampleCount, FollowsTheTravelOnScreen)
{
    // The count is the travel in output pixels, rounded up and held between 1 and 32. Moving by 6
    // and 8.2 is about 10.16 pixels, so 11 samples; 12 and 16 make 20, halved to 10 by the
    // resolution. A scale rising from 5 to 8 at radius 1 gives 3. When the travel cannot be known,
    // behind the camera or with NaN, the full 32 are taken.
    const SampleCase cases[] = {
        {"behind the camera at open", false, true, 0, 0, 5, 0, 0, 5, 0, 0, 0, 1, 32},
        {"behind the camera at close", true, false, 0, 0, 5, 0, 0, 5, 0, 0, 0, 1, 32},
        {"still", true, true, 10, 10, 5, 10, 10, 5, 0, 0, 0, 1, 1},
        {"10.2 px travel", true, true, 0, 0, 5, 6, 8.2f, 5, 0, 0, 0, 1, 11},
        {"growing on screen", true, true, 0, 0, 5, 0, 0, 8, 0, 0, 0, 1, 3},
        {"half resolution", true, true, 0, 0, 5, 12, 16, 5, 0, 0, 0, 0.5f, 10},
        // 2 rad/s over 0.5 s: 1 x (length 10 x 0.5 x 5 px per unit + 5 px)
        {"spinning", true, true, 0, 0, 5, 0, 0, 5, 2.0f, 0, 0, 1, 30},
        // 1 cycle/s over 0.5 s: 0.5 x 2 pi x bend 1 x 5 px per unit
        {"bend evolving", true, true, 0, 0, 5, 0, 0, 5, 0, 1.0f, 1.0f, 1, 16},
        {"far travel", true, true, 0, 0, 5, 500, 0, 5, 0, 0, 0, 1, 32},
        {"not a number", true, true, kNaN, 0, 5, 0, 0, 5, 0, 0, 0, 1, 32},
    };
    for (const SampleCase& c : cases) {
        RodFrame frame = Frame();
        frame.downsample_x = frame.downsample_y = c.downsample;
        RodLook look = Look(4);
        look.no_rotation = c.spin == 0.0f;
        // Spin and evolution are passed as negative numbers, so the expected counts hold only if
        // their magnitudes are used; a signed value would lower the travel.
        look.spin[1] = -c.spin;
        look.bend_evolution = -c.evolution;
        RodShape shape{};
        shape.length = 10.0f;
        shape.bend = c.bend;
        // The 1.0 after the shape is the radius and the closing 0.5 the shutter time in seconds,
        // which turns 2 radians per second into the 1 radian used in the spinning case.
        EXPECT_EQ(MotionBlurSampleCount(frame, look, shape, 1.0f, c.visible0, c.visible1, c.x0, c.y0, c.s0, c.x1,
                                        c.y1, c.s1, 0.5f),
                  c.expected)
            << c.name;
    }
}

}  // namespace
