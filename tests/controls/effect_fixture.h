// A headless host with the effect loaded and its instance set up, values set
// as a user would, and the parameter array the host passes with a command.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/host.h"

class EffectInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
        ASSERT_EQ(host.params().count(), 779);
    }

    void Set(A_long index, double value) { ASSERT_TRUE(host.params().SetNumber(index, value)) << index; }
    template <class Record>
    void SetRecord(A_long index, const Record& record)
    {
        ASSERT_TRUE(host.params().SetArbitrary(index, &record, sizeof record)) << index;
    }

    // Every parameter's value at time 0, as the host passes them with a command.
    PF_ParamDef** Params()
    {
        host.params().BuildParamArray(0, host.in_data().time_scale, &defs_, &ptrs_);
        return ptrs_.data();
    }

    headless::Host host;

private:
    std::vector<PF_ParamDef> defs_;
    std::vector<PF_ParamDef*> ptrs_;
};
