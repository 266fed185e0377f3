// `ondravell board-command`: one command of the Assembly Board run on a
// scene, the changed scene saved.
#pragma once

#include <cstdio>
#include <string>

// The command's help, and the board commands with their arguments.
extern const char kBoardCommandUsage[];
void PrintBoardCommands(FILE* out);

// ondravell board-command SCENE COMMAND [ARGS] --save OUT.json; the exit status.
int RunBoardCommand(const std::string& module_path, int argc, char** argv);
