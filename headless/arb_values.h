// Arbitrary-data parameter values as the host handles them: it makes values
// through NEW or COPY, saves them with FLAT_SIZE and FLATTEN, loads them with
// UNFLATTEN, detects edits with COMPARE, and shows and takes them as text with
// PRINT_SIZE, PRINT and SCAN. Each function sends PF_Cmd_ARBITRARY_CALLBACK
// to the loaded effect for parameter `index` declared with the type tag `tag`
// (its reference value) and returns the effect's result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "headless/host.h"

namespace headless {

// Sends `extra` after filling in the parameter index and the reference value.
PF_Err SendArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_ArbParamsExtra* extra);

PF_Err NewArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle* value);
PF_Err DisposeArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value);
PF_Err CopyArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle source, PF_Handle* copy);
PF_Err InterpArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle left, PF_Handle right, double t,
                 PF_Handle* result);

// FLAT_SIZE, then FLATTEN into a buffer of that size.
PF_Err SaveArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value, std::vector<unsigned char>* flat);
// UNFLATTEN of `size` bytes at `data` (null for none) into a new value.
PF_Err LoadArb(Host& host, PF_ParamIndex index, A_u_long tag, const void* data, size_t size, PF_Handle* value);
PF_Err LoadArb(Host& host, PF_ParamIndex index, A_u_long tag, const std::vector<unsigned char>& flat,
               PF_Handle* value);

// PF_ArbCompare_EQUAL or PF_ArbCompare_NOT_EQUAL (as the effect answers) in `*result`.
PF_Err CompareArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle a, PF_Handle b,
                  PF_ArbCompareResult* result);

// PRINT_SIZE, then PRINT into a buffer of that size; `*text` ends at the first zero.
PF_Err PrintArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value, std::string* text);
// SCAN of `bytes` bytes at `text` (the host's byte count; no terminating zero needed).
PF_Err ScanArb(Host& host, PF_ParamIndex index, A_u_long tag, const char* text, size_t bytes, PF_Handle* value);
PF_Err ScanArb(Host& host, PF_ParamIndex index, A_u_long tag, const std::string& text, PF_Handle* value);

// The bytes of a host handle (empty for a handle the host does not know or
// cannot lock).
std::vector<unsigned char> HandleBytes(Host& host, PF_Handle value);

}  // namespace headless
