// `ondravell handles`: a rendered frame of a scene as the composition window
// shows it, with the emitter handles the effect draws over it, into a PNG
// file a person can look at.
#pragma once

#include <string>

// The command's help.
extern const char kHandlesUsage[];

// ondravell handles SCENE [--frame N] --out FILE.png
// Returns the process exit status: 0 done, 1 a scene, render, drawing or file
// fault, 2 bad arguments.
int RunHandles(const std::string& module_path, int argc, char** argv);
