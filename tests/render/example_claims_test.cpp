// The full-size examples show what they claim, measured on 1920 x 1080
// frames: the default shot's three emitters draw with three looks told apart
// by colour (orange sparks, blue discs, green rods), the rain's rods stand
// upright along their fall, the confetti are strips, not dots, so their spin
// shows, and the smoke is a plume that rises from its source and drifts
// sideways within the frame; and a frame rendered at half or quarter size
// matches the full frame box-downsampled. The sanitizer build draws the
// claims' frames at the host's quarter resolution and leaves the claims to the
// ordinary build.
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

Frame RenderExample(const char* scene, A_long frame, A_long downsample = 1)
{
    headless::Host host;
    Frame f;
    LoadExampleScene(host, scene);
    if (::testing::Test::HasFatalFailure()) return f;
    host.project().effect().comp->downsample_x = host.project().effect().comp->downsample_y = downsample;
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
    const Frame f = RenderExample("default.json", 24, kSanitized ? 4 : 1);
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

// The mean of each `factor` × `factor` block of a frame.
Frame BoxDownsampled(const Frame& full, A_long factor)
{
    Frame f;
    f.width = full.width / factor;
    f.height = full.height / factor;
    const float n = float(factor * factor);
    for (A_long y = 0; y < f.height; ++y)
        for (A_long x = 0; x < f.width; ++x) {
            PF_PixelFloat sum{0, 0, 0, 0};
            for (A_long j = 0; j < factor; ++j)
                for (A_long i = 0; i < factor; ++i) {
                    const PF_PixelFloat& p = full.at(x * factor + i, y * factor + j);
                    sum.alpha += p.alpha, sum.red += p.red, sum.green += p.green, sum.blue += p.blue;
                }
            f.pixels.push_back({sum.alpha / n, sum.red / n, sum.green / n, sum.blue / n});
        }
    return f;
}

// Where the light of one look lies in a frame: the luma-weighted mean
// position of the pixels whose hue is in [from, to] degrees, in pixels, and
// their total luma above the background's.
struct Light {
    double x = 0, y = 0, total = 0;
};
Light LightOf(const Frame& f, double from, double to)
{
    Light l;
    for (A_long y = 0; y < f.height; ++y)
        for (A_long x = 0; x < f.width; ++x) {
            const double h = Hue(f.at(x, y));
            if (h < from || h > to) continue;
            const double w = std::max(0.0, Luma(f.at(x, y)) - 0.05);
            l.x += w * (x + 0.5), l.y += w * (y + 0.5), l.total += w;
        }
    if (l.total > 0) l.x /= l.total, l.y /= l.total;
    return l;
}

TEST(ExampleClaims, AReducedFrameMatchesTheBoxDownsampledFullFrame)
{
    // Particles land where they do in the full frame, reduced: each look's
    // light in the same place and of about the same amount, and the pixels
    // close to the full frame's mean over their blocks. (Drawn at twice
    // their place, the sparks' light lay 360 pixels off at half size.)
    // Under the sanitizers the half-size frame stands for the full one and is
    // compared with the quarter-size frame.
    const A_long base = kSanitized ? 2 : 1;
    const Frame full = RenderExample("default.json", 24, base);
    ASSERT_EQ(full.width, 1920 / base);
    const struct {
        const char* name;
        double from, to;
    } looks[] = {{"orange sparks", 15, 55}, {"blue discs", 180, 235}, {"green rods", 95, 150}};
    for (const A_long factor : {2, 4}) {
        if (base * factor > 4) continue;
        SCOPED_TRACE(factor);
        const Frame reduced = RenderExample("default.json", 24, base * factor);
        const Frame expected = BoxDownsampled(full, factor);
        ASSERT_EQ(reduced.width, expected.width);
        ASSERT_EQ(reduced.height, expected.height);
        for (const auto& look : looks) {
            const Light a = LightOf(reduced, look.from, look.to), b = LightOf(expected, look.from, look.to);
            EXPECT_NEAR(a.x, b.x, 1.0) << look.name;
            EXPECT_NEAR(a.y, b.y, 1.0) << look.name;
            EXPECT_NEAR(a.total, b.total, 0.1 * b.total) << look.name;
        }
        double difference = 0;
        for (size_t i = 0; i < reduced.pixels.size(); ++i) {
            const PF_PixelFloat &p = reduced.pixels[i], &q = expected.pixels[i];
            difference += std::fabs(p.red - q.red) + std::fabs(p.green - q.green) + std::fabs(p.blue - q.blue);
        }
        EXPECT_LT(difference / (3.0 * double(reduced.pixels.size())), 0.02);  // 0.054 and more when displaced
    }
}

TEST(ExampleClaims, RainFallsInUprightStreaks)
{
    const Frame f = RenderExample("rain.json", 24, kSanitized ? 4 : 1);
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
    const Frame f = RenderExample("confetti.json", 24, kSanitized ? 4 : 1);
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

// Where the smoke of a frame lies: the top row, leftmost and rightmost
// column where it lifts the luma clearly above the background's, and the
// centre of its light above the background, in pixels.
struct Plume {
    A_long top = -1, left = -1, right = -1;
    double x = 0, y = 0;
};
Plume PlumeOf(const Frame& f)
{
    Plume p;
    const double ground = Luma(f.at(0, 0));
    double total = 0;
    for (A_long y = 0; y < f.height; ++y)
        for (A_long x = 0; x < f.width; ++x) {
            const double w = Luma(f.at(x, y)) - ground;
            if (w <= 0) continue;
            p.x += w * (x + 0.5), p.y += w * (y + 0.5), total += w;
            if (w < 0.01) continue;  // under 3 steps of 8 bits
            if (p.top < 0) p.top = y;
            p.left = p.left < 0 ? x : std::min(p.left, x);
            p.right = std::max(p.right, x);
        }
    if (total > 0) p.x /= total, p.y /= total;
    return p;
}

TEST(ExampleClaims, SmokeRisesAndDriftsWithinTheFrame)
{
    const A_long downsample = kSanitized ? 4 : 1;
    const Frame early = RenderExample("smoke.json", 12, downsample);
    const Frame late = RenderExample("smoke.json", 40, downsample);
    const Frame last = RenderExample("smoke.json", 47, downsample);
    if (kSanitized) GTEST_SKIP() << "drawn at quarter resolution; the claim is checked at full size";
    ASSERT_EQ(last.width, 1920);
    ASSERT_EQ(last.height, 1080);
    const Plume a = PlumeOf(early), b = PlumeOf(late), c = PlumeOf(last);
    ASSERT_GE(a.top, 0);
    ASSERT_GE(b.top, 0);
    ASSERT_GE(c.top, 0);
    // From a quarter into the shot to its end the top edge climbs about 700
    // pixels and the centre moves some 130 across and 210 up; a puff held at
    // the bottom by a weak flow gave 126, 60 and 22.
    EXPECT_GT(a.top - c.top, 540) << a.top << " to " << c.top;
    EXPECT_GT(std::fabs(c.x - a.x), 90) << a.x << " to " << c.x;
    EXPECT_GT(a.y - c.y, 100) << a.y << " to " << c.y;
    // Still rising and drifting over the last frames: about 170 pixels of top
    // edge and a centre moving 25 across and 45 up (the puff: 24, 5 and 3).
    EXPECT_GT(b.top - c.top, 86) << b.top << " to " << c.top;
    EXPECT_GT(std::fabs(c.x - b.x), 10) << b.x << " to " << c.x;
    EXPECT_GT(b.y - c.y, 20) << b.y << " to " << c.y;
    // And within the frame at the end: clear of its top and sides.
    EXPECT_GT(c.top, 1080 / 20);
    EXPECT_GT(c.left, 0);
    EXPECT_LT(c.right, 1920 - 1);
}

}  // namespace
