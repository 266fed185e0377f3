// "AEGP Dynamic Stream Suite" 5: stream groups (the layers' stream trees and
// the tests' nodes), dynamic stream flags and match names.
#include "headless/layer_stream_refs.h"

#include <cstdio>
#include <cstring>

namespace headless {

namespace {

// A layer's stream that is still live reports no flags. A parameter's stream reports what
// ParamStreams holds for its index, and one of the tests' nodes, whose param is negative, keeps
// the 0 stored beforehand.
A_Err GetDynamicStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags)
{
    SERVICE_OR_FAIL("AEGP_GetDynamicStreamFlags");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !flags) return kErrGeneric;
    *flags = 0;
    if (r->layer) return LayerRefIsLive(s, *r) ? A_Err(PF_Err_NONE) : kErrGeneric;
    if (r->param >= 0) *flags = s->params->DynamicFlags(r->param);
    return A_Err(PF_Err_NONE);
}

// HIDDEN on a parameter's stream is the one combination that changes state. Other flags on such a
// stream succeed and do nothing, a stream with a negative param fails, and the unnamed A_Boolean
// is ignored.
A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean, A_Boolean set)
{
    SERVICE_OR_FAIL("AEGP_SetDynamicStreamFlag");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || r->param < 0) return kErrGeneric;
    if (flag == AEGP_DynStreamFlag_HIDDEN) s->params->SetHidden(r->param, set != 0);
    return A_Err(PF_Err_NONE);
}

A_Err GetMatchName(AEGP_StreamRefH stream, A_char* name)
{
    SERVICE_OR_FAIL("AEGP_GetMatchName");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !name) return kErrGeneric;
    // The caller's buffer must hold 40 bytes, since all of them are cleared. snprintf then cuts a
    // longer name to 39 characters plus its terminator.
    std::memset(name, 0, 40);
    // Groups are told apart before the plain layer streams because both have `layer` set. A leaf's
    // name comes from layer_stream alone, which is AEGP_LayerStream_NONE on a layer's root.
    if (r->layer && r->layer_group != StreamService::kNotAGroup) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        std::snprintf(name, 40, "%s", LayerGroupMatchName(s, *r).c_str());
    } else if (r->layer) {
        if (!LayerStreamCall(s, *r).ok()) return kErrGeneric;
        std::snprintf(name, 40, "%s", LayerStreamMatchName(r->layer_stream));
    } else if (r->param >= 0) {
        // Parameter 7 is named "TALO Ondravell-0007". A node reaches none of these branches, so
        // the call succeeds with the cleared name.
        std::snprintf(name, 40, "TALO Ondravell-%04d", int(r->param));
    }
    return A_Err(PF_Err_NONE);
}

A_Err GetStreamGroupingType(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type)
{
    SERVICE_OR_FAIL("AEGP_GetStreamGroupingType");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !type) return kErrGeneric;
    if (r->layer) {
        if (!LayerRefIsLive(s, *r)) return kErrGeneric;
        // These two kinds are the indexed groups of a layer's tree; its other groups count as
        // named ones. The choice below tests for a leaf first, so `indexed` matters for groups
        // only.
        const bool indexed = r->layer_group == StreamService::kEffects || r->layer_group == StreamService::kEffectInstance;
        *type = !IsLayerGroup(*r) ? AEGP_StreamGroupingType_LEAF
                : indexed         ? AEGP_StreamGroupingType_INDEXED_GROUP
                                  : AEGP_StreamGroupingType_NAMED_GROUP;
        return A_Err(PF_Err_NONE);
    }
    // The effect's parameter streams are leaves.
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    *type = n && n->is_group ? AEGP_StreamGroupingType_INDEXED_GROUP : AEGP_StreamGroupingType_LEAF;
    return A_Err(PF_Err_NONE);
}

// Succeeds for groups only: a leaf node or a parameter's stream gives an error, not a count of 0.
A_Err GetNumStreamsInGroup(AEGP_StreamRefH stream, A_long* count)
{
    SERVICE_OR_FAIL("AEGP_GetNumStreamsInGroup");
    StreamService::StreamRef* r = s->Stream(stream);
    if (!r || !count) return kErrGeneric;
    if (r->layer) {
        std::vector<StreamRef> members;
        // The members are listed anew on each call. GetNewStreamRefByIndex asks the same function,
        // so indexes below this count stay good as long as the group has not changed in between.
        if (!LayerGroupMembers(s, *r, &members)) return kErrGeneric;
        *count = A_long(members.size());
        return A_Err(PF_Err_NONE);
    }
    // A parameter's stream never reaches NodeOf: its param is 0 or more, so n stays null and the
    // check below refuses it.
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    if (!n || !n->is_group) return kErrGeneric;
    *count = A_long(n->members.size());
    return A_Err(PF_Err_NONE);
}

// Hands out a new reference to one member, counted from 0: a group of three takes 0, 1 and 2.
// `out` is nulled before the index is checked, so a refused index leaves null behind.
A_Err GetNewStreamRefByIndex(AEGP_PluginID plugin_id, AEGP_StreamRefH group, A_long index, AEGP_StreamRefH* out)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamRefByIndex", plugin_id);
    StreamService::StreamRef* r = s->Stream(group);
    if (!r || !out) return kErrGeneric;
    *out = nullptr;
    if (r->layer) {
        std::vector<StreamRef> members;
        if (!LayerGroupMembers(s, *r, &members) || index < 0 || index >= A_long(members.size())) return kErrGeneric;
        // With give_null_refs on, the call still reports success but `out` stays null, which lets
        // a test see how the effect copes with that answer.
        if (!s->give_null_refs) *out = s->NewStream(members[size_t(index)]);
        return A_Err(PF_Err_NONE);
    }
    const StreamService::Node* n = r->param < 0 ? s->NodeOf(r->node) : nullptr;
    if (!n || !n->is_group || index < 0 || index >= A_long(n->members.size())) return kErrGeneric;
    // The param of -1 marks the new reference as a node's, which sends the other functions here to
    // NodeOf.
    if (!s->give_null_refs) *out = s->NewStream({-1, n->members[size_t(index)]});
    return A_Err(PF_Err_NONE);
}

A_Err GetNewStreamRefForLayer(AEGP_PluginID plugin_id, AEGP_LayerH layer_h, AEGP_StreamRefH* stream)
{
    SERVICE_OR_FAIL_ID("AEGP_GetNewStreamRefForLayer", plugin_id);
    if (!stream) return kErrGeneric;
    *stream = nullptr;
    if (!s->project || !s->project->project) return kErrGeneric;
    Layer* layer = nullptr;
    {
        // The project's mutex covers the handle lookup only and is released before NewStream runs.
        std::lock_guard<std::mutex> project_lock(s->project->mutex);
        layer = FromHandle(s->project, layer_h);
        if (!layer) return kErrGeneric;
    }
    // Neither a parameter nor a node (both -1): the layer pointer is what the other functions test
    // first, and kLayerRoot places the reference at the top of that layer's tree.
    if (!s->give_null_refs) *stream = s->NewStream({-1, -1, layer, AEGP_LayerStream_NONE, StreamService::kLayerRoot});
    return A_Err(PF_Err_NONE);
}

// The entries are matched by position, so their order must follow the members of
// AEGP_DynamicStreamSuite5.
const AEGP_DynamicStreamSuite5 kDynamicStreamSuite = {GetStreamGroupingType,  GetNumStreamsInGroup,
                                                      GetDynamicStreamFlags,  SetDynamicStreamFlag,
                                                      GetNewStreamRefByIndex, GetMatchName,
                                                      GetNewStreamRefForLayer};

}  // namespace

const AEGP_DynamicStreamSuite5* DynamicStreamSuiteTable() { return &kDynamicStreamSuite; }

}  // namespace headless
