// `ondravell controls`: the Effect Controls panel of a scene as an indented
// outline, after the listed changes made the way a user makes them.
#pragma once

#include <string>

// ondravell controls SCENE [--change NAME=VALUE]... [--open GROUP|all]...
// Changes are made in the order given, then the named groups (or all of
// them) are twirled open as a user twirls them. NAME is a declared name, qualified by groups where it is ambiguous
// ("Emitter 2/Emits From [E2]"); VALUE is a number, numbers separated by
// commas (points, colours), true or false, or a popup's choice by its text.
// A button is pressed (its value is ignored). Returns the process exit
// status: 0 done, 1 a scene or change fault, 2 bad arguments.
int RunControls(const std::string& module_path, int argc, char** argv);
