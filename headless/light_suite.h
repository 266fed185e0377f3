// "AEGP Light Suite" version 2: the type of a light layer.
#pragma once

#include "headless/project_services.h"
#include "platform/aegp_project_suites.h"

namespace headless {

const AEGP_LightSuite2* LightSuite();

}  // namespace headless
