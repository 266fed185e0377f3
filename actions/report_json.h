// The effect's description of itself for a problem report: one JSON text
// with who the effect is and how it is set up, where it sits (composition,
// layer, time), the full state of each of its parameter streams (value,
// keyframes, expression), and the layers that matter to it (its own layer,
// every camera and light, and every layer named in a layer parameter) with
// their transform, camera and light streams.
//
// Every host query that fails leaves its member out (or writes the default
// named at the writer), so the text stays valid JSON; only a missing effect
// layer, composition or composition item shortens the report to the
// "plugin" object. Every stream, effect reference, stream value and memory
// handle obtained is disposed of. A suite the host cannot give raises 516
// through the SuiteHolder.
#pragma once

#include <string>

#include "host/suite_holder.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "platform/pf_suites.h"

// The suites the report reads, acquired together before the first host call.
struct ReportSuites {
    const AEGP_PFInterfaceSuite1* pf = nullptr;
    const AEGP_LayerSuite14* layer = nullptr;
    const AEGP_CompSuite25* comp = nullptr;
    const AEGP_ItemSuite14* item = nullptr;
    const AEGP_LightSuite2* light = nullptr;
    const AEGP_EffectSuite4* effect = nullptr;
    const AEGP_StreamSuite10* stream = nullptr;
    const AEGP_DynamicStreamSuite5* dynamic = nullptr;
    const AEGP_KeyframeSuite5* keyframe = nullptr;
    const AEGP_MemorySuite1* memory = nullptr;
    const PF_HandleSuite2* handles = nullptr;
};
ReportSuites AcquireReportSuites(SuiteHolder& suites);

// Scalars. A number is "null" when it is NaN or beyond ±1e300, else "%.10g"
// with a point as the decimal mark whatever the locale. Strings escape a
// double quote and a backslash with a backslash and write every unit below
// 32 or above 126 as "\u" and four lowercase hexadecimal digits (8-bit text:
// per byte; UTF-16 text: per unit, each half of a surrogate pair on its own).
void AppendJsonNumber(std::string& out, double value);
void AppendJsonInteger(std::string& out, long long value);
void AppendJsonStringBytes(std::string& out, const char* text);
void AppendJsonStringUtf16(std::string& out, const A_u_short* text, size_t max_units);
// A host time in seconds: value / scale, 0 when the scale is 0.
void AppendJsonSeconds(std::string& out, const A_Time& time);

// One stream value by the host's stream type: points and colours (red,
// green, blue, alpha) as arrays, one-dimensional values as numbers,
// arbitrary data as lowercase hexadecimal bytes ("null" without data), layer
// and mask ids as integers, anything else "null". A layer id is handed back
// through `layer_id` when that is given.
void WriteStreamValueJson(std::string& out, const ReportSuites& s, AEGP_StreamType type,
                          const AEGP_StreamValue2& value, AEGP_LayerIDVal* layer_id);

// The members of one stream's report at `time` (composition time): its type
// "t", its value before expressions "v", and, for a stream that can vary
// over time, its keyframes "k" and its expression "x" with its state "xo".
// The value's layer id is handed back through `layer_id` (keyframes hand
// back none).
void WriteStreamReportJson(std::string& out, const ReportSuites& s, AEGP_StreamRefH stream, const A_Time& time,
                           AEGP_LayerIDVal* layer_id);

// One layer record: its role ("host", "camera", "light" or "named"), id,
// index, kind, switches, timing, parent, source, light type and the 21
// transform, camera and light streams that are legal on it.
void WriteLayerReportJson(std::string& out, const ReportSuites& s, AEGP_LayerH layer, const char* role,
                          const A_Time& time);

// The whole report for the effect instance of `in_data`. `comp_item_id` is
// the composition item's id once the report got that far, else 0.
void BuildPluginReportJson(std::string& out, PF_InData* in_data, SuiteHolder& suites, AEGP_ItemID* comp_item_id);
