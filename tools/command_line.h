// What every `ondravell` command shares on its command line: refusing bad
// arguments with the reason and the command's usage line, and finding the
// parameter an argument names.
#pragma once

#include <string>
#include <vector>

#include "headless/scene_params.h"

// Prints "ondravell COMMAND: WHY", the first line of `usage` and where the
// whole help is, on standard error; returns the exit status 2. A usage that
// lists several forms, one a line, names the one used by `form` (0 the first).
int RefuseArguments(const char* command, const char* usage, const std::string& why, int form = 0);

// An argument that is none of the command's options: taken as the scene
// when no scene is named yet; otherwise false and why ("unknown option
// '--x'", "more than one scene: ...").
bool TakeSceneArgument(const std::string& arg, std::string* scene, std::string* why);

// True when `arg` asks for a command's help (--help or -h).
bool AsksForHelp(const std::string& arg);

// The position in `definitions` of the parameter an argument names: its index
// as `ondravell params` prints it, or its name qualified by its groups as far
// as needed, the slot suffix left out where that still picks one ("Particle
// 2/Size by Age"). False with a message that begins with `where`: the nearest
// names for a misspelt name, the candidates for an ambiguous one.
bool FindNamedParam(const std::vector<headless::ParamDefinition>& definitions, const std::string& name,
                    const std::string& where, size_t* position, std::string* error);
