// Loads an example scene (examples/<name>) into a headless host that has the
// effect loaded and set up, as the scene tests of the examples need.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "headless/scene_host.h"

inline void LoadExampleScene(headless::Host& host, const char* scene)
{
    std::string err;
    ASSERT_TRUE(host.Load(&err)) << err;
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    headless::SceneSummary summary;
    ASSERT_TRUE(headless::LoadScene(host, std::string(ONDRAVELL_SOURCE_DIR) + "/examples/" + scene, &summary, &err))
        << err;
}
