/*
 * Answers questions about animation and layer choice by asking the host's stream and keyframe
 * suites, not by checking out parameter values. Queries that take in_data acquire their suites,
 * turn effect_ref into an effect reference, open a stream by parameter index and release both at
 * the end. StreamGroupIsTimeVarying and DeleteAllKeyframes work on a stream the caller already
 * holds and leave its disposal to the caller. AegpPluginId is shared by all host calls that need
 * an id; apart from ParamHasActiveExpression, the in_data queries give their fallback while it is
 * 0.
 */
#include "params/stream_queries.h"

#include <cmath>

#include "host/effect_globals.h"
#include "host/suites.h"

namespace {

// Filled through the caller's SuiteHolder. Each query declares the holder before any stream
// object, so it is destroyed last, after the disposals that still call through these pointers.
struct StreamSuites {
    const AEGP_PFInterfaceSuite1* pf;
    const AEGP_EffectSuite4* effect;
    const AEGP_StreamSuite10* stream;
};

// Acquired before the first host call, so that a missing suite cannot strand
// a reference already obtained.
StreamSuites AcquireStreamSuites(SuiteHolder& suites)
{
    StreamSuites s;
    s.pf = PFInterfaceSuite(suites);
    s.effect = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    s.stream = StreamSuite(suites);
    return s;
}

// The effect reference of this instance and one parameter's stream; either
// may be null. Close() disposes of whatever was obtained.
struct OpenParamStream {
    // A reference, not a copy: the StreamSuites must outlive this object, so queries declare it
    // first.
    const StreamSuites& s;
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;

    OpenParamStream(const StreamSuites& suites, PF_InData* in_data, A_long index) : s(suites)
    {
        // Forcing null after a failure keeps the destructor from disposing of a handle that was
        // never given. The stream then stays null too, so callers need to test only `stream`.
        if (s.pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 || !effect) {
            effect = nullptr;
            return;
        }
        if (s.stream->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, index, &stream) != 0) stream = nullptr;
    }
    // Runs on every return path of a query. The stream goes before the effect reference it was
    // obtained from.
    ~OpenParamStream()
    {
        if (stream) s.stream->AEGP_DisposeStream(stream);
        if (effect) s.effect->AEGP_DisposeEffect(effect);
    }
    // A copy would dispose of the same two handles a second time.
    OpenParamStream(const OpenParamStream&) = delete;
    OpenParamStream& operator=(const OpenParamStream&) = delete;
};

}  // namespace

bool ParamHasActiveExpression(PF_InData* in_data, A_long index)
{
    if (!in_data) return false;
    SuiteHolder suites(in_data->pica_basicP);
    const StreamSuites s = AcquireStreamSuites(suites);
    // The plug-in id is passed even when it is 0: the host answers for its own streams.
    OpenParamStream open(s, in_data, index);
    if (!open.stream) return false;
    A_Boolean can_vary = 0;
    // A stream that cannot vary is answered here, without asking for its expression state.
    if (s.stream->AEGP_CanVaryOverTime(open.stream, &can_vary) != 0 || !can_vary) return false;
    A_Boolean enabled = 0;
    return s.stream->AEGP_GetExpressionState(AegpPluginId, open.stream, &enabled) == 0 && enabled;
}

// Converts the keyframe's layer time to in_data's time scale, then counts whole steps. A keyframe
// at 50/20 s with time_scale 30 gives t = 75; with step 2, floor(37.5) returns 37. A result of 0
// is ambiguous: no keyframe, a host failure, or a first keyframe before the end of the first step.
A_long FirstKeyframeStep(PF_InData* in_data, A_long index, A_long step)
{
    // Rejecting steps below 1 also keeps the later division away from zero.
    if (!in_data || AegpPluginId == 0 || step < 1) return 0;
    SuiteHolder suites(in_data->pica_basicP);
    const StreamSuites s = AcquireStreamSuites(suites);
    const AEGP_KeyframeSuite5* keys = KeyframeSuite(suites);
    OpenParamStream open(s, in_data, index);
    if (!open.stream) return 0;
    A_long count = 0;
    if (keys->AEGP_GetStreamNumKFs(open.stream, &count) != 0 || count < 1) return 0;
    A_Time time{0, 0};
    // Keyframes are indexed in time order, so index 0 is the earliest. A zero scale is refused
    // because it is the divisor below.
    if (keys->AEGP_GetKeyframeTime(open.stream, 0, AEGP_LTimeMode_LayerTime, &time) != 0 || time.scale == 0) {
        return 0;
    }
    const double t = double(time.value) / double(time.scale) * double(in_data->time_scale);
    // The negated test also rejects NaN, which would pass `t <= 0`.
    if (!(t > 0)) return 0;
    // Range-checked before it becomes a 32-bit step.
    const double k = std::floor(t / double(step));
    if (!(k >= 0)) return 0;
    // Converting a double beyond the A_long range is undefined, so large values stop at the 32-bit
    // maximum.
    return k >= 2147483647.0 ? A_long(2147483647) : A_long(k);
}

bool ParamHasKeyframes(PF_InData* in_data, A_long index)
{
    if (!in_data || AegpPluginId == 0) return false;
    SuiteHolder suites(in_data->pica_basicP);
    const StreamSuites s = AcquireStreamSuites(suites);
    const AEGP_KeyframeSuite5* keys = KeyframeSuite(suites);
    OpenParamStream open(s, in_data, index);
    if (!open.stream) return false;
    A_long count = 0;
    return keys->AEGP_GetStreamNumKFs(open.stream, &count) == 0 && count > 0;
}

// Walks the tree depth first and stops at the first varying leaf. The budget is shared by the
// whole walk through its pointer, and only leaves use it up. With a budget of 2 and three constant
// leaves, the third is met at 0 and the answer is true.
bool StreamGroupIsTimeVarying(SuiteHolder& suites, AEGP_StreamRefH stream, A_long depth, A_long* budget)
{
    if (depth > 8 || !budget || *budget <= 0) return true;
    const auto* dyn = DynamicStreamSuite(suites);
    const auto* streams = StreamSuite(suites);
    AEGP_StreamGroupingType type = AEGP_StreamGroupingType_NONE;
    if (dyn->AEGP_GetStreamGroupingType(stream, &type) != 0) return true;
    if (type == AEGP_StreamGroupingType_LEAF) {
        --*budget;
        A_Boolean varying = 1;
        if (streams->AEGP_IsStreamTimevarying(stream, &varying) != 0) return true;
        return varying != 0;
    }
    // An empty group runs no loop and counts as constant.
    A_long members = 0;
    if (dyn->AEGP_GetNumStreamsInGroup(stream, &members) != 0) return true;
    for (A_long i = 0; i < members; ++i) {
        AEGP_StreamRefH member = nullptr;
        if (dyn->AEGP_GetNewStreamRefByIndex(AegpPluginId, stream, i, &member) != 0 || !member) return true;
        const bool varying = StreamGroupIsTimeVarying(suites, member, depth + 1, budget);
        // Disposed of before the result is tested, so the early return leaks no member.
        streams->AEGP_DisposeStream(member);
        if (varying) return true;
    }
    return false;
}

void ReadParamsTimeVarying(PF_InData* in_data, const A_long* indices, std::uint8_t* flags, A_long count)
{
    if (!flags || count <= 0) return;
    // Set before any check or host call, so each early exit and each failed query leaves its flags
    // at "varying".
    for (A_long i = 0; i < count; ++i) flags[i] = 1;
    if (!in_data || !indices || AegpPluginId == 0) return;
    SuiteHolder suites(in_data->pica_basicP);
    const StreamSuites s = AcquireStreamSuites(suites);
    // One effect reference serves all the indices; only the streams are opened one by one.
    AEGP_EffectRefH effect = nullptr;
    if (s.pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) != 0 || !effect) return;
    for (A_long i = 0; i < count; ++i) {
        AEGP_StreamRefH stream = nullptr;
        if (s.stream->AEGP_GetNewEffectStreamByIndex(AegpPluginId, effect, indices[i], &stream) != 0 || !stream) {
            continue;
        }
        A_Boolean varying = 1;
        if (s.stream->AEGP_IsStreamTimevarying(stream, &varying) == 0) flags[i] = varying ? 1 : 0;
        s.stream->AEGP_DisposeStream(stream);
    }
    s.effect->AEGP_DisposeEffect(effect);
}

bool LayerParamIsSet(PF_InData* in_data, A_long index)
{
    if (!in_data || !in_data->effect_ref || AegpPluginId == 0) return false;
    SuiteHolder suites(in_data->pica_basicP);
    const StreamSuites s = AcquireStreamSuites(suites);
    OpenParamStream open(s, in_data, index);
    if (!open.stream) return false;
    // The scale is 1 because a time is a fraction and needs a nonzero denominator.
    const A_Time zero{0, 1};
    AEGP_StreamValue2 value{};
    A_long layer_id = 0;
    // Only a value that was obtained is disposed of, and its id is copied out first. On failure
    // layer_id stays 0, which reads as no layer.
    if (s.stream->AEGP_GetNewStreamValue(AegpPluginId, open.stream, AEGP_LTimeMode_CompTime, &zero, 0, &value) == 0) {
        layer_id = value.val.layer_id;
        s.stream->AEGP_DisposeStreamValue(&value);
    }
    return layer_id != 0;
}

// Counting down keeps the remaining indices valid, since a deletion shifts only the later
// keyframes. With three keyframes it deletes 2, 1, 0; counting up would skip the second one.
void DeleteAllKeyframes(SuiteHolder& suites, AEGP_StreamRefH stream)
{
    const AEGP_KeyframeSuite5* keys = KeyframeSuite(suites);
    A_long count = 0;
    if (keys->AEGP_GetStreamNumKFs(stream, &count) != 0) return;
    // A failing delete does not stop the others.
    for (A_long k = count - 1; k >= 0; --k) keys->AEGP_DeleteKeyframe(stream, k);
}
