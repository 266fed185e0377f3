// Facts about the effect's own parameter streams that their values do not
// give: animation (keyframes, expressions, time-varying sub-streams), the
// first keyframe, whether a layer parameter names a layer; and the deletion
// of a stream's keyframes.
//
// Host failures are not reported: each query falls back to a safe answer
// (false, 0, or "time-varying"). Every effect reference, stream and stream
// value obtained is disposed of before a query returns. A suite the host
// cannot give raises 516 through the SuiteHolder.
#pragma once

#include <cstdint>

#include "host/suite_holder.h"
#include "platform/aegp_stream_suites.h"

// Whether the parameter's stream can vary over time and has an enabled expression.
bool ParamHasActiveExpression(PF_InData* in_data, A_long index);
// The step (in `step` units of in_data's time scale) of the parameter's first
// keyframe: floor(time / step) for a keyframe after time 0, else 0.
A_long FirstKeyframeStep(PF_InData* in_data, A_long index, A_long step);
bool ParamHasKeyframes(PF_InData* in_data, A_long index);
// Whether `stream` or anything under it varies over time. Groups deeper than
// 8 levels and streams past the caller's budget count as time-varying.
bool StreamGroupIsTimeVarying(SuiteHolder& suites, AEGP_StreamRefH stream, A_long depth, A_long* budget);
// flags[i] = 1 when parameter indices[i] varies over time (or cannot be asked), else 0.
void ReadParamsTimeVarying(PF_InData* in_data, const A_long* indices, std::uint8_t* flags, A_long count);
bool LayerParamIsSet(PF_InData* in_data, A_long index);
// Deletes every keyframe of `stream`, last first.
void DeleteAllKeyframes(SuiteHolder& suites, AEGP_StreamRefH stream);
