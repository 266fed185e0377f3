// A drawing in progress on the headless host's drawing service, and the
// drawing kit's target for it, for tests that call the kit directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/host.h"
#include "ui/draw_kit.h"

class DrawFixture : public ::testing::Test {
protected:
    headless::Host host;
    DrawTarget target{};

    void SetUp() override { Begin({0, 0, 64, 48}); }

    void Begin(const PF_Rect& area)
    {
        headless::DrawingService& d = host.drawing();
        d.Begin(area, {0, 0, 0, 1});
        target = {d.surface_suite(), d.supplier_suite(), d.path_suite(), d.surface_ref(), d.supplier_ref()};
    }

    const std::vector<headless::DrawCall>& calls() { return host.drawing().calls(); }

    // Each surface call as its one-line description.
    std::vector<std::string> Described()
    {
        std::vector<std::string> out;
        for (const headless::DrawCall& c : calls()) out.push_back(headless::DescribeDrawCall(c));
        return out;
    }

    // Every object the kit made was released.
    void ExpectAllReleased()
    {
        EXPECT_EQ(host.drawing().LiveObjects(), 0);
        EXPECT_TRUE(host.ledger().Balanced()) << host.ledger().Report();
    }

    DRAWBOT_FontRef NewFont(float size)
    {
        DRAWBOT_FontRef font = nullptr;
        target.supplier_suite->NewDefaultFont(target.supplier, size, &font);
        return font;
    }
};

inline void ExpectColour(const DRAWBOT_ColorRGBA& actual, const DRAWBOT_ColorRGBA& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}
