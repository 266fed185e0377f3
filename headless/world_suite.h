// "AEGP World Suite" version 3: worlds the effect makes (AEGP_New, in the
// ledger under "world" until AEGP_Dispose) and worlds the host lends, such
// as a rendered frame's, which only their owner may free.
#pragma once

#include "headless/project_services.h"
#include "headless/world.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_WorldSuite3* WorldSuite();

AEGP_WorldType WorldTypeForDepth(int depth);
int DepthForWorldType(AEGP_WorldType type);  // 0 for none or unknown

// Lends a host-owned world to the effect until WithdrawWorld.
AEGP_WorldH LendWorld(World* world);
void WithdrawWorld(AEGP_WorldH world);
void FreeAllWorlds();

}  // namespace headless
