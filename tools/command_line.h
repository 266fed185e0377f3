// What every `ondravell` command shares on its command line: refusing bad
// arguments with the reason and the command's usage line.
#pragma once

#include <string>

// Prints "ondravell COMMAND: WHY", the first line of `usage` and where the
// whole help is, on standard error; returns the exit status 2.
int RefuseArguments(const char* command, const char* usage, const std::string& why);

// An argument that is none of the command's options: taken as the scene
// when no scene is named yet; otherwise false and why ("unknown option
// '--x'", "more than one scene: ...").
bool TakeSceneArgument(const std::string& arg, std::string* scene, std::string* why);

// True when `arg` asks for a command's help (--help or -h).
bool AsksForHelp(const std::string& arg);
