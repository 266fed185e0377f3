/*
 * Runs a script through the host, copies the result text out of a locked host handle into the
 * caller's string and frees both handles before handing back the host's code.
 */
#include "actions/host_script.h"

#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "platform/aegp_project_suites.h"

A_Err RunHostScript(SuiteHolder& suites, const std::string& script, std::string* answer)
{
    const auto* util = UtilitySuite(suites);
    const auto* memory = AcquireSuite<AEGP_MemorySuite1>(suites, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
    // Cleared before the run, so a failed run cannot leave the caller's earlier text behind.
    if (answer) answer->clear();
    AEGP_MemHandle result = nullptr, error = nullptr;
    const A_Err err = util->AEGP_ExecuteScript(AegpPluginId, script.c_str(), 0, &result, &error);
    if (err == 0 && result && answer) {
        void* data = nullptr;
        AEGP_MemSize size = 0;
        // A handle that gives no size or lock leaves the answer empty although the run itself
        // returns 0.
        if (memory->AEGP_GetMemHandleSize(result, &size) == 0 && memory->AEGP_LockMemHandle(result, &data) == 0 &&
            data) {
            // The text ends at its terminating zero or at the end of the handle.
            const char* text = static_cast<const char*>(data);
            const void* end = std::memchr(text, 0, size_t(size));
            answer->assign(text, end ? static_cast<const char*>(end) : text + size);
            memory->AEGP_UnlockMemHandle(result);
        }
    }
    if (result) memory->AEGP_FreeMemHandle(result);
    if (error) memory->AEGP_FreeMemHandle(error);
    return err;
}
