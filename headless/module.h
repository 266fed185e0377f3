// Loading the effect's module and finding its two entry points.
#pragma once

#include <string>

#include "platform/ae_effect.h"

namespace headless {

struct EffectModule {
    void* handle = nullptr;
    PF_EffectMainFn effect_main = nullptr;
    PF_PluginDataEntryFn plugin_data_entry = nullptr;
};

// Loads the module at `path` (dlopen, or LoadLibrary on Windows) and looks up
// EffectMain and PluginDataEntryFunction2. On failure returns false with a
// message; a path that names a folder, a pipe or a device is refused before
// anything is loaded.
bool LoadEffectModule(const std::string& path, EffectModule* module, std::string* error);
void UnloadEffectModule(EffectModule* module);

// The module built with this host (Ondravell.so beside the build).
std::string DefaultModulePath();

}  // namespace headless
