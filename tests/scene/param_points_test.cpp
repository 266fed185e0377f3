// 3-D point parameters read into full-resolution composition pixels.
#include <gtest/gtest.h>

#include "params/param_index.h"
#include "scene/param_points.h"
#include "tests/params/params_fixture.h"

namespace {

// Writes a 3-D point parameter to the fake host, reads it back with ReadScaledPoint and checks
// that downsampling does not change the result, that a failed read leaves the caller's values
// alone, and that keyframes are read at the current time.
class ReadScaledPointTest : public ParamReadingTest {};

TEST_F(ReadScaledPointTest, UndoesTheDownsampling)
{
    struct Case {
        PF_RationalScale dx, dy;
        bool set;
        double x, y, z;     // value set, full resolution
        float ex, ey, ez;   // what the read gives
    };
    // The unset row has to come first: the loop does not clear a point once it is set, so a later
    // row would no longer see the default.
    const Case cases[] = {
        // Never set: the default, the middle of the 1920×1080 layer.
        {{1, 2}, {1, 4}, false, 0, 0, 0, 960, 540, 0},
        {{1, 1}, {1, 1}, true, 100, -300, 600, 100, -300, 600},
        {{1, 2}, {1, 2}, true, 100, -300, 600, 100, -300, 600},
        {{1, 2}, {1, 4}, true, 100, -300, 600, 100, -300, 600},
        {{2, 6}, {1, 3}, true, 30, 60, -90, 30, 60, -90},
    };
    const A_long index = DisplacementObstacleCenter;
    host.in_data().width = 1920;
    host.in_data().height = 1080;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx.num << "/" << c.dx.den << " " << c.dy.num << "/" << c.dy.den);
        host.in_data().downsample_x = c.dx;
        host.in_data().downsample_y = c.dy;
        if (c.set) {
            ASSERT_TRUE(host.params().SetPoint(index, c.x, c.y, c.z));
        }
        // No expected value is -1, so a component that the read fails to write shows up.
        float out[3] = {-1, -1, -1};
        ReadScaledPoint(&host.in_data(), index, out);
        EXPECT_FLOAT_EQ(out[0], c.ex);
        EXPECT_FLOAT_EQ(out[1], c.ey);
        EXPECT_FLOAT_EQ(out[2], c.ez);
    }
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
    EXPECT_EQ(host.params().bad_checkins(), 0);
}

TEST_F(ReadScaledPointTest, FailedReadLeavesThePointAndReportsNothing)
{
    ASSERT_TRUE(host.params().SetPoint(TurbulenceMaskCenter, 10, 20, 30));
    host.params().FailCheckout(TurbulenceMaskCenter, PF_Err_OUT_OF_MEMORY);
    float out[3] = {1, 2, 3};
    ReadScaledPoint(&host.in_data(), TurbulenceMaskCenter, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    // A checkout that failed gives nothing to hand back, so no check-in may follow it.
    EXPECT_EQ(host.params().checkins(), 0);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

TEST_F(ReadScaledPointTest, ReadsAtTheCurrentTime)
{
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceMaskCenter, 0, 24, headless::ParamValue{{0, 0, 0, 0}}));
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceMaskCenter, 24, 24, headless::ParamValue{{100, 200, 300, 0}}));
    host.in_data().downsample_x = {1, 2};
    host.in_data().downsample_y = {1, 2};
    host.in_data().time_scale = 24;
    // Time 6 at scale 24 is a quarter of the way between the keys at 0 and 24, so (100, 200, 300)
    // gives 25, 50 and 75.
    host.in_data().current_time = 6;
    float out[3] = {};
    ReadScaledPoint(&host.in_data(), TurbulenceMaskCenter, out);
    EXPECT_FLOAT_EQ(out[0], 25.0f);
    EXPECT_FLOAT_EQ(out[1], 50.0f);
    EXPECT_FLOAT_EQ(out[2], 75.0f);
}

}  // namespace
