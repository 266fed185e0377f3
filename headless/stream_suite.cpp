// "AEGP Stream Suite" 10: the effect's parameter streams and the layers' own
// streams: references, names, types, values, time variation and expressions.
#include "headless/layer_stream_refs.h"

namespace headless {

namespace {

A_Err IsStreamLegal(AEGP_LayerH layer_h, A_long which, A_Boolean* legal)
{
    SERVICE_OR_FAIL("AEGP_IsStreamLegal");
    if (!legal || !s->project || !s->project->project) return kErrGeneric;
    // The service mutex is already held here and the project mutex comes second; keep this order
    // in new calls, or two threads could wait for each other.
    std::lock_guard<std::mutex> project_lock(s->project->mutex);
    const Layer* layer = FromHandle(s->project, layer_h);
    if (!layer) return kErrGeneric;
    *legal = LayerStreamIsLegal(*layer, which);
    return A_Err(PF_Err_NONE);
}

// Layer streams and test nodes answer 1 without a further question; only an effect parameter gets
// its answer from ParamStreams.
A_Err CanVaryOverTime(AEGP_StreamRefH stream, A_Boolean* can_vary)
{
    SERVICE_OR_FAIL("AEGP_CanVaryOverTime");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !can_vary) return kErrGeneric;
    if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        *can_vary = 1;
        return A_Err(PF_Err_NONE);
    }
    *can_vary = r->param >= 0 ? s->params->CanVaryOverTime(r->param) : 1;
    return A_Err(PF_Err_NONE);
}

A_Err GetNewLayerStream(AEGP_PluginID plugin_id, AEGP_LayerH layer_h, A_long which, AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewLayerStream", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    if (!s->project || !s->project->project) return kErrGeneric;
    Layer* layer = nullptr;
    {
        // The lock covers only the lookup and the legality check; it is let go before the
        // reference is made, which touches the service's own tables.
        std::lock_guard<std::mutex> project_lock(s->project->mutex);
        layer = FromHandle(s->project, layer_h);
        if (!layer || !LayerStreamIsLegal(*layer, which)) return kErrGeneric;
    }
    // With give_null_refs set the call succeeds and still leaves *stream null, so a caller's
    // handling of a null reference can be exercised. The two -1 values mark the reference as
    // neither a parameter nor a node.
    if (!s->give_null_refs) *stream = s->NewStream({-1, -1, layer, which});
    return A_Err(PF_Err_NONE);
}

A_Err GetEffectNumParamStreams(AEGP_EffectRefH effect, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetEffectNumParamStreams");
    if (!s->IsLiveEffect(effect) || !count) return kErrGeneric;
    *count = s->params->count();
    return A_Err(PF_Err_NONE);
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewEffectStreamByIndex", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    // The index is checked now, because later calls on the reference use the parameter it names
    // without testing it again.
    if (!s->IsLiveEffect(effect) || !s->params->param(index)) return kErrGeneric;
    if (!s->give_null_refs) *stream = s->NewStream({index, -1});
    return A_Err(PF_Err_NONE);
}

A_Err DisposeStream(AEGP_StreamRefH stream)
{
    SERVICE_OR_FAIL("AEGP_DisposeStream");
    return s->DisposeStream(stream);
}

// Picks the name by the kind of reference, asked in a fixed order: layer group, single layer
// stream, effect parameter. A test node has no name and is refused.
A_Err GetStreamName(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean, AEGP_MemHandle* name)
{
    SERVICE_OR_FAIL_ID("AEGP_GetStreamName", plugin_id);
    if (!name) return kErrGeneric;
    *name = nullptr;
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !s->project) return kErrGeneric;  // text goes out in the project's memory handles
    std::string text;
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        text = LayerGroupName(r->layer_group);
    } else if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        text = LayerStreamName(r->layer_stream);
    } else if (r->param >= 0) {
        text = s->params->param(r->param)->def.name;
    } else {
        return kErrGeneric;
    }
    *name = NewUtf16MemHandle(s->project, text);
    return *name ? A_Err(PF_Err_NONE) : A_Err(PF_Err_OUT_OF_MEMORY);
}

// A layer group and a test node both have the type NO_DATA, but the group must still name a layer
// of the project.
A_Err GetStreamType(AEGP_StreamRefH stream, AEGP_StreamType* type)
{
    SERVICE_OR_FAIL("AEGP_GetStreamType");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !type) return kErrGeneric;
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        *type = AEGP_StreamType_NO_DATA;
        return A_Err(PF_Err_NONE);
    }
    if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        *type = LayerStreamType(r->layer_stream);
        return A_Err(PF_Err_NONE);
    }
    *type = r->param >= 0 ? StreamTypeOf(s->params->param(r->param)->def.param_type) : AEGP_StreamType_NO_DATA;
    return A_Err(PF_Err_NONE);
}

// Fills the caller's struct and notes its address, so the caller owes one AEGP_DisposeStreamValue
// for it. A test node holds no value and is refused.
A_Err GetNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* time,
                        A_Boolean, AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value || !time) return kErrGeneric;
    if (r->layer) {
        // An expression's value is the stream's own: the host never runs it.
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        const double t = c.CompSeconds(mode, *time);
        // A null c.stream means the stream was never set, so its default is worked out from the
        // composition and the layer.
        const StreamValue v = c.stream ? EvaluateStream(*c.stream, t) : DefaultLayerStreamValue(*c.comp, *c.layer, c.id);
        value->streamH = stream;
        value->val = LayerStreamVal(c.id, v);
        s->NoteValue(value, true, nullptr);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    // An expression's value is the stream's own.
    const ParamStream* p = s->params->param(r->param);
    // ValueAt takes effect time: with the layer starting at 2 s, a request for composition time 5
    // s reads the parameter at 3 s.
    ParamValue v = s->params->ValueAt(r->param, EffectSeconds(s, mode, time));
    value->streamH = stream;
    value->val = ToStreamVal(p->def.param_type, v);
    // An arbitrary-data value owns a copy of the record until it is disposed of.
    PF_Handle copy = p->def.param_type == PF_Param_ARBITRARY_DATA ? s->params->CopyRecord(v.arb) : nullptr;
    // ToStreamVal put the parameter's own record handle in val; the copy replaces it, so that
    // disposing of the value frees the copy and not the parameter's record.
    if (copy) value->val.arbH = copy;
    s->NoteValue(value, true, copy);
    return A_Err(PF_Err_NONE);
}

// The value is known by the address of the struct that was filled, so the caller must pass that
// same struct; a copy of it is refused, and so is a second dispose.
A_Err DisposeStreamValue(AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL("AEGP_DisposeStreamValue");
    if (!value || !s->IsLiveValue(value)) return kErrGeneric;
    s->NoteValue(value, false);
    return A_Err(PF_Err_NONE);
}

A_Err SetStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamValue2* value)
{
    SERVICE_OR_FAIL_ID("AEGP_SetStreamValue", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !value) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        // A keyframed stream changes through its keyframes.
        if (c.stream && !c.stream->keys.empty()) return kErrGeneric;
        // Own gives the stream an entry if it had none, so the first write is what ends its use of
        // the default.
        c.Own().constant = FromLayerStreamVal(c.id, value->val);
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    return s->params->SetValue(r->param, FromStreamVal(p->def.param_type, value->val)) ? A_Err(PF_Err_NONE)
                                                                                       : kErrGeneric;
}

A_Err IsStreamTimevarying(AEGP_StreamRefH stream, A_Boolean* varying)
{
    SERVICE_OR_FAIL("AEGP_IsStreamTimevarying");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !varying) return kErrGeneric;
    // Handled before the single streams, since a marker reference also has a layer set and would
    // otherwise enter the branch below.
    if (r->layer && r->layer_group == StreamService::kMarkers) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        *varying = 0;  // this host keeps no markers
        return A_Err(PF_Err_NONE);
    }
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *varying = c.stream && (StreamIsTimeVarying(*c.stream) ||
                                (c.stream->expression_enabled && !c.stream->expression.empty()));
    } else if (r->param >= 0) {
        *varying = s->params->IsTimeVarying(r->param);
    } else {
        const StreamService::Node* n = s->NodeOf(r->node);
        // A group node has no time variation of its own, so only a leaf node answers.
        if (!n || n->is_group) return kErrGeneric;
        *varying = n->time_varying;
    }
    return A_Err(PF_Err_NONE);
}

A_Err GetExpressionState(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean* enabled)
{
    SERVICE_OR_FAIL_ID("AEGP_GetExpressionState", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !enabled) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        *enabled = c.stream && c.stream->expression_enabled && !c.stream->expression.empty();
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    *enabled = s->params->param(r->param)->expression_enabled;
    return A_Err(PF_Err_NONE);
}

A_Err SetExpressionState(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean enabled)
{
    SERVICE_OR_FAIL_ID("AEGP_SetExpressionState", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r) return kErrGeneric;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        Stream& st = c.Own();
        // An empty expression cannot be enabled: asking for it leaves the state off and the call
        // still succeeds.
        st.expression_enabled = enabled != 0 && !st.expression.empty();
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    // The stored text is sent back unchanged, because ParamStreams sets the text and its state
    // together.
    return s->params->SetExpression(r->param, p->expression, enabled != 0) ? A_Err(PF_Err_NONE) : kErrGeneric;
}

A_Err GetExpression(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_MemHandle* text)
{
    SERVICE_OR_FAIL_ID("AEGP_GetExpression", plugin_id);
    if (!text) return kErrGeneric;
    *text = nullptr;
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !s->project) return kErrGeneric;  // text goes out in the project's memory handles
    std::string expression;
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        // A stream still at its default has no expression, and the caller gets an empty string,
        // not an error.
        if (c.stream) expression = c.stream->expression;
    } else if (r->param >= 0) {
        expression = s->params->param(r->param)->expression;
    } else {
        return kErrGeneric;
    }
    *text = NewUtf16MemHandle(s->project, expression);
    return *text ? A_Err(PF_Err_NONE) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err SetExpression(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, const A_u_short* text)
{
    SERVICE_OR_FAIL_ID("AEGP_SetExpression", plugin_id);
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !text) return kErrGeneric;
    const std::string utf8 = Utf16ToUtf8(text);
    if (r->layer) {
        LayerStreamCall c(s, *r);
        if (!c.ok()) return kErrGeneric;
        Stream& st = c.Own();
        // A new expression is enabled; a changed one keeps its state.
        st.expression_enabled = !utf8.empty() && (st.expression_enabled || st.expression.empty());
        // Assigned after the state, which is worked out from the old text. Empty before and text
        // now turns it on, a disabled text replaced by another stays off, and an empty new text
        // turns it off.
        st.expression = utf8;
        return A_Err(PF_Err_NONE);
    }
    if (r->param < 0) return kErrGeneric;
    const ParamStream* p = s->params->param(r->param);
    // A parameter without an expression passes true, and one that has an expression passes its
    // present state.
    return s->params->SetExpression(r->param, utf8, p->expression_enabled || p->expression.empty())
               ? A_Err(PF_Err_NONE)
               : kErrGeneric;
}

// The entries stand in the order of the members of AEGP_StreamSuite10; a function moved to another
// place would be called under the wrong name.
const AEGP_StreamSuite10 kStreamSuite = {
    IsStreamLegal,       CanVaryOverTime,     GetNewLayerStream, GetEffectNumParamStreams, GetNewEffectStreamByIndex,
    DisposeStream,       GetStreamName,       GetStreamType,     GetNewStreamValue,        DisposeStreamValue,
    SetStreamValue,      IsStreamTimevarying, GetExpressionState, SetExpressionState,      GetExpression,
    SetExpression};

}  // namespace

const AEGP_StreamSuite10* StreamSuiteTable() { return &kStreamSuite; }

}  // namespace headless
