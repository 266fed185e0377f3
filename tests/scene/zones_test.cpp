// Zone and collider records from their settings, emitter masks, and the time
// samples of animated zones and colliders.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene/zones.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Four summaries without parents.
struct Summaries {
    EmitterSummary s[4] = {};
    Summaries()
    {
        for (EmitterSummary& e : s) e.parent = -1;
    }
    // Emitter `child` emits from particles of `parent`.
    Summaries& Child(int32_t child, int32_t parent, uint8_t inherit)
    {
        s[child].parent = parent;
        s[child].inherit_modifiers = inherit;
        return *this;
    }
};

// --- Emitter masks -----------------------------------------------------------------------

TEST(ExtendMaskToChildEmitters, AddsChildrenThatInheritModifiers)
{
    struct Case {
        const char* what;
        Summaries summaries;
        int32_t value;   // popup value: mask + 1
        int32_t mask;
    } cases[] = {
        {"no children", Summaries(), 1 + 0b0101, 0b0101},
        {"none chosen", Summaries(), 1, 0},
        {"out of range value", Summaries(), 17, 0},
        {"zero value", Summaries(), 0, 0},
        {"child inherits from a chosen parent", Summaries().Child(2, 0, 1), 1 + 0b0001, 0b0101},
        {"child does not inherit", Summaries().Child(2, 0, 0), 1 + 0b0001, 0b0001},
        {"parent not chosen", Summaries().Child(2, 0, 1), 1 + 0b0010, 0b0010},
        {"two children of one parent", Summaries().Child(1, 3, 1).Child(2, 3, 1), 1 + 0b1000, 0b1110},
        // Only the mask before extension counts: a grandchild is not reached.
        {"no chain through a child", Summaries().Child(1, 0, 1).Child(2, 1, 1), 1 + 0b0001, 0b0011},
        {"parent out of range", Summaries().Child(1, 31, 1), 16, 0b1111},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtendMaskToChildEmitters(c.value, c.summaries.s), c.mask) << c.what;
}

TEST(EmitterModifierMask, SetsTheRecordsActingOnAnEmitter)
{
    const Summaries sm = Summaries().Child(3, 1, 1);
    // Record 0 acts on emitter 0, record 1 on emitter 1 (and so on its child 3),
    // record 2 on none.
    const int32_t affected[3] = {1 + 0b0001, 1 + 0b0010, 1};
    EXPECT_EQ(EmitterModifierMask(0, 3, affected, sm.s), 0b001u);
    EXPECT_EQ(EmitterModifierMask(1, 3, affected, sm.s), 0b010u);
    EXPECT_EQ(EmitterModifierMask(2, 3, affected, sm.s), 0b000u);
    EXPECT_EQ(EmitterModifierMask(3, 3, affected, sm.s), 0b010u);
}

// --- Zones ----------------------------------------------------------------------------------

TEST(ZoneSample, StateFromValues)
{
    ZoneTransformValues v = DefaultZoneTransformValues();
    v.position[0] = 100;
    v.position[1] = 50;
    v.position[2] = -20;
    v.rotation_z = kPi / 2;
    v.width = 400;
    v.height = -10;  // taken as 0
    v.depth = 200;
    v.radius = 80;
    v.falloff = 25;
    v.movement_strength = 150;
    const ZoneSample z = MakeZoneSample(v, 0.5f, 0.25f);
    EXPECT_EQ(z.position[0], 200.0f);
    EXPECT_EQ(z.position[1], 200.0f);
    EXPECT_EQ(z.position[2], -80.0f);
    // A quarter turn about z: x axis along y, y axis along −x, z unchanged.
    EXPECT_NEAR(z.axis_x[1], 1.0f, 1e-6f);
    EXPECT_NEAR(z.axis_y[0], -1.0f, 1e-6f);
    EXPECT_NEAR(z.axis_z[2], 1.0f, 1e-6f);
    EXPECT_EQ(z.movement_strength, 1.5f);
    EXPECT_EQ(z.radius, 80.0f);
    EXPECT_EQ(z.inner_radius, 60.0f);
    EXPECT_EQ(z.half_width, 200.0f);
    EXPECT_EQ(z.half_height, 0.0f);
    EXPECT_EQ(z.half_depth, 100.0f);
    EXPECT_EQ(z.smallest_half_extent, 0.0f);
    EXPECT_EQ(z.box_falloff, 0.0f);

    // Falloff is clamped to 0..100 %; a negative radius is 0.
    v.falloff = 140;
    v.radius = -5;
    v.height = 300;
    const ZoneSample c = MakeZoneSample(v, 1.0f, 1.0f);
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_EQ(c.inner_radius, 0.0f);
    EXPECT_EQ(c.smallest_half_extent, 100.0f);
    EXPECT_EQ(c.box_falloff, 100.0f);
}

ZoneValues PlainZone()
{
    ZoneValues v{};
    v.movement = ZoneMovementAttract;
    v.influence_type = 2;
    v.shape = ZoneShapeSphere;
    v.spin = 0.5f;
    v.changes_size = 100;
    v.opacity = 100;
    v.colour_source = ZoneColourOff;
    v.colour_blend_mode = 1;
    v.colour[0] = 255;
    v.colour[1] = 51;
    v.colour[2] = 0;
    v.movement_strength_variation = 20;
    v.appearance_strength = 100;
    v.appearance_strength_variation = 0;
    return v;
}

TEST(ZoneRecord, SettingsFromValues)
{
    ZoneRecord z;
    EXPECT_FALSE(FillZoneRecord(PlainZone(), 2, &z));
    EXPECT_EQ(z.movement, ZoneMovementAttract);
    EXPECT_EQ(z.shape, ZoneShapeSphere);
    EXPECT_EQ(z.zone_index, 2);
    EXPECT_EQ(z.spin, 0.5f);
    EXPECT_EQ(z.influence_type, ZoneInfluenceForce);
    EXPECT_FLOAT_EQ(z.movement_strength_variation, 0.2f);
    EXPECT_EQ(z.colour_source, ZoneColourOff);
    EXPECT_EQ(z.colour[0], 0.0f);  // no colour without a colour source
    EXPECT_FALSE(ZoneChangesAppearance(z));

    struct Case {
        const char* what;
        int32_t movement, influence, shape, colour_source, blend;
        double size, opacity, msv, asv;
        int32_t want_movement, want_influence, want_shape, want_source, want_blend;
        float want_size, want_opacity, want_msv, want_asv;
        bool colours, changes;
    } cases[] = {
        {"force with Movement Off is a displacement", 1, 2, 1, 1, 1, 100, 100, 0, 0,  //
         1, ZoneInfluenceDisplace, 1, 1, 1, 1, 1, 0, 0, false, false},
        {"movement out of range is Off", 9, 2, 2, 2, 6, 50, 100, 0, 0,  //
         1, ZoneInfluenceDisplace, 2, 2, 1, 0.5f, 1, 0, 0, true, true},
        {"displace influence", 3, 1, 3, 3, 5, 100, 0, 0, 0,  //
         3, ZoneInfluenceDisplace, 1, 3, 5, 1, 0, 0, 0, true, true},
        {"negative factors and variations clamp", 5, 2, 2, 4, 0, -50, -20, 150, -10,  //
         5, ZoneInfluenceForce, 2, 1, 1, 0, 0, 1, 0, false, true},
    };
    for (const Case& c : cases) {
        ZoneValues v = PlainZone();
        v.movement = c.movement;
        v.influence_type = c.influence;
        v.shape = c.shape;
        v.colour_source = c.colour_source;
        v.colour_blend_mode = c.blend;
        v.changes_size = c.size;
        v.opacity = c.opacity;
        v.movement_strength_variation = c.msv;
        v.appearance_strength_variation = c.asv;
        ZoneRecord r;
        EXPECT_EQ(FillZoneRecord(v, 0, &r), c.colours) << c.what;
        EXPECT_EQ(r.movement, c.want_movement) << c.what;
        EXPECT_EQ(r.influence_type, c.want_influence) << c.what;
        EXPECT_EQ(r.shape, c.want_shape) << c.what;
        EXPECT_EQ(r.colour_source, c.want_source) << c.what;
        EXPECT_EQ(r.colour_blend_mode, c.want_blend) << c.what;
        EXPECT_FLOAT_EQ(r.size_factor, c.want_size) << c.what;
        EXPECT_FLOAT_EQ(r.opacity_factor, c.want_opacity) << c.what;
        EXPECT_FLOAT_EQ(r.movement_strength_variation, c.want_msv) << c.what;
        EXPECT_FLOAT_EQ(r.appearance_strength_variation, c.want_asv) << c.what;
        EXPECT_EQ(ZoneChangesAppearance(r), c.changes) << c.what;
        if (c.colours) {
            EXPECT_EQ(r.colour[0], 1.0f) << c.what;
            EXPECT_FLOAT_EQ(r.colour[1], 0.2f) << c.what;
        }
    }
}

TEST(ZoneRecord, SizeDecidesWhetherTheZoneIsInTheFrame)
{
    ZoneRecord sphere;
    FillZoneRecord(PlainZone(), 0, &sphere);
    ZoneValues box_values = PlainZone();
    box_values.shape = ZoneShapeBox;
    ZoneRecord box;
    FillZoneRecord(box_values, 0, &box);

    ZoneTransformValues v = DefaultZoneTransformValues();
    v.radius = 0;
    v.depth = 0;
    const ZoneSample flat = MakeZoneSample(v, 1, 1);
    EXPECT_EQ(ZoneSize(sphere, flat), 0.0f);  // radius 0: left out
    EXPECT_EQ(ZoneSize(box, flat), 0.0f);     // a zero half extent: left out
    const ZoneSample full = MakeZoneSample(DefaultZoneTransformValues(), 1, 1);
    EXPECT_EQ(ZoneSize(sphere, full), 300.0f);
    EXPECT_EQ(ZoneSize(box, full), 300.0f);
}

TEST(ZoneRecord, OnlyAnimatedForceZonesWithMovementAreSampledOverTime)
{
    struct Case {
        uint8_t active;
        int32_t influence, movement;
        uint8_t varies;
        bool sampled;
    } cases[] = {
        {1, 2, 2, 1, true},   {1, 2, 5, 1, true},
        {1, 2, 1, 1, false},  // Movement Off
        {1, 1, 2, 1, false},  // Displace
        {1, 2, 2, 0, false},  // not animated
        {0, 2, 2, 1, false},  // inactive
        {1, 2, 6, 1, false},  // movement out of range
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneSampledOverTime(c.active, c.influence, c.movement, c.varies), c.sampled)
            << int(c.active) << c.influence << c.movement << int(c.varies);
}

// --- Colliders -------------------------------------------------------------------------------

ColliderValues PlainCollider(int32_t type)
{
    ColliderValues v{};
    v.type = type;
    v.response_type = 1;
    v.sphere_radius = 100;
    v.restitution = 50;
    v.restitution_variation = 10;
    v.friction = 20;
    v.scatter = 0.25f;
    v.rest_threshold = 3;
    v.kill_after_hits = 0;
    return v;
}

const ColliderFrameTrack kThreeSamples{3, 2.5, 0.01};

TEST(ColliderRecord, SettingsFromValues)
{
    ColliderValues v = PlainCollider(2);
    v.response_type = 3;
    v.two_sided = 1;
    v.width = 200;
    v.height = 100;
    v.grow_layer_borders = -80;  // not used by a sphere
    v.kill_after_hits = 2.5;
    v.invert_layer_channel = 1;  // only for layers
    ColliderRecord c;
    ASSERT_TRUE(FillColliderRecord(v, 2, kThreeSamples, &c));
    EXPECT_EQ(c.type, ColliderTypeSphere);
    EXPECT_EQ(c.response, ResponseStick);
    EXPECT_EQ(c.two_sided, 1);
    EXPECT_EQ(c.invert, 0);
    EXPECT_EQ(c.friction_model, 1);
    EXPECT_EQ(c.kill_after_hits, 3);
    EXPECT_EQ(c.half_extents[0], 100.0f);
    EXPECT_EQ(c.half_extents[1], 50.0f);
    EXPECT_EQ(c.half_extents[2], 0.0f);
    EXPECT_EQ(c.sphere_radius, 100.0f);
    EXPECT_EQ(c.surface_offset, 0.0f);
    EXPECT_FLOAT_EQ(c.restitution, 0.5f);
    EXPECT_FLOAT_EQ(c.restitution_variation, 0.1f);
    EXPECT_FLOAT_EQ(c.friction, 0.2f);
    EXPECT_EQ(c.scatter, 0.25f);
    EXPECT_EQ(c.rest_threshold, 3.0f);
    EXPECT_EQ(c.surface_velocity_factor, 1.0f);
    EXPECT_EQ(c.track.count, 3);
    EXPECT_EQ(c.track.start, 2.5);
    EXPECT_EQ(c.track.interval, 0.01);
    EXPECT_EQ(c.track.samples, nullptr);
    EXPECT_EQ(c.grid, nullptr);
    EXPECT_EQ(c.sequence, nullptr);

    struct Case {
        const char* what;
        int32_t type, response, friction_model;
        double kill, rest;
        uint8_t invert;
        int32_t want_type, want_response, want_friction_model, want_kill, want_invert;
        float want_rest;
    } cases[] = {
        {"type 1 is a plane", 1, 5, 1, -3, -1, 1, ColliderTypePlane, ResponsePassThrough, 0, 0, 0, 0},
        {"unknown type is a plane", 7, 0, 0, 0.49, 2, 1, ColliderTypePlane, ResponseReflect, 0, 0, 0, 2},
        {"layer keeps its invert", 3, 2, 2, 1.5, 0, 1, ColliderTypeLayer, ResponseSlide, 1, 2, 1, 0},
        {"response out of range", 3, 6, 3, 1e12, 0, 0, ColliderTypeLayer, ResponseReflect, 0, 2147483647, 0, 0},
    };
    for (const Case& k : cases) {
        ColliderValues w = PlainCollider(k.type);
        w.response_type = k.response;
        w.kill_after_hits = k.kill;
        w.rest_threshold = k.rest;
        w.invert_layer_channel = k.invert;
        ColliderRecord r;
        ASSERT_TRUE(FillColliderRecord(w, k.friction_model, kThreeSamples, &r)) << k.what;
        EXPECT_EQ(r.type, k.want_type) << k.what;
        EXPECT_EQ(r.response, k.want_response) << k.what;
        EXPECT_EQ(r.friction_model, k.want_friction_model) << k.what;
        EXPECT_EQ(r.kill_after_hits, k.want_kill) << k.what;
        EXPECT_EQ(r.invert, k.want_invert) << k.what;
        EXPECT_EQ(r.rest_threshold, k.want_rest) << k.what;
    }
}

TEST(ColliderRecord, SphereWithoutRadiusIsLeftOut)
{
    ColliderValues v = PlainCollider(2);
    v.sphere_radius = 0;
    ColliderRecord c;
    c.type = 77;
    EXPECT_FALSE(FillColliderRecord(v, 1, kThreeSamples, &c));
    EXPECT_EQ(c.type, 77);  // untouched: the next collider takes the record
}

TEST(ColliderRecord, PlaneBordersShrinkBoundedPlanes)
{
    struct Case {
        const char* what;
        int32_t type;
        uint8_t ground;
        double width, height, grow;
        float hx, hy, offset;
    } cases[] = {
        {"bounded plane shrinks", 1, 0, 200, 100, -80, 20, 0.5f, 0},
        {"unbounded plane keeps the offset", 1, 0, 0, 0, -80, 0, 0, -80},
        {"one side bounded", 1, 0, 200, 0, -30, 70, 0, 0},
        {"positive border offsets the surface", 1, 0, 200, 100, 15, 100, 50, 15},
        {"ground ignores width and height", 1, 1, 200, 100, -80, 0, 0, -80},
        {"layer keeps a negative border", 3, 0, 200, 100, -80, 100, 50, -80},
        {"sphere has no border", 2, 0, 0, 0, -80, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ColliderValues v = PlainCollider(c.type);
        v.ground = c.ground;
        v.width = c.width;
        v.height = c.height;
        v.grow_layer_borders = c.grow;
        ColliderRecord r;
        ASSERT_TRUE(FillColliderRecord(v, 1, kThreeSamples, &r)) << c.what;
        EXPECT_EQ(r.half_extents[0], c.hx) << c.what;
        EXPECT_EQ(r.half_extents[1], c.hy) << c.what;
        EXPECT_EQ(r.surface_offset, c.offset) << c.what;
    }
}

TEST(ColliderRecord, GroundPlaneFacesUpWhateverItsRotation)
{
    ColliderValues ground = PlainCollider(1);
    ground.ground = 1;
    EXPECT_TRUE(ColliderIsGround(ground));
    ColliderValues sphere = PlainCollider(2);
    sphere.ground = 1;
    EXPECT_FALSE(ColliderIsGround(sphere));

    TransformSample s{{5, 6, 7}, {0.3f, 0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}};
    ApplyGroundRotation(&s);
    const float want[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.basis[k], want[k]) << k;
    EXPECT_EQ(s.translation[1], 6.0f);
    // The plane's normal (local z) points to −y of the composition: up.
    float up[3];
    const float local_z[3] = {0, 0, 1};
    TransformVector(s, local_z, up);
    EXPECT_EQ(up[0], 0.0f);
    EXPECT_EQ(up[1], -1.0f);
    EXPECT_EQ(up[2], 0.0f);
}

TEST(ColliderRecord, MovementResolutionAndFlowAround)
{
    EXPECT_TRUE(ColliderMoves(3, 0));
    EXPECT_TRUE(ColliderMoves(1, 1));
    EXPECT_FALSE(ColliderMoves(2, 0));
    EXPECT_EQ(SdfResolutionFactor(1), 1.0f);
    EXPECT_EQ(SdfResolutionFactor(2), 0.5f);
    EXPECT_EQ(SdfResolutionFactor(3), 0.25f);
    EXPECT_EQ(SdfResolutionFactor(0), 0.5f);

    const uint8_t active[4] = {1, 1, 0, 1};
    const int32_t affected[4] = {1 + 0b0001, 1 + 0b0100, 1 + 0b0001, 1};
    struct Case {
        const char* what;
        int32_t flow_around;
        double added;
        int32_t emitters;
        uint32_t mask;
    } cases[] = {
        {"acting on an active emitter", 1 + 0b1111, 0, 0b0001, 0b0001},
        {"emitter of slot 1 active too", 1 + 0b1111, 0, 0b0101, 0b0011},
        {"on the board", 1 + 0b1111, 0b1000 << 8, 0, 0b1000},
        {"board value rounded", 1 + 0b1111, 2047.6, 0, 0b1000},  // 2048: collider 3
        {"inactive collider never", 1 + 0b0100, 0xF00, 0b1111, 0},
        {"not chosen", 1 + 0b0010, 0xF00, 0b1111, 0b0010},
        {"no flow around", 1, 0xF00, 0b1111, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowAroundSlotMask(c.flow_around, active, c.added, affected, c.emitters), c.mask) << c.what;
}

// --- Time samples ----------------------------------------------------------------------------

TimeSampleInputs Samples(double frame_time, uint8_t sampled)
{
    TimeSampleInputs in{};
    in.frame_time = frame_time;
    in.time_step = 2;
    in.time_scale = 60.0;
    in.anything_sampled = sampled;
    return in;
}

TEST(TimeSamples, NothingAnimatedTakesNoSamples)
{
    const TimeSamples t = ComputeTimeSamples(Samples(200, 0));
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.first, 0);
    EXPECT_EQ(t.interval, 1);
    EXPECT_EQ(t.track_count, 0);
    EXPECT_EQ(t.sequence_budget, 2);
}

TEST(TimeSamples, CoverTheEmittersHistoryToTheShutterEnd)
{
    struct Case {
        const char* what;
        double frame_time, end_offset;
        uint8_t active0;
        int32_t first_step0, steps0, history0;
        uint8_t layer;
        int32_t count;
        int64_t first, interval;
        int32_t tracks;
        int64_t budget;
    } cases[] = {
        // Frame at time 0: a = −1 → 0, first 0, end 0, span 0.
        {"frame 0", 0, 0, 0, 0, 0, 0, 0, 5, 0, 1, 0, 2},
        // Frame 100 (time 200): a = 99, first 96, end 100 (a shutter end half a step later: 101).
        {"no emitter", 200, 0, 0, 0, 0, 0, 0, 9, 96, 1, 0, 2},
        {"shutter end rounds up", 200, 1, 0, 0, 0, 0, 0, 10, 96, 1, 0, 2},
        // An emitter whose grid starts at step 40: first 37, span 63.
        {"emitter grid", 200, 0, 1, 40, 62, 63, 0, 68, 37, 1, 0, 2},
        {"inactive emitter ignored", 200, 0, 0, 40, 62, 63, 0, 9, 96, 1, 0, 2},
        {"layer collider", 200, 0, 1, 40, 62, 63, 1, 68, 37, 1, 68, 71},
        // A long history: span 10000 → interval 3, at most 4096 samples.
        {"long span", 20000, 0, 1, 3, 4096, 4096, 1, 3336, 0, 3, 3336, 1373},
    };
    for (const Case& c : cases) {
        TimeSampleInputs in = Samples(c.frame_time, 1);
        in.shutter_end_offset = c.end_offset;
        in.emitter_active[0] = c.active0;
        in.emitter_first_step[0] = c.first_step0;
        in.emitter_step_count[0] = c.steps0;
        in.emitter_history_steps[0] = c.history0;
        in.layer_collider_active = c.layer;
        const TimeSamples t = ComputeTimeSamples(in);
        EXPECT_EQ(t.count, c.count) << c.what;
        EXPECT_EQ(t.first, c.first) << c.what;
        EXPECT_EQ(t.interval, c.interval) << c.what;
        EXPECT_EQ(t.track_count, c.tracks) << c.what;
        EXPECT_EQ(t.sequence_budget, c.budget) << c.what;
        EXPECT_DOUBLE_EQ(t.start_seconds, double(c.first) * 2 / 60.0) << c.what;
        EXPECT_DOUBLE_EQ(t.interval_seconds, double(c.interval) * 2 / 60.0) << c.what;
        EXPECT_LE(t.count, 4096) << c.what;
        // The samples reach the shutter end.
        const int64_t last = TimeSampleTime(t, t.count - 1, 2);
        EXPECT_GE(double(last), c.frame_time + c.end_offset) << c.what;
    }
}

TEST(ColliderFrameTrack, OneOrThreeSamplesPerFrame)
{
    const ColliderFrameTrack still = ComputeColliderFrameTrack(100, 0, 0, 50);
    EXPECT_EQ(still.samples, 1);
    EXPECT_EQ(still.start, 2.0);
    EXPECT_EQ(still.step, 0.0);

    // Shutter from 97.5 (truncated to 97) lasting 5 units.
    const ColliderFrameTrack blurred = ComputeColliderFrameTrack(100, -2.5, 5, 50);
    EXPECT_EQ(blurred.samples, 3);
    EXPECT_EQ(blurred.start, 97.0 / 50.0);
    EXPECT_EQ(blurred.step, 2.5 / 50.0);

    const ShutterEnds ends = ShutterEndTimes(100, -2.5, 5);
    EXPECT_EQ(ends.open, 97);
    EXPECT_EQ(ends.close, 102);
}

}  // namespace

namespace {

// --- Packing the frame's zones and colliders ------------------------------------------------

ZoneSlotValues ZoneSlot(uint8_t active, double radius)
{
    ZoneSlotValues s{};
    s.active = active;
    s.settings = PlainZone();
    s.frame = DefaultZoneTransformValues();
    s.frame.radius = radius;
    s.open = s.frame;
    s.open.position[0] = -10;
    s.close = s.frame;
    s.close.position[0] = 10;
    return s;
}

TEST(PackZoneRecords, ActiveZonesWithSizeStayPacked)
{
    // Slot 0 inactive, slot 1 of radius 0 (left out), slot 2 kept in record 0.
    ZoneSlotValues slots[3] = {ZoneSlot(0, 100), ZoneSlot(1, 0), ZoneSlot(1, 50)};
    slots[2].settings.colour_source = ZoneColourGradient;
    ZoneRecord records[3];
    const ZoneFrame f = PackZoneRecords(slots, 1, 1.0f, 1.0f, records);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.slots[0], 2);
    EXPECT_EQ(records[0].zone_index, 2);
    EXPECT_EQ(records[0].frame.radius, 50.0f);
    EXPECT_EQ(records[0].open.position[0], -10.0f);
    EXPECT_EQ(records[0].close.position[0], 10.0f);
    EXPECT_EQ(f.colour_on, 1);
    EXPECT_EQ(f.needs_gradient[0], 1);
    EXPECT_EQ(f.change_appearance, 0);

    // Without a shutter the open and close states are the frame's.
    slots[1].frame.radius = 30;
    slots[1].settings.changes_size = 50;
    const ZoneFrame g = PackZoneRecords(slots, 0, 0.5f, 1.0f, records);
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.slots[0], 1);
    EXPECT_EQ(g.slots[1], 2);
    EXPECT_EQ(records[0].open.position[0], 0.0f);
    EXPECT_EQ(records[1].close.radius, 50.0f);
    EXPECT_EQ(g.change_appearance, 1);
    EXPECT_EQ(g.needs_gradient[0], 0);
    EXPECT_EQ(g.needs_gradient[1], 1);
}

TEST(ColliderFrameSamples, OpenFrameAndClose)
{
    const TransformSample open{{1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const TransformSample frame{{2, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}};
    const TransformSample close{{3, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    TransformSample out[3];
    SetColliderFrameSamples(frame, open, close, 3, 0, out);
    EXPECT_EQ(out[0].translation[0], 1.0f);
    EXPECT_EQ(out[1].translation[0], 2.0f);
    EXPECT_EQ(out[2].translation[0], 3.0f);
    EXPECT_EQ(out[1].basis[1], -1.0f);

    SetColliderFrameSamples(frame, open, close, 1, 1, out);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k].translation[0], 2.0f) << k;
        EXPECT_EQ(out[k].basis[5], -1.0f) << k;  // ground rotation in every sample
        EXPECT_EQ(out[k].basis[7], 1.0f) << k;
    }
}

TEST(ColliderRecords, FlowAroundRecordsAndClosedForm)
{
    // Slot 0 left out (a sphere without radius): records 0, 1, 2 hold slots 1, 2, 3.
    const int32_t slots[3] = {1, 2, 3};
    EXPECT_EQ(FlowAroundRecordMask(3, slots, 0b1010u), 0b101u);
    EXPECT_EQ(FlowAroundRecordMask(0, slots, 0b1111u), 0u);

    Summaries sm;
    EXPECT_FALSE(ClosedFormNeeded(0, sm.s));
    EXPECT_TRUE(ClosedFormNeeded(1, sm.s));
    sm.s[3].drag_on = 1;
    EXPECT_TRUE(ClosedFormNeeded(0, sm.s));
    sm.s[3].drag_on = 0;
    sm.s[2].force_zone_movement = 1;
    EXPECT_TRUE(ClosedFormNeeded(0, sm.s));
}

}  // namespace

namespace {

TEST(EmitterHasForceZone, OnlyForceZonesOfTheMask)
{
    ZoneValues force = PlainZone();
    ZoneValues displace = PlainZone();
    displace.influence_type = 1;
    ZoneRecord records[2];
    FillZoneRecord(displace, 0, &records[0]);
    FillZoneRecord(force, 1, &records[1]);
    EXPECT_FALSE(EmitterHasForceZone(0b01u, 2, records));
    EXPECT_TRUE(EmitterHasForceZone(0b10u, 2, records));
    EXPECT_FALSE(EmitterHasForceZone(0b10u, 1, records));  // beyond the records in the frame
}

}  // namespace
