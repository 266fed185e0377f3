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
    // Zeroed first, so the inherit, drag and force flags start off; one entry for each of four
    // emitters.
    EmitterSummary s[4] = {};
    Summaries()
    {
        // Zero would name emitter 0 as the parent, so "no parent" has to be set to −1 explicitly.
        for (EmitterSummary& e : s) e.parent = -1;
    }
    // Emitter `child` emits from particles of `parent`.
    Summaries& Child(int32_t child, int32_t parent, uint8_t inherit)
    {
        // Returns the object itself so calls can be chained inside a table row; the row copies it
        // before the temporary ends.
        s[child].parent = parent;
        s[child].inherit_modifiers = inherit;
        return *this;
    }
};

// --- Emitter masks -----------------------------------------------------------------------

TEST(ExtendMaskToChildEmitters, AddsChildrenThatInheritModifiers)
{
    // The value is one more than the emitter bits, so 1 means none and 16 all four; 0 and 17 lie
    // outside that range and give an empty mask. Example: value 2 is mask 0001, and emitter 2,
    // inheriting from emitter 0, adds bit 2 for 0101.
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
    // The row with parent 31 also checks that a parent index beyond the four emitters adds nothing
    // and does not disturb the mask.
    for (const Case& c : cases)
        EXPECT_EQ(ExtendMaskToChildEmitters(c.value, c.summaries.s), c.mask) << c.what;
}

// The bits of the result stand for records, not emitters: bit r is set when record r acts on the
// emitter asked about, directly or through its parent.
TEST(EmitterModifierMask, SetsTheRecordsActingOnAnEmitter)
{
    const Summaries sm = Summaries().Child(3, 1, 1);
    // Record 0 acts on emitter 0, record 1 on emitter 1 (and so on its child 3),
    // record 2 on none.
    const int32_t affected[3] = {1 + 0b0001, 1 + 0b0010, 1};
    EXPECT_EQ(EmitterModifierMask(0, 3, affected, sm.s), 0b001u);
    EXPECT_EQ(EmitterModifierMask(1, 3, affected, sm.s), 0b010u);
    EXPECT_EQ(EmitterModifierMask(2, 3, affected, sm.s), 0b000u);
    // Record 1 chooses emitter 1 alone, mask 0010. Its child 3 inherits, so the extended mask is
    // 1010 and emitter 3 gets bit 1, the same answer as its parent.
    EXPECT_EQ(EmitterModifierMask(3, 3, affected, sm.s), 0b010u);
}

// --- Zones ----------------------------------------------------------------------------------

TEST(ZoneSample, StateFromValues)
{
    ZoneTransformValues v = DefaultZoneTransformValues();
    v.position[0] = 100;
    v.position[1] = 50;
    v.position[2] = -20;
    // Radians here, unlike the degrees of the rotation parameters.
    v.rotation_z = kPi / 2;
    v.width = 400;
    v.height = -10;  // taken as 0
    v.depth = 200;
    v.radius = 80;
    v.falloff = 25;
    v.movement_strength = 150;
    // Two different scales show which one divides each component: x is 100 / 0.5 = 200, y is 50 /
    // 0.25 = 200, and z is −20 / 0.25 = −80, so z follows the y scale. Radius and box sizes are
    // not divided.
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
    // 80 × (1 − 0.25) = 60.
    EXPECT_EQ(z.inner_radius, 60.0f);
    EXPECT_EQ(z.half_width, 200.0f);
    EXPECT_EQ(z.half_height, 0.0f);
    EXPECT_EQ(z.half_depth, 100.0f);
    // The smallest of the half extents 200, 0 and 100. The box falloff is a share of it, so a box
    // with no height has no falloff either.
    EXPECT_EQ(z.smallest_half_extent, 0.0f);
    EXPECT_EQ(z.box_falloff, 0.0f);

    // Falloff is clamped to 0..100 %; a negative radius is 0.
    v.falloff = 140;
    v.radius = -5;
    v.height = 300;
    // Width and depth carry over from above, so the half extents are 200, 150 and 100. The clamped
    // falloff of 100 % makes the box falloff the whole smallest half extent, 100, where 140 %
    // unclamped would give 140.
    const ZoneSample c = MakeZoneSample(v, 1.0f, 1.0f);
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_EQ(c.inner_radius, 0.0f);
    EXPECT_EQ(c.smallest_half_extent, 100.0f);
    EXPECT_EQ(c.box_falloff, 100.0f);
}

// The baseline the zone tests change one setting at a time: a force zone that attracts, with size
// and opacity at 100 % and no colour, so it leaves the appearance alone.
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
    // Colour in 0..255: the record holds it divided by 255, so 255 becomes 1 and 51 becomes 0.2.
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
    // The return value tells whether the zone colours particles, not whether the fill worked; the
    // record is filled in either case.
    EXPECT_FALSE(FillZoneRecord(PlainZone(), 2, &z));
    EXPECT_EQ(z.movement, ZoneMovementAttract);
    EXPECT_EQ(z.shape, ZoneShapeSphere);
    EXPECT_EQ(z.zone_index, 2);
    EXPECT_EQ(z.spin, 0.5f);
    EXPECT_EQ(z.influence_type, ZoneInfluenceForce);
    EXPECT_FLOAT_EQ(z.movement_strength_variation, 0.2f);
    EXPECT_EQ(z.colour_source, ZoneColourOff);
    EXPECT_EQ(z.colour[0], 0.0f);  // no colour without a colour source
    // Size and opacity factors of 1 and no colour source: nothing about a particle's look changes.
    EXPECT_FALSE(ZoneChangesAppearance(z));

    // The values set over PlainZone(), and what the record makes of them.
    struct Set {
        // Raw popup choices and percentages, as the settings hold them.
        int32_t movement, influence, shape, colour_source, blend;
        double size, opacity, movement_variation, appearance_variation;
    };
    // The choices after out-of-range values were replaced and the percentages turned into factors;
    // colours is the fill's return value and changes is the answer of ZoneChangesAppearance.
    struct Want {
        int32_t movement, influence, shape, colour_source, blend;
        float size, opacity, movement_variation, appearance_variation;
        bool colours, changes;
    };
    // What the rows show for bad choices: movement 9 and shape 3 become 1, colour source 4 becomes
    // 1 (off), and blend modes 0 and 6 become 1 while 5 is kept. Percentages turn into factors
    // clamped at the ends: size −50 gives 0, variation 150 gives 1. A force zone whose movement
    // ends up as 1 turns into a displacement, also when the 1 came from replacing a bad value.
    struct Case {
        const char* what;
        Set set;
        Want want;
    } cases[] = {
        {"force with Movement Off is a displacement",
         {.movement = 1, .influence = 2, .shape = 1, .colour_source = 1, .blend = 1, .size = 100, .opacity = 100,
          .movement_variation = 0, .appearance_variation = 0},
         {.movement = 1, .influence = ZoneInfluenceDisplace, .shape = 1, .colour_source = 1, .blend = 1, .size = 1,
          .opacity = 1, .movement_variation = 0, .appearance_variation = 0, .colours = false, .changes = false}},
        {"movement out of range is Off",
         {.movement = 9, .influence = 2, .shape = 2, .colour_source = 2, .blend = 6, .size = 50, .opacity = 100,
          .movement_variation = 0, .appearance_variation = 0},
         {.movement = 1, .influence = ZoneInfluenceDisplace, .shape = 2, .colour_source = 2, .blend = 1,
          .size = 0.5f, .opacity = 1, .movement_variation = 0, .appearance_variation = 0, .colours = true,
          .changes = true}},
        {"displace influence",
         {.movement = 3, .influence = 1, .shape = 3, .colour_source = 3, .blend = 5, .size = 100, .opacity = 0,
          .movement_variation = 0, .appearance_variation = 0},
         {.movement = 3, .influence = ZoneInfluenceDisplace, .shape = 1, .colour_source = 3, .blend = 5, .size = 1,
          .opacity = 0, .movement_variation = 0, .appearance_variation = 0, .colours = true, .changes = true}},
        {"negative factors and variations clamp",
         {.movement = 5, .influence = 2, .shape = 2, .colour_source = 4, .blend = 0, .size = -50, .opacity = -20,
          .movement_variation = 150, .appearance_variation = -10},
         {.movement = 5, .influence = ZoneInfluenceForce, .shape = 2, .colour_source = 1, .blend = 1, .size = 0,
          .opacity = 0, .movement_variation = 1, .appearance_variation = 0, .colours = false, .changes = true}},
    };
    for (const Case& c : cases) {
        // Starts afresh from the baseline for each row so that no setting leaks from one case into
        // the next.
        ZoneValues v = PlainZone();
        v.movement = c.set.movement;
        v.influence_type = c.set.influence;
        v.shape = c.set.shape;
        v.colour_source = c.set.colour_source;
        v.colour_blend_mode = c.set.blend;
        v.changes_size = c.set.size;
        v.opacity = c.set.opacity;
        v.movement_strength_variation = c.set.movement_variation;
        v.appearance_strength_variation = c.set.appearance_variation;
        ZoneRecord r;
        EXPECT_EQ(FillZoneRecord(v, 0, &r), c.want.colours) << c.what;
        EXPECT_EQ(r.movement, c.want.movement) << c.what;
        EXPECT_EQ(r.influence_type, c.want.influence) << c.what;
        EXPECT_EQ(r.shape, c.want.shape) << c.what;
        EXPECT_EQ(r.colour_source, c.want.colour_source) << c.what;
        EXPECT_EQ(r.colour_blend_mode, c.want.blend) << c.what;
        EXPECT_FLOAT_EQ(r.size_factor, c.want.size) << c.what;
        EXPECT_FLOAT_EQ(r.opacity_factor, c.want.opacity) << c.what;
        EXPECT_FLOAT_EQ(r.movement_strength_variation, c.want.movement_variation) << c.what;
        EXPECT_FLOAT_EQ(r.appearance_strength_variation, c.want.appearance_variation) << c.what;
        EXPECT_EQ(ZoneChangesAppearance(r), c.want.changes) << c.what;
        // The colour is compared just for rows that colour; without a colour source the record
        // holds zeros instead of the settings' colour.
        if (c.want.colours) {
            EXPECT_EQ(r.colour[0], 1.0f) << c.what;
            EXPECT_FLOAT_EQ(r.colour[1], 0.2f) << c.what;
        }
    }
}

// ZoneSize measures a sphere by its radius and a box by its extents; a size of 0 is what keeps a
// zone out of the packed records.
TEST(ZoneRecord, SizeDecidesWhetherTheZoneIsInTheFrame)
{
    ZoneRecord sphere;
    FillZoneRecord(PlainZone(), 0, &sphere);
    ZoneValues box_values = PlainZone();
    // Same settings apart from the shape, so one zone sample can be measured both ways.
    box_values.shape = ZoneShapeBox;
    ZoneRecord box;
    FillZoneRecord(box_values, 0, &box);

    ZoneTransformValues v = DefaultZoneTransformValues();
    v.radius = 0;
    // One flat side is enough to give the box size 0, although its width and height keep their
    // defaults.
    v.depth = 0;
    const ZoneSample flat = MakeZoneSample(v, 1, 1);
    EXPECT_EQ(ZoneSize(sphere, flat), 0.0f);  // radius 0: left out
    EXPECT_EQ(ZoneSize(box, flat), 0.0f);     // a zero half extent: left out
    // The default values give both shapes the same size, 300.
    const ZoneSample full = MakeZoneSample(DefaultZoneTransformValues(), 1, 1);
    EXPECT_EQ(ZoneSize(sphere, full), 300.0f);
    EXPECT_EQ(ZoneSize(box, full), 300.0f);
}

// All four conditions must hold together, so each false row breaks just one of them. Movements 2
// and 5 pass while 1 and 6 fail, which pins both ends of the range.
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
    // Zeroed first: a test sees no borders, ground, inversion or sizes unless it sets them.
    // Restitution, its variation and friction are percentages, whereas scatter and rest threshold
    // are copied to the record as they are.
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

// Count, start and interval in seconds, three different numbers so that a swap on the way into the
// record's track would show.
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
    // Asserted rather than expected: a refused collider leaves the record unfilled, and the checks
    // below would read indeterminate values.
    ASSERT_TRUE(FillColliderRecord(v, 2, kThreeSamples, &c));
    EXPECT_EQ(c.type, ColliderTypeSphere);
    EXPECT_EQ(c.response, ResponseStick);
    EXPECT_EQ(c.two_sided, 1);
    EXPECT_EQ(c.invert, 0);
    // The friction model argument 2 is stored as 1; the table below shows 0, 1 and 3 stored as 0.
    EXPECT_EQ(c.friction_model, 1);
    // 2.5 hits round up to 3. The field is a whole number in which 0 comes from values below one
    // half.
    EXPECT_EQ(c.kill_after_hits, 3);
    EXPECT_EQ(c.half_extents[0], 100.0f);
    EXPECT_EQ(c.half_extents[1], 50.0f);
    // The third half extent stays 0: width and height fill just the first two, halved.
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
    // The fill sets the track's timing but no pointers: samples, grid and sequence come back null,
    // so they must be attached before anything uses them.
    EXPECT_EQ(c.track.samples, nullptr);
    EXPECT_EQ(c.grid, nullptr);
    EXPECT_EQ(c.sequence, nullptr);

    // The values set over PlainCollider(type), and what the record makes of them.
    struct Set {
        // The friction model is not part of ColliderValues; it goes in as a separate argument of
        // the fill.
        int32_t type, response, friction_model;
        double kill, rest;
        uint8_t invert;
    };
    // The stored forms: kill is a whole number rounded from the setting (0.49 gives 0, 1.5 gives
    // 2), held between 0 and the largest int32, so −3 gives 0 and 1e12 gives 2147483647. A
    // negative rest threshold becomes 0.
    struct Want {
        int32_t type, response, friction_model, kill, invert;
        float rest;
    };
    // Types 1 and 7 both end as planes, and responses 0 and 6 both end as reflect. The invert flag
    // survives for the layer type and is dropped for a plane.
    struct Case {
        const char* what;
        Set set;
        Want want;
    } cases[] = {
        {"type 1 is a plane",
         {.type = 1, .response = 5, .friction_model = 1, .kill = -3, .rest = -1, .invert = 1},
         {.type = ColliderTypePlane, .response = ResponsePassThrough, .friction_model = 0, .kill = 0, .invert = 0,
          .rest = 0}},
        {"unknown type is a plane",
         {.type = 7, .response = 0, .friction_model = 0, .kill = 0.49, .rest = 2, .invert = 1},
         {.type = ColliderTypePlane, .response = ResponseReflect, .friction_model = 0, .kill = 0, .invert = 0,
          .rest = 2}},
        {"layer keeps its invert",
         {.type = 3, .response = 2, .friction_model = 2, .kill = 1.5, .rest = 0, .invert = 1},
         {.type = ColliderTypeLayer, .response = ResponseSlide, .friction_model = 1, .kill = 2, .invert = 1,
          .rest = 0}},
        {"response out of range",
         {.type = 3, .response = 6, .friction_model = 3, .kill = 1e12, .rest = 0, .invert = 0},
         {.type = ColliderTypeLayer, .response = ResponseReflect, .friction_model = 0, .kill = 2147483647,
          .invert = 0, .rest = 0}},
    };
    for (const Case& k : cases) {
        ColliderValues w = PlainCollider(k.set.type);
        w.response_type = k.set.response;
        w.kill_after_hits = k.set.kill;
        w.rest_threshold = k.set.rest;
        w.invert_layer_channel = k.set.invert;
        ColliderRecord r;
        // Stops at a refused fill, since r has no values of its own to compare.
        ASSERT_TRUE(FillColliderRecord(w, k.set.friction_model, kThreeSamples, &r)) << k.what;
        EXPECT_EQ(r.type, k.want.type) << k.what;
        EXPECT_EQ(r.response, k.want.response) << k.what;
        EXPECT_EQ(r.friction_model, k.want.friction_model) << k.what;
        EXPECT_EQ(r.kill_after_hits, k.want.kill) << k.what;
        EXPECT_EQ(r.invert, k.want.invert) << k.what;
        EXPECT_EQ(r.rest_threshold, k.want.rest) << k.what;
    }
}

TEST(ColliderRecord, SphereWithoutRadiusIsLeftOut)
{
    ColliderValues v = PlainCollider(2);
    v.sphere_radius = 0;
    ColliderRecord c;
    // A marker that no real type has, to prove the refused fill wrote nothing.
    c.type = 77;
    EXPECT_FALSE(FillColliderRecord(v, 1, kThreeSamples, &c));
    EXPECT_EQ(c.type, 77);  // untouched: the next collider takes the record
}

// A negative border pulls a bounded plane's edges inwards, while a positive one moves its surface.
// A half extent of 0 means that direction has no bound.
TEST(ColliderRecord, PlaneBordersShrinkBoundedPlanes)
{
    struct Case {
        const char* what;
        int32_t type;
        uint8_t ground;
        double width, height, grow;
        // First row: 100 − 80 = 20 in x, but 50 − 80 is negative, so y stops at 0.5. Stopping at 0
        // instead would turn the tiny plane into an unbounded one. With one side bounded, 100 − 30
        // = 70 is shrunk and the other side stays 0.
        float half_x, half_y, offset;   // the record's half extents and surface offset
    } cases[] = {
        {.what = "bounded plane shrinks", .type = 1, .ground = 0, .width = 200, .height = 100, .grow = -80, .half_x = 20,
         .half_y = 0.5f, .offset = 0},
        {.what = "unbounded plane keeps the offset", .type = 1, .ground = 0, .width = 0, .height = 0, .grow = -80,
         .half_x = 0, .half_y = 0, .offset = -80},
        {.what = "one side bounded", .type = 1, .ground = 0, .width = 200, .height = 0, .grow = -30, .half_x = 70,
         .half_y = 0, .offset = 0},
        {.what = "positive border offsets the surface", .type = 1, .ground = 0, .width = 200, .height = 100, .grow = 15,
         .half_x = 100, .half_y = 50, .offset = 15},
        {.what = "ground ignores width and height", .type = 1, .ground = 1, .width = 200, .height = 100, .grow = -80,
         .half_x = 0, .half_y = 0, .offset = -80},
        {.what = "layer keeps a negative border", .type = 3, .ground = 0, .width = 200, .height = 100, .grow = -80,
         .half_x = 100, .half_y = 50, .offset = -80},
        {.what = "sphere has no border", .type = 2, .ground = 0, .width = 0, .height = 0, .grow = -80, .half_x = 0,
         .half_y = 0, .offset = 0},
    };
    // The border ends up in one place, never both: either the half extents shrink and the offset
    // is 0, or they stay as they were and the offset carries the border.
    for (const Case& c : cases) {
        ColliderValues v = PlainCollider(c.type);
        v.ground = c.ground;
        v.width = c.width;
        v.height = c.height;
        v.grow_layer_borders = c.grow;
        ColliderRecord r;
        ASSERT_TRUE(FillColliderRecord(v, 1, kThreeSamples, &r)) << c.what;
        EXPECT_EQ(r.half_extents[0], c.half_x) << c.what;
        EXPECT_EQ(r.half_extents[1], c.half_y) << c.what;
        EXPECT_EQ(r.surface_offset, c.offset) << c.what;
    }
}

TEST(ColliderRecord, GroundPlaneFacesUpWhateverItsRotation)
{
    ColliderValues ground = PlainCollider(1);
    ground.ground = 1;
    // The ground flag counts for planes; on the sphere below it is ignored.
    EXPECT_TRUE(ColliderIsGround(ground));
    ColliderValues sphere = PlainCollider(2);
    sphere.ground = 1;
    EXPECT_FALSE(ColliderIsGround(sphere));

    // A basis that is no rotation at all, so any entry left over from it would stand out in the
    // comparison.
    TransformSample s{{5, 6, 7}, {0.3f, 0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}};
    ApplyGroundRotation(&s);
    // Stored by rows, so the axes are the columns: local x stays x, local y becomes +z and local z
    // becomes −y. The translation is not touched.
    const float want[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.basis[k], want[k]) << k;
    EXPECT_EQ(s.translation[1], 6.0f);
    // The plane's normal (local z) points to −y of the composition: up.
    float up[3];
    const float local_z[3] = {0, 0, 1};
    // A vector, not a point: the translation (5, 6, 7) must not take part in a direction.
    TransformVector(s, local_z, up);
    EXPECT_EQ(up[0], 0.0f);
    EXPECT_EQ(up[1], -1.0f);
    EXPECT_EQ(up[2], 0.0f);
}

TEST(ColliderRecord, MovementResolutionAndFlowAround)
{
    // A first argument of 3 is enough without the flag, 1 counts as moving once the flag is set,
    // and 2 without it does not.
    EXPECT_TRUE(ColliderMoves(3, 0));
    EXPECT_TRUE(ColliderMoves(1, 1));
    EXPECT_FALSE(ColliderMoves(2, 0));
    EXPECT_EQ(SdfResolutionFactor(1), 1.0f);
    EXPECT_EQ(SdfResolutionFactor(2), 0.5f);
    EXPECT_EQ(SdfResolutionFactor(3), 0.25f);
    // A choice outside 1..3 falls back to 0.5, the factor of choice 2.
    EXPECT_EQ(SdfResolutionFactor(0), 0.5f);

    // Collider 2 is off, so its bit must not appear in any result, even where it is chosen and
    // added.
    const uint8_t active[4] = {1, 1, 0, 1};
    // Collider 0 acts on emitter 0, collider 1 on emitter 2, collider 2 on emitter 0 and collider
    // 3 on none, so collider 3 can get in just through the added value.
    const int32_t affected[4] = {1 + 0b0001, 1 + 0b0100, 1 + 0b0001, 1};
    // A collider's bit is set when it is chosen in flow_around, active, and either acts on an
    // active emitter or has its bit in added, where collider k sits at bit 8 + k. With emitters
    // 0101, colliders 0 and 1 both qualify, giving 0011. Rounding matters: 2047.6 cut down to 2047
    // would set bits 8 to 10 and give 0011 instead of 1000.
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
    // Zeroed, so no emitter or layer collider is active and the shutter ends at the frame. A step
    // is 2 units at 60 units per second, hence time 200 is step 100.
    TimeSampleInputs in{};
    in.frame_time = frame_time;
    in.time_step = 2;
    in.time_scale = 60.0;
    in.anything_sampled = sampled;
    return in;
}

TEST(TimeSamples, NothingAnimatedTakesNoSamples)
{
    // The interval stays 1 and the budget 2 even with no samples, so neither is ever 0 for code
    // that divides by one or sizes by the other.
    const TimeSamples t = ComputeTimeSamples(Samples(200, 0));
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.first, 0);
    EXPECT_EQ(t.interval, 1);
    EXPECT_EQ(t.track_count, 0);
    EXPECT_EQ(t.sequence_budget, 2);
}

TEST(TimeSamples, CoverTheEmittersHistoryToTheShutterEnd)
{
    // The frame and emitter 0 (its grid and history), and the samples they take.
    struct Set {
        // Times here are in units; the steps below count in time steps of 2 units.
        double frame_time, end_offset;
        uint8_t active;
        int32_t first_step, step_count, history_steps;
        uint8_t layer_collider;
    };
    // First and interval are in steps. Tracks equals count when a layer collider is active and is
    // 0 otherwise.
    struct Want {
        int32_t count;
        int64_t first, interval;
        int32_t tracks;
        int64_t budget;
    };
    // With interval 1 the count is the span plus 5: steps 37 to 100 span 63 and give 68 samples,
    // the last at step 104. First lies 3 steps before the earliest step needed, 40 − 3 = 37, and
    // does not go below 0. A span of 10000 over at most 4096 samples needs interval 3. In the
    // layer rows the budget equals history steps divided by the interval, rounded down, plus 8: 63
    // + 8 = 71 and 1365 + 8 = 1373.
    struct Case {
        const char* what;
        Set set;
        Want want;
    } cases[] = {
        // Frame at time 0: a = −1 → 0, first 0, end 0, span 0.
        {"frame 0",
         {.frame_time = 0, .end_offset = 0, .active = 0, .first_step = 0, .step_count = 0, .history_steps = 0,
          .layer_collider = 0},
         {.count = 5, .first = 0, .interval = 1, .tracks = 0, .budget = 2}},
        // Frame 100 (time 200): a = 99, first 96, end 100 (a shutter end half a step later: 101).
        {"no emitter",
         {.frame_time = 200, .end_offset = 0, .active = 0, .first_step = 0, .step_count = 0, .history_steps = 0,
          .layer_collider = 0},
         {.count = 9, .first = 96, .interval = 1, .tracks = 0, .budget = 2}},
        {"shutter end rounds up",
         {.frame_time = 200, .end_offset = 1, .active = 0, .first_step = 0, .step_count = 0, .history_steps = 0,
          .layer_collider = 0},
         {.count = 10, .first = 96, .interval = 1, .tracks = 0, .budget = 2}},
        // An emitter whose grid starts at step 40: first 37, span 63.
        {"emitter grid",
         {.frame_time = 200, .end_offset = 0, .active = 1, .first_step = 40, .step_count = 62, .history_steps = 63,
          .layer_collider = 0},
         {.count = 68, .first = 37, .interval = 1, .tracks = 0, .budget = 2}},
        {"inactive emitter ignored",
         {.frame_time = 200, .end_offset = 0, .active = 0, .first_step = 40, .step_count = 62, .history_steps = 63,
          .layer_collider = 0},
         {.count = 9, .first = 96, .interval = 1, .tracks = 0, .budget = 2}},
        {"layer collider",
         {.frame_time = 200, .end_offset = 0, .active = 1, .first_step = 40, .step_count = 62, .history_steps = 63,
          .layer_collider = 1},
         {.count = 68, .first = 37, .interval = 1, .tracks = 68, .budget = 71}},
        // A long history: span 10000 → interval 3, at most 4096 samples.
        {"long span",
         {.frame_time = 20000, .end_offset = 0, .active = 1, .first_step = 3, .step_count = 4096,
          .history_steps = 4096, .layer_collider = 1},
         {.count = 3336, .first = 0, .interval = 3, .tracks = 3336, .budget = 1373}},
    };
    for (const Case& c : cases) {
        // The sampled flag is set in each row; without it the count would be 0 whatever the
        // emitter holds.
        TimeSampleInputs in = Samples(c.set.frame_time, 1);
        in.shutter_end_offset = c.set.end_offset;
        // Just emitter 0 is filled in; the others stay inactive and must not widen the span.
        in.emitter_active[0] = c.set.active;
        in.emitter_first_step[0] = c.set.first_step;
        in.emitter_step_count[0] = c.set.step_count;
        in.emitter_history_steps[0] = c.set.history_steps;
        in.layer_collider_active = c.set.layer_collider;
        const TimeSamples t = ComputeTimeSamples(in);
        EXPECT_EQ(t.count, c.want.count) << c.what;
        EXPECT_EQ(t.first, c.want.first) << c.what;
        EXPECT_EQ(t.interval, c.want.interval) << c.what;
        EXPECT_EQ(t.track_count, c.want.tracks) << c.what;
        EXPECT_EQ(t.sequence_budget, c.want.budget) << c.what;
        // Steps become seconds through the step length and the time scale: first 96 gives 96 × 2 /
        // 60 = 3.2 s.
        EXPECT_DOUBLE_EQ(t.start_seconds, double(c.want.first) * 2 / 60.0) << c.what;
        EXPECT_DOUBLE_EQ(t.interval_seconds, double(c.want.interval) * 2 / 60.0) << c.what;
        EXPECT_LE(t.count, 4096) << c.what;
        // The samples reach the shutter end.
        const int64_t last = TimeSampleTime(t, t.count - 1, 2);
        EXPECT_GE(double(last), c.set.frame_time + c.set.end_offset) << c.what;
    }
}

TEST(ColliderFrameTrack, OneOrThreeSamplesPerFrame)
{
    // No shutter duration: a single sample at the frame time, 100 / 50 = 2 s, with step 0.
    const ColliderFrameTrack still = ComputeColliderFrameTrack(100, 0, 0, 50);
    EXPECT_EQ(still.samples, 1);
    EXPECT_EQ(still.start, 2.0);
    EXPECT_EQ(still.step, 0.0);

    // Shutter from 97.5 (truncated to 97) lasting 5 units.
    const ColliderFrameTrack blurred = ComputeColliderFrameTrack(100, -2.5, 5, 50);
    EXPECT_EQ(blurred.samples, 3);
    EXPECT_EQ(blurred.start, 97.0 / 50.0);
    // Half the shutter between samples puts them at 97, 99.5 and 102 units: open, middle and
    // close.
    EXPECT_EQ(blurred.step, 2.5 / 50.0);

    const ShutterEnds ends = ShutterEndTimes(100, -2.5, 5);
    // The same truncation as in the track above, so the open transform and the first track sample
    // belong to one time. Close at 102 matches the third sample, 97 + 2 × 2.5.
    EXPECT_EQ(ends.open, 97);
    EXPECT_EQ(ends.close, 102);
}

}  // namespace

namespace {

// --- Packing the frame's zones and colliders ------------------------------------------------

ZoneSlotValues ZoneSlot(uint8_t active, double radius)
{
    // The x positions −10, 0 and 10 mark the open, frame and close states, so a test can tell
    // which one a record received.
    ZoneSlotValues s{};
    s.active = active;
    s.settings = PlainZone();
    s.frame = DefaultZoneTransformValues();
    s.frame.radius = radius;
    // Copied after the radius is set, so the three states differ in x alone.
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
    // A gradient colour needs more than the record itself, which is what needs_gradient reports.
    slots[2].settings.colour_source = ZoneColourGradient;
    ZoneRecord records[3];
    // Records are filled without gaps, and f.slots leads from a record back to its slot: slot 2
    // lands in record 0. The second argument says whether the shutter is open for a time.
    const ZoneFrame f = PackZoneRecords(slots, 1, 1.0f, 1.0f, records);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.slots[0], 2);
    EXPECT_EQ(records[0].zone_index, 2);
    EXPECT_EQ(records[0].frame.radius, 50.0f);
    EXPECT_EQ(records[0].open.position[0], -10.0f);
    EXPECT_EQ(records[0].close.position[0], 10.0f);
    EXPECT_EQ(f.colour_on, 1);
    // Indexed by record, not by slot: the gradient belongs to slot 2 but is flagged at 0 here, and
    // at 1 after the second packing.
    EXPECT_EQ(f.needs_gradient[0], 1);
    // Colour alone does not count as a change of appearance; colour_on reports it separately.
    EXPECT_EQ(f.change_appearance, 0);

    // Without a shutter the open and close states are the frame's.
    slots[1].frame.radius = 30;
    // Slot 1 now has a size, so it enters before slot 2 and pushes it to record 1. Its size of 50
    // % is what turns change_appearance on.
    slots[1].settings.changes_size = 50;
    const ZoneFrame g = PackZoneRecords(slots, 0, 0.5f, 1.0f, records);
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.slots[0], 1);
    EXPECT_EQ(g.slots[1], 2);
    // The slot's own open position, −10, is passed over in favour of the frame's 0.
    EXPECT_EQ(records[0].open.position[0], 0.0f);
    EXPECT_EQ(records[1].close.radius, 50.0f);
    EXPECT_EQ(g.change_appearance, 1);
    EXPECT_EQ(g.needs_gradient[0], 0);
    EXPECT_EQ(g.needs_gradient[1], 1);
}

TEST(ColliderFrameSamples, OpenFrameAndClose)
{
    // The x translations 1, 2 and 3 label the states; the frame alone has a turned basis.
    const TransformSample open{{1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const TransformSample frame{{2, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}};
    const TransformSample close{{3, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    TransformSample out[3];
    // The arguments come as frame, open, close, but the samples are written in time order: open,
    // frame, close.
    SetColliderFrameSamples(frame, open, close, 3, 0, out);
    EXPECT_EQ(out[0].translation[0], 1.0f);
    EXPECT_EQ(out[1].translation[0], 2.0f);
    EXPECT_EQ(out[2].translation[0], 3.0f);
    EXPECT_EQ(out[1].basis[1], -1.0f);

    // With a sample count of 1 the frame state still goes into all three places, so none is left
    // with old values. The last argument asks for the ground rotation.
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
    // Turns slot bits into record bits: slots 1 and 3 are set in 1010 and sit in records 0 and 2,
    // giving 101. Using the slot mask directly would pick the wrong records once a slot has been
    // left out.
    EXPECT_EQ(FlowAroundRecordMask(3, slots, 0b1010u), 0b101u);
    // With no records the slot list is not consulted and every bit is dropped.
    EXPECT_EQ(FlowAroundRecordMask(0, slots, 0b1111u), 0u);

    Summaries sm;
    // Needed when the first argument is not 0, or when an emitter has drag or a moving force zone;
    // with none of these the answer is false.
    EXPECT_FALSE(ClosedFormNeeded(0, sm.s));
    EXPECT_TRUE(ClosedFormNeeded(1, sm.s));
    sm.s[3].drag_on = 1;
    EXPECT_TRUE(ClosedFormNeeded(0, sm.s));
    // Cleared again so the next check rests on the force zone flag of another emitter alone.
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
    // Just the influence differs, so the two records tell a displacing zone from a force zone with
    // everything else equal.
    displace.influence_type = 1;
    ZoneRecord records[2];
    FillZoneRecord(displace, 0, &records[0]);
    FillZoneRecord(force, 1, &records[1]);
    // The mask uses record bits: bit 0 picks the displacing record, which does not count.
    EXPECT_FALSE(EmitterHasForceZone(0b01u, 2, records));
    EXPECT_TRUE(EmitterHasForceZone(0b10u, 2, records));
    // The same mask as above, but with one record in the frame bit 1 points past the end and must
    // be ignored, even though the array still holds a force zone there.
    EXPECT_FALSE(EmitterHasForceZone(0b10u, 1, records));  // beyond the records in the frame
}

}  // namespace
