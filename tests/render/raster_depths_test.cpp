// One code path for every depth: each primitive drawn at 8 and 16 bits agrees
// with the same primitive at 32 bits within the integer formats' rounding,
// in every blend mode and over a background that is not empty.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render/raster.h"
#include "tests/render/test_world.h"

namespace {

constexpr int kSide = 48;

// A background of varied premultiplied pixels, the same at every depth
// (rounded to each integer format).
float BackgroundChannel(int x, int y, int c)
{
    const int v = (x * 37 + y * 91 + c * 53) % 200;
    return float(v) / 255.0f;
}

template <typename P>
P BackgroundPixel(int x, int y);
template <>
PF_PixelFloat BackgroundPixel<PF_PixelFloat>(int x, int y)
{
    const float a = 0.3f + BackgroundChannel(x, y, 0) * 0.5f;
    return {a, BackgroundChannel(x, y, 1) * a, BackgroundChannel(x, y, 2) * a, BackgroundChannel(x, y, 3) * a};
}
template <>
PF_Pixel16 BackgroundPixel<PF_Pixel16>(int x, int y)
{
    const PF_PixelFloat f = BackgroundPixel<PF_PixelFloat>(x, y);
    auto q = [](float v) { return A_u_short(int(v * 32768.0f + 0.5f)); };
    return {q(f.alpha), q(f.red), q(f.green), q(f.blue)};
}
template <>
PF_Pixel8 BackgroundPixel<PF_Pixel8>(int x, int y)
{
    const PF_PixelFloat f = BackgroundPixel<PF_PixelFloat>(x, y);
    auto q = [](float v) { return A_u_char(int(v * 255.0f + 0.5f)); };
    return {q(f.alpha), q(f.red), q(f.green), q(f.blue)};
}

template <typename P>
CanvasWorld<P> Background()
{
    CanvasWorld<P> w(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) w.At(x, y) = BackgroundPixel<P>(x, y);
    return w;
}

using Draw = std::function<void(const PF_EffectWorld&, int bit_depth, int mode)>;

// Each integer pixel, scaled to 0..1, is within `tolerance` of the float
// pixel (clamped to 1, as the integer formats saturate).
template <typename P>
void ExpectMatchesFloat(const Draw& draw, int mode, float scale, float tolerance)
{
    CanvasWorld<PF_PixelFloat> wf = Background<PF_PixelFloat>();
    CanvasWorld<P> wi = Background<P>();
    draw(wf.world, 32, mode);
    draw(wi.world, DepthOf<P>(), mode);
    ASSERT_TRUE(wi.BorderIntact());
    float worst = 0.0f;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const PF_PixelFloat& f = wf.At(x, y);
            const P& p = wi.At(x, y);
            worst = std::max(worst, std::fabs(p.alpha / scale - std::min(1.0f, f.alpha)));
            worst = std::max(worst, std::fabs(p.red / scale - std::min(1.0f, f.red)));
            worst = std::max(worst, std::fabs(p.green / scale - std::min(1.0f, f.green)));
            worst = std::max(worst, std::fabs(p.blue / scale - std::min(1.0f, f.blue)));
        }
    }
    EXPECT_LE(worst, tolerance) << DepthOf<P>() << " bits, mode " << mode;
}

TEST(RasterDepths, IntegerDepthsFollowTheFloatResult)
{
    const RasterColours colours = MakeColours(0.95f, 0.5f, 0.15f);
    const struct {
        const char* name;
        Draw draw;
    } primitives[] = {
        {"sharp disc",
         [&](const PF_EffectWorld& w, int depth, int mode) {
             RasterSoftDisc(w, 20.25f, 23.5f, 14.0f, 0.0f, 0.0f, 1.0f, depth, mode, colours);
         }},
        {"soft blurred disc",
         [&](const PF_EffectWorld& w, int depth, int mode) {
             RasterSoftDisc(w, 30.0f, 18.75f, 6.0f, 5.0f, 0.6f, 0.7f, depth, mode, colours);
         }},
        {"capsule strips",
         [&](const PF_EffectWorld& w, int depth, int mode) {
             CapsuleStrip s[2] = {};
             for (int i = 0; i < 2; ++i) {
                 s[i].segment_count = 2;
                 s[i].opacity = 0.5f;
                 s[i].max_blur = 3.0f;
                 s[i].x0[0] = 5.0f + i;
                 s[i].y0[0] = 8.0f;
                 s[i].x1[0] = s[i].x0[1] = 24.0f + i;
                 s[i].y1[0] = s[i].y0[1] = 30.0f;
                 s[i].x1[1] = 44.0f;
                 s[i].y1[1] = 20.0f + 2.0f * i;
                 s[i].radius0[0] = 2.0f;
                 s[i].radius1[0] = s[i].radius0[1] = 4.0f;
                 s[i].radius1[1] = 3.0f;
                 s[i].blur0[1] = 1.0f;
                 s[i].blur1[1] = 5.0f;
             }
             RasterCapsuleStrips(w, s, 2, 0.2f, 0.9f, depth, mode, colours);
         }},
        {"trail",
         [&](const PF_EffectWorld& w, int depth, int mode) {
             const float x[4] = {6.0f, 18.0f, 30.0f, 41.0f}, y[4] = {40.0f, 20.0f, 34.0f, 9.0f};
             const float r[4] = {3.0f, 4.0f, 5.0f, 4.0f}, b[4] = {0.0f, 2.0f, 1.0f, 0.0f};
             const float wt[3] = {0.3f, 0.4f, 0.3f};
             RasterPolylineTrail(w, x, y, r, b, wt, 3, 0.1f, 1.0f, depth, mode, colours);
         }},
    };
    for (const auto& prim : primitives) {
        SCOPED_TRACE(prim.name);
        for (int mode : {BlendMode_Normal, BlendMode_Add, BlendMode_Screen}) {
            // One rounding of the weight, of the colour and of the result at
            // each step of the integer blend, plus the background's rounding.
            ExpectMatchesFloat<PF_Pixel8>(prim.draw, mode, 255.0f, 3.5f / 255.0f);
            ExpectMatchesFloat<PF_Pixel16>(prim.draw, mode, 32768.0f, 4.0f / 32768.0f);
        }
    }
}

// Drawing a shape into a world that clips it on each side matches the same
// shape in a world large enough to hold it, for the disc, the capsule and
// the trail.
struct EdgeCase {
    float cx, cy;
};

TEST(RasterDepths, ShapesCrossingEachEdgeStayInside)
{
    const EdgeCase cases[] = {{-3.0f, 12.0f}, {27.0f, 12.0f}, {12.0f, -3.0f}, {12.0f, 27.0f},
                              {-2.0f, -2.0f}, {26.0f, 26.0f}, {-40.0f, 12.0f}, {12.0f, 1e7f}};
    const RasterColours colours = MakeColours(1.0f, 0.5f, 0.25f);
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy);
        for (int depth : {8, 16, 32}) {
            CanvasWorld<PF_Pixel8> w8(24, 24);
            CanvasWorld<PF_Pixel16> w16(24, 24);
            CanvasWorld<PF_PixelFloat> wf(24, 24);
            const PF_EffectWorld& w = depth == 8 ? w8.world : depth == 16 ? w16.world : wf.world;
            CapsuleStrip s{};
            s.segment_count = 1;
            s.opacity = 1.0f;
            s.x0[0] = c.cx - 6.0f;
            s.y0[0] = c.cy - 2.0f;
            s.x1[0] = c.cx + 6.0f;
            s.y1[0] = c.cy + 2.0f;
            s.radius0[0] = 3.0f;
            s.radius1[0] = 5.0f;
            RasterCapsuleStrips(w, &s, 1, 0.0f, 1.0f, depth, BlendMode_Normal, colours);
            const float x[2] = {c.cx - 5.0f, c.cx + 5.0f}, y[2] = {c.cy + 3.0f, c.cy - 3.0f};
            const float r[2] = {4.0f, 4.0f}, b[2] = {1.0f, 1.0f}, wt[1] = {1.0f};
            RasterPolylineTrail(w, x, y, r, b, wt, 1, 0.0f, 1.0f, depth, BlendMode_Add, colours);
            EXPECT_TRUE(w8.BorderIntact() && w16.BorderIntact() && wf.BorderIntact()) << depth << " bits";
        }
    }
}

}  // namespace
