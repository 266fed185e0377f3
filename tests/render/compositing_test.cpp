// The whole-world passes that frame the particle drawing: clearing, turning
// premultiplied colour into straight colour, flattening over black, the
// input copy and the pre-render rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/compositing.h"
#include "render/raster.h"
#include "test_world.h"

namespace {

// Runs a pass over a one-row world holding one case per pixel, so that a
// wrong pixel names its case.
template <typename P, size_t N, typename Pass>
void RunRow(const P (&in)[N], const P (&expected)[N], int32_t depth, Pass pass)
{
    CanvasWorld<P> w(static_cast<int>(N), 1);
    for (size_t i = 0; i < N; ++i) w.At(int(i), 0) = in[i];
    pass(&w.world, depth);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.At(int(i), 0).alpha, expected[i].alpha);
        EXPECT_EQ(w.At(int(i), 0).red, expected[i].red);
        EXPECT_EQ(w.At(int(i), 0).green, expected[i].green);
        EXPECT_EQ(w.At(int(i), 0).blue, expected[i].blue);
    }
    EXPECT_TRUE(w.BorderIntact());
}

TEST(Unpremultiply, EightBitsRoundToNearestAndSkipZeroAndFullAlpha)
{
    const PF_Pixel8 in[] = {
        {128, 100, 64, 0},    // 100·255/128 = 199.2 → 199; 64 → 127.5 → 128 (rounded up)
        {0, 17, 0, 200},      // alpha 0: untouched
        {255, 12, 34, 56},    // full: untouched
        {1, 1, 0, 2},         // tiny alpha: 255, 0, held at 255
        {254, 254, 253, 1},   // 254·255/254 = 255; 253 → 254; 1 → 1
        {100, 200, 100, 50},  // colour above alpha is held at 255
    };
    const PF_Pixel8 out[] = {
        {128, 199, 128, 0}, {0, 17, 0, 200}, {255, 12, 34, 56},
        {1, 255, 0, 255},   {254, 255, 254, 1}, {100, 255, 255, 128},
    };
    RunRow(in, out, 8, UnpremultiplyWorld);
}

// Runs an 8-bit pass over every (alpha, channel) pair, each channel of a
// pixel a different value, in rows of `width` pixels, and holds every pixel
// to the plain per-pixel rule: `channel(c, a)` for each colour channel,
// `alpha(a)` for the alpha.
template <typename Pass, typename Channel, typename Alpha>
void ExpectEveryAlphaAndColour8(Pass pass, Channel channel, Alpha alpha, int width = 261)
{
    CanvasWorld<PF_Pixel8> w(width, 256);
    for (int a = 0; a < 256; ++a)
        for (int x = 0; x < width; ++x) {
            const int c = x % 256;
            w.At(x, a) = PF_Pixel8{A_u_char(a), A_u_char(c), A_u_char(255 - c), A_u_char((c * 37) % 256)};
        }
    pass(&w.world, 8);
    int wrong = 0;
    for (int a = 0; a < 256; ++a) {
        for (int x = 0; x < width; ++x) {
            const int c = x % 256;
            const PF_Pixel8 p = w.At(x, a);
            const bool right = p.alpha == alpha(a) && p.red == channel(c, a) && p.green == channel(255 - c, a) &&
                               p.blue == channel((c * 37) % 256, a);
            if (!right && ++wrong <= 5) ADD_FAILURE() << "alpha " << a << ", channel " << c;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(w.BorderIntact());
}

// On each vector path the processor runs (4 pixels at a time in baseline
// code, 8 in AVX2 code), in rows whose width leaves every length of a last
// run short of 4 and of 8 pixels, and in a row shorter than one run.
TEST(Unpremultiply, EightBitsMatchTheDivisionForEveryAlphaAndColourOnEveryPath)
{
    for (RasterVectorPath path : {RasterVectorPath_Baseline, RasterVectorPath_Avx2}) {
        if (!SetRasterVectorPath(path)) continue;
        SCOPED_TRACE(path == RasterVectorPath_Avx2 ? "AVX2 path" : "baseline path");
        for (int width : {256, 257, 258, 259, 260, 261, 262, 263, 3}) {
            SCOPED_TRACE(testing::Message() << "rows of " << width);
            ExpectEveryAlphaAndColour8(
                UnpremultiplyWorld,
                [](int c, int a) { return a == 0 || a == 255 ? c : std::min(255, (c * 255 + a / 2) / a); },
                [](int a) { return a; }, width);
        }
    }
    SetRasterVectorPath(RasterVectorPath_Auto);
}

// Rows of clear and opaque pixels (which the pass leaves alone) with one or
// two partly covered pixels at every place, so that the first and the last
// covered pixel fall in every run of 4 and 8 pixels and in the short run at
// the end of the row: each is divided, and nothing else changes.
TEST(Unpremultiply, EightBitsFindPartlyCoveredPixelsAmongClearAndOpaqueOnEveryPath)
{
    constexpr int kWidth = 37;
    const auto expected = [](const PF_Pixel8& p) {
        const auto c = [&](int v) {
            return A_u_char(p.alpha == 0 || p.alpha == 255 ? v : std::min(255, (v * 255 + p.alpha / 2) / p.alpha));
        };
        return PF_Pixel8{p.alpha, c(p.red), c(p.green), c(p.blue)};
    };
    for (RasterVectorPath path : {RasterVectorPath_Baseline, RasterVectorPath_Avx2}) {
        if (!SetRasterVectorPath(path)) continue;
        SCOPED_TRACE(path == RasterVectorPath_Avx2 ? "AVX2 path" : "baseline path");
        CanvasWorld<PF_Pixel8> w(kWidth, 2 * kWidth);
        for (int y = 0; y < 2 * kWidth; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const A_u_char a = x % 3 == 0 ? 0 : 255;
                w.At(x, y) = PF_Pixel8{a, A_u_char(200 - x), A_u_char(3 * x), A_u_char(90 + x)};
            }
            // Rows 0..36: one covered pixel at x = y; rows 37..73: two, at
            // x and kWidth - 1 - x.
            const int x = y % kWidth;
            w.At(x, y) = PF_Pixel8{A_u_char(100 + y), 50, 99, 230};
            if (y >= kWidth) w.At(kWidth - 1 - x, y) = PF_Pixel8{3, 1, 2, 3};
        }
        std::vector<PF_Pixel8> wanted;
        for (int y = 0; y < 2 * kWidth; ++y)
            for (int x = 0; x < kWidth; ++x) wanted.push_back(expected(w.At(x, y)));
        UnpremultiplyWorld(&w.world, 8);
        int wrong = 0;
        for (int y = 0; y < 2 * kWidth; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const PF_Pixel8 want = wanted[size_t(y * kWidth + x)];
                const PF_Pixel8 got = w.At(x, y);
                if ((got.alpha != want.alpha || got.red != want.red || got.green != want.green ||
                     got.blue != want.blue) &&
                    ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(w.BorderIntact());
    }
    SetRasterVectorPath(RasterVectorPath_Auto);
}

TEST(Flatten, EightBitsMatchTheDivisionForEveryAlphaAndColour)
{
    ExpectEveryAlphaAndColour8(
        FlattenOverBlack, [](int c, int a) { return (c * a + 127) / 255; }, [](int) { return 255; });
}

TEST(Unpremultiply, SixteenBitsUseFullScale32768)
{
    const PF_Pixel16 in[] = {
        {16384, 8192, 16384, 1},  // 8192·2 = 16384; 16384 → 32768; 1 → 2
        {32768, 100, 200, 300},   // full: untouched
        {0, 5, 6, 7},             // alpha 0: untouched
        {3, 1, 2, 3},             // (1·32768 + 1) / 3 = 10923; 21845; 32768
        {20000, 30000, 0, 20000}, // held at 32768; 0; 32768
        {65535, 1, 2, 3},         // beyond full scale: untouched
    };
    const PF_Pixel16 out[] = {
        {16384, 16384, 32768, 2}, {32768, 100, 200, 300}, {0, 5, 6, 7},
        {3, 10923, 21845, 32768}, {20000, 32768, 0, 32768}, {65535, 1, 2, 3},
    };
    RunRow(in, out, 16, UnpremultiplyWorld);
}

TEST(Unpremultiply, SixteenBitsMatchTheDivisionForEveryAlpha)
{
    // Every alpha from 0 to past full scale, each with channels at the edges
    // of the quotients (around a and full scale, the largest values) and
    // one spread over the range.
    constexpr int kAlphas = 32770;
    const auto plain = [](int64_t c, int64_t a) {
        return a == 0 || a >= 32768 ? c : std::min<int64_t>(32768, (c * 32768 + a / 2) / a);
    };
    const auto channels = [](int a) {
        return std::array<int, 12>{0, 1, a / 2, std::max(a - 1, 0), a, std::min(a + 1, 65535), 32767, 32768, 65535,
                                   int((int64_t(a) * 7919) % 65536), int((int64_t(a) * 104729 + 12345) % 65536), std::min(2 * a + 1, 65535)};
    };
    CanvasWorld<PF_Pixel16> w(4, kAlphas + 1);
    const auto alpha_of = [](int y) { return y < kAlphas ? y : 65535; };
    for (int y = 0; y <= kAlphas; ++y) {
        const auto c = channels(alpha_of(y));
        for (int x = 0; x < 4; ++x)
            w.At(x, y) = PF_Pixel16{A_u_short(alpha_of(y)), A_u_short(c[3 * x]), A_u_short(c[3 * x + 1]),
                                    A_u_short(c[3 * x + 2])};
    }
    UnpremultiplyWorld(&w.world, 16);
    int wrong = 0;
    for (int y = 0; y <= kAlphas; ++y) {
        const int a = alpha_of(y);
        const auto c = channels(a);
        for (int x = 0; x < 4; ++x) {
            const PF_Pixel16 p = w.At(x, y);
            const bool right = p.alpha == a && p.red == plain(c[3 * x], a) && p.green == plain(c[3 * x + 1], a) &&
                               p.blue == plain(c[3 * x + 2], a);
            if (!right && ++wrong <= 5) ADD_FAILURE() << "alpha " << a << ", pixel " << x;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(w.BorderIntact());
}

TEST(Unpremultiply, FloatDividesStrictlyInsideZeroToOne)
{
    const PF_PixelFloat in[] = {
        {0.5f, 0.25f, 0.5f, 0.125f},
        {0.0f, 0.3f, 0.2f, 0.1f},  // alpha 0: untouched
        {1.0f, 0.3f, 0.2f, 0.1f},  // full: untouched
        {2.0f, 1.0f, 1.0f, 1.0f},  // above full: untouched (float keeps over-range light)
        {0.25f, 0.5f, 0.0f, 1.0f}, // over-range result is kept
    };
    const PF_PixelFloat out[] = {
        {0.5f, 0.5f, 1.0f, 0.25f}, {0.0f, 0.3f, 0.2f, 0.1f}, {1.0f, 0.3f, 0.2f, 0.1f},
        {2.0f, 1.0f, 1.0f, 1.0f},  {0.25f, 2.0f, 0.0f, 4.0f},
    };
    RunRow(in, out, 32, UnpremultiplyWorld);
}

TEST(Flatten, EightSixteenAndFloat)
{
    const PF_Pixel8 in8[] = {{128, 255, 0, 1}, {255, 10, 20, 30}, {0, 200, 100, 50}, {1, 128, 127, 255}};
    const PF_Pixel8 out8[] = {{255, 128, 0, 1}, {255, 10, 20, 30}, {255, 0, 0, 0}, {255, 1, 0, 1}};
    RunRow(in8, out8, 8, FlattenOverBlack);

    const PF_Pixel16 in16[] = {{20000, 1000, 32768, 0}, {32768, 32768, 1, 12345}, {0, 999, 1, 2}};
    const PF_Pixel16 out16[] = {{32768, 610, 20000, 0}, {32768, 32768, 1, 12345}, {32768, 0, 0, 0}};
    RunRow(in16, out16, 16, FlattenOverBlack);

    const PF_PixelFloat inf[] = {{0.5f, 1.0f, 0.5f, 2.0f}, {0.0f, 1.0f, 1.0f, 1.0f}};
    const PF_PixelFloat outf[] = {{1.0f, 0.5f, 0.25f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
    RunRow(inf, outf, 32, FlattenOverBlack);
}

TEST(Flatten, UnpremultiplyThenFlattenGivesBackTheDrawingAtEightBits)
{
    // Every premultiplied 8-bit value (c ≤ a) survives the round trip within one step.
    for (int a = 1; a <= 255; a += 7) {
        for (int c = 0; c <= a; c += 3) {
            CanvasWorld<PF_Pixel8> w(1, 1);
            w.At(0, 0) = PF_Pixel8{A_u_char(a), A_u_char(c), A_u_char(c), A_u_char(c)};
            UnpremultiplyWorld(&w.world, 8);
            FlattenOverBlack(&w.world, 8);
            EXPECT_NEAR(w.At(0, 0).red, c, 1) << "a " << a << " c " << c;
            EXPECT_EQ(w.At(0, 0).alpha, 255);
        }
    }
}

TEST(ClearWorld, ZeroesEveryRowAndNothingOutside)
{
    CanvasWorld<PF_Pixel16> w16(5, 3, PF_Pixel16{1, 2, 3, 4});
    ClearWorld(&w16.world, 16);
    EXPECT_EQ(w16.ChangedPixels(PF_Pixel16{0, 0, 0, 0}), 0);
    EXPECT_TRUE(w16.BorderIntact());

    CanvasWorld<PF_PixelFloat> wf(4, 2, PF_PixelFloat{1, 1, 1, 1});
    ClearWorld(&wf.world, 32);
    EXPECT_EQ(wf.ChangedPixels(PF_PixelFloat{0, 0, 0, 0}), 0);
    EXPECT_TRUE(wf.BorderIntact());

    CanvasWorld<PF_Pixel8> w8(3, 3, PF_Pixel8{9, 9, 9, 9});
    ClearWorld(&w8.world, 8);
    EXPECT_EQ(w8.ChangedPixels(PF_Pixel8{0, 0, 0, 0}), 0);
    EXPECT_TRUE(w8.BorderIntact());
}

TEST(ClearWorld, NullWorldsAndDataAreLeftAlone)
{
    ClearWorld(nullptr, 8);
    UnpremultiplyWorld(nullptr, 16);
    FlattenOverBlack(nullptr, 32);
    PF_EffectWorld empty{};
    empty.width = 4;
    empty.height = 4;
    empty.rowbytes = 16;
    ClearWorld(&empty, 8);
    UnpremultiplyWorld(&empty, 8);
    FlattenOverBlack(&empty, 8);
    CopyInputIntoOutput(&empty, &empty, 8);
    SUCCEED();
}

TEST(CopyInputIntoOutput, CopiesTheOverlapOfOffsetWorldsAndClearsTheRest)
{
    struct Case {
        int in_w, in_h, in_x, in_y;  // input size and origin
        int copied;                  // output pixels copied (output 4 × 3 at origin (10, 20))
    };
    const Case cases[] = {
        {4, 3, 10, 20, 12},  // same place
        {2, 2, 11, 21, 4},   // smaller, inside
        {4, 3, 12, 19, 4},   // offset right and up: columns 2..3, rows 0..1
        {4, 3, 8, 22, 2},    // offset left and down: columns 0..1, row 2
        {4, 3, 20, 20, 0},   // beside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_x * 100 + c.in_y);
        CanvasWorld<PF_Pixel16> in(c.in_w, c.in_h);
        for (int y = 0; y < c.in_h; ++y)
            for (int x = 0; x < c.in_w; ++x) in.At(x, y) = PF_Pixel16{A_u_short(100 + x), A_u_short(y), 7, 7};
        in.world.origin_x = c.in_x;
        in.world.origin_y = c.in_y;
        const PF_Pixel16 untouched{1, 1, 1, 1};
        CanvasWorld<PF_Pixel16> out(4, 3, untouched);
        out.world.origin_x = 10;
        out.world.origin_y = 20;
        CopyInputIntoOutput(&in.world, &out.world, 16);
        // What the output held before shows nowhere.
        EXPECT_EQ(out.ChangedPixels(untouched), 12);
        EXPECT_TRUE(out.BorderIntact());
        int copied = 0;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const int sx = x + 10 - c.in_x, sy = y + 20 - c.in_y;
                const PF_Pixel16 p = out.At(x, y);
                if (sx < 0 || sy < 0 || sx >= c.in_w || sy >= c.in_h) {
                    EXPECT_EQ(p.alpha + p.red + p.green + p.blue, 0) << x << ", " << y;
                    continue;
                }
                ++copied;
                EXPECT_EQ(p.alpha, 100 + sx);
                EXPECT_EQ(p.red, sy);
            }
        }
        EXPECT_EQ(copied, c.copied);
    }
}

// The background pass of a frame drawn on several threads runs band by band:
// each band writes only its own rows, and the bands together give the whole
// pass's bytes (an input offset from the output, or none at all; bands
// reaching past the world are clipped).
TEST(CopyInputIntoOutput, BandsOfRowsWriteOnlyTheirRowsAndMakeTheWhole)
{
    CanvasWorld<PF_Pixel16> in(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) in.At(x, y) = PF_Pixel16{A_u_short(100 + x), A_u_short(y), 7, 7};
    in.world.origin_x = 12;
    in.world.origin_y = 19;
    const PF_Pixel16 untouched{1, 1, 1, 1};
    const PF_EffectWorld* inputs[] = {&in.world, nullptr};
    for (const bool clear : {false, true}) {
        for (const PF_EffectWorld* input : inputs) {
            CanvasWorld<PF_Pixel16> whole(4, 5, untouched);
            whole.world.origin_x = 10;
            whole.world.origin_y = 20;
            if (clear) ClearWorld(&whole.world, 16);
            else CopyInputIntoOutput(input, &whole.world, 16);
            for (const int band : {1, 2, 4}) {
                SCOPED_TRACE(testing::Message() << (clear ? "clear" : input ? "copy" : "no input") << ", band " << band);
                CanvasWorld<PF_Pixel16> banded(4, 5, untouched);
                banded.world.origin_x = 10;
                banded.world.origin_y = 20;
                for (int first = -1; first < 5; first += band) {
                    if (clear) ClearWorldRows(&banded.world, 16, first, first + band);
                    else CopyInputRows(input, &banded.world, 16, first, first + band);
                    for (int y = std::max(first + band, 0); y < 5; ++y)
                        for (int x = 0; x < 4; ++x)
                            ASSERT_EQ(banded.At(x, y).alpha, 1) << "row " << y << " written by rows from " << first;
                }
                EXPECT_TRUE(banded.BorderIntact());
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 4; ++x) {
                        EXPECT_EQ(banded.At(x, y).alpha, whole.At(x, y).alpha) << x << ", " << y;
                        EXPECT_EQ(banded.At(x, y).red, whole.At(x, y).red) << x << ", " << y;
                    }
            }
        }
    }
}

TEST(BackgroundRects, EachModeAnswersAsTheHostExpects)
{
    const PF_LRect input_result{0, 0, 50, 40};
    const PF_LRect input_max{-10, -10, 60, 50};
    struct Case {
        int32_t mode;
        PF_LRect request;
        PF_LRect result;
        PF_Boolean solid;
    };
    const Case cases[] = {
        {1, {0, 0, 100, 100}, {0, 0, 50, 40}, false},
        {2, {0, 0, 100, 100}, {0, 0, 60, 50}, true},
        {3, {0, 0, 100, 100}, {0, 0, 60, 50}, false},
        {7, {5, 5, 20, 20}, {5, 5, 20, 20}, false},  // unknown: zeroed background, not solid
        {2, {70, 70, 90, 90}, {0, 0, 0, 0}, true},   // the request misses the input: nothing grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PF_LRect result{}, max{};
        PF_Boolean solid = 9;
        BackgroundRects(c.mode, input_result, input_max, c.request, &result, &max, &solid);
        EXPECT_EQ(result.left, c.result.left);
        EXPECT_EQ(result.top, c.result.top);
        EXPECT_EQ(result.right, c.result.right);
        EXPECT_EQ(result.bottom, c.result.bottom);
        EXPECT_EQ(max.left, -10);
        EXPECT_EQ(max.bottom, 50);
        EXPECT_EQ(solid, c.solid);
    }
}

TEST(UnionRect, EmptyRectanglesGiveWayAndOthersWiden)
{
    PF_LRect d{0, 0, 0, 0};
    UnionRect(PF_LRect{5, 5, 10, 10}, &d);
    EXPECT_EQ(d.left, 5);
    EXPECT_EQ(d.right, 10);
    UnionRect(PF_LRect{30, 30, 30, 40}, &d);  // empty: no change
    EXPECT_EQ(d.right, 10);
    UnionRect(PF_LRect{-5, 7, 8, 20}, &d);
    EXPECT_EQ(d.left, -5);
    EXPECT_EQ(d.top, 5);
    EXPECT_EQ(d.right, 10);
    EXPECT_EQ(d.bottom, 20);
}

}  // namespace
