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
// EffectMain and PluginDataEntryFunction2. `path` is a file's path: a bare
// name is the file in the current folder, never one the system's library
// search finds. On failure returns false with a message naming `path`; a path
// that names a folder, a pipe or a device is refused before anything is
// loaded, and on Linux what loads is the very file that was checked.
bool LoadEffectModule(const std::string& path, EffectModule* module, std::string* error);
void UnloadEffectModule(EffectModule* module);

// The module to load when none is named: the module's file (Ondravell.so)
// beside the running program when it is there, so that a copied or moved
// program finds the one copied with it; else the module built with this host.
std::string DefaultModulePath();

}  // namespace headless
