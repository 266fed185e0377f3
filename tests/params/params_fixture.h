// A headless host with the effect loaded, set up and its parameters declared,
// and the fixture the parameter-reading tests share on top of it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headless/host.h"
#include "host/effect_globals.h"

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

// The effect's process-wide plug-in id, and its saved basic suite when one is
// given, set for as long as this lives; the values it found come back at its end.
class ScopedEffectGlobals {
public:
    explicit ScopedEffectGlobals(AEGP_PluginID id, SPBasicSuite* basic = nullptr)
        : saved_id_(AegpPluginId), saved_basic_(SavedBasicSuite)
    {
        AegpPluginId = id;
        if (basic) SavedBasicSuite = basic;
    }
    ~ScopedEffectGlobals()
    {
        AegpPluginId = saved_id_;
        SavedBasicSuite = saved_basic_;
    }
    ScopedEffectGlobals(const ScopedEffectGlobals&) = delete;
    ScopedEffectGlobals& operator=(const ScopedEffectGlobals&) = delete;

private:
    AEGP_PluginID saved_id_;
    SPBasicSuite* saved_basic_;
};

// The fixture of the tests that read the effect's parameters through the host:
// the declared parameters, a plug-in id for the stream suites set for the test
// and restored after it, the frame time, and the host's balance checked at
// tear-down (every parameter checked in, every stream disposed of, every suite
// released).
class ParamReadingTest : public DeclaredParams {
protected:
    static constexpr AEGP_PluginID kPluginId = 1000;

    void SetUp() override
    {
        DeclaredParams::SetUp();
        globals_.emplace(kPluginId);
    }
    void TearDown() override { ExpectBalanced(); }

    void ExpectBalanced()
    {
        EXPECT_EQ(host.params().OutstandingCheckouts(), 0);
        EXPECT_TRUE(host.streams().AllDisposed());
        EXPECT_TRUE(host.suites().Balanced());
    }

    // Also makes the host's basic suite the effect's saved one, as GLOBAL_SETUP
    // leaves it, for code that acquires suites without in_data.
    void UseHostBasicSuite() { globals_.emplace(kPluginId, host.in_data().pica_basicP); }

    // in_data at host time `time`: 30 units a second, one unit a frame.
    void AtTime(A_long time)
    {
        host.in_data().time_scale = 30;
        host.in_data().time_step = 1;
        host.in_data().current_time = time;
    }
    // in_data at frame `frame` of the composition the effect is on.
    PF_InData CompFrame(A_long frame) { return host.render().FrameInData(host.in_data(), frame); }

    PF_InData* in() { return &host.in_data(); }

private:
    std::optional<ScopedEffectGlobals> globals_;
};
