#include "controls/effect_edit_scope.h"

#include "host/effect_globals.h"

void OpenEffectEditScope(PF_InData* in_data, SuiteHolder& suites, EffectEditScope* scope)
{
    *scope = EffectEditScope{nullptr, 0};
    const auto* pf = AcquireSuite<AEGP_PFInterfaceSuite1>(suites, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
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

bool ReadParamStreamFlags(SuiteHolder& suites, const EffectEditScope& scope, A_long index,
                          AEGP_DynStreamFlags* flags)
{
    *flags = 0;
    if (!scope.effect || index < 0) return false;
    const auto* streams = AcquireSuite<AEGP_StreamSuite10>(suites, kAEGPStreamSuite, kAEGPStreamSuiteVersion10);
    const auto* dynamic = AcquireSuite<AEGP_DynamicStreamSuite5>(suites, kAEGPDynamicStreamSuite,
                                                                 kAEGPDynamicStreamSuiteVersion5);
    AEGP_StreamRefH stream = nullptr;
    if (streams->AEGP_GetNewEffectStreamByIndex(AegpPluginId, scope.effect, index, &stream) != 0 || !stream) {
        return false;
    }
    AEGP_DynStreamFlags read = 0;
    const bool ok = dynamic->AEGP_GetDynamicStreamFlags(stream, &read) == 0;
    streams->AEGP_DisposeStream(stream);
    if (ok) *flags = read;
    return ok;
}

bool ParamStreamHidden(SuiteHolder& suites, const EffectEditScope& scope, A_long index)
{
    AEGP_DynStreamFlags flags = 0;
    return ReadParamStreamFlags(suites, scope, index, &flags) && (flags & AEGP_DynStreamFlag_HIDDEN) != 0;
}
