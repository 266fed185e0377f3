/*
 * Joins the site address fixed at build time with page paths, and hands a finished address to the
 * system as UTF-16.
 */
#include "actions/web_pages.h"

#include <cstdio>

#include "host/registration.h"
#include "platform/system_calls.h"

namespace {

constexpr char kUpdatePath[] = "/ondravell/update?have=%d.%d.%d-%d&os=%s";
constexpr char kOsWord[] = "win";
// The longest version text the update page asks with.
constexpr int kVersionTextMax = 4 * 11;
// A %d prints at most 11 characters, as in -2147483648, hence 4 * 11 for four numbers. The
// format's specifiers are counted as well, so the sum errs on the long side, and the path buffer
// sized the same way cannot truncate.
static_assert(sizeof(kSiteAddress) - 1 + sizeof(kUpdatePath) - 1 + kVersionTextMax + sizeof(kOsWord) - 1 <= 255,
              "the site address leaves no room for the update page's path within 255 bytes");

constexpr A_long kMaxAddressUnits = 1024;

}  // namespace

std::string UpdatePageAddress()
{
    char path[sizeof kUpdatePath + kVersionTextMax + sizeof kOsWord];
    std::snprintf(path, sizeof path, kUpdatePath, int(kMajorVersion), int(kMinorVersion), int(kBugVersion),
                  int(kBuildVersion), kOsWord);
    return kSiteAddress + std::string(path);
}

std::string LicencePageAddress()
{
    return std::string(kSiteAddress) + "/eula/";
}

void OpenUrlInBrowser(const char* address)
{
    A_u_short wide[kMaxAddressUnits];
    if (SystemUtf8ToUtf16(address, wide, kMaxAddressUnits) < 1) return;
    SystemOpenAddress(wide);
}
