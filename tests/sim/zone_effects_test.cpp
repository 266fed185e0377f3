// Zones acting on particles: weights at hand-picked points, displacement
// of each movement, colour blend modes, size and opacity factors, force.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "records/gradient_record.h"
#include "scene/transform.h"
#include "sim/zone_effects.h"
#include "sim_frame.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Builds a unit-strength sphere at the origin with unrotated axes. Falloff is the share of the
// radius over which the weight fades: at 0 the inner radius equals the radius, so the weight is
// full up to the rim; at 1 it is zero, so fading starts at the centre.
ZoneSample Sphere(float radius, float falloff, float strength = 1.0f)
{
    ZoneSample s{};
    s.axis_x[0] = s.axis_y[1] = s.axis_z[2] = 1.0f;
    s.radius = radius;
    s.inner_radius = (1.0f - falloff) * radius;
    s.movement_strength = strength;
    return s;
}

// Starts from an empty sphere to take over its axes and strength. The falloff width is a share of
// the smallest half extent, so a thin box fades over a distance set by its thickness: half extents
// 300, 300, 50 with falloff 0.5 give 25.
ZoneSample Box(float hx, float hy, float hz, float falloff)
{
    ZoneSample s = Sphere(0.0f, 0.0f);
    s.half_width = hx;
    s.half_height = hy;
    s.half_depth = hz;
    s.smallest_half_extent = std::min({hx, hy, hz});
    s.box_falloff = s.smallest_half_extent * falloff;
    return s;
}

// Wraps one state in a record that is otherwise neutral: factors of 1, colour off and no
// variation. Open, frame and close receive separate copies of the state, so a test that moves a
// zone afterwards must change each copy it samples.
ZoneRecord Zone(const ZoneSample& state, int32_t shape, int32_t movement, int32_t index = 0)
{
    ZoneRecord z{};
    z.movement = movement;
    z.shape = shape;
    z.zone_index = index;
    z.influence_type = ZoneInfluenceDisplace;
    z.size_factor = 1.0f;
    z.opacity_factor = 1.0f;
    z.appearance_strength = 1.0f;
    z.colour_source = ZoneColourOff;
    z.colour_blend_mode = 1;
    z.open = z.frame = z.close = state;
    return z;
}

// The inner radius is 150, so 225 lies midway through the fade, where the smoothstep gives 0.5.
// Depth ignores the falloff and runs linearly from 1 at the centre to 0 at the rim: 1 − 225 / 300
// = 0.25. Beyond the rim both stay at 0.
TEST(ZoneShapeWeight, SphereWithHalfFalloff)
{
    const ZoneSample s = Sphere(300.0f, 0.5f);
    const struct {
        float x;
        float weight;
        float depth;
    } cases[] = {{0, 1, 1}, {150, 1, 0.5f}, {225, 0.5f, 0.25f}, {300, 0, 0}, {400, 0, 0}};
    for (const auto& c : cases) {
        const float d[3] = {0.0f, c.x, 0.0f};
        // Starts outside the valid range, so a call that leaves the depth unwritten fails the
        // check.
        float depth = -1.0f;
        EXPECT_NEAR(ZoneShapeWeight(s, ZoneShapeSphere, d, &depth), c.weight, 1e-6f) << c.x;
        EXPECT_NEAR(depth, c.depth, 1e-6f) << c.x;
    }
}

// A box is rounded by its smallest half extent. In a cube that leaves a core of a single point,
// hence a ball; the slab keeps a flat core of 250 × 250 × 0 half extents.
TEST(ZoneShapeWeight, CubeIsABallAndAFlatBoxIsARoundedSlab)
{
    const ZoneSample cube = Box(300, 300, 300, 0.5f);
    const ZoneSample ball = Sphere(300.0f, 0.5f);
    const float points[][3] = {{0, 0, 0}, {100, 50, 0}, {150, 150, 100}, {0, 260, 0}, {200, 200, 0}, {290, 0, 90}};
    for (const auto& p : points) {
        float dc, db;
        EXPECT_NEAR(ZoneShapeWeight(cube, ZoneShapeBox, p, &dc), ZoneShapeWeight(ball, ZoneShapeSphere, p, &db), 1e-4f);
        EXPECT_NEAR(dc, db, 1e-4f);
    }
    // 600 × 600 × 100 with Falloff 0: flat faces inside, edges rounded by 50.
    const ZoneSample slab = Box(300, 300, 50, 0.0f);
    // Distances are measured from the slab's core and compared with 50. (290, 0, 45) is 40 and 45
    // beyond it, about 60 in all, so outside; (260, 260, 0) is about 14 away, so inside; (289,
    // 289, 0) is about 55 away, so its corner is cut.
    const struct {
        float p[3];
        float weight;
    } cases[] = {{{290, 0, 0}, 1}, {{0, 0, 49}, 1}, {{0, 0, 51}, 0}, {{290, 0, 45}, 0}, {{260, 260, 0}, 1},
                 {{289, 289, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(ZoneShapeWeight(slab, ZoneShapeBox, c.p, nullptr), c.weight);
}

// With falloff 0 and the point well inside the radius, the shape weight is 1 and each result shows
// the movement alone. The offset from the centre, d, is what attract, repel and vortex act on,
// while directional uses the zone's own Z axis.
TEST(ZoneDisplacement, EachMovementAtFullWeight)
{
    const float point[3] = {40.0f, -30.0f, 10.0f};
    const float ones[3] = {1, 1, 1};
    float out[3];
    ZoneSample s = Sphere(300.0f, 0.0f);
    s.position[0] = 10.0f;  // d = (30, −30, 10)

    ZoneRecord attract = Zone(s, ZoneShapeSphere, ZoneMovementAttract);
    ApplyZoneDisplacement(&attract, 1, 1, point, 0.0f, ones, out);
    EXPECT_FLOAT_EQ(point[0] + out[0], 10.0f);  // onto the centre
    EXPECT_FLOAT_EQ(point[1] + out[1], 0.0f);

    ZoneRecord repel = Zone(s, ZoneShapeSphere, ZoneMovementRepel);
    ApplyZoneDisplacement(&repel, 1, 1, point, 0.0f, ones, out);
    EXPECT_FLOAT_EQ(out[0], 30.0f);  // the offset doubled
    EXPECT_FLOAT_EQ(out[2], 10.0f);

    ZoneSample half = s;
    half.movement_strength = 0.5f;
    ZoneRecord dir = Zone(half, ZoneShapeSphere, ZoneMovementDirectional);
    ApplyZoneDisplacement(&dir, 1, 1, point, 0.0f, ones, out);
    EXPECT_FLOAT_EQ(out[2], 150.0f);  // S × radius along Z
    EXPECT_FLOAT_EQ(out[0], 0.0f);

    // Vortex, spin 0, strength 50 %: half a turn about Z.
    ZoneRecord vortex = Zone(half, ZoneShapeSphere, ZoneMovementVortex);
    // The output is the change in position, not the new position: half a turn takes (30, −30) to
    // (−30, 30), a difference of (−60, 60).
    ApplyZoneDisplacement(&vortex, 1, 1, point, 0.0f, ones, out);
    EXPECT_NEAR(out[0], -60.0f, 1e-3f);
    EXPECT_NEAR(out[1], 60.0f, 1e-3f);
    EXPECT_NEAR(out[2], 0.0f, 1e-3f);
    // Spin adds time × spin: a quarter turn more after 1 s at π/2 per second.
    vortex.spin = kPi / 2;
    ApplyZoneDisplacement(&vortex, 1, 1, point, 1.0f, ones, out);
    EXPECT_NEAR(out[0], -60.0f, 1e-3f);  // (30, −30) turned by 3π/2 → (−30, −30)
    EXPECT_NEAR(out[1], 0.0f, 1e-3f);

    // Off, a Force zone, a zero multiplier and a point outside contribute nothing.
    ZoneRecord off = Zone(s, ZoneShapeSphere, ZoneMovementOff);
    // Copied from the attracting zone, which would move this point, so only the influence type can
    // account for the zero result. The output still holds the vortex's −60 here, so the call must
    // also clear it.
    ZoneRecord force = attract;
    force.influence_type = ZoneInfluenceForce;
    const ZoneRecord list[2] = {off, force};
    ApplyZoneDisplacement(list, 2, 1, point, 0.0f, ones, out);
    EXPECT_EQ(out[0], 0.0f);
    const float zero[3] = {0, 0, 0};
    ApplyZoneDisplacement(&attract, 1, 1, point, 0.0f, zero, out);
    EXPECT_EQ(out[1], 0.0f);
    const float far[3] = {1000, 0, 0};
    ApplyZoneDisplacement(&attract, 1, 1, far, 0.0f, ones, out);
    EXPECT_EQ(out[0], 0.0f);
}

// The third argument selects the state: 1 is the frame and 2 the close. At the frame the centre is
// 0 and x = 520 lies outside the radius of 100; at the close the centre is 500, so attraction
// pulls back by 20.
TEST(ZoneDisplacement, UsesTheStateOfTheGivenIndex)
{
    ZoneRecord z = Zone(Sphere(100.0f, 0.0f), ZoneShapeSphere, ZoneMovementAttract);
    z.close.position[0] = 500.0f;
    const float ones[3] = {1, 1, 1};
    const float point[3] = {520.0f, 0.0f, 0.0f};
    float out[3];
    ApplyZoneDisplacement(&z, 1, 1, point, 0.0f, ones, out);
    EXPECT_EQ(out[0], 0.0f);
    ApplyZoneDisplacement(&z, 1, 2, point, 0.0f, ones, out);
    EXPECT_FLOAT_EQ(out[0], -20.0f);
}

// Supplies the frame state whose seed the per-particle draws use. Members are initialised in
// declaration order, so the steps must stay ahead of the frame built from them.
struct ZoneFrame : ::testing::Test {
    const int32_t steps[kEmitterSlots] = {2, 0, 0, 0};
    SimFrame frame{steps};
};

// Movement is off in both zones, yet they still scale size and opacity: appearance does not depend
// on movement. At weight 1 the factors multiply to 2 × 2 and 0.5 × 0.5.
TEST_F(ZoneFrame, SizeAndOpacityFactorsMultiply)
{
    ZoneRecord a = Zone(Sphere(100.0f, 0.0f), ZoneShapeSphere, ZoneMovementOff, 0);
    a.size_factor = 2.0f;
    a.opacity_factor = 0.5f;
    ZoneRecord b = a;
    b.zone_index = 1;
    const ZoneRecord list[2] = {a, b};
    const float inside[3] = {0, 0, 0};
    float w[3], size, opacity;
    ZoneWeights(*frame.fs, list, 2, 1, inside, 7, w, nullptr);
    ZoneSizeOpacityFactors(list, 2, w, &size, &opacity);
    EXPECT_FLOAT_EQ(size, 4.0f);
    EXPECT_FLOAT_EQ(opacity, 0.25f);
    // Half weight: 0.5 × 2 + 0.5 = 1.5 per zone.
    const float half[3] = {0.5f, 0.5f, 0.0f};
    ZoneSizeOpacityFactors(list, 2, half, &size, &opacity);
    EXPECT_FLOAT_EQ(size, 2.25f);
    // Zero weight must give exactly 1, hence the exact comparisons below.
    const float none[3] = {0, 0, 0};
    ZoneSizeOpacityFactors(list, 2, none, &size, &opacity);
    EXPECT_EQ(size, 1.0f);
    EXPECT_EQ(opacity, 1.0f);
}

// A variation of 1 scales the strength by 2r, with r drawn per particle. At half the radius the
// product is 0.8r and cannot reach the cap; at the centre it is 1.6r, which is capped once r
// reaches 0.625.
TEST_F(ZoneFrame, AppearanceVariationSpreadsFromNothingToTwiceCappedAtOne)
{
    ZoneRecord z = Zone(Sphere(100.0f, 1.0f), ZoneShapeSphere, ZoneMovementOff, 2);
    z.appearance_strength = 0.8f;
    z.appearance_strength_variation = 1.0f;
    const float at[3] = {50.0f, 0.0f, 0.0f};  // shape weight 0.5
    int capped = 0;
    for (uint32_t i = 0; i < 400; ++i) {
        float w[3];
        ZoneWeights(*frame.fs, &z, 1, 1, at, i, w, nullptr);
        // The draw is keyed by the zone's index, 2, and not by its place in the list, which is 0.
        // A zone therefore keeps its random values when the list around it changes.
        const float r = ParticleRandom(frame.fs->seed, i, StreamAfter(StreamZoneAppearanceVariation, 2));
        EXPECT_FLOAT_EQ(w[0], std::min(1.0f, (2.0f * r) * 0.8f * 0.5f)) << i;
        const float centre[3] = {0, 0, 0};
        ZoneWeights(*frame.fs, &z, 1, 1, centre, i, w, nullptr);
        capped += w[0] == 1.0f;
    }
    // About 150 of the 400 particles should be capped for evenly spread draws, so 50 is a loose
    // bound that still proves the cap is reached.
    EXPECT_GT(capped, 50);
    // A zone without strength weighs nothing.
    z.appearance_strength = 0.0f;
    float w[3];
    ZoneWeights(*frame.fs, &z, 1, 1, at, 3, w, nullptr);
    EXPECT_EQ(w[0], 0.0f);
}

// The second zone sits at list position 1 but has index 2: its multiplier is written to m[1] while
// its draw comes from the stream for 2. Variation 0.5 spans 0.5 to 1.5, and no variation leaves
// exactly 1.
TEST_F(ZoneFrame, MovementVariationPerZone)
{
    ZoneRecord a = Zone(Sphere(100.0f, 0.0f), ZoneShapeSphere, ZoneMovementAttract, 0);
    ZoneRecord b = a;
    b.zone_index = 2;
    b.movement_strength_variation = 0.5f;
    const ZoneRecord list[2] = {a, b};
    float m[3];
    ZoneStrengthVariation(*frame.fs, list, 2, 99, m);
    EXPECT_EQ(m[0], 1.0f);
    const float r = ParticleRandom(frame.fs->seed, 99, StreamAfter(StreamZoneMovementVariation, 2));
    EXPECT_FLOAT_EQ(m[1], 1.0f + (2.0f * r - 1.0f) * 0.5f);
}

TEST_F(ZoneFrame, ColourBlendModesAtFullAndHalfWeight)
{
    // Here v is the colour before and c the zone's. Mode 1 replaces, 2 multiplies, 3 adds up to 1,
    // 4 screens (1 − 0.5 × 0.5 = 0.75). Mode 5 depends on v: 2 × 0.25 × 1 = 0.5 below one half, 1
    // − 2 × 0.25 × 0.5 = 0.75 above. The unlisted mode 9 acts like 1. At half weight the result
    // goes halfway: 0.25 + 0.5 × 0.75 = 0.625.
    const struct {
        int32_t mode;
        float v, c, weight, out;
    } cases[] = {
        {1, 0.25f, 1.0f, 1.0f, 1.0f},   {2, 0.5f, 0.5f, 1.0f, 0.25f}, {3, 0.75f, 0.5f, 1.0f, 1.0f},
        {4, 0.5f, 0.5f, 1.0f, 0.75f},   {5, 0.25f, 1.0f, 1.0f, 0.5f}, {5, 0.75f, 0.5f, 1.0f, 0.75f},
        {1, 0.25f, 1.0f, 0.5f, 0.625f}, {9, 0.2f, 0.6f, 1.0f, 0.6f},
    };
    for (const auto& c : cases) {
        // Sphere of Falloff 100 %: weight 0.5 where the smoothstep is 0.5, at half the radius.
        ZoneRecord z = Zone(Sphere(100.0f, c.weight < 1.0f ? 1.0f : 0.0f), ZoneShapeSphere, ZoneMovementOff);
        z.colour_source = ZoneColourSolid;
        z.colour_blend_mode = c.mode;
        z.colour[0] = z.colour[1] = z.colour[2] = c.c;
        const float point[3] = {c.weight < 1.0f ? 50.0f : 10.0f, 0.0f, 0.0f};
        float colour[3] = {c.v, c.v, c.v};
        BlendZoneColour(*frame.fs, &z, 1, point, MakeParticleId(0, 1), colour);
        EXPECT_NEAR(colour[0], c.out, 1e-5f) << c.mode << " " << c.v;
    }
}

// Falloff 0 gives full weight at the point, so the gradient's colour replaces the old one
// entirely: red falls from 0.9 to the depth, 0.25, and green rises from 0 to the default
// gradient's 1.
TEST_F(ZoneFrame, GradientColourIsTakenAtTheParticlesDepth)
{
    ZoneRecord z = Zone(Sphere(100.0f, 0.0f), ZoneShapeSphere, ZoneMovementOff);
    z.colour_source = ZoneColourGradient;
    InitDefaultGradient(&z.gradient);
    z.gradient.red[0] = 0.0f;  // red from 0 at the rim to 1 at the centre
    z.gradient.red[1] = 1.0f;
    // The exponents are stored beside the gradient, so they are filled in once its stops are
    // final.
    ComputeGradientExponents(z.gradient, &z.gradient_exponents);
    const float point[3] = {75.0f, 0.0f, 0.0f};  // depth 0.25
    float colour[3] = {0.9f, 0.0f, 0.0f};
    BlendZoneColour(*frame.fs, &z, 1, point, 0, colour);
    EXPECT_NEAR(colour[0], 0.25f, 1e-5f);
    EXPECT_NEAR(colour[1], 1.0f, 1e-5f);
}

// Each state is carried by the world transform of its own moment. The frame turns and shifts, the
// open state stays put, and the close state only moves 3 along x. Offsets turn about the centre
// (100, 50, 0), and the radius is not scaled.
TEST_F(ZoneFrame, SnapshotCarriesEachStateIntoTheWorld)
{
    frame.fs->zone_count = 1;
    frame.fs->zones[0] = Zone(Sphere(50.0f, 0.0f), ZoneShapeSphere, ZoneMovementAttract);
    frame.fs->zones[0].open.position[0] = 110.0f;
    frame.fs->zones[0].frame.position[0] = 110.0f;
    frame.fs->zones[0].close.position[0] = 110.0f;
    WorldTransform world{};
    world.active = 1;
    // Quarter turn about z at the frame (x → y), identity at open and close.
    world.x_axis[1] = 1.0f;
    world.y_axis[0] = -1.0f;
    world.z_axis[2] = 1.0f;
    for (float* axes : {world.axes_open, world.axes_close}) {
        axes[0] = axes[4] = axes[8] = 1.0f;
    }
    world.position[2] = 7.0f;
    world.position_close[0] = 3.0f;
    ZoneRecord out[kZoneSlots];
    ASSERT_EQ(SnapshotZones(*frame.fs, &world, 100.0f, 50.0f, out), 1);
    // C + T + B·(p − C): (100, 50, 0) + (0, 0, 7) + turned (10, −50, 0).
    EXPECT_FLOAT_EQ(out[0].frame.position[0], 150.0f);
    EXPECT_FLOAT_EQ(out[0].frame.position[1], 60.0f);
    EXPECT_FLOAT_EQ(out[0].frame.position[2], 7.0f);
    EXPECT_FLOAT_EQ(out[0].frame.axis_x[1], 1.0f);
    EXPECT_FLOAT_EQ(out[0].open.position[0], 110.0f);
    EXPECT_FLOAT_EQ(out[0].close.position[0], 113.0f);
    EXPECT_EQ(out[0].frame.radius, 50.0f);
    // Without an active world the records are copied unchanged.
    ASSERT_EQ(SnapshotZones(*frame.fs, nullptr, 100.0f, 50.0f, out), 1);
    EXPECT_EQ(std::memcmp(&out[0], &frame.fs->zones[0], sizeof(ZoneRecord)), 0);
}

// The shutter opens at the frame time, so the open-to-frame span has no length and motion runs
// only from 1 to 2. The context points at the zone, so later edits to it take effect in the next
// call.
TEST(ZoneForceField, ForceZonesPullAndDisplaceZonesDoNot)
{
    ZoneRecord z = Zone(Sphere(100.0f, 0.0f, 0.5f), ZoneShapeSphere, ZoneMovementAttract);
    z.influence_type = ZoneInfluenceForce;
    z.close.position[0] = 40.0f;  // moves over the second half of the shutter
    ZoneForceContext c{};
    c.zones = &z;
    c.zone_count = 1;
    c.movement_multipliers[0] = 1.0f;
    c.inverse_mass = 0.5f;
    c.shutter_open = 1.0;
    c.frame_time = 1.0;
    c.shutter_close = 2.0;
    const float point[3] = {10.0f, 20.0f, 0.0f};
    float a[3];
    ZoneForceField(c, point, 1.0, a);
    // g = 1 × 1 × 0.5 × 2 × 0.5 = 0.5; attract: −g·d.
    EXPECT_FLOAT_EQ(a[0], -5.0f);
    EXPECT_FLOAT_EQ(a[1], -10.0f);
    // The centre is at 20, so d = −10 and the pull reverses to +5. Held at 40, it gives d = −30
    // and +15.
    ZoneForceField(c, point, 1.5, a);  // centre halfway to x = 40
    EXPECT_FLOAT_EQ(a[0], 5.0f);
    ZoneForceField(c, point, 3.0, a);  // held at the close state
    EXPECT_FLOAT_EQ(a[0], 15.0f);

    // Vortex swirls about Z; the anchor fades the force near it.
    z.movement = ZoneMovementVortex;
    // The swirl is g times d turned a quarter turn: d = (10, 20) gives 0.5 × (−20, 10).
    ZoneForceField(c, point, 1.0, a);
    EXPECT_FLOAT_EQ(a[0], -10.0f);
    EXPECT_FLOAT_EQ(a[1], 5.0f);
    const float anchor[3] = {10.0f, 10.0f, 0.0f};
    c.anchor = anchor;
    c.anchor_on = 1;
    c.anchor_inverse_radius = 0.05f;  // distance 10 → s = 0.5 → 0.5
    ZoneForceField(c, point, 1.0, a);
    EXPECT_FLOAT_EQ(a[0], -5.0f);

    z.influence_type = ZoneInfluenceDisplace;
    ZoneForceField(c, point, 1.0, a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
}

// Samples lie at 0, 0.04 and 0.08 s with centres 0, 10 and 30. Time 0.06 falls midway between the
// last two, and times past the end hold the last sample.
TEST(ZoneForceField, AnimatedStatesAreSampledOverTime)
{
    ZoneRecord z = Zone(Sphere(100.0f, 0.0f, 1.0f), ZoneShapeSphere, ZoneMovementRepel);
    z.influence_type = ZoneInfluenceForce;
    ZoneSample samples[3] = {z.frame, z.frame, z.frame};
    samples[1].position[0] = 10.0f;
    samples[2].position[0] = 30.0f;
    ZoneForceContext c{};
    c.zones = &z;
    c.zone_count = 1;
    c.movement_multipliers[0] = 1.0f;
    c.inverse_mass = 1.0f;
    c.samples[0] = samples;
    c.sample_count = 3;
    c.first_sample_time = 0.0;
    c.sample_interval = 0.04;
    ZoneSample at;
    AnimatedZoneStateAt(c, 0, 0.06, &at);
    EXPECT_FLOAT_EQ(at.position[0], 20.0f);
    AnimatedZoneStateAt(c, 0, 5.0, &at);
    EXPECT_FLOAT_EQ(at.position[0], 30.0f);
    const float point[3] = {20.0f, 0.0f, 0.0f};
    float a[3];
    // The record's own states stay centred at 0, which would give 40, so a result of 30 shows that
    // the samples take precedence.
    ZoneForceField(c, point, 0.02, a);  // centre at 5: d = 15, g = 2
    EXPECT_FLOAT_EQ(a[0], 30.0f);
}

}  // namespace
