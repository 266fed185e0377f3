// Occluders: which layers each "Occluders" mode renders (never the effect's
// own layer), the reduction of large layer frames, the coverage of rendered
// layers at each depth, and the visibility of a particle through hand-made
// maps in front of, behind and around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "headless/project.h"
#include "layer_fixture.h"
#include "scene/camera.h"
#include "scene/frame_state.h"
#include "scene/occluders.h"

namespace {

using headless::Layer;

// A zeroed frame state, big enough for its fixed part.
struct Frame {
    std::vector<uint64_t> storage = std::vector<uint64_t>(sizeof(FrameState) / 8 + 1, 0);
    FrameState* fs = reinterpret_cast<FrameState*>(storage.data());
};

class Occluders : public LayerProject {
protected:
    // A white solid of the given size and alpha, placed over the composition's centre.
    Layer* Solid(const char* name, A_long width, A_long height = 10, AEGP_LayerFlags extra = 0, float alpha = 1.0f)
    {
        Layer* l = host.project().AddSolid(comp, name, width, height, {alpha, 1, 1, 1});
        l->flags |= extra;
        return l;
    }

    // Gathers the occluders of `mode` at frame 15; the widths of the maps made.
    std::multiset<int32_t> Gather(Frame& f, int32_t mode, int32_t label = 0, int16_t depth = 8, int32_t channel = 1)
    {
        SuiteHolder suites(in.pica_basicP);
        const A_Time t{15, 30};
        GatherOccluders(&in, suites, f.fs, mode, label, channel, depth, t, 1.0f, 1.0f);
        std::multiset<int32_t> widths;
        for (int32_t i = 0; i < f.fs->occluder_count; ++i) widths.insert(f.fs->occluders[i].width);
        return widths;
    }
    void Free(Frame& f)
    {
        for (OccluderMap& m : f.fs->occluders) {
            if (m.map) host.handles().suite()->host_dispose_handle(m.map);
            m.map = nullptr;
        }
    }
};

TEST_F(Occluders, EachModeChoosesItsLayers)
{
    own->flags |= AEGP_LayerFlag_LAYER_IS_3D;  // would qualify as a 3-D layer if it were not the effect's
    Solid("Wall", 101, 10, AEGP_LayerFlag_LAYER_IS_3D);
    Solid("obs_Front", 102);
    Layer* tagged = Solid("Tagged", 103, 10, AEGP_LayerFlag_LAYER_IS_3D);
    tagged->label = 5;
    host.project().AddLight(comp, "Light", AEGP_LightType_POINT)->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    host.project().AddCamera(comp, "Camera");
    host.project().AddNull(comp, "Null")->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    Solid("Guide", 104, 10, AEGP_LayerFlag_LAYER_IS_3D | AEGP_LayerFlag_GUIDE_LAYER)->label = 5;
    Solid("Adjustment", 105, 10, AEGP_LayerFlag_LAYER_IS_3D | AEGP_LayerFlag_ADJUSTMENT_LAYER);
    Layer* off = Solid("OBS_Off", 106, 10, AEGP_LayerFlag_LAYER_IS_3D);
    off->flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    Layer* later = Solid("OBS_Later", 107, 10, AEGP_LayerFlag_LAYER_IS_3D);
    later->in_point = 5.0;
    Solid("OBSX", 108);
    Layer* self = host.project().AddPrecomp(comp, "obs_self", comp);  // shows the effect's composition
    self->flags |= AEGP_LayerFlag_LAYER_IS_3D;

    struct Case {
        const char* what;
        int32_t mode;
        int32_t label;
        const Layer* named;  // "Occluder Layer" for mode 2
        std::multiset<int32_t> widths;
    } cases[] = {
        {"None", OccludersNone, 0, nullptr, {}},
        {"All 3D Layers", OccludersAll3D, 0, nullptr, {101, 103}},
        {"By Label", OccludersByLabel, 5, nullptr, {103}},
        {"By Name OBS_", OccludersByName, 0, nullptr, {102}},
        {"Layer: used even with its video off", OccludersLayer, 0, off, {106}},
        {"Layer: none named", OccludersLayer, 0, nullptr, {}},
        {"Layer: the effect's own layer", OccludersLayer, 0, own, {}},
        {"Layer: a layer showing the effect's composition", OccludersLayer, 0, self, {}},
        {"Layer: before its in point", OccludersLayer, 0, later, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host.params().SetNumber(OccluderLayer, c.named ? c.named->id : 0));
        const int before = host.ledger().Issued("layer render options");
        Frame f;
        EXPECT_EQ(Gather(f, c.mode, c.label), c.widths);
        // Every layer rendered became a map: the effect's own layer never reached a render.
        if (c.mode != OccludersLayer || c.named != later) {
            EXPECT_EQ(host.ledger().Issued("layer render options") - before, f.fs->occluder_count);
        }
        Free(f);
    }
    EXPECT_EQ(host.ledger().Outstanding(), 0);
}

TEST_F(Occluders, ANinthLayerIsIgnored)
{
    for (int i = 0; i < 9; ++i) Solid("Wall", 100 + i, 10, AEGP_LayerFlag_LAYER_IS_3D);
    Frame f;
    const auto widths = Gather(f, OccludersAll3D);
    EXPECT_EQ(f.fs->occluder_count, 8);
    EXPECT_EQ(widths.count(108), 0u);
    Free(f);
}

TEST_F(Occluders, LargeLayerFramesAreReduced)
{
    struct Case {
        int32_t w, h, r;
    } cases[] = {{2048, 2048, 1}, {2049, 10, 2}, {10, 4097, 2}, {5000, 1000, 4}, {8192, 8192, 4}, {8200, 1, 8}};
    for (const Case& c : cases) EXPECT_EQ(OccluderReduction(c.w, c.h), c.r) << c.w << " x " << c.h;

    ASSERT_TRUE(host.params().SetNumber(OccluderLayer, Solid("Huge", 5000, 1000)->id));
    Frame f;
    Gather(f, OccludersLayer);
    ASSERT_EQ(f.fs->occluder_count, 1);
    EXPECT_EQ(f.fs->occluders[0].width, 1250);
    EXPECT_EQ(f.fs->occluders[0].height, 250);
    EXPECT_FLOAT_EQ(f.fs->occluders[0].scale_x, 0.25f);
    Free(f);
}

TEST_F(Occluders, TwoHalfCoveringLayersLeaveAQuarterAtEachDepth)
{
    for (int i = 0; i < 2; ++i) Solid("Half", 640, 360, 0, 0.5f)->label = 3;
    for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
        SCOPED_TRACE(depth);
        Frame f;
        Gather(f, OccludersByLabel, 3, depth);
        ASSERT_EQ(f.fs->occluder_count, 2);
        const uint8_t* maps[kMaxOccluders] = {};
        for (int i = 0; i < 2; ++i) maps[i] = static_cast<const uint8_t*>(host.handles().Lock(f.fs->occluders[i].map));
        const float zero[3] = {0, 0, 0};
        for (float z : {-300.0f, 0.0f, 500.0f}) {  // 2-D occluders hide at any depth
            const float p[3] = {320.0f, 180.0f, z};
            EXPECT_NEAR(OccluderVisibility(*f.fs, zero, maps, nullptr, 320.0f, 180.0f, p, zero, 0.0f), 0.25f, 0.005f);
        }
        for (int i = 0; i < 2; ++i) host.handles().Unlock(f.fs->occluders[i].map);
        Free(f);
    }
}

TEST_F(Occluders, LuminanceLimitsTheCoverage)
{
    Layer* grey = host.project().AddSolid(comp, "Grey", 640, 360, {1.0f, 0.2f, 0.2f, 0.2f});
    ASSERT_TRUE(host.params().SetNumber(OccluderLayer, grey->id));
    Frame f;
    Gather(f, OccludersLayer, 0, 8, OccluderLuminance);
    ASSERT_EQ(f.fs->occluder_count, 1);
    const auto* bytes = static_cast<const uint8_t*>(host.handles().Lock(f.fs->occluders[0].map));
    EXPECT_NEAR(bytes[0], 51, 1);
    host.handles().Unlock(f.fs->occluders[0].map);
    Free(f);
}

// Visibility through maps made by hand: a 10 × 10 map of coverage 0.5 on the
// composition's screen (2-D, identity placement), or on the plane z = 0 (3-D).
struct HandMaps {
    Frame f;
    std::vector<uint8_t> half = std::vector<uint8_t>(100, 128);
    const uint8_t* maps[kMaxOccluders] = {};

    void Add(bool planar, bool invert = false)
    {
        OccluderMap& o = f.fs->occluders[f.fs->occluder_count];
        o.map = reinterpret_cast<PF_Handle>(this);  // any handle: the bytes come locked
        o.width = o.height = 10;
        o.scale_x = o.scale_y = 1.0f;
        o.planar = planar ? 1 : 0;
        o.invert = invert ? 1 : 0;
        o.screen_to_layer[0] = o.screen_to_layer[4] = 1.0;
        o.plane_x_axis[0] = o.plane_y_axis[1] = o.plane_normal[2] = 1.0f;
        o.inv_x_axis_length2 = o.inv_y_axis_length2 = 1.0f;
        maps[f.fs->occluder_count++] = half.data();
    }
    float At(float x, float y, float z, const CameraRecord* camera = nullptr)
    {
        const float p[3] = {x, y, z}, zero[3] = {0, 0, 0};
        return OccluderVisibility(*f.fs, zero, maps, camera, 5.0f, 5.0f, p, zero, 0.0f);
    }
};

TEST(OccluderVisibility, ThePlaneMustLieBetweenTheEyeAndTheParticle)
{
    HandMaps planar;
    planar.Add(true);
    EXPECT_NEAR(planar.At(5, 5, 100), 0.498f, 0.002f);  // behind the plane: hidden by half
    EXPECT_EQ(planar.At(5, 5, -100), 1.0f);            // in front of it
    EXPECT_EQ(planar.At(5, 5, -800), 1.0f);            // at the eye
    EXPECT_EQ(planar.At(50, 5, 100), 1.0f);            // beside the map

    HandMaps inverted;
    inverted.Add(false, true);
    EXPECT_EQ(inverted.At(50, 50, 0), 0.0f);            // outside the rendered region: hidden
    EXPECT_NEAR(inverted.At(5, 5, 0), 0.502f, 0.002f);

    HandMaps none;
    EXPECT_EQ(none.At(5, 5, 100), 1.0f);
}

TEST(OccluderVisibility, NothingHidesAParticleBehindTheEye)
{
    HandMaps m;
    m.Add(true);   // the plane z = 0, between the eye and a particle at z = 100
    m.Add(false);  // a screen-space map, which needs the screen point
    CameraRecord camera{};
    camera.valid = 1;
    camera.zoom = 800.0;
    camera.plane_width = camera.plane_height = 10.0f;
    // The eye at z = −800 sees the plane in front of the particle, but the
    // camera's view puts the particle behind it (view z = −z − 800).
    for (int i = 0; i < 16; ++i) camera.view[i] = (i % 5 == 0) ? 1.0 : 0.0;
    camera.view[10] = -1.0;
    camera.view[14] = -800.0;
    camera.position[2] = -800.0f;
    EXPECT_EQ(m.At(5, 5, 100, &camera), 1.0f);
    // Without a camera (the eye at z = −800): a plane at z = −850 lies
    // between the eye and a particle behind it at z = −900.
    HandMaps behind;
    behind.Add(true);
    behind.f.fs->occluders[0].plane_origin[2] = -850.0f;
    behind.Add(false);
    EXPECT_EQ(behind.At(5, 5, -900.0f), 1.0f);
}

}  // namespace
