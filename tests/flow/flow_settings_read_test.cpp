// Reading a flow block through the host: every field from its parameter,
// the fixed order in which the first failing read stops the rest, the model
// offset of the fluid's popup, and the centres in full-resolution pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flow/flow_settings_read.h"
#include "params/param_index.h"
#include "tests/params/params_fixture.h"

namespace {

// One settings field, the value the test gives its parameter and the value
// the field then reads (the model adds the table's offset; checkboxes 0/1).
struct Field {
    FlowParamEntry entry;
    const char* name;
    double set;
    double (*get)(const FlowSettings&);
};

// The member name serves both as the label in failure messages and as the field the getter reads,
// so the two cannot drift apart. Turning each value into a double lets integers, checkboxes and
// real numbers share one table.
#define FIELD(entry, member, set) \
    Field { entry, #member, set, [](const FlowSettings& s) { return double(s.member); } }

// In the order the block is read. Every value differs from the defaults.
const std::vector<Field>& ReadOrder()
{
    // The order is part of the test: FailingReadAtEachPositionStopsTheRest takes the rows before
    // the failing one as read and the others as untouched. A new parameter must therefore go in at
    // the place where ReadFlowSettings reads it. The centres are not listed because they follow
    // different rules on failure.
    static const std::vector<Field> fields = {
        FIELD(FlowEntryStrength, strength, 250.5),
        FIELD(FlowEntryScale, scale, 1234.5),
        FIELD(FlowEntryEvolution, evolution, 0.75),
        FIELD(FlowEntryDetail, detail, 5),
        FIELD(FlowEntryModel, model, 3),
        FIELD(FlowEntryEvolutionMode, evolution_mode, 2),
        FIELD(FlowEntryOctaveScale, octave_scale, 2.5),
        FIELD(FlowEntryOctaveMultiplier, octave_multiplier, 0.35),
        FIELD(FlowEntryKolmogorovGain, kolmogorov_gain, 0),
        FIELD(FlowEntryOctaveRotation, octave_rotation, 0),
        FIELD(FlowEntryRateExponent, rate_exponent, 0.9),
        FIELD(FlowEntryFlowAdvect, flow_advect, 0.4),
        FIELD(FlowEntryParticleJitter, particle_jitter, 0.05),
        FIELD(FlowEntrySpectrum, spectrum, 2.25),
        FIELD(FlowEntryModes, modes, 64),
        FIELD(FlowEntryKRange, k_range, 32),
        FIELD(FlowEntryFieldPreview, field_preview, 1),
        FIELD(FlowEntryMask, mask, 3),
        FIELD(FlowEntryMaskRadius, mask_radius, 700),
        FIELD(FlowEntryMaskSoftness, mask_softness, 120),
        FIELD(FlowEntryObstacle, obstacle, 2),
        FIELD(FlowEntryObstacleRadius, obstacle_radius, 222),
        FIELD(FlowEntryObstacleNormalX, obstacle_normal[0], 0.5),
        FIELD(FlowEntryObstacleNormalY, obstacle_normal[1], 0.25),
        FIELD(FlowEntryObstacleNormalZ, obstacle_normal[2], -0.75),
        FIELD(FlowEntryObstacleSkin, obstacle_skin, 90),
        FIELD(FlowEntryDistort, distort, 1.5),
        FIELD(FlowEntryDistortScale, distort_scale, 0.8),
    };
    return fields;
}

#undef FIELD

struct Block {
    const char* name;
    const FlowParamTable* table;
    std::int32_t default_model;
};
// Each block pairs a parameter table with the model its popup gives by default; the tests run the
// same checks over both.
const Block Blocks[] = {
    {"fluid", &FluidParamTable, FlowModelCurl},
    {"displacement", &DisplacementParamTable, FlowModelLegacy},
};

double Expected(const FlowParamTable& table, const Field& f)
{
    // The FlowEntryModelOffset slot holds a number to add to the popup's value, not a parameter
    // index like the other entries.
    return f.entry == FlowEntryModel ? f.set + table.entry[FlowEntryModelOffset] : f.set;
}

FlowSettings Defaults(std::int32_t model)
{
    FlowSettings s;
    DefaultFlowSettings(&s, model);
    return s;
}

class ReadFlowSettingsTest : public ParamReadingTest {
protected:

    // Gives every parameter of the block its test value.
    void SetAll(const FlowParamTable& table)
    {
        for (const Field& f : ReadOrder()) {
            // A negative entry means the block has no such parameter.
            if (table.entry[f.entry] < 0) continue;
            // An assertion in a helper leaves only the helper, so the calling test runs on after a
            // failure here.
            ASSERT_TRUE(host.params().SetNumber(table.entry[f.entry], f.set)) << f.name;
        }
    }
};

TEST_F(ReadFlowSettingsTest, ReadsEveryFieldOfEachBlock)
{
    for (const Block& b : Blocks) {
        SCOPED_TRACE(b.name);
        SetAll(*b.table);
        FlowSettings s = Defaults(b.default_model);
        ASSERT_EQ(ReadFlowSettings(in(), *b.table, &s), PF_Err_NONE);
        const FlowSettings d = Defaults(b.default_model);
        for (const Field& f : ReadOrder()) {
            // The fluid has no obstacle: those fields keep their defaults.
            const double expected = b.table->entry[f.entry] >= 0 ? Expected(*b.table, f) : f.get(d);
            // The comparison is exact, so a value such as 0.35 must arrive as a double; passing
            // through a float would turn it into 0.349999994.
            EXPECT_EQ(f.get(s), expected) << f.name;
        }
        // No parameter sets this field, so reading either block must leave it at 0.
        EXPECT_EQ(s.flow_around, 0);
    }
    // The fluid's model popup value 3 is fBm Direct, the displacement's Spectral.
    FlowSettings fluid = Defaults(FlowModelCurl);
    ASSERT_EQ(ReadFlowSettings(in(), FluidParamTable, &fluid), PF_Err_NONE);
    EXPECT_EQ(fluid.model, FlowModelFbmDirect);
    // Every parameter checked out has to be checked in exactly once. The first count finds a
    // missing check-in, the second a wrong one.
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
    EXPECT_EQ(host.params().bad_checkins(), 0);
}

TEST_F(ReadFlowSettingsTest, ParametersAtTheirDefaultsGiveLegacyAndCurl)
{
    for (const Block& b : Blocks) {
        SCOPED_TRACE(b.name);
        // Start from another model: the popup's value decides.
        FlowSettings s = Defaults(FlowModelSpectral);
        ASSERT_EQ(ReadFlowSettings(in(), *b.table, &s), PF_Err_NONE);
        EXPECT_EQ(s.model, b.default_model);
        EXPECT_EQ(s.evolution_mode, 1);
        EXPECT_EQ(s.mask, FieldMaskNone);
        EXPECT_EQ(s.obstacle, ObstacleNone);
        EXPECT_EQ(s.detail, 2);
        EXPECT_EQ(s.kolmogorov_gain, 1);
        EXPECT_EQ(s.scale, 2000.0);
    }
}

// The Nth read fails: its error is returned, the fields before it hold the
// parameters' values, the field itself and all after it their defaults, and
// the centres are not read.
TEST_F(ReadFlowSettingsTest, FailingReadAtEachPositionStopsTheRest)
{
    // Three different errors take turns, so returning a fixed error code instead of the one from
    // the failing read would be noticed.
    const PF_Err errors[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_BAD_CALLBACK_PARAM};
    const float marker[3] = {-7.0f, 8.0f, -9.0f};
    for (const Block& b : Blocks) {
        SetAll(*b.table);
        // The parameter differs from the marker, so a mask centre read after the failure would
        // overwrite the marker and be seen below.
        ASSERT_TRUE(host.params().SetPoint(b.table->entry[FlowEntryMaskCenter], 11, 22, 33));
        const FlowSettings d = Defaults(b.default_model);
        const auto& order = ReadOrder();
        for (size_t n = 0; n < order.size(); ++n) {
            const Field& failing = order[n];
            const A_long index = b.table->entry[failing.entry];
            if (index < 0) continue;
            SCOPED_TRACE(testing::Message() << b.name << ": read of " << failing.name << " fails");
            const PF_Err err = errors[n % std::size(errors)];
            // Failing at n = 2, the evolution, should leave strength at 250.5 and scale at 1234.5,
            // with evolution and everything after it at the defaults.
            host.params().FailCheckout(index, err);

            FlowSettings s = Defaults(b.default_model);
            std::memcpy(s.mask_center, marker, sizeof marker);
            EXPECT_EQ(ReadFlowSettings(in(), *b.table, &s), err);
            // The failure is cleared before the next round; otherwise this earlier read would stop
            // every later one first.
            host.params().FailCheckout(index, PF_Err_NONE);

            for (size_t k = 0; k < order.size(); ++k) {
                const Field& f = order[k];
                // Two conditions make a field count as read: it comes before the failure, and the
                // block has a parameter for it.
                const bool read = k < n && b.table->entry[f.entry] >= 0;
                EXPECT_EQ(f.get(s), read ? Expected(*b.table, f) : f.get(d)) << f.name;
            }
            for (int c = 0; c < 3; ++c) EXPECT_EQ(s.mask_center[c], marker[c]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(s.obstacle_center[c], 0.0f);
            // Leaving early must still return the parameters already checked out, and the failed
            // one must not be left open.
            EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
        }
    }
}

TEST_F(ReadFlowSettingsTest, ApplyButtonIsNeverRead)
{
    for (const Block& b : Blocks) {
        SCOPED_TRACE(b.name);
        // The parameter is set to fail, so a successful result shows that the reader did not check
        // it out.
        host.params().FailCheckout(b.table->entry[FlowEntryReference], PF_Err_INTERNAL_STRUCT_DAMAGED);
        FlowSettings s = Defaults(b.default_model);
        EXPECT_EQ(ReadFlowSettings(in(), *b.table, &s), PF_Err_NONE);
    }
}

// Centres are positions: the host's downsampled values are divided back to
// full-resolution pixels. The fluid has no obstacle centre to read.
TEST_F(ReadFlowSettingsTest, CentresAreReadInFullResolutionPixels)
{
    // At half width an x of 100 reaches the reader as 50 and 50 / (1/2) gives 100 again; at a
    // third of the height -300 comes as -100. Different factors for x and y reveal a mix-up of the
    // two.
    host.in_data().downsample_x = {1, 2};
    host.in_data().downsample_y = {1, 3};
    ASSERT_TRUE(host.params().SetPoint(DisplacementMaskCenter, 100, -300, 600));
    ASSERT_TRUE(host.params().SetPoint(DisplacementObstacleCenter, 40, 50, -60));
    ASSERT_TRUE(host.params().SetPoint(TurbulenceMaskCenter, 320, 180, 12));

    FlowSettings disp = Defaults(FlowModelLegacy);
    ASSERT_EQ(ReadFlowSettings(in(), DisplacementParamTable, &disp), PF_Err_NONE);
    const float mask[3] = {100, -300, 600}, obstacle[3] = {40, 50, -60};
    for (int k = 0; k < 3; ++k) {
        // A third has no exact binary form, so the division back may be off by a rounding step.
        EXPECT_FLOAT_EQ(disp.mask_center[k], mask[k]) << k;
        EXPECT_FLOAT_EQ(disp.obstacle_center[k], obstacle[k]) << k;
    }

    FlowSettings fluid = Defaults(FlowModelCurl);
    ASSERT_EQ(ReadFlowSettings(in(), FluidParamTable, &fluid), PF_Err_NONE);
    const float fluid_mask[3] = {320, 180, 12};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(fluid.mask_center[k], fluid_mask[k]) << k;
        EXPECT_EQ(fluid.obstacle_center[k], 0.0f) << k;
    }
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

// A centre that cannot be read keeps its value and is not reported.
TEST_F(ReadFlowSettingsTest, CentreThatCannotBeReadKeepsItsValue)
{
    ASSERT_TRUE(host.params().SetPoint(DisplacementMaskCenter, 10, 20, 30));
    ASSERT_TRUE(host.params().SetPoint(DisplacementObstacleCenter, 40, 50, 60));
    host.params().FailCheckout(DisplacementObstacleCenter, PF_Err_OUT_OF_MEMORY);
    FlowSettings s = Defaults(FlowModelLegacy);
    // The values 1, 2, 3 differ from the default of zero and from the parameter's 40, 50, 60, so
    // they show that the field was neither reset nor read.
    s.obstacle_center[0] = 1.0f;
    s.obstacle_center[1] = 2.0f;
    s.obstacle_center[2] = 3.0f;
    // Unlike a failed number, a failed centre does not end the read with an error, and the mask
    // centre must still come through.
    ASSERT_EQ(ReadFlowSettings(in(), DisplacementParamTable, &s), PF_Err_NONE);
    EXPECT_EQ(s.mask_center[0], 10.0f);
    EXPECT_EQ(s.mask_center[1], 20.0f);
    EXPECT_EQ(s.mask_center[2], 30.0f);
    EXPECT_EQ(s.obstacle_center[0], 1.0f);
    EXPECT_EQ(s.obstacle_center[1], 2.0f);
    EXPECT_EQ(s.obstacle_center[2], 3.0f);
    EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
}

TEST_F(ReadFlowSettingsTest, ReadsAtTheCurrentTime)
{
    // Strength runs from 100 at time 0 to 300 at time 48, so at time 36 it is 100 + 200 × 36 / 48
    // = 250. A read at time 0 would give 100.
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceStrength, 0, 24, headless::ParamValue{{100, 0, 0, 0}}));
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceStrength, 48, 24, headless::ParamValue{{300, 0, 0, 0}}));
    // A single keyframe holds its value at later times too, so the popup reads 2 at time 36, which
    // is Spectral in the fluid's list.
    ASSERT_TRUE(host.params().AddKeyframe(TurbulenceModel, 24, 24, headless::ParamValue{{2, 0, 0, 0}}));
    // The time scale must match the 24 of the keyframes; with another one, time 36 would mean a
    // different moment.
    host.in_data().time_scale = 24;
    host.in_data().current_time = 36;
    FlowSettings s = Defaults(FlowModelCurl);
    ASSERT_EQ(ReadFlowSettings(in(), FluidParamTable, &s), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(s.strength, 250.0);
    EXPECT_EQ(s.model, FlowModelSpectral);
}

}  // namespace
