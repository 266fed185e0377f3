// Look texture atlases: the tile and frame choice within the budget, the mip
// tables, straight-alpha detection, the mip chain, and bakes from the
// headless host's layers: cells of a picture, the frames of an image
// sequence, straight pictures premultiplied, an open-length layer cut after
// its last visible frame, and the cases that leave a look without an atlas.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "headless/project.h"
#include "layer_fixture.h"
#include "params/param_index.h"
#include "scene/look_atlases.h"

namespace {

using headless::Layer;

constexpr uint64_t kBudget = 64ull << 20;

TEST(AtlasPlan, TileAndFramesWithinTheBudget)
{
    struct Case {
        const char* what;
        int32_t w, h, columns, rows, aspect, wanted;
        uint64_t budget;
        int32_t tile_w, tile_h, frames, levels, out_columns;
    } cases[] = {
        {"100 frames: halved twice to fit", 1024, 1024, 1, 1, 1, 100, kBudget, 128, 128, 100, 8, 1},
        {"1000 frames: 192 fit, enough", 1024, 1024, 1, 1, 1, 1000, kBudget, 128, 128, 192, 8, 1},
        {"one frame fits whole", 1024, 1024, 1, 1, 1, 1, kBudget, 512, 512, 1, 10, 1},
        {"4 × 4 cells, Adapt Shape", 300, 100, 4, 4, 1, 1, kBudget, 75, 25, 1, 7, 4},
        {"4 × 4 cells, Adapt Cells", 300, 100, 4, 4, 2, 1, kBudget, 25, 25, 1, 5, 4},
        {"columns lowered to the width", 3, 3, 16, 1, 1, 1, kBudget, 1, 3, 1, 2, 3},
        {"tall picture", 100, 400, 1, 1, 1, 1, kBudget, 100, 400, 1, 9, 1},
        {"a tiny budget gives up at 32", 512, 512, 1, 1, 1, 10, 1000, 32, 32, 1, 6, 1},
        {"never more than 512 frames", 64, 64, 1, 1, 1, 5000, kBudget, 64, 64, 512, 7, 1},
    };
    for (const Case& c : cases) {
        const AtlasPlan p = PlanAtlas(c.w, c.h, c.columns, c.rows, c.aspect, c.wanted, c.budget);
        EXPECT_EQ(p.tile_width, c.tile_w) << c.what;
        EXPECT_EQ(p.tile_height, c.tile_h) << c.what;
        EXPECT_EQ(p.frames, c.frames) << c.what;
        EXPECT_EQ(p.mips.levels, c.levels) << c.what;
        EXPECT_EQ(p.columns, c.out_columns) << c.what;
        EXPECT_EQ(p.cells, p.columns * p.rows) << c.what;
    }
}

TEST(AtlasPlan, MipTables)
{
    struct Case {
        int32_t w, h, levels, texels, last_w, last_h;
    } cases[] = {
        {128, 128, 8, 21845, 1, 1}, {75, 25, 7, 75 * 25 + 37 * 12 + 18 * 6 + 9 * 3 + 4 + 2 + 1, 1, 1},
        {1, 1, 1, 1, 1, 1},         {4096, 1, 12, 4096 + 2048 + 1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8 + 4 + 2, 2, 1},
        {3, 1, 2, 4, 1, 1},
    };
    for (const Case& c : cases) {
        const MipTable t = MakeMipTable(c.w, c.h);
        EXPECT_EQ(t.levels, c.levels) << c.w << " x " << c.h;
        EXPECT_EQ(t.texels_per_cell, c.texels) << c.w << " x " << c.h;
        EXPECT_EQ(t.widths[t.levels - 1], c.last_w) << c.w << " x " << c.h;
        EXPECT_EQ(t.heights[t.levels - 1], c.last_h) << c.w << " x " << c.h;
        EXPECT_EQ(t.offsets[0], 0);
        if (t.levels > 1) {
            EXPECT_EQ(t.offsets[1], c.w * c.h);
        }
    }
}

TEST(AtlasTexels, StraightAlphaDetection)
{
    struct Case {
        const char* what;
        int count;
        PF_PixelFloat texel;
        bool straight;
    } cases[] = {
        {"colour above alpha", 16, {0.5f, 1.0f, 0.2f, 0.2f}, true},
        {"premultiplied", 64, {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {"only 15 examined", 15, {0.5f, 1.0f, 1.0f, 1.0f}, false},
        {"opaque texels are not examined", 64, {1.0f, 1.0f, 1.0f, 1.0f}, false},
        {"within the tolerance", 64, {0.5f, 0.53f, 0.5f, 0.5f}, false},
    };
    for (const Case& c : cases) {
        std::vector<PF_PixelFloat> t(size_t(c.count), c.texel);
        t.push_back({0.0f, 1.0f, 1.0f, 1.0f});  // alpha 0: never examined
        EXPECT_EQ(LooksStraightAlpha(t.data(), t.size()), c.straight) << c.what;
    }
    // Exactly half exceeding is not more than half.
    std::vector<PF_PixelFloat> half(16, PF_PixelFloat{0.5f, 0.5f, 0.5f, 0.5f});
    for (int i = 0; i < 8; ++i) half[size_t(i)].red = 1.0f;
    EXPECT_FALSE(LooksStraightAlpha(half.data(), half.size()));
    half[8].red = 1.0f;
    EXPECT_TRUE(LooksStraightAlpha(half.data(), half.size()));
}

TEST(AtlasTexels, MipChainRepeatsTheEdgeOfOddLevels)
{
    const MipTable t = MakeMipTable(3, 1);
    std::vector<PF_PixelFloat> cell(size_t(t.texels_per_cell), PF_PixelFloat{0, 0, 0, 0});
    cell[0] = {1.0f, 1.0f, 0, 0};
    cell[1] = {0.0f, 0.0f, 0, 0};
    cell[2] = {1.0f, 0.0f, 0, 1.0f};  // the third texel does not reach level 1
    BuildMipChain(cell.data(), t);
    EXPECT_FLOAT_EQ(cell[3].alpha, 0.5f);
    EXPECT_FLOAT_EQ(cell[3].red, 0.5f);
    EXPECT_FLOAT_EQ(cell[3].blue, 0.0f);
}

TEST(AtlasTexels, DownsampleAveragesEachTexelsPixels)
{
    // A 4 × 2 8-bit picture: alpha 255 on the left half, 0 on the right.
    std::vector<PF_Pixel> pixels(8, PF_Pixel{0, 0, 0, 0});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) pixels[size_t(y * 4 + x)] = PF_Pixel{255, 255, 0, 0};
    PF_LayerDef l{};
    l.data = pixels.data();
    l.width = 4;
    l.height = 2;
    l.rowbytes = 4 * sizeof(PF_Pixel);
    PF_PixelFloat tile[4];
    EXPECT_FLOAT_EQ(DownsampleWorldToGrid(l, 8, tile, 2, 1, 0, 0, 4, 2), 1.0f);
    EXPECT_FLOAT_EQ(tile[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(tile[1].alpha, 0.0f);
    // Three texels over a one-pixel-wide rectangle: each reads that pixel.
    EXPECT_FLOAT_EQ(DownsampleWorldToGrid(l, 8, tile, 3, 1, 3, 0, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(DownsampleWorldToGrid(l, 8, tile, 3, 1, 1, 1, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(tile[2].red, 1.0f);
}

// Bakes through the headless host: look 1's "Texture Layer".
class LookAtlases : public LayerProject {
protected:
    static constexpr A_long kTexture = LookParamIndex(0, LookTextureLayer);

    LookTextureRecord Look(int32_t columns = 1, int32_t rows = 1, int32_t aspect = 1)
    {
        LookTextureRecord t{};
        t.present = 1;
        t.columns = columns;
        t.rows = rows;
        t.cells = columns * rows;
        t.aspect_mode = aspect;
        return t;
    }
    LookTextureRecord Bake(const Layer* layer, LookTextureRecord t, uint8_t single_frame = 0)
    {
        EXPECT_TRUE(host.params().SetNumber(kTexture, layer ? layer->id : 0));
        BakeLookTexture(&in, &t, kTexture, kBudget, 8, single_frame);
        return t;
    }
    // Texel (x, y) of level 0 of cell c of frame f.
    PF_PixelFloat Texel(const LookTextureRecord& t, int32_t f, int32_t c, int32_t x = 0, int32_t y = 0)
    {
        const auto* texels = static_cast<const PF_PixelFloat*>(host.handles().Lock(t.atlas));
        const PF_PixelFloat p = texels[(int64_t(f) * t.cells + c) * t.mips.texels_per_cell + y * t.mips.widths[0] + x];
        host.handles().Unlock(t.atlas);
        return p;
    }
    void Free(LookTextureRecord& t)
    {
        if (t.atlas) host.handles().suite()->host_dispose_handle(t.atlas);
        t.atlas = nullptr;
    }
    // An image sequence of `frames` frames at 30 a second, frame f drawn by `draw(f)`.
    Layer* Sequence(int frames, const std::function<std::shared_ptr<headless::Picture>(int)>& draw)
    {
        auto s = std::make_shared<headless::ImageSequence>();
        const auto first = draw(0);
        s->width = first->width;
        s->height = first->height;
        s->frame_rate = 30;
        for (int f = 0; f < frames; ++f) {
            s->frames.push_back(headless::FootageFromBytes(Png(draw(f)), "frame.png"));
        }
        return host.project().AddImageSequence(comp, "Sequence", s, "frame.png");
    }
    static std::shared_ptr<headless::Picture> Filled(A_long w, A_long h, PF_PixelFloat colour)
    {
        auto p = std::make_shared<headless::Picture>();
        p->width = w;
        p->height = h;
        p->pixels.assign(size_t(w) * size_t(h), colour);
        return p;
    }
};

TEST_F(LookAtlases, CellsCutThePictureRowByRow)
{
    // Quadrants: red, green / blue, white.
    auto p = Filled(64, 32, {1, 1, 0, 0});
    for (A_long y = 0; y < 32; ++y)
        for (A_long x = 0; x < 64; ++x)
            p->pixels[size_t(y) * 64 + x] = y < 16 ? (x < 32 ? PF_PixelFloat{1, 1, 0, 0} : PF_PixelFloat{1, 0, 1, 0})
                                                   : (x < 32 ? PF_PixelFloat{1, 0, 0, 1} : PF_PixelFloat{1, 1, 1, 1});
    LookTextureRecord t = Bake(host.project().AddImage(comp, "Quads", p, "q.png"), Look(2, 2), 1);
    ASSERT_NE(t.atlas, nullptr);
    EXPECT_EQ(t.texture, 1);
    EXPECT_EQ(t.frames_kept, 1);
    EXPECT_EQ(t.tile_width, 32);
    EXPECT_EQ(t.tile_height, 16);
    EXPECT_FLOAT_EQ(Texel(t, 0, 0).red, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 0, 1).green, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 0, 2).blue, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 0, 3, 31, 15).red, 1.0f);
    // The last level is the mean of the cell.
    const auto* texels = static_cast<const PF_PixelFloat*>(host.handles().Lock(t.atlas));
    EXPECT_FLOAT_EQ(texels[t.mips.offsets[t.mips.levels - 1]].red, 1.0f);
    host.handles().Unlock(t.atlas);
    Free(t);
}

TEST_F(LookAtlases, AnImageSequenceGivesItsFramesInOrder)
{
    // Frame f's red is f / 12; the sequence spans the composition from 0 s.
    Layer* l = Sequence(12, [](int f) { return Filled(16, 8, {1, float(f) / 12.0f, 0, 0}); });
    l->out_point = 12.0 / 30.0;
    LookTextureRecord t = Bake(l, Look());
    ASSERT_NE(t.atlas, nullptr);
    EXPECT_EQ(t.frames_kept, 12);
    for (int f = 0; f < 12; ++f) EXPECT_NEAR(Texel(t, f, 0).red, float(f) / 12.0f, 0.004f) << f;
    EXPECT_EQ(host.handles().suite()->host_get_handle_size(t.atlas),
              uint64_t(12) * uint64_t(t.mips.texels_per_cell) * sizeof(PF_PixelFloat));
    Free(t);

    // Comp Time keeps the frame at the current time (frame 15 of the
    // composition: past the sequence's span, so none).
    LookTextureRecord now = Bake(l, Look(), 1);
    EXPECT_EQ(now.texture, 1);
    EXPECT_EQ(now.atlas, nullptr);
    l->out_point = 10.0;
    now = Bake(l, Look(), 1);
    ASSERT_NE(now.atlas, nullptr);
    EXPECT_EQ(now.frames_kept, 1);
    EXPECT_NEAR(Texel(now, 0, 0).red, 11.0f / 12.0f, 0.004f);  // the last frame, shown after the sequence ends
    Free(now);
}

TEST_F(LookAtlases, StraightPicturesArePremultiplied)
{
    // Semi-transparent pixels whose colour is above their alpha look straight.
    struct Case {
        const char* what;
        PF_PixelFloat pixel;
        float red;
    } cases[] = {{"straight", {0.5f, 1.0f, 0.0f, 0.0f}, 0.5f}, {"premultiplied", {0.5f, 0.5f, 0.0f, 0.0f}, 0.5f},
                 {"premultiplied dark", {0.5f, 0.25f, 0.0f, 0.0f}, 0.25f}};
    for (const Case& c : cases) {
        LookTextureRecord t = Bake(host.project().AddImage(comp, c.what, Filled(32, 32, c.pixel), "s.png"), Look(), 1);
        ASSERT_NE(t.atlas, nullptr) << c.what;
        EXPECT_NEAR(Texel(t, 0, 0).red, c.red, 0.004f) << c.what;
        Free(t);
    }
}

TEST_F(LookAtlases, LooksWithoutAnAtlas)
{
    LookTextureRecord none = Bake(nullptr, Look());
    EXPECT_EQ(none.texture, 0);
    EXPECT_EQ(none.atlas, nullptr);

    LookTextureRecord empty =
        Bake(host.project().AddImage(comp, "Clear", Filled(8, 8, {0, 0, 0, 0}), "c.png"), Look());
    EXPECT_EQ(empty.texture, 1);
    EXPECT_EQ(empty.atlas, nullptr);
    EXPECT_EQ(empty.frames_kept, 0);

    Layer* later = host.project().AddImage(comp, "Later", Filled(8, 8, {1, 1, 1, 1}), "l.png");
    later->in_point = 5.0;
    LookTextureRecord comp_time = Bake(later, Look(), 1);
    EXPECT_EQ(comp_time.texture, 1);
    EXPECT_EQ(comp_time.atlas, nullptr);
}

TEST_F(LookAtlases, TheEffectsOwnLayerIsReadAsItsInput)
{
    // The host hands the effect its own layer as the picture before the
    // effect: the opaque black solid.
    LookTextureRecord t = Bake(own, Look(), 1);
    EXPECT_EQ(t.texture, 1);
    ASSERT_NE(t.atlas, nullptr);
    EXPECT_FLOAT_EQ(Texel(t, 0, 0).alpha, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 0, 0).red, 0.0f);
    Free(t);

    // A precomposition showing the effect's composition is never read.
    headless::Composition* outer = host.project().NewComposition("Outer", 640, 360, 30, 1, 10);
    Layer* nested = host.project().AddPrecomp(comp, "Loop", outer);
    host.project().AddPrecomp(outer, "Main", comp);
    LookTextureRecord loop = Bake(nested, Look(), 1);
    EXPECT_EQ(loop.texture, 0);
    EXPECT_EQ(loop.atlas, nullptr);
}

// A layer whose picture is 16 × 8 at time 0 and 1 × 8 at time 1, opaque
// white, and has none later: the host's checkouts of the test below.
PF_Err CheckoutShrinkingLayer(PF_ProgPtr, PF_ParamIndex, A_long what_time, A_long, A_u_long, PF_ParamDef* param)
{
    static std::vector<PF_Pixel> pixels(16 * 8, PF_Pixel{255, 255, 255, 255});
    *param = PF_ParamDef{};
    param->param_type = PF_Param_LAYER;
    if (what_time > 1) return PF_Err_NONE;
    PF_LayerDef& l = param->u.ld;
    l.data = pixels.data();
    l.width = what_time == 0 ? 16 : 1;
    l.height = 8;
    l.rowbytes = A_long(l.width * sizeof(PF_Pixel));
    l.extent_hint = {0, 0, l.width, l.height};
    return PF_Err_NONE;
}
PF_Err CheckinShrinkingLayer(PF_ProgPtr, PF_ParamDef*) { return PF_Err_NONE; }

TEST_F(LookAtlases, CellsPastTheEdgeOfASmallerLaterFrameStayEmpty)
{
    // Two square cells side by side (Adapt Cells) in the 16-pixel-wide first
    // frame; in the 1-pixel-wide second one the cells are a pixel wide and
    // the right one starts past the edge.
    PF_InData shrinking = in;
    shrinking.time_step = 1;
    shrinking.inter.checkout_param = CheckoutShrinkingLayer;
    shrinking.inter.checkin_param = CheckinShrinkingLayer;
    const AEGP_PluginID id = AegpPluginId;
    AegpPluginId = 0;  // no span to ask: the bake reads until the frames are empty
    LookTextureRecord t = Look(2, 1, 2);
    BakeLookTexture(&shrinking, &t, kTexture, kBudget, 8, 0);
    AegpPluginId = id;
    ASSERT_NE(t.atlas, nullptr);
    ASSERT_EQ(t.frames_kept, 2);
    EXPECT_FLOAT_EQ(Texel(t, 0, 1).alpha, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 1, 0).alpha, 1.0f);
    EXPECT_FLOAT_EQ(Texel(t, 1, 1).alpha, 0.0f);
    EXPECT_FLOAT_EQ(Texel(t, 1, 1, t.tile_width - 1, t.tile_height - 1).alpha, 0.0f);
    Free(t);
}

TEST_F(LookAtlases, AnOpenLengthStopsAfterFiveEmptyFrames)
{
    // Without a plug-in id the layer's span cannot be asked: the bake looks
    // for the first visible frame and reads on until five frames are empty.
    Layer* l = Sequence(20, [](int f) { return Filled(8, 8, f <= 10 ? PF_PixelFloat{1, 1, 1, 1} : PF_PixelFloat{}); });
    ASSERT_TRUE(host.params().SetNumber(kTexture, l->id));
    const AEGP_PluginID id = AegpPluginId;
    AegpPluginId = 0;
    LookTextureRecord t = Look();
    BakeLookTexture(&in, &t, kTexture, kBudget, 8, 0);
    AegpPluginId = id;
    ASSERT_NE(t.atlas, nullptr);
    EXPECT_EQ(t.frames_kept, 11);
    Free(t);
}

TEST_F(LookAtlases, AnOpenLengthWithoutPixelsAtItsFirstFrameStopsThere)
{
    // A null layer never has pixels: one fetch, no atlas, instead of one
    // fetch for each of the 512 times looked at.
    Layer* null = host.project().AddNull(comp, "Null");
    ASSERT_TRUE(host.params().SetNumber(kTexture, null->id));
    const AEGP_PluginID id = AegpPluginId;
    AegpPluginId = 0;
    const int before = host.layer_checkouts().Checkouts();
    LookTextureRecord t = Look();
    BakeLookTexture(&in, &t, kTexture, kBudget, 8, 0);
    AegpPluginId = id;
    EXPECT_EQ(host.layer_checkouts().Checkouts() - before, 1);
    EXPECT_EQ(t.texture, 0);
    EXPECT_EQ(t.atlas, nullptr);
}

}  // namespace
