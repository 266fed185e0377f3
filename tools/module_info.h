// What a module tells the host about itself: its registration values and
// About text, and the parameters it declares. Shared by `ondravell about`,
// `ondravell params` and the module probe.
#pragma once

#include <cstdio>
#include <string>

#include "headless/host.h"
#include "headless/scene_host.h"

// Loads the module into `host`; false, with the fault on standard error, when it cannot.
bool LoadAndRegister(const std::string& module_path, headless::Host* host);

// Loads the module into `host` and the scene into its project; false, with
// "ondravell COMMAND: fault" on standard error, when either cannot be done.
bool LoadModuleAndScene(const char* command, const std::string& module_path, const std::string& scene,
                        headless::Host* host, headless::SceneSummary* summary);

// Registers the module, sends GLOBAL_SETUP and ABOUT, and writes the
// registration values and the About text to `out`, the module named as
// `module_label`. Returns the exit status: 0, or 1 with the fault on standard error.
int PrintAbout(FILE* out, const std::string& module_path, const std::string& module_label);

// Sends GLOBAL_SETUP and PARAMS_SETUP and writes every declared parameter as
// one JSON object per line, in index order. Returns the exit status as PrintAbout.
int PrintParams(FILE* out, const std::string& module_path);
