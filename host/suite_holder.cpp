/*
 * Remembers each suite acquired through a holder, so that a repeated request is answered from its
 * list and each acquisition is released once by the destructor.
 */
#include "host/suite_holder.h"

#include <cstring>

SuiteHolder::SuiteHolder(SPBasicSuite* basic_suite) : basic(basic_suite)
{
    // The explicit PF_Err matters: a catch clause matches the thrown type without integer
    // conversions.
    if (!basic) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
}

SuiteHolder::~SuiteHolder()
{
    // Release in reverse order of acquisition.
    for (int i = count - 1; i >= 0; --i) basic->ReleaseSuite(entries[i].name, entries[i].version);
}

const void* AcquireOptionalSuiteRaw(SuiteHolder& holder, const char* name, A_long version)
{
    for (int i = 0; i < holder.count; ++i) {
        const SuiteHolder::Entry& e = holder.entries[i];
        if (e.version == version && std::strcmp(e.name, name) == 0) return e.suite;
    }
    // Checked before acquiring, so no suite is taken that could not be recorded for release.
    if (holder.count == SuiteHolder::kMaxSuites) throw PF_Err(PF_Err_INTERNAL_STRUCT_DAMAGED);
    const void* suite = nullptr;
    if (holder.basic->AcquireSuite(name, version, &suite) != kSPNoError || !suite) return nullptr;
    // Only successful requests are recorded; a refused one is asked of the host again next time.
    holder.entries[holder.count++] = {name, version, suite};
    return suite;
}

const void* AcquireSuiteRaw(SuiteHolder& holder, const char* name, A_long version)
{
    const void* suite = AcquireOptionalSuiteRaw(holder, name, version);
    if (!suite) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    return suite;
}
