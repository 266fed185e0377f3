/*
 * Checks the gradient record from raw stops to colours and text. NormaliseGradient sorts and
 * clamps the stops, and PrepareGradient adds an exponent for each segment and a flag for gradients
 * of one colour; EvaluateGradient then mixes neighbouring stops using that copy and those
 * exponents. A stop's midpoint shapes the segment to its right, so the last midpoint has no effect
 * and is held at 0.5. Stops from count on are reset to defaults, which makes byte comparison of
 * normalised records possible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "records/gradient_record.h"

namespace {

constexpr float kGap = 1.0f / 4096.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Stop {
    float position, midpoint, red, green, blue;
};

// Starts from the default record so that slots above the list hold defaults. The stops themselves
// are stored raw, with no sorting or clamping.
GradientRecord MakeGradient(const std::vector<Stop>& stops)
{
    GradientRecord g;
    InitDefaultGradient(&g);
    g.count = A_u_long(stops.size());
    for (size_t i = 0; i < stops.size() && i < 16; ++i) {
        g.position[i] = stops[i].position;
        g.midpoint[i] = stops[i].midpoint;
        g.red[i] = stops[i].red;
        g.green[i] = stops[i].green;
        g.blue[i] = stops[i].blue;
    }
    return g;
}

std::string Print(const GradientRecord& g)
{
    char buffer[kGradientPrintSize];
    PrintGradient(g, buffer, sizeof buffer);
    return buffer;
}

struct Colour {
    float r, g, b;
};

// Runs the full path for one position. The exponents belong to the sorted stops, so g and e must
// come from the same PrepareGradient call.
Colour Evaluate(const GradientRecord& raw, float x)
{
    GradientRecord g;
    GradientExponents e;
    bool one;
    PrepareGradient(&raw, &g, &e, &one);
    Colour c;
    EvaluateGradient(g, e, x, &c.r, &c.g, &c.b);
    return c;
}

}  // namespace

TEST(GradientRecord, DefaultIsByteExact)
{
    GradientRecord g;
    std::memset(&g, 0x33, sizeof g);
    InitDefaultGradient(&g);
    EXPECT_EQ(BytesOf(g), DefaultGradientBytes());
}

TEST(GradientRecord, NormaliserCases)
{
    // NaN turns into the default of its field: 0 for a position, 0.5 for a midpoint, 1 for a
    // colour. Midpoints are clamped, 0.01 to 0.05 for instance, but the last one becomes 0.5
    // whatever it held. Sorting moves a whole stop, and it must be stable: of two stops at 0.5 the
    // green one was listed first, so it stays put and the blue one moves right by kGap.
    struct Case {
        const char* name;
        GradientRecord in;
        std::vector<Stop> out;
    } cases[] = {
        {"count 1", MakeGradient({{0.4f, 0.3f, 0, 0, 0}}), {{0, 0.5f, 1, 1, 1}, {1, 0.5f, 1, 1, 1}}},
        {"midpoint clamped", MakeGradient({{0, 0.01f, 0, 0, 0}, {1, 0.2f, 1, 1, 1}}),
         {{0, 0.05f, 0, 0, 0}, {1, 0.5f, 1, 1, 1}}},
        {"NaN fields", MakeGradient({{kNaN, kNaN, kNaN, 0.5f, 2}, {1, 0.99f, -1, kNaN, 0.25f}}),
         {{0, 0.5f, 1, 0.5f, 1}, {1, 0.5f, 0, 1, 0.25f}}},
        {"unsorted stops carry their fields", MakeGradient({{1, 0.3f, 1, 0, 0}, {0, 0.7f, 0, 1, 0}}),
         {{0, 0.7f, 0, 1, 0}, {1, 0.5f, 1, 0, 0}}},
        {"equal positions keep their order", MakeGradient({{0, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 0},
                                                           {0.5f, 0.5f, 0, 0, 1}, {1, 0.5f, 1, 1, 1}}),
         {{0, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {0.5f + kGap, 0.5f, 0, 0, 1}, {1, 0.5f, 1, 1, 1}}},
    };
    for (Case& c : cases) {
        GradientRecord g = c.in;
        g.reserved = 7;
        NormaliseGradient(&g);
        EXPECT_EQ(g.reserved, 0u) << c.name;
        ASSERT_EQ(g.count, c.out.size()) << c.name;
        EXPECT_TRUE(GradientsEqual(g, MakeGradient(c.out))) << c.name << ": " << Print(g);
        // Checked separately because GradientsEqual ignores the last midpoint and would not notice
        // a wrong one.
        EXPECT_EQ(g.midpoint[g.count - 1], 0.5f) << c.name;
    }
}

TEST(GradientRecord, CountAboveLimitIsCutAndUnusedStopsReset)
{
    GradientRecord g;
    std::memset(&g, 0, sizeof g);
    g.count = 20;
    for (int i = 0; i < 16; ++i) g.position[i] = float(i) / 15.0f, g.midpoint[i] = 0.3f, g.red[i] = 0.25f;
    NormaliseGradient(&g);
    EXPECT_EQ(g.count, 16u);

    // Shrinking a record that is already normalised leaves old values in slots 3 to 15, which the
    // next pass must replace. The third stop, at 2/15 until now, becomes the last and is pinned to
    // 1.
    g.count = 3;
    NormaliseGradient(&g);
    ASSERT_EQ(g.count, 3u);
    EXPECT_EQ(g.position[2], 1.0f);
    EXPECT_EQ(g.midpoint[2], 0.5f);
    for (int i = 3; i < 16; ++i) {
        EXPECT_EQ(g.position[i], 0.0f);
        EXPECT_EQ(g.midpoint[i], 0.5f);
        EXPECT_EQ(g.red[i], 1.0f);
        EXPECT_EQ(g.green[i], 1.0f);
        EXPECT_EQ(g.blue[i], 1.0f);
    }
    GradientRecord again = g;
    NormaliseGradient(&again);
    EXPECT_EQ(BytesOf(again), BytesOf(g));
}

TEST(GradientRecord, ExponentsAndOneColourFlag)
{
    GradientRecord raw = MakeGradient({{0, 0.25f, 0, 0, 0}, {0.5f, 0.5f, 1, 1, 1}, {1, 0.7f, 0, 0, 0}}), g;
    GradientExponents e;
    // Starts as true so that the false result has to be written by PrepareGradient; the second
    // half then needs it to change back.
    bool one = true;
    PrepareGradient(&raw, &g, &e, &one);
    EXPECT_FALSE(one);
    // The exponent is the power that takes the midpoint to one half, log(0.5) / log(midpoint). For
    // 0.25 it is 0.5, as the square root of 0.25 is 0.5.
    EXPECT_FLOAT_EQ(e.exponent[0], 0.5f);
    EXPECT_EQ(e.exponent[1], 1.0f);  // midpoint 0.5 takes no power
    for (int i = 2; i < 16; ++i) EXPECT_EQ(e.exponent[i], 1.0f) << i;

    // Only the colours decide the flag. These midpoints differ, but bending a mix of equal colours
    // changes nothing.
    raw = MakeGradient({{0, 0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.9f, 0.2f, 0.3f, 0.4f}, {1, 0.5f, 0.2f, 0.3f, 0.4f}});
    PrepareGradient(&raw, &g, &e, &one);
    EXPECT_TRUE(one);
}

TEST(GradientRecord, EvaluationAtGivenPoints)
{
    const GradientRecord ramp = MakeGradient({{0, 0.5f, 0, 0, 0}, {1, 0.5f, 1, 0.5f, 0.25f}});
    const GradientRecord bent = MakeGradient({{0, 0.25f, 0, 0, 0}, {1, 0.5f, 1, 1, 1}});
    const GradientRecord three = MakeGradient({{0, 0.5f, 1, 0, 0}, {0.25f, 0.5f, 0, 1, 0}, {1, 0.5f, 0, 0, 1}});
    // The position inside a segment is scaled to 0..1, raised to the exponent and used as the
    // mixing weight. On the three-stop gradient 0.625 gives (0.625 - 0.25) / 0.75 = 0.5, half
    // green and half blue. With midpoint 0.25 the weight at 0.75 is the square root of 0.75, about
    // 0.866.
    struct Case {
        const char* name;
        const GradientRecord* g;
        float x;
        Colour expected;
    } cases[] = {
        {"below 0", &bent, -1.0f, {0, 0, 0}},
        {"above 1", &bent, 5.0f, {1, 1, 1}},
        {"at 0", &ramp, 0.0f, {0, 0, 0}},
        {"linear half way", &ramp, 0.5f, {0.5f, 0.25f, 0.125f}},
        {"midpoint 0.25 mixes half at a quarter", &bent, 0.25f, {0.5f, 0.5f, 0.5f}},
        {"midpoint 0.25 at three quarters", &bent, 0.75f, {std::sqrt(0.75f), std::sqrt(0.75f), std::sqrt(0.75f)}},
        {"second segment", &three, 0.625f, {0, 0.5f, 0.5f}},
        {"on a stop", &three, 0.25f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Colour got = Evaluate(*c.g, c.x);
        EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.name;
        EXPECT_FLOAT_EQ(got.g, c.expected.g) << c.name;
        EXPECT_FLOAT_EQ(got.b, c.expected.b) << c.name;
    }
}

TEST(GradientRecord, CompareIgnoresLastMidpointAndUnusedStops)
{
    GradientRecord a = MakeGradient({{0, 0.3f, 0, 0, 0}, {1, 0.5f, 1, 1, 1}}), b = a;
    // With two stops, midpoint[1] is the last one and slot 5 is unused, so neither change can
    // alter the colours. midpoint[0] shapes the only segment and does count.
    b.midpoint[1] = 0.9f;
    b.red[5] = 0.0f;
    EXPECT_TRUE(GradientsEqual(a, b));
    b.midpoint[0] = 0.31f;
    EXPECT_FALSE(GradientsEqual(a, b));
}

TEST(GradientRecord, PrintAndScan)
{
    GradientRecord g;
    InitDefaultGradient(&g);
    EXPECT_EQ(Print(g), "QPG1 n=2 (0.0000,0.5000,1.0000,1.0000,1.0000) (1.0000,0.5000,1.0000,1.0000,1.0000)");

    // A gradient is scanned as a whole: n must be 2 to 16, and each item needs its five numbers
    // and the closing bracket. Any failure returns false and leaves the default gradient, not the
    // stops read so far.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<Stop> stops;  // empty: the default gradient
    } cases[] = {
        {"two stops", "QPG1 n=2 (0,0.25,0,0,0) (1,0.5,1,0.5,0)", true, {{0, 0.25f, 0, 0, 0}, {1, 0.5f, 1, 0.5f, 0}}},
        {"any order, midpoint clamped", "QPG1 n=2 (1,0.5,1,1,1)(0,0.01,0,0,0)", true,
         {{0, 0.05f, 0, 0, 0}, {1, 0.5f, 1, 1, 1}}},
        {"n=1", "QPG1 n=1 (0,0.5,0,0,0)", false, {}},
        {"n=17", "QPG1 n=17 (0,0.5,0,0,0)", false, {}},
        {"last item cut", "QPG1 n=2 (0,0.25,0,0,0) (1,0.5,1,0.5", false, {}},
        {"closing part missing", "QPG1 n=2 (0,0.25,0,0,0) (1,0.5,1,0.5,0", false, {}},
    };
    for (const Case& c : cases) {
        GradientRecord r;
        EXPECT_EQ(ScanGradient(c.text.c_str(), c.text.size(), &r), c.ok) << c.name;
        GradientRecord expected;
        InitDefaultGradient(&expected);
        if (!c.stops.empty()) expected = MakeGradient(c.stops);
        EXPECT_TRUE(GradientsEqual(r, expected)) << c.name << ": " << Print(r);
    }

    // Each value lies off the four-decimal grid or exactly on it: 0.99999 rounds up to 1 and
    // 0.00004 down to 0. Printing the scanned record must give the same text, since nothing is
    // left to round.
    const GradientRecord h = MakeGradient({{0, 0.123456f, 0.1f, 0.2f, 0.3f}, {0.77777f, 0.5f, 0.4f, 0.5f, 0.6f},
                                           {1, 0.5f, 0.99999f, 0.0f, 0.00004f}});
    const std::string text = Print(h);
    GradientRecord back;
    ASSERT_TRUE(ScanGradient(text.c_str(), text.size(), &back));
    EXPECT_FLOAT_EQ(back.midpoint[0], 0.1235f);
    EXPECT_FLOAT_EQ(back.position[1], 0.7778f);
    EXPECT_FLOAT_EQ(back.red[2], 1.0f);
    EXPECT_EQ(back.blue[2], 0.0f);
    EXPECT_EQ(Print(back), text);
}
