// The process-wide values the effect keeps, and the type tags of its
// arbitrary-data parameters: the plumbing every layer of the effect may read.
// GLOBAL_SETUP writes the two values; everything else only reads them.
#pragma once

#include "platform/aegp_suites.h"

// The host's basic suite, stored at every GLOBAL_SETUP; read by code that runs
// without in_data (the pre-render data disposer, in-place board rewrites).
extern SPBasicSuite* SavedBasicSuite;
// Our plug-in id from the host's registration; 0 when registration failed.
extern AEGP_PluginID AegpPluginId;

// Record type tags of the arbitrary-data parameters, as their reference values.
enum ArbTypeTag : A_u_long {
    ArbTag_Board = FourCharCode("QDBD"),
    ArbTag_Mix = FourCharCode("QDMX"),
    ArbTag_Gradient = FourCharCode("QDGR"),
    ArbTag_Curve = FourCharCode("QDCU"),
};
