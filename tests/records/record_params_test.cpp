// Reading gradient and mix values from a parameter array through in_data's
// handle callbacks.
#include <gtest/gtest.h>

#include <string>

#include "headless/arb_values.h"
#include "headless/host.h"
#include "host/entry.h"
#include "record_bytes.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"

namespace {

// Puts one arbitrary-data parameter at index 1 of the array, the index the tests pass to the
// readers. Index 0 stays null.
class RecordParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host_.Load(&error)) << error;
        ASSERT_EQ(host_.GlobalSetup(), PF_Err_NONE);
        // Zeroing also clears the value handle, so each test starts with a parameter that has no
        // value.
        std::memset(&param_, 0, sizeof param_);
        param_.param_type = PF_Param_ARBITRARY_DATA;
        params_[0] = nullptr;
        params_[1] = &param_;
    }
    template <class Record>
    void SetValue(const Record& r)
    {
        PF_Handle h = host_.handles().New(sizeof r);
        std::memcpy(host_.handles().Lock(h), &r, sizeof r);
        host_.handles().Unlock(h);
        param_.u.arb_d.value = h;
    }
    // Called after a read to check that the reader released each lock it took and made no invalid
    // handle call, on its failure paths too.
    void ExpectBalanced()
    {
        EXPECT_EQ(host_.handles().LockedNow(), 0);
        EXPECT_EQ(host_.handles().BadCalls(), 0);
    }

    headless::Host host_;
    PF_ParamDef param_;
    PF_ParamDef* params_[2];
};

TEST_F(RecordParams, GradientIsReadNormalisedOrDefault)
{
    GradientRecord g, got;
    // No value: the default.
    ReadGradientParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(BytesOf(got), DefaultGradientBytes());

    InitDefaultGradient(&g);
    g.count = 3;
    g.position[1] = 2.0f;  // clamped to 1, then moved below the last stop
    g.position[2] = 1.0f;
    g.red[0] = 0.25f;
    SetValue(g);
    ReadGradientParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(got.count, 3u);
    EXPECT_EQ(got.red[0], 0.25f);
    // The step 1/4096 is a power of two, so 4095/4096 is exact in float and can be compared with
    // plain equality.
    EXPECT_EQ(got.position[1], 1.0f - 1.0f / 4096.0f);
    ExpectBalanced();

    // A value that does not lock: the default.
    host_.handles().FailLock(1);
    // The parameter still holds the three-stop gradient, and so does the output from the last
    // read, so default bytes show the output was rewritten.
    ReadGradientParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(BytesOf(got), DefaultGradientBytes());
    ExpectBalanced();
}

TEST_F(RecordParams, MixIsReadNormalisedOrDefault)
{
    MixRecord m, got;
    ReadMixParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(BytesOf(got), DefaultMixBytes());

    InitDefaultMix(&m);
    // The default has 1 here, so reading 0 back proves the stored value was used.
    m.weight[0] = 0;
    m.weight[2] = 5000;
    m.count = 2;
    SetValue(m);
    ReadMixParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(got.count, 16u);
    EXPECT_EQ(got.weight[0], 0.0f);
    EXPECT_EQ(got.weight[2], 1000.0f);
    ExpectBalanced();

    // A handle shorter than the record is not read.
    PF_Handle small = host_.handles().New(8);
    // Eight bytes cannot hold the 80-byte record, so the size must be checked before copying, or
    // the read would run past the handle's memory.
    param_.u.arb_d.value = small;
    ReadMixParam(&host_.in_data(), params_, 1, &got);
    EXPECT_EQ(BytesOf(got), DefaultMixBytes());
    ExpectBalanced();
}

}  // namespace
