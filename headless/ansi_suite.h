// "PF ANSI Suite" version 1: the host's C library functions.
#pragma once

#include "platform/pf_suites.h"

namespace headless {

// The suite table; the same for every host.
const PF_ANSICallbacksSuite1* AnsiSuite();

}  // namespace headless
