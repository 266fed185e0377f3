// "AEGP Memory Suite" version 1: memory handles the host hands out (names of
// layers and items, script results) and the effect frees. Each handle is in
// the ledger under "memory handle" until freed.
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_MemorySuite1* MemorySuite();

// A new zeroed handle, issued in the ledger (null when the allocation fails).
AEGP_MemHandle NewMemHandle(ProjectServices* services, size_t size);
// Frees every handle still out (the host going away).
void FreeAllMemHandles();

}  // namespace headless
