// A frame whose emitter mixes three looks of different colour and size, with
// size and opacity variation, prepared by the headless host and walked by
// RenderFrame: every queued particle is sized and faded by the look
// PickParticleLook gives it, with the variations of its own size and opacity
// streams, and drawn in that look's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "params/param_index.h"
#include "records/mix_record.h"
#include "render/frame_render.h"
#include "render/render_walk.h"
#include "scene/camera.h"
#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "scene/prepare_frame.h"
#include "tests/render/test_world.h"

namespace {

// The hash of a (seed, id, salt word), written from its definition; the salt
// words are those of the size and opacity variation, stream number times
// 0xC2B2AE35 worked out by hand.
float SaltedRandom(uint32_t seed, uint32_t id, uint32_t salt)
{
    uint32_t x = (seed * 0x9E3779B1u) ^ (id * 0x85EBCA6Bu) ^ salt;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x9C2D0D6Fu;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return float(x & 0xFFFFFFu) * 0x1p-24f;
}
constexpr uint32_t kSizeVariationSalt = 0x0ACAB8D4u;
constexpr uint32_t kOpacityVariationSalt = 0x9AFACE12u;

// The three looks: a colour that tells them apart on screen and sizes far
// enough apart that the size also tells which look a particle was sized by.
struct MixedLook {
    double red, green, blue;  // 0..255
    double size;              // "Size"
    double size_variation;    // percent
    double opacity_variation; // percent
};
constexpr MixedLook kLooks[3] = {
    {255, 0, 0, 3, 30, 60},
    {0, 255, 0, 8, 20, 40},
    {0, 0, 255, 16, 25, 80},
};

constexpr A_long kWidth = 640, kHeight = 360;

class LookMixWalkTest : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        ASSERT_EQ(host.MakeArbitraryValues(), PF_Err_NONE);
        UseHostBasicSuite();
        auto& project = host.project();
        headless::Composition* comp = project.NewComposition("Main", kWidth, kHeight, 24, 1, 4);
        comp->shutter_angle = 0;
        headless::Layer* solid = project.AddSolid(comp, "Ground", kWidth, kHeight, {1, 0, 0, 0});
        project.effect().comp = comp;
        project.effect().layer = solid->id;

        auto& p = host.params();
        ASSERT_TRUE(p.SetNumber(MotionBlur, 0));
        ASSERT_TRUE(p.SetNumber(Seed, 4711));
        ASSERT_TRUE(p.SetNumber(LookCount, 3));
        // A wide flat box of still particles in front of the default view.
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterEmitsFrom), 2));
        ASSERT_TRUE(p.SetPoint(EmitterParamIndex(0, EmitterPosition), kWidth / 2, kHeight / 2, 0));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterWidth), kWidth - 60));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterHeight), kHeight - 60));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterDepth), 0));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterLaunchSpeed), 0));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterRate), 30));
        ASSERT_TRUE(p.SetNumber(EmitterParamIndex(0, EmitterLifetime), 3));
        MixRecord mix;
        InitDefaultMix(&mix);
        mix.weight[0] = mix.weight[1] = mix.weight[2] = 1.0f;
        mix.weight[3] = 0.0f;
        ASSERT_TRUE(p.SetArbitrary(EmitterParamIndex(0, EmitterSetParticles), &mix, sizeof mix));
        for (A_long k = 0; k < 3; ++k) {
            const MixedLook& look = kLooks[k];
            ASSERT_TRUE(p.SetColor(LookParamIndex(k, LookColor), 255, look.red, look.green, look.blue));
            ASSERT_TRUE(p.SetNumber(LookParamIndex(k, LookSize), look.size));
            ASSERT_TRUE(p.SetNumber(LookParamIndex(k, LookSizeVariation), look.size_variation));
            ASSERT_TRUE(p.SetNumber(LookParamIndex(k, LookOpacityVariation), look.opacity_variation));
            ASSERT_TRUE(p.SetNumber(LookParamIndex(k, LookSoftness), 0));
        }
    }
};

TEST_F(LookMixWalkTest, EveryParticleIsSizedAndDrawnWithItsPickedLook)
{
    PF_InData in = host.render().FrameInData(host.in_data(), 48);
    PF_Handle handle = nullptr;
    ASSERT_EQ(PrepareFrame(&in, 32, &handle), PF_Err_NONE);
    auto* frame = static_cast<FrameState*>(host.handles().Lock(handle));
    ASSERT_EQ(frame->emitters[0].look_count, 3);
    ASSERT_TRUE(frame->draw_list_handle) << "Normal blending queues the particles";
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(frame->looks[k].size_constant && frame->looks[k].opacity_constant) << "look " << k;
    }

    FrameBuffers buffers{};
    buffers.draw_list = host.handles().Lock(frame->draw_list_handle);
    const DeferredDrawList list = DrawListRegions(buffers.draw_list, frame->draw_list_capacity, frame->shadows_on);
    std::memset(list.items, 0, sizeof(DrawItem) * size_t(frame->draw_list_capacity));
    CanvasWorld<PF_PixelFloat> out(kWidth, kHeight);
    RenderFrame(frame, CameraRecordsOf(frame), buffers, &out.world, 32, 0, 0);

    // The queued items are the particles of the frame, in walk order; an
    // unused slot keeps its zero size.
    struct Seen {
        const DrawItem* item;
        int32_t look;
        float x, y;
    };
    std::vector<Seen> seen;
    for (int32_t k = 0; k < frame->draw_list_capacity && list.items[k].size > 0.0f; ++k) {
        const DrawItem& item = list.items[k];
        Seen s{&item, PickParticleLook(*frame, item.particle_id), 0.0f, 0.0f};
        float projected = 0, blur = 0;
        ASSERT_TRUE(ProjectPoint(*frame, frame->emitters[0].half_acceleration, CameraRecordsOf(frame)[0],
                                 kWidth / 2.0f, kHeight / 2.0f, item.position, item.velocity, item.size,
                                 item.age_seconds, &s.x, &s.y, &projected, &blur));
        seen.push_back(s);
    }

    int per_look[3] = {0, 0, 0}, alone = 0;
    for (const Seen& s : seen) {
        const DrawItem& item = *s.item;
        ASSERT_GE(s.look, 0);
        ASSERT_LT(s.look, 3);
        ++per_look[s.look];
        const MixedLook& m = kLooks[s.look];
        const float u_size = SaltedRandom(frame->seed, item.particle_id, kSizeVariationSalt);
        const float u_opacity = SaltedRandom(frame->seed, item.particle_id, kOpacityVariationSalt);
        const float size = float(m.size) * 0.5f * (1.0f + (2.0f * u_size - 1.0f) * float(m.size_variation / 100));
        const float opacity = 1.0f - u_opacity * float(m.opacity_variation / 100);
        EXPECT_NEAR(item.size, size, 1e-4f * size) << "particle " << item.particle_id << " look " << s.look;
        EXPECT_NEAR(item.opacity, opacity, 1e-5f) << "particle " << item.particle_id << " look " << s.look;

        // A particle no other one touches shows its look's colour, and
        // nothing of the others, at its centre.
        bool touched = false;
        for (const Seen& o : seen)
            if (&o != &s && std::hypot(o.x - s.x, o.y - s.y) < o.item->size + item.size + 3.0f) touched = true;
        if (touched) continue;
        ++alone;
        const PF_PixelFloat& p = out.At(int(std::floor(s.x)), int(std::floor(s.y)));
        const float rgb[3] = {p.red, p.green, p.blue};
        const double want[3] = {m.red, m.green, m.blue};
        for (int c = 0; c < 3; ++c) {
            if (want[c] > 0)
                EXPECT_GT(rgb[c], 0.05f) << "particle " << item.particle_id << " look " << s.look << " channel " << c;
            else
                EXPECT_EQ(rgb[c], 0.0f) << "particle " << item.particle_id << " look " << s.look << " channel " << c;
        }
    }
    // A frame of enough particles, all three looks among them, most of them
    // standing alone.
    EXPECT_GT(seen.size(), 40u);
    EXPECT_GT(alone, 30);
    for (int k = 0; k < 3; ++k) EXPECT_GT(per_look[k], 5) << "look " << k;

    host.handles().Unlock(frame->draw_list_handle);
    host.handles().Unlock(handle);
    DisposeFrameState(handle);
}

}  // namespace
