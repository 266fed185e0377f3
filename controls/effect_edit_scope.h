// EffectEditScope: the working handle of one operation on the Effect
// Controls panel (hiding, revealing, twisting groups), and the reads of a
// parameter stream's dynamic flags through it.
//
// A scope holds this instance's effect reference from the host's plug-in
// services and counts the HIDDEN flags it cleared, so that the operation
// knows whether the panel must be laid out again. Every operation opens its
// own scope and closes it before its command ends.
#pragma once

#include "host/suite_holder.h"
#include "platform/aegp_stream_suites.h"

struct EffectEditScope {
    AEGP_EffectRefH effect;  // this instance, or null when the host gave none
    A_long reveals;          // HIDDEN flags cleared through this scope
};

// Opens `scope` on in_data's effect (the effect stays null when the host
// gives none or in_data has no effect reference). The suites needed to close
// it are acquired first, so that a refused suite cannot strand a reference.
void OpenEffectEditScope(PF_InData* in_data, SuiteHolder& suites, EffectEditScope* scope);
// Releases the effect reference, if any.
void CloseEffectEditScope(SuiteHolder& suites, EffectEditScope* scope);

// A scope closed when it goes out of use, whatever way the command ends.
struct ScopedEffectEdit {
    SuiteHolder& suites;
    EffectEditScope scope{};

    ScopedEffectEdit(PF_InData* in_data, SuiteHolder& holder);
    ~ScopedEffectEdit();
    ScopedEffectEdit(const ScopedEffectEdit&) = delete;
    ScopedEffectEdit& operator=(const ScopedEffectEdit&) = delete;
};

// Parameter `index`'s stream through a scope, released when it goes out of
// use; `stream` is null when the scope has no effect, the index is negative
// or the host gives no stream.
struct ScopeParamStream {
    const AEGP_StreamSuite10* streams;
    AEGP_StreamRefH stream = nullptr;

    ScopeParamStream(SuiteHolder& suites, const EffectEditScope& scope, A_long index);
    ~ScopeParamStream();
    ScopeParamStream(const ScopeParamStream&) = delete;
    ScopeParamStream& operator=(const ScopeParamStream&) = delete;
};

// The dynamic flags of parameter `index`'s stream. False, with `*flags` 0,
// when the scope has no effect, the index is negative, or the stream or its
// flags cannot be had.
bool ReadParamStreamFlags(SuiteHolder& suites, const EffectEditScope& scope, A_long index,
                          AEGP_DynStreamFlags* flags);
// True when the stream's flags were read and carry HIDDEN.
bool ParamStreamHidden(SuiteHolder& suites, const EffectEditScope& scope, A_long index);
