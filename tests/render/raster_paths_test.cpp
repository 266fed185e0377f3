// The raster's vector paths (4 lanes in baseline code, 8 in AVX2 code where
// the processor has it) against the exact coverage computed plainly in
// double precision, within one step at 8 and 16 bits and close in float:
// the motion-blurred trail, integrated independently, on synthetic trails
// that are short, long, turning, faint or heavily blurred; the capsule
// strips of rods, tapered or not, on synthetic strips; and the 8-bit blend
// of their coverage, against the one-pixel blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "render/raster.h"
#include "tests/render/test_world.h"

namespace {

const RasterColours kWhite = MakeColours(1.0f, 1.0f, 1.0f);
constexpr int kSide = 160;

// ---------------------------------------------------------------------------
// Trails and their exact coverage

struct Trail {
    std::vector<float> x, y, radius, blur, weight;  // vertices, and each segment's share of the shutter
    float softness = 0.0f;
    float opacity = 1.0f;
    int Segments() const { return int(weight.size()); }
};

// A trail of `segments` steps of `length` px from (x0, y0), turning by
// `turn` radians a step, its radius and blur growing by `grow` a step.
Trail MakeTrail(float radius, float blur, int segments, float length, float turn, float x0, float y0,
                float grow = 0.0f)
{
    Trail t;
    double angle = 0.4, x = x0, y = y0;
    for (int j = 0; j <= segments; ++j) {
        t.x.push_back(float(x));
        t.y.push_back(float(y));
        t.radius.push_back(radius + grow * float(j));
        t.blur.push_back(blur + grow * 0.5f * float(j));
        x += length * std::cos(angle);
        y += length * std::sin(angle);
        angle += turn;
    }
    t.weight.assign(size_t(segments), 1.0f / float(segments));
    return t;
}

// The disc's profile at squared distance d2.
double Profile(double d2, double outer2, double inner2, double c2, double c3)
{
    if (d2 >= outer2) return 0.0;
    if (d2 <= inner2) return 1.0;
    const double s = (outer2 - d2) / (outer2 - inner2);
    return s * s * (c2 + c3 * s);
}

// The integral of the profile p(a^2 + tau^2) over tau in [lo, hi], split
// where the profile changes form and each band piece (a polynomial of
// degree 6 in tau) taken by 4-point Gauss-Legendre, which is exact for it.
double ChordIntegral(double a2, double lo, double hi, double outer2, double inner2, double c2, double c3)
{
    if (a2 >= outer2) return 0.0;
    const double c = std::sqrt(outer2 - a2);
    const double e = inner2 > a2 ? std::sqrt(inner2 - a2) : 0.0;
    const double cuts[4] = {-c, -e, e, c};
    static const double node[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                   0.8611363115940526};
    static const double gauss[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                    0.3478548451374538};
    double sum = 0.0;
    for (int piece = 0; piece < 3; ++piece) {
        const double p0 = std::max(lo, cuts[piece]), p1 = std::min(hi, cuts[piece + 1]);
        if (!(p1 > p0)) continue;
        if (piece == 1) {
            sum += p1 - p0;
            continue;
        }
        const double mid = (p0 + p1) / 2.0, half = (p1 - p0) / 2.0;
        for (int i = 0; i < 4; ++i) {
            const double tau = mid + half * node[i];
            sum += half * gauss[i] * Profile(a2 + tau * tau, outer2, inner2, c2, c3);
        }
    }
    return sum;
}

// The summed coverage of the trail at every pixel: for each segment kept,
// K / len x the chord integral along it (a disc at its start when shorter
// than 0.001 px).
std::vector<double> ReferenceCoverage(const Trail& t)
{
    std::vector<double> sum(size_t(kSide) * kSide, 0.0);
    for (int j = 0; j < t.Segments(); ++j) {
        if (!(t.weight[j] > 0.0f)) continue;
        const float r = (t.radius[j] + t.radius[j + 1]) / 2.0f, b = (t.blur[j] + t.blur[j + 1]) / 2.0f;
        const float rp = std::max(0.5f, r);
        const EdgeCoefficients e = SpriteShapeCoefficients(rp, b, t.softness);
        const double k = double(t.weight[j]) * t.opacity * ShapeEnergy(r, b, e.k);
        if (k < RasterMinWeight) continue;
        const double outer = double(rp) + b + 0.5, inner = SoftEdgeInnerRadius(rp, b, t.softness);
        const double outer2 = outer * outer, inner2 = inner * inner;
        const double x0 = t.x[j], y0 = t.y[j];
        const double dx = double(t.x[j + 1]) - x0, dy = double(t.y[j + 1]) - y0;
        const double len = std::sqrt(dx * dx + dy * dy);
        const bool disc = len <= 0.001;
        const double ux = disc ? 1.0 : dx / len, uy = disc ? 0.0 : dy / len;
        for (int py = 0; py < kSide; ++py) {
            for (int px = 0; px < kSide; ++px) {
                const double rx = px - x0, ry = py - y0;
                double v;
                if (disc) {
                    v = k * Profile(rx * rx + ry * ry, outer2, inner2, e.c2, e.c3);
                } else {
                    const double a = ry * ux - rx * uy, along = rx * ux + ry * uy;
                    v = k / len * ChordIntegral(a * a, along - len, along, outer2, inner2, e.c2, e.c3);
                }
                sum[size_t(py) * kSide + px] += v;
            }
        }
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Checks shared by the shapes

// The channel value Add gives over transparent black at full scale `full`
// for a summed coverage.
int ExpectedChannel(double sum, double full)
{
    if (sum < RasterMinWeight) return 0;
    return int(std::min(1.0, sum) * full + 0.5);
}

// A sum this close to the weight below which nothing is written may fall on
// either side of it.
bool NearMinWeight(double sum)
{
    return std::fabs(sum - RasterMinWeight) < 2e-6;
}

// Draws a shape with Add into a world of the given depth.
using DrawFn = std::function<void(const PF_EffectWorld&, int depth)>;

template <typename P>
void CheckPath(const DrawFn& draw, const std::vector<double>& reference, double full)
{
    CanvasWorld<P> w(kSide, kSide);
    draw(w.world, DepthOf<P>());
    ASSERT_TRUE(w.BorderIntact());
    int wrong = 0;
    for (int py = 0; py < kSide && wrong < 5; ++py) {
        for (int px = 0; px < kSide && wrong < 5; ++px) {
            const double sum = reference[size_t(py) * kSide + px];
            const int got = int(w.At(px, py).alpha);
            const int expected = ExpectedChannel(sum, full);
            if (std::abs(got - expected) <= 1 || (NearMinWeight(sum) && got <= expected + 1)) continue;
            ADD_FAILURE() << DepthOf<P>() << " bits, pixel " << px << ", " << py << ": " << got << " for "
                          << expected << " (coverage " << sum << ")";
            ++wrong;
        }
    }
}

// Float pixels within 1e-5 of the exact coverage: the pixel's distance from
// the segment's line is single precision, and a disc of radius 80 with a
// sharp edge turns its last bit into 5e-6 of coverage.
void CheckFloat(const DrawFn& draw, const std::vector<double>& reference)
{
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    draw(w.world, 32);
    int wrong = 0;
    for (int py = 0; py < kSide && wrong < 5; ++py) {
        for (int px = 0; px < kSide && wrong < 5; ++px) {
            const double sum = reference[size_t(py) * kSide + px];
            const double got = w.At(px, py).alpha;
            if (sum < RasterMinWeight) {
                if (got == 0.0 || NearMinWeight(sum)) continue;
            } else if (std::fabs(got - std::min(1.0, sum)) <= 1e-5 * std::max(1.0, sum) || NearMinWeight(sum)) {
                continue;
            }
            ADD_FAILURE() << "float, pixel " << px << ", " << py << ": " << got << " for " << sum;
            ++wrong;
        }
    }
}

// Draws the shape on every path the processor can run, at 8, 16 and 32 bits;
// the paths also give the same float pixels.
void CheckEveryPath(const DrawFn& draw, const std::vector<double>& reference)
{
    std::vector<PF_PixelFloat> first;
    for (RasterVectorPath path : {RasterVectorPath_Baseline, RasterVectorPath_Avx2}) {
        if (!SetRasterVectorPath(path)) continue;
        SCOPED_TRACE(path == RasterVectorPath_Avx2 ? "AVX2 path" : "baseline path");
        CheckPath<PF_Pixel8>(draw, reference, 255.0);
        CheckPath<PF_Pixel16>(draw, reference, 32768.0);
        CheckFloat(draw, reference);
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        draw(w.world, 32);
        if (first.empty()) {
            first = w.canvas;
        } else {
            EXPECT_EQ(std::memcmp(first.data(), w.canvas.data(), first.size() * sizeof(PF_PixelFloat)), 0);
        }
    }
    SetRasterVectorPath(RasterVectorPath_Auto);
}

void CheckEveryPath(const Trail& t)
{
    CheckEveryPath(
        [&t](const PF_EffectWorld& world, int depth) {
            RasterPolylineTrail(world, t.x.data(), t.y.data(), t.radius.data(), t.blur.data(), t.weight.data(),
                                t.Segments(), t.softness, t.opacity, depth, BlendMode_Add, kWhite);
        },
        ReferenceCoverage(t));
}

// ---------------------------------------------------------------------------
// Trails on each path

struct TrailCase {
    const char* name;
    Trail trail;
};

TEST(RasterTrailPaths, NamedTrailsMatchTheExactCoverage)
{
    auto soft = [](Trail t, float softness, float opacity) {
        t.softness = softness;
        t.opacity = opacity;
        return t;
    };
    const TrailCase cases[] = {
        {"slow disc under depth of field", MakeTrail(20.0f, 12.0f, 16, 0.7f, 0.05f, 70.0f, 75.0f)},
        {"small slow disc, no core", MakeTrail(3.0f, 12.0f, 16, 0.4f, 0.1f, 80.0f, 80.0f)},
        {"steps just past a disc", MakeTrail(6.0f, 2.0f, 16, 0.0015f, 0.7f, 80.5f, 79.3f)},
        {"steps under a thousandth", MakeTrail(6.0f, 2.0f, 8, 0.0005f, 0.3f, 80.2f, 80.7f)},
        {"short steps, thin edge", MakeTrail(30.0f, 0.0f, 12, 0.02f, 0.2f, 80.0f, 80.0f)},
        {"long straight", MakeTrail(3.0f, 0.0f, 2, 120.0f, 0.0f, -20.0f, 40.0f)},
        {"one segment of 200 px", MakeTrail(5.0f, 1.5f, 1, 200.0f, 0.0f, -30.0f, 10.0f)},
        {"turning", MakeTrail(8.0f, 3.0f, 64, 6.0f, 0.3f, 40.0f, 70.0f)},
        {"turning and growing", MakeTrail(2.0f, 0.5f, 40, 3.0f, -0.25f, 60.0f, 100.0f, 0.2f)},
        {"faint", soft(MakeTrail(0.2f, 0.0f, 8, 2.0f, 0.1f, 70.0f, 80.0f), 0.0f, 0.35f)},
        {"faint under large blur", MakeTrail(0.2f, 40.0f, 8, 3.0f, 0.2f, 80.0f, 80.0f)},
        {"large and blurred", MakeTrail(80.0f, 40.0f, 4, 30.0f, 0.3f, 40.0f, 60.0f)},
        {"large and sharp", MakeTrail(80.0f, 0.0f, 2, 10.0f, 0.2f, 60.0f, 70.0f)},
        {"softness 1: no core", soft(MakeTrail(10.0f, 0.0f, 6, 5.0f, 0.4f, 60.0f, 70.0f), 1.0f, 1.0f)},
        {"half soft, half opaque", soft(MakeTrail(12.0f, 3.0f, 10, 4.0f, 0.1f, 50.0f, 70.0f), 0.5f, 0.5f)},
    };
    for (const TrailCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckEveryPath(c.trail);
    }
}

// Random trails over the whole range: radius 0.2-80, blur 0-40, 1-64
// segments of 0.0005-200 px (spread evenly in the logarithm), random turns,
// softness and opacity.
TEST(RasterTrailPaths, RandomTrailsMatchTheExactCoverage)
{
    std::mt19937 random(42);
    auto unit = [&random] { return double(random() >> 8) / double(1 << 24); };
    for (int i = 0; i < 80; ++i) {
        const float radius = float(0.2 * std::pow(400.0, unit()));
        const float blur = unit() < 0.2 ? 0.0f : float(40.0 * unit() * unit());
        const int segments = 1 + int(unit() * 64.0) % 64;
        const float length = float(0.0005 * std::pow(400000.0, unit()));
        const float turn = float((unit() - 0.5) * 1.5);
        Trail t = MakeTrail(radius, blur, segments, length, turn, float(20.0 + 120.0 * unit()),
                            float(20.0 + 120.0 * unit()), float(unit() * 0.2));
        t.softness = float(unit());
        t.opacity = float(0.05 + 0.95 * unit());
        SCOPED_TRACE(testing::Message() << "trail " << i << ": radius " << radius << " blur " << blur << ", "
                                        << segments << " segments of " << length << " px");
        CheckEveryPath(t);
    }
}

TEST(RasterTrailPaths, ForcingAPathNeedsAProcessorThatRunsIt)
{
    EXPECT_EQ(SetRasterVectorPath(RasterVectorPath_Avx2), RasterCpuHasAvx2());
    EXPECT_TRUE(SetRasterVectorPath(RasterVectorPath_Baseline));
    EXPECT_FALSE(SetRasterVectorPath(RasterVectorPath(7)));
    EXPECT_TRUE(SetRasterVectorPath(RasterVectorPath_Auto));
}

// ---------------------------------------------------------------------------
// Capsule strips on each path

// The coverage of a disc of radius r and blur b at squared distance d2, at
// a strip's weight w: min(1, E) w p(d2).
double DiscCoverage(double r, double b, double d2, double w, float softness)
{
    const float rp = std::max(0.5f, float(r));
    const double outer = double(rp) + b + 0.5;
    if (d2 >= outer * outer) return 0.0;
    const EdgeCoefficients e = SpriteShapeCoefficients(rp, float(b), softness);
    const double inner = SoftEdgeInnerRadius(rp, float(b), softness);
    const double energy = std::min(1.0, double(ShapeEnergy(float(r), float(b), e.k)));
    return energy * w * Profile(d2, outer * outer, inner * inner, e.c2, e.c3);
}

// The peak weight of a capsule's end disc.
double EndPeak(float r, float b, float cap, double w, float softness)
{
    const float cb = std::min(b, cap);
    const EdgeCoefficients e = SpriteShapeCoefficients(std::max(0.5f, r), cb, softness);
    return std::min(1.0, double(ShapeEnergy(r, cb, e.k))) * w;
}

// Every pixel's coverage: per strip the largest over its segments of the
// capsule (the disc interpolated at the nearest point of the segment, and
// when the ends differ each end's own disc), the strips added. A segment
// neither of whose end discs reaches the minimum weight is left out.
std::vector<double> ReferenceCapsules(const std::vector<CapsuleStrip>& strips, float softness, float opacity)
{
    std::vector<double> sum(size_t(kSide) * kSide, 0.0);
    for (const CapsuleStrip& strip : strips) {
        const double w = double(strip.opacity) * opacity;
        for (int py = 0; py < kSide; ++py) {
            for (int px = 0; px < kSide; ++px) {
                double g = 0.0;
                for (int j = 0; j < strip.segment_count; ++j) {
                    if (EndPeak(strip.radius0[j], strip.blur0[j], strip.max_blur, w, softness) < RasterMinWeight &&
                        EndPeak(strip.radius1[j], strip.blur1[j], strip.max_blur, w, softness) < RasterMinWeight)
                        continue;
                    const double x0 = strip.x0[j], y0 = strip.y0[j];
                    const double dx = double(strip.x1[j]) - x0, dy = double(strip.y1[j]) - y0;
                    const double len2 = dx * dx + dy * dy;
                    const double rx = px - x0, ry = py - y0;
                    const double h = len2 <= 1e-6 ? 0.0 : std::clamp((rx * dx + ry * dy) / len2, 0.0, 1.0);
                    const double r0 = strip.radius0[j], r1 = strip.radius1[j];
                    const double b0 = strip.blur0[j], b1 = strip.blur1[j], cap = strip.max_blur;
                    const double ex = rx - h * dx, ey = ry - h * dy;
                    double c = DiscCoverage(r0 + (r1 - r0) * h, std::min(cap, b0 + (b1 - b0) * h), ex * ex + ey * ey,
                                            w, softness);
                    if (r0 != r1 || b0 != b1) {
                        c = std::max(c, DiscCoverage(r0, std::min(b0, cap), rx * rx + ry * ry, w, softness));
                        const double tx = rx - dx, ty = ry - dy;
                        c = std::max(c, DiscCoverage(r1, std::min(b1, cap), tx * tx + ty * ty, w, softness));
                    }
                    g = std::max(g, c);
                }
                sum[size_t(py) * kSide + px] += g;
            }
        }
    }
    return sum;
}

void CheckEveryPath(const std::vector<CapsuleStrip>& strips, float softness, float opacity)
{
    CheckEveryPath(
        [&](const PF_EffectWorld& world, int depth) {
            RasterCapsuleStrips(world, strips.data(), int(strips.size()), softness, opacity, depth, BlendMode_Add,
                                kWhite);
        },
        ReferenceCapsules(strips, softness, opacity));
}

// Random rods: 1-8 strips (motion-blur sub-samples) of 1-16 segments,
// radius 0.2-40 and blur 0-20 at each end (equal ends for about a third),
// segments of 0-40 px, some of no length, the blur capped for some.
TEST(RasterCapsulePaths, RandomStripsMatchTheExactCoverage)
{
    std::mt19937 random(7);
    auto unit = [&random] { return float(double(random() >> 8) / double(1 << 24)); };
    for (int i = 0; i < 40; ++i) {
        std::vector<CapsuleStrip> strips(size_t(1 + int(unit() * 8.0f) % 8));
        const bool tapered = unit() < 0.65f;
        const float radius = 0.2f * std::pow(200.0f, unit()), blur = unit() < 0.3f ? 0.0f : 20.0f * unit() * unit();
        for (CapsuleStrip& strip : strips) {
            strip = CapsuleStrip{};
            strip.segment_count = 1 + int(unit() * 16.0f) % 16;
            strip.opacity = 1.0f / float(strips.size());
            strip.max_blur = unit() < 0.3f ? blur * 0.5f : 100.0f;
            float x = 30.0f + 100.0f * unit(), y = 30.0f + 100.0f * unit(), angle = 6.28f * unit();
            for (int j = 0; j < strip.segment_count; ++j) {
                const float len = unit() < 0.1f ? 0.0f : 40.0f * unit() * unit();
                strip.x0[j] = x;
                strip.y0[j] = y;
                x += len * std::cos(angle);
                y += len * std::sin(angle);
                angle += unit() - 0.5f;
                strip.x1[j] = x;
                strip.y1[j] = y;
                strip.radius0[j] = radius * (tapered ? 0.5f + unit() : 1.0f);
                strip.radius1[j] = radius * (tapered ? 0.5f + unit() : 1.0f);
                strip.blur0[j] = blur * (tapered ? unit() : 1.0f);
                strip.blur1[j] = blur * (tapered ? unit() : 1.0f);
            }
        }
        const float softness = unit(), opacity = 0.1f + 0.9f * unit();
        SCOPED_TRACE(testing::Message() << "rod " << i << ": " << strips.size() << " strips, radius " << radius
                                        << " blur " << blur << (tapered ? ", tapered" : ""));
        CheckEveryPath(strips, softness, opacity);
    }
}

// ---------------------------------------------------------------------------
// 8-bit blends on each path

// On each path and in each mode, a trail and a rod drawn into an 8-bit world
// over a varied background give at every pixel what BlendPixel8 gives with
// the coverage the same path draws into a float world (there Add over
// nothing leaves min(1, sum) in alpha), copying the colour where Normal
// reaches the copy weight.
TEST(RasterBlendPaths, EightBitBlendsEqualThePixelBlend)
{
    const RasterColours colours = MakeColours(0.9f, 0.4f, 0.2f);
    const Trail t = MakeTrail(14.0f, 6.0f, 16, 0.8f, 0.1f, 70.0f, 60.0f);
    CapsuleStrip rod{};
    rod.segment_count = 3;
    rod.opacity = 1.0f;
    rod.max_blur = 100.0f;
    const float xs[4] = {30.0f, 60.5f, 95.0f, 130.2f}, ys[4] = {120.0f, 110.3f, 130.0f, 118.0f};
    for (int j = 0; j < 3; ++j) {
        rod.x0[j] = xs[j], rod.y0[j] = ys[j], rod.x1[j] = xs[j + 1], rod.y1[j] = ys[j + 1];
        rod.radius0[j] = 3.0f + float(j), rod.radius1[j] = 4.0f + float(j);
        rod.blur0[j] = rod.blur1[j] = 1.5f;
    }
    auto draw = [&](const PF_EffectWorld& world, int depth, int mode) {
        RasterPolylineTrail(world, t.x.data(), t.y.data(), t.radius.data(), t.blur.data(), t.weight.data(),
                            t.Segments(), 0.2f, 0.9f, depth, mode, colours);
        RasterCapsuleStrips(world, &rod, 1, 0.1f, 1.0f, depth, mode, colours);
    };
    for (RasterVectorPath path : {RasterVectorPath_Baseline, RasterVectorPath_Avx2}) {
        if (!SetRasterVectorPath(path)) continue;
        for (int mode : {BlendMode_Normal, BlendMode_Add, BlendMode_Screen}) {
            SCOPED_TRACE(testing::Message() << (path == RasterVectorPath_Avx2 ? "AVX2" : "baseline") << " path, mode "
                                            << mode);
            std::mt19937 random{uint32_t(mode)};
            CanvasWorld<PF_Pixel8> w(kSide, kSide);
            for (int py = 0; py < kSide; ++py)
                for (int px = 0; px < kSide; ++px) {
                    const uint32_t v = random();
                    const A_u_char a = A_u_char(v);
                    w.At(px, py) = PF_Pixel8{a, A_u_char((v >> 8) % (a + 1u)), A_u_char((v >> 16) % (a + 1u)),
                                             A_u_char((v >> 24) % (a + 1u))};
                }
            CanvasWorld<PF_Pixel8> before = w;
            // Each shape's coverage alone, as its blend sees it.
            CanvasWorld<PF_PixelFloat> trail(kSide, kSide), capsules(kSide, kSide);
            RasterPolylineTrail(trail.world, t.x.data(), t.y.data(), t.radius.data(), t.blur.data(), t.weight.data(),
                                t.Segments(), 0.2f, 0.9f, 32, BlendMode_Add, colours);
            RasterCapsuleStrips(capsules.world, &rod, 1, 0.1f, 1.0f, 32, BlendMode_Add, colours);
            draw(w.world, 8, mode);
            int wrong = 0;
            for (int py = 0; py < kSide && wrong < 5; ++py) {
                for (int px = 0; px < kSide && wrong < 5; ++px) {
                    PF_Pixel8 expected = before.At(px, py);
                    for (float cover : {trail.At(px, py).alpha, capsules.At(px, py).alpha}) {
                        if (cover == 0.0f) continue;
                        if (mode == BlendMode_Normal && cover >= RasterCopyWeight) {
                            expected = colours.colour8;
                        } else {
                            BlendPixel8(expected, colours.colour8, int(cover * 255.0f + 0.5f), mode);
                        }
                    }
                    const PF_Pixel8 got = w.At(px, py);
                    if (std::memcmp(&got, &expected, sizeof got) == 0) continue;
                    ADD_FAILURE() << "pixel " << px << ", " << py << ": " << int(got.alpha) << " " << int(got.red)
                                  << " " << int(got.green) << " " << int(got.blue) << " for " << int(expected.alpha)
                                  << " " << int(expected.red) << " " << int(expected.green) << " "
                                  << int(expected.blue);
                    ++wrong;
                }
            }
        }
    }
    SetRasterVectorPath(RasterVectorPath_Auto);
}

}  // namespace
