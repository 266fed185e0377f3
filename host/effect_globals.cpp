// The process-wide values (see effect_globals.h): zero until GLOBAL_SETUP.
#include "host/effect_globals.h"

SPBasicSuite* SavedBasicSuite = nullptr;
AEGP_PluginID AegpPluginId = 0;
