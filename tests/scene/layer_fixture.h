// A headless project for the layer inputs and layer colliders: a 640 × 360
// composition at 30 frames a second with the effect on a solid, collider 1's
// "Layer" parameter to point at a layer, and pictures to draw into layers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../params/params_fixture.h"
#include "headless/image_io.h"
#include "headless/layer_sources.h"
#include "headless/world.h"
#include "host/entry.h"
#include "params/param_index.h"

class LayerProject : public ParamReadingTest {
protected:
    static constexpr A_long kLayerParam = ColliderParamIndex(0, ColliderLayer);

    void SetUp() override
    {
        ParamReadingTest::SetUp();
        ASSERT_EQ(host.MakeArbitraryValues(), PF_Err_NONE);
        UseHostBasicSuite();
        auto& p = host.project();
        comp = p.NewComposition("Main", 640, 360, 30, 1, 10);
        comp->shutter_angle = 0;
        own = p.AddSolid(comp, "Effect", 640, 360, {1, 0, 0, 0});
        p.effect().comp = comp;
        p.effect().layer = own->id;
        host.params().SetNumber(MotionBlur, 0);
        At(15);
        live_before = host.handles().Live();
    }
    void TearDown() override
    {
        ParamReadingTest::TearDown();
        EXPECT_EQ(host.handles().Live(), live_before);
    }

    // The host's in_data at composition frame `frame` (30 units a second, one per frame).
    void At(A_long frame) { in = CompFrame(frame); }
    // Collider 1's "Layer" names `layer` (none for null).
    void Name(const headless::Layer* layer) { ASSERT_TRUE(host.params().SetNumber(kLayerParam, layer ? layer->id : 0)); }

    // A picture of w × h whose alpha is `inside(x, y)` at pixel centres, white.
    static std::shared_ptr<headless::Picture> Draw(A_long w, A_long h, const std::function<bool(double, double)>& inside)
    {
        auto p = std::make_shared<headless::Picture>();
        p->width = w;
        p->height = h;
        p->pixels.assign(size_t(w) * size_t(h), PF_PixelFloat{0, 0, 0, 0});
        for (A_long y = 0; y < h; ++y)
            for (A_long x = 0; x < w; ++x)
                if (inside(x + 0.5, y + 0.5)) p->pixels[size_t(y) * size_t(w) + size_t(x)] = {1, 1, 1, 1};
        return p;
    }
    // A disc of radius r at (cx, cy) in a w × h picture.
    static std::shared_ptr<headless::Picture> Disc(A_long w, A_long h, double cx, double cy, double r)
    {
        return Draw(w, h, [=](double x, double y) { return std::hypot(x - cx, y - cy) < r; });
    }

    // A picture as the bytes of a PNG file (8 bits), for image sequences.
    static std::string Png(const std::shared_ptr<headless::Picture>& p)
    {
        auto w = headless::NewWorld(p->width, p->height, 8);
        for (A_long y = 0; y < p->height; ++y)
            for (A_long x = 0; x < p->width; ++x)
                headless::WritePixel(w->def, x, y, p->pixels[size_t(y) * p->width + x]);
        const std::string path =
            std::filesystem::temp_directory_path() / ("ondravell_layer_" + std::to_string(::getpid()) + ".png");
        std::string error;
        EXPECT_TRUE(headless::WritePng(path, w->def, &error)) << error;
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return bytes;
    }

    headless::Composition* comp = nullptr;
    headless::Layer* own = nullptr;
    PF_InData in{};
    int live_before = 0;
};
