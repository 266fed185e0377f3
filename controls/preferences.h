// The machine-wide preferences: "Auto Solo", "Developer Mode" and "UI Mode".
//
// They live in the host's machine-specific persistent data (section "TALO"),
// hold for every instance of the effect on the machine and outlive projects.
// Nothing is cached: every read asks the host afresh, so a change made by one
// instance is seen by all at their next command.
//
// A read starts from the key's default and keeps it when the host has no
// blob or its read fails; a write without a blob, or a failing write, is
// dropped. Neither reports anything. The persistent data suite itself is
// acquired through the command's SuiteHolder, which raises 516 when the host
// refuses it.
#pragma once

#include "host/suite_holder.h"

enum PreferenceKey : A_long {
    PrefAutoSolo = 0,       // "Auto Solo": default 1; on when not 0
    PrefDeveloperMode = 1,  // "Developer Mode": default 0; on when not 0
    PrefUiMode = 2,         // "UI Mode": default 0; the neutral scheme exactly when 1
};

// The key's stored value, or its default.
A_long ReadPreference(SuiteHolder& suites, PreferenceKey key);
// Stores `value` under the key.
void WritePreference(SuiteHolder& suites, PreferenceKey key, A_long value);

// Selecting an item shows only that item's group.
bool ReadAutoSoloPref(SuiteHolder& suites);
// The developer-only parameter ranges are shown.
bool IsDeveloperMode(SuiteHolder& suites);
// The custom controls use the neutral colour scheme.
bool IsNeutralUiMode(SuiteHolder& suites);
