// Self-shadow maps: for each light that casts self-shadows (at most four),
// the queued particles are sorted along the light and walked from the light
// outwards, each first reading the transmittance of what lies in front of it
// from a 256 x 256 opacity map in the light's projection, then splatting its
// own opacity into the map. A particle never shadows itself.
#pragma once

#include <cstdint>

#include "render/render_walk.h"
#include "scene/shading_light.h"

struct FrameState;

// The frame's values the shadow pass reads, as the frame state holds them.
struct ShadowInputs {
    const ShadingLight* lights;
    int32_t light_count;          // <= 16
    int32_t shadow_light_count;   // columns of the factor table, <= 4
    float shadow_strength;        // Volume Shadow / 100 in [0, 1]
    float half_acceleration[4][3];  // per emitter
};

// The shadow pass's values of a frame state (its lights stay in the record).
ShadowInputs ShadowInputsOf(const FrameState& frame);

// Writes every shadowing light's factor of every item into `factors`
// (row = item, `shadow_light_count` columns, column = the light's
// shadow_index). `order` holds `count` entries, `histogram` 65,537 and
// `opacity_map` 256 x 256; all three are scratch.
void BuildShadowMaps(const ShadowInputs& inputs, const DrawItem* items, int32_t count, int32_t* order,
                     int32_t* histogram, float* opacity_map, float* factors);
