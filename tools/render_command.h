// `ondravell render`: renders frames of a scene through the smart-render
// protocol into numbered image files.
#pragma once

#include <string>

// ondravell render [SCENE] [--frames A-B] [--depth 8|16|32] [--out DIR] [--jobs N]
// Returns the process exit status: 0 done, 1 a scene, render or file fault,
// 2 bad arguments.
int RunRender(const std::string& module_path, int argc, char** argv);

// The scene rendered when none is named.
std::string DefaultScenePath();
