// `ondravell board-command`: runs one of the Assembly Board's commands on a
// scene, as a click on the board would, and saves the changed scene.
#pragma once

#include <string>

// ondravell board-command SCENE COMMAND [ARGS] --save OUT.json
// Returns the process exit status: 0 done, 1 a scene or file fault, 2 bad arguments.
int RunBoardCommand(const std::string& module_path, int argc, char** argv);
