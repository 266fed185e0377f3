// The layer a layer parameter names, with its refusals; a layer's span and
// squared-up world basis; whether a layer's pixels can change over time.
#include <gtest/gtest.h>

#include <cmath>

#include "headless/project.h"
#include "layer_fixture.h"
#include "scene/emitter_reads.h"
#include "scene/layer_inputs.h"

namespace {

using headless::Composition;
using headless::Layer;

// Checks, against the headless host, how a layer parameter becomes a layer handle, when a layer's
// content counts as moving, which held frames a layer emitter plans and how a layer's world
// transform is squared up. The fixture's helpers each open the host's suites, call one scene
// function and hand back its answer, while the tests build layers in the inherited composition.
// Layer handles are compared as addresses of headless::Layer objects. Host failures, the plug-in
// id and parameter values are shared state, so a test that forces a failure must clear it before
// its next check.
class LayerInputs : public LayerProject {
protected:
    // Rounds to whole thirtieths of a second, so a product that lands just under a whole number
    // keeps its frame: 1.9 s becomes 57/30.
    A_Time Seconds(double s) { return A_Time{A_long(std::lround(s * 30)), 30}; }

    // Reads whatever layer the parameter names at that moment, so Name() has to come first. With
    // require_active false the time should not affect the answer.
    AEGP_LayerH Find(double seconds, bool require_active)
    {
        SuiteHolder suites(in.pica_basicP);
        return LayerFromLayerParam(&in, suites, kLayerParam, Seconds(seconds), require_active);
    }
    bool Animated(const Layer* layer)
    {
        SuiteHolder suites(in.pica_basicP);
        return LayerContentIsAnimated(suites, AEGP_LayerH(const_cast<Layer*>(layer)));
    }
    // Wraps the innermost composition in `depth` others and returns the outermost. Nested(2,
    // plain) gives Level 1 holding Level 0 holding plain, three compositions in all; a depth of 0
    // returns the innermost itself.
    Composition* Nested(int depth, Composition* innermost)
    {
        Composition* inner = innermost;
        for (int k = 0; k < depth; ++k) {
            Composition* c = host.project().NewComposition("Level " + std::to_string(k), 100, 100, 30, 1, 10);
            host.project().AddPrecomp(c, "Inner", inner);
            inner = c;
        }
        return inner;
    }

    // Reused by successive plans within a test, so it must be cleared before each one or an
    // earlier layer's result could pass for the new one.
    LayerEmitterFrames frames{};
};

TEST_F(LayerInputs, RefusedLayersAndTheActiveTest)
{
    auto& p = host.project();
    Layer* logo = p.AddImage(comp, "Logo", Disc(64, 64, 32, 32, 20), "logo.png");
    Layer* collapsed = p.AddSolid(comp, "Collapsed", 50, 50, {1, 1, 1, 1});
    collapsed->flags |= AEGP_LayerFlag_COLLAPSE;
    // A precomposition that holds the effect's own composition, and one that does not.
    Composition* holder = p.NewComposition("Holder", 100, 100, 30, 1, 10);
    p.AddPrecomp(holder, "Main again", comp);
    // This closes the loop: the main composition shows Holder, which shows the main composition
    // again.
    Layer* holding = p.AddPrecomp(comp, "Holding", holder);
    Composition* plain = p.NewComposition("Plain", 100, 100, 30, 1, 10);
    p.AddSolid(plain, "Square", 20, 20, {1, 1, 1, 1});
    Layer* precomp = p.AddPrecomp(comp, "Plain layer", plain);
    // Four compositions down is as deep as the test looks; a fifth counts as holding it.
    Layer* three_deep = p.AddPrecomp(comp, "Three deep", Nested(2, plain));
    // Levels 0 to 3 over plain make five compositions. None of them contains the effect's
    // composition, so the expected refusal comes from depth alone.
    Layer* five_deep = p.AddPrecomp(comp, "Five deep", Nested(4, plain));
    Layer* timed = p.AddImage(comp, "Timed", Disc(64, 64, 32, 32, 20), "timed.png");
    // The rows below treat the span as half open: 2.0 s is inside it, 4.0 s is not.
    timed->in_point = 2.0;
    timed->out_point = 4.0;

    // `named` goes into the parameter and `found` is the expected handle; a null `found` means the
    // layer must be refused.
    struct Case {
        const char* name;
        const Layer* named;
        double seconds;
        bool require_active;
        const Layer* found;
    } cases[] = {
        {"no layer chosen", nullptr, 1.0, false, nullptr},
        {"the effect's own layer", own, 1.0, false, nullptr},
        {"an image layer", logo, 1.0, true, logo},
        {"collapsed transformations", collapsed, 1.0, false, nullptr},
        {"a precomposition holding the effect's composition", holding, 1.0, false, nullptr},
        {"a precomposition", precomp, 1.0, false, precomp},
        {"a precomposition three compositions deep", three_deep, 1.0, false, three_deep},
        {"a precomposition five compositions deep", five_deep, 1.0, false, nullptr},
        {"before the in point", timed, 1.9, true, nullptr},
        {"at the in point", timed, 2.0, true, timed},
        {"just before the out point", timed, 3.9, true, timed},
        {"at the out point", timed, 4.0, true, nullptr},
        {"outside its span without the active test", timed, 5.0, false, timed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Name(c.named);
        EXPECT_EQ(Find(c.seconds, c.require_active), AEGP_LayerH(const_cast<Layer*>(c.found)));
    }

    // Without a plug-in id there is no layer; a host refusing the span keeps the layer.
    Name(timed);
    // At 3.0 s the layer is inside its span, so only the zero id can explain a null answer. The id
    // is a global and is put back before the next check.
    AegpPluginId = 0;
    EXPECT_EQ(Find(3.0, true), nullptr);
    AegpPluginId = kPluginId;
    // 1.0 s lies before the in point, where the active test would normally give null. Getting the
    // layer back shows that an unreadable span skips that test.
    host.failures().Fail("AEGP_GetLayerInPoint", PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(Find(1.0, true), AEGP_LayerH(timed));
    host.failures().ClearAll();
    // Unreadable flags refuse the layer, unlike an unreadable span. The earlier failure is cleared
    // first so that this one acts alone.
    host.failures().Fail("AEGP_GetLayerFlags", PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(Find(3.0, true), nullptr);
    host.failures().ClearAll();

    SuiteHolder suites(in.pica_basicP);
    double in_point = 0, end = 0;
    ASSERT_TRUE(LayerSpanSeconds(suites, AEGP_LayerH(timed), &in_point, &end));
    EXPECT_DOUBLE_EQ(in_point, 2.0);
    // The second value is the out point and not a duration, which would be 2.0 here.
    EXPECT_DOUBLE_EQ(end, 4.0);
}

TEST_F(LayerInputs, WhichContentCountsAsAnimated)
{
    auto& p = host.project();
    const auto picture = Disc(64, 64, 32, 32, 20);
    // Makes a new image layer for each call with a single stream keyed from a to b over two
    // seconds, so each row that uses it differs from the still picture in one stream only.
    auto keyed = [&](AEGP_LayerStream stream, double a, double b) {
        Layer* l = p.AddImage(comp, "Keyed", picture, "logo.png");
        headless::Stream& s = headless::SetLayerStream(l, stream, a, a, a);
        headless::AddKeyframe(&s, 0.0, headless::StreamValue{{a, a, a, 0}});
        headless::AddKeyframe(&s, 2.0, headless::StreamValue{{b, b, b, 0}});
        return l;
    };
    Composition* still_comp = p.NewComposition("Still", 100, 100, 30, 1, 10);
    p.AddSolid(still_comp, "Square", 20, 20, {1, 1, 1, 1});
    Composition* late_comp = p.NewComposition("Late", 100, 100, 30, 1, 10);
    // Nothing here is keyed, yet the composition's picture changes when the square appears at 0.5
    // s.
    p.AddSolid(late_comp, "Square", 20, 20, {1, 1, 1, 1})->in_point = 0.5;
    Composition* moving_comp = p.NewComposition("Moving", 100, 100, 30, 1, 10);
    Layer* mover = p.AddSolid(moving_comp, "Mover", 20, 20, {1, 1, 1, 1});
    headless::Stream& s = headless::SetLayerStream(mover, AEGP_LayerStream_POSITION, 0, 0, 0);
    headless::AddKeyframe(&s, 0.0, headless::StreamValue{{0, 0, 0, 0}});
    headless::AddKeyframe(&s, 1.0, headless::StreamValue{{50, 0, 0, 0}});

    auto sequence = std::make_shared<headless::ImageSequence>();
    for (int f = 0; f < 2; ++f) sequence->frames.push_back(headless::FootageFromBytes(std::string(), "frame.png"));
    sequence->width = sequence->height = 8;

    // Later checks pick rows 0, 5 and 6 by index, so a row inserted among them shifts what those
    // checks examine.
    struct Case {
        const char* name;
        const Layer* layer;
        bool animated;
    } cases[] = {
        {"a still picture", p.AddImage(comp, "Still", picture, "logo.png"), false},
        {"a still picture with its position animated", keyed(AEGP_LayerStream_POSITION, 0, 100), false},
        {"a still picture with its rotation animated", keyed(AEGP_LayerStream_ROTATION, 0, 90), false},
        {"a still picture with its opacity animated", keyed(AEGP_LayerStream_OPACITY, 100, 20), false},
        {"a still picture with its scale animated", keyed(AEGP_LayerStream_SCALE, 100, 200), true},
        {"an image sequence", p.AddImageSequence(comp, "Frames", sequence, "frame.png"), true},
        {"a precomposition whose layers span it, unmoving", p.AddPrecomp(comp, "Still comp", still_comp), false},
        {"a precomposition with a layer starting at 0.5 s", p.AddPrecomp(comp, "Late comp", late_comp), true},
        {"a precomposition with a moving layer", p.AddPrecomp(comp, "Moving comp", moving_comp), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Animated(c.layer), c.animated);
    }

    SuiteHolder suites(in.pica_basicP);
    // The source test is coarser than the content test: row 6 is a precomposition whose content is
    // still, yet its source counts as time-varying.
    EXPECT_TRUE(LayerSourceIsTimeVarying(suites, AEGP_LayerH(cases[5].layer)));
    EXPECT_FALSE(LayerSourceIsTimeVarying(suites, AEGP_LayerH(cases[0].layer)));
    EXPECT_TRUE(LayerSourceIsTimeVarying(suites, AEGP_LayerH(cases[6].layer)));  // not footage
    EXPECT_FALSE(LayerSourceIsTimeVarying(suites, AEGP_LayerH(p.AddNull(comp, "Null"))));

    // An effect on a layer is part of its content: the effect's own layer is
    // still until one of the effect's parameters is keyframed.
    EXPECT_FALSE(Animated(own));
    // The keys are at 0 s and 1 s, in units of 1/30 s. The unkeyed answer has to be read before
    // they are added.
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceStrength, 0, 30, headless::ParamValue{{100, 0, 0, 0}}));
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceStrength, 30, 30, headless::ParamValue{{300, 0, 0, 0}}));
    EXPECT_TRUE(Animated(own));

    // A host that cannot give the root stream group answers "animated".
    host.failures().Fail("AEGP_GetNewStreamRefForLayer", PF_Err_OUT_OF_MEMORY);
    // This same layer answered "still" in the table, so the forced failure alone changes the
    // result.
    EXPECT_TRUE(Animated(cases[0].layer));
    host.failures().ClearAll();
}

TEST_F(LayerInputs, ALayerEmittersHeldFramesFollowItsStreams)
{
    auto& p = host.project();
    constexpr A_long kEmitterLayer = EmitterParamIndex(0, EmitterLayer);
    // Names the layer, clears the record and plans again. The clearing matters for refused layers,
    // whose check expects valid to be 0 after earlier plans set it to 1.
    auto plan = [&](const Layer* layer) {
        ASSERT_TRUE(host.params().SetNumber(kEmitterLayer, layer ? layer->id : 0));
        SuiteHolder suites(in.pica_basicP);
        ClearLayerEmitterFrames(&frames);
        // Steps 100..339 of a history of 1000 steps.
        EmitterLayerFrames(&in, suites, kEmitterLayer, 100, 240, 1000, 16, &frames);
    };
    Layer* still = p.AddImage(comp, "Still", Disc(64, 64, 32, 32, 20), "logo.png");
    plan(still);
    EXPECT_EQ(frames.valid, 1);
    EXPECT_EQ(frames.layer, AEGP_LayerH(still));
    EXPECT_EQ(frames.bit_depth, 16);
    EXPECT_EQ(frames.static_source, 1);
    // A source that does not move needs one held frame for all 240 steps.
    EXPECT_EQ(frames.held_frames, 1);
    EXPECT_EQ(frames.frame_step, 1);

    // Any time-varying stream of the layer, its position included, makes
    // the source move: held frames every (1000 + 496) / 496 = 3 steps.
    headless::Stream& s = headless::SetLayerStream(still, AEGP_LayerStream_POSITION, 0, 0, 0);
    headless::AddKeyframe(&s, 0.0, headless::StreamValue{{0, 0, 0, 0}});
    headless::AddKeyframe(&s, 1.0, headless::StreamValue{{50, 0, 0, 0}});
    plan(still);
    EXPECT_EQ(frames.static_source, 0);
    EXPECT_EQ(frames.frame_step, 3);
    // 100 / 3 rounds down to 33, which is step 99, so the first held frame lies at or before the
    // first step planned.
    EXPECT_EQ(frames.first_held_frame, 33);
    // The last step, 339, falls on held frame 113, giving 113 - 33 + 1 = 81 frames with both ends
    // counted.
    EXPECT_EQ(frames.held_frames, 339 / 3 - 33 + 1);

    // A layer whose root stream group cannot be had counts as moving.
    Layer* other = p.AddImage(comp, "Other", Disc(64, 64, 32, 32, 20), "logo.png");
    // This layer has no keyframes and would otherwise be planned as static. The failure costs it
    // only that: the record stays valid.
    host.failures().Fail("AEGP_GetNewStreamRefForLayer", PF_Err_OUT_OF_MEMORY);
    plan(other);
    host.failures().ClearAll();
    EXPECT_EQ(frames.valid, 1);
    EXPECT_EQ(frames.static_source, 0);

    // No layer named, or the effect's own layer: the record stays invalid.
    for (const Layer* refused : {static_cast<const Layer*>(nullptr), static_cast<const Layer*>(own)}) {
        plan(refused);
        EXPECT_EQ(frames.valid, 0);
    }
}

TEST_F(LayerInputs, TheWorldBasisIsSquaredUp)
{
    auto& p = host.project();
    Layer* plain = p.AddImage(comp, "Plain", Disc(64, 64, 32, 32, 20), "logo.png");
    // With the anchor point at the origin, the layer's translation equals its position, which the
    // checks below rely on.
    headless::SetLayerStream(plain, AEGP_LayerStream_ANCHORPOINT, 0, 0, 0);
    headless::SetLayerStream(plain, AEGP_LayerStream_POSITION, 100, 50, 0);
    // Scales are percentages: 200 and 50 must come back as 2.0 and 0.5 in sx and sy, leaving the
    // basis columns at unit length.
    headless::SetLayerStream(plain, AEGP_LayerStream_SCALE, 200, 50, 100);
    // A rotated, unevenly scaled layer under an unevenly scaled parent is sheared.
    Layer* parent = p.AddNull(comp, "Parent");
    headless::SetLayerStream(parent, AEGP_LayerStream_SCALE, 100, 40, 100);
    Layer* sheared = p.AddImage(comp, "Sheared", Disc(64, 64, 32, 32, 20), "logo.png");
    sheared->parent = parent->id;
    headless::SetLayerStream(sheared, AEGP_LayerStream_ROTATION, 30);
    Layer* flat = p.AddImage(comp, "Flat", Disc(64, 64, 32, 32, 20), "logo.png");
    // A zero x scale leaves the X axis without a length, so no basis can be formed and the call
    // must return false.
    headless::SetLayerStream(flat, AEGP_LayerStream_SCALE, 0, 100, 100);

    SuiteHolder suites(in.pica_basicP);
    TransformSample s;
    float sx = 0, sy = 0;
    ASSERT_TRUE(LayerWorldBasis(suites, AEGP_LayerH(plain), A_Time{0, 30}, &s, &sx, &sy));
    EXPECT_FLOAT_EQ(sx, 2.0f);
    EXPECT_FLOAT_EQ(sy, 0.5f);
    EXPECT_FLOAT_EQ(s.translation[0], 100.0f);
    EXPECT_FLOAT_EQ(s.translation[1], 50.0f);
    EXPECT_FLOAT_EQ(s.basis[0], 1.0f);  // X along x
    EXPECT_FLOAT_EQ(s.basis[4], 1.0f);  // Y along y
    EXPECT_FLOAT_EQ(s.basis[8], 1.0f);  // Z = X × Y

    ASSERT_TRUE(LayerWorldBasis(suites, AEGP_LayerH(sheared), A_Time{0, 30}, &s, &sx, &sy));
    // Length of the layer's y axis before squaring up: (-sin 30°, 0.4 cos 30°) is about (-0.5,
    // 0.346), so roughly 0.608. It is not perpendicular to the x axis (0.866, 0.2), and sy must
    // come out shorter once the shear is removed.
    const double Y = std::hypot(std::sin(30 * M_PI / 180), 0.4 * std::cos(30 * M_PI / 180));
    EXPECT_LT(sy, float(Y) - 1e-3f);
    // Orthonormal columns.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float dot = 0;
            // Column a is stored at basis[k * 3 + a], so this multiplies columns and not rows: 1
            // for a column with itself, 0 for two different ones.
            for (int k = 0; k < 3; ++k) dot += s.basis[k * 3 + a] * s.basis[k * 3 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
        }
    EXPECT_FALSE(LayerWorldBasis(suites, AEGP_LayerH(flat), A_Time{0, 30}, &s, &sx, &sy));
}

}  // namespace
