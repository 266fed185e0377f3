// The pictures the layer examples read, drawn here from their shapes: the
// lettering of examples/images/logo.png and the frames of the growing mound
// in examples/images/rise/ (layer colliders), the emblem of
// examples/images/emblem.png (layer emission) and the frames of the flipbook
// in examples/images/flipbook/ (texture atlases). The stored files must be
// what these drawings give; ONDRAVELL_WRITE_EXAMPLE_IMAGES=1 writes them anew.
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

// A picture in straight colour, row by row.
struct Painting {
    A_long width = 0, height = 0;
    std::vector<PF_PixelFloat> straight;
};

// Paints a w × h picture from `cover` (straight alpha, red, green, blue at a
// point), `samples` × `samples` points a pixel, colour averaged by alpha.
template <class Cover>
Painting Paint(A_long w, A_long h, int samples, Cover cover)
{
    Painting p;
    p.width = w;
    p.height = h;
    p.straight.assign(size_t(w) * size_t(h), PF_PixelFloat{0, 0, 0, 0});
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int j = 0; j < samples; ++j)
                for (int i = 0; i < samples; ++i) {
                    const PF_PixelFloat c = cover(x + (i + 0.5) / samples, y + (j + 0.5) / samples);
                    a += c.alpha, r += c.red * c.alpha, g += c.green * c.alpha, b += c.blue * c.alpha;
                }
            PF_PixelFloat& out = p.straight[size_t(y) * size_t(w) + size_t(x)];
            out.alpha = float(a / (samples * samples));
            if (a > 0) out.red = float(r / a), out.green = float(g / a), out.blue = float(b / a);
        }
    return p;
}

// Whether (x, y) lies inside a star of `points` tips about (cx, cy), turned by `turn` radians.
bool InStar(double x, double y, double cx, double cy, double r_out, double r_in, int points, double turn)
{
    const double a = std::atan2(y - cy, x - cx) - turn, d = std::hypot(x - cx, y - cy);
    const double seg = 2 * kPi / points;
    const double t = std::fabs(std::fmod(std::fmod(a, seg) + seg, seg) / seg - 0.5) * 2;  // 1 at the tips
    return d <= r_in + (r_out - r_in) * t;
}

// The emblem: an opaque ring and star, an underline at half alpha and a halo
// about the ring at a quarter, white.
Painting Emblem()
{
    return Paint(640, 360, 2, [](double x, double y) {
        const double d = std::hypot(x - 320, y - 180);
        const PF_PixelFloat white{1, 1, 1, 1};
        if ((d >= 120 && d <= 150) || InStar(x, y, 320, 180, 100, 42, 5, -kPi / 2)) return white;
        if (x >= 170 && x <= 620 && y >= 300 && y <= 330) return PF_PixelFloat{0.5f, 1, 1, 1};
        if (d > 150 && d <= 175) return PF_PixelFloat{0.25f, 1, 1, 1};
        return PF_PixelFloat{0, 0, 0, 0};
    });
}

// Flipbook frame f of 12: 2 × 2 cells of 64 pixels (orange star, yellow ring,
// blue diamond, pink cross) that pulse and turn over the frames.
constexpr int kFlipbookFrames = 12;

double FlipbookGrowth(int f) { return 0.7 + 0.3 * std::sin(f * 2 * kPi / kFlipbookFrames); }

Painting FlipbookFrame(int f)
{
    const double turn = f * 2 * kPi / kFlipbookFrames / 5, grow = FlipbookGrowth(f);
    return Paint(128, 128, 3, [=](double x, double y) {
        static const PF_PixelFloat colours[4] = {{1, 1.0f, 0.55f, 0.1f}, {1, 1.0f, 0.9f, 0.3f}, {1, 0.4f, 0.8f, 1.0f},
                                                 {1, 1.0f, 0.35f, 0.6f}};
        const int cell = (x >= 64 ? 1 : 0) + (y >= 64 ? 2 : 0);
        const double cx = 32 + 64 * (cell % 2), cy = 32 + 64 * (cell / 2);
        const double u = (x - cx) * std::cos(turn) + (y - cy) * std::sin(turn);
        const double v = -(x - cx) * std::sin(turn) + (y - cy) * std::cos(turn);
        bool in = false;
        switch (cell) {
        case 0: in = InStar(x, y, cx, cy, 28 * grow, 11 * grow, 5, turn); break;
        case 1: in = std::hypot(x - cx, y - cy) >= 12 * grow && std::hypot(x - cx, y - cy) <= 26 * grow; break;
        case 2: in = std::fabs(x - cx) + std::fabs(y - cy) <= 26 * grow; break;
        default: in = (std::fabs(u) <= 6 && std::fabs(v) <= 27 * grow) || (std::fabs(v) <= 6 && std::fabs(u) <= 27 * grow);
        }
        return in ? colours[cell] : PF_PixelFloat{0, 0, 0, 0};
    });
}

std::string ImagePath(const std::string& name) { return std::string(ONDRAVELL_SOURCE_DIR) + "/examples/images/" + name; }

std::string RiseName(int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "rise/rise_%04d.png", frame);
    return name;
}


// Writes the painting when asked to, else compares it with the stored file
// (premultiplied) within one 8-bit step.
void CheckPainting(const Painting& p, const std::string& name)
{
    SCOPED_TRACE(name);
    const std::string path = ImagePath(name);
    std::string error;
    const char* write = std::getenv("ONDRAVELL_WRITE_EXAMPLE_IMAGES");
    if (write && write[0] != '\0' && write[0] != '0') {
        auto world = headless::NewWorld(p.width, p.height, 8);
        for (A_long y = 0; y < p.height; ++y)
            for (A_long x = 0; x < p.width; ++x) headless::WritePixel(world->def, x, y, p.straight[size_t(y) * size_t(p.width) + size_t(x)]);
        ASSERT_TRUE(headless::WritePng(path, world->def, &error)) << error;
        return;
    }
    headless::Picture stored;
    ASSERT_TRUE(headless::ReadPng(path, &stored, &error)) << error;
    ASSERT_EQ(stored.width, p.width);
    ASSERT_EQ(stored.height, p.height);
    int differing = 0;
    for (size_t i = 0; i < p.straight.size(); ++i) {
        const PF_PixelFloat s = headless::PicturePixel(stored, i);
        const PF_PixelFloat& c = p.straight[i];
        const float step = 1.01f / 255.0f;
        if (std::abs(s.alpha - c.alpha) > step || std::abs(s.red - c.red * c.alpha) > 2 * step ||
            std::abs(s.green - c.green * c.alpha) > 2 * step || std::abs(s.blue - c.blue * c.alpha) > 2 * step)
            ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// A coverage as a white painting, checked as one.
void Check(const Coverage& c, const std::string& name)
{
    Painting p;
    p.width = c.width;
    p.height = c.height;
    p.straight.resize(c.alpha.size());
    for (size_t i = 0; i < c.alpha.size(); ++i) p.straight[i] = PF_PixelFloat{c.alpha[i], 1, 1, 1};
    CheckPainting(p, name);
}

TEST(ExampleImages, TheEmblemHasItsAlphaLevels)
{
    const Painting e = Emblem();
    auto alpha = [&](A_long x, A_long y) { return e.straight[size_t(y) * size_t(e.width) + size_t(x)].alpha; };
    EXPECT_EQ(alpha(320, 45), 1.0f);   // the ring
    EXPECT_EQ(alpha(320, 180), 1.0f);  // the star's centre
    EXPECT_EQ(alpha(320, 260), 0.0f);  // between star and ring
    EXPECT_EQ(alpha(600, 315), 0.5f);  // the underline
    EXPECT_EQ(alpha(320, 20), 0.25f);  // the halo
    CheckPainting(e, "emblem.png");
}

TEST(ExampleImages, TheFlipbooksCellsKeepTheirShapesAndColours)
{
    for (int f = 0; f < kFlipbookFrames; ++f) {
        const Painting p = FlipbookFrame(f);
        const PF_PixelFloat ring = p.straight[size_t(32) * 128 + size_t(96 + 19 * FlipbookGrowth(f))];
        EXPECT_EQ(ring.alpha, 1.0f) << f;
        EXPECT_EQ(p.straight[size_t(32) * 128 + size_t(96)].alpha, 0.0f) << f;  // the ring's hole
        EXPECT_GT(p.straight[size_t(96) * 128 + size_t(32)].blue, 0.9f) << f;   // the diamond's centre
        char name[40];
        std::snprintf(name, sizeof name, "flipbook/flip_%04d.png", f + 1);
        CheckPainting(p, name);
    }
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
