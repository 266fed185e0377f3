// TEMPORARY until the preferences land on main: the two reads this folder needs.
#pragma once

#include "host/suite_holder.h"
#include "platform/aegp_project_suites.h"

inline bool PendingReadPref(SuiteHolder& suites, const char* key, A_long* value)
{
    const auto* data =
        AcquireSuite<AEGP_PersistentDataSuite4>(suites, kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion4);
    AEGP_PersistentBlobH blob = nullptr;
    *value = 0;
    if (data->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob) != 0 || !blob) return false;
    // A key that is not stored reads as the default 0 passed here; the true returned below tells
    // that the machine's blob was there, not that the key was.
    data->AEGP_GetLong(blob, "TALO", key, 0, value);
    return true;
}
inline bool IsNeutralUiMode(SuiteHolder& suites)
{
    A_long v = 0;
    PendingReadPref(suites, "UI Mode", &v);
    // Exactly 1 is neutral, so an unreadable blob or another number means colour.
    return v == 1;
}
inline bool IsDeveloperMode(SuiteHolder& suites)
{
    A_long v = 0;
    PendingReadPref(suites, "Developer Mode", &v);
    // Here any number but 0 counts as on.
    return v != 0;
}
inline void WritePreference(SuiteHolder& suites, const char* key, A_long value)
{
    const auto* data =
        AcquireSuite<AEGP_PersistentDataSuite4>(suites, kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion4);
    AEGP_PersistentBlobH blob = nullptr;
    // Without the blob the new value is dropped silently.
    if (data->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob) != 0 || !blob) return;
    data->AEGP_SetLong(blob, "TALO", key, value);
}
