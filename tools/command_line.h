// What every `ondravell` command shares on its command line: refusing bad
// arguments with the reason and the command's usage line, and the number of
// cores the process may run on.
#pragma once

#include <string>

// Prints "ondravell COMMAND: WHY", the first line of `usage` and where the
// whole help is, on standard error; returns the exit status 2.
int RefuseArguments(const char* command, const char* usage, const std::string& why);

// True when `arg` asks for a command's help (--help or -h).
bool AsksForHelp(const std::string& arg);
