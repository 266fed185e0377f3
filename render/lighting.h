// Particle lighting: an ambient term plus, per parallel, spot and point light
// of the composition, a diffuse term shaped by distance falloff, the spot
// cone, the self-shadow factor and a view-dependent model that treats a
// particle as a small lit sphere (a textured sprite seen at an angle as a lit
// card), with a forward-scattering lobe for light shining through the
// particle towards the eye.
#pragma once

#include <cstdint>

#include "scene/camera.h"
#include "scene/shading_light.h"

struct FrameState;

// The frame's lighting terms, as the frame state holds them.
struct LightingInputs {
    float ambient;                  // Ambient / 100, >= 0
    float diffuse;                  // Diffuse / 100, >= 0
    float directionality;           // Directionality / 100 in [0, 1]
    float scatter;                  // Light Scatter / 100 in [0, 1]
    float scatter_g;                // anisotropy of the scattering lobe, 0.45 x scatter
    float ambient_light_colour[3];  // the composition's ambient lights, colour x intensity
    int32_t light_count;            // <= 16
    const ShadingLight* lights;
};

// The lighting terms of a frame state (its lights stay in the record).
LightingInputs LightingInputsOf(const FrameState& frame);

// A light factor per channel: >= 0, not clamped above.
struct LightFactor {
    float r, g, b;
};

// The light reaching a particle at world point p, seen from the camera's
// stored position. `normal` (a unit sprite normal) makes the particle a card;
// `shadow_row` holds this particle's self-shadow factor per shadowing light,
// indexed by the light's shadow_index. Either may be null.
LightFactor LightParticle(const LightingInputs& lighting, const CameraRecord& camera, const float p[3],
                          const float* normal, const float* shadow_row);

// The lit fraction of a diffuse sphere lit from the direction whose cosine
// with the direction towards the eye is c.
float SphereLitFraction(float c);
