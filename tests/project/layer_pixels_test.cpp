// Layer pixels as the host delivers them, and image files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "headless/image_io.h"
#include "headless/layer_pixels.h"
#include "png_bytes.h"

namespace headless {
namespace {

// Stores the pixels row by row, so pixel (x, y) sits at index y * w + x. Sixteenths are exact in a
// float, which lets the 32-bit cases use a very tight tolerance.
std::shared_ptr<Picture> Ramp(A_long w, A_long h)
{
    // Opaque pixels whose red is the column and green the row, over 16.
    auto p = std::make_shared<Picture>();
    p->width = w;
    p->height = h;
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) p->pixels.push_back({1.0f, x / 16.0f, y / 16.0f, 0.5f});
    }
    return p;
}

// Puts the process id into the name so that test processes running at the same time don't
// overwrite each other's files. Nothing is created here, and the caller removes what it writes.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("ondravell_project_") + std::to_string(::getpid()) + "_" + name)).string();
}

// Checks size, origin and averaging of a checkout together: the layer is 5 x 3, so halving it
// gives sizes that don't divide evenly and a window can reach past its edge.
TEST(LayerPixels, DepthsDownsamplingAndOrigin)
{
    Project project;
    Composition* comp = project.NewComposition("C", 100, 100, 24, 1, 1);
    Layer* image = project.AddImage(comp, "Ramp", Ramp(5, 3), "ramp.png");

    // One checkout and what it must give. A null rect asks for the whole layer; the probe is
    // counted from the returned world's own corner, not from the layer's.
    struct Case {
        int depth;
        PF_RationalScale dx, dy;
        const PF_LRect* rect;
        A_long width, height, origin_x, origin_y;
        A_long probe_x, probe_y;
        float red, green;  // expected at the probe, 0..1
    };
    // Runs from (1, 1) to (9, 2), right and bottom exclusive. The layer ends at column 5, so 5 - 1
    // = 4 columns and 2 - 1 = 1 row remain.
    const PF_LRect cut{1, 1, 9, 2};
    // Halved sizes round up: 5 becomes 3 and 3 becomes 2. The first block averages columns 0 and 1
    // to 0.5, while the last one holds only column 4 and row 2 and must not be darkened by missing
    // neighbours. In the cut case, probe (0, 0) is layer pixel (1, 1).
    const Case cases[] = {
        {8, {1, 1}, {1, 1}, nullptr, 5, 3, 0, 0, 4, 2, 4 / 16.0f, 2 / 16.0f},
        {16, {1, 2}, {1, 2}, nullptr, 3, 2, 0, 0, 0, 0, 0.5f / 16, 0.5f / 16},   // mean of a 2 × 2 block
        {32, {1, 2}, {1, 2}, nullptr, 3, 2, 0, 0, 2, 1, 4 / 16.0f, 2 / 16.0f},   // the edge block is 1 × 1
        {32, {1, 1}, {1, 1}, &cut, 4, 1, 1, 1, 0, 0, 1 / 16.0f, 1 / 16.0f},      // cut to the layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        auto w = RenderLayerPixels(image, c.depth, c.dx, c.dy, c.rect);
        ASSERT_NE(w->def.data, nullptr);
        EXPECT_EQ(WorldDepth(w->def), c.depth);
        EXPECT_EQ(w->def.width, c.width);
        EXPECT_EQ(w->def.height, c.height);
        EXPECT_EQ(w->def.origin_x, c.origin_x);
        EXPECT_EQ(w->def.origin_y, c.origin_y);
        // Rows may be padded, so rowbytes is only required to hold the pixels; code walking a
        // world must step by rowbytes, not by width.
        EXPECT_GE(w->def.rowbytes, c.width * BytesPerPixel(c.depth));
        const PF_PixelFloat p = ReadPixel(w->def, c.probe_x, c.probe_y);
        // Half a step of each integer depth, the most that rounding to the nearest value can be
        // off.
        const float tol = c.depth == 8 ? 0.5f / 255 : c.depth == 16 ? 0.5f / 32768 : 1e-6f;
        EXPECT_NEAR(p.alpha, 1.0f, tol);
        EXPECT_NEAR(p.red, c.red, tol);
        EXPECT_NEAR(p.green, c.green, tol);
    }
    // 16 bits run from 0 to 32768.
    auto deep = RenderLayerPixels(image, 16, {1, 1}, {1, 1}, nullptr);
    // Reads the stored integer directly, because a value scaled to 0..1 by ReadPixel would not
    // show which maximum the world uses.
    EXPECT_EQ(static_cast<PF_Pixel16*>(deep->def.data)->alpha, 32768);
    EXPECT_TRUE(deep->def.world_flags & PF_WorldFlag_DEEP);
}

// A solid's pixels are made at the size and depth a checkout asks for, and
// again only when a checkout asks for more: every checkout, whole or cut, at
// that depth shows the same pixels and costs no more pixel memory.
TEST(LayerPixels, SolidPixelsAreMadeOnlyAsLargeAsAsked)
{
    // The order of the checkouts matters: the small window comes first, so that the whole layer
    // has to enlarge the kept pixels and the half-size one can then reuse them.
    Project project;
    Composition* comp = project.NewComposition("C", 100, 100, 24, 1, 1);
    Layer* solid = project.AddSolid(comp, "S", 9, 5, {0.5f, 1, 0.25f, 0});
    // Reaches past the 9 x 5 solid on the right: 9 - 2 = 7 columns and 3 - 1 = 2 rows are left.
    const PF_LRect cut{2, 1, 20, 3};
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        auto window = RenderLayerPixels(solid, depth, {1, 1}, {1, 1}, &cut);
        EXPECT_EQ(window->def.width, 7);
        EXPECT_EQ(window->def.height, 2);
        EXPECT_EQ(window->def.origin_x, 2);
        EXPECT_EQ(window->def.origin_y, 1);
        // The solid keeps one set of pixels per depth, keyed by that depth.
        EXPECT_EQ(solid->source->solid->made.at(depth)->def.width, 7);  // no more than asked
        auto whole = RenderLayerPixels(solid, depth, {1, 1}, {1, 1}, nullptr);
        auto half = RenderLayerPixels(solid, depth, {1, 2}, {1, 2}, nullptr);
        EXPECT_EQ(whole->def.width, 9);
        EXPECT_EQ(whole->def.height, 5);
        EXPECT_EQ(half->def.width, 5);
        EXPECT_EQ(half->def.height, 3);
        // The window's 7 x 2 pixels can't serve 9 x 5, so a larger set is made. The window is
        // still read below, so its own pixels must outlive that replacement.
        EXPECT_NE(window->def.data, whole->def.data);  // the whole layer asked for more
        EXPECT_EQ(half->def.data, whole->def.data);    // and the half fits in it
        // Several checkouts share this memory, so a write through one of them would show in the
        // others.
        EXPECT_FALSE(whole->def.world_flags & PF_WorldFlag_WRITEABLE);
        // Half is 127.5 steps of 255, so rounding is off by a full half step; 0.51 leaves room for
        // float error. At 32 bits 0.5 and 0.125 are exact, hence no tolerance.
        const float tol = depth == 8 ? 0.51f / 255 : depth == 16 ? 0.51f / 32768 : 0;
        for (const World* w : {window.get(), whole.get(), half.get()}) {
            for (A_long y = 0; y < w->def.height; ++y) {
                for (A_long x = 0; x < w->def.width; ++x) {
                    const PF_PixelFloat p = ReadPixel(w->def, x, y);  // premultiplied
                    ASSERT_NEAR(p.alpha, 0.5f, tol);
                    ASSERT_NEAR(p.red, 0.5f, tol);
                    // The solid's straight green of 0.25 times its alpha of 0.5.
                    ASSERT_NEAR(p.green, 0.125f, tol);
                    ASSERT_NEAR(p.blue, 0.0f, tol);
                }
            }
        }
    }
    EXPECT_EQ(solid->source->solid->made.size(), 3u);
    // Taken after the loop's worlds are gone, so what is counted for this solid is what it keeps
    // itself. Repeating the largest 32-bit checkout must add nothing to it.
    const size_t in_use = PixelBytesInUse();
    auto again = RenderLayerPixels(solid, 32, {1, 1}, {1, 1}, nullptr);
    EXPECT_EQ(PixelBytesInUse(), in_use);
}

// A null, a camera, a light and even a null layer pointer each give a world that can be
// dereferenced but is empty, so callers test its data pointer rather than the world.
TEST(LayerPixels, LayersWithoutPictureGiveNullData)
{
    Project project;
    Composition* comp = project.NewComposition("C", 100, 100, 24, 1, 1);
    const Layer* layers[] = {project.AddNull(comp, "N"), project.AddCamera(comp, "C"),
                             project.AddLight(comp, "L", AEGP_LightType_POINT), nullptr};
    for (const Layer* l : layers) {
        auto w = RenderLayerPixels(l, 8, {1, 1}, {1, 1}, nullptr);
        EXPECT_EQ(w->def.data, nullptr);
        EXPECT_EQ(w->def.width, 0);
    }
}

// Follows checkouts through both counters, the checkouts' own and the ledger's, which must agree
// as layers are taken and given back.
TEST(LayerPixels, ParameterCheckoutsAreCountedAndCanFail)
{
    Project project;
    Composition* comp = project.NewComposition("C", 100, 100, 24, 1, 1);
    Layer* host = project.AddSolid(comp, "Host", 8, 4, {1, 0, 1, 0});
    Layer* other = project.AddImage(comp, "Other", Ramp(6, 6), "ramp");
    project.effect().comp = comp;
    // Parameter 0 is the effect's own layer, so its checkout below shows the 8 x 4 solid, at half
    // size 4 x 2. Index 30 is mapped to the image, and 31 is left unmapped.
    project.effect().layer = host->id;
    project.effect().layer_params[30] = other->id;

    Ledger ledger;
    LayerCheckouts checkouts(&ledger);
    PF_ParamDef input{}, texture{}, unset{};
    ASSERT_EQ(checkouts.CheckoutLayerParam(project, 0, 0, 24, 16, {1, 2}, {1, 2}, &input), PF_Err_NONE);
    EXPECT_EQ(input.u.ld.width, 4);
    EXPECT_EQ(input.u.ld.height, 2);
    ASSERT_EQ(checkouts.CheckoutLayerParam(project, 30, 0, 24, 8, {1, 1}, {1, 1}, &texture), PF_Err_NONE);
    EXPECT_EQ(texture.u.ld.width, 6);
    // A layer parameter with no layer chosen is not an error: the checkout succeeds with null data
    // and still counts, so it has to be checked in like the others.
    ASSERT_EQ(checkouts.CheckoutLayerParam(project, 31, 0, 24, 8, {1, 1}, {1, 1}, &unset), PF_Err_NONE);
    EXPECT_EQ(unset.u.ld.data, nullptr);
    EXPECT_EQ(checkouts.Outstanding(), 3);
    EXPECT_EQ(ledger.Outstanding("layer parameter"), 3);

    EXPECT_EQ(checkouts.CheckinLayerParam(&input), PF_Err_NONE);
    // A second checkin of the same parameter is refused and tallied separately. It must not lower
    // the outstanding count, or the two checkins that follow would not end at exactly 0.
    EXPECT_EQ(checkouts.CheckinLayerParam(&input), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(checkouts.BadCheckins(), 1);
    EXPECT_EQ(checkouts.CheckinLayerParam(&texture), PF_Err_NONE);
    EXPECT_EQ(checkouts.CheckinLayerParam(&unset), PF_Err_NONE);
    EXPECT_EQ(checkouts.Outstanding(), 0);
    EXPECT_EQ(ledger.Outstanding(), 0);

    // A checkout that fails hands out nothing, so it leaves no count behind and the caller owes no
    // checkin.
    checkouts.FailCheckouts(PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(checkouts.CheckoutLayerParam(project, 0, 0, 24, 8, {1, 1}, {1, 1}, &input), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(checkouts.Outstanding(), 0);
}

TEST(ImageFiles, PngRoundTripAt8And16BitsKeepsStraightColour)
{
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        auto w = NewWorld(3, 2, depth);
        WritePixel(w->def, 0, 0, {1, 1, 0, 0});
        WritePixel(w->def, 1, 0, {0.5f, 0, 1, 0});  // straight: written as is
        WritePixel(w->def, 2, 1, {1, 0.25f, 0.5f, 0.75f});
        const std::string path = TempPath(depth == 8 ? "rt8.png" : "rt16.png");
        std::string error;
        ASSERT_TRUE(WriteImage(path, w->def, &error)) << error;
        Picture p;
        ASSERT_TRUE(ReadPng(path, &p, &error)) << error;
        // Removed before the checks that can leave the test early, so a failing size doesn't leave
        // the file behind.
        std::remove(path.c_str());
        ASSERT_EQ(p.width, 3);
        ASSERT_EQ(p.height, 2);
        // A 16-bit PNG counts to 65535 but a 16-bit world to 32768, so the values are rescaled on
        // the way and a whole world step is allowed.
        const float tol = depth == 8 ? 0.51f / 255 : 1.0f / 32768;
        // The picture keeps the file's depth; its pixels read premultiplied:
        // the half-transparent green comes back as 0.5.
        EXPECT_EQ(p.depth, depth);
        // Six pixels of four channels at one or two bytes each: 24 bytes at 8 bits, 48 at 16.
        EXPECT_EQ(p.samples.size(), size_t(6 * 4 * depth / 8));
        EXPECT_NEAR(PicturePixel(p, 1).alpha, 0.5f, tol);
        EXPECT_NEAR(PicturePixel(p, 1).green, 0.5f, tol);
        EXPECT_NEAR(PicturePixel(p, 5).red, 0.25f, tol);
        EXPECT_NEAR(PicturePixel(p, 5).blue, 0.75f, tol);
        EXPECT_NEAR(PicturePixel(p, 0).red, 1.0f, tol);
    }
}

// The world's straight colour goes into the file multiplied by alpha, as
// OpenEXR's convention has it; floats keep out-of-range values.
TEST(ImageFiles, ExrHoldsPremultipliedFloatsExactly)
{
    // An alpha of 0.25 is a power of two, so multiplying by it loses no bits and the results can
    // be compared exactly: 2.5 becomes 0.625 and -0.125 becomes -0.03125.
    auto w = NewWorld(2, 2, 32);
    WritePixel(w->def, 1, 1, {0.25f, 2.5f, -0.125f, 1e-3f});
    const std::string path = TempPath("float.exr");
    std::string error;
    ASSERT_TRUE(WriteImage(path, w->def, &error)) << error;
    A_long width = 0, height = 0;
    std::vector<PF_PixelFloat> px;
    ASSERT_TRUE(ReadExr(path, &width, &height, &px, &error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(width, 2);
    ASSERT_EQ(height, 2);
    EXPECT_EQ(px[3].alpha, 0.25f);
    EXPECT_EQ(px[3].red, 2.5f * 0.25f);
    EXPECT_EQ(px[3].green, -0.125f * 0.25f);
    EXPECT_EQ(px[3].blue, 1e-3f * 0.25f);
    EXPECT_EQ(px[0].alpha, 0.0f);
}

// Damaged or oversized images are refused with their reason, sizes checked
// from the header before any buffer is sized from it; libpng's warnings go
// into the message.
TEST(ImageFiles, BadPngFilesAreRefusedWithTheirReason)
{
    const std::string good = PngFile(16, 16);
    // Image data made from four zero bytes, far too little for the sizes claimed below, so those
    // headers have to be refused on their numbers alone.
    const std::string tiny_data = PngDataChunk(std::string(4, '\0')) + PngChunk("IEND", "");
    // The last byte of a PNG chunk belongs to its CRC, so flipping a bit there leaves the header's
    // fields intact and only the checksum wrong.
    std::string bad_crc = PngSignature() + PngHeaderChunk(16, 16);
    bad_crc[bad_crc.size() - 1] ^= 1;
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The first three sizes each meet a different limit: 100000 exceeds the side limit, 30000 x
    // 30000 keeps to it but has 900 million pixels, and 8000 x 8000 is within both at 64 million
    // and fails against the data present. Byte 33 is where the second chunk starts, after 8
    // signature bytes and 25 of header chunk.
    const Case cases[] = {
        {PngSignature() + PngHeaderChunk(100000, 100000) + tiny_data,
         "\"x.png\" is 100000 x 100000 pixels; layer images may have at most 30000 pixels a side and 67108864 "
         "pixels in all"},
        {PngSignature() + PngHeaderChunk(30000, 30000) + tiny_data, "is 30000 x 30000 pixels"},
        {PngSignature() + PngHeaderChunk(8000, 8000) + tiny_data,
         "\"x.png\" is a damaged PNG file: its header says 8000 x 8000 pixels, more than its"},
        {good.substr(0, good.size() / 2), "\"x.png\" is a damaged PNG file: "},
        // A chunk's buffer would be sized from its claimed length: 201 MB from a 60-byte file.
        {PngSignature() + PngHeaderChunk(4, 3) + PngBigEndian(0x0C000000) + "tEXtComment",
         "\"x.png\" is a damaged PNG file: a chunk at byte 33 claims 201326592 bytes, more than the file holds"},
        {bad_crc + tiny_data, "\"x.png\" is a damaged PNG file: IHDR: CRC error"},
        {PngSignature() + PngHeaderChunk(0, 16) + tiny_data, "\"x.png\" is a damaged PNG file: "},
        {PngSignature() + PngHeaderChunk(16, 16, 8, 5) + tiny_data, "\"x.png\" is a damaged PNG file: "},
        // A damaged text chunk only warns; the missing image data then stops the file.
        {PngSignature() + PngHeaderChunk(16, 16) + PngChunk("tEXt", std::string("a\0b", 3), false) +
             PngChunk("IEND", ""),
         "(after the warnings: tEXt: CRC error)"},
        {"", "\"x.png\" is not a PNG file"},
        {"GIF89a and more", "\"x.png\" is not a PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Picture p;
        std::string error;
        // Decodes from memory; "x.png" is only the name to be quoted in messages, and no such file
        // is opened.
        EXPECT_FALSE(DecodePng(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "x.png", &p,
                               &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(p.samples.empty());
    }
    // A damaged ancillary chunk in a whole file is dropped without a word.
    const std::string warned = PngFile(4, 2, PngChunk("tEXt", std::string("a\0b", 3), false));
    Picture p;
    std::string error;
    ASSERT_TRUE(DecodePng(reinterpret_cast<const unsigned char*>(warned.data()), warned.size(), "x.png", &p, &error))
        << error;
    EXPECT_EQ(p.width, 4);
    // Pixel 7 is the last of the 4 x 2, so the picture was decoded to its end despite the dropped
    // chunk.
    EXPECT_NEAR(PicturePixel(p, 7).red, 128 / 255.0f, 1e-6f);
}

TEST(ImageFiles, ErrorsNameTheFile)
{
    std::string error;
    Picture p;
    EXPECT_FALSE(ReadPng("/nonexistent/dir/x.png", &p, &error));
    EXPECT_NE(error.find("/nonexistent/dir/x.png"), std::string::npos);
    EXPECT_FALSE(ReadPng(std::filesystem::temp_directory_path().string(), &p, &error));
    EXPECT_NE(error.find("\" is a folder"), std::string::npos) << error;
    // A device is turned down for its kind, with a different message from the one for a file whose
    // contents aren't PNG.
    EXPECT_FALSE(ReadPng("/dev/null", &p, &error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    const std::string junk = TempPath("junk.png");
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    EXPECT_FALSE(ReadPng(junk, &p, &error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos);
    std::remove(junk.c_str());
    auto w = NewWorld(1, 1, 32);
    // PNG has no float samples, so a 32-bit world is refused instead of being quietly reduced to
    // fewer bits.
    EXPECT_FALSE(WritePng(TempPath("float.png"), w->def, &error));
}

}  // namespace
}  // namespace headless
