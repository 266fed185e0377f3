// Flow settings: defaults, the two parameter tables, and the conversion of
// settings into build parameters (popup values, clamps, the hashed seed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "flow/flow_settings.h"
#include "params/param_index.h"
#include "tests/flow/flow_test_fields.h"

namespace {

// Follows flow settings through three steps: the default record, the two tables that name the
// parameter behind each settings entry, and the conversion into FlowFieldParams. The conversion
// cases start from flow_test::Settings, which writes the defaults and a strength of 100, then
// change some fields and read back what flow_test::Prepare returns. Popup choices count from 1 in
// the settings, while the converted model and evolution mode count from 0. Each test builds its
// own records, so the tests share no state and may run in any order.
TEST(DefaultFlowSettings, WritesTheDeclaredDefaultsWithTheGivenModel)
{
    FlowSettings s;
    // Filled with a non-zero pattern first, so a field the defaults fail to write shows up here
    // instead of passing as an accidental zero.
    std::memset(&s, 0xA5, sizeof(s));
    DefaultFlowSettings(&s, FlowModelCurl);

    EXPECT_EQ(s.strength, 0.0);
    EXPECT_EQ(s.scale, 2000.0);
    // Exact equality with the literal 0.1 holds only while the field is a double, because 0.1f
    // widened to double is a different number. The same goes for 2.03, 0.667 and 1.667 below.
    EXPECT_EQ(s.evolution, 0.1);
    EXPECT_EQ(s.detail, 2);
    EXPECT_EQ(s.model, FlowModelCurl);
    EXPECT_EQ(s.evolution_mode, 1);
    EXPECT_EQ(s.octave_scale, 2.03);
    EXPECT_EQ(s.octave_multiplier, 0.5);
    EXPECT_EQ(s.kolmogorov_gain, 1);
    EXPECT_EQ(s.octave_rotation, 1);
    EXPECT_EQ(s.rate_exponent, 0.667);
    EXPECT_EQ(s.flow_advect, 0.0);
    EXPECT_EQ(s.particle_jitter, 0.0);
    EXPECT_EQ(s.spectrum, 1.667);
    EXPECT_EQ(s.modes, 48);
    EXPECT_EQ(s.k_range, 16.0);
    EXPECT_EQ(s.field_preview, 0);
    EXPECT_EQ(s.mask, FieldMaskNone);
    EXPECT_EQ(s.mask_radius, 500.0);
    EXPECT_EQ(s.mask_softness, 200.0);
    EXPECT_EQ(s.obstacle, ObstacleNone);
    EXPECT_EQ(s.obstacle_radius, 300.0);
    EXPECT_EQ(s.obstacle_normal[0], 0.0);
    EXPECT_EQ(s.obstacle_normal[1], -1.0);
    EXPECT_EQ(s.obstacle_normal[2], 0.0);
    EXPECT_EQ(s.obstacle_skin, 150.0);
    EXPECT_EQ(s.distort, 0.0);
    EXPECT_EQ(s.distort_scale, 0.5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.mask_center[k], 0.0f);
        EXPECT_EQ(s.obstacle_center[k], 0.0f);
    }
    EXPECT_EQ(s.flow_around, 0);

    // Padding is cleared too: two default records are equal byte for byte.
    FlowSettings t;
    // The pattern must differ from the 0xA5 used for s. A byte left unwritten then holds 0xA5 in
    // one record and 0x5A in the other, and memcmp finds it.
    std::memset(&t, 0x5A, sizeof(t));
    DefaultFlowSettings(&t, FlowModelCurl);
    EXPECT_EQ(std::memcmp(&s, &t, sizeof(s)), 0);
}

TEST(FlowParamTable, FeedsEachSettingsFieldFromItsBlock)
{
    // Entry, fluid parameter, displacement parameter.
    struct Row {
        int entry;
        std::int32_t fluid, displacement;
    };
    // The first row holds no parameter numbers but amounts added to the model popup value: popup 1
    // becomes settings model 2 for the fluid and stays 1 for the displacement. In the other rows,
    // -1 marks an entry that has no fluid parameter.
    const Row rows[] = {
        {FlowEntryModelOffset, 1, 0},
        {FlowEntryModel, 427, 460},
        {FlowEntryStrength, 428, 461},
        {FlowEntryScale, 429, 462},
        {FlowEntryEvolution, 431, 465},
        {FlowEntryDetail, 430, 463},
        {FlowEntryReference, 436, 469},
        {FlowEntryFieldPreview, 437, 470},
        {FlowEntryEvolutionMode, 432, 464},
        {FlowEntryOctaveScale, 433, 466},
        {FlowEntryOctaveMultiplier, 434, 467},
        {FlowEntryKolmogorovGain, 440, 471},
        {FlowEntryOctaveRotation, 441, 472},
        {FlowEntryRateExponent, 442, 473},
        {FlowEntryFlowAdvect, 443, 474},
        {FlowEntryParticleJitter, 444, 475},
        {FlowEntrySpectrum, 445, 476},
        {FlowEntryModes, 446, 477},
        {FlowEntryKRange, 447, 478},
        {FlowEntryMask, 448, 479},
        {FlowEntryMaskCenter, 449, 480},
        {FlowEntryMaskRadius, 450, 481},
        {FlowEntryMaskSoftness, 451, 482},
        {FlowEntryObstacle, -1, 483},
        {FlowEntryObstacleCenter, -1, 484},
        {FlowEntryObstacleRadius, -1, 485},
        {FlowEntryObstacleNormalX, -1, 486},
        {FlowEntryObstacleNormalY, -1, 487},
        {FlowEntryObstacleNormalZ, -1, 488},
        {FlowEntryObstacleSkin, -1, 489},
        {FlowEntryDistort, 452, 490},
        {FlowEntryDistortScale, 453, 491},
    };
    // Stops the build when an entry is added without a row here. Only the number of rows is
    // compared, so each entry still has to be listed once.
    static_assert(sizeof(rows) / sizeof(rows[0]) == FlowEntryCount);
    for (const Row& row : rows) {
        EXPECT_EQ(FluidParamTable.entry[row.entry], row.fluid) << "entry " << row.entry;
        EXPECT_EQ(DisplacementParamTable.entry[row.entry], row.displacement) << "entry " << row.entry;
    }
    // Every parameter entry lies inside its block.
    for (int e = 1; e < FlowEntryCount; ++e) {
        const std::int32_t f = FluidParamTable.entry[e];
        const std::int32_t d = DisplacementParamTable.entry[e];
        // Both bounds are strict, since the group and end markers are not settings themselves. The
        // fluid may lack an entry (-1); the displacement check below allows no such gap.
        EXPECT_TRUE(f == -1 || (f > FluidGroup && f < FluidEnd)) << e;
        EXPECT_TRUE(d > DisplacementGroup && d < DisplacementEnd) << e;
    }
}

TEST(PrepareFlowSettings, MapsModelPopupValuesToModelIndices)
{
    // Settings model number (popup value + the table's offset) -> index.
    struct Case {
        std::int32_t model;
        std::int32_t index;
    };
    // Models 1 to 4 become 0 to 3. Anything outside goes to 0 and not to the nearest valid index:
    // 5 gives 0, not 3.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 0}, {5, 0}, {-7, 0}};
    for (const Case& c : cases) {
        FlowSettings s = flow_test::Settings(c.model);
        EXPECT_EQ(flow_test::Prepare(s).model, c.index) << c.model;
    }
    // The fluid's popup value 3 ("fBm Direct") reaches the settings as 4.
    EXPECT_EQ(3 + FluidParamTable.entry[FlowEntryModelOffset], FlowModelFbmDirect);
}

TEST(PrepareFlowSettings, MapsEvolutionModesAndFallsBackToExtraDimension)
{
    // Read in step with index below. The last two popup values lie just outside 1 to 3, one on
    // each side, and both give 0.
    const std::int32_t popup[] = {1, 2, 3, 0, 4};
    const std::int32_t index[] = {0, 1, 2, 0, 0};
    for (int i = 0; i < 5; ++i) {
        FlowSettings s = flow_test::Settings(FlowModelCurl);
        s.evolution_mode = popup[i];
        EXPECT_EQ(flow_test::Prepare(s).evolution_mode, index[i]) << popup[i];
    }
}

TEST(PrepareFlowSettings, MasksObstaclesAndFlowAroundActOnlyInTheCurlModel)
{
    // Relies on the model constants being consecutive from Legacy to fBm Direct, so that the loop
    // visits every model.
    for (std::int32_t model = FlowModelLegacy; model <= FlowModelFbmDirect; ++model) {
        FlowSettings s = flow_test::Settings(model);
        s.mask = FieldMaskInside;
        s.obstacle = ObstaclePlane;
        s.flow_around = 1;
        const FlowFieldParams p = flow_test::Prepare(s);
        const bool curl = model == FlowModelCurl;
        EXPECT_EQ(p.mask, curl ? 1 : 0) << model;
        // The plane converts to 2 and the sphere, checked at the end, to 1; 0 stands for no
        // obstacle.
        EXPECT_EQ(p.obstacle, curl ? 2 : 0) << model;
        EXPECT_EQ(p.flow_around, curl ? 1 : 0) << model;
    }
    // Out-of-range popups mean none.
    FlowSettings s = flow_test::Settings(FlowModelCurl);
    // One value lies above the popup's range and the other below it. The model stays curl, so the
    // zeros expected here come from the range check and not from the model.
    s.mask = 4;
    s.obstacle = 0;
    const FlowFieldParams p = flow_test::Prepare(s);
    EXPECT_EQ(p.mask, 0);
    EXPECT_EQ(p.obstacle, 0);
    s.mask = FieldMaskOutside;
    s.obstacle = ObstacleSphere;
    EXPECT_EQ(flow_test::Prepare(s).mask, 2);
    EXPECT_EQ(flow_test::Prepare(s).obstacle, 1);
}

TEST(PrepareFlowSettings, ClampsStrengthScaleEvolutionAndDistort)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        float strength, scale, evolution, distort;
    };
    // Strength, evolution and distort have a lower limit of 0, scale one of 1: an input of 0.5 is
    // raised only for scale. The 2500 row passes through unchanged, and NaN ends at the lower
    // limits.
    const Case cases[] = {
        {0.5, 0.5f, 1.0f, 0.5f, 0.5f},
        {-3.0, 0.0f, 1.0f, 0.0f, 0.0f},
        {2500.0, 2500.0f, 2500.0f, 2500.0f, 2500.0f},
        {nan, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        FlowSettings s = flow_test::Settings(FlowModelCurl);
        s.strength = s.scale = s.evolution = s.distort = c.in;
        const FlowFieldParams p = flow_test::Prepare(s);
        EXPECT_EQ(p.strength, c.strength) << c.in;
        EXPECT_EQ(p.scale, c.scale) << c.in;
        EXPECT_EQ(p.evolution, c.evolution) << c.in;
        EXPECT_EQ(p.distort, c.distort) << c.in;
    }
}

TEST(PrepareFlowSettings, CopiesTheRestAsReadAndTheUniformFlowWhenGiven)
{
    FlowSettings s = flow_test::Settings(FlowModelCurl);
    // Neither 20 octaves nor -4 modes is limited by the conversion, so whatever reads the
    // parameters receives these numbers as they are.
    s.detail = 20;
    s.modes = -4;
    s.octave_scale = 3.5;
    s.obstacle_normal[0] = 0.25;
    s.mask_center[2] = 17.5f;
    s.obstacle_center[1] = -4.0f;
    s.kolmogorov_gain = 7;
    s.octave_rotation = 0;
    FlowFieldParams p = flow_test::Prepare(s);
    EXPECT_EQ(p.detail, 20);
    EXPECT_EQ(p.modes, -4);
    EXPECT_EQ(p.octave_scale, 3.5f);
    EXPECT_EQ(p.obstacle_normal[0], 0.25f);
    EXPECT_EQ(p.obstacle_normal[1], -1.0f);
    EXPECT_EQ(p.mask_center[2], 17.5f);
    EXPECT_EQ(p.obstacle_center[1], -4.0f);
    // The flag was set to 7: any non-zero setting is expected to come out as exactly 1.
    EXPECT_EQ(p.kolmogorov_gain, 1);
    EXPECT_EQ(p.octave_rotation, 0);
    // Prepare was called without a flow pointer, which must give a zero flow and not leftover
    // memory.
    EXPECT_EQ(p.uniform_flow[0], 0.0f);
    EXPECT_EQ(p.uniform_flow[1], 0.0f);
    EXPECT_EQ(p.uniform_flow[2], 0.0f);

    // Three different values with mixed signs, so a swapped axis or a lost sign fails.
    const float flow[3] = {10.0f, -20.0f, 30.0f};
    p = flow_test::Prepare(s, flow);
    EXPECT_EQ(p.uniform_flow[0], 10.0f);
    EXPECT_EQ(p.uniform_flow[1], -20.0f);
    EXPECT_EQ(p.uniform_flow[2], 30.0f);
}

TEST(FlowSeedHash, GivesTheDocumentedValuesAndIsSharedByBothFields)
{
    EXPECT_EQ(FlowSeedHash(0u), 0x7772E812u);
    EXPECT_EQ(FlowSeedHash(12345u), 0xBD73B0F5u);

    // The two records use different models but the same seed, so equal hashes show that the model
    // has no part in the hash.
    const FlowFieldParams fluid = flow_test::Prepare(flow_test::Settings(FlowModelCurl), nullptr, 12345u);
    const FlowFieldParams displacement = flow_test::Prepare(flow_test::Settings(FlowModelLegacy), nullptr, 12345u);
    EXPECT_EQ(fluid.seed_hash, 0xBD73B0F5u);
    EXPECT_EQ(displacement.seed_hash, fluid.seed_hash);
}

}  // namespace
