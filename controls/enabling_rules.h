// Greying out the controls that have no effect under the current values.
//
// Every UPDATE_PARAMS_UI (and every board write, through the same entry)
// first repairs group visibility, then applies the enabling rules: each rule
// is a row (parameter, condition) in one of the tables of enabling_rules.cpp,
// evaluated on the values of the command's parameter array. Greying is the
// PF_PUI_DISABLED bit of a parameter's UI flags, pushed with PF_UpdateParamUI
// only where it changes. The first failing push ends the pass and is the
// command's result.
//
// The emitters' "Position" controls are also kept in step with emitter
// visibility outside UPDATE_PARAMS_UI (the board's draw handler and the
// composition-window handles), remembering per window what was last pushed.
//
//   - ApplyVisibilityAndEnabling: the whole UPDATE_PARAMS_UI pass
//   - SetParamEnabled, SyncEmitterPositionEnabled
//   - PositionEnableCache (process-wide), ResetPositionEnableCache
#pragma once

#include "host/suite_holder.h"
#include "platform/ae_custom_ui.h"

// The visibility passes, then every enabling rule in order; the first error
// of PF_UpdateParamUI.
PF_Err ApplyVisibilityAndEnabling(PF_InData* in_data, PF_ParamDef* params[]);

// Sets or clears PF_PUI_DISABLED on a copy of the array's definition and
// pushes it only when the UI flags change; 0 when nothing was pushed.
PF_Err SetParamEnabled(PF_InData* in_data, SuiteHolder& suites, PF_ParamDef* params[], A_long index, bool enabled);

// The four emitters' "Position" enabled by emitter k being active, emitting
// from Point, Box or Sphere, and its group shown; pushed where the array's
// flags differ or the window `context` has not been seen (or the bit changed
// since it was last pushed there). True when anything was pushed.
bool SyncEmitterPositionEnabled(PF_InData* in_data, PF_ParamDef* params[], PF_ContextH context);

// What SyncEmitterPositionEnabled last pushed, per window: eight entries,
// the oldest overwritten first. Shared by every instance in the process.
struct PositionEnableEntry {
    PF_ContextH context;  // compared by identity; null when empty
    A_long mask;          // the enabled bits last pushed there
};
struct PositionEnableCache {
    PositionEnableEntry entries[8];
    A_long next;  // the entry to overwrite next
};
extern PositionEnableCache PositionEnables;
void ResetPositionEnableCache();
