// What the stream suites share (see stream_calls.h).
#include "headless/stream_calls.h"

#include <cmath>
#include <cstring>

namespace headless {

// Value over scale, in seconds: value 50 at scale 25 gives 2.0. A null time or a zero scale reads
// as 0.0 instead of dividing by zero.
double SecondsOf(const A_Time* t)
{
    return t && t->scale ? double(t->value) / double(t->scale) : 0.0;
}

AEGP_StreamType StreamTypeOf(PF_ParamType type)
{
    switch (type) {
    case PF_Param_LAYER: return AEGP_StreamType_LAYER_ID;
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP: return AEGP_StreamType_OneD;
    case PF_Param_COLOR: return AEGP_StreamType_COLOR;
    case PF_Param_POINT: return AEGP_StreamType_TwoD_SPATIAL;
    case PF_Param_POINT_3D: return AEGP_StreamType_ThreeD_SPATIAL;
    case PF_Param_ARBITRARY_DATA: return AEGP_StreamType_ARB;
    default: return AEGP_StreamType_NO_DATA;
    }
}

// A parameter value as the stream suites give it: colours as fractions.
AEGP_StreamVal2 ToStreamVal(PF_ParamType type, const ParamValue& v)
{
    AEGP_StreamVal2 out;
    // Clears the whole value first, so bytes that the chosen case does not write read as zero.
    std::memset(&out, 0, sizeof out);
    switch (StreamTypeOf(type)) {
    case AEGP_StreamType_COLOR:
        out.color = {v.v[0] / 255.0, v.v[1] / 255.0, v.v[2] / 255.0, v.v[3] / 255.0};
        break;
    case AEGP_StreamType_ThreeD_SPATIAL: out.three_d = {v.v[0], v.v[1], v.v[2]}; break;
    case AEGP_StreamType_ARB: out.arbH = v.arb; break;
    // Parameter values are held as doubles, so the layer id is rounded to the nearest whole number
    // rather than cut: 2.9999 gives 3.
    case AEGP_StreamType_LAYER_ID: out.layer_id = A_long(std::lround(v.v[0])); break;
    default: out.one_d = v.v[0]; break;
    }
    return out;
}

ParamValue FromStreamVal(PF_ParamType type, const AEGP_StreamVal2& in)
{
    ParamValue v;
    switch (StreamTypeOf(type)) {
    case AEGP_StreamType_COLOR:
        v.v[0] = in.color.alphaF * 255.0;
        v.v[1] = in.color.redF * 255.0;
        v.v[2] = in.color.greenF * 255.0;
        v.v[3] = in.color.blueF * 255.0;
        break;
    case AEGP_StreamType_ThreeD_SPATIAL:
        v.v[0] = in.three_d.x;
        v.v[1] = in.three_d.y;
        v.v[2] = in.three_d.z;
        break;
    case AEGP_StreamType_ARB: v.arb = in.arbH; break;
    case AEGP_StreamType_LAYER_ID: v.v[0] = in.layer_id; break;
    default: v.v[0] = in.one_d; break;
    }
    return v;
}

EffectPlace PlaceOf(StreamService* s)
{
    EffectPlace p;
    if (!s->project || !s->project->project) return p;
    p.ps = s->project;
    Project& project = *p.ps->project;
    // The composition counts only while the project still contains it; otherwise comp stays null,
    // and the layer with it.
    if (project.effect().comp && project.Contains(project.effect().comp)) p.comp = project.effect().comp;
    p.layer = p.comp ? project.EffectLayer() : nullptr;
    return p;
}

// A null reference does not match, even when the host's own effect_ref is null too.
bool IsOwnEffect(StreamService* s, PF_ProgPtr effect_ref)
{
    return effect_ref && effect_ref == s->in_data->effect_ref;
}

// With the layer starting at 2 s, composition time 5 s is effect time 3 s; layer time 5 s stays 5
// s.
double EffectSeconds(StreamService* s, AEGP_LTimeMode mode, const A_Time* t)
{
    const EffectPlace p = PlaceOf(s);
    const double shift = mode == AEGP_LTimeMode_CompTime && p.layer ? p.layer->start_time : 0.0;
    return SecondsOf(t) - shift;
}

}  // namespace headless
