// "AEGP Utility Suite" version 13: registration of plug-ins, undo groups,
// reported messages and scripts. Each call can be told to fail.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "headless/undo.h"
#include "platform/aegp_suites.h"

namespace headless {

struct UtilityService {
    // Failure injection.
    bool fail_registration = false;

    // What the effect did.
    int registrations = 0;
    AEGP_PluginID next_plugin_id = 1000;
    std::vector<std::string> registered_names;
    std::vector<std::string> undo_groups;  // names of every group started
    int open_undo_groups = 0;
    UndoService* undo = nullptr;            // makes the groups user steps, when bound
    std::vector<std::string> reported;
    std::vector<std::string> scripts;
    mutable std::mutex mutex;
};

// The suite table bound to `service` (one service per process at a time).
const AEGP_UtilitySuite13* UtilitySuite(UtilityService* service);

}  // namespace headless
