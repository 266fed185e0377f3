// What the five stream suites share: the bound stream service and how each
// call enters it, parameter values in the suites' form, where the effect sits
// and effect time. Internal to the stream suite files (pf_interface_suite,
// effect_suite, stream_suite, dynamic_stream_suite, keyframe_suite).
#pragma once

#include <mutex>

#include "headless/stream_suites.h"

namespace headless {

// The service the suites' context-free functions reach: the one host alive.
StreamService* BoundStreamService();

constexpr A_Err kErrGeneric = PF_Err_BAD_CALLBACK_PARAM;

// Enters a call named `call` (with the plug-in id it was given): `s` is the
// bound service, locked for the rest of the call; a missing service or a
// failure injected for the call returns at once.
#define SERVICE_OR_FAIL(call)                                   \
    StreamService* s = BoundStreamService();                    \
    if (!s) return kErrGeneric;                                 \
    std::lock_guard<std::recursive_mutex> lock(s->mutex);       \
    if (A_Err injected = s->Enter(call)) return injected

#define SERVICE_OR_FAIL_ID(call, id)                            \
    StreamService* s = BoundStreamService();                    \
    if (!s) return kErrGeneric;                                 \
    std::lock_guard<std::recursive_mutex> lock(s->mutex);       \
    if (A_Err injected = s->Enter(call, id)) return injected

using StreamRef = StreamService::StreamRef;

// --- Values ------------------------------------------------------------------

double SecondsOf(const A_Time* t);
AEGP_StreamType StreamTypeOf(PF_ParamType type);
// A parameter value as the stream suites give it: colours as fractions.
AEGP_StreamVal2 ToStreamVal(PF_ParamType type, const ParamValue& v);
ParamValue FromStreamVal(PF_ParamType type, const AEGP_StreamVal2& in);

// --- The effect's place and time -------------------------------------------

// Where the effect sits: the bound project, its composition and layer (either
// may be null).
struct EffectPlace {
    ProjectServices* ps = nullptr;
    Composition* comp = nullptr;
    Layer* layer = nullptr;
};

EffectPlace PlaceOf(StreamService* s);
bool IsOwnEffect(StreamService* s, PF_ProgPtr effect_ref);

// The effect's own streams hold their keys in effect (layer) time; a time in
// composition time is moved by the effect layer's start.
double EffectSeconds(StreamService* s, AEGP_LTimeMode mode, const A_Time* t);

// --- The suites' tables ------------------------------------------------------

const AEGP_PFInterfaceSuite1* PFInterfaceSuiteTable();
const AEGP_EffectSuite4* EffectSuiteTable();
const AEGP_StreamSuite10* StreamSuiteTable();
const AEGP_DynamicStreamSuite5* DynamicStreamSuiteTable();
const AEGP_KeyframeSuite5* KeyframeSuiteTable();

}  // namespace headless
