// "AEGP Render Suite" version 8: renders a layer at a time into a world as
// its render options say (world type, downsample factors, matte mode) and
// hands out a frame receipt, in the ledger under "frame receipt" until
// checked in. The receipt's world is lent, never disposed by the effect.
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_RenderSuite8* RenderSuite();
void FreeAllReceipts();

}  // namespace headless
