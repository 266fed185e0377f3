// Running a script in the host's scripting engine.
#pragma once

#include <string>

#include "host/suite_holder.h"

// Runs `script` (UTF-8) with "AEGP Utility Suite" AEGP_ExecuteScript and
// hands back the text of its result in `answer` (empty when the run failed
// or gave no result). The result and error handles are freed whenever the
// host gave them. Returns the host's error code of the run.
A_Err RunHostScript(SuiteHolder& suites, const std::string& script, std::string* answer);
