// Lighting terms, depth sort and the composition's shading lights (see shading_lights.h).
#include "scene/shading_lights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/suites.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "scene/angles.h"
#include "scene/camera_samples.h"
#include "scene/frame_state.h"

// --- Lighting terms and depth sort ------------------------------------------------------------

void FillLightingTerms(const LightingValues& v, FrameState* frame)
{
    // Percentages become factors here. Ambient and diffuse have only a lower bound, so 250 gives
    // 2.5, while directionality, scatter and shadow strength are held to 0..1.
    frame->ambient = float(std::max(v.ambient / 100.0, 0.0));
    frame->diffuse = float(std::max(v.diffuse / 100.0, 0.0));
    frame->directionality = float(std::clamp(v.directionality / 100.0, 0.0, 1.0));
    frame->light_scatter = float(std::clamp(v.light_scatter / 100.0, 0.0, 1.0));
    // Built from the clamped factor, so it stays within 0..0.45; a light scatter of 50 gives
    // 0.225.
    frame->scatter_term = frame->light_scatter * 0.45f;
    frame->shadow_strength = float(std::clamp(v.volume_shadow / 100.0, 0.0, 1.0));
    // Only 2 and 3 pass through; every other value, including ones out of range, becomes 1.
    frame->background = (v.background == 2 || v.background == 3) ? v.background : 1;
}

bool SelfShadowsWanted(uint8_t use_comp_lights, double volume_shadow)
{
    // Tests the raw percentage, which agrees with the clamped shadow_strength: zero or less means
    // no shadows in both places.
    return use_comp_lights && volume_shadow > 0.0;
}

// Decides whether draw order can matter. One present slot with normal blending is enough, and so
// are two present slots with different modes; slots that all share one other mode need no sort.
// Slots without a texture are passed over and do not break the comparison between their
// neighbours.
uint8_t DepthSortNeeded(const LookBlock looks[kLookSlots])
{
    // Zero stands for "no present slot seen yet", so the first present slot is never compared with
    // anything.
    int32_t previous = 0;
    for (int32_t i = 0; i < kLookSlots; ++i) {
        if (!looks[i].texture.present) continue;
        const int32_t blend = looks[i].blend_mode;
        if (blend == LookBlendNormal) return 1;
        if (previous != 0 && blend != previous) return 1;
        previous = blend;
    }
    return 0;
}

// --- One composition light --------------------------------------------------------------------

bool AddCompositionLight(const CompLightValues& v, bool shadows_wanted, FrameState* frame)
{
    // Not clamped: an intensity above 100 brightens the colour and a negative one makes its
    // contribution negative.
    const double scale = v.intensity / 100.0;
    if (v.host_light_type == AEGP_LightType_AMBIENT) {
        // Adds to the running sum and takes no entry in lights. Neither this function nor
        // GatherShadingLights clears comp_ambient, so it has to be zero before the first light of
        // a frame.
        for (int k = 0; k < 3; ++k) frame->comp_ambient[k] += float(scale * v.colour[k]);
        return true;
    }
    int32_t type = 0;
    switch (v.host_light_type) {
        case AEGP_LightType_PARALLEL: type = ShadingLight_Parallel; break;
        case AEGP_LightType_SPOT: type = ShadingLight_Spot; break;
        case AEGP_LightType_POINT: type = ShadingLight_Point; break;
        default: return false;
    }
    // Guards the array write at the end. Returning here, before anything is changed, leaves the
    // frame as it was.
    if (frame->light_count < 0 || frame->light_count >= ShadingLightsMax) return false;

    ShadingLight light{};
    light.type = type;
    // The matrix is flattened row by row with the translation in its fourth row, hence elements 12
    // to 14; the direction comes from the third row, elements 8 to 10.
    for (int k = 0; k < 3; ++k) light.position[k] = float(v.layer_to_world[12 + k]);
    const float axis[3] = {float(v.layer_to_world[8]), float(v.layer_to_world[9]), float(v.layer_to_world[10])};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length > 0.0f) {
        for (int k = 0; k < 3; ++k) light.direction[k] = axis[k] / length;
    } else {
        light.direction[2] = 1.0f;
    }
    for (int k = 0; k < 3; ++k) light.colour[k] = float(v.colour[k] * scale);
    light.cone_inner_cos = 1.0f;
    light.cone_outer_cos = -1.0f;
    if (type == ShadingLight_Spot) {
        // The cone angle is the full opening in degrees. For 90 with a feather of 50, half is 45
        // degrees, the outer cosine 0.707 and the inner one cos(22.5 degrees) = 0.924. Since
        // cosine falls over [0, pi], the inner value is never below the outer; without feather
        // they are equal.
        const double half = std::clamp(v.cone_angle * 0.5 * kDegreesToRadians, 0.0, std::numbers::pi);
        const double feather = std::clamp(v.cone_feather / 100.0, 0.0, 1.0);
        light.cone_outer_cos = float(std::cos(half));
        light.cone_inner_cos = float(std::cos((1.0 - feather) * half));
    }

    light.falloff = LightFalloff_None;
    // The host's values 2 and 3 equal the enum's, so the cast is enough. For anything else radius
    // and distance keep their zeros.
    if (v.falloff_type == 2.0 || v.falloff_type == 3.0) {
        light.falloff = int32_t(v.falloff_type);
        light.falloff_radius = float(std::max(v.falloff_radius, 0.0));
        light.falloff_distance = float(std::max(v.falloff_distance, 0.0));
    }

    light.shadow_index = -1;
    light.shadow_map_kind = ShadowMap_Perspective;
    // The first four lights stored get the shadow columns, in the order they arrive. Later ones
    // still shade the particles but keep index -1.
    if (shadows_wanted && frame->shadow_light_count >= 0 && frame->shadow_light_count < ShadowLightsMax) {
        light.shadow_spread = v.shadow_diffusion > 0.0 ? float(v.shadow_diffusion) : 0.0f;
        if (type == ShadingLight_Spot) {
            // In double precision: near 0.9999 the square loses most of its digits in float.
            const double c = std::clamp(double(light.cone_outer_cos), 0.02, 0.9999);
            light.shadow_map_kind = ShadowMap_Perspective;
            // Tangent from cosine: a 90 degree cone has c = 0.707, tangent 1 and result 1.08. The
            // lower clamp of 0.02 keeps the divisor positive for cones of 180 degrees and wider,
            // limiting the result to about 54.
            light.shadow_tan = float(std::sqrt(1.0 - c * c) / c * 1.08);
        } else {
            light.shadow_map_kind = type == ShadingLight_Point ? ShadowMap_Octahedral : ShadowMap_Orthographic;
        }
        light.shadow_index = frame->shadow_light_count++;
    }
    frame->lights[frame->light_count++] = light;
    return true;
}

// --- Gathering --------------------------------------------------------------------------------

namespace {

// Needs a non-zero scale; ReadCompLight checks all three times before calling it.
double Seconds(const A_Time& t) { return double(t.value) / double(t.scale); }

// Reads one light layer; false to skip it.
bool ReadCompLight(const AEGP_LayerSuite14& layers, const AEGP_LightSuite2& lights, const AEGP_StreamSuite10& streams,
                   AEGP_PluginID plugin_id, AEGP_LayerH layer, const A_Time& comp_time, CompLightValues* v)
{
    AEGP_ObjectType object = AEGP_ObjectType_NONE;
    if (layers.AEGP_GetLayerObjectType(layer, &object) != 0 || object != AEGP_ObjectType_LIGHT) return false;
    AEGP_LayerFlags flags = 0;
    if (layers.AEGP_GetLayerFlags(layer, &flags) != 0 || !(flags & AEGP_LayerFlag_VIDEO_ACTIVE)) return false;
    A_Time in_point{0, 0}, duration{0, 0};
    if (layers.AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in_point) != 0) return false;
    if (layers.AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration) != 0) return false;
    // The span is half-open: a light starting at 2 s and lasting 3 s is lit at 2 s but not at 5 s.
    // If a scale is zero the test is skipped and the light stays in.
    if (in_point.scale != 0 && duration.scale != 0 && comp_time.scale != 0) {
        const double t = Seconds(comp_time), start = Seconds(in_point);
        if (t < start || t >= start + Seconds(duration)) return false;
    }

    *v = CompLightValues{};
    // A stream that cannot be read yields its fallback instead of dropping the light, unlike a
    // failed type or matrix query.
    auto read = [&](A_long stream, double fallback) {
        AEGP_StreamVal2 value{};
        return ReadLayerStreamValue(streams, plugin_id, layer, stream, comp_time, &value) ? value.one_d : fallback;
    };
    v->intensity = read(AEGP_LayerStream_INTENSITY, 100.0);
    AEGP_StreamVal2 colour{};
    if (ReadLayerStreamValue(streams, plugin_id, layer, AEGP_LayerStream_COLOR, comp_time, &colour)) {
        v->colour[0] = colour.color.redF;
        v->colour[1] = colour.color.greenF;
        v->colour[2] = colour.color.blueF;
    } else {
        v->colour[0] = v->colour[1] = v->colour[2] = 1.0;
    }
    AEGP_LightType type = AEGP_LightType_NONE;
    if (lights.AEGP_GetLightType(layer, &type) != 0) return false;
    v->host_light_type = type;
    // Ambient lights need only intensity and colour, so they leave before the matrix is asked for.
    if (type == AEGP_LightType_AMBIENT) return true;
    if (type != AEGP_LightType_PARALLEL && type != AEGP_LightType_SPOT && type != AEGP_LightType_POINT) return false;

    A_Matrix4 m{};
    if (layers.AEGP_GetLayerToWorldXform(layer, &comp_time, &m) != 0) return false;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) v->layer_to_world[r * 4 + c] = m.mat[r][c];
    }
    if (type == AEGP_LightType_SPOT) {
        v->cone_angle = read(AEGP_LayerStream_CONE_ANGLE, 90.0);
        v->cone_feather = read(AEGP_LayerStream_CONE_FEATHER, 0.0);
    }
    v->falloff_type = read(AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 0.0);
    if (v->falloff_type == 2.0 || v->falloff_type == 3.0) {
        v->falloff_radius = read(AEGP_LayerStream_LIGHT_FALLOFF_RADIUS, 0.0);
        v->falloff_distance = read(AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, 0.0);
    }
    v->shadow_diffusion = read(AEGP_LayerStream_SHADOW_DIFFUSION, 0.0);
    return true;
}

// Resets switches and counts only; old entries in lights remain but are out of reach of
// light_count, and comp_ambient is not touched.
void SwitchLightsOff(FrameState* frame)
{
    frame->shading_on = 0;
    frame->light_count = 0;
    frame->shadows_on = 0;
    frame->shadow_light_count = 0;
}

}  // namespace

void GatherShadingLights(SuiteHolder& suites, PF_ProgPtr effect_ref, AEGP_PluginID plugin_id,
                         const A_Time& comp_time, uint8_t use_comp_lights, bool shadows_wanted,
                         const CameraRecord& record0, FrameState* frame)
{
    // Done first, so every early exit below leaves lighting off.
    SwitchLightsOff(frame);
    if (!use_comp_lights || !record0.valid) return;
    bool found = false;
    try {
        const auto* pf =
            PFInterfaceSuite(suites);
        const auto* layers = LayerSuite(suites);
        AEGP_LayerH own = nullptr;
        AEGP_CompH comp = nullptr;
        A_long count = 0;
        if (pf->AEGP_GetEffectLayer(effect_ref, &own) == 0 && own &&
            layers->AEGP_GetLayerParentComp(own, &comp) == 0 && comp &&
            layers->AEGP_GetCompNumLayers(comp, &count) == 0) {
            const auto* lights = AcquireSuite<AEGP_LightSuite2>(suites, kAEGPLightSuite, kAEGPLightSuiteVersion2);
            const auto* streams =
                StreamSuite(suites);
            // Stops once 16 lights are stored; layers after that, ambient ones included, are not
            // read.
            for (A_long i = 0; i < count && frame->light_count < ShadingLightsMax; ++i) {
                AEGP_LayerH layer = nullptr;
                if (layers->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer) continue;
                CompLightValues values;
                if (!ReadCompLight(*layers, *lights, *streams, plugin_id, layer, comp_time, &values)) continue;
                // An ambient light counts too, so shading can be on with light_count at 0.
                if (AddCompositionLight(values, shadows_wanted, frame)) found = true;
            }
        }
    } catch (PF_Err) {
        // An error thrown midway drops the lights gathered so far, so the frame never shades with
        // a partial set.
        SwitchLightsOff(frame);
        return;
    }
    frame->shading_on = found ? 1 : 0;
    // Reads the draw list's handle and capacity, so both must be set in the frame before this
    // function is called.
    frame->shadows_on = (found && shadows_wanted && frame->shadow_light_count >= 1 && frame->draw_list_handle &&
                         frame->draw_list_capacity >= 1)
                            ? 1
                            : 0;
}
