// "PF AE Adv App Suite" version 2: the application's windows. Redraw
// requests are counted by call name ("PF_RefreshAllWindows" in
// Host::failures().Calls), and can be told to fail like any call.
#pragma once

#include "headless/project_services.h"
#include "platform/pf_suites.h"

namespace headless {

const PF_AdvAppSuite2* AdvAppSuite();

}  // namespace headless
