// Golden images: one small picture per drawing primitive (straight, bent and
// motion-blurred rods; sprites under each filter, in motion and with a soft
// edge), compared with the references in tests/render/golden/ (see
// golden_image.h for the tolerance and how to regenerate them).
#include <gtest/gtest.h>

#include <cmath>

#include "render/raster.h"
#include "render/rods.h"
#include "render/sprite_raster.h"
#include "tests/render/golden_image.h"
#include "tests/render/sprite_test_texture.h"
#include "tests/render/test_world.h"

namespace {

// Draws each primitive into a 64 x 64 float world and hands it to ExpectMatchesGolden under the
// name of its reference image. Rod tests go through DrawRod, which builds one capsule strip per
// shutter sample and rasterises them in a single call. Sprite tests make a SpotTexture, place it
// with TurnedQuad and draw it with DrawSprite. The inputs are fixed, including the seed and
// particle id, so changing a constant in a shared helper can alter several references at once.
constexpr int kSide = 64;

RodFrame GoldenRodFrame()
{
    RodFrame f{};
    f.seed = 3;
    f.projection.near = 1.0f;
    f.projection.far = 100000.0f;
    f.downsample_x = f.downsample_y = 1.0f;
    return f;
}

RodLook GoldenRodLook(int segments, float bend)
{
    RodLook l{};
    l.segments = segments;
    l.length_factor = 20.0f;
    l.bend = bend;
    l.bend_evolution = 0.7f;
    l.no_rotation = 1;
    return l;
}

// The fixed perspective centred on the picture.
ViewPoint GoldenView(float x, float y, float z)
{
    return ViewPoint{x, y, z, 800.0f, kSide / 2.0f, kSide / 2.0f, nullptr};
}

void DrawRod(CanvasWorld<PF_PixelFloat>& w, int segments, float bend, float tilt, float size, int samples,
             float travel)
{
    const RodFrame frame = GoldenRodFrame();
    const RodLook look = GoldenRodLook(segments, bend);
    const RodShape shape = RodParameters(frame, look, 41, size);
    const float u[3] = {std::cos(tilt), std::sin(tilt), 0.0f};
    const float v[3] = {-std::sin(tilt), std::cos(tilt), 0.0f};
    const float n[3] = {0.0f, 0.0f, 1.0f};
    // Nothing below checks this capacity, so samples must not exceed CapsuleStripsMax.
    CapsuleStrip strips[CapsuleStripsMax];
    int count = 0;
    for (int i = 0; i < samples; ++i) {
        // Samples sit at the middle of equal shutter slices. With 12 samples and a travel of 8, x
        // runs from -3.67 to 3.67 and each strip weighs 1/12; a single sample gives s = 0.5 and
        // stays at x = 0.
        const float s = (float(i) + 0.5f) / float(samples);
        const ViewPoint view = GoldenView(-travel * 0.5f + travel * s, 0.0f, 800.0f);
        // The count advances only on success, so a sample that yields no strip has its slot reused
        // and the array stays packed.
        if (BuildRodCapsules(frame, look, view, shape, u, v, n, false, size, s * 0.1f, 1.0f / float(samples),
                             &strips[count]))
            ++count;
    }
    RasterCapsuleStrips(w.world, strips, count, 0.3f, 1.0f, 32, BlendMode_Normal, MakeColours(1.0f, 0.8f, 0.4f));
}

TEST(Golden, StraightRod)
{
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawRod(w, 1, 0.0f, 0.5f, 2.0f, 1, 0.0f);
    ExpectMatchesGolden(w, "rod_straight");
}

TEST(Golden, BentRod)
{
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawRod(w, 12, 0.6f, -0.3f, 2.2f, 1, 0.0f);
    ExpectMatchesGolden(w, "rod_bent");
}

TEST(Golden, MotionBlurredRod)
{
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawRod(w, 6, 0.4f, 1.2f, 1.6f, 12, 8.0f);
    ExpectMatchesGolden(w, "rod_motion");
}

// A round, coloured spot with a ring: premultiplied, transparent outside.
TestTexture SpotTexture(int side, int levels)
{
    TestTexture t(side, side, levels);
    for (int l = 0; l < levels; ++l) {
        // Each level is drawn afresh at its own width rather than averaged down from the level
        // above.
        const int n = t.table.widths[l];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = (float(i) + 0.5f) / float(n) * 2.0f - 1.0f;
                const float y = (float(j) + 0.5f) / float(n) * 2.0f - 1.0f;
                const float d = std::sqrt(x * x + y * y);
                const float a = d < 0.9f ? 1.0f : 0.0f;
                // Red is full between radius 0.45 and 0.75 and 0.3 elsewhere inside the spot,
                // which ends sharply at 0.9.
                const float ring = std::fabs(d - 0.6f) < 0.15f ? 1.0f : 0.3f;
                // Green rises with x and blue with y, so a mirrored or wrongly turned sprite
                // changes the picture. Multiplying by a keeps the colour premultiplied.
                t.At(l, i, j) = PF_PixelFloat{a, a * ring, a * (0.5f + 0.5f * x), a * (0.5f + 0.5f * y)};
            }
    }
    return t;
}

// A quad seen by the fixed perspective, turned in the image plane and tipped
// back about its u axis.
SpriteQuad TurnedQuad(const TestTexture& t, float x, float y, float turn, float tip, float blur)
{
    // FacingQuad is given offsets from the picture's centre, which the next line sets: a position
    // of 32 becomes 0.
    SpriteQuad q = FacingQuad(t, x - kSide / 2.0f, y - kSide / 2.0f, blur);
    q.centre_x = q.centre_y = kSide / 2.0f;
    q.axis_u[0] = std::cos(turn);
    q.axis_u[1] = std::sin(turn);
    q.axis_u[2] = 0.0f;
    // This axis stays perpendicular to axis_u and of unit length for any turn and tip, so the quad
    // tilts without being sheared or scaled.
    q.axis_v[0] = -std::sin(turn) * std::cos(tip);
    q.axis_v[1] = std::cos(turn) * std::cos(tip);
    q.axis_v[2] = std::sin(tip);
    return q;
}

void DrawSprite(CanvasWorld<PF_PixelFloat>& w, const TestTexture& t, const SpriteQuad* quads, int count, float half,
                bool falloff, float radius, float blur)
{
    SpriteFalloff f{};
    // The setup runs only when a falloff is asked for, and its failure also means none: the raster
    // call then gets a null pointer. Without falloff, radius and blur have no effect.
    const bool with = falloff && SpriteFalloffSetup(1, radius, blur, 0.2f, 1.0f, &f);
    const SpriteColour colour{1.0f, 0.9f, 0.8f, 0.2f, 0.6f, 1.0f, 0.3f};
    RasterTexturedSprites(w.world, &t.table, quads, count, half, half, 0.9f, 1.0f, 1.0f, 0, 0, 32,
                          BlendMode_Normal, colour, with ? &f : nullptr);
}

TEST(Golden, SpriteBilinear)
{
    const TestTexture t = SpotTexture(24, 1);
    const SpriteQuad q = TurnedQuad(t, 32.0f, 32.0f, 0.4f, 0.5f, 0.0f);
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawSprite(w, t, &q, 1, 13.0f, false, 13.0f, 0.0f);
    ExpectMatchesGolden(w, "sprite_bilinear");
}

TEST(Golden, SpriteMitchell)
{
    // Six texels stretched over a quad 48 units wide make this the strongly magnified case.
    const TestTexture t = SpotTexture(6, 3);
    const SpriteQuad q = TurnedQuad(t, 32.0f, 32.0f, -0.2f, 0.3f, 0.0f);
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawSprite(w, t, &q, 1, 24.0f, false, 24.0f, 0.0f);
    ExpectMatchesGolden(w, "sprite_mitchell");
}

TEST(Golden, SpriteMipChainBSpline)
{
    const TestTexture t = SpotTexture(64, 7);
    // The blur of 6 is given twice, here to the quad and below to the falloff, so change both
    // together.
    const SpriteQuad q = TurnedQuad(t, 32.0f, 32.0f, 0.9f, 0.0f, 6.0f);
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawSprite(w, t, &q, 1, 16.0f, true, 16.0f, 6.0f);
    ExpectMatchesGolden(w, "sprite_bspline");
}

TEST(Golden, SpriteInMotion)
{
    const TestTexture t = SpotTexture(32, 6);
    SpriteQuad quads[12];
    for (int i = 0; i < 12; ++i) {
        // The quad centres run from about (24.7, 35.7) to (39.3, 28.3) while the turn grows to
        // 0.77 radians, so the blur combines sliding and rotation.
        const float s = (float(i) + 0.5f) / 12.0f;
        quads[i] = TurnedQuad(t, 24.0f + 16.0f * s, 36.0f - 8.0f * s, 0.8f * s, 0.2f, 0.0f);
    }
    CanvasWorld<PF_PixelFloat> w(kSide, kSide);
    DrawSprite(w, t, quads, 12, 9.0f, true, 9.0f, 0.0f);
    ExpectMatchesGolden(w, "sprite_motion");
}

}  // namespace
