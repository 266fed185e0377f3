// Typed reads through the host's checkout at in_data's current time, and the
// active emitter and look sets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "params/param_index.h"
#include "params/param_reads.h"
#include "params_fixture.h"

namespace {

using headless::ParamValue;

// Adds control of the current time to the shared fixture. The typed reads take no time argument
// and use in_data's, so a test moves through keyframes by calling At before it reads.
class ParamReads : public ParamReadingTest {
protected:
    // Sets in_data's current time to `seconds` at a time scale of 24.
    void At(double seconds)
    {
        host.in_data().time_scale = 24;
        // The cast drops the fraction: 1.99 seconds is 47.76 and becomes 47, one step before a
        // keyframe at 48.
        host.in_data().current_time = A_long(seconds * 24);
    }
};

TEST_F(ParamReads, ReadsAtTheCurrentTime)
{
    auto& p = host.params();
    // Float slider keyframed 1 -> 3 over two seconds.
    ASSERT_TRUE(p.AddKeyframe(FluidDensity, 0, 24, Number(1)));
    // Time 48 at scale 24 is two seconds, so the value rises by 1 per second: 2.5 at 1.5 seconds.
    ASSERT_TRUE(p.AddKeyframe(FluidDensity, 48, 24, Number(3)));
    // A popup holds each keyframe's value.
    const A_long emits = EmitterParamIndex(0, EmitterEmitsFrom);
    ASSERT_TRUE(p.AddKeyframe(emits, 0, 24, Number(1)));
    // The popup must not be interpolated: it still reads 1 at 1.99 seconds and jumps to 3 at
    // exactly 2.0.
    ASSERT_TRUE(p.AddKeyframe(emits, 48, 24, Number(3)));
    // An angle keyframed 0 -> 90 degrees.
    const A_long rot = EmitterParamIndex(0, EmitterYRotation);
    ASSERT_TRUE(p.AddKeyframe(rot, 0, 24, Number(0)));
    ASSERT_TRUE(p.AddKeyframe(rot, 48, 24, Number(90)));
    ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterXRotation), -90));
    ASSERT_TRUE(p.SetNumber(EmitterParamIndex(1, EmitterActivate), 0));
    // A slider keyframed 1 -> 4: whole numbers in between.
    ASSERT_TRUE(p.AddKeyframe(MotionBlurSegments, 0, 24, Number(1)));
    // Halfway the interpolated value is 1 + 3 * 0.5 = 2.5 and reads as 3; at half a second it is
    // 1.75 and reads as 2.
    ASSERT_TRUE(p.AddKeyframe(MotionBlurSegments, 48, 24, Number(4)));

    struct Case {
        double seconds;
        A_long index;
        char kind;  // f float, i int, a angle, c checkbox
        double expected;
    };
    // Rows for parameters not set above read their declared defaults. Past the last keyframe the
    // value holds, so FluidDensity is still 3 at five seconds. The turbulence row expects
    // double(0.1f) because that default has only float precision, and widened to double it is not
    // equal to 0.1.
    const Case cases[] = {
        {0.0, FluidDensity, 'f', 1.0},
        {1.0, FluidDensity, 'f', 2.0},
        {1.5, FluidDensity, 'f', 2.5},
        {5.0, FluidDensity, 'f', 3.0},
        {1.0, TurbulenceEvolution, 'f', double(0.1f)},
        {1.0, emits, 'i', 1},
        {1.99, emits, 'i', 1},
        {2.0, emits, 'i', 3},
        {1.0, rot, 'a', 45.0},
        {0.5, rot, 'a', 22.5},
        {1.0, EmitterParamIndex(0, EmitterXRotation), 'a', -90.0},
        {1.0, EmitterParamIndex(0, EmitterZRotation), 'a', 0.0},
        {1.0, EmitterParamIndex(0, EmitterActivate), 'c', 1},
        {1.0, EmitterParamIndex(1, EmitterActivate), 'c', 0},
        {1.0, MotionBlur, 'c', 1},
        {1.0, Seed, 'i', 12345},
        {1.0, Occluders, 'i', 2},
        {1.0, LookParamIndex(0, LookReferenceAxis), 'i', 3},
        {1.0, MotionBlurSegments, 'i', 3},  // 2.5 rounds up
        {0.5, MotionBlurSegments, 'i', 2},  // 1.75
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " at " << c.seconds);
        At(c.seconds);
        if (c.kind == 'f') {
            // The outputs start at -1, a value that is not expected in any row, so a read that
            // reports success without writing is noticed.
            double v = -1;
            ASSERT_EQ(CheckoutFloatParam(in(), c.index, &v), PF_Err_NONE);
            EXPECT_DOUBLE_EQ(v, c.expected);
        } else if (c.kind == 'i') {
            A_long v = -1;
            ASSERT_EQ(CheckoutIntParam(in(), c.index, &v), PF_Err_NONE);
            EXPECT_EQ(v, A_long(c.expected));
        } else if (c.kind == 'a') {
            double v = -1;
            ASSERT_EQ(CheckoutAngleParam(in(), c.index, &v), PF_Err_NONE);
            EXPECT_DOUBLE_EQ(v, c.expected);
        } else {
            // A bool has no spare value to mark "not written", so it starts as the opposite of
            // what the row expects.
            bool v = c.expected == 0;
            ASSERT_EQ(CheckoutCheckboxParam(in(), c.index, &v), PF_Err_NONE);
            EXPECT_EQ(v, c.expected != 0);
        }
    }
    // Every read must return its checkout, and exactly one checkout per row means that no read
    // fetches its parameter twice.
    EXPECT_EQ(p.OutstandingCheckouts(), 0);
    EXPECT_EQ(p.checkouts(), int(std::size(cases)));
    EXPECT_EQ(p.bad_checkins(), 0);
}

TEST_F(ParamReads, AngleIsHeldAsFixedPointDegrees)
{
    const A_long rot = EmitterParamIndex(2, EmitterZRotation);
    ASSERT_TRUE(host.params().SetNumber(rot, -90));
    PF_ParamDef def{};
    // Goes past the typed read to the host's own checkout, because the stored form is visible only
    // in the raw record.
    ASSERT_EQ(host.in_data().inter.checkout_param(host.in_data().effect_ref, rot, 0, 1, 24, &def), PF_Err_NONE);
    // The host holds degrees in 16.16 fixed point, so -90 is stored as -5898240 and the typed read
    // has to divide by 65536.
    EXPECT_EQ(def.u.ad.value, -90 * 65536);
    // A checkout made by hand must also be returned by hand.
    host.in_data().inter.checkin_param(host.in_data().effect_ref, &def);
    double degrees = 0;
    ASSERT_EQ(CheckoutAngleParam(in(), rot, &degrees), PF_Err_NONE);
    EXPECT_EQ(degrees, -90.0);
}

TEST_F(ParamReads, ColourReadsAsItsFourBytesInMemoryOrder)
{
    const A_long color = LookParamIndex(1, LookColor);
    ASSERT_TRUE(host.params().SetColor(color, 255, 10, 20, 30));
    A_long v = 0;
    // The integer read accepts a colour parameter and delivers its four bytes packed into one
    // A_long, so callers must unpack it by memory position and not by shifting.
    ASSERT_EQ(CheckoutIntParam(in(), color, &v), PF_Err_NONE);
    const unsigned char bytes[4] = {255, 10, 20, 30};
    A_long expected;
    // Builds the expected number by copying the same bytes, so the test does not depend on byte
    // order. On a little-endian machine it is 0x1E140AFF.
    std::memcpy(&expected, bytes, 4);
    EXPECT_EQ(v, expected);
}

// 3-D points as the effect checks them out: defaults are percent of the
// layer, values are scaled by the downsample factors.
TEST_F(ParamReads, PointsFollowLayerSizeAndDownsampling)
{
    struct Case {
        A_long width, height;
        PF_RationalScale dx, dy;
        bool set;
        double x, y, z;            // value set (full resolution)
        double ex, ey, ez;         // what checkout gives
    };
    // A default of 50 percent of 1920 is 960, and a factor of 1/2 makes it 480; 50 percent of 1080
    // is 540, and 1/4 makes it 135. The last row shows that z follows the vertical factor: 600 / 3
    // = 200. Rows that rely on the default come first, because a point once set stays set for the
    // later rows.
    const Case cases[] = {
        {1920, 1080, {1, 1}, {1, 1}, false, 0, 0, 0, 960, 540, 0},
        {640, 480, {1, 1}, {1, 1}, false, 0, 0, 0, 320, 240, 0},
        {1920, 1080, {1, 2}, {1, 4}, false, 0, 0, 0, 480, 135, 0},
        {1920, 1080, {1, 1}, {1, 1}, true, 100, -200, 300, 100, -200, 300},
        {1920, 1080, {1, 2}, {1, 3}, true, 100, -300, 600, 50, -100, 200},
    };
    const A_long pos = EmitterParamIndex(0, EmitterPosition);
    for (const Case& c : cases) {
        host.in_data().width = c.width;
        host.in_data().height = c.height;
        host.in_data().downsample_x = c.dx;
        host.in_data().downsample_y = c.dy;
        if (c.set) {
            ASSERT_TRUE(host.params().SetPoint(pos, c.x, c.y, c.z));
        }
        PF_ParamDef def{};
        ASSERT_EQ(host.in_data().inter.checkout_param(host.in_data().effect_ref, pos, 0, 1, 24, &def), PF_Err_NONE);
        EXPECT_DOUBLE_EQ(def.u.point3d_d.x_value, c.ex);
        EXPECT_DOUBLE_EQ(def.u.point3d_d.y_value, c.ey);
        EXPECT_DOUBLE_EQ(def.u.point3d_d.z_value, c.ez);
        // The default field keeps its percentage even though the value beside it is already in
        // scaled pixels.
        EXPECT_EQ(def.u.point3d_d.x_dephault, 50);
        host.in_data().inter.checkin_param(host.in_data().effect_ref, &def);
    }
    // Keyframed points move linearly.
    ASSERT_TRUE(host.params().AddKeyframe(pos, 0, 24, headless::ParamValue{{0, 0, 0, 0}}));
    ASSERT_TRUE(host.params().AddKeyframe(pos, 24, 24, headless::ParamValue{{100, 200, 300, 0}}));
    // Undoes the 1/2 and 1/3 left by the last row, which would otherwise turn the expected 50,
    // 100, 150 into 25, 33.3 and 50.
    host.in_data().downsample_x = {1, 1};
    host.in_data().downsample_y = {1, 1};
    PF_ParamDef def{};
    // Time 12 lies halfway between the keyframes at 0 and 24, so each coordinate is half of its
    // end value.
    ASSERT_EQ(host.in_data().inter.checkout_param(host.in_data().effect_ref, pos, 12, 1, 24, &def), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(def.u.point3d_d.x_value, 50);
    EXPECT_DOUBLE_EQ(def.u.point3d_d.y_value, 100);
    EXPECT_DOUBLE_EQ(def.u.point3d_d.z_value, 150);
    host.in_data().inter.checkin_param(host.in_data().effect_ref, &def);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

TEST_F(ParamReads, CheckoutErrorLeavesTheOutputAndSkipsTheCheckin)
{
    // Two different error codes are used, so that a read returning one fixed error for every
    // failure would be noticed.
    host.params().FailCheckout(FluidDensity, PF_Err_OUT_OF_MEMORY);
    host.params().FailCheckout(Seed, PF_Err_INTERNAL_STRUCT_DAMAGED);
    host.params().FailCheckout(VisibilityByDepth, PF_Err_OUT_OF_MEMORY);
    double f = 7.5;
    EXPECT_EQ(CheckoutFloatParam(in(), FluidDensity, &f), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(f, 7.5);
    A_long i = 42;
    EXPECT_EQ(CheckoutIntParam(in(), Seed, &i), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(i, 42);
    // A raw byte buffer stands in for the record, so that an untouched record can be recognised by
    // its fill value.
    unsigned char curve[CurveRecordBytes];
    std::memset(curve, 0xAB, sizeof curve);
    EXPECT_EQ(CheckoutCurveParam(in(), VisibilityByDepth, reinterpret_cast<CurveRecord*>(curve)),
              PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(curve[0], 0xAB);
    // A failed checkout hands out nothing, so checking it in anyway would return something never
    // received.
    EXPECT_EQ(host.params().checkins(), 0);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

TEST_F(ParamReads, RecordsAreCopiedFromTheCurrentValue)
{
    std::vector<unsigned char> curve(CurveRecordBytes), gradient(GradientRecordBytes);
    // The two patterns differ, and stepping by 7 passes through all 256 byte values before it
    // repeats, so a shifted or shortened copy does not match. The bytes form no meaningful record
    // and must still arrive unchanged.
    for (size_t k = 0; k < curve.size(); ++k) curve[k] = static_cast<unsigned char>(k * 7);
    for (size_t k = 0; k < gradient.size(); ++k) gradient[k] = static_cast<unsigned char>(k * 3 + 1);
    ASSERT_TRUE(host.params().SetArbitrary(SizeByDepth, curve.data(), curve.size()));
    ASSERT_TRUE(host.params().SetArbitrary(LookParamIndex(2, LookColorGradient), gradient.data(), gradient.size()));

    std::vector<unsigned char> out(CurveRecordBytes, 0);
    ASSERT_EQ(CheckoutCurveParam(in(), SizeByDepth, reinterpret_cast<CurveRecord*>(out.data())), PF_Err_NONE);
    EXPECT_EQ(out, curve);
    std::vector<unsigned char> gout(GradientRecordBytes, 0);
    ASSERT_EQ(CheckoutGradientParam(in(), LookParamIndex(2, LookColorGradient),
                                    reinterpret_cast<GradientRecord*>(gout.data())),
              PF_Err_NONE);
    EXPECT_EQ(gout, gradient);
    // The read locks the handle while it copies and must unlock it before the parameter is checked
    // in and gone.
    EXPECT_EQ(host.handles().LockedNow(), 0);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

// A missing record is not an error for the caller: the read reports success and leaves the buffer
// alone. Callers must therefore fill in their default before the call, since the return code does
// not tell them whether anything was copied.
TEST_F(ParamReads, NoRecordOrNoLockKeepsTheCallersDefault)
{
    std::vector<unsigned char> out(CurveRecordBytes, 0x5A);
    // A layer parameter's value record carries no handle.
    EXPECT_EQ(CheckoutCurveParam(in(), OccluderLayer, reinterpret_cast<CurveRecord*>(out.data())), PF_Err_NONE);
    EXPECT_EQ(out, std::vector<unsigned char>(CurveRecordBytes, 0x5A));
    host.handles().FailLock(1);
    EXPECT_EQ(CheckoutCurveParam(in(), VisibilityByDepth, reinterpret_cast<CurveRecord*>(out.data())), PF_Err_NONE);
    EXPECT_EQ(out, std::vector<unsigned char>(CurveRecordBytes, 0x5A));
    // Both reads had a successful checkout, so both must check in even though nothing was copied.
    // Only a failed checkout skips that step.
    EXPECT_EQ(host.params().checkins(), 2);
    EXPECT_EQ(host.handles().LockedNow(), 0);
}

// Count and removed-mask popups as the host passes them with a command.
struct MaskParams {
    // One entry for every parameter index, all zeroed, so the popups not set by a test read as 0.
    std::vector<PF_ParamDef> defs = std::vector<PF_ParamDef>(ParamCount);
    std::vector<PF_ParamDef*> ptrs = std::vector<PF_ParamDef*>(ParamCount);
    MaskParams(A_long count, A_long removed, A_long count_index, A_long removed_index)
    {
        // The pointers refer to this object's own defs. A copied MaskParams would still point into
        // the original, and resizing defs would leave them dangling, so each test builds one and
        // uses it in place.
        for (int i = 0; i < ParamCount; ++i) ptrs[i] = &defs[i];
        defs[count_index].u.pd.value = count;
        defs[removed_index].u.pd.value = removed;
    }
};

TEST(ActiveMasks, SixteenRemovedMasksOverThreeEmitters)
{
    // Removed-popup value 1..16 (mask value - 1) over three counted slots.
    const A_u_long expected[16] = {0b111, 0b110, 0b101, 0b100, 0b011, 0b010, 0b001, 0b111,
                                   0b111, 0b110, 0b101, 0b100, 0b011, 0b010, 0b001, 0b111};
    // Value v removes the bits of v - 1: 6 removes 0b101 and leaves 0b010. Value 8 would remove
    // all three slots, so all three stay. From 9 on the extra bit names slot 3, which is not
    // counted, so the second half repeats the first.
    for (A_long v = 1; v <= 16; ++v) {
        MaskParams emitters(3, v, EmitterCount, RemovedEmitters);
        EXPECT_EQ(ActiveEmitterMask(emitters.ptrs.data()), expected[v - 1]) << v;
        MaskParams looks(3, v, LookCount, RemovedLooks);
        EXPECT_EQ(ActiveLookMask(looks.ptrs.data()), expected[v - 1]) << v;
    }
}

TEST(ActiveMasks, CountsAreClampedAndStrayBitsIgnored)
{
    struct Case {
        A_long count, removed;
        A_u_long expected;
    };
    // The clamping matches ActiveSlotMask. {4, 6} decodes to 0b0101 and leaves 0b1010, so the
    // active slots need not include slot 0 or be consecutive, and callers must test each bit.
    const Case cases[] = {
        {0, 1, 0b0001}, {-5, 1, 0b0001}, {9, 1, 0b1111}, {4, 16, 0b1111}, {4, 9, 0b0111},
        {2, 9, 0b0011}, {3, 0, 0b0111}, {3, -4, 0b0111}, {1, 2, 0b0001}, {4, 6, 0b1010},
    };
    for (const Case& c : cases) {
        MaskParams emitters(c.count, c.removed, EmitterCount, RemovedEmitters);
        EXPECT_EQ(ActiveEmitterMask(emitters.ptrs.data()), c.expected) << c.count << " " << c.removed;
        // The look mask reads only the look popups.
        EXPECT_EQ(ActiveLookMask(emitters.ptrs.data()), 0b0001u);
    }
}

}  // namespace

namespace {

// The masks over the parameter array the host passes with a command.
TEST_F(ParamReads, MasksOverTheHostsParameterArray)
{
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> ptrs;
    host.params().BuildParamArray(0, 24, &defs, &ptrs);
    // With nothing set, the declared defaults give one emitter and one look.
    EXPECT_EQ(ActiveEmitterMask(ptrs.data()), 0b0001u);
    EXPECT_EQ(ActiveLookMask(ptrs.data()), 0b0001u);

    ASSERT_TRUE(host.params().SetNumber("Emitters", 4));
    // The popup value is 0b0100 + 1 = 5 and removes slot 2, so four emitters give 0b1011.
    ASSERT_TRUE(host.params().SetNumber("Removed Emitters", PopupValueFromMask(0b0100)));
    ASSERT_TRUE(host.params().SetNumber("Looks", 2));
    // The array holds the values from the moment it was built, so it must be built again before
    // the new settings can be seen.
    host.params().BuildParamArray(0, 24, &defs, &ptrs);
    EXPECT_EQ(ActiveEmitterMask(ptrs.data()), 0b1011u);
    EXPECT_EQ(ActiveLookMask(ptrs.data()), 0b0011u);
    // The masks are read straight from the passed array, without a checkout.
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

}  // namespace
