/*
 * Checks how a curve record is put in order, turned into slopes, evaluated, printed and scanned.
 * Raw points go through NormaliseCurve, which sorts them, pins the ends to 0 and 1 and keeps
 * neighbours at least kGap apart; PrepareCurve also gives the tangent table and the constant-one
 * flag that go with the cleaned copy. EvaluateCurve needs that copy and that table together, which
 * the Evaluate helper takes care of. Several cases normalise twice, because a second pass must not
 * change a byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "records/curve_record.h"

namespace {

// 2^-12 is exact in a float, so the tests can compare gaps with it without a tolerance.
constexpr float kGap = 1.0f / 4096.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Point {
    float x, y;
};

// Leaves the points raw: unsorted, out of range or too few, as the normaliser cases need them.
// Only the copy loop is limited to the 32 array slots; count takes the full list size.
CurveRecord MakeCurve(const std::vector<Point>& points, A_u_long corners = 0)
{
    CurveRecord c;
    InitDefaultCurve(&c);
    c.count = A_u_long(points.size());
    c.corner_bits = corners;
    for (size_t i = 0; i < points.size() && i < 32; ++i) c.x[i] = points[i].x, c.y[i] = points[i].y;
    return c;
}

std::string Print(const CurveRecord& c)
{
    char buffer[kCurvePrintSize];
    PrintCurve(c, buffer, sizeof buffer);
    return buffer;
}

CurveRecord Scan(const std::string& text, bool* ok = nullptr)
{
    CurveRecord c;
    const bool parsed = ScanCurve(text.c_str(), text.size(), &c);
    if (ok) *ok = parsed;
    return c;
}

// The raw curve stays as it is. Slopes are computed for the normalised points, so c and t must
// come from the same PrepareCurve call.
float Evaluate(const CurveRecord& raw, float x)
{
    CurveRecord c;
    CurveTangentTable t;
    bool one;
    PrepareCurve(&raw, &c, &t, &one);
    return EvaluateCurve(c, t, x);
}

}  // namespace

TEST(CurveRecord, DefaultIsByteExact)
{
    CurveRecord c;
    std::memset(&c, 0x5a, sizeof c);
    InitDefaultCurve(&c);
    EXPECT_EQ(BytesOf(c), DefaultCurveBytes());
}

TEST(CurveRecord, NormaliserCases)
{
    // Expected points are listed in sorted order. NaN becomes 0 in x and 1 in y, other values are
    // clamped to 0..1, and fewer than two points give the default curve. With three points at x =
    // 1 the first is pinned to 0, the last stays at 1 and the middle one is pushed left to 1 -
    // kGap. Corner bits follow their points: bit 0 of the point at x = 1 ends as bit 2 once that
    // point is sorted last.
    struct Case {
        const char* name;
        CurveRecord in;
        A_u_long count;
        std::vector<Point> points;
        A_u_long corners;
    } cases[] = {
        {"count 0", MakeCurve({}), 2, {{0, 1}, {1, 1}}, 0},
        {"count 1", MakeCurve({{0.3f, 0.2f}}), 2, {{0, 1}, {1, 1}}, 0},
        {"unsorted", MakeCurve({{0.5f, 0.2f}, {0, 0.8f}, {1, 0.4f}}), 3, {{0, 0.8f}, {0.5f, 0.2f}, {1, 0.4f}}, 0},
        {"all at one", MakeCurve({{1, 0.1f}, {1, 0.2f}, {1, 0.3f}}), 3, {{0, 0.1f}, {1 - kGap, 0.2f}, {1, 0.3f}}, 0},
        {"NaN and out of range", MakeCurve({{kNaN, kNaN}, {0.5f, -2}, {7, 3}}), 3, {{0, 1}, {0.5f, 0}, {1, 1}}, 0},
        {"ends pinned", MakeCurve({{0.2f, 0.5f}, {0.7f, 0.5f}}), 2, {{0, 0.5f}, {1, 0.5f}}, 0},
        {"corner moves with its point", MakeCurve({{1, 0}, {0, 1}, {0.5f, 0.5f}}, 0b001), 3,
         {{0, 1}, {0.5f, 0.5f}, {1, 0}}, 0b100},
        {"corner bits above count cleared", MakeCurve({{0, 0}, {1, 1}}, 0xfffffff2u), 2, {{0, 0}, {1, 1}}, 0b10},
        {"close neighbours spread", MakeCurve({{0, 0}, {0.5f, 0.1f}, {0.5f, 0.2f}, {1, 1}}), 4,
         {{0, 0}, {0.5f, 0.1f}, {0.5f + kGap, 0.2f}, {1, 1}}, 0},
    };
    for (Case& c : cases) {
        CurveRecord r = c.in;
        // A wrong tag and version are overwritten while the points are kept, unlike a board
        // record, which is reset as a whole.
        r.tag = 0;
        r.version = 99;
        NormaliseCurve(&r);
        EXPECT_EQ(r.tag, kCurveTag) << c.name;
        EXPECT_EQ(r.version, 1u) << c.name;
        ASSERT_EQ(r.count, c.count) << c.name;
        EXPECT_EQ(r.corner_bits, c.corners) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_FLOAT_EQ(r.x[i], c.points[i].x) << c.name << " point " << i;
            EXPECT_FLOAT_EQ(r.y[i], c.points[i].y) << c.name << " point " << i;
        }
    }
}

TEST(CurveRecord, CountAboveLimitIsCutAndNormalisedTwiceIsUnchanged)
{
    CurveRecord c;
    InitDefaultCurve(&c);
    c.count = 40;
    // The points span only 0.00031 below 1, while 31 gaps need about 0.0076, so the normaliser has
    // to push points left from the pinned end as well as sort them.
    for (int i = 0; i < 32; ++i) c.x[i] = 1.0f - float(i) * 1e-5f, c.y[i] = 0.5f;  // descending and crowded
    c.corner_bits = 0xffffffffu;
    NormaliseCurve(&c);
    ASSERT_EQ(c.count, 32u);
    // All 32 points are corners, so sorting moves bits around without changing the mask, and
    // cutting count from 40 to 32 clears none.
    EXPECT_EQ(c.corner_bits, 0xffffffffu);
    EXPECT_EQ(c.x[0], 0.0f);
    EXPECT_EQ(c.x[31], 1.0f);
    for (int i = 1; i < 32; ++i) EXPECT_GE(c.x[i] - c.x[i - 1], kGap) << i;
    CurveRecord again = c;
    NormaliseCurve(&again);
    EXPECT_EQ(BytesOf(again), BytesOf(c));
}

TEST(CurveRecord, ConstantOneFlag)
{
    CurveRecord c = MakeCurve({{0, 1}, {0.4f, 1}, {1, 1}}), out;
    CurveTangentTable t;
    bool one = false;
    PrepareCurve(&c, &out, &t, &one);
    EXPECT_TRUE(one);
    // The flag needs y to be exactly 1 at each point; a value close to 1 already turns it off.
    c.y[1] = 0.9999f;
    PrepareCurve(&c, &out, &t, &one);
    EXPECT_FALSE(one);
}

TEST(CurveRecord, EvaluationAtGivenPoints)
{
    const CurveRecord peak = MakeCurve({{0, 0}, {0.5f, 1}, {1, 0}});
    const CurveRecord line = MakeCurve({{0, 0}, {1, 1}});
    const CurveRecord flat = MakeCurve({{0, 0.3f}, {0.4f, 0.3f}, {0.6f, 0.9f}, {1, 0.9f}});
    struct Case {
        const char* name;
        const CurveRecord* curve;
        float x, expected;
    } cases[] = {
        {"below 0 gives the first y", &peak, -0.5f, 0.0f},
        {"above 1 gives the last y", &line, 2.0f, 1.0f},
        {"NaN gives the first y", &line, std::nanf(""), 0.0f},
        {"line at a quarter", &line, 0.25f, 0.25f},
        {"peak at a quarter", &peak, 0.25f, 0.625f},
        {"peak at the top", &peak, 0.5f, 1.0f},
        {"flat segment stays flat", &flat, 0.2f, 0.3f},
        {"flat end segment stays flat", &flat, 0.8f, 0.9f},
        {"default curve", nullptr, 0.37f, 1.0f},
    };
    CurveRecord def;
    InitDefaultCurve(&def);
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Evaluate(c.curve ? *c.curve : def, c.x), c.expected) << c.name;
    }
}

TEST(CurveRecord, CornerTakesTheSecantOfEachSide)
{
    // The secants are 0.5 / 0.5 = 1 on the left and 0.3 / 0.5 = 0.6 on the right. The first index
    // of slope is the segment, the second its start (0) or end (1), so slope[0][1] and slope[1][0]
    // belong to the same middle point. They differ only when its corner bit is set; otherwise both
    // are 0.8.
    CurveRecord c = MakeCurve({{0, 0}, {0.5f, 0.5f}, {1, 0.8f}}, 0b010);
    CurveTangentTable t;
    ComputeCurveTangents(c, &t);
    EXPECT_FLOAT_EQ(t.slope[0][1], 1.0f);  // arrives with the left secant
    EXPECT_FLOAT_EQ(t.slope[1][0], 0.6f);  // leaves with the right secant
    c.corner_bits = 0;
    ComputeCurveTangents(c, &t);
    EXPECT_FLOAT_EQ(t.slope[0][1], 0.8f);  // the average otherwise
    EXPECT_FLOAT_EQ(t.slope[1][0], 0.8f);
}

TEST(CurveRecord, SegmentsStayBetweenTheirEndValues)
{
    // Averaged secants alone would fail here. In the first curve they are 9 and 0.11, and their
    // average of about 4.56 would carry the second segment well above 1. Slopes therefore have to
    // be limited against the flatter side.
    const CurveRecord curves[] = {
        MakeCurve({{0, 0}, {0.1f, 0.9f}, {1, 1}}),                     // steep neighbour
        MakeCurve({{0, 0}, {0.5f, 1}, {0.52f, 0}, {1, 1}}),            // sharp peak
        MakeCurve({{0, 1}, {0.3f, 0}, {0.31f, 0}, {0.32f, 1}, {1, 0}}), // valley with a flat floor
        MakeCurve({{0, 0}, {0.001f, 1}, {1, 0.999f}}),
    };
    for (size_t k = 0; k < std::size(curves); ++k) {
        CurveRecord c;
        CurveTangentTable t;
        bool one;
        PrepareCurve(&curves[k], &c, &t, &one);
        for (unsigned i = 0; i + 1 < c.count; ++i) {
            const float lo = std::min(c.y[i], c.y[i + 1]), hi = std::max(c.y[i], c.y[i + 1]);
            // Samples both ends and 63 places between them; the 1e-6 margin is for float rounding
            // only.
            for (int s = 0; s <= 64; ++s) {
                const float x = c.x[i] + (c.x[i + 1] - c.x[i]) * float(s) / 64.0f;
                const float v = EvaluateCurve(c, t, x);
                EXPECT_GE(v, lo - 1e-6f) << "curve " << k << " segment " << i << " x " << x;
                EXPECT_LE(v, hi + 1e-6f) << "curve " << k << " segment " << i << " x " << x;
            }
        }
    }
}

TEST(CurveRecord, PrintsTheDefaultWithFourDecimals)
{
    CurveRecord c;
    InitDefaultCurve(&c);
    EXPECT_EQ(Print(c), "QPC1 n=2 c=0 (0.0000,1.0000) (1.0000,1.0000)");
    // Printing shows the normalised form: the corner set on the first listed point prints as c=2,
    // since that point is second after sorting.
    c = MakeCurve({{0.5f, 0.123456f}, {0, 0}, {1, 1}}, 0b001);
    EXPECT_EQ(Print(c), "QPC1 n=3 c=2 (0.0000,0.0000) (0.5000,0.1235) (1.0000,1.0000)");
}

TEST(CurveRecord, ScanCases)
{
    // Unlike the orders of a board, a curve is read whole or not at all: n outside 2..32 or one
    // incomplete point gives false and the default curve. The c field may be left out and then
    // counts as 0. White space may stand before a number or an opening bracket, but not before a
    // comma.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<Point> points;  // empty: the default curve
        A_u_long corners;
    } cases[] = {
        {"full header", "QPC1 n=3 c=4 (0,0) (0.5,0.25) (1,1)", true, {{0, 0}, {0.5f, 0.25f}, {1, 1}}, 4},
        {"short header", "QPC1 n=3 (0,0) (0.5,0.25) (1,1)", true, {{0, 0}, {0.5f, 0.25f}, {1, 1}}, 0},
        {"any order", "QPC1 n=3 c=0 (1,1)(0.5,0.25)(0,0) tail", true, {{0, 0}, {0.5f, 0.25f}, {1, 1}}, 0},
        {"white space", "QPC1\n n= 2\tc= 0 ( 0, 0.5)\n( 1, 0.5)", true, {{0, 0.5f}, {1, 0.5f}}, 0},
        {"n=1", "QPC1 n=1 c=0 (0,0) (1,0)", false, {}, 0},
        {"n=33", "QPC1 n=33 c=0 (0,0) (1,0)", false, {}, 0},
        {"last item cut", "QPC1 n=3 c=0 (0,0) (0.5,0.25) (1,1", false, {}, 0},
        {"last item missing", "QPC1 n=3 c=0 (0,0) (0.5,0.25)", false, {}, 0},
        {"blank before comma", "QPC1 n=2 c=0 (0 ,0) (1,1)", false, {}, 0},
        {"wrong tag", "QPC2 n=2 c=0 (0,0) (1,1)", false, {}, 0},
        {"empty", "", false, {}, 0},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const CurveRecord r = Scan(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        CurveRecord expected;
        InitDefaultCurve(&expected);
        if (!c.points.empty()) expected = MakeCurve(c.points, c.corners);
        EXPECT_TRUE(CurvesEqual(r, expected)) << c.name << ": " << Print(r);
    }
}

TEST(CurveRecord, PrintScanKeepsFourDecimals)
{
    const CurveRecord c = MakeCurve({{0, 0.11111f}, {0.33333f, 0.5f}, {0.66666f, 0.98766f}, {1, 0}}, 0b0110);
    const CurveRecord back = Scan(Print(c));
    ASSERT_EQ(back.count, 4u);
    EXPECT_EQ(back.corner_bits, 0b0110u);
    const float xs[] = {0, 0.3333f, 0.6667f, 1}, ys[] = {0.1111f, 0.5f, 0.9877f, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(back.x[i], xs[i]);
        EXPECT_FLOAT_EQ(back.y[i], ys[i]);
    }
    // Values already rounded to four decimals print the same again, so text is stable after the
    // first round trip.
    EXPECT_EQ(Print(back), Print(c));
}

TEST(CurveRecord, SpreadingHoldsTheGapForAwkwardValues)
{
    // Crowded points whose sums with the gap round in float arithmetic.
    const float starts[] = {1.1e-5f, 3.3e-7f, 0.1234567f, 0.7777777f};
    for (float start : starts) {
        CurveRecord c;
        InitDefaultCurve(&c);
        c.count = 32;
        // With the start at 0.7777777, points 22 to 30 come out above 1. They are clamped onto the
        // last point and have to be spread downwards, while the tiny starts crowd near 0 and are
        // spread upwards.
        for (int i = 0; i < 32; ++i) c.x[i] = start * (1.0f + 0.013f * float(i)), c.y[i] = 0.5f;
        c.x[31] = 1.0f;
        NormaliseCurve(&c);
        for (int i = 1; i < 32; ++i) ASSERT_GE(c.x[i] - c.x[i - 1], kGap) << start << " point " << i;
        CurveRecord again = c;
        NormaliseCurve(&again);
        EXPECT_EQ(BytesOf(again), BytesOf(c)) << start;
    }
}

TEST(CurveRecord, PushedNeighbourIsNotLeftAHairShortOfTheGap)
{
    // 0.000387910783 + 2^-12 rounds to a float less than 2^-12 above it.
    const float x = 0.000387910783f;
    // x is larger than kGap, so the first of the two equal points is clear of the pinned 0 and
    // must keep its exact value; only the second moves.
    CurveRecord c = MakeCurve({{0, 0}, {x, 0.5f}, {x, 0.6f}, {1, 1}});
    NormaliseCurve(&c);
    EXPECT_EQ(c.x[1], x);
    EXPECT_GE(c.x[2] - c.x[1], kGap);
    // A gap left slightly short would be widened by the second pass, and the bytes would differ.
    CurveRecord again = c;
    NormaliseCurve(&again);
    EXPECT_EQ(BytesOf(again), BytesOf(c));
}
