// Layer colliders built from the headless host's layers: one grid at a time
// with its size, distances and far field; the layer's basis over time; the
// distance sequence of a layer whose content changes (de-duplicated masks,
// absent samples, a static layer that needs none); frame preparation's
// collider pass; and every handle and checkout given back on every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "headless/image_io.h"
#include "headless/project.h"
#include "headless/world.h"
#include "layer_fixture.h"
#include "scene/distance_sequence.h"
#include "scene/frame_state.h"
#include "scene/layer_colliders.h"
#include "scene/layer_sequence.h"
#include "scene/prepare_frame.h"

namespace {

using headless::Layer;

class LayerColliders : public LayerProject {
protected:
    // A 200 × 100 image with a disc of radius 30 at (100, 50), at 200 % scale.
    Layer* DiscLayer()
    {
        Layer* l = host.project().AddImage(comp, "Disc", Disc(200, 100, 100, 50, 30), "disc.png");
        headless::SetLayerStream(l, AEGP_LayerStream_ANCHORPOINT, 0, 0, 0);
        headless::SetLayerStream(l, AEGP_LayerStream_POSITION, 50, 60, 0);
        headless::SetLayerStream(l, AEGP_LayerStream_SCALE, 200, 200, 100);
        return l;
    }

    // An image sequence whose frames (30 a second) alternate between a disc
    // on the left and one on the right.
    Layer* BlinkingLayer()
    {
        auto s = std::make_shared<headless::ImageSequence>();
        s->width = 120;
        s->height = 60;
        s->frame_rate = 30;
        for (int f = 0; f < 40; ++f) {
            s->frames.push_back(headless::FootageFromBytes(f % 2 ? right_png : left_png, "blink.png"));
        }
        return host.project().AddImageSequence(comp, "Blink", s, "blink.png");
    }

    struct Grid {
        DistanceGrid grid{};
        PF_Handle handle = nullptr;
        uint64_t checksum = 0;
        bool built = false;
    };
    Grid Build(float far_margin = -1.0f, float grow = 0.0f)
    {
        SuiteHolder suites(in.pica_basicP);
        Grid g;
        const LayerGridSettings settings{1, 0.5f, 0.5f, 8, grow, far_margin};
        g.built = BuildLayerDistanceGrid(&in, suites, kLayerParam, in.current_time, settings, 2.0f, 2.0f, &g.grid,
                                         &g.handle, &g.checksum);
        return g;
    }
    const float* Lock(PF_Handle h) { return static_cast<const float*>(host.handles().Lock(h)); }
    void Free(PF_Handle h)
    {
        if (h) host.handles().Dispose(h);
    }

    // A sequence over samples 0..n−1 one frame apart.
    struct Sequence {
        std::vector<int32_t> map;
        std::vector<float> rates;
        std::vector<SequenceGrid> grids;
        int32_t count = 0;
        float max_rate = 0, cell = 0;
        PF_Handle handle = nullptr;
        uint64_t checksum = 0;
        bool built = false;
    };
    Sequence BuildSequence(int32_t first, int32_t n)
    {
        SuiteHolder suites(in.pica_basicP);
        Sequence s;
        s.map.assign(size_t(n), 7);
        s.rates.assign(size_t(n), 7.0f);
        s.grids.resize(size_t(n));
        s.built = BuildLayerColliderSequence(&in, suites, kLayerParam, 1, 0.5f, 0.5f, 8, 0.0f, first, 1, n, 1,
                                             1.0 / 30.0, 8, 0.0f, -1.0f, s.map.data(), s.rates.data(), s.grids.data(),
                                             &s.count, &s.max_rate, &s.cell, &s.handle, &s.checksum);
        return s;
    }

    void SetUp() override
    {
        LayerProject::SetUp();
        left_png = Png(Disc(120, 60, 30, 30, 20));
        right_png = Png(Disc(120, 60, 90, 30, 20));
    }

    std::string left_png, right_png;
};

TEST_F(LayerColliders, AGridOfTheLayersShapeInTheLayersPlane)
{
    Name(DiscLayer());
    Grid g = Build();
    ASSERT_TRUE(g.built);
    // Cells of sqrt(2 × 2) / 0.5 = 4 units; the picture is 400 × 200 units
    // with a margin of two cells each side.
    EXPECT_FLOAT_EQ(g.grid.cell_size, 4.0f);
    EXPECT_EQ(g.grid.width, 104);
    EXPECT_EQ(g.grid.height, 54);
    EXPECT_FLOAT_EQ(g.grid.origin_x, -6.0f);
    EXPECT_EQ(g.grid.far_width, 0);
    EXPECT_EQ(host.handles().Size(g.handle), size_t(4 * 104 * 54));
    const float* values = Lock(g.handle);
    EXPECT_EQ(g.checksum, HashWords64(values, 4 * 104 * 54));
    DistanceGrid view = g.grid;
    view.data = values;
    // The disc: centre (200, 100) and radius 60 in the layer's plane.
    EXPECT_NEAR(GridDistance2D(view, 200.0f + 60.0f + 20.0f, 100.0f), 20.0f, 4.0f);
    EXPECT_NEAR(GridDistance2D(view, 200.0f, 100.0f + 40.0f), -20.0f, 4.0f);
    EXPECT_EQ(g.grid.has_inside, 1);
    EXPECT_NEAR(g.grid.centroid_x, 200.0f, 1.0f);
    EXPECT_NEAR(g.grid.inside_area, 3.14159f * 60 * 60, 0.1f * 3.14159f * 60 * 60);
    host.handles().Unlock(g.handle);
    Free(g.handle);

    // With a far margin: the far field follows the near values in the buffer.
    Grid far = Build(40.0f, 8.0f);
    ASSERT_TRUE(far.built);
    EXPECT_GT(far.grid.far_width, 0);
    EXPECT_EQ(far.grid.far_data_offset, int64_t(far.grid.width) * far.grid.height);
    EXPECT_FLOAT_EQ(far.grid.far_cell_size, 8.0f);
    const int64_t far_cells = int64_t(far.grid.far_width) * far.grid.far_height;
    EXPECT_EQ(host.handles().Size(far.handle), size_t(4 * (far.grid.far_data_offset + far_cells + (far_cells & 1))));
    Free(far.handle);
}

TEST_F(LayerColliders, EveryFailureLeavesNoHandleAndNoCheckout)
{
    Layer* empty = host.project().AddImage(comp, "Empty", Draw(50, 50, [](double, double) { return false; }), "e.png");
    Name(empty);
    EXPECT_FALSE(Build().built);
    Name(DiscLayer());
    // Scratch, values, and with a far field larger than the grid its own scratch.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        host.handles().FailAllocation(nth);
        Grid g = Build(400.0f);
        host.handles().FailAllocation(0);
        if (g.built) {
            EXPECT_EQ(nth, 3);  // no room for the far field's scratch: none, and no failure
            EXPECT_EQ(g.grid.far_width, 0);
            Free(g.handle);
        } else {
            EXPECT_EQ(g.handle, nullptr);
        }
        EXPECT_EQ(host.handles().Live(), live_before);
    }
    host.handles().FailLock(2);
    EXPECT_FALSE(Build().built);
    host.handles().FailLock(0);
    host.params().FailCheckout(kLayerParam, PF_Err_OUT_OF_MEMORY);
    EXPECT_FALSE(Build().built);
    host.params().FailCheckout(kLayerParam, 0);
}

TEST_F(LayerColliders, AtTheFrameTimeWithTheShuttersSamples)
{
    Layer* disc = DiscLayer();
    headless::Stream& s = headless::SetLayerStream(disc, AEGP_LayerStream_POSITION, 0, 0, 0);
    headless::AddKeyframe(&s, 0.0, headless::StreamValue{{0, 0, 0, 0}});
    headless::AddKeyframe(&s, 1.0, headless::StreamValue{{300, 0, 0, 0}});
    Name(disc);
    SuiteHolder suites(in.pica_basicP);
    TransformSample samples[3];
    DistanceGrid grid{};
    PF_Handle handle = nullptr;
    uint64_t checksum = 0;
    const int32_t times[3] = {14, 15, 16};
    ASSERT_TRUE(BuildLayerColliderAtTime(&in, suites, kLayerParam, 1, 0.5f, 0.5f, 30.0f, 8, 3, times, 0.0f, -1.0f,
                                         samples, &grid, &handle, &checksum));
    EXPECT_FLOAT_EQ(grid.half_thickness, 15.0f);
    EXPECT_FLOAT_EQ(samples[0].translation[0], 140.0f);
    EXPECT_FLOAT_EQ(samples[1].translation[0], 150.0f);
    EXPECT_FLOAT_EQ(samples[2].translation[0], 160.0f);
    Free(handle);

    // The layer outside its span at the frame time: no grid, but its basis.
    disc->in_point = 1.0;
    EXPECT_FALSE(BuildLayerColliderAtTime(&in, suites, kLayerParam, 1, 0.5f, 0.5f, 0.0f, 8, 1, times, 0.0f, -1.0f,
                                          samples, &grid, &handle, &checksum));
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(ReadLayerColliderBasis(&in, suites, kLayerParam, 1, times, samples));

    // Over time: the basis moves.
    std::vector<TransformSample> track(10);
    EXPECT_TRUE(SampleLayerBasisOverTime(&in, suites, kLayerParam, 0, 3, 10, 1, samples[1], track.data()));
    EXPECT_FLOAT_EQ(track[2].translation[0], 60.0f);
    headless::SetLayerStream(disc, AEGP_LayerStream_POSITION, 50, 60, 0);
    EXPECT_FALSE(SampleLayerBasisOverTime(&in, suites, kLayerParam, 0, 3, 10, 1, samples[1], track.data()));
}

TEST_F(LayerColliders, AStaticLayerNeedsNoSequenceUnlessItAppearsWithinIt)
{
    Layer* disc = DiscLayer();
    Name(disc);
    Sequence still = BuildSequence(0, 12);
    EXPECT_FALSE(still.built);
    EXPECT_EQ(still.handle, nullptr);
    EXPECT_EQ(still.map[0], 0);  // outputs zeroed

    // Appearing at 0.2 s (frame 6): absent before, one grid after.
    disc->in_point = 0.2;
    Sequence late = BuildSequence(0, 12);
    ASSERT_TRUE(late.built);
    EXPECT_EQ(late.count, 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(late.map[size_t(i)], i < 6 ? -1 : 0) << i;
    EXPECT_FLOAT_EQ(late.rates[5], -1.0f);
    EXPECT_FLOAT_EQ(late.rates[6], 0.0f);
    EXPECT_FLOAT_EQ(late.max_rate, 0.0f);
    EXPECT_FLOAT_EQ(late.cell, 4.0f);
    EXPECT_EQ(late.grids[0].values_offset, 0);
    EXPECT_EQ(late.grids[0].grid.data, nullptr);
    Free(late.handle);
}

TEST_F(LayerColliders, ALoopingTwoFrameAnimationIsTwoMasks)
{
    Name(BlinkingLayer());
    Sequence s = BuildSequence(2, 12);
    ASSERT_TRUE(s.built);
    // Inside the range every sample's neighbours are the other frame, so the
    // windows repeat; only the ends may differ.
    EXPECT_GE(s.count, 2);
    EXPECT_LE(s.count, 4);
    for (int i = 1; i + 2 < 12; ++i) EXPECT_EQ(s.map[size_t(i)], s.map[size_t(i) + 2]) << i;
    EXPECT_NE(s.map[1], s.map[2]);
    // The outline jumps by 60 units a frame, 30 frames a second.
    EXPECT_GT(s.max_rate, 1500.0f);
    const float* values = Lock(s.handle);
    DistanceSequence view{};
    view.grids = s.grids.data();
    view.frame_grid = s.map.data();
    view.frame_rate = s.rates.data();
    view.values = values;
    view.frame_count = 12;
    view.start_time = 2.0 / 30.0;
    view.frame_interval = 1.0 / 30.0;
    // The left disc (layer units: its centre at 30, 30) at sample 2 (frame 4),
    // the right one at sample 1.
    EXPECT_LT(SequenceDistanceAt(view, 30.0f, 30.0f, 4.0 / 30.0, nullptr), -10.0f);
    EXPECT_GT(SequenceDistanceAt(view, 30.0f, 30.0f, 3.0 / 30.0, nullptr), 10.0f);
    host.handles().Unlock(s.handle);
    const uint64_t checksum = s.checksum;
    Free(s.handle);
    Sequence again = BuildSequence(2, 12);
    EXPECT_EQ(again.checksum, checksum);
    Free(again.handle);

    // Any working or result buffer that cannot be had: no sequence, nothing kept.
    for (int nth = 1; nth <= 9; ++nth) {
        SCOPED_TRACE(nth);
        host.handles().FailAllocation(nth);
        Sequence failed = BuildSequence(2, 12);
        host.handles().FailAllocation(0);
        EXPECT_FALSE(failed.built);
        EXPECT_EQ(host.handles().Live(), live_before);
    }
}

TEST_F(LayerColliders, FramePreparationKeepsGridsAndSequencesOfLayerColliders)
{
    host.params().SetNumber(ColliderParamIndex(0, ColliderActivate), 1);
    host.params().SetNumber(ColliderParamIndex(0, ColliderType), 3);
    host.params().SetNumber(ColliderParamIndex(0, ColliderLayerExtrude), 10);
    struct Case {
        const char* name;
        Layer* layer;
        int32_t count;
        uint8_t sequence;
    } cases[] = {
        {"a still layer: one grid", DiscLayer(), 1, 0},
        {"an animated layer: a sequence", BlinkingLayer(), 1, 1},
        {"a layer with nothing visible: left out",
         host.project().AddImage(comp, "Empty", Draw(50, 50, [](double, double) { return false; }), "e.png"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Name(c.layer);
        PF_Handle h = nullptr;
        ASSERT_EQ(PrepareFrame(&in, 8, &h), PF_Err_NONE);
        const auto* frame = static_cast<const FrameState*>(host.handles().Lock(h));
        EXPECT_EQ(frame->collider_count, c.count);
        EXPECT_EQ(frame->collider_sequence[0], c.sequence);
        if (c.count == 1) {
            EXPECT_NE(frame->collider_grid_handles[0], nullptr);
            EXPECT_NE(frame->layer_content_hash[0], 0u);
            EXPECT_FLOAT_EQ(frame->layer_grids[0].half_thickness, 5.0f);
        } else {
            EXPECT_EQ(frame->collider_grid_handles[0], nullptr);
            EXPECT_EQ(frame->layer_grids[0].width, 0);
        }
        if (c.sequence) {
            EXPECT_EQ(frame->layer_grids[0].width, 2);
            EXPECT_EQ(frame->layer_grids[0].height, 2);
            EXPECT_FLOAT_EQ(frame->layer_grids[0].cell_size, frame->sequence_cell_size[0]);
            EXPECT_GT(frame->sequence_max_rate[0], 0.0f);
        }
        host.handles().Unlock(h);
        ReleaseFrameState(*host.handles().suite(), h);
    }
}

TEST_F(LayerColliders, ALayerGoneAtTheFrameTimeKeepsItsSequenceAndItsPlace)
{
    host.params().SetNumber(ColliderParamIndex(0, ColliderActivate), 1);
    host.params().SetNumber(ColliderParamIndex(0, ColliderType), 3);
    Layer* disc = DiscLayer();
    disc->out_point = 0.3;  // the frame is at 0.5 s
    Name(disc);
    PF_Handle h = nullptr;
    ASSERT_EQ(PrepareFrame(&in, 8, &h), PF_Err_NONE);
    const auto* frame = static_cast<const FrameState*>(host.handles().Lock(h));
    ASSERT_EQ(frame->collider_count, 1);
    EXPECT_EQ(frame->collider_sequence[0], 1);
    EXPECT_EQ(frame->layer_grids[0].width, 2);
    // The basis comes from the layer although it has no picture at the frame time.
    EXPECT_FLOAT_EQ(frame->collider_samples[0][1].translation[0], 50.0f);
    EXPECT_FLOAT_EQ(frame->collider_samples[0][1].translation[1], 60.0f);
    host.handles().Unlock(h);
    ReleaseFrameState(*host.handles().suite(), h);
}

TEST_F(LayerColliders, FramePreparationGivesBackEveryHandleWhateverAllocationFails)
{
    host.params().SetNumber(ColliderParamIndex(0, ColliderActivate), 1);
    host.params().SetNumber(ColliderParamIndex(0, ColliderType), 3);
    Name(BlinkingLayer());
    host.handles().ResetCounts();
    PF_Handle h = nullptr;
    ASSERT_EQ(PrepareFrame(&in, 8, &h), PF_Err_NONE);
    ReleaseFrameState(*host.handles().suite(), h);
    const int allocations = host.handles().Allocations();
    ASSERT_GT(allocations, 3);

    int single = 0, sequence = 0, left_out = 0;
    for (int nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE(nth);
        host.handles().FailAllocation(nth);
        h = nullptr;
        const PF_Err err = PrepareFrame(&in, 8, &h);
        host.handles().FailAllocation(0);
        if (err != PF_Err_NONE) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(host.handles().Live(), live_before);
            continue;
        }
        auto* frame = static_cast<FrameState*>(host.handles().Lock(h));
        const DistanceGrid& grid = frame->layer_grids[0];
        if (frame->collider_count == 0) {
            // Left out: nothing of it remains.
            ++left_out;
            EXPECT_EQ(frame->collider_grid_handles[0], nullptr);
            EXPECT_EQ(grid.width, 0);
            EXPECT_EQ(frame->collider_sequence[0], 0);
        } else if (frame->collider_sequence[0]) {
            ++sequence;
            EXPECT_NE(frame->collider_grid_handles[0], nullptr);
            EXPECT_EQ(grid.width, 2);
            EXPECT_EQ(grid.height, 2);
        } else {
            // The single grid alone: the sequence's tables are cleared.
            ++single;
            EXPECT_NE(frame->collider_grid_handles[0], nullptr);
            EXPECT_GT(grid.width, 2);
            const uint8_t* slot = TrackSamplesAt(frame, 0);
            const uint64_t bytes = TrackSlotBytes(frame->track_sample_count);
            EXPECT_EQ(std::count(slot, slot + bytes, uint8_t(0)), int64_t(bytes));
        }
        host.handles().Unlock(h);
        ReleaseFrameState(*host.handles().suite(), h);
        EXPECT_EQ(host.handles().Live(), live_before);
    }
    // One failure costs the single grid or the sequence, never both; each
    // outcome is reached.
    EXPECT_GT(single, 0);
    EXPECT_GT(sequence, 0);
    EXPECT_EQ(left_out, 0);
}

}  // namespace
