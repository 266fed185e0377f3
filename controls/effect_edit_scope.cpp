/*
 * Wraps the host's effect and stream references so that each one obtained is released once. A
 * scope holds the effect reference, ScopeParamStream borrows it to get one parameter's stream, and
 * the flag reads are built on both. The scope must therefore stay open for as long as a stream is
 * being fetched through it.
 */
#include "controls/effect_edit_scope.h"

#include "host/effect_globals.h"
#include "host/suites.h"

void OpenEffectEditScope(PF_InData* in_data, SuiteHolder& suites, EffectEditScope* scope)
{
    *scope = EffectEditScope{nullptr, 0};
    const auto* pf = PFInterfaceSuite(suites);
    AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    if (!in_data || !in_data->effect_ref) return;
    AEGP_EffectRefH effect = nullptr;
    if (pf->AEGP_GetNewEffectForEffect(AegpPluginId, in_data->effect_ref, &effect) == 0) scope->effect = effect;
}

void CloseEffectEditScope(SuiteHolder& suites, EffectEditScope* scope)
{
    if (!scope->effect) return;
    const auto* effects = AcquireSuite<AEGP_EffectSuite4>(suites, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
    effects->AEGP_DisposeEffect(scope->effect);
    // Cleared so that a second close, such as the destructor's after an explicit one, finds
    // nothing to release.
    scope->effect = nullptr;
}

ScopedEffectEdit::ScopedEffectEdit(PF_InData* in_data, SuiteHolder& holder) : suites(holder)
{
    OpenEffectEditScope(in_data, suites, &scope);
}

ScopedEffectEdit::~ScopedEffectEdit()
{
    // The effect suite is already held, so closing cannot throw.
    CloseEffectEditScope(suites, &scope);
}

ScopeParamStream::ScopeParamStream(SuiteHolder& suites, const EffectEditScope& scope, A_long index)
    : streams(StreamSuite(suites))
{
    if (!scope.effect || index < 0) return;
    // After an error the handle goes back to null, whatever the call left in it, so the destructor
    // disposes only of a stream that was really given.
    if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, scope.effect, index, &stream) != 0) stream = nullptr;
}

ScopeParamStream::~ScopeParamStream()
{
    if (stream) streams->AEGP_DisposeStream(stream);
}

bool ReadParamStreamFlags(SuiteHolder& suites, const EffectEditScope& scope, A_long index,
                          AEGP_DynStreamFlags* flags)
{
    *flags = 0;
    if (!scope.effect || index < 0) return false;
    const auto* dynamic = DynamicStreamSuite(suites);
    ScopeParamStream s(suites, scope, index);
    if (!s.stream) return false;
    AEGP_DynStreamFlags read = 0;
    // Read into a local first, so a failed call leaves `*flags` at 0.
    if (dynamic->AEGP_GetDynamicStreamFlags(s.stream, &read) != 0) return false;
    *flags = read;
    return true;
}

bool ParamStreamHidden(SuiteHolder& suites, const EffectEditScope& scope, A_long index)
{
    AEGP_DynStreamFlags flags = 0;
    return ReadParamStreamFlags(suites, scope, index, &flags) && (flags & AEGP_DynStreamFlag_HIDDEN) != 0;
}
