// Distance grids: the checksum, the signed distance transform of drawn shapes
// against their analytic distances, grid sizing, the far field and the
// point queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "scene/distance_grid.h"

namespace {

TEST(HashWords64, KnownVectorsAndTrailingBytesIgnored)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i + 1);
    const uint8_t zeros[8] = {};
    struct Case {
        const char* name;
        const void* data;
        uint64_t count;
        uint64_t expected;
    } cases[] = {
        {"no data", bytes, 0, 0x9e3779b97f4a7c15ull},
        {"one zero word", zeros, 8, 0xd67411c5c06e57a5ull},
        {"bytes 1..8", bytes, 8, 0x6fcbfb409023f6f4ull},
        {"bytes 1..16", bytes, 16, 0x108d24aca05b6a8cull},
        {"bytes 1..12: the last four ignored", bytes, 12, 0x6fcbfb409023f6f4ull},
        {"seven bytes: no whole word", bytes, 7, 0x9e3779b97f4a7c15ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashWords64(c.data, c.count), c.expected);
    }
}

// A w × h coverage mask of a shape drawn with 16 × 16 samples per cell:
// `inside(x, y)` at cell coordinates (cell centres at whole numbers).
std::vector<uint8_t> DrawMask(int32_t w, int32_t h, const std::function<bool(double, double)>& inside)
{
    std::vector<uint8_t> mask(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int hits = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i) hits += inside(x - 0.5 + (i + 0.5) / 16.0, y - 0.5 + (j + 0.5) / 16.0);
            mask[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::lround(hits * 255.0 / 256.0));
        }
    return mask;
}

std::vector<float> Transform(const std::vector<uint8_t>& mask, int32_t w, int32_t h, float threshold)
{
    std::vector<float> values(mask.size()), sx(mask.size()), sy(mask.size());
    SignedDistanceTransform(mask.data(), w, h, threshold, values.data(), sx.data(), sy.data());
    return values;
}

TEST(SignedDistanceTransform, DiscAndSquareMatchTheirDistancesWithinACell)
{
    constexpr int32_t W = 80, H = 72;
    struct Case {
        const char* name;
        std::function<double(double, double)> distance;  // analytic, negative inside
    } cases[] = {
        {"disc of radius 21.3", [](double x, double y) { return std::hypot(x - 40.3, y - 35.7) - 21.3; }},
        {"square of half side 17.5",
         [](double x, double y) {
             const double dx = std::fabs(x - 39.6) - 17.5, dy = std::fabs(y - 36.2) - 17.5;
             const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
             return outside + std::min(std::max(dx, dy), 0.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = DrawMask(W, H, [&](double x, double y) { return c.distance(x, y) < 0.0; });
        const auto values = Transform(mask, W, H, 0.5f);
        double worst = 0.0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const double expected = c.distance(x, y);
                const float v = values[size_t(y) * W + size_t(x)];
                worst = std::max(worst, std::fabs(v - expected));
                if (expected < -1.0) {
                    EXPECT_LT(v, 0.0f) << x << "," << y;
                }
                if (expected > 1.0) {
                    EXPECT_GT(v, 0.0f) << x << "," << y;
                }
            }
        EXPECT_LT(worst, 1.0);
    }
}

TEST(SignedDistanceTransform, AHardEdgeLiesThresholdCellsFromTheOutsideCell)
{
    // Columns 0..9 empty, 10..19 full: the outline lies between columns 9 and 10.
    constexpr int32_t W = 20, H = 9;
    std::vector<uint8_t> mask(W * H, 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 10; x < W; ++x) mask[size_t(y) * W + x] = 255;
    for (float threshold : {0.5f, 0.25f, 0.9f}) {
        SCOPED_TRACE(threshold);
        const auto values = Transform(mask, W, H, threshold);
        // Far from the blur's reach of the border, a straight edge stays straight.
        const float outside = values[4 * W + 9], inside = values[4 * W + 10];
        EXPECT_NEAR(outside, threshold, 1e-4f);
        EXPECT_NEAR(inside, threshold - 1.0f, 1e-4f);
        EXPECT_NEAR(values[4 * W + 5], threshold + 4.0f, 1e-4f);
        EXPECT_NEAR(values[4 * W + 15], threshold - 6.0f, 1e-4f);
    }
}

TEST(FitGridSize, TinyLayerQuarterResolutionAndHugeLayer)
{
    struct Case {
        const char* name;
        double width_units, height_units, cell;
        float grow;
        int32_t width, height, grow_cells;
    } cases[] = {
        {"a layer smaller than a cell", 1, 1, 2, 0, 5, 5, 0},
        {"1920 × 1080 at 25 %: cells of four pixels", 1920, 1080, 4, 0, 484, 274, 0},
        {"grow 10 with cells of 4: three cells more on each side", 100, 40, 4, 10, 35, 20, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double cell = c.cell;
        int32_t w = 0, h = 0, g = 0;
        ASSERT_TRUE(FitGridSize(c.width_units, c.height_units, c.grow, &cell, &w, &h, &g));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(g, c.grow_cells);
        EXPECT_DOUBLE_EQ(cell, c.cell);
    }

    // 12000 × 9000 units at one unit per cell: coarsened to fit.
    double cell = 1.0;
    int32_t w = 0, h = 0, g = 0;
    ASSERT_TRUE(FitGridSize(12000, 9000, 0.0f, &cell, &w, &h, &g));
    EXPECT_LE(int64_t(w) * h, kMostGridCells);
    EXPECT_GT(cell, std::sqrt(12000.0 * 9000.0 / double(kMostGridCells)));
    EXPECT_LT(cell, 1.05 * std::sqrt(12000.0 * 9000.0 / double(kMostGridCells)));
}

TEST(BoxFootprints, CellsOverPixelsSmallCellsAndTheMargin)
{
    // Cells of 2 pixels over a 5-pixel source with a margin of 2 cells.
    int32_t start[6], end[6], span[6];
    BoxFootprints(6, 2.0, 5, 2, start, end, span);
    const int32_t want_start[6] = {0, 0, 0, 2, 4, 5};
    const int32_t want_end[6] = {0, 0, 2, 4, 5, 5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(start[i], want_start[i]) << i;
        EXPECT_EQ(end[i], want_end[i]) << i;
        EXPECT_EQ(span[i], 2) << i;
    }
    // Cells of a quarter pixel: each takes the pixel under its centre.
    BoxFootprints(4, 0.25, 1, 0, start, end, span);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(start[i], 0);
        EXPECT_EQ(end[i], 1);
        EXPECT_EQ(span[i], 1);
    }
}

TEST(SampleGrid, MeanOverTheFootprintAtEachDepth)
{
    // Two pixels: one opaque white, one transparent; one cell over both.
    PF_Pixel8 p8[2] = {{255, 255, 255, 255}, {0, 0, 0, 0}};
    PF_Pixel16 p16[2] = {{32768, 32768, 32768, 32768}, {0, 0, 0, 0}};
    PF_PixelFloat pf[2] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    PF_LayerDef layer{};
    layer.width = 2;
    layer.height = 1;
    const int32_t cs[1] = {0}, ce[1] = {2}, cn[1] = {2}, rs[1] = {0}, re[1] = {1}, rn[1] = {1};
    uint8_t mask[1];
    layer.data = p8;
    layer.rowbytes = sizeof p8;
    EXPECT_EQ(SampleGrid8(layer, false, 1, 1, cs, ce, cn, rs, re, rn, mask), 128);
    layer.data = p16;
    layer.rowbytes = sizeof p16;
    EXPECT_EQ(SampleGrid16(layer, true, 1, 1, cs, ce, cn, rs, re, rn, mask), 128);
    layer.data = pf;
    layer.rowbytes = sizeof pf;
    EXPECT_EQ(SampleGridFloat(layer, false, 1, 1, cs, ce, cn, rs, re, rn, mask), 128);
    // A footprint reaching beyond the layer counts the missing pixels as empty.
    const int32_t wide[1] = {4};
    EXPECT_EQ(SampleGridFloat(layer, false, 1, 1, cs, ce, wide, rs, re, rn, mask), 64);
}

// A grid over a disc of radius 10 cells (cells of 2 units) with its values.
struct DiscGrid {
    static constexpr int32_t W = 40, H = 40;
    std::vector<float> values;
    DistanceGrid grid{};
    double cx = 19.5, cy = 20.25, r = 10.0;  // cells

    DiscGrid()
    {
        const auto mask = DrawMask(W, H, [&](double x, double y) { return std::hypot(x - cx, y - cy) < r; });
        values = Transform(mask, W, H, 0.5f);
        grid.width = W;
        grid.height = H;
        grid.cell_size = 2.0f;
        grid.origin_x = 100.0f;
        grid.origin_y = -50.0f;
        grid.data = values.data();
    }
    // The disc's distance at a layer-plane point, world units.
    double Distance(double x, double y) const
    {
        return std::hypot((x - grid.origin_x) / 2.0 - cx, (y - grid.origin_y) / 2.0 - cy) * 2.0 - r * 2.0;
    }
};

TEST(FarField, ReachesBeyondTheGridWithTheShapesDistance)
{
    DiscGrid disc;
    ASSERT_EQ(FarCellFactor(disc.grid.cell_size), 4);  // far cells of 8 units
    // From far cell (−6, −6) over 22 × 22 far cells: well past the near grid.
    constexpr int32_t c0 = -6, r0 = -6, fw = 22, fh = 22;
    std::vector<float> far(fw * fh), sx(fw * fh), sy(fw * fh);
    DistanceGrid g = disc.grid;
    BuildFarField(&g, disc.values.data(), c0, r0, fw, fh, far.data(), sx.data(), sy.data());
    EXPECT_EQ(g.far_width, fw);
    EXPECT_EQ(g.far_height, fh);
    EXPECT_FLOAT_EQ(g.far_cell_size, 8.0f);
    EXPECT_FLOAT_EQ(g.far_origin_x, 100.0f - 48.0f);
    for (int32_t j = 0; j < fh; ++j)
        for (int32_t i = 0; i < fw; ++i) {
            const double x = g.far_origin_x + i * 8.0, y = g.far_origin_y + j * 8.0;
            const float v = far[size_t(j) * fw + size_t(i)];
            const int32_t col = 4 * (i + c0), row = 4 * (j + r0);
            if (col >= 4 && col <= DiscGrid::W - 5 && row >= 4 && row <= DiscGrid::H - 5) {
                // Over the near grid: its value in far cells.
                EXPECT_FLOAT_EQ(v, disc.values[size_t(row) * DiscGrid::W + size_t(col)] / 4.0f);
            } else {
                EXPECT_NEAR(v, disc.Distance(x, y) / 8.0, 0.35) << i << "," << j;
            }
        }
}

TEST(GridQueries, InsideOutsideAndExtruded)
{
    DiscGrid disc;
    const DistanceGrid& g = disc.grid;
    const float cx = float(100.0 + 2.0 * disc.cx), cy = float(-50.0 + 2.0 * disc.cy);
    // At the centre: about −radius (the blur rounds the tip of the cone).
    EXPECT_NEAR(GridDistance2D(g, cx, cy), -20.0f, 2.5f);
    // Beyond the grid: the border value plus the distance to the cell centres.
    const float right_edge = 100.0f + 39.0f * 2.0f;
    EXPECT_NEAR(GridDistance2D(g, right_edge + 30.0f, cy), GridDistance2D(g, right_edge, cy) + 30.0f, 1e-3f);

    DistanceGrid slab = g;
    slab.half_thickness = 5.0f;
    struct Case {
        const char* name;
        float x, y, z;
        float expected, tolerance;
    } cases[] = {
        {"inside near the rim, mid-slab: the rim decides", cx + 18.0f, cy, 0.0f, GridDistance2D(g, cx + 18.0f, cy),
         1e-5f},
        {"deep inside: the nearer face decides", cx, cy, 4.0f, -1.0f, 1e-5f},
        {"above the middle, beyond the face", cx, cy, 9.0f, 4.0f, 1e-5f},
        {"beside the rim and above it", cx + 30.0f, cy, 8.0f, std::hypot(10.0f, 3.0f), 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(GridDistanceExtruded(slab, c.x, c.y, c.z), c.expected, c.tolerance);
    }
    // A flat grid is a prism: z does not count.
    EXPECT_FLOAT_EQ(GridDistanceExtruded(g, cx + 30.0f, cy, 500.0f), GridDistance2D(g, cx + 30.0f, cy));

    float n[3];
    GridDistanceGradient(g, cx + 30.0f, cy, 0.0f, n);
    EXPECT_NEAR(n[0], 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    GridDistanceGradient(slab, cx, cy, 9.0f, n);
    EXPECT_NEAR(n[2], 1.0f, 1e-5f);
}

TEST(GridGradientBSpline, NearGridTapsAndFarFieldRange)
{
    DiscGrid disc;
    float value, gradient[2], second[3];
    // Near grid, taps 4 cells apart: inside its range, the disc's distance.
    const float x = float(100.0 + 2.0 * (disc.cx + 8.0)), y = float(-50.0 + 2.0 * disc.cy);
    ASSERT_EQ(GridGradientBSpline(disc.grid, disc.values.data(), x, y, &value, gradient, second), 1);
    EXPECT_NEAR(value, disc.Distance(x, y), 1.0);
    EXPECT_NEAR(gradient[0], 1.0f, 0.05f);
    // Out of the near grid's range: 0; no values: 0.
    EXPECT_EQ(GridGradientBSpline(disc.grid, disc.values.data(), 5000.0f, y, &value, gradient, second), 0);
    EXPECT_EQ(GridGradientBSpline(disc.grid, nullptr, x, y, &value, gradient, second), 0);

    // With a far field: −1 outside its range.
    constexpr int32_t c0 = -6, r0 = -6, fw = 22, fh = 22;
    std::vector<float> all(DiscGrid::W * DiscGrid::H + fw * fh), sx(fw * fh), sy(fw * fh);
    std::memcpy(all.data(), disc.values.data(), disc.values.size() * sizeof(float));
    DistanceGrid g = disc.grid;
    BuildFarField(&g, all.data(), c0, r0, fw, fh, all.data() + disc.values.size(), sx.data(), sy.data());
    g.far_data_offset = int64_t(disc.values.size());
    EXPECT_EQ(GridGradientBSpline(g, all.data(), x, y, &value, gradient, second), 1);
    EXPECT_NEAR(value, disc.Distance(x, y), 1.5);
    EXPECT_EQ(GridGradientBSpline(g, all.data(), 5000.0f, y, &value, gradient, second), -1);
}

TEST(InsideCentroidArea, MeanOfTheInsideCellsAndNoneForAnEmptyShape)
{
    DiscGrid disc;
    float centroid[2], area = 0.0f;
    ASSERT_EQ(InsideCentroidArea(disc.grid, disc.values.data(), centroid, &area), 1);
    EXPECT_NEAR(centroid[0], 100.0 + 2.0 * disc.cx, 0.3);
    EXPECT_NEAR(centroid[1], -50.0 + 2.0 * disc.cy, 0.3);
    EXPECT_NEAR(area, 3.14159 * 20.0 * 20.0, 0.04 * 3.14159 * 400.0);
    std::vector<float> outside(disc.values.size(), 3.0f);
    EXPECT_EQ(InsideCentroidArea(disc.grid, outside.data(), centroid, &area), 0);
    EXPECT_EQ(centroid[0], 0.0f);
    EXPECT_EQ(area, 0.0f);
}

}  // namespace
