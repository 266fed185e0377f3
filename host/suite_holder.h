// SuiteHolder: the suites one host call has acquired, released when the call ends.
//
// A suite is acquired by name and version on first use within the call and kept
// for the rest of it. A suite the host cannot give raises the host error
// PF_Err_BAD_CALLBACK_PARAM (thrown as the integer), which EffectMain returns.
#pragma once

#include "platform/ae_effect.h"

struct SuiteHolder {
    struct Entry {
        const char* name;
        A_long version;
        const void* suite;
    };
    enum { kMaxSuites = 32 };

    SPBasicSuite* basic = nullptr;
    Entry entries[kMaxSuites] = {};
    int count = 0;

    // Throws PF_Err_BAD_CALLBACK_PARAM when `basic` is null.
    explicit SuiteHolder(SPBasicSuite* basic_suite);
    ~SuiteHolder();
    SuiteHolder(const SuiteHolder&) = delete;
    SuiteHolder& operator=(const SuiteHolder&) = delete;
};

// Returns the suite, acquiring it on first use; throws PF_Err_BAD_CALLBACK_PARAM
// when the host refuses it. `name` must outlive the holder (a string literal).
const void* AcquireSuiteRaw(SuiteHolder& holder, const char* name, A_long version);

// Returns the suite, acquiring it on first use, or null when the host refuses
// it (for a suite the effect can do without).
const void* AcquireOptionalSuiteRaw(SuiteHolder& holder, const char* name, A_long version);

template <class Suite>
const Suite* AcquireOptionalSuite(SuiteHolder& holder, const char* name, A_long version)
{
    return static_cast<const Suite*>(AcquireOptionalSuiteRaw(holder, name, version));
}

template <class Suite>
const Suite* AcquireSuite(SuiteHolder& holder, const char* name, A_long version)
{
    return static_cast<const Suite*>(AcquireSuiteRaw(holder, name, version));
}
