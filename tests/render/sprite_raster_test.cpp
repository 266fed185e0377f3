// Textured sprites against hand-computed pixels for each filter (bilinear at
// level 0, Mitchell-Netravali when magnified, bilinear and B-spline on the
// mip chain), the soft edge, tint and light, sub-sample weights, clipping,
// quads behind the camera or edge-on, and inputs that are not numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "render/raster.h"
#include "render/sprite_raster.h"
#include "tests/render/sprite_test_texture.h"
#include "tests/render/test_world.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Draws quads of the given half size, opacity 1, Normal, in a float world.
template <typename P = PF_PixelFloat>
void Draw(CanvasWorld<P>& w, const TestTexture& t, const SpriteQuad* quads, int count, float half,
          const SpriteColour& colour = PlainColour(), const SpriteFalloff* falloff = nullptr, float opacity = 1.0f)
{
    // Full resolution with no origin offset, and the same half size both ways. The depth is
    // derived from the pixel type, so the world and the depth argument cannot disagree.
    RasterTexturedSprites(w.world, &t.table, quads, count, half, half, opacity, 1.0f, 1.0f, 0, 0, DepthOf<P>(),
                          BlendMode_Normal, colour, falloff);
}

// Reference kernels, written out from their definitions.
float Mitchell(float d)
{
    d = std::fabs(d);
    // The two pieces meet at d = 1, where both give 1/18. Beyond it the kernel dips below zero, to
    // about -0.035 at d = 1.5, so filtered colours can undershoot.
    if (d < 1.0f) return (7.0f * d * d * d - 12.0f * d * d + 16.0f / 3.0f) / 6.0f;
    if (d < 2.0f) return (-(7.0f / 3.0f) * d * d * d + 12.0f * d * d - 20.0f * d + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

// Never negative, unlike the Mitchell kernel: 2/3 at 0, 1/6 at 1 and 0 from 2 on. At whole
// distances the taps add up to 1/6 + 2/3 + 1/6 = 1.
float BSpline(float d)
{
    d = std::fabs(d);
    if (d < 1.0f) return (4.0f - 6.0f * d * d + 3.0f * d * d * d) / 6.0f;
    if (d < 2.0f) return (2.0f - d) * (2.0f - d) * (2.0f - d) / 6.0f;
    return 0.0f;
}

TEST(RasterTexturedSprites, OneTexelPerPixelIsBilinearAtLevelZero)
{
    TestTexture t(8, 8, 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            // Alpha varies from 0.1 to 0.9 and the colours are multiplied by it, so no channel
            // exceeds alpha. Neighbouring texels differ, so a shift by one texel would show.
            const float a = 0.1f + 0.1f * float((i + j) % 9);
            t.At(0, i, j) = PF_PixelFloat{a, a * i / 8.0f, a * j / 8.0f, a * 0.5f};
        }
    CanvasWorld<PF_PixelFloat> w(20, 20);
    const SpriteQuad q = FacingQuad(t, 10.0f, 10.0f);  // texels over pixels 6..13
    Draw(w, t, &q, 1, 4.0f);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            // Pixel centres fall exactly on texel centres, so bilinear filtering gives one texel
            // the full weight and the result must equal it.
            const PF_PixelFloat& p = w.At(6 + i, 6 + j);
            const PF_PixelFloat& e = t.At(0, i, j);
            EXPECT_NEAR(p.alpha, e.alpha, 1e-5f) << i << "," << j;
            EXPECT_NEAR(p.red, e.red, 1e-5f);
            EXPECT_NEAR(p.green, e.green, 1e-5f);
            EXPECT_NEAR(p.blue, e.blue, 1e-5f);
        }
    // The margin beyond the tile reads transparent texels.
    EXPECT_EQ(w.At(14, 10).alpha, 0.0f);
    EXPECT_EQ(w.At(5, 10).alpha, 0.0f);
    EXPECT_TRUE(w.BorderIntact());
}

TEST(RasterTexturedSprites, DownsampledAndShiftedByTheOrigin)
{
    // Texels 6..14 of the composition at half resolution are output pixels
    // 3..7, moved by the origin (1, 2).
    TestTexture t(4, 4, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 0.5f, 0.5f, 0.5f});
    CanvasWorld<PF_PixelFloat> w(12, 12);
    const SpriteQuad q = FacingQuad(t, 10.0f, 10.0f);
    // Called directly because Draw fixes the scale at 1 and the origin at 0.
    RasterTexturedSprites(w.world, &t.table, &q, 1, 4.0f, 4.0f, 1.0f, 0.5f, 0.5f, 1, 2, 32, BlendMode_Normal,
                          PlainColour(), nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The quad covers 6..14, halved to 3..7. Subtracting the origin, (1, 2) in the order
            // of the arguments, gives columns 3 - 1 = 2 to 5 and... rows 3 - 2 = 1 to 4.
            const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 4;
            EXPECT_NEAR(w.At(x, y).alpha, inside ? 1.0f : 0.0f, 1e-6f) << x << "," << y;
        }
}

TEST(RasterTexturedSprites, MagnifiedIsMitchellNetravaliAtLevelZero)
{
    // 2 x 2 texels drawn 8 pixels wide.
    TestTexture t(2, 2, 2);
    const float red[2][2] = {{1.0f, 0.2f}, {0.6f, 0.0f}};  // [j][i]
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) t.At(0, i, j) = PF_PixelFloat{1.0f, red[j][i], 0.0f, 0.0f};
    // Level 1 is pure blue, so a blue of exactly 0 in the result proves that it was not mixed in.
    t.FillLevel(1, PF_PixelFloat{1.0f, 0.0f, 0.0f, 1.0f});  // never read
    CanvasWorld<PF_PixelFloat> w(16, 16);
    const SpriteQuad q = FacingQuad(t, 8.0f, 8.0f);  // pixels 4..11
    Draw(w, t, &q, 1, 4.0f);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) {
            // Converts a pixel centre to texel units with texel centres at whole numbers: pixel 4
            // gives 2 x 0.5 / 8 - 0.5 = -0.375. Taps outside the two texels are transparent, so
            // the loops below leave them out.
            const float tx = 2.0f * (float(x - 4) + 0.5f) / 8.0f - 0.5f;
            const float ty = 2.0f * (float(y - 4) + 0.5f) / 8.0f - 0.5f;
            float a = 0.0f, r = 0.0f;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const float k = Mitchell(tx - float(i)) * Mitchell(ty - float(j));
                    a += k;
                    r += k * red[j][i];
                }
            // The blend takes at most full coverage.
            EXPECT_NEAR(w.At(x, y).alpha, std::clamp(a, 0.0f, 1.0f), 1e-5f) << x << "," << y;
            // Red can go negative: at pixel (11, 11) both coordinates are 1.375, where the
            // brighter texels fall in the kernel's negative part and the sum is about -0.018.
            // Alpha errs the other way, reaching about 1.13 near the middle before it is clamped.
            EXPECT_NEAR(w.At(x, y).red, std::max(0.0f, r), 1e-5f) << x << "," << y;
            EXPECT_EQ(w.At(x, y).blue, 0.0f);
        }
}

// A 16 x 16 chain whose levels each hold one colour, so a pixel tells which
// level it was read from.
TestTexture LevelColouredTexture()
{
    // Five levels take 16 texels down to 1. Level l has red 0.1 x (l + 1), so red 0.3 means level
    // 2, and a value in between means a blend.
    TestTexture t(16, 16, 5);
    for (int l = 0; l < 5; ++l) t.FillLevel(l, PF_PixelFloat{1.0f, 0.1f * float(l + 1), 0.0f, 0.0f});
    return t;
}

TEST(RasterTexturedSprites, MinifiedIsBilinearOnTheMipLevel)
{
    // 16 texels on 4 pixels: two levels down, no blend, bilinear.
    const TestTexture t = LevelColouredTexture();
    CanvasWorld<PF_PixelFloat> w(12, 12);
    const SpriteQuad q = FacingQuad(t, 6.0f, 6.0f);  // pixels 4..7
    Draw(w, t, &q, 1, 2.0f);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) {
            // 16 texels over 4 pixels is a ratio of 4, and log2(4) = 2 selects level 2 alone,
            // whose red is 0.3.
            EXPECT_NEAR(w.At(x, y).red, 0.3f, 1e-6f) << x << "," << y;
            EXPECT_NEAR(w.At(x, y).alpha, 1.0f, 1e-6f);
        }
}

TEST(RasterTexturedSprites, WideFootprintIsBSplineBlendingTwoLevels)
{
    // 16 texels on 16 pixels with a blur that makes the footprint R = 5:
    // lod log2(5), levels 2 and 3 blended by its fraction, B-spline filter.
    const TestTexture t = LevelColouredTexture();
    CanvasWorld<PF_PixelFloat> w(40, 40);
    // Chosen so that 1 + (0.75 x blur)^2 = 1 + 24 = 25, whose root is the footprint of 5.
    const float blur = std::sqrt(24.0f) / 0.75f;
    const SpriteQuad q = FacingQuad(t, 18.0f, 18.0f, blur);  // pixels 10..25
    Draw(w, t, &q, 1, 8.0f);

    // log2(5) is about 2.32, so level 3 gets a share of about 0.32 and level 2 the rest.
    const float frac = std::log2(5.0f) - 2.0f;
    // Pixel 17: u = 0.46875. Level 2 (4 texels) reads four inner taps;
    // level 3 (2 texels) only its two texels of the four taps.
    const float x3 = 2.0f * 0.46875f - 0.5f;
    // x3 is 0.4375, and the two texels inside the level weigh about 0.517 + 0.439 = 0.956. The
    // other two taps fall outside and are transparent, so level 3 loses a little coverage on each
    // axis.
    const float inside3 = BSpline(x3) + BSpline(x3 - 1.0f);
    const float level2 = 0.3f, level3 = 0.4f * inside3 * inside3;
    EXPECT_NEAR(w.At(17, 17).red, level2 + (level3 - level2) * frac, 1e-5f);
    // Level 2 has all its taps inside and keeps alpha 1, so only level 3's share loses coverage: 1
    // - 0.085 x 0.32 is about 0.973.
    EXPECT_NEAR(w.At(17, 17).alpha, 1.0f + (inside3 * inside3 - 1.0f) * frac, 1e-5f);
}

TEST(RasterTexturedSprites, TintAndLight)
{
    TestTexture t(4, 4, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 0.5f, 0.25f, 1.0f});
    // The luminance of the texel, about 0.357, computed here with the Rec. 709 weights so that the
    // expected values do not depend on the rasteriser.
    const float lum = 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 1.0f;
    struct Case {
        SpriteColour colour;
        float r, g, b;
    };
    // The first three numbers of a colour are the light per channel, the next three the tint and
    // the last the amount of tint. In the third case red is half of lum x 1 plus half of the
    // texture's 0.5.
    const Case cases[] = {
        {{1, 1, 1, 0.2f, 0.4f, 0.8f, 0.0f}, 0.5f, 0.25f, 1.0f},                   // the texture's own colours
        {{1, 1, 1, 0.2f, 0.4f, 0.8f, 1.0f}, lum * 0.2f, lum * 0.4f, lum * 0.8f},  // luminance x colour
        {{1, 1, 1, 1.0f, 0.0f, 0.0f, 0.5f}, lum * 0.5f + 0.25f, 0.125f, 0.5f},
        {{2, 0.5f, 0, 1, 1, 1, 0.0f}, 1.0f, 0.125f, 0.0f},                        // light factor per channel
    };
    for (const Case& c : cases) {
        CanvasWorld<PF_PixelFloat> w(8, 8);
        const SpriteQuad q = FacingQuad(t, 4.0f, 4.0f);
        Draw(w, t, &q, 1, 2.0f, c.colour);
        EXPECT_NEAR(w.At(3, 3).red, c.r, 1e-5f);
        EXPECT_NEAR(w.At(3, 3).green, c.g, 1e-5f);
        EXPECT_NEAR(w.At(3, 3).blue, c.b, 1e-5f);
        EXPECT_NEAR(w.At(3, 3).alpha, 1.0f, 1e-6f);
    }
}

TEST(RasterTexturedSprites, EmptySubSamplesKeepTheirShareOfTheWeight)
{
    TestTexture t(4, 4, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
    SpriteQuad quads[4] = {FacingQuad(t, 4, 4), FacingQuad(t, 4, 4), FacingQuad(t, 4, 4), FacingQuad(t, 4, 4)};
    // A sub-sample without texels is skipped but still counts in the divisor. Dividing by the
    // drawn ones alone would give 0.8 instead of 0.4, and a sprite visible for half the shutter
    // would look solid.
    quads[2].texels = nullptr;
    quads[3].texels = nullptr;
    CanvasWorld<PF_PixelFloat> w(8, 8);
    Draw(w, t, quads, 4, 2.0f, PlainColour(), nullptr, 0.8f);
    EXPECT_NEAR(w.At(3, 3).alpha, 0.4f, 1e-6f);  // two of four, opacity 0.8
}

TEST(RasterTexturedSprites, MotionBlurKeepsTheSpritesCoverage)
{
    // Sub-samples spread over the travel share the weight of one still
    // sprite, whatever level and filter their spacing selects.
    TestTexture t(32, 32, 6);
    for (int l = 0; l < 6; ++l) t.FillLevel(l, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
    // Adds up alpha over the whole world. The centres move from x = 20 to at most 36 with a half
    // size of 9, so nothing is clipped and a changed sum can only come from weighting or
    // filtering.
    auto coverage = [&](int n, float travel) {
        SpriteQuad quads[SpriteQuadsMax];
        // Each sub-sample sits in the middle of its slice of the travel: two over 16 pixels are at
        // 24 and 32. The count must not exceed SpriteQuadsMax, the size of the array.
        for (int i = 0; i < n; ++i)
            quads[i] = FacingQuad(t, 20.0f + travel * (float(i) + 0.5f) / float(n), 32.0f);
        CanvasWorld<PF_PixelFloat> w(64, 64);
        Draw(w, t, quads, n, 9.0f);
        double sum = 0.0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) sum += w.At(x, y).alpha;
        return sum;
    };
    const double still = coverage(1, 0.0f);
    // The still sprite spans pixels 11 to 29 exactly, so its coverage is its area, 324, and the
    // blurred sums may stray from that by 0.5 percent, about 1.6.
    EXPECT_NEAR(still, 18.0 * 18.0, 1e-3);
    for (int n : {2, 4, 12, 32}) EXPECT_NEAR(coverage(n, 16.0f), still, still * 0.005) << n;
}

TEST(SpriteFalloffSetup, RoundAndSquareEdges)
{
    SpriteFalloff f{};
    ASSERT_TRUE(SpriteFalloffSetup(1, 10.0f, 0.0f, 0.0f, 1.0f, &f));
    EXPECT_EQ(f.square, 0);
    // Distances are in units of the radius, so half a pixel at radius 10 is 0.05 and the soft band
    // runs from 0.95 to 1.05. Both ends are stored squared.
    EXPECT_FLOAT_EQ(f.outer_sq, 1.05f * 1.05f);  // edge plus half a pixel
    EXPECT_FLOAT_EQ(f.inner_sq, 0.95f * 0.95f);
    EXPECT_FLOAT_EQ(f.inverse_band, 1.0f / (1.05f * 1.05f - 0.95f * 0.95f));
    EXPECT_FLOAT_EQ(f.c2 + f.c3, 1.0f);

    ASSERT_TRUE(SpriteFalloffSetup(1, 10.0f, 5.0f, 0.5f, 0.5f, &f));
    // With the last argument at 0.5 half a pixel counts double, 0.1 instead of 0.05. The inner
    // limit must stop at zero, leaving no solid core.
    EXPECT_FLOAT_EQ(f.outer_sq, (0.5f + 1.0f + 0.1f) * (0.5f + 1.0f + 0.1f));
    EXPECT_EQ(f.inner_sq, 0.0f);

    EXPECT_FALSE(SpriteFalloffSetup(2, 10.0f, 0.0f, 0.0f, 1.0f, &f));  // square edge without softness
    ASSERT_TRUE(SpriteFalloffSetup(2, 10.0f, 0.0f, 0.25f, 1.0f, &f));
    EXPECT_EQ(f.square, 1);
    // The scale is the inverse of the softness, 1 / 0.25. That is why a square edge with zero
    // softness is refused above.
    EXPECT_FLOAT_EQ(f.edge_scale, 4.0f);
    // False means there is no falloff to apply: an edge kind of 0, or a radius that is zero or not
    // a number.
    EXPECT_FALSE(SpriteFalloffSetup(0, 10.0f, 0.0f, 0.5f, 1.0f, &f));
    EXPECT_FALSE(SpriteFalloffSetup(1, 0.0f, 0.0f, 0.5f, 1.0f, &f));
    EXPECT_FALSE(SpriteFalloffSetup(1, kNaN, 0.0f, 0.5f, 1.0f, &f));
}

TEST(RasterTexturedSprites, RoundEdgeCutsTheCorners)
{
    TestTexture t(16, 16, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
    SpriteFalloff f{};
    ASSERT_TRUE(SpriteFalloffSetup(1, 8.0f, 0.0f, 0.0f, 1.0f, &f));
    CanvasWorld<PF_PixelFloat> w(24, 24);
    const SpriteQuad q = FacingQuad(t, 12.0f, 12.0f);  // pixels 4..19
    Draw(w, t, &q, 1, 8.0f, PlainColour(), &f);
    EXPECT_NEAR(w.At(11, 11).alpha, 1.0f, 1e-6f);
    // The centre of pixel 4 lies 7.5 / 8 = 0.94 radii out on each axis, so the corner is 1.33 out,
    // beyond the outer limit of 1.06.
    EXPECT_EQ(w.At(4, 4).alpha, 0.0f);   // corner: beyond the round edge
    EXPECT_EQ(w.At(19, 19).alpha, 0.0f);
    // Here the squared distance is 0.883, just past the inner limit of 0.879, so the pixel is on
    // the rim but still nearly solid.
    EXPECT_GT(w.At(4, 11).alpha, 0.3f);  // edge middle: on the soft rim
    EXPECT_LT(w.At(4, 11).alpha, 1.0f);

    // The square edge keeps the corners, softened.
    ASSERT_TRUE(SpriteFalloffSetup(2, 8.0f, 0.0f, 0.5f, 1.0f, &f));
    CanvasWorld<PF_PixelFloat> s(24, 24);
    Draw(s, t, &q, 1, 8.0f, PlainColour(), &f);
    EXPECT_NEAR(s.At(11, 11).alpha, 1.0f, 1e-6f);
    EXPECT_GT(s.At(5, 5).alpha, 0.05f);
    // Pixel (5, 5) is close to two edges and (5, 11) to only one, so the corner has to be fainter.
    EXPECT_LT(s.At(5, 5).alpha, s.At(5, 11).alpha);
}

TEST(RasterTexturedSprites, ClippedAtTheWorldsEdges)
{
    TestTexture t(8, 8, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 1.0f, 0.5f, 0.25f});
    // The corner centres leave a quarter of the quad inside. The last two leave just half a pixel
    // column, the narrowest overlap that must still draw something.
    const float centres[][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}, {-3.5f, 8}, {19.5f, 8}};
    for (const auto& c : centres) {
        // A fresh world for each centre, so the changed pixels belong to this quad alone and an
        // overrun is reported with its position.
        CanvasWorld<PF_Pixel16> w(16, 16);
        const SpriteQuad q = FacingQuad(t, c[0], c[1]);
        Draw(w, t, &q, 1, 4.0f);
        EXPECT_TRUE(w.BorderIntact()) << c[0] << "," << c[1];
        EXPECT_GT(w.ChangedPixels(PF_Pixel16{}), 0) << c[0] << "," << c[1];
    }
    // Wholly outside: nothing.
    for (const auto& c : {std::array<float, 2>{-20, 8}, std::array<float, 2>{40, 8}, std::array<float, 2>{8, -20},
                          std::array<float, 2>{8, 40}}) {
        CanvasWorld<PF_Pixel8> w(16, 16);
        const SpriteQuad q = FacingQuad(t, c[0], c[1]);
        Draw(w, t, &q, 1, 4.0f);
        EXPECT_EQ(w.ChangedPixels(PF_Pixel8{}), 0);
        EXPECT_TRUE(w.BorderIntact());
    }
}

TEST(RasterTexturedSprites, QuadsBehindTheCameraOrEdgeOnAreDropped)
{
    TestTexture t(8, 8, 1);
    t.FillLevel(0, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});

    // One corner behind the camera plane drops the whole quad, even though
    // the others are visible.
    SpriteQuad tilted = FacingQuad(t, 0.0f, 0.0f);
    tilted.view_z = 5.0f;
    // Zoom equal to view_z gives a scale of 1 at the quad's centre, so the quad would be plainly
    // visible if it were not dropped.
    tilted.zoom = 5.0f;
    tilted.centre_x = tilted.centre_y = 16.0f;
    tilted.axis_u[0] = 0.6f;
    // Half the size, 10, times 0.8 puts the corners at depths 5 - 8 = -3 and 5 + 8 = 13.
    // Projecting a negative depth would mirror those corners, so the quad cannot be drawn in part.
    tilted.axis_u[2] = 0.8f;  // corners at depths 5 ± 8
    CanvasWorld<PF_PixelFloat> w(32, 32);
    Draw(w, t, &tilted, 1, 10.0f);
    EXPECT_EQ(w.ChangedPixels(PF_PixelFloat{}), 0);

    // Among other sub-samples only that quad is dropped.
    SpriteQuad pair[2] = {tilted, FacingQuad(t, 16.0f, 16.0f)};
    // The world can be reused because the draw before left it unchanged. The dropped quad keeps
    // its weight, so the visible one reaches 1/2 and not 1.
    Draw(w, t, pair, 2, 10.0f);
    EXPECT_NEAR(w.At(16, 16).alpha, 0.5f, 1e-6f);

    // Edge-on: no area.
    SpriteQuad edge_on = FacingQuad(t, 16.0f, 16.0f);
    edge_on.axis_u[0] = 0.0f;
    // The u axis now points straight along the view, so the quad projects onto a line.
    edge_on.axis_u[2] = 1.0f;
    CanvasWorld<PF_PixelFloat> e(32, 32);
    Draw(e, t, &edge_on, 1, 4.0f);
    EXPECT_EQ(e.ChangedPixels(PF_PixelFloat{}), 0);
}

TEST(RasterTexturedSprites, FarBelowTheLastLevelFadesOut)
{
    // 16 texels on 0.2 pixels: about log2(80) levels down, beyond the last.
    const TestTexture t = LevelColouredTexture();
    const SpriteQuad q = FacingQuad(t, 8.0f, 8.0f);
    CanvasWorld<PF_PixelFloat> faint(16, 16);
    // The last level is 4 and about 6.3 would be needed. Past the end the sprite can only get
    // fainter, and at opacity 0.05 too little is left to change a pixel, while at full opacity
    // below it still shows.
    Draw(faint, t, &q, 1, 0.1f, PlainColour(), nullptr, 0.05f);
    EXPECT_EQ(faint.ChangedPixels(PF_PixelFloat{}), 0);
    CanvasWorld<PF_PixelFloat> seen(16, 16);
    Draw(seen, t, &q, 1, 0.1f, PlainColour(), nullptr, 1.0f);
    EXPECT_GT(seen.ChangedPixels(PF_PixelFloat{}), 0);
}

TEST(RasterTexturedSprites, DepthsFollowTheFloatResult)
{
    TestTexture t(8, 8, 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) t.At(0, i, j) = PF_PixelFloat{0.9f, 0.1f * i, 0.1f * j, 0.3f};
    // The centre lies off the pixel grid, so the edges and filtered colours take fractional values
    // and rounding is put to the test.
    const SpriteQuad q = FacingQuad(t, 8.3f, 7.6f);
    CanvasWorld<PF_PixelFloat> wf(16, 16);
    CanvasWorld<PF_Pixel16> w16(16, 16);
    CanvasWorld<PF_Pixel8> w8(16, 16);
    Draw(wf, t, &q, 1, 5.0f);
    Draw(w16, t, &q, 1, 5.0f);
    Draw(w8, t, &q, 1, 5.0f);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Each integer depth may differ from the float result by one of its own steps. Full
            // scale is 32768 at 16 bits and 255 at 8 bits.
            EXPECT_NEAR(w16.At(x, y).red / 32768.0f, wf.At(x, y).red, 1.0f / 32768.0f);
            EXPECT_NEAR(w8.At(x, y).red / 255.0f, wf.At(x, y).red, 1.0f / 255.0f);
            EXPECT_NEAR(w8.At(x, y).alpha / 255.0f, wf.At(x, y).alpha, 1.0f / 255.0f);
        }
}

TEST(RasterTexturedSprites, NotANumberDrawsNothing)
{
    TestTexture t(8, 8, 4);
    t.FillLevel(0, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
    // Each round spoils one field. Fields 0 to 4 make the geometry meaningless and must draw
    // nothing; a blur that is not a number (field 5) only has to stay inside the world.
    for (int field = 0; field < 6; ++field) {
        SpriteQuad q = FacingQuad(t, 8.0f, 8.0f, field == 5 ? kNaN : 0.0f);
        if (field == 0) q.view_x = kNaN;
        if (field == 1) q.view_z = kNaN;
        if (field == 2) q.zoom = kNaN;
        if (field == 3) q.axis_u[1] = kNaN;
        if (field == 4) q.centre_y = kNaN;
        CanvasWorld<PF_Pixel8> w(16, 16);
        Draw(w, t, &q, 1, 4.0f);
        EXPECT_TRUE(w.BorderIntact()) << field;
        if (field < 5) {
            EXPECT_EQ(w.ChangedPixels(PF_Pixel8{}), 0) << field;
        }
    }
    const SpriteQuad q = FacingQuad(t, 8.0f, 8.0f);
    CanvasWorld<PF_Pixel8> w(16, 16);
    Draw(w, t, &q, 1, kNaN);
    // The call above passes a bad opacity and this one a bad horizontal scale. Both use the same
    // world, so the checks below cover the two together.
    RasterTexturedSprites(w.world, &t.table, &q, 1, 4.0f, 4.0f, 1.0f, kNaN, 1.0f, 0, 0, 8, 1, PlainColour(), nullptr);
    EXPECT_EQ(w.ChangedPixels(PF_Pixel8{}), 0);
    EXPECT_TRUE(w.BorderIntact());
}

// Two shutter ends and the span expected from them. When drawn is false the remaining numbers are
// not compared.
struct SpanCase {
    const char* name;
    SpriteShutterEnd open, close;
    bool no_rotation;
    bool drawn;
    int samples;
    float radius, blur;
};

TEST(SpriteShutterSamples, FromTheShuttersEnds)
{
    // The numbers of an end are visibility, x, y, radius and blur. With both ends visible, radius
    // and blur are averaged: blurs 1 and 3 give 2. With one hidden, its values must not be read,
    // hence the NaNs, and the visible end's are used with the full 32 samples.
    const SpanCase cases[] = {
        {"neither end visible", {false, 0, 0, 5, 1}, {false, 0, 0, 5, 1}, true, false, 0, 0, 0},
        {"only the close end", {false, 1e9f, kNaN, kNaN, kNaN}, {true, 10, 10, 6, 2}, true, true, 32, 6, 2},
        {"only the open end", {true, 10, 10, 4, 1}, {false, kNaN, 0, 0, 0}, true, true, 32, 4, 1},
        {"100 px travel", {true, 0, 0, 5, 1}, {true, 100, 0, 5, 3}, true, true, 32, 5, 2},
        {"0.3 px travel", {true, 0, 0, 5, 1}, {true, 0.3f, 0, 5, 1}, true, true, 1, 5, 1},
        {"still", {true, 7, 7, 5, 0}, {true, 7, 7, 5, 0}, true, true, 1, 5, 0},
        // spin 2 rad/s over 0.5 s: max radius 6 x 1
        {"spinning", {true, 0, 0, 4, 0}, {true, 3, 4, 6, 0}, false, true, 13, 5, 0},
    };
    for (const SpanCase& c : cases) {
        // All cases get a spin of 2 over 0.5, but no_rotation switches it off, so the still sprite
        // needs only one sample.
        const SpriteShutterSpan s = SpriteShutterSamples(c.open, c.close, 1.0f, 1.0f, c.no_rotation, 2.0f, 0.5f);
        EXPECT_EQ(s.drawn, c.drawn) << c.name;
        if (!c.drawn) continue;
        EXPECT_EQ(s.samples, c.samples) << c.name;
        EXPECT_FLOAT_EQ(s.radius, c.radius) << c.name;
        EXPECT_FLOAT_EQ(s.blur, c.blur) << c.name;
    }
}

}  // namespace
