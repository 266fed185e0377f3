// "AEGP PF Interface Suite" 1: the effect's layer, effect-to-composition time and
// the effect camera, answered from the bound project.
#include "headless/layer_stream_refs.h"

#include <algorithm>

namespace headless {

namespace {

A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH)
{
    SERVICE_OR_FAIL("AEGP_GetEffectLayer");
    if (!layerPH) return kErrGeneric;
    *layerPH = nullptr;
    const EffectPlace p = PlaceOf(s);
    if (!p.ps || !IsOwnEffect(s, effect_ref)) return kErrGeneric;
    *layerPH = ToHandle(p.layer);  // null when the effect sits on no layer
    return A_Err(PF_Err_NONE);
}

A_Err GetNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effectPH)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewEffectForEffect", plugin_id);
    if (!effectPH || !effect_ref || effect_ref != s->in_data->effect_ref) return kErrGeneric;
    *effectPH = s->give_null_refs ? nullptr : s->NewEffect();
    return A_Err(PF_Err_NONE);
}

A_Err ConvertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale, A_Time* comp_timePT)
{
    SERVICE_OR_FAIL("AEGP_ConvertEffectToCompTime");
    if (!comp_timePT) return kErrGeneric;
    const EffectPlace p = PlaceOf(s);
    if (p.ps && (!IsOwnEffect(s, effect_ref) || time_scale == 0)) return kErrGeneric;
    // Effect time is layer time: composition time less the layer's start.
    *comp_timePT = p.layer ? EffectToCompTime(*p.layer, what_time, time_scale) : A_Time{what_time, time_scale};
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectCamera(PF_ProgPtr effect_ref, const A_Time* comp_time, AEGP_LayerH* camera)
{
    SERVICE_OR_FAIL("AEGP_GetEffectCamera");
    if (camera) *camera = nullptr;
    const EffectPlace p = PlaceOf(s);
    if (!p.ps || !camera || !comp_time || !IsOwnEffect(s, effect_ref)) return kErrGeneric;
    // The topmost camera active at the time; none (null) when the composition has none.
    if (p.comp) *camera = ToHandle(const_cast<Layer*>(ActiveCamera(*p.comp, *comp_time)));
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectCameraMatrix(PF_ProgPtr effect_ref, const A_Time* comp_time, A_Matrix4* matrix, A_FpLong* dst_to_plane,
                            A_short* plane_width, A_short* plane_height)
{
    SERVICE_OR_FAIL("AEGP_GetEffectCameraMatrix");
    const EffectPlace p = PlaceOf(s);
    if (!p.ps || !comp_time || !matrix || !IsOwnEffect(s, effect_ref) || !p.comp) return kErrGeneric;
    // Without a camera layer there is no camera to read: the effect keeps its own fixed view.
    const CameraView view = EffectCamera(*p.comp, *comp_time);
    if (!view.layer) return kErrGeneric;
    *matrix = view.matrix;
    if (dst_to_plane) *dst_to_plane = view.zoom;
    if (plane_width) *plane_width = A_short(std::min<A_long>(view.plane_width, 32767));
    if (plane_height) *plane_height = A_short(std::min<A_long>(view.plane_height, 32767));
    return A_Err(PF_Err_NONE);
}

const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {GetEffectLayer, GetNewEffectForEffect, ConvertEffectToCompTime,
                                                  GetEffectCamera, GetEffectCameraMatrix};

}  // namespace

const AEGP_PFInterfaceSuite1* PFInterfaceSuiteTable() { return &kPFInterfaceSuite; }

}  // namespace headless
