// "AEGP Utility Suite" version 13: registration of plug-ins, undo groups,
// reported messages and scripts. Each call can be told to fail. A script's
// result and error texts go out as memory handles of UTF-8 text ("AEGP
// Memory Suite"), which the effect frees.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "headless/undo.h"
#include "platform/aegp_suites.h"

namespace headless {

// How the host's scripting engine answers one script (AEGP_ExecuteScript).
struct ScriptAnswer {
    A_Err err = 0;             // the call's result
    bool has_result = true;    // a result handle goes out (its text below)
    std::string result;
    std::string error;         // an error handle goes out when not empty
};

struct UtilityService {
    // Failure injection.
    bool fail_registration = false;
    // The scripting engine: answers each script the effect runs. Without one
    // every script runs and answers with an empty result.
    std::function<ScriptAnswer(const std::string& script)> script_engine;

    // What the effect did.
    int registrations = 0;
    AEGP_PluginID next_plugin_id = 1000;
    std::vector<std::string> registered_names;
    std::vector<std::string> undo_groups;  // names of every group started
    int open_undo_groups = 0;
    UndoService* undo = nullptr;            // makes the groups user steps, when bound
    std::vector<std::string> reported;
    std::vector<std::string> scripts;  // every script run, in order
    mutable std::mutex mutex;
};

// The suite table bound to `service` (one service per process at a time).
const AEGP_UtilitySuite13* UtilitySuite(UtilityService* service);

}  // namespace headless
