// Self-shadow maps: who shadows whom along parallel, spot and point lights,
// the strength limit, partial shutters, and items the map cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/shadow_maps.h"

namespace {

// Builds a white light without falloff that shines along +z, with everything not set here left at
// zero. The column goes into shadow_index and picks the light's column in the factor table; -1
// gives it none.
ShadingLight ShadowLight(int type, int column)
{
    ShadingLight l{};
    l.type = type;
    l.direction[2] = 1.0f;
    l.colour[0] = l.colour[1] = l.colour[2] = 1.0f;
    l.cone_inner_cos = 1.0f;
    l.cone_outer_cos = -1.0f;
    l.falloff = LightFalloff_None;
    l.shadow_index = column;
    l.shadow_map_kind = type == ShadingLight_Spot ? ShadowMap_Perspective
                        : type == ShadingLight_Point ? ShadowMap_Octahedral
                                                     : ShadowMap_Orthographic;
    // The tangent sets how far the spot's map reaches: tan(0.5) x 1.08 is about 0.59, so at depth
    // 50 it covers about 29.5 units to either side of the axis.
    if (type == ShadingLight_Spot) l.shadow_tan = std::tan(0.5f) * 1.08f;
    return l;
}

// The shutter runs from 0 (by zero-initialisation) to 1, so an item casts for the whole exposure
// unless a test moves shutter_start.
DrawItem Item(float x, float y, float z, float opacity = 1.0f)
{
    DrawItem item{};
    item.position[0] = x, item.position[1] = y, item.position[2] = z;
    item.size = 1.0f;
    item.opacity = opacity;
    item.shutter_end = 1.0f;
    return item;
}

// The work areas of a deferred draw list and the pass over its items.
struct ShadowPass {
    std::vector<DrawItem> items;
    std::vector<int32_t> order;
    std::vector<int32_t> histogram = std::vector<int32_t>(DrawListHistogramSize);
    // Room for a single map however many columns there are, so the lights of one pass have to
    // share it.
    std::vector<float> map = std::vector<float>(ShadowMapSide * ShadowMapSide);
    // One row per item and one column per shadow light, stored row by row.
    std::vector<float> factors;
    ShadowInputs inputs{};

    // Only the pointer to the lights is kept, so the caller's array must outlive the pass.
    ShadowPass(const ShadingLight* lights, int light_count, int columns, float strength)
    {
        inputs.lights = lights;
        inputs.light_count = light_count;
        inputs.shadow_light_count = columns;
        inputs.shadow_strength = strength;
    }

    // Both arrays are sized from the items, so the items must be filled in before the call.
    void Run()
    {
        // Neither fill value is a valid result: an order of -1 or a factor of -7 that survives the
        // pass fails the checks, which exposes entries that were never written.
        order.assign(items.size(), -1);
        factors.assign(items.size() * size_t(inputs.shadow_light_count), -7.0f);
        BuildShadowMaps(inputs, items.data(), int32_t(items.size()), order.data(), histogram.data(), map.data(),
                        factors.data());
    }

    // With two columns, item 1 in column 1 is factors[3].
    float Factor(size_t item, int column = 0) const { return factors[item * inputs.shadow_light_count + column]; }
};

// An item must not darken itself, whichever projection its light uses, so the factor is compared
// exactly and not with a tolerance.
TEST(BuildShadowMaps, SingleParticleIsUnshadowed)
{
    for (int type : {ShadingLight_Parallel, ShadingLight_Spot, ShadingLight_Point}) {
        const ShadingLight light = ShadowLight(type, 0);
        ShadowPass pass(&light, 1, 1, 1.0f);
        pass.items = {Item(1, 2, 30)};
        pass.Run();
        EXPECT_EQ(pass.Factor(0), 1.0f) << type;
    }
}

TEST(BuildShadowMaps, NearerParticleShadowsTheFartherOne)
{
    struct Case {
        const char* name;
        int type;
        float near[3], far[3];
    };
    // The spot and point lights sit at the origin and each far position is the near one doubled,
    // so both items lie on one ray and meet at the same place in the map. The parallel pair shares
    // x and y instead. A negative z takes the point light to the folded half of the octahedral
    // map.
    const Case cases[] = {
        {"parallel", ShadingLight_Parallel, {0, 0, 0}, {0, 0, 10}},
        {"spot", ShadingLight_Spot, {2, 1, 50}, {4, 2, 100}},
        {"point, upper half", ShadingLight_Point, {10, 3, 2}, {20, 6, 4}},
        {"point, folded lower half", ShadingLight_Point, {1, 1, -10}, {2, 2, -20}},
    };
    for (const Case& c : cases) {
        const ShadingLight light = ShadowLight(c.type, 0);
        ShadowPass pass(&light, 1, 1, 1.0f);
        // The far one first: the sort, not the queue order, decides.
        pass.items = {Item(c.far[0], c.far[1], c.far[2]), Item(c.near[0], c.near[1], c.near[2])};
        pass.Run();
        EXPECT_EQ(pass.Factor(1), 1.0f) << c.name;
        EXPECT_LT(pass.Factor(0), 0.9f) << c.name;
        // One fully opaque particle in front darkens the far one clearly but does not black it
        // out.
        EXPECT_GT(pass.Factor(0), 0.0f) << c.name;
        // The order lists item indices from the light outwards, so the near item, queued second,
        // comes first.
        EXPECT_EQ(pass.order[0], 1) << c.name;
    }
}

TEST(BuildShadowMaps, StrengthLimitsTheDarkening)
{
    for (float strength : {1.0f, 0.5f}) {
        const ShadingLight light = ShadowLight(ShadingLight_Parallel, 0);
        ShadowPass pass(&light, 1, 1, strength);
        // The sideways shift is at most 0.06 against a size of 1, so all 200 items overlap in one
        // deep column along the light.
        for (int k = 0; k < 200; ++k) pass.items.push_back(Item(0.01f * (k % 7), 0.0f, float(k)));
        pass.Run();
        float lowest = 1.0f;
        for (size_t i = 0; i < pass.items.size(); ++i) {
            // Strength 0.5 puts the floor at 0.5, and no item may fall below it however many lie
            // in front.
            EXPECT_GE(pass.Factor(i), 1.0f - strength) << i;
            lowest = std::min(lowest, pass.Factor(i));
        }
        // The stack is deep enough to come within 0.01 of the floor: below 0.51 at strength 0.5,
        // and below 0.01 at full strength.
        EXPECT_LT(lowest, 1.0f - strength + 0.01f) << strength;
    }
}

TEST(BuildShadowMaps, HalfTheShutterCastsHalfTheOpacity)
{
    const ShadingLight light = ShadowLight(ShadingLight_Parallel, 0);
    float optical_depth[2];
    for (int half = 0; half < 2; ++half) {
        ShadowPass pass(&light, 1, 1, 1.0f);
        DrawItem front = Item(0, 0, 0, 0.8f);
        if (half) front.shutter_start = 0.5f;
        pass.items = {front, Item(0, 0, 10)};
        pass.Run();
        // The factor falls off exponentially with what lies in front, so its negative logarithm is
        // the quantity that scales with exposure time. Halving it takes the square root of the
        // factor: 0.81 would become 0.9.
        optical_depth[half] = -std::log(pass.Factor(1));
    }
    EXPECT_NEAR(optical_depth[1], optical_depth[0] * 0.5f, 1e-5f);
}

TEST(BuildShadowMaps, BehindTheSpotOrOutsideItsMapCastsNothing)
{
    const ShadingLight light = ShadowLight(ShadingLight_Spot, 0);
    ShadowPass pass(&light, 1, 1, 1.0f);
    // The last two items have x / z = 1.8, far past the 0.59 the map covers. They share one ray,
    // so if the third were pulled in to the map's edge it would wrongly shadow the fourth.
    pass.items = {
        Item(0, 0, -10),   // behind the light
        Item(0, 0, 40),    // in front, but nothing before it casts
        Item(90, 0, 50),   // beyond the map's edge (tan 0.5 x 1.08 across)
        Item(180, 0, 100), // in line with the previous one, also outside
    };
    pass.Run();
    for (size_t i = 0; i < pass.items.size(); ++i) EXPECT_EQ(pass.Factor(i), 1.0f) << i;
}

TEST(BuildShadowMaps, ColumnsFollowTheShadowIndex)
{
    // The column comes from shadow_index and not from the place in the array: light 0 writes
    // column 1, light 2 writes column 0, and light 1 has no column. Hence three lights but only
    // two columns in the pass.
    ShadingLight lights[3] = {ShadowLight(ShadingLight_Parallel, 1), ShadowLight(ShadingLight_Parallel, -1),
                              ShadowLight(ShadingLight_Parallel, 0)};
    lights[2].direction[2] = -1.0f;  // from the other side
    ShadowPass pass(lights, 3, 2, 1.0f);
    pass.items = {Item(0, 0, 0), Item(0, 0, 10)};
    pass.Run();
    // Column 1 (light 0, shining along +z): item 1 lies behind item 0.
    EXPECT_EQ(pass.Factor(0, 1), 1.0f);
    EXPECT_LT(pass.Factor(1, 1), 1.0f);
    // Column 0 (light 2, along -z): the other way round.
    EXPECT_LT(pass.Factor(0, 0), 1.0f);
    EXPECT_EQ(pass.Factor(1, 0), 1.0f);
}

TEST(BuildShadowMaps, AnItemAtInfinityDoesNotStretchTheMap)
{
    const ShadingLight light = ShadowLight(ShadingLight_Parallel, 0);
    ShadowPass pass(&light, 1, 1, 1.0f);
    // If the infinite x counted towards the map's extent, the two finite items could no longer be
    // resolved and the shadow checked below would be lost.
    pass.items = {Item(0, 0, 0), Item(0, 0, 10), Item(std::numeric_limits<float>::infinity(), 0, 5)};
    pass.Run();
    EXPECT_LT(pass.Factor(1), 0.9f);
    EXPECT_EQ(pass.Factor(2), 1.0f);
}

TEST(BuildShadowMaps, DegenerateLightsAndNumbersLeaveFactorsAtOne)
{
    ShadingLight light = ShadowLight(ShadingLight_Parallel, 0);
    // The other two components are already zero, so the direction has no length and cannot be
    // normalised.
    light.direction[2] = 0.0f;  // no direction
    ShadowPass pass(&light, 1, 1, 1.0f);
    pass.items = {Item(0, 0, 0), Item(0, 0, 10)};
    pass.Run();
    EXPECT_EQ(pass.Factor(0), 1.0f);
    EXPECT_EQ(pass.Factor(1), 1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int type : {ShadingLight_Parallel, ShadingLight_Spot, ShadingLight_Point}) {
        const ShadingLight l = ShadowLight(type, 0);
        ShadowPass p(&l, 1, 1, 1.0f);
        // Items 0 and 2 have unusable positions and must stay unshadowed. Item 1 gets a bad size
        // below, and it and item 3 only have to end up with finite factors.
        p.items = {Item(nan, 0, 20), Item(1, 1, 20), Item(0, inf, 30), Item(2, 2, 40)};
        p.items[1].size = nan;
        p.Run();
        EXPECT_EQ(p.Factor(0), 1.0f) << type;
        EXPECT_EQ(p.Factor(2), 1.0f) << type;
        for (size_t i = 0; i < p.items.size(); ++i) {
            EXPECT_TRUE(std::isfinite(p.Factor(i))) << type << " item " << i;
            // Items that cannot be placed still need an entry in the order, so no -1 may remain.
            EXPECT_GE(p.order[i], 0);
        }
        // A single NaN in the map would pass into the factor of whatever item reads that spot, so
        // the map itself is checked too.
        for (float v : p.map) ASSERT_TRUE(std::isfinite(v)) << type;
    }
}

}  // namespace
