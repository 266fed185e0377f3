// Opened addresses in the Windows build of the headless host: there the
// effect opens web pages and files with the system's own call, so no address
// reaches the host and the list stays empty.
#include "headless/opened_addresses.h"

namespace headless {

OpenedAddresses::OpenedAddresses() = default;
OpenedAddresses::~OpenedAddresses() = default;

std::vector<std::string> OpenedAddresses::List() const
{
    return {};
}

void OpenedAddresses::Clear() {}

}  // namespace headless
