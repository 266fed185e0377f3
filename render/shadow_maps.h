// Self-shadow maps: for each light that casts self-shadows (at most four),
// the queued particles are sorted along the light and walked from the light
// outwards, each first reading the transmittance of what lies in front of it
// from a 256 x 256 opacity map in the light's projection, then splatting its
// own opacity into the map. A particle never shadows itself.
#pragma once

#include <cstdint>

#include "render/render_walk.h"
#include "scene/shading_light.h"

// The frame's values the shadow pass reads: filled from the frame state by
// the caller (ShadowInputsOf).
struct ShadowInputs {
    const ShadingLight* lights;
    int32_t light_count;          // <= 16
    int32_t shadow_light_count;   // columns of the factor table, <= 4
    float shadow_strength;        // Volume Shadow / 100 in [0, 1]
    float half_acceleration[4][3];  // per emitter
};

template <class Frame>
ShadowInputs ShadowInputsOf(const Frame& frame)
{
    ShadowInputs in{};
    in.lights = frame.shading_lights;
    in.light_count = frame.shading_light_count;
    in.shadow_light_count = frame.shadow_light_count;
    in.shadow_strength = frame.shadow_strength;
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k) in.half_acceleration[e][k] = frame.emitters[e].half_acceleration[k];
    return in;
}

// Writes every shadowing light's factor of every item into `factors`
// (row = item, `shadow_light_count` columns, column = the light's
// shadow_index). `order` holds `count` entries, `histogram` 65,537 and
// `opacity_map` 256 x 256; all three are scratch. Each item's `spare` holds
// its key along the last light handled.
void BuildShadowMaps(const ShadowInputs& inputs, DrawItem* items, int32_t count, int32_t* order, int32_t* histogram,
                     float* opacity_map, float* factors);
