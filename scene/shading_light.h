// A composition light as the renderer shades particles with it: prepared once
// per frame from a light layer (parallel, spot or point; ambient lights are
// summed into the frame's ambient colour instead), up to 16 per frame.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ShadingLightsMax = 16;
// The most lights that cast self-shadows in one frame.
constexpr int ShadowLightsMax = 4;

enum ShadingLightType : int32_t {
    ShadingLight_Parallel = 1,
    ShadingLight_Spot = 2,
    ShadingLight_Point = 3,
};

enum ShadingLightFalloff : int32_t {
    LightFalloff_None = 1,
    LightFalloff_Smooth = 2,
    LightFalloff_InverseSquareClamped = 3,
};

// How a shadowing light's opacity map is projected.
enum ShadowMapKind : int32_t {
    ShadowMap_Perspective = 0,   // spot lights
    ShadowMap_Octahedral = 1,    // point lights
    ShadowMap_Orthographic = 2,  // parallel lights
};

// One light of the frame, fields in the order the frame state stores them.
struct ShadingLight {
    int32_t type;            // ShadingLightType
    float position[3];       // translation of the light layer's layer-to-world matrix
    float direction[3];      // unit; the matrix's third row normalised, (0, 0, 1) without length
    float colour[3];         // the light's colour times intensity / 100
    float cone_inner_cos;    // spot: cos((1 - feather) x half cone); 1 for the other types
    float cone_outer_cos;    // spot: cos(half cone, clamped to [0, pi]); -1 for the other types
    int32_t falloff;         // ShadingLightFalloff
    float falloff_radius;    // >= 0
    float falloff_distance;  // >= 0
    int32_t shadow_index;    // -1: casts no self-shadow; else 0..3, its column in the shadow factors
    int32_t shadow_map_kind; // ShadowMapKind
    float shadow_spread;     // shadow diffusion, >= 0, world units added to every splat radius
    float shadow_tan;        // spot: tan(half cone) x 1.08, cone cosine clamped to [0.02, 0.9999]; else 0
};
static_assert(sizeof(ShadingLight) == 76);
static_assert(offsetof(ShadingLight, position) == 4);
static_assert(offsetof(ShadingLight, colour) == 28);
static_assert(offsetof(ShadingLight, falloff) == 48);
static_assert(offsetof(ShadingLight, shadow_index) == 60);
static_assert(offsetof(ShadingLight, shadow_tan) == 72);
