// "AEGP Keyframe Suite" 5: keyframes of the effect's parameter streams and of
// the layers' own streams.
#include "headless/layer_stream_refs.h"

namespace headless {

namespace {

// The count tells two empty cases apart: 0 is a stream without keyframes, -1 a parameter that
// cannot vary over time. A layer stream that has no Stream object behind it also counts 0.
A_Err GetStreamNumKFs(AEGP_StreamRefH stream, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetStreamNumKFs");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !count) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *count = c.stream ? A_long(c.stream->keys.size()) : 0;
        return A_Err(PF_Err_NONE);
    }
    // A reference with a negative param has no parameter behind it. It counts as having no
    // keyframes here, while the functions that need an actual key refuse it.
    if (r->param < 0) {
        *count = 0;
        return A_Err(PF_Err_NONE);
    }
    *count = s->params->CanVaryOverTime(r->param) ? A_long(s->params->param(r->param)->keys.size()) : -1;
    return A_Err(PF_Err_NONE);
}

// The two kinds of stream store time differently, so the conversion runs in opposite directions:
// layer keys hold composition seconds and are shifted for layer time, parameter keys hold the
// effect's own time as value and scale and are converted for composition time.
A_Err GetKeyframeTime(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, AEGP_LTimeMode mode, A_Time* time)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeTime");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !time) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        double t = c.stream->keys[size_t(key)].time;
        // A key at 5 s in the composition, on a layer that starts at 2 s, is reported at 3 s in
        // layer time.
        if (mode == AEGP_LTimeMode_LayerTime) t -= c.layer->start_time;
        *time = SecondsToTime(t, c.comp->time_scale);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    *time = A_Time{p->keys[key].time, p->keys[key].scale};
    const EffectPlace place = PlaceOf(s);
    // Without a layer to place the effect on there is nothing to convert by, and the stored time
    // is returned as it is.
    if (mode == AEGP_LTimeMode_CompTime && place.layer) {
        *time = EffectToCompTime(*place.layer, time->value, time->scale);
    }
    return A_Err(PF_Err_NONE);
}

// The new key takes the value the stream already has at that time, evaluated before the key is
// added, so the caller can insert first and set the value afterwards. A zero scale is refused
// because the time is a quotient of value and scale.
A_Err InsertKeyframe(AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* time, AEGP_KeyframeIndex* key)
{
    SERVICE_OR_FAIL("AEGP_InsertKeyframe");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !time || time->scale == 0) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        const double t = c.CompSeconds(mode, *time);
        // Unlike the functions that address an existing key, this one accepts a null c.stream:
        // Own() supplies the stream to write to.
        Stream& st = c.Own();
        AddKeyframe(&st, t, EvaluateStream(st, t));
        if (key) {
            *key = 0;
            // Keys are matched by exact equality, which works because t is the very double handed
            // to AddKeyframe. The index stays 0 if no key matches.
            for (size_t i = 0; i < st.keys.size(); ++i) {
                if (st.keys[i].time == t) *key = A_long(i);
            }
        }
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const double seconds = EffectSeconds(s, mode, time);
    A_Time at = *time;
    // Parameter keys are kept in effect time, so a composition time is converted first. A time in
    // the other mode keeps the caller's value and scale untouched, with no trip through floating
    // point.
    if (mode == AEGP_LTimeMode_CompTime) at = SecondsToTime(seconds, time->scale);
    const ParamValue v = s->params->ValueAt(r->param, seconds);
    if (!s->params->AddKeyframe(r->param, at.value, at.scale, v)) return kErrGeneric;
    if (key) {
        const ParamStream* p = s->params->param(r->param);
        *key = 0;
        for (A_long i = 0; i < A_long(p->keys.size()); ++i) {
            // Compared as seconds rather than field by field, since equal times can have different
            // scales: 12/24 and 1/2 are both 0.5.
            if (double(p->keys[i].time) / p->keys[i].scale == SecondsOf(&at)) *key = i;
        }
    }
    return A_Err(PF_Err_NONE);
}

// On a layer stream the index is checked before anything is noted or changed; on a parameter
// stream the range check is left to the parameter store, whose refusal becomes the generic error.
A_Err DeleteKeyframe(AEGP_StreamRefH stream, AEGP_KeyframeIndex key)
{
    SERVICE_OR_FAIL("AEGP_DeleteKeyframe");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        NoteLayerChange(c.ps, c.layer);
        s->NoteDeleted(key);
        // The stream keeps the value it had at the last remaining key.
        if (c.stream->keys.size() == 1) c.stream->constant = c.stream->keys[0].value;
        // Later keys move down by one: after key 1 of four is erased, the former key 2 answers to
        // index 1. A caller removing several keys should go from the last to the first. The
        // constant above has to be taken before this, while the key still exists.
        c.stream->keys.erase(c.stream->keys.begin() + key);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    s->NoteDeleted(key);
    return s->params->DeleteKeyframe(r->param, key) ? A_Err(PF_Err_NONE) : kErrGeneric;
}

A_Err GetNewKeyframeValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_KeyframeIndex key,
                          AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewKeyframeValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        value->streamH = stream;
        value->val = LayerStreamVal(c.id, c.stream->keys[size_t(key)].value);
        s->NoteValue(value, true, nullptr);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    value->streamH = stream;
    value->val = ToStreamVal(p->def.param_type, p->keys[key].value);
    // Arbitrary data is a handle, not a plain value, so the caller is given a copy of the record
    // in place of the keyframe's own. For other parameter types copy stays null.
    PF_Handle copy =
        p->def.param_type == PF_Param_ARBITRARY_DATA ? s->params->CopyRecord(p->keys[key].value.arb) : nullptr;
    if (copy) value->val.arbH = copy;
    // The service is told of each value handed out, together with the record copied for it, if
    // there is one; layer values pass null there because they copy none.
    s->NoteValue(value, true, copy);
    return A_Err(PF_Err_NONE);
}

// Only the value changes. A layer key is overwritten in place, keeping its time and interpolation;
// a parameter key goes back through AddKeyframe with its own time, scale and hold flag.
A_Err SetKeyframeValue(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, const AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL("AEGP_SetKeyframeValue");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key < 0 || key >= A_long(c.stream->keys.size())) return kErrGeneric;
        NoteLayerChange(c.ps, c.layer);
        c.stream->keys[size_t(key)].value = FromLayerStreamVal(c.id, value->val);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    ParamStream* p = s->params->param(r->param);
    if (key < 0 || key >= A_long(p->keys.size())) return kErrGeneric;
    // Held by value, not by reference, because AddKeyframe works on the same list of keys and
    // could move its elements.
    const ParamKeyframe k = p->keys[key];
    return s->params->AddKeyframe(r->param, k.time, k.scale, FromStreamVal(p->def.param_type, value->val), k.hold)
               ? A_Err(PF_Err_NONE)
               : kErrGeneric;
}

// The answer is 1 for any valid stream, which is why GetKeyframeTemporalEase accepts dimension 0
// alone.
A_Err GetStreamTemporalDimensionality(AEGP_StreamRefH stream, A_short* dims)
{
    SERVICE_OR_FAIL("AEGP_GetStreamTemporalDimensionality");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !dims) return kErrGeneric;
    *dims = 1;
    return A_Err(PF_Err_NONE);
}

// Whether keyframe `key` of the stream holds its value until the next one;
// false when the stream has no such keyframe.
bool FindKeyframe(StreamService* s, AEGP_StreamRefH stream, AEGP_KeyframeIndex key, bool* hold)
{
    StreamService::StreamRef* r = s->Stream(stream);
    // A negative index is refused here for both kinds of stream; the upper bound is checked in
    // each branch against its own key list. On failure *hold is left as it was.
    if (!r || key < 0) return false;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok() || !c.stream || key >= A_long(c.stream->keys.size())) return false;
        *hold = c.stream->keys[size_t(key)].interpolation == Interpolation::Hold;
        return true;
    }
    if (r->param < 0) return false;
    const ParamStream* p = s->params->param(r->param);
    if (key >= A_long(p->keys.size())) return false;
    *hold = p->keys[size_t(key)].hold;
    return true;
}

// Either output may be null, but the stream and the index are checked regardless.
A_Err GetKeyframeInterpolation(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, AEGP_KeyframeInterpolationType* in,
                               AEGP_KeyframeInterpolationType* out)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeInterpolation");
    bool hold = false;
    if (!FindKeyframe(s, stream, key, &hold)) return kErrGeneric;
    // Streams here move linearly into every key; a hold key keeps its value on the way out.
    if (in) *in = AEGP_KeyInterp_LINEAR;
    if (out) *out = hold ? AEGP_KeyInterp_HOLD : AEGP_KeyInterp_LINEAR;
    return A_Err(PF_Err_NONE);
}

// Both sides get the same ease of speed 0 and influence 100 / 6, about 16.67 percent, hold keys
// included: FindKeyframe serves only to validate the key, and its hold result goes unused.
A_Err GetKeyframeTemporalEase(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, A_long dimension, AEGP_KeyframeEase* in,
                              AEGP_KeyframeEase* out)
{
    SERVICE_OR_FAIL("AEGP_GetKeyframeTemporalEase");
    bool hold = false;
    // Every stream here has one temporal dimension.
    if (!FindKeyframe(s, stream, key, &hold) || dimension != 0) return kErrGeneric;
    // Linear keys: no speed of their own and the host's default influence of one sixth.
    const AEGP_KeyframeEase ease{0.0, 100.0 / 6.0};
    if (in) *in = ease;
    if (out) *out = ease;
    return A_Err(PF_Err_NONE);
}

// Filled by position, so the entries must stay in the order the struct declares them.
const AEGP_KeyframeSuite5 kKeyframeSuite = {GetStreamNumKFs,     GetKeyframeTime,  InsertKeyframe,
                                            DeleteKeyframe,      GetNewKeyframeValue, SetKeyframeValue,
                                            GetStreamTemporalDimensionality, GetKeyframeInterpolation,
                                            GetKeyframeTemporalEase};

}  // namespace

// The table is constant and has static storage, so the pointer stays valid for as long as the
// module is loaded and callers have nothing to free.
const AEGP_KeyframeSuite5* KeyframeSuiteTable() { return &kKeyframeSuite; }

}  // namespace headless
