// The composition window's conversions between the effect layer and the
// composition: 2-D layers through their matrix, 3-D layers through their
// matrix and the camera, each the inverse of the other, at the layer's time.
#include <gtest/gtest.h>

#include "headless/host.h"
#include "headless/project.h"
#include "headless/ui_events.h"

namespace {

class CompWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Project& p = host.project();
        comp = p.NewComposition("Main", 1920, 1080, 24, 1, 4);
        layer = p.AddSolid(comp, "Solid", 1000, 500, {1, 1, 1, 1});
        p.effect().comp = comp;
        p.effect().layer = layer->id;
    }
    headless::LayerView View(A_long time = 0)
    {
        headless::LayerView view;
        EXPECT_TRUE(headless::EffectLayerView(&host, time, 24, &view));
        return view;
    }
    // Layer point → composition, and back to the layer point.
    void RoundTrip(const headless::LayerView& view, double x, double y)
    {
        double cx = x, cy = y;
        ASSERT_TRUE(headless::LayerToCompPoint(view, &cx, &cy));
        ASSERT_TRUE(headless::CompToLayerPoint(view, &cx, &cy));
        EXPECT_NEAR(cx, x, 1e-6);
        EXPECT_NEAR(cy, y, 1e-6);
    }
    headless::Host host;
    headless::Composition* comp = nullptr;
    headless::Layer* layer = nullptr;
};

TEST_F(CompWindow, ATwoDLayerGoesThroughItsMatrix)
{
    headless::SetLayerStream(layer, AEGP_LayerStream_SCALE, 50, 50, 100);
    headless::SetLayerStream(layer, AEGP_LayerStream_ROTATION, 90);
    headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 900, 500, 0);
    const headless::LayerView view = View();
    EXPECT_FALSE(view.three_d);
    double x = 600, y = 250;  // 100 right of the anchor: half as far, turned down
    ASSERT_TRUE(headless::LayerToCompPoint(view, &x, &y));
    EXPECT_NEAR(x, 900, 1e-9);
    EXPECT_NEAR(y, 550, 1e-9);
    RoundTrip(view, 37, 410);
}

TEST_F(CompWindow, AThreeDLayerIsProjectedThroughTheCamera)
{
    layer->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 960, 540, 0);
    // The default view looks at the composition's centre from its zoom away:
    // a layer in the z = 0 plane is seen at its own size.
    double x = 700, y = 100;
    ASSERT_TRUE(headless::LayerToCompPoint(View(), &x, &y));
    EXPECT_NEAR(x, 1160, 1e-6);
    EXPECT_NEAR(y, 390, 1e-6);

    // Pushed back twice the eye's distance: a third of the size about the centre.
    const double zoom = headless::DefaultZoom(*comp);
    headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 960, 540, 2 * zoom);
    x = 800, y = 250;
    ASSERT_TRUE(headless::LayerToCompPoint(View(), &x, &y));
    EXPECT_NEAR(x, 960 + 100, 1e-6);
    EXPECT_NEAR(y, 540, 1e-6);

    // Turned and seen through a camera of its own: both ways agree.
    headless::SetLayerStream(layer, AEGP_LayerStream_ROTATE_Y, 40);
    headless::SetLayerStream(layer, AEGP_LayerStream_ROTATE_X, -15);
    headless::Layer* camera = host.project().AddCamera(comp, "Camera");
    headless::SetLayerStream(camera, AEGP_LayerStream_POSITION, 1100, 400, -1500);
    const headless::LayerView turned = View();
    EXPECT_TRUE(turned.three_d);
    RoundTrip(turned, 500, 250);
    RoundTrip(turned, 0, 0);
    RoundTrip(turned, 1000, 500);
}

TEST_F(CompWindow, APlaneBehindTheEyeHasNoPlaceInTheComposition)
{
    layer->flags |= AEGP_LayerFlag_LAYER_IS_3D;
    headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 960, 540, -2 * headless::DefaultZoom(*comp));
    const headless::LayerView view = View();
    double x = 500, y = 250;
    EXPECT_FALSE(headless::LayerToCompPoint(view, &x, &y));
    x = 960, y = 540;
    EXPECT_FALSE(headless::CompToLayerPoint(view, &x, &y));
    // Seen edge on: no ray meets the plane.
    headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 960, 540, 0);
    headless::SetLayerStream(layer, AEGP_LayerStream_ROTATE_Y, 90);
    x = 900, y = 540;
    EXPECT_FALSE(headless::CompToLayerPoint(View(), &x, &y));
}

TEST_F(CompWindow, TheLayersTimeIsTheEffectsTime)
{
    // The layer starts 1 s into the composition; its position moves 0 → 480 over 0 .. 2 s.
    layer->start_time = 1;
    headless::Stream& position = headless::SetLayerStream(layer, AEGP_LayerStream_POSITION, 0, 540, 0);
    headless::AddKeyframe(&position, 0, headless::StreamValue{{0, 540, 0, 0}});
    headless::AddKeyframe(&position, 2, headless::StreamValue{{480, 540, 0, 0}});
    double x = 500, y = 250;  // the anchor
    ASSERT_TRUE(headless::LayerToCompPoint(View(0), &x, &y));
    EXPECT_NEAR(x, 240, 1e-6);  // effect time 0 is composition time 1

    headless::ShowCompFrame(&host, 36);  // composition 1.5 s: layer 0.5 s
    EXPECT_EQ(host.in_data().current_time, 12);
    EXPECT_EQ(host.in_data().time_scale, 24u);
}

}  // namespace
