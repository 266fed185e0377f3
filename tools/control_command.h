// `ondravell board SCENE --control NAME`: one custom control of the Effect
// Controls panel (a curve, gradient or mix editor, a modifier strip or a
// chip row) drawn at its size in the panel, for a person to look at.
#pragma once

#include <string>

#include "headless/host.h"

// The control of a parameter named by its index or by its name, qualified
// by its groups as far as needed ("Particle 2/Size by Age"); its rectangle at
// the size the panel gives it. False with a message when there is none.
bool FindControl(headless::Host& host, const std::string& name, PF_ParamIndex* index, PF_Rect* frame,
                 std::string* error);

// Loads a scene, draws the control in the colour or neutral scheme and writes
// it to a PNG file; the process's exit code.
int DrawControlToPng(const std::string& module_path, const std::string& scene, const std::string& control,
                     bool neutral, const std::string& out);
