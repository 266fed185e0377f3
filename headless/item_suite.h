// "AEGP Item Suite" version 14: project items (compositions and the footage
// layers show): type, flags, id, duration, size and name.
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_ItemSuite14* ItemSuite();

}  // namespace headless
