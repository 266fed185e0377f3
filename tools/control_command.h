// `ondravell board SCENE --control NAME`: one custom control of the Effect
// Controls panel (a curve, gradient or mix editor, a modifier strip or a
// chip row) drawn at its size in the panel, for a person to look at.
#pragma once

#include <string>

#include "headless/host.h"

// The control of a parameter named as FindNamedParam (tools/command_line.h)
// finds it; its rectangle at the size the panel gives it. False with a
// message when the name picks no parameter, or one without a custom control.
bool FindControl(headless::Host& host, const std::string& name, PF_ParamIndex* index, PF_Rect* frame,
                 std::string* error);

// Loads a scene, draws the control in the colour or neutral scheme and writes
// it to a PNG file; the process's exit code.
int DrawControlToPng(const std::string& module_path, const std::string& scene, const std::string& control,
                     bool neutral, const std::string& out);
