// What the project suites of the host share: the project, the ledger of
// things handed out, call failure injection and the preferences store. The
// suites' functions carry no context; they reach the services bound here by
// the one host alive in the process.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "headless/accounting.h"
#include "headless/project.h"
#include "platform/aegp_suites.h"

namespace headless {

class PersistentStore;

struct ProjectServices {
    Project* project = nullptr;
    Ledger* ledger = nullptr;
    CallFailures* failures = nullptr;
    PersistentStore* prefs = nullptr;
    std::mutex mutex;  // serialises changes to the project made through the suites
    // Told before a layer changes through the suites (a stream, a switch, its
    // removal) and, with `created`, after a layer is made: the host's undo.
    std::function<void(Layer* layer, bool created)> on_layer_change;
};

// Tells `on_layer_change`, when one is set.
void NoteLayerChange(ProjectServices* services, Layer* layer, bool created = false);

void BindProjectServices(ProjectServices* services);
void UnbindProjectServices(ProjectServices* services);

// The bound services for a call named `call`, or null with *err set when no
// host is bound (512) or the call is told to fail (its error).
ProjectServices* EnterCall(const char* call, A_Err* err);

// Text as the host hands it out: a memory handle of UTF-16 code units ending in 0.
AEGP_MemHandle NewUtf16MemHandle(ProjectServices* services, const std::string& utf8);
std::string Utf16ToUtf8(const A_u_short* text);

}  // namespace headless
