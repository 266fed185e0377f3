// Loads an example scene (examples/<name>) into a headless host that has the
// effect loaded and set up, as the scene tests of the examples need.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "headless/project.h"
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

// Draws the loaded scene at the host's quarter resolution (a full-size shot
// at 480 x 270), as the sanitizer build does with the full-size examples.
inline void DrawAtQuarterResolution(headless::Host& host)
{
    headless::Composition* comp = host.project().effect().comp;
    ASSERT_TRUE(comp);
    comp->downsample_x = comp->downsample_y = 4;
}
