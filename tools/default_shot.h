// The default shot: the text of examples/default.json, built into the tool
// (CMake writes it into a source file of the build), so that the tool
// renders it wherever it is moved.
#pragma once

extern const char kDefaultShot[];
