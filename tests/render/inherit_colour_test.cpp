// A child particle coloured by its parent: the parent's birth rebuilt from
// its emitter's schedule, its phase at the child's birth and its look's
// colour, in a frame state laid out with its step records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/draw_particle.h"
#include "scene/frame_state.h"
#include "sim/particle_identity.h"
#include "tests/render/test_world.h"

namespace {

constexpr int32_t kSteps = 4;

// A zeroed frame state with room for four step records of emitter 0 (the
// parent); emitter 1 is its child and draws with look 0, the parent with
// look 1 (black to white by age).
struct ParentFrame {
    std::vector<uint64_t> bytes;
    FrameState* frame = nullptr;

    ParentFrame()
    {
        FrameStateCounts counts{};
        counts.emitter_steps[0] = kSteps;
        counts.camera_samples = 1;
        const FrameStateLayout layout = ComputeFrameStateLayout(counts);
        bytes.assign(size_t(layout.total_size / 8), 0);
        frame = reinterpret_cast<FrameState*>(bytes.data());
        SetSummaryOffsets(layout, frame->emitters);
        frame->camera_offset = layout.camera_offset;
        frame->total_size = layout.total_size;
        frame->seed = 3;
        frame->frame_time = 6000.0;
        frame->time_scale = 2400.0;
        frame->time_step = 100;
        frame->downsample_x = frame->downsample_y = 1.0f;
        frame->camera_sample_count = 1;
        frame->near = 1.0f;
        frame->far = 100000.0f;
        for (EmitterSummary& e : frame->emitters) {
            e.look_count = 1;
            e.cumulative_weights[0] = 1.0f;
            e.parent = -1;
        }
        EmitterSummary& parent = frame->emitters[0];
        parent.looks[0] = 1;
        parent.lifetime = 1000.0;
        parent.life_cycles = 1.0;
        parent.burst = 1;
        parent.burst_count = 10;
        parent.burst_every = 2400.0;
        parent.burst_start = 100.0;
        frame->emitters[1].parent = 0;

        for (LookBlock& look : frame->looks) {
            look.texture.shape = LookShapeDisc;
            look.texture.columns = look.texture.rows = look.texture.cells = 1;
            look.colour[0] = 255;
            look.colour[1] = 200;
            look.colour[2] = 100;
            look.colour[3] = 50;
            look.colour_source = ColourSolid;
            look.blend_mode = LookBlendNormal;
            InitDefaultGradient(&look.gradient);
            look.gradient.red[0] = look.gradient.green[0] = look.gradient.blue[0] = 0.0f;
            ComputeGradientExponents(look.gradient, &look.gradient_exponents);
        }
        frame->looks[1].colour_source = ColourGradientByAge;
        frame->looks[0].colour_source = ColourInherit;
        frame->looks[0].colour_varies = 1;
    }

    EmitterStepRecord* Steps() { return EmitterStepRecordsOf(frame, 0); }
};

// A child of emitter 1 under parent index `parent_index`, born at `birth`.
DrawItem Child(int32_t parent_index, double birth)
{
    DrawItem item{};
    item.particle_id = MakeChildParticleId(1, MakeParticleId(0, parent_index), 3);
    item.position[0] = item.position[1] = 16.0f;
    item.size = 5.0f;
    item.opacity = 1.0f;
    item.birth_time = birth;
    item.lifetime = 4800.0;
    item.life_cycles = 1.0f;
    item.shutter_end = 1.0f;
    return item;
}

TEST(InheritParentColour, PhaseOfTheBurstParentAtTheChildsBirth)
{
    ParentFrame f;
    const CameraRecord camera{};
    // Parent 25 is in the third burst: born at 2 x 2400 + 100 = 4900; the
    // child comes a quarter of the parent's life later.
    float rgb[3] = {-1.0f, -1.0f, -1.0f};
    ASSERT_TRUE(InheritParentColour(*f.frame, camera, Child(25, 5150.0), rgb));
    EXPECT_NEAR(rgb[0], 0.25f, 1e-4f);
    EXPECT_NEAR(rgb[2], 0.25f, 1e-4f);

    // Lifetime from the steps when it varies: 500 at both steps around the
    // birth makes the same child half way through.
    f.frame->emitters[0].lifetime_varies = 1;
    f.frame->emitters[0].step_count = kSteps;
    f.frame->emitters[0].first_step = 47;
    for (int k = 0; k < kSteps; ++k) f.Steps()[k].lifetime = 500.0f;
    ASSERT_TRUE(InheritParentColour(*f.frame, camera, Child(25, 5150.0), rgb));
    EXPECT_NEAR(rgb[1], 0.5f, 1e-4f);
}

TEST(InheritParentColour, NoParentOrAParentThatOnlyParents)
{
    ParentFrame f;
    const CameraRecord camera{};
    float rgb[3] = {-1.0f, -1.0f, -1.0f};
    f.frame->emitters[0].no_look_in_use = 1;
    EXPECT_FALSE(InheritParentColour(*f.frame, camera, Child(25, 5150.0), rgb));
    f.frame->emitters[0].no_look_in_use = 0;
    f.frame->emitters[1].parent = -1;
    EXPECT_FALSE(InheritParentColour(*f.frame, camera, Child(25, 5150.0), rgb));
    EXPECT_EQ(rgb[0], -1.0f);

    // Drawn, such a child takes its own look's colour.
    CanvasWorld<PF_PixelFloat> w(32, 32);
    const LookFrameInputs inputs = LookFrameInputsOf(*f.frame, &w.world, 32, 0, 0, 32, 32);
    LookDrawContext contexts[4];
    const float* atlases[4] = {nullptr, nullptr, nullptr, nullptr};
    BuildLookDrawContexts(*f.frame, inputs, atlases, contexts);
    const DrawItem item = Child(25, 5150.0);
    DrawParticle(*f.frame, CameraRecordsOf(f.frame), contexts, item, nullptr, nullptr, nullptr);
    const PF_PixelFloat p = w.At(16, 16);
    ASSERT_GT(p.alpha, 0.9f);
    EXPECT_NEAR(p.red / p.alpha, 200.0f / 255.0f, 1e-3f);
}

TEST(InheritParentColour, DrawnChildTakesTheParentsColour)
{
    ParentFrame f;
    CanvasWorld<PF_PixelFloat> w(32, 32);
    const LookFrameInputs inputs = LookFrameInputsOf(*f.frame, &w.world, 32, 0, 0, 32, 32);
    LookDrawContext contexts[4];
    const float* atlases[4] = {nullptr, nullptr, nullptr, nullptr};
    BuildLookDrawContexts(*f.frame, inputs, atlases, contexts);
    const DrawItem item = Child(25, 5650.0);  // 0.75 of the parent's life
    DrawParticle(*f.frame, CameraRecordsOf(f.frame), contexts, item, nullptr, nullptr, nullptr);
    const PF_PixelFloat p = w.At(16, 16);
    ASSERT_GT(p.alpha, 0.9f);
    EXPECT_NEAR(p.green / p.alpha, 0.75f, 2e-3f);
}

TEST(ScheduledBirthTime, BySchedule)
{
    ParentFrame f;
    EmitterSummary& e = f.frame->emitters[0];
    EXPECT_EQ(ScheduledBirthTime(*f.frame, 0, 9), 100.0);
    EXPECT_EQ(ScheduledBirthTime(*f.frame, 0, 10), 2500.0);

    // A constant rate: the slot's random offset within the interval.
    e.burst = 0;
    e.emission_interval = 50.0;
    const double u7 = ParticleRandom(3, MakeParticleId(0, 7), StreamBirthOffset);
    EXPECT_DOUBLE_EQ(ScheduledBirthTime(*f.frame, 0, 7), (u7 + 7.0) * 50.0);

    // An integrated rate: the step whose cumulative count holds the
    // particle, and the fraction through it.
    e.rate_integrated = 1;
    e.step_count = kSteps;
    e.first_step = 10;
    e.count_at_first_step = 100.0;
    const double counts[kSteps] = {0.0, 5.0, 5.0, 20.0};
    for (int k = 0; k < kSteps; ++k) f.Steps()[k].rate_or_count = counts[k];
    const double u108 = ParticleRandom(3, MakeParticleId(0, 108), StreamBirthOffset);
    EXPECT_NEAR(ScheduledBirthTime(*f.frame, 0, 108), 100.0 * (12.0 + (8.0 + u108 - 5.0) / 15.0), 1e-9);
    const double u101 = ParticleRandom(3, MakeParticleId(0, 101), StreamBirthOffset);
    EXPECT_NEAR(ScheduledBirthTime(*f.frame, 0, 101), 100.0 * (10.0 + (1.0 + u101) / 5.0), 1e-9);
    // Before the first step and past the last count.
    EXPECT_EQ(ScheduledBirthTime(*f.frame, 0, 50), 1000.0);
    EXPECT_EQ(ScheduledBirthTime(*f.frame, 0, 500), 100.0 * 13.0);
}

}  // namespace
