// `ondravell controls`: the Effect Controls panel of a scene as an indented
// outline, after the listed changes made the way a user makes them.
#pragma once

#include <string>

// The command's help: its usage and what its options do.
extern const char kControlsUsage[];

// ondravell controls SCENE [--change NAME=VALUE]... [--open GROUP|all]...
// Changes are made in the order given, then the named groups (or all of
// them) are twirled open as a user twirls them (kControlsUsage says how a
// change names its parameter and value). Returns the process exit status:
// 0 done, 1 a scene or change fault, 2 bad arguments.
int RunControls(const std::string& module_path, int argc, char** argv);
