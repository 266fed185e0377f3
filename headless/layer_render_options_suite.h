// "AEGP Layer Render Options Suite" version 2: how a layer is to be rendered
// (time, world type, downsample factors, matte mode). Each options record is
// in the ledger under "layer render options" until disposed.
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

struct LayerRenderOptions {
    Layer* layer = nullptr;
    A_Time time{0, 1};
    AEGP_WorldType type = AEGP_WorldType_8;
    A_short downsample_x = 1, downsample_y = 1;
    AEGP_MatteMode matte = AEGP_MatteMode_PREMUL_BLACK;
};

const AEGP_LayerRenderOptionsSuite2* LayerRenderOptionsSuite();

// A copy of the live options behind a handle; false when there are none.
bool GetLayerRenderOptions(AEGP_LayerRenderOptionsH h, LayerRenderOptions* out);
void FreeAllLayerRenderOptions();

}  // namespace headless
