// Footage files: one decoded picture per file, at the file's own depth,
// shared by every image layer and sequence frame of a scene that names the
// file however the path is written, and converted when a layer is checked
// out at another depth.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "headless/image_io.h"
#include "headless/layer_pixels.h"
#include "headless/layer_sources.h"
#include "headless/scene_file.h"
#include "headless/world.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

class Footage : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_footage_" + std::to_string(::getpid()));
        fs::create_directories(dir / "sub");
        // Three frames at 8 bits; a 16-bit picture whose alpha is one 16-bit step above half.
        for (int f = 0; f < 3; ++f) Write("frame_000" + std::to_string(f) + ".png", 8, {1, 0.2f * float(f), 1, 0});
        Write("deep.png", 16, {32769 / 65535.0f, 1, 0, 0});
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, int depth, const PF_PixelFloat& straight)
    {
        auto w = NewWorld(4, 3, depth);
        for (A_long y = 0; y < 3; ++y)
            for (A_long x = 0; x < 4; ++x) WritePixel(w->def, x, y, straight);
        std::string error;
        ASSERT_TRUE(WritePng((dir / name).string(), w->def, &error)) << error;
    }

    Scene Load(const std::string& layers)
    {
        Scene scene;
        std::string error;
        EXPECT_TRUE(ParseScene("{\"composition\": {\"width\": 100, \"height\": 100}, \"layers\": [" + layers + "]}",
                               dir.string(), "shot.json", &scene, &error))
            << error;
        return scene;
    }

    static const Layer& At(const Scene& scene, size_t i) { return *scene.project.comps().at(0)->layers.at(i); }

    fs::path dir;
};

TEST_F(Footage, LayersAndSequenceFramesNamingOneFileShareOnePicture)
{
    const Scene scene = Load(R"({"type": "image", "file": "frame_0001.png"},
                                {"type": "image", "file": "sub/../frame_0001.png"},
                                {"type": "image", "file": ")" + (dir / "frame_0001.png").string() + R"("},
                                {"type": "image", "file": "frame_0002.png"},
                                {"type": "sequence", "files": "frame_####.png", "count": 3},
                                {"type": "sequence", "files": "frame_####.png", "first": 1, "count": 2})");
    const std::shared_ptr<const Picture>& one = At(scene, 0).source->picture;
    ASSERT_TRUE(one);
    EXPECT_EQ(one->depth, 8);
    EXPECT_TRUE(one->pixels.empty());
    EXPECT_EQ(one->samples.size(), size_t(4 * 3 * 4));
    EXPECT_EQ(At(scene, 1).source->picture, one);
    EXPECT_EQ(At(scene, 2).source->picture, one);
    EXPECT_NE(At(scene, 3).source->picture, one);
    ImageSequence& all = *At(scene, 4).source->sequence;
    ImageSequence& later = *At(scene, 5).source->sequence;
    EXPECT_EQ(all.frames.at(1), later.frames.at(0));  // one file read once
    EXPECT_EQ(SequenceFramePicture(all, 1), one);
    EXPECT_EQ(SequenceFramePicture(later, 1), At(scene, 3).source->picture);
    EXPECT_EQ(SequenceFramePicture(all, 0), SequenceFramePicture(all, 0));
}

// A frame no layer holds any more is decoded again from the kept bytes.
TEST_F(Footage, ASequenceFrameIsDecodedAgainOnceNothingHoldsIt)
{
    Scene scene = Load(R"({"type": "sequence", "files": "frame_####.png", "count": 3})");
    ImageSequence& s = *At(scene, 0).source->sequence;
    std::weak_ptr<const Picture> first = SequenceFramePicture(s, 2);
    s.decoded.clear();
    EXPECT_TRUE(first.expired());
    const std::shared_ptr<const Picture> again = SequenceFramePicture(s, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 4);
    EXPECT_NEAR(PicturePixel(*again, 5).red, 0.4f, 0.5f / 255);
}

// A 16-bit file keeps its 16-bit steps: a float checkout sees them, an 8 and
// 16-bit checkout rounds them as a world of that depth does.
TEST_F(Footage, ASixteenBitPictureIsConvertedAtCheckout)
{
    const Scene scene = Load(R"({"type": "image", "file": "deep.png"})");
    const Layer& layer = At(scene, 0);
    ASSERT_EQ(layer.source->picture->depth, 16);
    const float alpha = 32769 / 65535.0f;
    const PF_RationalScale one{1, 1};
    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const std::unique_ptr<World> w = RenderLayerPixels(&layer, depth, one, one, nullptr);
        ASSERT_EQ(w->def.width, 4);
        auto expected = NewWorld(1, 1, depth);
        WritePixel(expected->def, 0, 0, {alpha, alpha, 0, 0});
        const PF_PixelFloat got = ReadPixel(w->def, 3, 2), want = ReadPixel(expected->def, 0, 0);
        EXPECT_EQ(got.alpha, want.alpha);
        EXPECT_EQ(got.red, want.red);
        EXPECT_EQ(got.green, 0.0f);
    }
    EXPECT_NE(ReadPixel(RenderLayerPixels(&layer, 32, one, one, nullptr)->def, 0, 0).alpha, 0.5f);
}

}  // namespace
}  // namespace headless
