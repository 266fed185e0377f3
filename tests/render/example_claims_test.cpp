// The full-size examples show what they claim, measured on a 1920 x 1080
// frame of each: the default shot's three emitters draw with three looks told
// apart by colour (orange sparks, blue discs, green rods), the rain's rods
// stand upright along their fall, and the confetti are strips, not dots, so
// their spin shows. The sanitizer build draws the same frames at the host's
// quarter resolution and leaves the claims to the ordinary build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "headless/host.h"
#include "headless/world.h"
#include "tests/render/example_host.h"
#include "tests/sanitized.h"

namespace {

// One frame of an example at 8 bits, as straight colour, row by row.
struct Frame {
    A_long width = 0, height = 0;
    std::vector<PF_PixelFloat> pixels;
    const PF_PixelFloat& at(A_long x, A_long y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Frame RenderExample(const char* scene, A_long frame)
{
    headless::Host host;
    Frame f;
    LoadExampleScene(host, scene);
    if (::testing::Test::HasFatalFailure()) return f;
    if (kSanitized) DrawAtQuarterResolution(host);
    if (::testing::Test::HasFatalFailure()) return f;
    headless::FrameRequest request;
    request.frame = frame;
    request.depth = 8;
    const headless::FrameResult r = host.RenderSmart(request);
    EXPECT_EQ(r.err, PF_Err_NONE);
    if (!r.output) return f;
    f.width = r.output->def.width;
    f.height = r.output->def.height;
    f.pixels.reserve(size_t(f.width) * size_t(f.height));
    for (A_long y = 0; y < f.height; ++y)
        for (A_long x = 0; x < f.width; ++x) f.pixels.push_back(headless::ReadPixel(r.output->def, x, y));
    return f;
}

// Hue in degrees (0 red, 120 green, 240 blue), or -1 for a dark or grey pixel.
double Hue(const PF_PixelFloat& p)
{
    const float hi = std::max({p.red, p.green, p.blue}), lo = std::min({p.red, p.green, p.blue});
    if (hi < 0.25f || hi - lo < 0.35f * hi) return -1;
    const double d = hi - lo;
    double h = hi == p.red ? 60 * std::fmod((p.green - p.blue) / d + 6, 6.0)
               : hi == p.green ? 60 * ((p.blue - p.red) / d + 2)
                               : 60 * ((p.red - p.green) / d + 4);
    return h;
}

double Luma(const PF_PixelFloat& p) { return 0.2126 * p.red + 0.7152 * p.green + 0.0722 * p.blue; }

TEST(ExampleClaims, TheDefaultShotShowsThreeLooksByColour)
{
    const Frame f = RenderExample("default.json", 24);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the claim is checked at full size";
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1080);
    struct Family {
        const char* name;
        double from, to;  // hue range in degrees
        int pixels = 0;
    };
    Family families[] = {{"orange sparks (look 1)", 15, 55}, {"blue discs (look 2)", 180, 235},
                         {"green rods (look 3)", 95, 150}};
    for (const PF_PixelFloat& p : f.pixels) {
        const double h = Hue(p);
        for (Family& fam : families) fam.pixels += h >= fam.from && h <= fam.to;
    }
    // Each look covers some 50,000 pixels of this frame; a look that is not
    // drawn, or drawn in another look's colour, leaves none.
    for (const Family& fam : families) EXPECT_GT(fam.pixels, 10000) << fam.name;
}

TEST(ExampleClaims, RainFallsInUprightStreaks)
{
    const Frame f = RenderExample("rain.json", 24);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the claim is checked at full size";
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1080);
    // Upright rods change brightness across a row far more than down a column
    // (about 12 times here; rods that do not follow their fall lie flat: 0.2).
    double across = 0, down = 0;
    for (A_long y = 0; y + 1 < f.height; ++y)
        for (A_long x = 0; x + 1 < f.width; ++x) {
            const double l = Luma(f.at(x, y));
            across += std::abs(Luma(f.at(x + 1, y)) - l);
            down += std::abs(Luma(f.at(x, y + 1)) - l);
        }
    EXPECT_GT(down, 0);
    EXPECT_GT(across, 3 * down) << "across " << across << ", down " << down;
}

TEST(ExampleClaims, ConfettiAreStripsNotDots)
{
    const Frame f = RenderExample("confetti.json", 24);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the claim is checked at full size";
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1080);
    // The pieces: 4-connected patches that stand out from the background.
    const PF_PixelFloat ground = f.at(0, 0);
    std::vector<uint8_t> piece(f.pixels.size());
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const PF_PixelFloat& p = f.pixels[i];
        piece[i] = std::max({std::abs(p.red - ground.red), std::abs(p.green - ground.green),
                             std::abs(p.blue - ground.blue)}) > 0.1f;
    }
    int pieces = 0, strips = 0;
    std::vector<size_t> stack;
    for (size_t start = 0; start < piece.size(); ++start) {
        if (!piece[start]) continue;
        // Flood the patch, summing the moments of its pixels.
        double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        piece[start] = 0;
        stack.assign(1, start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const double x = double(i % size_t(f.width)), y = double(i / size_t(f.width));
            n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
            const A_long xi = A_long(x), yi = A_long(y);
            const size_t w = size_t(f.width);
            if (xi > 0 && piece[i - 1]) piece[i - 1] = 0, stack.push_back(i - 1);
            if (xi + 1 < f.width && piece[i + 1]) piece[i + 1] = 0, stack.push_back(i + 1);
            if (yi > 0 && piece[i - w]) piece[i - w] = 0, stack.push_back(i - w);
            if (yi + 1 < f.height && piece[i + w]) piece[i + w] = 0, stack.push_back(i + w);
        }
        if (n < 40) continue;  // too small to have a shape
        const double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n);
        const double cxy = sxy / n - (sx / n) * (sy / n);
        const double mid = (cxx + cyy) / 2, half = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
        const double major = mid + half, minor = std::max(mid - half, 1e-9);
        ++pieces;
        strips += std::sqrt(major / minor) >= 2.0;  // at least twice as long as wide
    }
    // About 60 % of the pieces are strips here (some are seen end-on or
    // overlap); round pieces give 5 %.
    ASSERT_GE(pieces, 30);
    EXPECT_GT(strips, pieces / 3) << strips << " strips of " << pieces << " pieces";
}

}  // namespace
