/*
 * Finds the usable lights in the effect's composition and reads them into light records.
 * ListCompLights collects layer handles; ReadLightLayer takes one such handle and a composition
 * time, rejects lights that are switched off or outside their span, gathers the rest into
 * LightLayerValues and leaves the final record to MakeLightRecord. Both accept the same three
 * light types. They differ on failure: listing turns any exception into a count of 0, while
 * reading lets a refused suite's exception reach the caller.
 */
#include "scene/comp_lights.h"

#include "host/effect_globals.h"
#include "host/suites.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "scene/emitter_steps.h"

namespace {

// The caller must rule out a zero scale first.
double SecondsOf(const A_Time& t) { return double(t.value) / double(t.scale); }

// The value of a light stream at the time, disposed of before returning.
bool ReadLightStream(const AEGP_StreamSuite10* streams, AEGP_LayerH light, AEGP_LayerStream which,
                     const A_Time& comp_time, AEGP_StreamVal2* out)
{
    AEGP_StreamRefH stream = nullptr;
    if (streams->AEGP_GetNewLayerStream(AegpPluginId, light, which, &stream) != 0 || !stream) return false;
    AEGP_StreamValue2 value{};
    const bool ok =
        streams->AEGP_GetNewStreamValue(AegpPluginId, stream, AEGP_LTimeMode_CompTime, &comp_time, 0, &value) == 0;
    // A value exists to dispose of only after a successful read, whereas the stream reference is
    // released either way.
    if (ok) {
        *out = value.val;
        streams->AEGP_DisposeStreamValue(&value);
    }
    streams->AEGP_DisposeStream(stream);
    return ok;
}

}  // namespace

A_long ListCompLights(PF_InData* in_data, SuiteHolder& suites, AEGP_LayerH* layers, A_long capacity)
{
    if (!in_data || !layers || capacity <= 0) return 0;
    try {
        const auto* pf =
            PFInterfaceSuite(suites);
        const auto* layer_suite = LayerSuite(suites);
        const auto* light_suite = AcquireSuite<AEGP_LightSuite2>(suites, kAEGPLightSuite, kAEGPLightSuiteVersion2);

        AEGP_LayerH effect_layer = nullptr;
        if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &effect_layer) != 0 || !effect_layer) return 0;
        AEGP_CompH comp = nullptr;
        if (layer_suite->AEGP_GetLayerParentComp(effect_layer, &comp) != 0 || !comp) return 0;
        A_long layer_count = 0;
        if (layer_suite->AEGP_GetCompNumLayers(comp, &layer_count) != 0) return 0;

        // Handles are packed in layer order: lights at indices 2 and 7 fill layers[0] and
        // layers[1], and 2 is returned. Lights beyond capacity are dropped.
        A_long appended = 0;
        for (A_long i = 0; i < layer_count && appended < capacity; ++i) {
            AEGP_LayerH layer = nullptr;
            // From here on a failure skips just this layer; the failures before the loop end the
            // listing with 0.
            if (layer_suite->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer) continue;
            AEGP_ObjectType type = AEGP_ObjectType_NONE;
            if (layer_suite->AEGP_GetLayerObjectType(layer, &type) != 0 || type != AEGP_ObjectType_LIGHT) continue;
            AEGP_LightType light_type = AEGP_LightType_NONE;
            if (light_suite->AEGP_GetLightType(layer, &light_type) != 0) continue;
            if (light_type != AEGP_LightType_PARALLEL && light_type != AEGP_LightType_SPOT &&
                light_type != AEGP_LightType_POINT) {
                continue;
            }
            layers[appended++] = layer;
        }
        return appended;
    } catch (...) {
        // Some handles may already have been written to layers; the returned count of 0 tells the
        // caller to use none of them.
        return 0;
    }
}

bool ReadLightLayer(SuiteHolder& suites, AEGP_LayerH light, A_Time comp_time, LightRecord* out)
{
    const auto* layer_suite = LayerSuite(suites);
    const auto* light_suite = AcquireSuite<AEGP_LightSuite2>(suites, kAEGPLightSuite, kAEGPLightSuiteVersion2);
    const auto* streams = StreamSuite(suites);

    AEGP_LayerFlags flags = 0;
    if (layer_suite->AEGP_GetLayerFlags(light, &flags) != 0 || !(flags & AEGP_LayerFlag_VIDEO_ACTIVE)) return false;

    // A light whose span cannot be read counts as present.
    A_Time in_point{0, 0}, duration{0, 0};
    // The scale tests guard the divisions in SecondsOf. If one fails, the span check is skipped
    // and the light is kept.
    if (layer_suite->AEGP_GetLayerInPoint(light, AEGP_LTimeMode_CompTime, &in_point) == 0 &&
        layer_suite->AEGP_GetLayerDuration(light, AEGP_LTimeMode_CompTime, &duration) == 0 && comp_time.scale != 0 &&
        in_point.scale != 0 && duration.scale != 0) {
        if (!LightLayerCoversTime(SecondsOf(comp_time), SecondsOf(in_point), SecondsOf(duration))) return false;
    }

    LightLayerValues v{};
    AEGP_LightType type = AEGP_LightType_NONE;
    if (light_suite->AEGP_GetLightType(light, &type) != 0) return false;
    v.host_light_type = type;
    if (type != AEGP_LightType_PARALLEL && type != AEGP_LightType_SPOT && type != AEGP_LightType_POINT) return false;

    A_Matrix4 m{};
    // The transform is required, unlike the streams below: without it the light is rejected.
    if (layer_suite->AEGP_GetLayerToWorldXform(light, &comp_time, &m) != 0) return false;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) v.layer_to_world[r * 4 + c] = m.mat[r][c];
    }

    // A stream that cannot be read leaves its has_ flag at 0 and does not reject the light, so
    // MakeLightRecord can tell a missing value from a real 0.
    AEGP_StreamVal2 val{};
    if (ReadLightStream(streams, light, AEGP_LayerStream_INTENSITY, comp_time, &val)) {
        v.has_intensity = 1;
        v.intensity = val.one_d;
    }
    if (ReadLightStream(streams, light, AEGP_LayerStream_COLOR, comp_time, &val)) {
        v.has_colour = 1;
        // Alpha goes first, so red is at index 1, not 0.
        v.colour[0] = val.color.alphaF;
        v.colour[1] = val.color.redF;
        v.colour[2] = val.color.greenF;
        v.colour[3] = val.color.blueF;
    }
    // The type test comes first, so the cone angle stream is requested for spot lights only.
    if (type == AEGP_LightType_SPOT && ReadLightStream(streams, light, AEGP_LayerStream_CONE_ANGLE, comp_time, &val)) {
        v.has_cone_angle = 1;
        v.cone_angle = val.one_d;
    }
    return MakeLightRecord(v, out);
}
