// Pixel blends and span fillers: exact integer results at 8 and 16 bits, the
// float rules at 32 bits, the weight thresholds and clamps.
#include <gtest/gtest.h>

#include <cmath>

#include "render/raster.h"
#include "tests/render/test_world.h"

namespace {

// Pins down the pixel arithmetic of the rasteriser at 8, 16 and 32 bits. The first half blends one
// colour or premultiplied sample into one pixel and compares each channel with a precomputed
// result. The second half writes short spans through FillSpan and FillSoftDiscSpan, where a float
// weight is first tested against the copy and minimum thresholds, then scaled to the depth, and
// last blended. The tests share no state: each builds its own pixels and colours on the stack.
// Pixel initialisers run alpha, red, green, blue.
struct Blend8Case {
    int mode;
    PF_Pixel8 pixel;
    PF_Pixel8 colour;
    int weight;
    PF_Pixel8 expected;
};

// Expected values are the exactly rounded quotients (x / 255, half up).
const Blend8Case kBlend8Cases[] = {
    {BlendMode_Normal, {100, 50, 200, 255}, {255, 200, 100, 0}, 128, {178, 125, 150, 127}},
    {BlendMode_Normal, {0, 0, 0, 0}, {255, 255, 128, 1}, 255, {255, 255, 128, 1}},
    {BlendMode_Normal, {37, 20, 30, 10}, {255, 250, 5, 128}, 77, {103, 89, 22, 46}},
    {BlendMode_Normal, {200, 180, 0, 90}, {255, 255, 255, 255}, 200, {243, 239, 200, 219}},
    {BlendMode_Normal, {10, 3, 7, 9}, {255, 1, 254, 127}, 0, {10, 3, 7, 9}},
    {BlendMode_Add, {100, 50, 200, 255}, {255, 200, 100, 0}, 128, {178, 150, 250, 255}},
    {BlendMode_Add, {37, 20, 30, 10}, {255, 250, 5, 128}, 77, {103, 95, 32, 49}},
    {BlendMode_Add, {200, 180, 0, 90}, {255, 255, 255, 255}, 200, {243, 255, 200, 255}},
    {BlendMode_Add, {255, 255, 255, 255}, {255, 255, 255, 255}, 1, {255, 255, 255, 255}},
    {BlendMode_Screen, {100, 50, 200, 255}, {255, 200, 100, 0}, 128, {178, 130, 211, 255}},
    {BlendMode_Screen, {37, 20, 30, 10}, {255, 250, 5, 128}, 77, {103, 89, 32, 47}},
    {BlendMode_Screen, {200, 180, 0, 90}, {255, 255, 255, 255}, 200, {243, 239, 200, 219}},
    {BlendMode_Screen, {10, 3, 7, 9}, {255, 1, 254, 127}, 0, {10, 3, 7, 9}},
    // Any other mode blends as Normal.
    {7, {100, 50, 200, 255}, {255, 200, 100, 0}, 128, {178, 125, 150, 127}},
    // Weights outside 0..255 are clamped, not wrapped.
    {BlendMode_Normal, {100, 50, 200, 255}, {255, 200, 100, 0}, 300, {255, 200, 100, 0}},
    {BlendMode_Add, {100, 50, 200, 255}, {255, 200, 100, 0}, -40, {100, 50, 200, 255}},
};

TEST(PixelBlend, EightBitTable)
{
    // Alpha blends by the Normal rule in all three modes. In the first Add row, 100 goes to 100 +
    // 155 * 128 / 255 = 178, whereas adding the weighted 128 would give 228. Screen rounds the
    // weighted colour before combining: red 200 at weight 128 becomes 100, and 50 + 100 - 50 * 100
    // / 255 = 130.4 gives 130. Unrounded, it would come to 130.7 and give 131.
    for (const Blend8Case& c : kBlend8Cases) {
        // The blend writes into its first argument, so each case works on a copy and the const
        // table stays as it is.
        PF_Pixel8 p = c.pixel;
        BlendPixel8(p, c.colour, c.weight, c.mode);
        // One set of checks serves every row, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " weight " << c.weight);
        EXPECT_EQ(p.alpha, c.expected.alpha);
        EXPECT_EQ(p.red, c.expected.red);
        EXPECT_EQ(p.green, c.expected.green);
        EXPECT_EQ(p.blue, c.expected.blue);
    }
}

// One row of the 16-bit table. Full scale is 32768, not 65535, for channels and weight alike, so a
// weight of 16384 is exactly one half: Normal takes red 8000 towards 32768 as 8000 + 24768 / 2 =
// 20384.
struct Blend16Case {
    int mode;
    PF_Pixel16 pixel;
    PF_Pixel16 colour;
    int weight;
    PF_Pixel16 expected;
};

// Expected values are x / 32768 rounded half up.
const Blend16Case kBlend16Cases[] = {
    {BlendMode_Normal, {16384, 8000, 32768, 0}, {32768, 32768, 16384, 0}, 16384, {24576, 20384, 24576, 0}},
    {BlendMode_Normal, {0, 0, 0, 0}, {32768, 32768, 1, 12345}, 32768, {32768, 32768, 1, 12345}},
    {BlendMode_Normal, {1000, 700, 900, 300}, {32768, 30000, 7, 20000}, 4097, {4972, 4363, 788, 2763}},
    {BlendMode_Normal, {30000, 25000, 0, 12000}, {32768, 32768, 32768, 32768}, 20000, {31689, 29741, 20000, 24676}},
    {BlendMode_Add, {16384, 8000, 32768, 0}, {32768, 32768, 16384, 0}, 16384, {24576, 24384, 32768, 0}},
    {BlendMode_Add, {1000, 700, 900, 300}, {32768, 30000, 7, 20000}, 4097, {4972, 4451, 901, 2801}},
    {BlendMode_Add, {30000, 25000, 0, 12000}, {32768, 32768, 32768, 32768}, 20000, {31689, 32768, 20000, 32000}},
    {BlendMode_Add, {32768, 32768, 32768, 32768}, {32768, 32768, 32768, 32768}, 1, {32768, 32768, 32768, 32768}},
    {BlendMode_Screen, {16384, 8000, 32768, 0}, {32768, 32768, 16384, 0}, 16384, {24576, 20384, 32768, 0}},
    {BlendMode_Screen, {1000, 700, 900, 300}, {32768, 30000, 7, 20000}, 4097, {4972, 4371, 901, 2778}},
    {BlendMode_Screen, {30000, 25000, 0, 12000}, {32768, 32768, 32768, 32768}, 20000, {31689, 29741, 20000, 24676}},
    // Weights above full are clamped: 40000 blends as 32768.
    {BlendMode_Normal, {0, 0, 0, 0}, {32768, 32768, 1, 12345}, 40000, {32768, 32768, 1, 12345}},
    {BlendMode_Screen, {1000, 700, 900, 300}, {32768, 30000, 7, 20000}, -1, {1000, 700, 900, 300}},
};

TEST(PixelBlend, SixteenBitTable)
{
    // With a full colour channel Screen and Normal agree: red 8000 under 32768 at half weight is
    // 8000 + 16384 - 4000 = 20384 either way. The rows with colour red 30000 tell the two apart,
    // 4371 against 4363.
    for (const Blend16Case& c : kBlend16Cases) {
        PF_Pixel16 p = c.pixel;
        BlendPixel16(p, c.colour, c.weight, c.mode);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " weight " << c.weight);
        EXPECT_EQ(p.alpha, c.expected.alpha);
        EXPECT_EQ(p.red, c.expected.red);
        EXPECT_EQ(p.green, c.expected.green);
        EXPECT_EQ(p.blue, c.expected.blue);
    }
}

struct BlendFloatCase {
    int mode;
    float weight;
    PF_PixelFloat expected;
};

TEST(PixelBlend, FloatTable)
{
    const PF_PixelFloat pixel{0.5f, 0.2f, 0.8f, 1.0f};
    const PF_PixelFloat colour{1.0f, 0.6f, 0.4f, 0.0f};
    const BlendFloatCase cases[] = {
        {BlendMode_Normal, 0.25f, {0.625f, 0.3f, 0.7f, 0.75f}},
        {BlendMode_Add, 0.25f, {0.625f, 0.35f, 0.9f, 1.0f}},
        {BlendMode_Screen, 0.25f, {0.625f, 0.32f, 0.82f, 1.0f}},
        // A weight above 1 blends as 1; NaN as 0.
        {BlendMode_Normal, 2.5f, {1.0f, 0.6f, 0.4f, 0.0f}},
        {BlendMode_Add, NAN, {0.5f, 0.2f, 0.8f, 1.0f}},
    };
    for (const BlendFloatCase& c : cases) {
        PF_PixelFloat p = pixel;
        BlendPixelFloat(p, colour, c.weight, c.mode);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " weight " << c.weight);
        EXPECT_NEAR(p.alpha, c.expected.alpha, 1e-6f);
        EXPECT_NEAR(p.red, c.expected.red, 1e-6f);
        EXPECT_NEAR(p.green, c.expected.green, 1e-6f);
        EXPECT_NEAR(p.blue, c.expected.blue, 1e-6f);
    }
}

// Integer channels saturate at full scale, while a float colour channel goes on to 1 + 1 = 2.
// Float alpha stays at 1 because Add only fills what is left of it: 1 + (1 - 1) * 1.
TEST(PixelBlend, AddKeepsGrowingOnlyInFloat)
{
    PF_Pixel8 p8{255, 255, 255, 255};
    BlendPixel8(p8, PF_Pixel8{255, 255, 255, 255}, 255, BlendMode_Add);
    EXPECT_EQ(p8.red, 255);
    PF_Pixel16 p16{32768, 32768, 32768, 32768};
    BlendPixel16(p16, PF_Pixel16{32768, 32768, 32768, 32768}, 32768, BlendMode_Add);
    EXPECT_EQ(p16.red, 32768);
    PF_PixelFloat pf{1.0f, 1.0f, 1.0f, 1.0f};
    BlendPixelFloat(pf, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, BlendMode_Add);
    EXPECT_FLOAT_EQ(pf.red, 2.0f);
    EXPECT_FLOAT_EQ(pf.alpha, 1.0f);
}

// A weighted premultiplied sample (0.5, 0.25, 0.5, 0) over one pixel.
struct PremultipliedCase {
    // The sample already carries its weight, so Normal keeps 1 - 0.5 of the pixel and adds the
    // sample as it is: red 1 * 0.5 + 0.25 = 0.75, which is 191 at 8 bits and 24576 at 16.
    int mode;
    PF_Pixel8 expected8;
    PF_Pixel16 expected16;
    PF_PixelFloat expected_f;
};

// The Add row is where the depths part: red 1 + 0.25 is kept as 1.25 in float but stops at full
// scale in the integer formats.
TEST(PixelBlend, PremultipliedSampleAtEveryDepth)
{
    const PF_PixelFloat sample{0.5f, 0.25f, 0.5f, 0.0f};
    const PremultipliedCase cases[] = {
        {BlendMode_Normal, {255, 191, 128, 64}, {32768, 24576, 16384, 8192}, {1.0f, 0.75f, 0.5f, 0.25f}},
        {BlendMode_Add, {255, 255, 128, 128}, {32768, 32768, 16384, 16384}, {1.0f, 1.25f, 0.5f, 0.5f}},
        {BlendMode_Screen, {255, 255, 128, 128}, {32768, 32768, 16384, 16384}, {1.0f, 1.0f, 0.5f, 0.5f}},
    };
    for (const PremultipliedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // Two pixels, with the blend aimed at index 1, so that a blend which ignored x would hit
        // the zeroed pixel 0.
        PF_Pixel8 p8[2] = {{}, {255, 255, 0, 128}};
        BlendPremultipliedPixel(p8, 1, 8, sample, c.mode);
        EXPECT_EQ(p8[1].alpha, c.expected8.alpha);
        EXPECT_EQ(p8[1].red, c.expected8.red);
        EXPECT_EQ(p8[1].green, c.expected8.green);
        EXPECT_EQ(p8[1].blue, c.expected8.blue);
        EXPECT_EQ(p8[0].alpha, 0);  // only pixel x is touched

        PF_Pixel16 p16[2] = {{}, {32768, 32768, 0, 16384}};
        BlendPremultipliedPixel(p16, 1, 16, sample, c.mode);
        EXPECT_EQ(p16[1].alpha, c.expected16.alpha);
        EXPECT_EQ(p16[1].red, c.expected16.red);
        EXPECT_EQ(p16[1].green, c.expected16.green);
        EXPECT_EQ(p16[1].blue, c.expected16.blue);

        // The same starting pixel as at the other depths, about half blue and otherwise full
        // except for an empty green.
        PF_PixelFloat pf[2] = {{}, {1.0f, 1.0f, 0.0f, 0.5f}};
        BlendPremultipliedPixel(pf, 1, 32, sample, c.mode);
        EXPECT_FLOAT_EQ(pf[1].alpha, c.expected_f.alpha);
        EXPECT_FLOAT_EQ(pf[1].red, c.expected_f.red);
        EXPECT_FLOAT_EQ(pf[1].green, c.expected_f.green);
        EXPECT_FLOAT_EQ(pf[1].blue, c.expected_f.blue);
    }
}

// ---------------------------------------------------------------------------
// Span fillers

TEST(FillSpan, NormalCopiesAtTheCopyWeightAndBlendsJustBelow)
{
    RasterColours colours{};
    colours.colour8 = PF_Pixel8{255, 200, 100, 50};
    colours.colour16 = PF_Pixel16{32768, 25000, 12500, 6000};
    colours.colour_f = PF_PixelFloat{1.0f, 0.7f, 0.3f, 0.1f};

    // Alpha starts full, so only the colour channels can tell a copy from a blend. The copy limit
    // is tested on the float weight: 0.998 scales to int(254.99) = 254, which would blend red to
    // 199, yet the pixel must equal the colour byte for byte. Red is the channel that shows it;
    // green and blue round to 100 and 50 either way.
    PF_Pixel8 row8[3] = {{255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}};
    FillSpan(row8, 0, 1, 0.998f, 8, BlendMode_Normal, colours);
    EXPECT_EQ(std::memcmp(&row8[0], &colours.colour8, 4), 0);
    EXPECT_EQ(std::memcmp(&row8[1], &colours.colour8, 4), 0);
    EXPECT_EQ(row8[2].red, 0);  // x1 is the last pixel
    FillSpan(row8, 2, 2, 0.9979f, 8, BlendMode_Normal, colours);
    EXPECT_EQ(row8[2].red, 199);  // weight 254: round(200 * 254 / 255)

    PF_Pixel16 row16[2] = {{32768, 0, 0, 0}, {32768, 0, 0, 0}};
    FillSpan(row16, 0, 0, 0.998f, 16, BlendMode_Normal, colours);
    EXPECT_EQ(std::memcmp(&row16[0], &colours.colour16, 8), 0);
    // 0.9979 * 32768 + 0.5 truncates to 32699, and 25000 * 32699 / 32768 = 24947.4. A copy would
    // leave 25000.
    FillSpan(row16, 1, 1, 0.9979f, 16, BlendMode_Normal, colours);
    EXPECT_EQ(row16[1].red, 24947);  // weight 32699

    PF_PixelFloat rowf[2] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    FillSpan(rowf, 0, 0, 0.998f, 32, BlendMode_Normal, colours);
    EXPECT_EQ(std::memcmp(&rowf[0], &colours.colour_f, 16), 0);
    // Without integer rounding a blend just below the limit still differs from a copy: alpha ends
    // at 0.5 + 0.5 * 0.9979 = 0.99895, not 1.
    FillSpan(rowf, 1, 1, 0.9979f, 32, BlendMode_Normal, colours);
    EXPECT_NE(std::memcmp(&rowf[1], &colours.colour_f, 16), 0);
}

TEST(FillSpan, AddNeverCopiesAndEmptySpanWritesNothing)
{
    RasterColours colours{};
    colours.colour8 = PF_Pixel8{255, 200, 100, 50};
    PF_Pixel8 row[2] = {{255, 100, 100, 100}, {255, 100, 100, 100}};
    // Full weight is above the copy limit, but a copy would leave red 200 and green 100. Adding
    // gives 300, capped at 255, and 200.
    FillSpan(row, 0, 0, 1.0f, 8, BlendMode_Add, colours);
    EXPECT_EQ(row[0].red, 255);
    EXPECT_EQ(row[0].green, 200);
    // The last pixel lies before the first, so the span is empty. The weight would otherwise copy
    // red 200 into pixel 1.
    FillSpan(row, 1, 0, 1.0f, 8, BlendMode_Normal, colours);
    EXPECT_EQ(row[1].red, 100);
    // An overflowing weight blends as 1, it does not wrap the integer weight.
    PF_Pixel8 over{255, 100, 100, 100};
    // Scaled without a clamp, 3.0 would be weight 765 and add three times the colour, taking blue
    // to 250 instead of 100 + 50 = 150.
    FillSpan(&over, 0, 0, 3.0f, 8, BlendMode_Add, colours);
    EXPECT_EQ(over.red, 255);
    EXPECT_EQ(over.green, 200);
    EXPECT_EQ(over.blue, 150);
}

// The float weight becomes int(w * 255 + 0.5) and int(w * 32768 + 0.5).
TEST(FillSpan, WeightRoundsToTheIntegerScale)
{
    // Full colour over a cleared pixel leaves the integer weight itself in alpha: 0.5 gives
    // int(128.0) = 128, and 0.25 gives int(8192.5) = 8192.
    RasterColours colours = MakeColours(1.0f, 1.0f, 1.0f);
    PF_Pixel8 p8{};
    FillSpan(&p8, 0, 0, 0.5f, 8, BlendMode_Normal, colours);
    EXPECT_EQ(p8.alpha, 128);
    PF_Pixel16 p16{};
    FillSpan(&p16, 0, 0, 0.25f, 16, BlendMode_Normal, colours);
    EXPECT_EQ(p16.alpha, 8192);
}

struct ThresholdCase {
    int bit_depth;
    float weight;
    float expected_alpha;  // 0: left alone
};

// A pixel inside the core gets t = the given weight; below 0.002 it is left
// alone, at 0.002 it is written (one step at 8 bits, 66 at 16 bits).
TEST(FillSoftDiscSpan, MinimumWeightThreshold)
{
    // At 8 bits 0.0019 would scale to int(0.98) = 0 anyway. The 16 and 32 bit rows are the ones
    // that prove the threshold, since 0.0019 at 16 bits would otherwise write 62.
    const ThresholdCase cases[] = {
        {8, 0.002f, 1.0f / 255.0f},    {8, 0.0019f, 0.0f},  {16, 0.002f, 66.0f / 32768.0f},
        {16, 0.0019f, 0.0f},           {32, 0.002f, 0.002f}, {32, 0.0019f, 0.0f},
    };
    const RasterColours colours = MakeColours(1.0f, 1.0f, 1.0f);
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit_depth << " bits, weight " << c.weight);
        PF_Pixel8 p8{};
        PF_Pixel16 p16{};
        PF_PixelFloat pf{};
        // The span filler takes an untyped row and relies on the bit depth passed with it, so the
        // pointer and the depth must be chosen together.
        void* row = c.bit_depth == 8 ? static_cast<void*>(&p8)
                    : c.bit_depth == 16 ? static_cast<void*>(&p16) : static_cast<void*>(&pf);
        // Pixel 0 sits on the disc's centre, well inside the squared inner radius of 100, so the
        // edge profile plays no part. The 0.01 is 1 / (200 - 100), the inverse width of the band
        // in squared distance.
        FillSoftDiscSpan(row, 0, 0, 0.0f, 0.0f, 100.0f, 200.0f, 0.01f, c.weight, 3.0f, -2.0f, c.bit_depth,
                         BlendMode_Add, colours);
        const float alpha = c.bit_depth == 8 ? AlphaOf(p8) : c.bit_depth == 16 ? AlphaOf(p16) : AlphaOf(pf);
        EXPECT_FLOAT_EQ(alpha, c.expected_alpha);
    }
}

// In the band the weight follows f(s) = s^2 (c2 + c3 s), s linear in d^2.
TEST(FillSoftDiscSpan, EdgeProfileInTheBand)
{
    // White added to cleared float pixels leaves the weight of each pixel readable in its alpha.
    const RasterColours colours = MakeColours(1.0f, 1.0f, 1.0f);
    PF_PixelFloat row[5] = {};
    // inner^2 4, outer^2 16; pixel 3 has d^2 = 9, s = 7/12.
    FillSoftDiscSpan(row, 0, 4, 0.0f, 0.0f, 4.0f, 16.0f, 1.0f / 12.0f, 1.0f, 3.0f, -2.0f, 32, BlendMode_Add, colours);
    // s falls from 1 on the inner radius to 0 on the outer: (16 - 9) / 12 = 7/12, where the
    // profile gives about 0.624. With c2 = 3 and c3 = -2, f(1) = 1 and f(0) = 0, so the band meets
    // the core and the outside without a step.
    const float s = 7.0f / 12.0f;
    EXPECT_NEAR(row[3].alpha, s * s * (3.0f - 2.0f * s), 1e-6f);
    EXPECT_FLOAT_EQ(row[2].alpha, 1.0f);  // d^2 = 4: on the inner radius
    EXPECT_FLOAT_EQ(row[4].alpha, 0.0f);  // d^2 = 16: on the outer radius
}

}  // namespace
