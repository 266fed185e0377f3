// The benchmarks' 1920 x 1080 shot of closed-form discs: a sphere emitter
// whose rate fills the frame with about N particles (Lifetime 1 s, rendered
// at 2 s), plain, with motion blur or with depth of field.
#pragma once

#include <memory>

#include "headless/host.h"
#include "host/entry.h"
#include "params/param_index.h"

constexpr A_long DiscShotFrame = 48;  // 2 s at 24 frames per second
enum DiscShotVariant { DiscShotPlain = 0, DiscShotMotionBlurred = 1, DiscShotDepthOfField = 2 };

constexpr A_long DiscShotWidth = 1920, DiscShotHeight = 1080;

inline std::unique_ptr<headless::Host> MakeDiscShot(double particles, int variant)
{
    auto host = std::make_unique<headless::Host>();
    host->Attach(&EffectMain, &PluginDataEntryFunction2);
    if (host->GlobalSetup() != PF_Err_NONE || host->SetupEffect() != PF_Err_NONE) return nullptr;
    auto& p = host->project();
    headless::Composition* comp = p.NewComposition("Bench", DiscShotWidth, DiscShotHeight, 24, 1, 10);
    comp->shutter_angle = variant == DiscShotMotionBlurred ? 180 : 0;
    headless::Layer* solid = p.AddSolid(comp, "Ground", DiscShotWidth, DiscShotHeight, {1, 0.0, 0.0, 0.0});
    p.AddCamera(comp, "Camera 1");
    p.effect().comp = comp;
    p.effect().layer = solid->id;
    auto& params = host->params();
    params.SetNumber(EmitterParamIndex(0, EmitterRate), particles);
    params.SetNumber(EmitterParamIndex(0, EmitterLifetime), 1.0);
    params.SetNumber(EmitterParamIndex(0, EmitterEmitsFrom), 3);  // Sphere
    params.SetNumber(EmitterParamIndex(0, EmitterSphereRadius), 500.0);
    params.SetNumber(EmitterParamIndex(0, EmitterLaunchSpeed), 40.0);
    params.SetNumber(LookParamIndex(0, LookSize), 3.0);
    params.SetNumber(Background, 2);
    params.SetNumber(MotionBlur, variant == DiscShotMotionBlurred ? 1 : 0);
    params.SetNumber(DepthOfField, variant == DiscShotDepthOfField ? 1 : 0);
    return host;
}

