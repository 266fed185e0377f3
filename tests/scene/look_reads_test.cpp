// Looks read through the headless host: the look each particle takes from
// its emitter's mix, the look blocks with their curves and gradient, and the
// depth tables of the CAMERA group's curves.
#include <gtest/gtest.h>

#include <cmath>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "params/param_index.h"
#include "records/curve_record.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"
#include "scene/emitter_reads.h"
#include "scene/look_choice.h"
#include "scene/look_reads.h"

namespace {

using headless::ParamValue;

// Drives the look reads with parameters set in a headless host and checks what comes out. For
// particles, SetMix stores an emitter's mix, Summary reads it back and lists the looks in use, and
// PickParticleLook chooses from that summary. For a look block, ReadLookValues collects the
// parameters at the current time into LookReads, and FillLookBlockFromReads turns them into the
// block. The last tests build the depth tables from the camera curves and divide the texture
// budget among looks. Parameters must be set before the read that is meant to see them.
class LookReadsTest : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        AtTime(0);
    }

    // Starting from the default record keeps the other fields of the mix valid. A failed ASSERT
    // here leaves only this helper and not the calling test, which then goes on with the old mix.
    void SetMix(A_long slot, float w0, float w1, float w2, float w3)
    {
        MixRecord mix;
        InitDefaultMix(&mix);
        mix.weight[0] = w0, mix.weight[1] = w1, mix.weight[2] = w2, mix.weight[3] = w3;
        ASSERT_TRUE(host.params().SetArbitrary(EmitterParamIndex(slot, EmitterSetParticles), &mix, sizeof mix));
    }
    // The emitter's summary with its look list from the mix as read.
    EmitterSummary Summary(A_long slot, int32_t active_looks)
    {
        // EXPECT is used because ASSERT needs a function that returns void. In `active_looks`, bit
        // 0 stands for look 1.
        MixRecord mix;
        InitDefaultMix(&mix);
        EXPECT_EQ(ReadEmitterMix(in(), slot, &mix), PF_Err_NONE);
        uint8_t used[4];
        EmitterLooksInUse(active_looks, mix, used);
        EmitterSummary s{};
        ListEmitterLooks(mix, used, &s);
        return s;
    }
};

TEST_F(LookReadsTest, ParticlesPickTheirLookFromTheMixWeights)
{
    // Looks 1 and 2 weighted 1 and 3; look 3 weighted but not active.
    SetMix(2, 1, 3, 5, 0);
    // The array is indexed by emitter slot, and the slot inside the particle id selects the entry.
    // Only slot 2 is filled, so the ids below must be made with slot 2.
    EmitterSummary summaries[kEmitterSlots] = {};
    summaries[2] = Summary(2, 0b0011);
    ASSERT_EQ(summaries[2].look_count, 2);
    EXPECT_EQ(summaries[2].looks[0], 0);
    EXPECT_EQ(summaries[2].looks[1], 1);
    // Look 1 gets 1 / (1 + 3) = 0.25. The weight of 5 on the inactive look 3 stays out of the sum;
    // with it the share would be 1/9.
    EXPECT_FLOAT_EQ(summaries[2].cumulative_weights[0], 0.25f);
    EXPECT_EQ(summaries[2].cumulative_weights[1], 1.0f);
    EXPECT_EQ(summaries[2].no_look_in_use, 0);

    const uint32_t seed = 77;
    int first = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const ParticleId id = MakeParticleId(2, i);
        const int32_t look = PickParticleLook(summaries, seed, id);
        // The same seed, id and stream give the same random number again, so the expected look can
        // be worked out for each particle and not just on average.
        const bool below = ParticleRandom(seed, id, StreamLookPick) < 0.25f;
        // ASSERT stops at the first mismatch, which avoids up to 20000 failure messages.
        ASSERT_EQ(look, below ? 0 : 1) << i;
        first += look == 0;
    }
    // The standard deviation of this share is about 0.003, so the tolerance is nearly five times
    // as wide. The seed is fixed, so the outcome does not change between runs.
    EXPECT_NEAR(double(first) / n, 0.25, 0.015);
}

TEST_F(LookReadsTest, LookListsOfEdgeMixes)
{
    // Only the first `count` entries of `looks` are compared. When no active look has a weight,
    // look 1 is still listed and no_look_in_use is set. An empty active mask also gives look 1,
    // but with the flag clear.
    struct Case {
        const char* name;
        float w[4];
        int32_t active;
        int32_t count;
        int32_t looks[2];
        uint8_t no_look;
    } cases[] = {
        {"one look", {0, 0, 2, 0}, 0b0111, 1, {2, 0}, 0},
        {"empty active mask: look 1 only", {1, 1, 1, 1}, 0, 1, {0, 0}, 0},
        {"zero weight is not in use", {0, 1, 0, 0}, 0b0001, 1, {0, 0}, 1},
        {"all zero", {0, 0, 0, 0}, 0b1111, 1, {0, 0}, 1},
        {"looks 2 and 4", {0, 2, 0, 2}, 0b1010, 2, {1, 3}, 0},
    };
    for (const Case& c : cases) {
        SetMix(0, c.w[0], c.w[1], c.w[2], c.w[3]);
        EmitterSummary summaries[kEmitterSlots] = {};
        summaries[0] = Summary(0, c.active);
        EXPECT_EQ(summaries[0].look_count, c.count) << c.name;
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(summaries[0].looks[i], c.looks[i]) << c.name;
        EXPECT_EQ(summaries[0].no_look_in_use, c.no_look) << c.name;
        // The last cumulative weight is exactly 1, even in the fallback, so a random number below
        // 1 finds a look.
        EXPECT_EQ(summaries[0].cumulative_weights[c.count - 1], 1.0f) << c.name;
        // A single look is taken by every particle.
        if (c.count == 1) {
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(PickParticleLook(summaries, 5, MakeParticleId(0, i)), c.looks[0]) << c.name;
        }
    }
}

TEST_F(LookReadsTest, LookBlockFromItsParameters)
{
    const A_long slot = 3;
    auto& p = host.params();
    ASSERT_TRUE(p.SetColor(LookParamIndex(slot, LookColor), 255, 10, 20, 30));
    ASSERT_TRUE(p.AddKeyframe(LookParamIndex(slot, LookSize), 0, 30, Number(10)));
    ASSERT_TRUE(p.AddKeyframe(LookParamIndex(slot, LookSize), 30, 30, Number(30)));
    // Facing the camera would clear the x rotation, and the check for π/2 below would then fail.
    ASSERT_TRUE(p.SetNumber(LookParamIndex(slot, LookFaceCamera), 0));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(slot, LookRotateX), 90));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(slot, LookParticleShape), LookShapeRod));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(slot, LookRodSegments), 5));
    CurveRecord fade;
    InitDefaultCurve(&fade);
    fade.y[1] = 0.0f;  // from 1 at birth to 0 at death
    ASSERT_TRUE(p.SetArbitrary(LookParamIndex(slot, LookOpacityByAge), &fade, sizeof fade));
    GradientRecord two;
    InitDefaultGradient(&two);
    // Changing the red of one stop is meant to make the two stops differ, so that the gradient
    // does not count as one colour.
    two.red[1] = 0.0f;
    ASSERT_TRUE(p.SetArbitrary(LookParamIndex(slot, LookColorGradient), &two, sizeof two));

    // Time 15 lies halfway between the size keys at 0 and 30, so the size is (10 + 30) / 2 = 20.
    // The time has to be set before ReadLookValues, which samples the parameters.
    host.in_data().current_time = 15;
    LookReads reads;
    InitLookReads(&reads);
    ASSERT_EQ(ReadLookValues(in(), slot, &reads), PF_Err_NONE);
    LookBlock block{};
    FillLookBlockFromReads(reads, 1, &block);
    EXPECT_EQ(block.colour[0], 255);
    EXPECT_EQ(block.colour[1], 10);
    EXPECT_EQ(block.colour[2], 20);
    EXPECT_EQ(block.colour[3], 30);
    EXPECT_FLOAT_EQ(block.half_size, 10.0f);  // size 20 at the middle of the keys
    EXPECT_NEAR(block.rotate[0], float(M_PI / 2), 1e-6);
    EXPECT_EQ(block.texture.shape, LookShapeRod);
    EXPECT_EQ(block.rod_segments, 5);
    EXPECT_FLOAT_EQ(block.rod_length_factor, 4.0f);  // default length 40 over half size 10
    EXPECT_EQ(block.size_constant, 1);
    // Only the opacity curve was edited, so it alone loses its constant flag, while the size curve
    // keeps its default.
    EXPECT_EQ(block.opacity_constant, 0);
    EXPECT_FLOAT_EQ(EvaluateCurve(block.opacity_curve, block.opacity_table, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(EvaluateCurve(block.opacity_curve, block.opacity_table, 1.0f), 0.0f);
    EXPECT_EQ(block.gradient_one_colour, 0);
    EXPECT_EQ(block.gradient.count, 2u);
}

TEST_F(LookReadsTest, ARefusedReadIsTheLooksError)
{
    // One refused parameter is enough to fail the whole read, and the host's error code comes back
    // unchanged.
    host.params().FailCheckout(LookParamIndex(1, LookOpacityByAge), PF_Err_OUT_OF_MEMORY);
    LookReads reads;
    InitLookReads(&reads);
    EXPECT_EQ(ReadLookValues(in(), 1, &reads), PF_Err_OUT_OF_MEMORY);
    // Passing 0 lifts the refusal again.
    host.params().FailCheckout(LookParamIndex(1, LookOpacityByAge), 0);
}

TEST_F(LookReadsTest, DepthTablesFromTheCameraCurves)
{
    // Visibility falls from 1 at Near to 0 at Far; Size by Depth stays at 1.
    CurveRecord fall;
    InitDefaultCurve(&fall);
    fall.y[1] = 0.0f;
    ASSERT_TRUE(host.params().SetArbitrary(VisibilityByDepth, &fall, sizeof fall));
    DepthTables t{};
    // Far comes before Near: 1100 - 100 = 1000, whose inverse is 0.001.
    ASSERT_EQ(ReadDepthTables(in(), 1100.0f, 100.0f, &t), PF_Err_NONE);
    EXPECT_EQ(t.visibility.constant, 0);
    EXPECT_EQ(t.size.constant, 1);
    EXPECT_FLOAT_EQ(t.inv_depth_range, 0.001f);

    // Depths outside the range are held to its ends: 50 would give -0.05 and counts as 0, 5000
    // would give 4.9 and counts as 1.
    struct Case {
        float depth;
        float visibility;
    } cases[] = {{50, 1.0f}, {100, 1.0f}, {1100, 0.0f}, {5000, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(EvaluateDepthTable(t.visibility, t.inv_depth_range, 100.0f, c.depth), c.visibility) << c.depth;
        EXPECT_EQ(EvaluateDepthTable(t.size, t.inv_depth_range, 100.0f, c.depth), 1.0f) << c.depth;
    }
    // Halfway the falling curve lies strictly between its ends and decreases.
    const float mid = EvaluateDepthTable(t.visibility, t.inv_depth_range, 100.0f, 600.0f);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
    EXPECT_GT(EvaluateDepthTable(t.visibility, t.inv_depth_range, 100.0f, 400.0f), mid);

    // Far equal to Near: no depth range, nothing changes with depth.
    ASSERT_EQ(ReadDepthTables(in(), 100.0f, 100.0f, &t), PF_Err_NONE);
    EXPECT_EQ(t.inv_depth_range, 0.0f);
    // The curve still falls, but an inverse range of 0 puts every depth at the Near end, where
    // visibility is 1.
    EXPECT_EQ(EvaluateDepthTable(t.visibility, t.inv_depth_range, 100.0f, 5000.0f), 1.0f);
}

TEST_F(LookReadsTest, TexturedLooksShareTheAtlasBudget)
{
    auto& p = host.params();
    // Looks 1 and 3 take pictures from layers; look 2 is a Rod with a texture
    // layer set, which takes no share; look 4 is absent.
    ASSERT_TRUE(p.SetNumber(LookParamIndex(0, LookTextureLayer), 7));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(1, LookTextureLayer), 8));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(2, LookTextureLayer), 9));
    ASSERT_TRUE(p.SetNumber(LookParamIndex(3, LookTextureLayer), 10));
    LookBlock looks[kLookSlots] = {};
    for (int k = 0; k < kLookSlots; ++k) {
        // Present and shape are set by hand, as this test reads no look values. The layers come
        // from the host parameters above.
        looks[k].texture.present = k < 3;
        looks[k].texture.shape = k == 1 ? LookShapeRod : LookShapeDisc;
    }
    // The return value is the share of one look. Three looks are present, but the Rod does not
    // count, so the budget is split in two.
    EXPECT_EQ(BakeLookTextures(in(), looks, 8), kTextureBudgetBytes / 2);
    // Look 1 is now the only one that counts and gets the whole budget, although look 3 still has
    // its layer set.
    looks[2].texture.present = 0;
    EXPECT_EQ(BakeLookTextures(in(), looks, 8), kTextureBudgetBytes);
    // While the host gives no texture layer no atlas is made.
    for (const LookBlock& b : looks) EXPECT_EQ(b.texture.atlas, nullptr);
}

}  // namespace
