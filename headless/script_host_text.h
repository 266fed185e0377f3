// The text of headless/script_host.js, built into the program (CMake writes
// it into a source file of the build), so that a tool that is copied or
// moved still has its scripting engine: node is given it on its command
// line.
#pragma once

extern const char kScriptHost[];
