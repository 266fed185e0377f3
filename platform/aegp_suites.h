// Plug-in services of the host ("AEGP ... Suite"), acquired through the basic suite.
#pragma once

#include "platform/ae_effect.h"

typedef A_long AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
typedef PF_Handle AEGP_MemHandle;

#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion13 13

// Registration, undo groups, messages and scripting.
struct AEGP_UtilitySuite13 {
    A_Err (*AEGP_ReportInfo)(AEGP_PluginID plugin_id, const A_char* info_string);
    A_Err (*AEGP_GetDriverPluginInitFuncVersion)(A_short* major_version, A_short* minor_version);
    // Pass the same err_state storage to the matching AEGP_EndQuietErrors, and keep it alive in
    // between.
    A_Err (*AEGP_StartQuietErrors)(void* err_state);
    A_Err (*AEGP_EndQuietErrors)(A_Boolean report_quieted_errors, void* err_state);
    // Close each group with AEGP_EndUndoGroup on error paths too; edits made in between undo as
    // one step.
    A_Err (*AEGP_StartUndoGroup)(const A_char* undo_name);
    A_Err (*AEGP_EndUndoGroup)(void);
    // Register first: the plugin_id it yields is what the other suites' calls ask for.
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                   AEGP_PluginID* plugin_id);
    // Pass the address of an HWND variable, not the HWND itself.
    A_Err (*AEGP_GetMainHWND)(void* main_hwnd);
    A_Err (*AEGP_IsScriptingAvailable)(A_Boolean* available);
    // Result and error text come in separate memory handles, which the caller frees.
    A_Err (*AEGP_ExecuteScript)(AEGP_PluginID plugin_id, const A_char* utf8_script, A_Boolean platform_encoding,
                                AEGP_MemHandle* result, AEGP_MemHandle* error);
    A_Err (*AEGP_WriteToOSConsole)(const A_char* text);
    A_Err (*AEGP_WriteToDebugLog)(const A_char* subsystem, const A_char* event_type, const A_char* info);
};
