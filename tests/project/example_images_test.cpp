// The pictures the layer-collider examples read, drawn here from their shapes:
// the lettering of examples/images/logo.png and the frames of the growing
// mound in examples/images/rise/. The stored files must be what these
// drawings give; ONDRAVELL_WRITE_EXAMPLE_IMAGES=1 writes them anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless/image_io.h"
#include "headless/world.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Alpha coverage of a w × h picture, row by row, white where it is set.
struct Coverage {
    A_long width = 0, height = 0;
    std::vector<float> alpha;
};

// A stroke along a polyline, in pixels.
using Polyline = std::vector<std::pair<double, double>>;

double SegmentDistance(double px, double py, std::pair<double, double> a, std::pair<double, double> b)
{
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a.first) * dx + (py - a.second) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.first + t * dx), py - (a.second + t * dy));
}

// An elliptic arc from angle a0 to a1 (degrees, 0 along +x, 90 down).
Polyline Arc(double cx, double cy, double rx, double ry, double a0, double a1)
{
    Polyline p;
    const int n = 40;
    for (int i = 0; i <= n; ++i) {
        const double a = (a0 + (a1 - a0) * i / n) * kPi / 180.0;
        p.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return p;
}

// The strokes of one letter in a box 0.6 wide and 1 high (y down).
std::vector<Polyline> Letter(char c)
{
    switch (c) {
    case 'O': return {Arc(0.3, 0.5, 0.3, 0.5, 0, 360)};
    case 'N': return {{{0, 1}, {0, 0}, {0.6, 1}, {0.6, 0}}};
    case 'D': {
        Polyline bowl{{0, 0}, {0.2, 0}};
        for (const auto& q : Arc(0.2, 0.5, 0.4, 0.5, -90, 90)) bowl.push_back(q);
        bowl.emplace_back(0, 1);
        return {{{0, 0}, {0, 1}}, bowl};
    }
    case 'R': {
        Polyline bowl{{0, 1}, {0, 0}, {0.3, 0}};
        for (const auto& q : Arc(0.3, 0.25, 0.27, 0.25, -90, 90)) bowl.push_back(q);
        bowl.emplace_back(0, 0.5);
        return {bowl, {{0.28, 0.5}, {0.6, 1}}};
    }
    case 'A': return {{{0, 1}, {0.3, 0}, {0.6, 1}}, {{0.12, 0.64}, {0.48, 0.64}}};
    case 'V': return {{{0, 0}, {0.3, 1}, {0.6, 0}}};
    case 'E': return {{{0.58, 0}, {0, 0}, {0, 1}, {0.58, 1}}, {{0, 0.5}, {0.45, 0.5}}};
    case 'L': return {{{0, 0}, {0, 1}, {0.55, 1}}};
    default: return {};
    }
}

// The lettering "ONDRAVELL" in strokes of radius `stroke`, letters `height`
// pixels high, with a soft edge one pixel wide.
Coverage Lettering()
{
    const std::string text = "ONDRAVELL";
    const double height = 180, stroke = 17, advance = 158, margin = 40;
    Coverage c;
    c.width = A_long(2 * margin + advance * double(text.size() - 1) + 0.6 * height);
    c.height = A_long(2 * margin + height);
    c.alpha.assign(size_t(c.width) * size_t(c.height), 0.0f);
    std::vector<Polyline> strokes;
    for (size_t i = 0; i < text.size(); ++i) {
        for (Polyline p : Letter(text[i])) {
            for (auto& q : p) {
                q.first = margin + advance * double(i) + q.first * height;
                q.second = margin + q.second * height;
            }
            strokes.push_back(p);
        }
    }
    // Each stroke sets the pixels of its bounding box widened by its radius.
    for (const Polyline& p : strokes) {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const auto& q : p) {
            x0 = std::min(x0, q.first), x1 = std::max(x1, q.first);
            y0 = std::min(y0, q.second), y1 = std::max(y1, q.second);
        }
        const double reach = stroke + 1;
        for (A_long y = std::max<A_long>(0, A_long(y0 - reach)); y < std::min<A_long>(c.height, A_long(y1 + reach) + 1); ++y)
            for (A_long x = std::max<A_long>(0, A_long(x0 - reach)); x < std::min<A_long>(c.width, A_long(x1 + reach) + 1);
                 ++x) {
                double d = 1e9;
                for (size_t k = 0; k + 1 < p.size(); ++k) d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, p[k], p[k + 1]));
                float& a = c.alpha[size_t(y) * size_t(c.width) + size_t(x)];
                a = std::max(a, float(std::clamp(stroke + 0.5 - d, 0.0, 1.0)));
            }
    }
    return c;
}

// Frames of the growing mound: a floor along the bottom and, on it, half an
// ellipse that rises from nothing over the frames.
constexpr int kRiseFrames = 48;
constexpr A_long kRiseWidth = 480, kRiseHeight = 270;

Coverage RiseFrame(int frame)
{
    const double floor_top = 250, cx = 240;
    const double s = double(frame) / double(kRiseFrames - 1);
    const double g = s * s * (3 - 2 * s);
    const double rx = 110, ry = 160 * g;
    Coverage c;
    c.width = kRiseWidth;
    c.height = kRiseHeight;
    c.alpha.assign(size_t(c.width) * size_t(c.height), 0.0f);
    // The floor is whole pixels; four samples a pixel along each axis for
    // the ellipse's edge, over its bounding box.
    for (A_long y = A_long(floor_top); y < c.height; ++y)
        for (A_long x = 0; x < c.width; ++x) c.alpha[size_t(y) * size_t(c.width) + size_t(x)] = 1.0f;
    for (A_long y = std::max<A_long>(0, A_long(floor_top - ry) - 1); y < A_long(floor_top); ++y)
        for (A_long x = A_long(cx - rx) - 1; x <= A_long(cx + rx) + 1; ++x) {
            int inside = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
                    const double u = (px - cx) / rx, v = ry > 0 ? (py - floor_top) / ry : 1e9;
                    if (py >= floor_top || u * u + v * v < 1) ++inside;
                }
            c.alpha[size_t(y) * size_t(c.width) + size_t(x)] = float(inside) / 16.0f;
        }
    return c;
}

std::string ImagePath(const std::string& name) { return std::string(ONDRAVELL_SOURCE_DIR) + "/examples/images/" + name; }

std::string RiseName(int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "rise/rise_%04d.png", frame);
    return name;
}

// Writes the picture when asked to, else compares it with the stored file
// within one 8-bit step.
void Check(const Coverage& c, const std::string& name)
{
    SCOPED_TRACE(name);
    const std::string path = ImagePath(name);
    std::string error;
    const char* write = std::getenv("ONDRAVELL_WRITE_EXAMPLE_IMAGES");
    if (write && write[0] != '\0' && write[0] != '0') {
        auto world = headless::NewWorld(c.width, c.height, 8);
        for (A_long y = 0; y < c.height; ++y)
            for (A_long x = 0; x < c.width; ++x)
                headless::WritePixel(world->def, x, y, PF_PixelFloat{c.alpha[size_t(y) * size_t(c.width) + size_t(x)], 1, 1, 1});
        ASSERT_TRUE(headless::WritePng(path, world->def, &error)) << error;
        return;
    }
    headless::Picture stored;
    ASSERT_TRUE(headless::ReadPng(path, &stored, &error)) << error;
    ASSERT_EQ(stored.width, c.width);
    ASSERT_EQ(stored.height, c.height);
    int differing = 0;
    for (size_t i = 0; i < c.alpha.size(); ++i)
        if (std::abs(stored.pixels[i].alpha - c.alpha[i]) > 1.01f / 255.0f) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(ExampleImages, TheLogosLetteringIsAsDrawn)
{
    const Coverage logo = Lettering();
    // Solid strokes and open counters: the middle of the O is clear, its ring set.
    EXPECT_EQ(logo.alpha[size_t(130) * size_t(logo.width) + size_t(94)], 0.0f);
    EXPECT_EQ(logo.alpha[size_t(130) * size_t(logo.width) + size_t(40)], 1.0f);
    Check(logo, "logo.png");
}

TEST(ExampleImages, TheMoundRisesFromTheFloorFrameByFrame)
{
    double area_before = -1;
    for (int f = 0; f < kRiseFrames; ++f) {
        const Coverage frame = RiseFrame(f);
        double area = 0;
        for (float a : frame.alpha) area += a;
        EXPECT_GT(area, area_before) << f;
        area_before = area;
        Check(frame, RiseName(f));
    }
}

}  // namespace
