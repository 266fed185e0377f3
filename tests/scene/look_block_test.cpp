// Look blocks from their values, colour source fix-ups, the largest look size,
// the depth range and the texture budget.
#include <gtest/gtest.h>

#include <cstring>

#include "scene/look_block.h"

namespace {

// Checks how the values of a look's parameters become the LookBlock that a frame works with. Plain
// gives a set of ordinary values, Block passes them through FillLookBlock, and each table-driven
// test changes a few values and compares the resulting fields. The colour source is settled after
// filling: FixLookColourSource works on the filled block and its gradient_one_colour flag, and a
// light source waits for FinishLightColourSource. The later tests cover LargestLookSize over an
// array of four looks, then InverseDepthRange and LookTextureBudget, which need no block.
LookValues Plain()
{
    LookValues v{};
    v.colour[0] = 10;
    v.colour[1] = 20;
    v.colour[2] = 30;
    v.size = 20;
    v.size_variation = 50;
    v.opacity = 80;
    v.opacity_variation = 10;
    v.colour_variation = 0;
    v.blend_mode = 1;
    v.colour_source = ColourSolid;
    v.texture_tint = 100;
    v.angle_variation = 50;
    v.softness = 25;
    v.particle_shape = LookShapeDisc;
    v.time_sampling = 1;
    v.grid_columns = 4;
    v.grid_rows = 2;
    v.cell_pick = 2;
    v.aspect_ratio = 2;
    v.rod_length = 40;
    v.rod_length_variation = 25;
    v.rod_segments = 8;
    v.rod_bend = 50;
    v.rod_bend_variation = 100;
    v.rod_bend_evolution = 3;
    v.reference_axis = 3;
    v.rotate[0] = 90;
    v.rotate[1] = 180;
    v.rotate[2] = -90;
    v.spin[0] = 360;
    v.spin[1] = 45;
    v.spin[2] = 180;
    v.mass = 2;
    v.mass_variation = 30;
    return v;
}

// The storage is zeroed first, so a field that FillLookBlock does not write compares as 0 instead
// of holding whatever was on the stack. `present` defaults to 1; the size test passes 0 to get a
// look that must be ignored.
LookBlock Block(const LookValues& v, uint8_t present = 1)
{
    LookBlock b;
    std::memset(static_cast<void*>(&b), 0, sizeof(b));
    FillLookBlock(v, present, &b);
    return b;
}

TEST(LookBlock, ValuesInTheirFrameUnits)
{
    // Fields whose result is exact in binary, such as 50 / 100, are compared with EXPECT_EQ. Those
    // that round, such as 80 / 100 or an angle in radians, use EXPECT_FLOAT_EQ.
    const LookBlock b = Block(Plain());
    EXPECT_EQ(b.texture.present, 1);
    EXPECT_EQ(b.texture.shape, LookShapeDisc);
    EXPECT_EQ(b.texture.time_sampling, TextureCompTime);
    EXPECT_EQ(b.texture.columns, 4);
    EXPECT_EQ(b.texture.rows, 2);
    // Cells are columns times rows, here 4 × 2.
    EXPECT_EQ(b.texture.cells, 8);
    EXPECT_EQ(b.texture.cell_pick, 2);
    EXPECT_EQ(b.texture.aspect_mode, 2);
    EXPECT_EQ(b.rod_segments, 8);
    EXPECT_EQ(b.rod_length, 40.0f);
    EXPECT_EQ(b.half_size, 10.0f);
    // The factor is the rod length over the half size, 40 / 10, and not over the full size of 20.
    EXPECT_EQ(b.rod_length_factor, 4.0f);
    EXPECT_EQ(b.rod_length_variation, 0.25f);
    EXPECT_EQ(b.rod_bend, 0.5f);
    EXPECT_EQ(b.rod_bend_variation, 1.0f);
    EXPECT_EQ(b.rod_bend_evolution, 3.0f);
    EXPECT_EQ(b.size_variation, 0.5f);
    EXPECT_FLOAT_EQ(b.opacity, 0.8f);
    EXPECT_FLOAT_EQ(b.opacity_variation, 0.1f);
    // The first byte is a full 255 and the three colour values follow it, so the order is not the
    // one in LookValues, where colour[0] is 10.
    const uint8_t colour[4] = {255, 10, 20, 30};
    EXPECT_EQ(std::memcmp(b.colour, colour, 4), 0);
    EXPECT_EQ(b.texture_tint, 1.0f);
    EXPECT_EQ(b.softness, 0.25f);
    EXPECT_EQ(b.blend_mode, LookBlendNormal);
    // Degrees become radians and keep their sign: 90 gives π/2 and -90 gives -π/2.
    EXPECT_FLOAT_EQ(b.rotate[0], 1.5707964f);
    EXPECT_FLOAT_EQ(b.rotate[1], 3.1415927f);
    EXPECT_FLOAT_EQ(b.rotate[2], -1.5707964f);
    EXPECT_FLOAT_EQ(b.spin[0], 6.2831855f);
    // The angle variation is a percentage of a full turn, so 50 gives 0.5 × 2π, about 3.14
    // radians.
    EXPECT_EQ(b.angle_variation, 0.5f * 6.2831855f);
    EXPECT_EQ(b.reference_axis, 3);
    EXPECT_EQ(b.mass, 2.0f);
    EXPECT_FLOAT_EQ(b.mass_variation, 0.3f);
}

TEST(LookBlock, DamagedAndEdgeValues)
{
    // Lambdas without captures convert to plain function pointers, so a case can hold its own edit
    // and its own check. An edit must not capture anything, or the table no longer compiles.
    struct Case {
        const char* what;
        void (*edit)(LookValues&);
        bool (*check)(const LookBlock&);
    } cases[] = {
        {"rod segments 0", [](LookValues& v) { v.rod_segments = 0; }, [](const LookBlock& b) { return b.rod_segments == 1; }},
        {"rod segments 40", [](LookValues& v) { v.rod_segments = 40; },
         [](const LookBlock& b) { return b.rod_segments == 16; }},
        {"grid 0 × 99", [](LookValues& v) { v.grid_columns = 0; v.grid_rows = 99; },
         [](const LookBlock& b) { return b.texture.columns == 1 && b.texture.rows == 16 && b.texture.cells == 16; }},
        {"size 0: no half size, no rod factor", [](LookValues& v) { v.size = 0; },
         [](const LookBlock& b) { return b.half_size == 0.0f && b.rod_length_factor == 0.0f; }},
        {"negative rod terms", [](LookValues& v) { v.rod_length = -5; v.rod_length_variation = -10; v.rod_bend = -1; v.rod_bend_variation = -2; },
         [](const LookBlock& b) {
             // Negative lengths, bends and variations stop at 0 and do not turn into a reversed
             // rod.
             return b.rod_length == 0.0f && b.rod_length_variation == 0.0f && b.rod_bend == 0.0f &&
                    b.rod_bend_variation == 0.0f;
         }},
        {"percent clamps", [](LookValues& v) { v.opacity = 150; v.opacity_variation = -5; v.softness = 300; v.texture_tint = -1; v.colour_variation = 200; v.angle_variation = 250; },
         [](const LookBlock& b) {
             // Percentages are held to 0..100 before scaling: 150 gives 1 and -5 gives 0. An angle
             // variation of 250 stops at one full turn, 6.2831855.
             return b.opacity == 1.0f && b.opacity_variation == 0.0f && b.softness == 1.0f && b.texture_tint == 0.0f &&
                    b.colour_variation == 1.0f && b.angle_variation == 6.2831855f;
         }},
        {"face camera keeps only z turns", [](LookValues& v) { v.face_camera = 1; },
         [](const LookBlock& b) {
             // The z checks mean something only because Plain sets a z rotation of -90 and a z
             // spin of 180.
             return b.rotate[0] == 0.0f && b.rotate[1] == 0.0f && b.spin[0] == 0.0f && b.spin[1] == 0.0f &&
                    b.rotate[2] != 0.0f && b.spin[2] != 0.0f;
         }},
        {"mass at least 0.01", [](LookValues& v) { v.mass = 0; v.mass_variation = 500; },
         [](const LookBlock& b) { return b.mass == 0.01f && b.mass_variation == 1.0f; }},
        {"negative mass variation", [](LookValues& v) { v.mass_variation = -20; },
         [](const LookBlock& b) { return b.mass_variation == 0.0f; }},
        {"blend and shape out of range", [](LookValues& v) { v.blend_mode = 7; v.particle_shape = 3; v.time_sampling = 9; },
         [](const LookBlock& b) {
             // An unknown number falls back to a default instead of the nearest valid choice:
             // blend 7 becomes Normal, not the last mode.
             return b.blend_mode == LookBlendNormal && b.texture.shape == LookShapeDisc &&
                    b.texture.time_sampling == TextureCompTime;
         }},
        {"screen blend, rod, random frame", [](LookValues& v) { v.blend_mode = 3; v.particle_shape = 2; v.time_sampling = 4; },
         [](const LookBlock& b) {
             return b.blend_mode == LookBlendScreen && b.texture.shape == LookShapeRod &&
                    b.texture.time_sampling == TextureRandomFrameHeld;
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new Plain, so edits do not add up from one case to the next.
        LookValues v = Plain();
        c.edit(v);
        EXPECT_TRUE(c.check(Block(v))) << c.what;
    }
}

TEST(LookBlock, ColourSourceFixUps)
{
    // An inv_depth_range of 0 stands for Far = Near. A solid colour varies only through a
    // variation or a colouring zone, a gradient when it has more than one colour, and Inherit even
    // with neither.
    struct Case {
        const char* what;
        int32_t source;
        float inv_depth_range;
        uint8_t one_colour, zone_colour;
        double variation;
        int32_t want_source;
        uint8_t want_varies;
    } cases[] = {
        {"solid", ColourSolid, 0.01f, 1, 0, 0, ColourSolid, 0},
        {"solid with variation", ColourSolid, 0.01f, 1, 0, 10, ColourSolid, 1},
        {"solid under a colouring zone", ColourSolid, 0.01f, 1, 1, 0, ColourSolid, 1},
        {"gradient by age", ColourGradientByAge, 0.01f, 0, 0, 0, ColourGradientByAge, 1},
        {"one-colour gradient", ColourGradientRandom, 0.01f, 1, 0, 0, ColourGradientRandom, 0},
        {"gradient by depth", ColourGradientByDepth, 0.01f, 0, 0, 0, ColourGradientByDepth, 1},
        {"gradient by depth, Far = Near", ColourGradientByDepth, 0.0f, 0, 0, 0, ColourSolid, 0},
        {"inherit", ColourInherit, 0.0f, 1, 0, 0, ColourInherit, 1},
        {"light waits for the emitters", ColourLight, 0.0f, 1, 0, 0, ColourLight, 0},
        {"unknown source", 9, 0.01f, 0, 0, 0, ColourSolid, 0},
        {"zero source", 0, 0.01f, 0, 0, 0, ColourSolid, 0},
    };
    for (const Case& c : cases) {
        LookValues v = Plain();
        v.colour_source = c.source;
        v.colour_variation = c.variation;
        LookBlock b = Block(v);
        // Set after Block, because LookValues carries no gradient, and before the fix-up, which
        // decides from this flag whether a gradient varies.
        b.gradient_one_colour = c.one_colour;
        FixLookColourSource(c.inv_depth_range, c.zone_colour, &b);
        EXPECT_EQ(b.colour_source, c.want_source) << c.what;
        EXPECT_EQ(b.colour_varies, c.want_varies) << c.what;
    }

    // Light: kept and varying when some emitter emits from lights, else Solid.
    LookValues v = Plain();
    v.colour_source = ColourLight;
    LookBlock lit = Block(v);
    FinishLightColourSource(1, &lit);
    EXPECT_EQ(lit.colour_source, ColourLight);
    EXPECT_EQ(lit.colour_varies, 1);
    // The same values are filled again, since the first call has already changed its own block.
    LookBlock unlit = Block(v);
    FinishLightColourSource(0, &unlit);
    EXPECT_EQ(unlit.colour_source, ColourSolid);
    EXPECT_EQ(unlit.colour_varies, 0);
}

TEST(LookBlock, LargestLookSizeOverPresentLooks)
{
    LookBlock looks[4];
    std::memset(static_cast<void*>(looks), 0, sizeof(looks));
    EXPECT_EQ(LargestLookSize(looks), 0.0f);  // nothing present

    // A disc of size 20 with 50 % variation: 10 × 1.5.
    looks[0] = Block(Plain());
    EXPECT_EQ(LargestLookSize(looks), 15.0f);

    // A rod of length 40: + 40 × 0.5 × 1.5 × 1.25 × ((1 + 1) × 0.5 + 1) = 75.
    LookValues rod = Plain();
    rod.particle_shape = LookShapeRod;
    looks[2] = Block(rod);
    // The bracket in the sum is the bend term, which doubles the length's share here. With the
    // half size part of 15 the rod reaches 90. The result is the largest look and not a total,
    // which would be 105 with the disc. Slot 1 is still empty, so gaps between present looks are
    // allowed.
    EXPECT_EQ(LargestLookSize(looks), 90.0f);

    // A bigger look that is not present does not count.
    LookValues big = Plain();
    // If it were counted, this look would give 500 × 1.5 = 750.
    big.size = 1000;
    looks[3] = Block(big, 0);
    EXPECT_EQ(LargestLookSize(looks), 90.0f);

    // Size 0 adds nothing unless it is a rod with a length.
    LookValues none = Plain();
    none.size = 0;
    LookBlock only[4];
    std::memset(static_cast<void*>(only), 0, sizeof(only));
    only[1] = Block(none);
    EXPECT_EQ(LargestLookSize(only), 0.0f);
    none.particle_shape = LookShapeRod;
    // Without a bend the last factor is (1 + 1) × 0 + 1 = 1, which leaves 37.5. As
    // rod_length_factor is 0 for a size of 0, the result has to come from rod_length itself.
    none.rod_bend = 0;
    only[1] = Block(none);
    EXPECT_EQ(LargestLookSize(only), 40.0f * 0.5f * 1.5f * 1.25f);
}

TEST(LookBlock, DepthRangeAndTextureBudget)
{
    // Far is the first argument and Near the second. A range that is empty or reversed gives 0,
    // which avoids a division by zero and tells callers that there is no depth range.
    EXPECT_EQ(InverseDepthRange(1000.0f, 200.0f), 1.0f / 800.0f);
    EXPECT_EQ(InverseDepthRange(200.0f, 200.0f), 0.0f);
    EXPECT_EQ(InverseDepthRange(100.0f, 200.0f), 0.0f);

    // The whole budget is 64 MiB. A count of 0 gets all of it, like a count of 1, so nothing
    // divides by zero.
    EXPECT_EQ(LookTextureBudget(0), 67108864u);
    EXPECT_EQ(LookTextureBudget(1), 67108864u);
    EXPECT_EQ(LookTextureBudget(2), 33554432u);
    // Integer division rounds down, so three looks get 22369621 bytes each and together stay
    // within the budget.
    EXPECT_EQ(LookTextureBudget(3), 67108864u / 3);
}

}  // namespace
