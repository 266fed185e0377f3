// "AEGP Effect Suite" 4: the effects on a layer (the one instance of this host)
// and the effect references handed out for it.
#include "headless/layer_stream_refs.h"

namespace headless {

namespace {

// The layer behind a handle and whether the effect instance sits on it.
bool EffectLayerQuery(StreamService* s, AEGP_LayerH layer_h, bool* carries_effect)
{
    const EffectPlace p = PlaceOf(s);
    if (!p.ps) return false;
    std::lock_guard<std::mutex> lock(p.ps->mutex);
    Layer* layer = FromHandle(p.ps, layer_h);
    if (!layer) return false;
    *carries_effect = layer == p.layer;
    return true;
}

A_Err GetLayerNumEffects(AEGP_LayerH layer, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetLayerNumEffects");
    bool carries = false;
    if (!count || !EffectLayerQuery(s, layer, &carries)) return kErrGeneric;
    *count = carries ? 1 : 0;  // the one effect instance of this host
    return A_Err(PF_Err_NONE);
}

A_Err GetLayerEffectByIndex(AEGP_PluginID plugin_id, AEGP_LayerH layer, A_long index, AEGP_EffectRefH* effectPH)
{
    SERVICE_OR_FAIL_ID("AEGP_GetLayerEffectByIndex", plugin_id);
    if (effectPH) *effectPH = nullptr;
    bool carries = false;
    if (!effectPH || !EffectLayerQuery(s, layer, &carries) || !carries || index != 0) return kErrGeneric;
    *effectPH = s->give_null_refs ? nullptr : s->NewEffect();
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectFlags(AEGP_EffectRefH effect, A_long* flags)
{
    SERVICE_OR_FAIL("AEGP_GetEffectFlags");
    if (!s->IsLiveEffect(effect) || !flags) return kErrGeneric;
    *flags = 1;  // active
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectParamUnionByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                 PF_ParamType* type, PF_ParamDefUnion* u)
{
    SERVICE_OR_FAIL_ID("AEGP_GetEffectParamUnionByIndex", plugin_id);
    const ParamStream* p = s->params->param(index);
    if (!s->IsLiveEffect(effect) || !p) return kErrGeneric;
    if (type) *type = p->def.param_type;
    if (u) *u = p->def.u;
    return A_Err(PF_Err_NONE);
}

A_Err DisposeEffect(AEGP_EffectRefH effect)
{
    SERVICE_OR_FAIL("AEGP_DisposeEffect");
    return s->DisposeEffect(effect);
}

const AEGP_EffectSuite4 kEffectSuite = {GetLayerNumEffects, GetLayerEffectByIndex, GetEffectFlags,
                                        GetEffectParamUnionByIndex, DisposeEffect};

}  // namespace

const AEGP_EffectSuite4* EffectSuiteTable() { return &kEffectSuite; }

}  // namespace headless
