// A headless host with the effect loaded, set up and its parameters declared.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"

// A plain number as a parameter value (sliders, popups, checkboxes, angles).
inline headless::ParamValue Number(double v)
{
    headless::ParamValue p;
    p.v[0] = v;
    return p;
}

class DeclaredParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.Load(&err)) << err;
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
        ASSERT_EQ(host.params().count(), 779);
    }

    const PF_ParamDef& Def(int index) { return host.params().param(index)->def; }

    headless::Host host;
};
