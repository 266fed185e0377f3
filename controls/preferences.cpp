#include "controls/preferences.h"

#include "platform/aegp_project_suites.h"

namespace {

constexpr char kSection[] = "TALO";

struct PreferenceInfo {
    const char* key;
    A_long dephault;
};

constexpr PreferenceInfo kPreferences[] = {
    {"Auto Solo", 1},
    {"Developer Mode", 0},
    {"UI Mode", 0},
};

// The suite and the machine-specific blob; the blob is null when the host has none.
AEGP_PersistentBlobH MachineBlob(SuiteHolder& suites, const AEGP_PersistentDataSuite4** data)
{
    *data = AcquireSuite<AEGP_PersistentDataSuite4>(suites, kAEGPPersistentDataSuite,
                                                    kAEGPPersistentDataSuiteVersion4);
    AEGP_PersistentBlobH blob = nullptr;
    if ((*data)->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob) != 0) return nullptr;
    return blob;
}

}  // namespace

A_long ReadPreference(SuiteHolder& suites, PreferenceKey key)
{
    const PreferenceInfo& info = kPreferences[key];
    A_long value = info.dephault;
    const AEGP_PersistentDataSuite4* data = nullptr;
    if (AEGP_PersistentBlobH blob = MachineBlob(suites, &data)) {
        // A failing read leaves the default in place; the host may have
        // written its own default there, so the result is taken only on success.
        A_long stored = info.dephault;
        if (data->AEGP_GetLong(blob, kSection, info.key, info.dephault, &stored) == 0) value = stored;
    }
    return value;
}

void WritePreference(SuiteHolder& suites, PreferenceKey key, A_long value)
{
    const AEGP_PersistentDataSuite4* data = nullptr;
    if (AEGP_PersistentBlobH blob = MachineBlob(suites, &data)) {
        data->AEGP_SetLong(blob, kSection, kPreferences[key].key, value);
    }
}

bool ReadAutoSoloPref(SuiteHolder& suites)
{
    return ReadPreference(suites, PrefAutoSolo) != 0;
}

bool IsDeveloperMode(SuiteHolder& suites)
{
    return ReadPreference(suites, PrefDeveloperMode) != 0;
}

bool IsNeutralUiMode(SuiteHolder& suites)
{
    return ReadPreference(suites, PrefUiMode) == 1;
}
