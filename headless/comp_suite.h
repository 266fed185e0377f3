// "AEGP Comp Suite" version 25: a composition's item, frame rate, downsample
// factors, background colour, shutter, new null layers and the selection.
#pragma once

#include <vector>

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_CompSuite25* CompSuite();

// The layers last selected through AEGP_SetSelection.
std::vector<AEGP_LayerIDVal> SelectedLayers();

}  // namespace headless
