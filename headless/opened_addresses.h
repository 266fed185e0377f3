// The system's "open" as the headless host sees it. The effect asks the
// system to open web pages and report files with the user's default program;
// outside Windows it appends each address (UTF-16 with its terminator) to the
// file named by the environment variable ONDRAVELL_HEADLESS_OPENED
// (platform/system_calls.h).
// The host names a fresh file there and reads the addresses back.
#pragma once

#include "headless/system_texts.h"

namespace headless {

class OpenedAddresses {
public:
    // Every address the effect opened, in order.
    std::vector<std::string> List() const { return log_.List(); }
    void Clear() { log_.Clear(); }

private:
    SystemTextLog log_{"ONDRAVELL_HEADLESS_OPENED", "ondravell-opened"};
};

}  // namespace headless
