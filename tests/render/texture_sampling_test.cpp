// Texture samplers against hand-computed texels, the cubic kernels, and the
// choice of mip level and filter for sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/texture_sampling.h"

namespace {

void ExpectTexel(const PF_PixelFloat& got, const PF_PixelFloat& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.alpha, want.alpha, tol);
    EXPECT_NEAR(got.red, want.red, tol);
    EXPECT_NEAR(got.green, want.green, tol);
    EXPECT_NEAR(got.blue, want.blue, tol);
}

PF_PixelFloat Mix(const PF_PixelFloat& a, float wa, const PF_PixelFloat& b, float wb)
{
    return {a.alpha * wa + b.alpha * wb, a.red * wa + b.red * wb, a.green * wa + b.green * wb,
            a.blue * wa + b.blue * wb};
}

// A 3 x 2 tile of distinct texels.
const PF_PixelFloat kTile[6] = {
    {1.0f, 0.1f, 0.2f, 0.3f}, {0.5f, 0.4f, 0.0f, 0.1f}, {0.25f, 0.2f, 0.1f, 0.0f},
    {0.8f, 0.8f, 0.6f, 0.4f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.6f, 0.3f, 0.5f, 0.6f},
};

TEST(SampleBilinearRgba, TexelCentresReturnTheTexel)
{
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const PF_PixelFloat p = SampleBilinearRgba(kTile, 3, 2, (i + 0.5f) / 3.0f, (j + 0.5f) / 2.0f);
            EXPECT_EQ(std::memcmp(&p, &kTile[j * 3 + i], sizeof(p)), 0) << i << ", " << j;
        }
    }
}

struct BilinearCase {
    float u, v;
    PF_PixelFloat expected;
};

TEST(SampleBilinearRgba, HandComputedPoints)
{
    const BilinearCase cases[] = {
        // The left edge: half the edge texel, half transparent outside.
        {0.0f, 0.25f, Mix(kTile[0], 0.5f, kTile[0], 0.0f)},
        // Between the four texels of the first two columns.
        {1.0f / 3.0f, 0.5f, Mix(Mix(kTile[0], 0.25f, kTile[1], 0.25f), 1.0f, Mix(kTile[3], 0.25f, kTile[4], 0.25f), 1.0f)},
        // x = 0.7 in row 0: 0.3 of texel 0 and 0.7 of texel 1.
        {0.4f, 0.25f, Mix(kTile[0], 0.3f, kTile[1], 0.7f)},
        // The bottom right corner: a quarter of the corner texel.
        {1.0f, 1.0f, Mix(kTile[5], 0.25f, kTile[5], 0.0f)},
        // Wholly outside.
        {-0.5f, 0.5f, {0, 0, 0, 0}},
        {0.5f, 1.5f, {0, 0, 0, 0}},
    };
    for (const BilinearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        ExpectTexel(SampleBilinearRgba(kTile, 3, 2, c.u, c.v), c.expected);
    }
}

TEST(TextureSamplers, NonFiniteCoordinatesAndEmptyTilesReadTransparent)
{
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    const PF_PixelFloat zero{0, 0, 0, 0};
    for (float b : bad) {
        ExpectTexel(SampleBilinearRgba(kTile, 3, 2, b, 0.5f), zero, 0.0f);
        ExpectTexel(SampleBicubicRgba(kTile, 3, 2, 0.5f, b, true), zero, 0.0f);
        ExpectTexel(SampleScaledRgba(kTile, 3, 2, 4, b, b, false, false), zero, 0.0f);
        ExpectTexel(SampleScaledRgba(kTile, 1, 1, 4, b, 0.5f, true, false), zero, 0.0f);
    }
    ExpectTexel(SampleBilinearRgba(nullptr, 3, 2, 0.5f, 0.5f), zero, 0.0f);
    ExpectTexel(SampleBicubicRgba(kTile, 0, 2, 0.5f, 0.5f, false), zero, 0.0f);
}

// ---------------------------------------------------------------------------
// Cubic kernels

TEST(CubicKernels, WeightsSumToOneAndMatchKnownValues)
{
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.99f}) {
        const CubicWeights b = CubicBSplineWeights(t);
        const CubicWeights m = MitchellWeights(t);
        EXPECT_NEAR(b.w[0] + b.w[1] + b.w[2] + b.w[3], 1.0f, 1e-6f) << t;
        EXPECT_NEAR(m.w[0] + m.w[1] + m.w[2] + m.w[3], 1.0f, 1e-6f) << t;
        // Both kernels reproduce a straight line: the mean tap offset is t.
        EXPECT_NEAR(-b.w[0] + b.w[2] + 2.0f * b.w[3], t, 1e-6f) << t;
        EXPECT_NEAR(-m.w[0] + m.w[2] + 2.0f * m.w[3], t, 1e-6f) << t;
    }
    const CubicWeights b0 = CubicBSplineWeights(0.0f);
    EXPECT_NEAR(b0.w[0], 1.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(b0.w[1], 4.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(b0.w[2], 1.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(b0.w[3], 0.0f, 1e-6f);
    const CubicWeights m0 = MitchellWeights(0.0f);
    EXPECT_NEAR(m0.w[0], 1.0f / 18.0f, 1e-6f);
    EXPECT_NEAR(m0.w[1], 16.0f / 18.0f, 1e-6f);
    EXPECT_NEAR(m0.w[3], 0.0f, 1e-6f);
    const CubicWeights mh = MitchellWeights(0.5f);  // lobes at distance 1.5
    EXPECT_LT(mh.w[0], 0.0f);
    EXPECT_NEAR(mh.w[0], -0.0347222f, 1e-6f);  // (-(7/3) 3.375 + 27 - 30 + 32/3) / 6
}

// On a tile whose alpha is a plane (1 + x + 10 y) both kernels reproduce the
// plane inside the tile, at texel centres and between them.
TEST(SampleBicubicRgba, ReproducesAPlaneInsideTheTile)
{
    std::vector<PF_PixelFloat> tile(8 * 8);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) tile[j * 8 + i] = {1.0f + i + 10.0f * j, 0.0f, 0.0f, 0.0f};
    const float points[][2] = {{3.0f, 4.0f}, {3.25f, 4.5f}, {2.6f, 3.9f}, {4.0f, 2.2f}};
    for (bool bspline : {true, false}) {
        for (const auto& p : points) {
            const PF_PixelFloat s = SampleBicubicRgba(tile.data(), 8, 8, (p[0] + 0.5f) / 8.0f, (p[1] + 0.5f) / 8.0f,
                                                      bspline);
            EXPECT_NEAR(s.alpha, 1.0f + p[0] + 10.0f * p[1], 1e-4f) << p[0] << ", " << p[1] << " bspline " << bspline;
        }
    }
}

TEST(SampleBicubicRgba, MitchellNeverGoesNegativeAtAHardEdge)
{
    std::vector<PF_PixelFloat> tile(8 * 4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) tile[j * 8 + i] = i < 4 ? PF_PixelFloat{1, 1, 1, 1} : PF_PixelFloat{0, 0, 0, 0};
    float highest = 0.0f;
    for (int k = 0; k <= 160; ++k) {
        const float u = -0.1f + k * 0.0075f;
        const PF_PixelFloat s = SampleBicubicRgba(tile.data(), 8, 4, u, 0.4f, false);
        EXPECT_GE(s.alpha, 0.0f) << u;
        EXPECT_GE(s.red, 0.0f) << u;
        EXPECT_GE(s.blue, 0.0f) << u;
        highest = std::max(highest, s.alpha);
    }
    EXPECT_GT(highest, 1.0f);  // the lobes overshoot on the bright side
}

// ---------------------------------------------------------------------------
// Scaled sampler

TEST(SampleScaledRgba, OneTexelTile)
{
    const PF_PixelFloat texel{0.8f, 0.4f, 0.2f, 0.6f};
    ExpectTexel(SampleBilinearRgba(&texel, 1, 1, 0.5f, 0.5f), texel, 0.0f);
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 1, 0.5f, 0.5f, false, false), texel, 0.0f);
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 2, 0.5f, 0.5f, false, false), Mix(texel, 0.25f, texel, 0.0f));
    // B-spline at the centre: (4/6)^2 of the texel, a quarter of that at scale 2.
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 1, 0.5f, 0.5f, true, true), Mix(texel, 4.0f / 9.0f, texel, 0.0f));
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 2, 0.5f, 0.5f, true, true), Mix(texel, 1.0f / 9.0f, texel, 0.0f));
    // Scale 2 pulls u = 1.5 to 1.0: half a texel along u, and a quarter in all.
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 2, 1.5f, 0.5f, false, false), Mix(texel, 0.125f, texel, 0.0f));
    // Far outside the shrunken tile nothing is read.
    ExpectTexel(SampleScaledRgba(&texel, 1, 1, 2, 3.0f, 0.5f, true, false), PF_PixelFloat{0, 0, 0, 0}, 0.0f);
}

TEST(SampleScaledRgba, LargerTilePullsTowardTheCentre)
{
    // Scale 4 maps u = 0.9 to 0.6 and v = 0.1 to 0.4.
    const PF_PixelFloat want = Mix(SampleBilinearRgba(kTile, 3, 2, 0.6f, 0.4f), 1.0f / 16.0f, kTile[0], 0.0f);
    ExpectTexel(SampleScaledRgba(kTile, 3, 2, 4, 0.9f, 0.1f, false, false), want);
    const PF_PixelFloat want_cubic =
        Mix(SampleBicubicRgba(kTile, 3, 2, 0.6f, 0.4f, true), 1.0f / 16.0f, kTile[0], 0.0f);
    ExpectTexel(SampleScaledRgba(kTile, 3, 2, 4, 0.9f, 0.1f, true, true), want_cubic);
}

// ---------------------------------------------------------------------------
// Mip and filter choice

// The mip chain of a tile: halve until both sides are 1, at most 12 levels.
MipTable ChainFor(int width, int height)
{
    MipTable t{};
    int w = width, h = height, offset = 0;
    while (t.levels < MipTableMaxLevels) {
        t.offsets[t.levels] = offset;
        t.widths[t.levels] = w;
        t.heights[t.levels] = h;
        offset += w * h;
        ++t.levels;
        if (w == 1 && h == 1) break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    t.texels_per_cell = offset;
    return t;
}

struct FilterCase {
    const char* what;
    float blur, spacing, area;
    int mip, level1, scale1, level2, scale2, blend, bicubic, bspline;
    float frac, margin, pad;
};

TEST(ChooseSpriteFilter, LevelAndFilterBySize)
{
    const MipTable table = ChainFor(10, 10);  // levels 10, 5, 2, 1
    ASSERT_EQ(table.levels, 4);
    const float lod5 = std::log2(5.0f);
    const float lod_tiny = std::log2(1.0f / std::sqrt(0.02f / 100.0f));
    const FilterCase cases[] = {
        // 10 texels drawn 40 px wide: level 0, Mitchell-Netravali.
        {"magnified", 0.0f, 0.0f, 1600.0f, 0, 0, 1, 0, 1, 0, 1, 0, 0.0f, 2.0f, 4.0f},
        // Drawn 2 px wide: about log2(5) levels down, bilinear, two levels mixed.
        {"minified", 0.0f, 0.0f, 4.0f, 1, 2, 1, 3, 1, 1, 0, 0, lod5 - 2.0f, 1.0f, 1.0f},
        // Much smaller than the last level: the extra scale keeps halving.
        {"beyond the chain", 0.0f, 0.0f, 0.02f, 1, 3, 8, 3, 16, 1, 0, 0, lod_tiny - 6.0f, 16.0f, 0.5f * 10.0f * std::sqrt(0.0002f) * 16.0f},
        // At one pixel per texel: no mip, bilinear.
        {"one to one", 0.0f, 0.0f, 100.0f, 0, 0, 1, 0, 1, 0, 0, 0, 0.0f, 1.0f, 0.5f},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SpriteFilter f = ChooseSpriteFilter(table, c.blur, c.spacing, c.area);
        EXPECT_EQ(f.mip, c.mip);
        EXPECT_EQ(f.level1, c.level1);
        EXPECT_EQ(f.scale1, c.scale1);
        EXPECT_EQ(f.level2, c.level2);
        EXPECT_EQ(f.scale2, c.scale2);
        EXPECT_EQ(f.blend_levels, c.blend);
        EXPECT_EQ(f.bicubic, c.bicubic);
        EXPECT_EQ(f.bspline, c.bspline);
        EXPECT_NEAR(f.frac, c.frac, 1e-5f);
        EXPECT_FLOAT_EQ(f.margin, c.margin);
        EXPECT_NEAR(f.pad, c.pad, 1e-3f);
    }
}

TEST(ChooseSpriteFilter, BlurAndSpacingWidenTheFootprint)
{
    const MipTable table = ChainFor(10, 10);
    // Blur 4 (x 0.75 = 3) and sub-samples 3 px apart: W = sqrt(18), R = sqrt(19),
    // one pixel per texel: lod log2(sqrt(19)), B-spline bicubic.
    const SpriteFilter f = ChooseSpriteFilter(table, 4.0f, 3.0f, 100.0f);
    EXPECT_NEAR(f.footprint, std::sqrt(19.0f), 1e-5f);
    EXPECT_EQ(f.mip, 1);
    EXPECT_EQ(f.level1, 2);
    EXPECT_EQ(f.level2, 3);
    EXPECT_EQ(f.bicubic, 1);
    EXPECT_EQ(f.bspline, 1);
    EXPECT_NEAR(f.frac, std::log2(std::sqrt(19.0f)) - 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(f.margin, 2.0f);
    EXPECT_NEAR(f.pad, 15.0f, 1e-4f);  // 1.5 x a 10 px texel of level 3

    // A spacing of a pixel or less does not widen anything.
    const SpriteFilter still = ChooseSpriteFilter(table, 0.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(still.footprint, 1.0f);
}

TEST(ChooseSpriteFilter, ExtremeInputsStayInsideTheChain)
{
    const MipTable table = ChainFor(10, 10);
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -5.0f, 0.0f};
    for (float blur : bad) {
        for (float area : bad) {
            const SpriteFilter f = ChooseSpriteFilter(table, blur, blur, area);
            EXPECT_GE(f.level1, 0);
            EXPECT_LT(f.level1, table.levels);
            EXPECT_GE(f.level2, 0);
            EXPECT_LT(f.level2, table.levels);
            EXPECT_GE(f.scale1, 1);
            EXPECT_LE(f.scale2, 512);
            EXPECT_GE(f.frac, 0.0f);
            EXPECT_LE(f.frac, 1.0f);
        }
    }
    // A huge footprint saturates: the lod stops at levels + 8, nine halvings
    // beyond the last level of this chain.
    const SpriteFilter far = ChooseSpriteFilter(table, 1e6f, 0.0f, 0.02f);
    EXPECT_EQ(far.level1, 3);
    EXPECT_EQ(far.scale1, 512);
    EXPECT_EQ(far.blend_levels, 0);
    // A one-level chain is never mip-sampled.
    const SpriteFilter single = ChooseSpriteFilter(ChainFor(1, 1), 0.0f, 0.0f, 0.02f);
    EXPECT_EQ(single.mip, 0);
}

// A 4 x 4 chain whose levels hold alpha 1, 0.5 and 0.25.
TEST(SampleSpriteTexels, MixesTheChosenLevels)
{
    const MipTable table = ChainFor(4, 4);
    ASSERT_EQ(table.levels, 3);
    std::vector<PF_PixelFloat> chain(size_t(table.texels_per_cell));
    const float level_alpha[3] = {1.0f, 0.5f, 0.25f};
    for (int l = 0; l < 3; ++l)
        for (int k = 0; k < table.widths[l] * table.heights[l]; ++k)
            chain[size_t(table.offsets[l] + k)] = {level_alpha[l], 0.0f, 0.0f, 0.0f};

    SpriteFilter f{};
    f.mip = 1;
    f.level1 = 1;
    f.scale1 = 1;
    f.level2 = 2;
    f.scale2 = 1;
    f.blend_levels = 1;
    f.frac = 0.25f;
    EXPECT_NEAR(SampleSpriteTexels(chain.data(), table, f, 0.5f, 0.5f).alpha, 0.5f + (0.25f - 0.5f) * 0.25f, 1e-6f);

    f.level1 = 2;
    f.scale1 = 2;
    f.blend_levels = 0;
    EXPECT_NEAR(SampleSpriteTexels(chain.data(), table, f, 0.5f, 0.5f).alpha, 0.25f / 4.0f, 1e-6f);

    // Level 0 with the Mitchell-Netravali filter, as for a magnified sprite.
    const SpriteFilter magnified = ChooseSpriteFilter(table, 0.0f, 0.0f, 40.0f * 40.0f);
    EXPECT_EQ(magnified.bicubic, 1);
    EXPECT_NEAR(SampleSpriteTexels(chain.data(), table, magnified, 0.5f, 0.5f).alpha, 1.0f, 1e-6f);
}

TEST(InsideSpriteMargin, MarginInTexelsOfTheSecondLevel)
{
    const MipTable table = ChainFor(10, 10);
    SpriteFilter f{};
    f.level2 = 1;  // 5 texels wide
    f.margin = 2.0f;
    EXPECT_TRUE(InsideSpriteMargin(table, f, -0.4f, 1.4f));
    EXPECT_FALSE(InsideSpriteMargin(table, f, -0.41f, 0.5f));
    EXPECT_FALSE(InsideSpriteMargin(table, f, 0.5f, 1.41f));
    EXPECT_FALSE(InsideSpriteMargin(table, f, NAN, 0.5f));
}

}  // namespace
