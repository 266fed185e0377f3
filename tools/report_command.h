// `ondravell report`: a problem report for a scene, written as the effect
// writes it for a user (the JSON file and the page to open in a browser).
#pragma once

#include <string>

// The command's help.
extern const char kReportUsage[];

// ondravell report SCENE --out DIR [--names] [--no-frame]
// Returns the process exit status: 0 written, 1 a scene, script or file
// fault, 2 bad arguments.
int RunReport(const std::string& module_path, int argc, char** argv);
