// `ondravell render`: renders frames of a scene through the smart-render
// protocol into numbered image files.
#pragma once

#include <memory>
#include <string>

#include "headless/world.h"
#include "platform/ae_effect.h"

// The command's help.
extern const char kRenderUsage[];

// ondravell render [SCENE] [--frames A-B] [--depth 8|16|32] [--out DIR] [--jobs N] [--threads N]
// Returns the process exit status: 0 done, 1 a scene, render or file fault,
// 2 bad arguments, 128 + the signal when SIGINT or SIGTERM stopped it.
int RunRender(const std::string& module_path, int argc, char** argv);

// The frame as the layer shows it: a cleared world of the layer's size
// (in_data's width and height) with the effect's output, if any, at its origin.
std::unique_ptr<headless::World> LayerFrame(const PF_InData& in, const headless::World* output, int depth);
