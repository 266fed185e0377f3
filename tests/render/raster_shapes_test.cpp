// Soft discs, capsule strips and polyline trails: weights, coverage against
// analytic areas, clipping at the world's edges and inside a larger canvas,
// and inputs that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/raster.h"
#include "tests/render/test_world.h"

namespace {

// White makes the colour channels equal 1 at full scale, so the Add tests over white can read the
// red channel directly as background plus weight.
const RasterColours kWhite = MakeColours(1.0f, 1.0f, 1.0f);

// Adds up alpha over the world's own pixels in double, so thousands of small float terms lose
// almost nothing to rounding. Coverage that falls outside the world is not counted, so a shape
// compared with its analytic area must fit entirely inside.
template <typename P>
double AlphaSum(CanvasWorld<P>& w)
{
    double sum = 0.0;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) sum += AlphaOf(w.At(x, y));
    return sum;
}

// ---------------------------------------------------------------------------
// Soft disc

struct DiscWeightCase {
    // One row of the weight table. The expected value is worked out by hand from the energy rule E
    // = r^2 / (mean of the profile over the outer disc's squared radius), with the outer radius
    // lying half a pixel beyond radius + blur.
    float radius;
    float blur;
    float opacity;
    float centre_alpha;  // the shape's weight min(1, E) x opacity
};

TEST(RasterSoftDisc, WeightFollowsTheEnergyRule)
{
    // Opacity scales the weight linearly: the fourth row is half of the third, 0.5 x 0.997506 =
    // 0.498753. For radius 10 without blur the edge runs from 9.5 to 10.5, so the mean square is
    // (90.25 + 110.25) / 2 = 100.25.
    const DiscWeightCase cases[] = {
        {0.2f, 0.0f, 1.0f, 0.08f},        // a 0.5 px footprint at 0.04 / ((0 + 1) / 2)
        {10.0f, 10.0f, 1.0f, 0.771741f},  // 100 / (20.5^2 x 0.30833)
        {10.0f, 0.0f, 1.0f, 0.997506f},   // 100 / ((9.5^2 + 10.5^2) / 2)
        {10.0f, 0.0f, 0.5f, 0.498753f},
        {0.0f, 0.0f, 1.0f, 0.0f},         // no radius, no weight
    };
    for (const DiscWeightCase& c : cases) {
        // The trace names the table row in a failure message, including failures raised inside
        // helper functions called from this scope.
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " blur " << c.blur);
        CanvasWorld<PF_PixelFloat> w(64, 64);
        RasterSoftDisc(w.world, 32.0f, 32.0f, c.radius, c.blur, 0.0f, c.opacity, 32, BlendMode_Add, kWhite);
        // The disc is centred exactly on pixel (32, 32), so the squared distance is 0 and the
        // profile is 1. Added to an empty canvas, the alpha left there is the bare weight.
        EXPECT_NEAR(w.At(32, 32).alpha, c.centre_alpha, 2e-6f);
    }
}

// Radius and blur are the only inputs that vary in the area tests. The disc test and the swept
// trail test both use it, because both expect pi r^2 regardless of blur.
struct AreaCase {
    float radius;
    float blur;
};

// With softness 0 and a weight below 1 the summed coverage of a disc is the
// area of a sharp disc of the same radius, whatever the blur.
template <typename P>
void CheckCoverageArea(const AreaCase& c)
{
    // The world has to hold the widest row of the table: radius 20 with blur 25 reaches 45.5
    // pixels, so around x = 50.3 it spans 4.8 to 95.8 and fits in 100. A larger case needs a
    // larger world, or the sum comes out short.
    CanvasWorld<P> w(100, 100);
    // The centre is deliberately off the pixel grid, so the sum is not helped by the symmetry of a
    // disc centred on a pixel.
    RasterSoftDisc(w.world, 50.3f, 49.6f, c.radius, c.blur, 0.0f, 1.0f, DepthOf<P>(), BlendMode_Add, kWhite);
    const double area = std::numbers::pi * c.radius * c.radius;
    // The tolerance is 1 percent of the area, about 0.28 pixels for radius 3 (area 28.27), and
    // must absorb both pixel sampling and the rounding of the 8-bit depth.
    EXPECT_NEAR(AlphaSum(w), area, 0.01 * area) << DepthOf<P>() << " bits";
}

TEST(RasterSoftDisc, SummedCoverageEqualsTheDiscArea)
{
    // The rows include edges with a sharp rim, edges that leave a core, and blurs as wide as the
    // radius or wider, where no core remains.
    const AreaCase cases[] = {{3.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}, {6.0f, 3.0f}, {4.5f, 1.5f}, {20.0f, 25.0f}};
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " blur " << c.blur);
        CheckCoverageArea<PF_Pixel8>(c);
        CheckCoverageArea<PF_Pixel16>(c);
        CheckCoverageArea<PF_PixelFloat>(c);
    }
}

// A probe at a whole pixel offset, so the distance from the centre is exactly dx and the expected
// profile value can be computed by hand.
struct ProfileCase {
    float softness;
    int dx;             // pixel offset from the centre along x
    float expected;     // weight x f(s)
};

TEST(RasterSoftDisc, EdgeProfileBySoftness)
{
    // The same weight, 0.997506, is expected for softness 0 and softness 1: softness changes the
    // shape of the edge but not the energy weight.
    const float w = 100.0f / 100.25f;  // radius 10, blur 0
    // At distance 10 the position in the band is s0 = 10.25 / 20 = 0.5125, which smoothstep turns
    // into 0.51875. Multiplied by the weight this gives about 0.5174.
    const float s0 = (110.25f - 100.0f) / (110.25f - 90.25f);
    // With softness 1 the inner radius is 0, so at distance 5 s1 = 85.25 / 110.25 = 0.7732. Its
    // square times the weight is about 0.5964.
    const float s1 = (110.25f - 25.0f) / 110.25f;
    const ProfileCase cases[] = {
        {0.0f, 10, w * s0 * s0 * (3.0f - 2.0f * s0)},  // smoothstep between 9.5 and 10.5
        {0.0f, 9, w},                                  // inside the core
        {1.0f, 5, w * s1 * s1},                        // s^2 over the whole radius
        {1.0f, 0, w},
        {0.0f, 11, 0.0f},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "softness " << c.softness << " dx " << c.dx);
        CanvasWorld<PF_PixelFloat> wf(48, 48);
        RasterSoftDisc(wf.world, 20.0f, 20.0f, 10.0f, 0.0f, c.softness, 1.0f, 32, BlendMode_Add, kWhite);
        EXPECT_NEAR(wf.At(20 + c.dx, 20).alpha, c.expected, 2e-6f);
    }
}

TEST(RasterSoftDisc, PixelOnTheOuterRadiusGetsNothing)
{
    CanvasWorld<PF_PixelFloat> w(24, 24);
    RasterSoftDisc(w.world, 10.0f, 10.0f, 2.5f, 0.0f, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);  // outer radius 3
    // Both probes are exactly 3 pixels from the centre, one along each axis, so the outer bound
    // must be exclusive. An inclusive test at the rim would still be harmless to the area but
    // would touch more pixels.
    EXPECT_EQ(w.At(13, 10).alpha, 0.0f);
    EXPECT_EQ(w.At(10, 7).alpha, 0.0f);
    // Distance 2 equals the inner radius 2.5 - 0.5, so this pixel has the full weight and shows
    // that the disc was drawn at all.
    EXPECT_GT(w.At(12, 10).alpha, 0.0f);
}

// Compares raw bytes with the prepared colour for that depth, so alpha is covered as well and no
// rounding is tolerated. An ordinary blend at weight 0.99902 would leave the float colour slightly
// short of the target.
template <typename P>
void CheckNormalCoreCopies(const P& colour, const RasterColours& colours)
{
    CanvasWorld<P> w(64, 64);
    // Radius 16: E = 256 / 256.25 is above the copy weight.
    RasterSoftDisc(w.world, 32.0f, 32.0f, 16.0f, 0.0f, 0.0f, 1.0f, DepthOf<P>(), BlendMode_Normal, colours);
    // The probes stay within 12 pixels of the centre, well inside the core radius of 15.5, so the
    // soft edge cannot affect them.
    for (int x = 20; x <= 44; ++x) EXPECT_EQ(std::memcmp(&w.At(x, 32), &colour, sizeof(P)), 0) << x;
}

TEST(RasterSoftDisc, NormalCoreIsTheExactColourAtEveryDepth)
{
    const RasterColours colours = MakeColours(0.9f, 0.35f, 0.1f);
    CheckNormalCoreCopies(colours.colour8, colours);
    CheckNormalCoreCopies(colours.colour16, colours);
    CheckNormalCoreCopies(colours.colour_f, colours);
}

TEST(RasterSoftDisc, AddOverWhiteSaturatesOnlyIntegerDepths)
{
    CanvasWorld<PF_Pixel8> w8(32, 32, PF_Pixel8{255, 255, 255, 255});
    // Full scale at 16 bits is 32768 in this pixel format, not 65535, so a sum that merely fits in
    // the integer type would still be too large.
    CanvasWorld<PF_Pixel16> w16(32, 32, PF_Pixel16{32768, 32768, 32768, 32768});
    CanvasWorld<PF_PixelFloat> wf(32, 32, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
    RasterSoftDisc(w8.world, 16.0f, 16.0f, 8.0f, 0.0f, 0.0f, 1.0f, 8, BlendMode_Add, kWhite);
    RasterSoftDisc(w16.world, 16.0f, 16.0f, 8.0f, 0.0f, 0.0f, 1.0f, 16, BlendMode_Add, kWhite);
    RasterSoftDisc(wf.world, 16.0f, 16.0f, 8.0f, 0.0f, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    EXPECT_EQ(w8.At(16, 16).red, 255);
    EXPECT_EQ(w16.At(16, 16).red, 32768);
    // The weight here is 64 / 64.25 = 0.996, so float red becomes about 1.996. Clamping it to 1
    // would lose the over-range values that the float depth can hold.
    EXPECT_GT(wf.At(16, 16).red, 1.9f);
}

// ---------------------------------------------------------------------------
// Clipping

struct ClipCase {
    float cx, cy, radius;
    bool draws;
};

// The world is 40 x 40 and the test adds blur 2, so a disc reaches radius + 2.5. Centre -5 with
// radius 8 reaches x = 5.5 and draws, while centre -20 reaches only -9.5 and does not. The 1e30
// row must still cover the world even though its square, 1e60, overflows float.
const ClipCase kClipCases[] = {
    {-5.0f, 20.0f, 8.0f, true},  {45.0f, 20.0f, 8.0f, true},  {20.0f, -5.0f, 8.0f, true},
    {20.0f, 45.0f, 8.0f, true},  {0.0f, 0.0f, 6.0f, true},    {40.0f, 40.0f, 6.0f, true},
    {-0.3f, 39.7f, 3.0f, true},  {-20.0f, 20.0f, 8.0f, false}, {20.0f, 60.0f, 8.0f, false},
    {20.0f, 20.0f, 1e6f, true},  {-3e5f, -3e5f, 1e6f, true},  {20.0f, 20.0f, 1e30f, true},
};

// Checks two things at one depth: nothing outside the world is written, and the disc leaves a mark
// exactly when the table says it should. The second part catches clipping that rejects a shape
// which still overlaps an edge.
template <typename P>
void CheckDiscClipping(const ClipCase& c)
{
    CanvasWorld<P> w(40, 40);
    RasterSoftDisc(w.world, c.cx, c.cy, c.radius, 2.0f, 0.0f, 1.0f, DepthOf<P>(), BlendMode_Normal, kWhite);
    EXPECT_TRUE(w.BorderIntact()) << DepthOf<P>() << " bits";
    EXPECT_EQ(w.ChangedPixels(P{}) > 0, c.draws) << DepthOf<P>() << " bits";
}

TEST(RasterSoftDisc, ClipsAtEveryWorldEdge)
{
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.cx << ", " << c.cy << " radius " << c.radius);
        CheckDiscClipping<PF_Pixel8>(c);
        CheckDiscClipping<PF_Pixel16>(c);
        CheckDiscClipping<PF_PixelFloat>(c);
    }
}

// A world that is a window of a larger picture (its origin inside it, rows
// longer than its width) gets exactly the pixels the larger picture gets in
// that window, and nothing around it is touched.
template <typename P>
void CheckWindowMatchesFullPicture(auto draw)
{
    // The window covers columns 20 to 43 and rows 16 to 35 of the 64 x 64 picture. The shapes
    // drawn below extend past it, so clipping at its edges is exercised.
    const int ox = 20, oy = 16, ww = 24, wh = 20;
    CanvasWorld<P> full(64, 64);
    draw(full.world, 0.0f, 0.0f);

    CanvasWorld<P> host(64, 64);
    // Copying the host's world keeps its rowbytes, so the window's rows are 24 pixels wide but
    // still step by the host's full row. Code that derived the step from the width would write to
    // the wrong rows.
    PF_EffectWorld window = host.world;
    window.data = &host.At(ox, oy);
    window.width = ww;
    window.height = wh;
    window.origin_x = ox;
    window.origin_y = oy;
    // The callback subtracts the origin from its coordinates, because the rasteriser takes
    // positions relative to the world's first pixel. For the full picture the origin is 0, 0.
    draw(window, float(window.origin_x), float(window.origin_y));

    EXPECT_TRUE(host.BorderIntact());
    const P empty{};
    int drawn = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= ox && x < ox + ww && y >= oy && y < oy + wh;
            // Pixels outside the window are expected to stay empty, so a single comparison over
            // the host checks both the picture and the absence of spill.
            const P expected = inside ? full.At(x, y) : P{};
            ASSERT_EQ(std::memcmp(&host.At(x, y), &expected, sizeof(P)), 0) << x << ", " << y << " at " << DepthOf<P>() << " bits";
            // Counting non-empty pixels keeps the test from passing when both pictures are blank.
            if (inside && std::memcmp(&expected, &empty, sizeof(P)) != 0) ++drawn;
        }
    }
    EXPECT_GT(drawn, 0);
}

TEST(RasterPrimitives, OutputOriginWindowMatchesTheFullPicture)
{
    // The outer lambda fixes the depth and returns the drawing callback. The inner one captures
    // depth by value because it outlives the call that made it.
    auto disc = [](int depth) {
        return [depth](const PF_EffectWorld& w, float ox, float oy) {
            // The coordinates are multiples of 1/8, so subtracting the origin is exact in float
            // (30.375 - 20 = 10.375). With inexact values the byte comparison could fail through
            // rounding alone.
            RasterSoftDisc(w, 30.375f - ox, 28.75f - oy, 12.0f, 3.0f, 0.2f, 0.9f, depth, BlendMode_Normal, kWhite);
        };
    };
    CheckWindowMatchesFullPicture<PF_Pixel8>(disc(8));
    CheckWindowMatchesFullPicture<PF_Pixel16>(disc(16));
    CheckWindowMatchesFullPicture<PF_PixelFloat>(disc(32));

    auto capsule = [](int depth) {
        return [depth](const PF_EffectWorld& w, float ox, float oy) {
            CapsuleStrip s{};
            s.segment_count = 1;
            s.opacity = 1.0f;
            s.x0[0] = 10.0f - ox;
            s.y0[0] = 12.0f - oy;
            s.x1[0] = 50.0f - ox;
            s.y1[0] = 40.0f - oy;
            s.radius0[0] = 3.0f;
            s.radius1[0] = 6.0f;
            RasterCapsuleStrips(w, &s, 1, 0.0f, 1.0f, depth, BlendMode_Screen, kWhite);
        };
    };
    CheckWindowMatchesFullPicture<PF_Pixel16>(capsule(16));

    auto trail = [](int depth) {
        return [depth](const PF_EffectWorld& w, float ox, float oy) {
            const float x[3] = {8.0f - ox, 30.0f - ox, 52.0f - ox};
            const float y[3] = {40.0f - oy, 20.0f - oy, 30.0f - oy};
            const float r[3] = {4.0f, 5.0f, 3.0f};
            const float b[3] = {0.0f, 1.0f, 2.0f};
            // There is one weight per segment and one more point than segments: two segments take
            // three entries of x, y, radius and blur. The weights are shares of the shutter and
            // add up to 1 here.
            const float wt[2] = {0.5f, 0.5f};
            RasterPolylineTrail(w, x, y, r, b, wt, 2, 0.0f, 1.0f, depth, BlendMode_Add, kWhite);
        };
    };
    CheckWindowMatchesFullPicture<PF_Pixel8>(trail(8));
    CheckWindowMatchesFullPicture<PF_PixelFloat>(trail(32));
}

// ---------------------------------------------------------------------------
// Inputs that are not numbers never write outside the world.

TEST(RasterPrimitives, NonFiniteInputsNeverWriteOutOfBounds)
{
    const float nan = NAN, inf = INFINITY;
    struct DiscInput {
        float cx, cy, radius, blur, softness, opacity;
    };
    // Apart from the last two rows, each has at least one NaN or infinite field. The last row is
    // finite, but 3e38 + 3e38 exceeds the float maximum, so the reach becomes infinite during the
    // calculation.
    const DiscInput discs[] = {
        {nan, 10.0f, 5.0f, 0.0f, 0.0f, 1.0f}, {10.0f, nan, 5.0f, 0.0f, 0.0f, 1.0f},
        {10.0f, 10.0f, nan, 0.0f, 0.0f, 1.0f}, {10.0f, 10.0f, 5.0f, nan, 0.0f, 1.0f},
        {10.0f, 10.0f, 5.0f, 0.0f, nan, 1.0f}, {10.0f, 10.0f, 5.0f, 0.0f, 0.0f, nan},
        {inf, 10.0f, 5.0f, 0.0f, 0.0f, 1.0f}, {-inf, -inf, inf, inf, inf, inf},
        {10.0f, 10.0f, inf, 0.0f, 0.0f, 1.0f}, {10.0f, 10.0f, 5.0f, -inf, 0.0f, 1.0f},
        {10.0f, 10.0f, -5.0f, -3.0f, -1.0f, 1.0f}, {3e38f, -3e38f, 3e38f, 3e38f, 0.0f, 1.0f},
    };
    for (const DiscInput& d : discs) {
        for (int depth : {8, 16, 32}) {
            CanvasWorld<PF_PixelFloat> wf(20, 20);
            CanvasWorld<PF_Pixel16> w16(20, 20);
            CanvasWorld<PF_Pixel8> w8(20, 20);
            const PF_EffectWorld& world = depth == 8 ? w8.world : depth == 16 ? w16.world : wf.world;
            RasterSoftDisc(world, d.cx, d.cy, d.radius, d.blur, d.softness, d.opacity, depth, BlendMode_Add, kWhite);
            // Only the bounds are checked, not the picture, so drawing nothing and drawing
            // something are both accepted. The two worlds that were not drawn to are checked as
            // well.
            EXPECT_TRUE(wf.BorderIntact() && w16.BorderIntact() && w8.BorderIntact())
                << "disc " << d.cx << " " << d.cy << " " << d.radius << " " << d.blur;
        }
    }

    const float bad[] = {nan, inf, -inf, 3e38f, -3e38f};
    for (float v : bad) {
        for (int field = 0; field < 6; ++field) {
            // The strip is rebuilt for each field, so exactly one value in it is bad and a failure
            // can be tied to that field.
            CapsuleStrip s{};
            s.segment_count = 2;
            s.opacity = 1.0f;
            s.max_blur = 4.0f;
            for (int j = 0; j < 2; ++j) {
                s.x0[j] = 5.0f + j;
                s.y0[j] = 5.0f;
                s.x1[j] = 15.0f;
                s.y1[j] = 12.0f + j;
                s.radius0[j] = 2.0f;
                s.radius1[j] = 3.0f;
                s.blur0[j] = 1.0f;
                s.blur1[j] = 2.0f;
            }
            // The pointers pick fields from both segments and both ends, plus the two values
            // shared by the whole strip, so the bad value enters the bounds by different routes.
            float* fields[6] = {&s.x0[1], &s.y1[0], &s.radius1[1], &s.blur0[0], &s.max_blur, &s.opacity};
            *fields[field] = v;
            CanvasWorld<PF_Pixel8> w(20, 20);
            RasterCapsuleStrips(w.world, &s, 1, 0.0f, 1.0f, 8, BlendMode_Normal, kWhite);
            EXPECT_TRUE(w.BorderIntact()) << "capsule field " << field << " value " << v;
            CanvasWorld<PF_PixelFloat> wf(20, 20);
            // The second call keeps the bad field and also passes the value as softness and
            // opacity, which covers the arguments that are not stored in the strip.
            RasterCapsuleStrips(wf.world, &s, 1, v, v, 32, BlendMode_Normal, kWhite);
            EXPECT_TRUE(wf.BorderIntact()) << "capsule softness/opacity " << v;
        }
        for (int field = 0; field < 5; ++field) {
            float x[3] = {2.0f, 10.0f, 18.0f};
            float y[3] = {2.0f, 12.0f, 5.0f};
            float r[3] = {2.0f, 3.0f, 2.0f};
            float b[3] = {0.0f, 1.0f, 2.0f};
            float wt[2] = {0.5f, 0.5f};
            // Point 1 belongs to both segments, so a bad x[1] or b[1] affects the two of them. The
            // others reach one segment each.
            float* fields[5] = {&x[1], &y[2], &r[0], &b[1], &wt[0]};
            *fields[field] = v;
            CanvasWorld<PF_Pixel16> w(20, 20);
            RasterPolylineTrail(w.world, x, y, r, b, wt, 2, 0.0f, 1.0f, 16, BlendMode_Screen, kWhite);
            EXPECT_TRUE(w.BorderIntact()) << "trail field " << field << " value " << v;
        }
    }
}

TEST(RasterPrimitives, UnusableWorldsAndDepthsDrawNothing)
{
    CanvasWorld<PF_Pixel8> w(16, 16);
    // The copy shares its pixels with w, so anything drawn through it would show up in the checks
    // on w at the end. A row of 16 8-bit pixels needs 64 bytes.
    PF_EffectWorld short_rows = w.world;
    short_rows.rowbytes = 8;  // shorter than a row of 16 pixels
    RasterSoftDisc(short_rows, 8.0f, 8.0f, 4.0f, 0.0f, 0.0f, 1.0f, 8, BlendMode_Normal, kWhite);
    // The world itself is valid here and only the depth is wrong: 24 is not one of the supported
    // 8, 16 and 32.
    RasterSoftDisc(w.world, 8.0f, 8.0f, 4.0f, 0.0f, 0.0f, 1.0f, 24, BlendMode_Normal, kWhite);
    PF_EffectWorld no_pixels = w.world;
    no_pixels.data = nullptr;
    RasterSoftDisc(no_pixels, 8.0f, 8.0f, 4.0f, 0.0f, 0.0f, 1.0f, 8, BlendMode_Normal, kWhite);
    EXPECT_EQ(w.ChangedPixels(PF_Pixel8{}), 0);
    EXPECT_TRUE(w.BorderIntact());
}

// ---------------------------------------------------------------------------
// Capsule strips

CapsuleStrip OneSegmentStrip(float x0, float y0, float x1, float y1, float r0, float r1, float opacity)
{
    // Value initialisation zeroes the blurs and max_blur, so the strip is sharp unless the caller
    // sets them. To get a blur, a test must set max_blur as well as the end blurs.
    CapsuleStrip s{};
    s.segment_count = 1;
    s.opacity = opacity;
    s.x0[0] = x0;
    s.y0[0] = y0;
    s.x1[0] = x1;
    s.y1[0] = y1;
    s.radius0[0] = r0;
    s.radius1[0] = r1;
    return s;
}

// A capsule of one radius is a stadium: across its length and around its
// ends it has the profile of a disc of that radius.
TEST(RasterCapsuleStrips, StadiumHasTheDiscProfile)
{
    CanvasWorld<PF_PixelFloat> capsule(80, 60);
    const CapsuleStrip s = OneSegmentStrip(20.0f, 30.0f, 50.0f, 30.0f, 5.0f, 5.0f, 1.0f);
    RasterCapsuleStrips(capsule.world, &s, 1, 0.3f, 1.0f, 32, BlendMode_Add, kWhite);
    CanvasWorld<PF_PixelFloat> disc(80, 60);
    RasterSoftDisc(disc.world, 20.0f, 30.0f, 5.0f, 0.0f, 0.3f, 1.0f, 32, BlendMode_Add, kWhite);
    // Offsets up to 7 go past the outer radius of 5.5, so the empty pixels beyond the rim are
    // compared too.
    for (int d = -7; d <= 7; ++d) {
        EXPECT_NEAR(capsule.At(35, 30 + d).alpha, disc.At(20, 30 + d).alpha, 1e-6f) << "across, " << d;
        EXPECT_NEAR(capsule.At(14 + d, 30).alpha, disc.At(14 + d, 30).alpha, 1e-6f) << "start cap, " << d;
    }
    // The weight is 25 / 25.25 = 0.990, so a value above 0.98 two pixels off the axis shows a
    // filled body, which two equally empty pictures would not have.
    EXPECT_GT(capsule.At(35, 32).alpha, 0.98f);
}

TEST(RasterCapsuleStrips, SegmentsOfOneStripTakeTheLargestStripsAdd)
{
    // Opacity 0.25 leaves room for doubling: the peak is 0.246 for one strip and 0.492 for two,
    // well below any clamp at 1.
    CapsuleStrip once = OneSegmentStrip(10.0f, 10.0f, 30.0f, 20.0f, 4.0f, 4.0f, 0.25f);
    CapsuleStrip twice = once;
    twice.segment_count = 2;
    twice.x0[1] = 10.0f;
    twice.y0[1] = 10.0f;
    // The second segment repeats the first exactly. If segments within a strip were added instead
    // of taking the maximum, b would be twice a.
    twice.x1[1] = 30.0f;
    twice.y1[1] = 20.0f;
    twice.radius0[1] = twice.radius1[1] = 4.0f;

    CanvasWorld<PF_PixelFloat> a(40, 30), b(40, 30), c(40, 30);
    RasterCapsuleStrips(a.world, &once, 1, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    RasterCapsuleStrips(b.world, &twice, 1, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    const CapsuleStrip pair[2] = {once, once};
    RasterCapsuleStrips(c.world, pair, 2, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_FLOAT_EQ(b.At(x, y).alpha, a.At(x, y).alpha) << x << ", " << y;
            // Very faint coverage is left out of the doubling check, since 0.002 is the level
            // below which these tests treat a shape as not drawn.
            if (a.At(x, y).alpha >= 0.002f) {
                ASSERT_NEAR(c.At(x, y).alpha, 2.0f * a.At(x, y).alpha, 1e-6f);
            }
        }
    }
    // Pixel (20, 15) is the midpoint of the segment, so it lies on the axis and carries the full
    // weight 0.25 x 16 / 16.25 = 0.24615.
    EXPECT_NEAR(a.At(20, 15).alpha, 0.25f * 16.0f / 16.25f, 1e-6f);
}

// With different radii each end is a full disc of its own radius.
TEST(RasterCapsuleStrips, TaperedEndsAreFullDiscs)
{
    CanvasWorld<PF_PixelFloat> capsule(80, 60);
    const CapsuleStrip s = OneSegmentStrip(20.0f, 30.0f, 50.0f, 30.0f, 2.0f, 8.0f, 1.0f);
    RasterCapsuleStrips(capsule.world, &s, 1, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    CanvasWorld<PF_PixelFloat> end_disc(80, 60);
    RasterSoftDisc(end_disc.world, 50.0f, 30.0f, 8.0f, 0.0f, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    // Around the wide end, on the side toward the start, the end disc
    // reaches further than the interpolated radius.
    for (int d = 0; d <= 9; ++d) {
        EXPECT_NEAR(capsule.At(50 + d, 30).alpha, end_disc.At(50 + d, 30).alpha, 1e-6f) << d;
        // Only a lower bound holds here, because the body may cover more than the end disc. On the
        // axis at x = 44 a radius interpolated to 2 + 6 x 24 / 30 = 6.8 would weigh 46.24 / 46.49
        // = 0.9946, less than the end disc's 64 / 64.25 = 0.9961, so the end disc has to take part
        // in the maximum.
        EXPECT_GE(capsule.At(44, 30 + d).alpha + 1e-6f, end_disc.At(44, 30 + d).alpha) << d;
    }
    EXPECT_EQ(capsule.At(16, 30).alpha, 0.0f);  // beyond the narrow end's outer radius 2.5 + 1
}

TEST(RasterCapsuleStrips, BlurIsCappedByTheStripsMaximum)
{
    CapsuleStrip capped = OneSegmentStrip(10.0f, 15.0f, 30.0f, 15.0f, 3.0f, 3.0f, 1.0f);
    capped.blur0[0] = capped.blur1[0] = 10.0f;
    // The cap of 0 overrides the end blurs of 10, so the result must match the strip that has no
    // blur at all.
    capped.max_blur = 0.0f;
    const CapsuleStrip sharp = OneSegmentStrip(10.0f, 15.0f, 30.0f, 15.0f, 3.0f, 3.0f, 1.0f);
    CanvasWorld<PF_Pixel16> a(40, 30), b(40, 30);
    RasterCapsuleStrips(a.world, &capped, 1, 0.0f, 1.0f, 16, BlendMode_Normal, kWhite);
    RasterCapsuleStrips(b.world, &sharp, 1, 0.0f, 1.0f, 16, BlendMode_Normal, kWhite);
    // The comparison takes in the whole canvas, border included, and the next check makes sure the
    // two are not simply both blank.
    EXPECT_EQ(std::memcmp(a.canvas.data(), b.canvas.data(), a.canvas.size() * sizeof(PF_Pixel16)), 0);
    EXPECT_GT(a.ChangedPixels(PF_Pixel16{}), 0);
}

// Along a segment the blur is interpolated between the ends and then capped:
// halfway along blurs 0 and 10 under a cap of 5 give 5, not 2.5.
TEST(RasterCapsuleStrips, BlurIsInterpolatedBeforeTheCap)
{
    CapsuleStrip ramp = OneSegmentStrip(5.0f, 20.0f, 85.0f, 20.0f, 3.0f, 3.0f, 1.0f);
    ramp.blur0[0] = 0.0f;
    ramp.blur1[0] = 10.0f;
    ramp.max_blur = 5.0f;
    CapsuleStrip flat = OneSegmentStrip(5.0f, 20.0f, 85.0f, 20.0f, 3.0f, 3.0f, 1.0f);
    flat.blur0[0] = flat.blur1[0] = 5.0f;
    flat.max_blur = 5.0f;
    CanvasWorld<PF_PixelFloat> a(90, 40), b(90, 40);
    RasterCapsuleStrips(a.world, &ramp, 1, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    RasterCapsuleStrips(b.world, &flat, 1, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    for (int d = -9; d <= 9; ++d) EXPECT_NEAR(a.At(45, 20 + d).alpha, b.At(45, 20 + d).alpha, 1e-6f) << d;
    // Pixel (45, 28) is 8 from the axis. If the ends were capped first, the blur there would be
    // 2.5 and the reach only 3 + 2.5 + 0.5 = 6, leaving this pixel empty.
    EXPECT_GT(a.At(45, 28).alpha, 0.0f);  // reaches 3 + 5 + 0.5 from the axis
}

TEST(RasterCapsuleStrips, FaintOrEmptyStripsDrawNothing)
{
    CanvasWorld<PF_Pixel8> w(40, 30);
    // The three strips fail for different reasons: opacity too faint, no segments despite full
    // opacity and valid coordinates, and negative opacity.
    CapsuleStrip strips[3] = {OneSegmentStrip(10.0f, 15.0f, 30.0f, 15.0f, 3.0f, 3.0f, 0.001f),
                              OneSegmentStrip(10.0f, 15.0f, 30.0f, 15.0f, 3.0f, 3.0f, 1.0f),
                              OneSegmentStrip(10.0f, 15.0f, 30.0f, 15.0f, 3.0f, 3.0f, -1.0f)};
    strips[1].segment_count = 0;
    RasterCapsuleStrips(w.world, strips, 3, 0.0f, 1.0f, 8, BlendMode_Add, kWhite);
    EXPECT_EQ(w.ChangedPixels(PF_Pixel8{}), 0);
}

// ---------------------------------------------------------------------------
// Polyline trail

// The profile of a disc (outer radius R, inner radius ri, edge c2, c3) at
// squared distance d2: 1 inside, f(s) in the band, 0 outside.
float DiscProfile(float d2, float outer, float inner, float c2, float c3)
{
    // The outer test comes first, so a pixel exactly on the rim gets 0. Past both tests d2 lies
    // strictly between the two squares, which keeps the divisor below positive.
    if (d2 >= outer * outer) return 0.0f;
    if (d2 <= inner * inner) return 1.0f;
    // s runs from 0 at the rim to 1 at the core and is linear in squared distance, so no square
    // root is needed. With smoothstep coefficients c2 = 3 and c3 = -2, s = 0.5 gives 0.25 x 2 =
    // 0.5.
    const float s = (outer * outer - d2) / (outer * outer - inner * inner);
    return s * s * (c2 + c3 * s);
}

TEST(RasterPolylineTrail, ShortSegmentIsADiscAtItsStart)
{
    // The segment is 0.0005 pixels long, so a formula that divides by its length would be badly
    // conditioned. The result must agree with a still disc at each pixel of the world.
    const float x[2] = {20.0f, 20.0005f}, y[2] = {18.0f, 18.0f}, r[2] = {6.0f, 6.0f}, b[2] = {2.0f, 2.0f};
    const float wt[1] = {1.0f};
    CanvasWorld<PF_PixelFloat> trail(40, 40), disc(40, 40);
    RasterPolylineTrail(trail.world, x, y, r, b, wt, 1, 0.25f, 0.5f, 32, BlendMode_Add, kWhite);
    RasterSoftDisc(disc.world, 20.0f, 18.0f, 6.0f, 2.0f, 0.25f, 0.5f, 32, BlendMode_Add, kWhite);
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px) ASSERT_NEAR(trail.At(px, py).alpha, disc.At(px, py).alpha, 1e-6f);
}

// A disc swept over the shutter keeps the energy of the still disc.
TEST(RasterPolylineTrail, SweptDiscKeepsTheDiscArea)
{
    const AreaCase cases[] = {{4.0f, 0.0f}, {4.0f, 2.0f}, {7.0f, 5.0f}};
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " blur " << c.blur);
        const float x[4] = {20.0f, 35.5f, 52.0f, 70.3f}, y[4] = {30.0f, 42.0f, 38.0f, 50.0f};
        // Radius and blur are constant along the path, because the area of the swept shape can
        // only be compared with a single disc when the disc does not change.
        const float r[4] = {c.radius, c.radius, c.radius, c.radius};
        const float b[4] = {c.blur, c.blur, c.blur, c.blur};
        // The three shares add up to 1, so the segments together carry the energy of one disc even
        // though their lengths differ.
        const float wt[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
        CanvasWorld<PF_PixelFloat> w(100, 80);
        RasterPolylineTrail(w.world, x, y, r, b, wt, 3, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
        const double area = std::numbers::pi * c.radius * c.radius;
        EXPECT_NEAR(AlphaSum(w), area, 0.015 * area);
    }
}

// A trail of one segment from (x0, y0) to (x1, y1) holding share `weight` of
// the shutter, drawn with Add into a float world, and the coverage it should
// give: K / len x the integral of the disc's profile along the segment, by
// trapezoids.
struct OneSegmentTrail {
    float radius, blur, softness;
    float x0, y0, x1, y1;
    float weight;

    void Draw(const PF_EffectWorld& world) const
    {
        const float x[2] = {x0, x1}, y[2] = {y0, y1};
        const float r[2] = {radius, radius}, b[2] = {blur, blur};
        // A single segment needs a single weight, so the address of the member serves as the
        // weight array.
        RasterPolylineTrail(world, x, y, r, b, &weight, 1, softness, 1.0f, 32, BlendMode_Add, kWhite);
    }

    double Expected(int px, int py, int steps) const
    {
        // The shape constants come from the raster helpers, so an error in them would shift the
        // expectation too. This method checks the integral along the path;
        // WeightFollowsTheEnergyRule checks the energy against hand-worked numbers.
        const EdgeCoefficients e = SpriteShapeCoefficients(radius, blur, softness);
        const float outer = radius + blur + 0.5f;
        const float inner = SoftEdgeInnerRadius(radius, blur, softness);
        double sum = 0.0;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const double cx = x0 + (x1 - x0) * t, cy = y0 + (y1 - y0) * t;
            const double d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
            // The trapezoid rule gives the two end samples half weight, so the weights add up to
            // steps and sum / steps is the mean profile along the segment.
            sum += ((i == 0 || i == steps) ? 0.5 : 1.0) * DiscProfile(float(d2), outer, inner, e.c2, e.c3);
        }
        // The segment length cancels out, so the expectation stays well defined even for the 0.003
        // pixel segment among the slow discs.
        return double(weight) * ShapeEnergy(radius, blur, e.k) * (sum / steps);  // (K / len) x (len x mean)
    }

    // Checks the drawn pixel against the expected coverage; true when it is covered.
    bool Check(CanvasWorld<PF_PixelFloat>& w, int px, int py, int steps, double tolerance) const
    {
        const double expected = Expected(px, py, steps);
        const double got = w.At(px, py).alpha;
        // Below 0.002 the pixel must be exactly 0 rather than merely close to it, and it does not
        // count as covered.
        if (expected < 0.002) {
            EXPECT_EQ(got, 0.0) << px << ", " << py;
            return false;
        }
        // Coverage is limited to 1, so the expected value gets the same limit before comparison.
        // EXPECT is used because the ASSERT macros can only return from a void function.
        EXPECT_NEAR(got, std::min(1.0, expected), tolerance) << px << ", " << py;
        return true;
    }
};

// The closed form equals a numeric integral of the disc's profile along a
// long segment, at probes along it, at its ends and beside it.
TEST(RasterPolylineTrail, ClosedFormMatchesNumericIntegral)
{
    // The segment is about 31 pixels long, several times each radius. The four rows vary core size
    // and softness, from a sharp rim to softness 1.
    const OneSegmentTrail cases[] = {{5.0f, 0.0f, 0.0f, 12.0f, 20.0f, 41.0f, 31.0f, 0.6f},
                                     {5.0f, 3.0f, 0.5f, 12.0f, 20.0f, 41.0f, 31.0f, 0.6f},
                                     {3.0f, 8.0f, 0.0f, 12.0f, 20.0f, 41.0f, 31.0f, 0.6f},
                                     {8.0f, 1.0f, 1.0f, 12.0f, 20.0f, 41.0f, 31.0f, 0.6f}};
    for (const OneSegmentTrail& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " blur " << c.blur << " soft " << c.softness);
        CanvasWorld<PF_PixelFloat> w(56, 48);
        c.Draw(w.world);
        const int probes[][2] = {{12, 20}, {20, 24}, {27, 25}, {41, 31}, {44, 33}, {30, 21}, {25, 30}, {9, 17}};
        // With 20000 steps the samples lie about 0.0016 pixels apart, so the numeric error stays
        // small next to the 2e-4 tolerance even across a sharp edge one pixel wide.
        for (const auto& p : probes) c.Check(w, p[0], p[1], 20000, 2e-4);
    }
}

// A slow disc (a segment much shorter than its radius, as under depth of
// field) equals the numeric integral at every pixel: inside the core at both
// ends, in the soft edge, with the core reached by one end only, past the
// chord at one end, and around a disc without a core.
TEST(RasterPolylineTrail, SlowDiscMatchesNumericIntegralEverywhere)
{
    // The segment lengths are about 0.94, 2, 5 and 0.003 pixels, each shorter than the radius of
    // its disc.
    const OneSegmentTrail cases[] = {
        {10.0f, 1.0f, 0.0f, 23.3f, 22.7f, 24.1f, 23.2f, 0.7f},   // wide core, thin edge
        {4.0f, 10.0f, 0.0f, 23.0f, 24.0f, 24.6f, 25.2f, 0.7f},   // no core
        {12.0f, 3.0f, 0.5f, 21.0f, 21.5f, 25.0f, 24.5f, 0.7f},   // small core, long for its core
        {6.0f, 2.0f, 1.0f, 24.0f, 24.0f, 24.0f, 24.003f, 0.7f},  // softness 1: no core, a tiny step
    };
    for (const OneSegmentTrail& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " blur " << c.blur << " soft " << c.softness);
        CanvasWorld<PF_PixelFloat> w(48, 48);
        c.Draw(w.world);
        int covered = 0;
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 48; ++px) covered += c.Check(w, px, py, 2000, 1e-4) ? 1 : 0;
        // Pixels expected to be empty also pass, so this count makes sure that a real area was
        // compared. The smallest disc here has an outer radius of 8.5, roughly 227 pixels.
        EXPECT_GT(covered, 100);
    }
}

TEST(RasterPolylineTrail, SegmentsWithoutWeightAreSkipped)
{
    const float x[3] = {5.0f, 20.0f, 35.0f}, y[3] = {10.0f, 10.0f, 10.0f};
    const float r[3] = {3.0f, 3.0f, 3.0f}, b[3] = {0.0f, 0.0f, 0.0f};
    const float wt[2] = {0.0f, 1.0f};
    CanvasWorld<PF_PixelFloat> w(40, 20);
    RasterPolylineTrail(w.world, x, y, r, b, wt, 2, 0.0f, 1.0f, 32, BlendMode_Add, kWhite);
    // Pixel (8, 10) lies on the axis of the weightless first segment and 12 pixels from the start
    // of the second, far beyond its reach of 3.5, so any alpha here would come from the skipped
    // segment.
    EXPECT_EQ(w.At(8, 10).alpha, 0.0f);
    EXPECT_GT(w.At(28, 10).alpha, 0.0f);
}

}  // namespace
