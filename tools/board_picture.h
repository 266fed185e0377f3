// `ondravell board`: draws the Assembly Board of a scene as the Effect
// Controls panel would show it, into a PNG file a person can look at.
#pragma once

#include <string>

// The command's help (the board and the --control form).
extern const char kBoardUsage[];

// ondravell board SCENE --out FILE.png [--mode color|neutral] [--width N]
// Returns the process exit status: 0 done, 1 a scene, drawing or file fault,
// 2 bad arguments.
int RunBoard(const std::string& module_path, int argc, char** argv);
