// The Windows build of the headless host runs only the module probe, which
// catches no signals and starts no child: nothing is listed, and every call
// answers as if the list were full.
#include "headless/process_end.h"

namespace headless {

bool OpenStandardDescriptors()
{
    return true;
}

void CatchEndingSignals() {}

int ActOnEnding(EndingAction, const std::string&)
{
    return -1;
}

int KillOnEnding(int)
{
    return -1;
}

void ForgetOnEnding(int) {}

void StopIfEnding(const char*) {}

void StopGentlyOnFirstSignal(volatile std::sig_atomic_t*) {}

bool RemoveListedFiles(const std::string&)
{
    return false;
}

HeldSignals::HeldSignals() : saved{} {}

HeldSignals::~HeldSignals() = default;

void ResetSignalsInChild() {}

}  // namespace headless
