// How the frame is lit and composited: the LIGHTING and COMPOSITE terms, the
// depth sort, and the composition's lights gathered as shading lights (with
// the self-shadowing ones among them).
//
// Sections:
//   1. Lighting terms and depth sort
//   2. One composition light as a shading light
//   3. Gathering the composition's lights
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_suites.h"
#include "platform/aegp_types.h"
#include "scene/camera.h"
#include "scene/look_block.h"
#include "scene/shading_light.h"

struct FrameState;

// --- 1. Lighting terms and depth sort ----------------------------------------------------------

// The LIGHTING and COMPOSITE values as read (percent).
struct LightingValues {
    double ambient;
    double diffuse;
    double directionality;
    double light_scatter;
    double volume_shadow;
    int32_t background;  // popup value
};

// ambient and diffuse as fractions (≥ 0), directionality, light scatter and
// shadow strength as fractions in 0..1, the scatter term (0.45 × scatter) and
// the background (2 or 3 as read, anything else 1 "Input Layer").
void FillLightingTerms(const LightingValues& values, FrameState* frame);

// Self-shadows are wanted when "Use Comp Lights" is on and "Volume Shadow" is above 0.
bool SelfShadowsWanted(uint8_t use_comp_lights, double volume_shadow);

// Particles are queued and sorted by depth when a present look blends Normal,
// or when two present looks (each compared with the previous present one, in
// slot order) blend differently.
uint8_t DepthSortNeeded(const LookBlock looks[kLookSlots]);

// --- 2. One composition light ------------------------------------------------------------------

// What the host gave about one light layer; the reader puts the stated
// default in place of a stream it could not read.
struct CompLightValues {
    int32_t host_light_type;      // AEGP_LightType: 0 parallel, 1 spot, 2 point, 3 ambient
    double layer_to_world[16];    // row vectors: row 3 the position, row 2 the z axis
    double intensity;             // percent; 100 when unreadable
    double colour[3];             // red, green, blue 0..1; white when unreadable
    double cone_angle;            // degrees; 90 when unreadable
    double cone_feather;          // percent; 0 when unreadable
    double shadow_diffusion;      // 0 when unreadable
    double falloff_type;          // 1 none, 2 smooth, 3 inverse square clamped; 0 when unreadable
    double falloff_radius;
    double falloff_distance;
};

// Adds one light to the frame: an ambient light adds intensity × colour to
// `comp_ambient`; a parallel, spot or point light takes the next of the 16
// places (while one is free) and, when self-shadows are wanted and fewer than
// four lights cast them, the next shadow slot. Returns true when the light
// counts as found (ambient included); other light types are skipped.
bool AddCompositionLight(const CompLightValues& values, bool shadows_wanted, FrameState* frame);

// --- 3. Gathering the composition's lights ------------------------------------------------------

// Gathers the composition's lights at the composition time, when "Use Comp
// Lights" is on and camera record 0 is valid: every light layer in index order
// (skipping a layer on any host error, one whose video is off or that is
// outside its in and out points) until 16 are held. Then shading_on is set
// when any light was found, and shadows_on when shading is on, self-shadows are
// wanted, a light casts them and the frame has a draw list. A suite the host
// refuses switches lights and shadows off for the frame; nothing is thrown.
void GatherShadingLights(SuiteHolder& suites, PF_ProgPtr effect_ref, AEGP_PluginID plugin_id,
                         const A_Time& comp_time, uint8_t use_comp_lights, bool shadows_wanted,
                         const CameraRecord& record0, FrameState* frame);
