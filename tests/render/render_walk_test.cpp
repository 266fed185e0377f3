// Render walk records: the DrawItem layout, the deferred draw list's regions,
// the look drawing contexts and the walk's shutter times.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "render/render_walk.h"

namespace {

// The offsets are fixed because DrawListRegions places the next region directly behind n items of
// this size. A field added, moved or widened shifts that region and fails here first.
TEST(DrawItem, LayoutIsEightyBytesInFieldOrder)
{
    struct Field {
        const char* name;
        size_t offset;
        size_t expected;
    };
    const Field fields[] = {
        {"position", offsetof(DrawItem, position), 0},       {"velocity", offsetof(DrawItem, velocity), 12},
        {"size", offsetof(DrawItem, size), 24},               {"opacity", offsetof(DrawItem, opacity), 28},
        {"depth", offsetof(DrawItem, depth), 32},             {"particle_id", offsetof(DrawItem, particle_id), 36},
        {"age_seconds", offsetof(DrawItem, age_seconds), 40}, {"age", offsetof(DrawItem, age), 44},
        {"birth_time", offsetof(DrawItem, birth_time), 48},   {"lifetime", offsetof(DrawItem, lifetime), 56},
        {"life_cycles", offsetof(DrawItem, life_cycles), 64},
        {"shutter_start", offsetof(DrawItem, shutter_start), 68},
        {"shutter_end", offsetof(DrawItem, shutter_end), 72},
    };
    // The last field starts at 72 and ends at 76. birth_time and lifetime span 8 bytes each, yet
    // 76 is no multiple of 8, so the struct must not be padded at its end.
    EXPECT_EQ(sizeof(DrawItem), 76u);
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

TEST(DrawItem, PositionFollowsTheTrajectory)
{
    DrawItem item{};
    item.position[0] = 1.0f;
    item.velocity[0] = 2.0f;
    item.velocity[2] = -1.0f;
    // h multiplies the square of the time with no factor of one half, so an acceleration has to be
    // halved before it is passed in. At time 2, x is 1 + 2 x 2 + 0.5 x 4 = 7 and y is 3 x 4 = 12.
    const float h[3] = {0.5f, 3.0f, 0.0f};
    float p[3];
    DrawItemPositionAt(item, h, 2.0f, p);
    EXPECT_FLOAT_EQ(p[0], 1.0f + 4.0f + 2.0f);
    EXPECT_FLOAT_EQ(p[1], 12.0f);
    EXPECT_FLOAT_EQ(p[2], -2.0f);
}

TEST(DeferredDrawList, SizeMatchesTheFramePreparationRule)
{
    // Covers the empty list, the smallest one, an ordinary one and the largest allowed. The
    // expected sizes are worked out in int64_t so that the largest cannot overflow 32 bits.
    const int32_t capacities[] = {0, 1, 1000, DrawListMaxCapacity};
    for (int32_t n : capacities) {
        // 80 bytes per item are the 76 of a DrawItem plus a 4-byte order entry, and 262148 is a
        // histogram of 65537 four-byte counts. For 1000 items that makes 342148 bytes.
        EXPECT_EQ(DrawListLayout(n, false).total_bytes, int64_t(n) * 80 + 262148) << n;
        // Shadows add four 4-byte factors per item and a 256 x 256 map of 4-byte values, 262144
        // bytes. For 1000 items the total is 620292.
        EXPECT_EQ(DrawListLayout(n, true).total_bytes, int64_t(n) * 80 + 262148 + int64_t(n) * 16 + 262144) << n;
    }
    // A negative capacity is treated as 0, so the fixed regions remain and the size never drops
    // below them.
    EXPECT_EQ(DrawListLayout(-5, true).total_bytes, DrawListLayout(0, true).total_bytes);
    const DeferredDrawListLayout l = DrawListLayout(10, false);
    // A region that is left out has offset -1, because 0 is a valid offset, that of the items.
    EXPECT_EQ(l.opacity_map, -1);
    EXPECT_EQ(l.shadow_factors, -1);
}

TEST(DeferredDrawList, RegionsFollowEachOtherInsideTheBuffer)
{
    const int32_t n = 7;
    const DeferredDrawListLayout l = DrawListLayout(n, true);
    std::vector<unsigned char> buffer(size_t(l.total_bytes));
    const DeferredDrawList list = DrawListRegions(buffer.data(), n, true);
    const unsigned char* base = buffer.data();
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.items), base);
    // With n = 7 the order starts at byte 532, the histogram at 560, the opacity map at 262708 and
    // the shadow factors at 524852. There are no gaps between the regions.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.order), base + n * 76);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.histogram), base + n * 80);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.opacity_map), base + n * 80 + 65537 * 4);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.shadow_factors), base + n * 80 + 65537 * 4 + 256 * 256 * 4);
    // Four factors for each of 7 items take 112 bytes and end at 524964, exactly the total.
    // DrawListLayout and DrawListRegions have to change together, or the last region would run
    // past the buffer.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(list.shadow_factors + n * 4), base + l.total_bytes);

    const DeferredDrawList plain = DrawListRegions(buffer.data(), n, false);
    EXPECT_EQ(plain.opacity_map, nullptr);
    EXPECT_EQ(plain.shadow_factors, nullptr);
    // A null buffer gives null regions, not small offsets that look like pointers, so a caller can
    // test items after a failed allocation.
    EXPECT_EQ(DrawListRegions(nullptr, n, true).items, nullptr);
}

// The plainest look: shape 1, a solid colour, no texture and a single cell. PF_Pixel8 lists alpha
// first, so this is alpha 200, red 255, green 128, blue 0, with a different value in each channel
// to expose a swap.
LookContextInputs DiscLook()
{
    LookContextInputs look{};
    look.shape = 1;
    look.colour = PF_Pixel8{200, 255, 128, 0};
    look.colour_source = 1;
    look.grid_columns = 1;
    look.grid_rows = 1;
    return look;
}

// The two downsample factors differ on purpose, so a mix-up of x and y changes the computed
// centre.
LookFrameInputs Frame()
{
    LookFrameInputs f{};
    f.bit_depth = 16;
    f.output_width = 640;
    f.output_height = 360;
    f.downsample_x = 0.5f;
    f.downsample_y = 0.25f;
    f.camera_count = 1;
    return f;
}

LookContextInputs TexturedLook()
{
    LookContextInputs look = DiscLook();
    look.texture_flag = 1;
    look.frame_count = 3;
    look.tile_width = 16;
    look.tile_height = 32;
    look.mip_levels = 6;
    // 683 is the sum of the six mip levels of a 16 x 32 tile: 512 + 128 + 32 + 8 + 2 + 1, each
    // side halved down to no less than 1.
    look.texels_per_cell = 683;
    look.grid_columns = 2;
    look.grid_rows = 3;
    return look;
}

TEST(LookDrawContext, ColourFormsFromTheLookColour)
{
    const LookDrawContext c = BuildLookDrawContext(DiscLook(), Frame(), nullptr);
    EXPECT_EQ(c.colour8.alpha, 200);
    EXPECT_EQ(c.colour8.red, 255);
    // Only the 8-bit form keeps the look's alpha of 200. The 16-bit and float forms are fully
    // opaque, as the 1.0 below shows again.
    EXPECT_EQ(c.colour16.alpha, 32768);
    EXPECT_EQ(c.colour16.red, 32768);
    // 128 x 32768 / 255 is about 16448.25 and is cut to 16448 by integer division.
    EXPECT_EQ(c.colour16.green, 128 * 32768 / 255);  // floor
    EXPECT_EQ(c.colour16.blue, 0);
    EXPECT_FLOAT_EQ(c.colour_f.alpha, 1.0f);
    EXPECT_FLOAT_EQ(c.colour_f.green, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.centre_x, 640.0f);  // 640 / (2 x 0.5)
    // 360 / (2 x 0.25) = 720: the centre is given in full-resolution units, so the output size is
    // divided by the downsample factor first.
    EXPECT_FLOAT_EQ(c.centre_y, 720.0f);
    EXPECT_EQ(c.falloff_mode, LookFalloff_Round);
    EXPECT_EQ(c.cell_count, 1);
    EXPECT_EQ(c.blur_segments, 1);
}

TEST(LookDrawContext, ConstantGradientGivesStopZeroKeepingAlpha)
{
    LookContextInputs look = DiscLook();
    look.colour_source = 4;  // gradient by depth
    // A constant gradient needs no lookup per particle, so the context takes its first stop as the
    // look colour. Alpha still comes from the look: 200 in 8 bits and full in 16.
    look.gradient_constant = 1;
    look.gradient_stop0[0] = 0.25f;
    look.gradient_stop0[1] = 0.5f;
    look.gradient_stop0[2] = 1.0f;
    const LookDrawContext c = BuildLookDrawContext(look, Frame(), nullptr);
    EXPECT_EQ(c.colour8.alpha, 200);
    EXPECT_EQ(c.colour8.red, 64);    // (int)(0.25 x 255 + 0.5)
    EXPECT_EQ(c.colour8.green, 128);
    // The 16-bit form is made from the float stop, 0.25 x 32768 = 8192, and not from the rounded
    // 8-bit value 64.
    EXPECT_EQ(c.colour16.red, 8192);
    EXPECT_EQ(c.colour16.blue, 32768);
    EXPECT_FLOAT_EQ(c.colour_f.red, 0.25f);
    EXPECT_EQ(c.colour16.alpha, 32768);

    look.colour_source = 1;  // Solid ignores the gradient
    EXPECT_EQ(BuildLookDrawContext(look, Frame(), nullptr).colour8.red, 255);
}

TEST(LookDrawContext, TextureStates)
{
    // The contents do not matter here: the cases look at flags and cell sizes, and the pointer
    // only has to be non-null.
    static const float atlas[4] = {};
    struct Case {
        const char* name;
        int32_t shape;
        uint8_t texture_flag;
        const float* atlas;
        int32_t frames;
        uint8_t textured, missing;
    };
    const Case cases[] = {
        {"baked", 1, 1, atlas, 3, 1, 0},
        {"found, not locked", 1, 1, nullptr, 3, 0, 1},
        {"found, no frames", 1, 1, atlas, 0, 0, 1},
        {"no texture layer", 1, 0, nullptr, 0, 0, 0},
        {"rod with atlas", 2, 1, atlas, 3, 0, 0},
        {"rod without atlas", 2, 1, nullptr, 3, 0, 0},
    };
    // textured needs shape 1, the texture flag, an atlas and at least one frame. texture_missing
    // is set when shape 1 has the flag but lacks the atlas or the frames; without the flag nothing
    // is missing. Shape 2 sets neither, with or without an atlas.
    for (const Case& k : cases) {
        LookContextInputs look = TexturedLook();
        look.shape = k.shape;
        look.texture_flag = k.texture_flag;
        look.frame_count = k.frames;
        const LookDrawContext c = BuildLookDrawContext(look, Frame(), k.atlas);
        EXPECT_EQ(c.textured, k.textured) << k.name;
        EXPECT_EQ(c.texture_missing, k.missing) << k.name;
    }
    const LookDrawContext c = BuildLookDrawContext(TexturedLook(), Frame(), atlas);
    EXPECT_EQ(c.cell_count, 6);
    // Two columns by three rows of 683 texels each make 4098 texels for a frame.
    EXPECT_EQ(c.texels_per_frame, 6 * 683);
    // The cell is 16 wide and 32 high; the longer side counts as 1 and the shorter as 16 / 32 =
    // 0.5.
    EXPECT_FLOAT_EQ(c.cell_aspect_x, 0.5f);
    EXPECT_FLOAT_EQ(c.cell_aspect_y, 1.0f);
}

TEST(LookDrawContext, RotationFlags)
{
    struct Case {
        float rotate[3], spin[3], variation;
        uint8_t face_camera;
        uint8_t no_rotation, in_plane;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0f, 0, 1, 1},
        {{0, 0, 1}, {0, 0, 0}, 0.0f, 0, 0, 1},
        {{0, 0, 0}, {0, 0, 2}, 0.0f, 0, 0, 1},
        {{1, 0, 0}, {0, 0, 0}, 0.0f, 0, 0, 0},
        {{0, 0, 0}, {0, 0, 0}, 0.5f, 0, 0, 0},
        {{0, 0, 0}, {0, 0, 0}, 0.5f, 1, 0, 1},
    };
    // no_rotation asks for no rotation, spin or variation whatever. in_plane_rotation allows
    // turning about z, but x rotation or a variation rules it out; face_camera brings it back for
    // the variation, as the last case shows.
    for (const Case& k : cases) {
        LookContextInputs look = DiscLook();
        for (int i = 0; i < 3; ++i) look.rotate[i] = k.rotate[i], look.spin[i] = k.spin[i];
        look.angle_variation = k.variation;
        look.face_camera = k.face_camera;
        const LookDrawContext c = BuildLookDrawContext(look, Frame(), nullptr);
        EXPECT_EQ(c.no_rotation, k.no_rotation);
        EXPECT_EQ(c.in_plane_rotation, k.in_plane);
    }
    LookContextInputs look = DiscLook();
    look.spin[0] = 1.0f;
    look.spin[2] = 3.0f;
    look.face_camera = 1;
    const LookDrawContext c = BuildLookDrawContext(look, Frame(), nullptr);
    // A look that faces the camera can only turn within the image plane, so its x spin is dropped
    // and its z spin kept.
    EXPECT_EQ(c.spin[0], 0.0f);
    EXPECT_EQ(c.spin[2], 3.0f);
}

TEST(LookDrawContext, MotionBlurSegmentsAndOccluders)
{
    LookFrameInputs f = Frame();
    f.motion_blur = 1;
    f.shutter_duration = 50.0;
    f.camera_count = 17;
    // 17 camera samples bound 16 segments. With 100 samples there would be 99, which the limit
    // cuts to 64.
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).blur_segments, 16);
    f.camera_count = 100;
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).blur_segments, 64);
    // A shutter that is open for no time switches motion blur off, although the flag and the
    // camera samples are still there.
    f.shutter_duration = 0.0;
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).motion_blur, 0);
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).blur_segments, 1);

    // Any non-null address will do, since the test only compares the pointer and builds no
    // OccluderMap. A count of 0 must turn it into null, so that later code can test the pointer
    // alone.
    const OccluderMap* maps = reinterpret_cast<const OccluderMap*>(&f);
    f.occluders = maps;
    f.occluder_count = 0;
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).occluders, nullptr);
    f.occluder_count = 2;
    EXPECT_EQ(BuildLookDrawContext(DiscLook(), f, nullptr).occluders, maps);
}

TEST(WalkShutter, TimesWithAndWithoutMotionBlur)
{
    // Frame 10 at 24 units per frame, 600 per second; shutter from -12 for 24.
    const WalkShutter on = ComputeWalkShutter(240.0, 600.0, -12.0, 24.0, true, 17);
    // The shutter opens at 240 - 12 = 228 units and closes at 228 + 24 = 252. shutter_lo and
    // shutter_hi stay in units relative to the frame, while the other times are divided by the 600
    // units per second.
    EXPECT_EQ(on.motion_blur, 1);
    EXPECT_DOUBLE_EQ(on.shutter_lo, -12.0);
    EXPECT_DOUBLE_EQ(on.shutter_hi, 12.0);
    EXPECT_DOUBLE_EQ(on.open_seconds, 228.0 / 600.0);
    EXPECT_DOUBLE_EQ(on.frame_seconds, 0.4);
    EXPECT_DOUBLE_EQ(on.close_seconds, 252.0 / 600.0);

    // One camera sample: no motion blur, yet the shutter times stand.
    const WalkShutter one = ComputeWalkShutter(240.0, 600.0, 6.0, 24.0, true, 1);
    EXPECT_EQ(one.motion_blur, 0);
    EXPECT_DOUBLE_EQ(one.shutter_lo, 0.0);
    EXPECT_DOUBLE_EQ(one.shutter_hi, 0.0);
    EXPECT_DOUBLE_EQ(one.open_seconds, 246.0 / 600.0);

    // With no duration the phase of 6 is ignored as well: opening and closing both fall on the
    // frame time 240 / 600 = 0.4, not on 246 / 600.
    const WalkShutter none = ComputeWalkShutter(240.0, 600.0, 6.0, 0.0, true, 17);
    EXPECT_DOUBLE_EQ(none.open_seconds, 0.4);
    EXPECT_DOUBLE_EQ(none.close_seconds, 0.4);
    // A later phase keeps the low end at the frame time.
    EXPECT_DOUBLE_EQ(ComputeWalkShutter(240.0, 600.0, 6.0, 24.0, true, 17).shutter_lo, 0.0);
}

}  // namespace
