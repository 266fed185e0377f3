// Layer emission maps: the distribution built from a density grid and the
// points drawn from it, the pixel values at each depth, the reduction of a
// picture to the grid, and, through the headless host, maps built from a
// layer's picture, births that follow its alpha and held frames that share
// one map.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "layer_fixture.h"
#include "headless/project.h"
#include "scene/frame_state.h"
#include "scene/layer_emission.h"
#include "scene/prepare_frame.h"
#include "sim/birth.h"
#include "sim/particle_identity.h"

namespace {

using headless::Layer;

std::vector<uint16_t> EmptyGrid() { return std::vector<uint16_t>(size_t(kEmissionGridSide) * kEmissionGridSide, 0); }

TEST(EmissionCdf, RowsAndWeightsFollowTheGrid)
{
    auto grid = EmptyGrid();
    grid[10 * 256 + 4] = 3;  // row 10: heaviest 3, another 1
    grid[10 * 256 + 200] = 1;
    grid[200 * 256 + 0] = 12;  // row 200 holds three quarters of the weight
    auto map = std::make_unique<EmissionMap>();
    ASSERT_TRUE(BuildEmissionCdf(grid.data(), map.get()));
    EXPECT_EQ(map->byte_weights[10 * 256 + 4], 255);
    EXPECT_EQ(map->byte_weights[10 * 256 + 200], 85);
    EXPECT_EQ(map->row_weight_sums[10], 340);
    EXPECT_EQ(map->row_weight_sums[11], 0);
    EXPECT_EQ(map->byte_weights[200 * 256], 255);
    EXPECT_FLOAT_EQ(map->row_distribution[9], 0.0f);
    EXPECT_FLOAT_EQ(map->row_distribution[10], 0.25f);
    EXPECT_FLOAT_EQ(map->row_distribution[199], 0.25f);
    EXPECT_EQ(map->row_distribution[255], 1.0f);

    // A grid without weight leaves the map as it was.
    const auto before = *map;
    EXPECT_FALSE(BuildEmissionCdf(EmptyGrid().data(), map.get()));
    EXPECT_EQ(std::memcmp(&before, map.get(), sizeof before), 0);
}

TEST(EmissionCdf, SamplingNeverChoosesAnEmptyRowOrColumn)
{
    auto grid = EmptyGrid();
    grid[3 * 256 + 7] = 10;
    grid[3 * 256 + 9] = 10;
    grid[250 * 256 + 255] = 20;
    auto map = std::make_unique<EmissionMap>();
    ASSERT_TRUE(BuildEmissionCdf(grid.data(), map.get()));
    // Row 3 holds [0, 0.5), row 250 the rest; columns 7 and 9 share row 3.
    struct Case {
        float u, v;
        float x, y;  // in map units × 256
    } cases[] = {
        {0.0f, 0.0f, 7.0f, 3.0f},        // u = 0: the first row with weight
        {0.25f, 0.5f, 9.0f, 3.5f},       // target on a running sum: the next column with weight
        {0.25f, 0.25f, 7.5f, 3.5f},
        {0.5f, 0.0f, 255.0f, 250.0f},    // u on a row boundary: the next row
        {0.75f, 0.999f, 255.999f, 250.5f},
        {0.99999994f, 0.99999994f, 256.0f, 251.0f},
    };
    for (const Case& c : cases) {
        float x = 0, y = 0;
        SamplePixelDistribution(*map, c.u, c.v, &x, &y);
        EXPECT_NEAR(x * 256.0f, c.x, 2e-3f) << c.u << " " << c.v;
        EXPECT_NEAR(y * 256.0f, c.y, 2e-3f) << c.u << " " << c.v;
    }
    // Over many draws only the three cells of weight are hit.
    for (uint32_t i = 0; i < 20000; ++i) {
        float x, y;
        SamplePixelDistribution(*map, ParticleRandom(7, i, StreamLayerMapX), ParticleRandom(7, i, StreamLayerMapY), &x, &y);
        const int col = std::min(255, int(x * 256.0f)), row = std::min(255, int(y * 256.0f));
        EXPECT_GT(grid[size_t(row) * 256 + size_t(col)], 0) << row << " " << col;
    }
}

TEST(EmissionCdf, ARowsLastWeightIsTakenWhenRoundingReachesTheWholeRow)
{
    auto grid = EmptyGrid();
    for (int k = 0; k < 255; ++k) grid[k] = 1;  // column 255 of row 0 is empty
    auto map = std::make_unique<EmissionMap>();
    ASSERT_TRUE(BuildEmissionCdf(grid.data(), map.get()));
    float x, y;
    SamplePixelDistribution(*map, 0.0f, 0.99999994f, &x, &y);
    EXPECT_LT(x * 256.0f, 255.0f);
}

TEST(EmissionPixels, ValuesAtEachDepth)
{
    struct Case {
        const char* what;
        uint8_t a8, r8, g8, b8;
        bool luminance;
        uint8_t expected;
    } eight[] = {
        {"alpha", 200, 0, 0, 0, false, 200},
        {"white luminance", 255, 255, 255, 255, true, 255},
        {"half-transparent grey", 128, 64, 64, 64, true, 32},
        {"red luminance", 255, 255, 0, 0, true, 76},
    };
    for (const auto& c : eight) {
        const uint8_t p[4] = {c.a8, c.r8, c.g8, c.b8};
        EXPECT_EQ(EmissionPixelValue8(p, c.luminance), c.expected) << c.what;
    }
    const uint16_t full[4] = {32768, 32768, 32768, 32768};
    EXPECT_EQ(EmissionPixelValue16(full, false), 255);  // 32768 counts as 255
    EXPECT_EQ(EmissionPixelValue16(full, true), 255);
    const uint16_t half[4] = {16384, 8192, 8192, 8192};
    EXPECT_EQ(EmissionPixelValue16(half, false), 128);
    EXPECT_EQ(EmissionPixelValue16(half, true), 32);
    const float f1[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(EmissionPixelValueFloat(f1, false), 128);
    EXPECT_EQ(EmissionPixelValueFloat(f1, true), 0);
    const float f2[4] = {2.0f, 1.0f, 1.0f, 1.0f};  // over-range values clamp
    EXPECT_EQ(EmissionPixelValueFloat(f2, true), 255);
    const float f3[4] = {-1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(EmissionPixelValueFloat(f3, false), 0);
}

// An 8-bit picture whose alpha is `alpha(x, y)`.
struct Picture8 {
    std::vector<PF_Pixel> pixels;
    PF_LayerDef def{};
    Picture8(A_long w, A_long h, const std::function<uint8_t(A_long, A_long)>& alpha)
        : pixels(size_t(w) * size_t(h))
    {
        for (A_long y = 0; y < h; ++y)
            for (A_long x = 0; x < w; ++x) pixels[size_t(y) * w + x] = PF_Pixel{alpha(x, y), 0, 0, 0};
        def.data = pixels.data();
        def.width = w;
        def.height = h;
        def.rowbytes = w * A_long(sizeof(PF_Pixel));
        def.extent_hint = {0, 0, w, h};
    }
};

TEST(EmissionPixels, ReductionFootprintsAndStrides)
{
    auto grid = EmptyGrid();
    // 100 × 100: grid columns and rows cover 0 or 1 pixels; empty ones weigh 0.
    Picture8 small(100, 100, [](A_long, A_long) { return uint8_t(1); });
    ReduceToDensityGrid(small.def, 8, false, grid.data());
    int filled = 0;
    for (uint16_t v : grid) filled += v;
    EXPECT_EQ(filled, 100 * 100);
    EXPECT_EQ(grid[0], 0);                // row and column 0 cover pixels 0 .. (100 >> 8) − 1: none
    EXPECT_EQ(grid[2 * 256 + 2], 1);      // 2 covers pixel (200 >> 8) = 0 up to (300 >> 8) − 1 = 0
    EXPECT_EQ(grid[3 * 256 + 3], 0);      // 3 covers 1 up to (400 >> 8) − 1 = 0: none

    // 4000 × 2000: every 7th column and every 3rd row of each footprint.
    std::vector<bool> read_x(4000), read_y(2000);
    for (int k = 0; k < 256; ++k) {
        for (A_long x = (4000 * k) >> 8; x < (4000 * (k + 1)) >> 8; x += 7) read_x[size_t(x)] = true;
        for (A_long y = (2000 * k) >> 8; y < (2000 * (k + 1)) >> 8; y += 3) read_y[size_t(y)] = true;
    }
    for (bool read_only : {false, true}) {
        Picture8 wide(4000, 2000, [&](A_long x, A_long y) {
            const bool read = read_x[size_t(x)] && read_y[size_t(y)];
            return uint8_t(read == read_only ? 255 : 0);
        });
        ReduceToDensityGrid(wide.def, 8, false, grid.data());
        uint32_t total = 0;
        for (uint16_t v : grid) total += v;
        uint32_t reads = 0;
        for (bool x : read_x)
            for (bool y : read_y) reads += x && y;
        EXPECT_EQ(total, read_only ? reads * 255u : 0u);
    }
}

// Layer emission through the headless host: emitter 1 emits from a layer.
class LayerEmission : public LayerProject {
protected:
    static constexpr A_long kSlot = 0;
    static A_long E(EmitterParam p) { return EmitterParamIndex(kSlot, p); }

    void SetUp() override
    {
        LayerProject::SetUp();
        auto& p = host.params();
        ASSERT_TRUE(p.SetNumber(E(EmitterEmitsFrom), EmitsFromLayer));
        ASSERT_TRUE(p.SetNumber(E(EmitterRate), 3000));
        ASSERT_TRUE(p.SetNumber(E(EmitterLifetime), 1));
    }

    // An image layer with its pixel (0, 0) at (100, 100) of the composition.
    Layer* Placed(Layer* l)
    {
        headless::SetLayerStream(l, AEGP_LayerStream_ANCHORPOINT, 0, 0, 0);
        headless::SetLayerStream(l, AEGP_LayerStream_POSITION, 100, 100, 0);
        EXPECT_TRUE(host.params().SetNumber(E(EmitterLayer), l->id));
        return l;
    }

    struct Prepared {
        PF_Handle handle = nullptr;
        const FrameState* frame = nullptr;
    };
    Prepared Prepare()
    {
        Prepared p;
        EXPECT_EQ(PrepareFrame(&in, 8, &p.handle), PF_Err_NONE);
        p.frame = static_cast<const FrameState*>(host.handles().Lock(p.handle));
        return p;
    }
    void Release(Prepared& p)
    {
        host.handles().Unlock(p.handle);
        ReleaseFrameState(*host.handles().suite(), p.handle);
    }
    std::vector<LayerEmitterSample> Samples(const FrameState* frame)
    {
        const EmitterSummary& s = frame->emitters[kSlot];
        std::vector<LayerEmitterSample> out(size_t(std::max(0, s.step_count)));
        if (!out.empty()) std::memcpy(out.data(), EmitterLayerSamplesOf(frame, kSlot), out.size() * sizeof out[0]);
        return out;
    }
    // The birth positions of every particle of the emitter's alive window.
    std::vector<std::array<float, 3>> Births(const FrameState* frame)
    {
        const EmitterSummary& s = frame->emitters[kSlot];
        const void* maps[kEmitterSlots] = {};
        maps[kSlot] = s.emission_maps ? host.handles().Lock(s.emission_maps) : nullptr;
        BirthContext c{};
        c.frame_state = frame;
        c.time_scale = frame->time_scale;
        c.frame_time = frame->frame_time;
        c.time_step = frame->time_step;
        c.steps_per_second = float(frame->time_scale / frame->time_step);
        c.layer_distributions = maps;
        c.emitter = kSlot;
        PrepareEmitterBirth(&c);
        auto record = std::make_unique<BirthRecord>();
        std::vector<std::array<float, 3>> out;
        int32_t hint = 0;
        for (int32_t i = s.first_index; i <= s.last_index; ++i) {
            if (BirthParticle(&c, i, MakeParticleId(kSlot, i), &hint, record.get()))
                out.push_back({record->birth_position[0], record->birth_position[1], record->birth_position[2]});
        }
        if (maps[kSlot]) host.handles().Unlock(s.emission_maps);
        return out;
    }
};

TEST_F(LayerEmission, BirthsFollowTheLayersAlpha)
{
    // Left half alpha 1, right half alpha 0.25 (premultiplied white).
    auto picture = Draw(200, 100, [](double, double) { return true; });
    for (A_long y = 0; y < 100; ++y)
        for (A_long x = 100; x < 200; ++x) picture->pixels[size_t(y) * 200 + x] = {0.25f, 0.25f, 0.25f, 0.25f};
    Placed(host.project().AddImage(comp, "Two regions", picture, "two.png"));
    Prepared p = Prepare();
    const auto births = Births(p.frame);
    ASSERT_GT(births.size(), 1000u);
    int left = 0, right = 0;
    for (const auto& b : births) {
        ASSERT_GE(b[0], 100.0f);
        ASSERT_LE(b[0], 300.0f);
        ASSERT_GE(b[1], 100.0f);
        ASSERT_LE(b[1], 200.0f);
        EXPECT_FLOAT_EQ(b[2], 0.0f);
        (b[0] < 200.0f ? left : right)++;
    }
    EXPECT_NEAR(double(left) / double(right), 4.0, 0.4);
    // Each step's position is the layer's anchor point in the world.
    EXPECT_FLOAT_EQ(EmitterStepRecordsOf(p.frame, kSlot)[0].position[0], 100.0f);
    Release(p);
}

TEST_F(LayerEmission, ATransparentLayerGivesNoMapAndNoBirths)
{
    Placed(host.project().AddImage(comp, "Empty", Draw(50, 50, [](double, double) { return false; }), "e.png"));
    Prepared p = Prepare();
    for (const LayerEmitterSample& s : Samples(p.frame)) {
        EXPECT_EQ(s.emits_from_layer, 1);
        EXPECT_EQ(s.map, -1);
    }
    EXPECT_TRUE(Births(p.frame).empty());
    Release(p);
}

TEST_F(LayerEmission, HeldFramesShowingOnePictureShareOneMap)
{
    const std::string left = Png(Disc(120, 60, 30, 30, 20)), right = Png(Disc(120, 60, 90, 30, 20));
    struct Case {
        const char* what;
        bool blink;
    } cases[] = {{"the same picture every frame", false}, {"two pictures in turn", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_shared<headless::ImageSequence>();
        s->width = 120;
        s->height = 60;
        s->frame_rate = 30;
        for (int f = 0; f < 40; ++f) {
            s->frames.push_back(headless::FootageFromBytes(c.blink && f % 2 ? right : left, "seq.png"));
        }
        Placed(host.project().AddImageSequence(comp, c.what, s, "seq.png"));
        Prepared p = Prepare();
        const auto samples = Samples(p.frame);
        ASSERT_GT(samples.size(), 4u);
        int32_t largest = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_GE(samples[i].map, 0) << i;
            largest = std::max(largest, samples[i].map);
            // Steps before time 0 hold the first frame; later ones alternate.
            const int32_t step = p.frame->emitters[kSlot].first_step + int32_t(i);
            if (step > 0 && c.blink) {
                EXPECT_NE(samples[i].map, samples[i - 1].map) << i;
            }
        }
        EXPECT_EQ(largest, c.blink ? 1 : 0);
        // Births follow the picture of their step: left disc or right disc.
        const auto births = Births(p.frame);
        ASSERT_FALSE(births.empty());
        int on_right = 0;
        for (const auto& b : births) on_right += b[0] > 160.0f;
        if (c.blink) {
            EXPECT_GT(on_right, 0);
        } else {
            EXPECT_EQ(on_right, 0);
        }
        Release(p);
    }
}

}  // namespace
