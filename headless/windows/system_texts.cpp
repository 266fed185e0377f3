// System texts in the Windows build of the headless host: there the effect
// makes the system's own calls (it opens pages with ShellExecuteW and asks
// with MessageBoxW), so no text reaches the host, every list stays empty and
// no answer is set.
#include "headless/system_texts.h"

namespace headless {

SystemTextLog::SystemTextLog(const char* variable, const char*) : variable_(variable) {}
SystemTextLog::~SystemTextLog() = default;

std::vector<std::string> SystemTextLog::List() const
{
    return {};
}

void SystemTextLog::Clear() {}

SystemAnswer::SystemAnswer(const char* variable, const char*) : variable_(variable) {}
SystemAnswer::~SystemAnswer() = default;

void SystemAnswer::Set(const char*) {}

}  // namespace headless
