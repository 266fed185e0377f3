/*
 * Implements the utility suite as a static table of plain functions that record the effect's calls
 * in a UtilityService. The functions get no service argument, so they find it through g_service,
 * which UtilitySuite must set first; those that need it return an error while it is null. Undo
 * groups are also forwarded to the bound UndoService, and scripts go to the pluggable engine.
 */
#include "headless/utility_suite.h"

#include <atomic>
#include <cstring>

#include "headless/memory_suite.h"

namespace headless {

namespace {

std::atomic<UtilityService*> g_service{nullptr};

constexpr A_Err kGenericError = 1;

A_Err ReportInfo(AEGP_PluginID, const A_char* info)
{
    UtilityService* s = g_service.load();
    if (!s) return kGenericError;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->reported.emplace_back(info ? info : "");
    return A_Err(0);
}

A_Err GetDriverVersion(A_short* major, A_short* minor)
{
    if (major) *major = 13;
    if (minor) *minor = 29;
    return A_Err(0);
}

A_Err StartQuietErrors(void*) { return A_Err(0); }
A_Err EndQuietErrors(A_Boolean, void*) { return A_Err(0); }

A_Err StartUndoGroup(const A_char* name)
{
    UtilityService* s = g_service.load();
    if (!s) return kGenericError;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->undo_groups.emplace_back(name ? name : "");
        ++s->open_undo_groups;
    }
    // Called after the service's mutex is released, as UndoService takes a lock of its own and the
    // two are then never nested here.
    if (s->undo) s->undo->Begin(name ? name : "");
    return A_Err(0);
}

A_Err EndUndoGroup()
{
    UtilityService* s = g_service.load();
    if (!s) return kGenericError;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // An End without a matching Start fails here and never reaches the UndoService.
        if (s->open_undo_groups == 0) return kGenericError;
        --s->open_undo_groups;
    }
    if (s->undo) s->undo->End();
    return A_Err(0);
}

A_Err RegisterWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* plugin_id)
{
    UtilityService* s = g_service.load();
    if (!s || !plugin_id) return kGenericError;
    std::lock_guard<std::mutex> lock(s->mutex);
    // A refused registration leaves the counters, the names and the caller's id untouched.
    // Successful ones get consecutive ids, starting at 1000 by default.
    if (s->fail_registration) return kGenericError;
    ++s->registrations;
    s->registered_names.emplace_back(name ? name : "");
    *plugin_id = s->next_plugin_id++;
    return A_Err(0);
}

A_Err GetMainHWND(void*) { return A_Err(0); }

A_Err IsScriptingAvailable(A_Boolean* available)
{
    if (available) *available = 1;
    return A_Err(0);
}

// A memory handle holding `text` and a terminating zero.
AEGP_MemHandle TextHandle(ProjectServices* services, const std::string& text)
{
    // The extra byte is for the zero: "ab" takes 3 bytes, and an empty text still gets a handle of
    // 1 byte.
    AEGP_MemHandle h = NewMemHandle(services, text.size() + 1);
    if (h) std::memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

A_Err ExecuteScript(AEGP_PluginID, const A_char* script, A_Boolean, AEGP_MemHandle* result, AEGP_MemHandle* error)
{
    // Cleared before the first check, so a call that fails early leaves null handles rather than
    // stale ones.
    if (result) *result = nullptr;
    if (error) *error = nullptr;
    UtilityService* s = g_service.load();
    if (!s || !script) return kGenericError;
    A_Err err = 0;
    ProjectServices* services = EnterCall("AEGP_ExecuteScript", &err);
    if (!services) return err;
    std::function<ScriptAnswer(const std::string&)> engine;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->scripts.emplace_back(script);
        engine = s->script_engine;
    }
    // The engine runs without the lock: it may take long, or run the effect's own calls.
    const ScriptAnswer answer = engine ? engine(script) : ScriptAnswer{};
    // The handles do not depend on answer.err: a failing answer can still carry a result, an error
    // text or both. Without an engine the default answer gives an empty result text and no error
    // handle.
    if (answer.has_result && result) *result = TextHandle(services, answer.result);
    if (!answer.error.empty() && error) *error = TextHandle(services, answer.error);
    return answer.err;
}

A_Err WriteToOSConsole(const A_char*) { return A_Err(0); }
A_Err WriteToDebugLog(const A_char*, const A_char*, const A_char*) { return A_Err(0); }

// The entries are matched by position, so their order must follow the members of
// AEGP_UtilitySuite13.
const AEGP_UtilitySuite13 kUtilitySuite = {
    ReportInfo,    GetDriverVersion,     StartQuietErrors, EndQuietErrors,   StartUndoGroup,  EndUndoGroup,
    RegisterWithAEGP, GetMainHWND,       IsScriptingAvailable, ExecuteScript, WriteToOSConsole, WriteToDebugLog,
};

}  // namespace

// Binding another service redirects the tables already handed out, since they all share g_service.
// The service is not owned and must stay alive while the effect can call the suite.
const AEGP_UtilitySuite13* UtilitySuite(UtilityService* service)
{
    g_service.store(service);
    return &kUtilitySuite;
}

}  // namespace headless
