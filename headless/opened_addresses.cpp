/*
 * Points an environment variable at a fresh temporary file for as long as the object lives, and
 * reads back the zero-terminated UTF-16 texts that were appended to it. The constructor makes the
 * file and remembers the variable's earlier value; the destructor restores that value and removes
 * the file.
 */
#include "headless/opened_addresses.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "headless/project_services.h"

namespace headless {

namespace {
constexpr char kVariable[] = "ONDRAVELL_HEADLESS_OPENED";
}

OpenedAddresses::OpenedAddresses()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ondravell-opened-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    // Without a file path_ stays empty, which tells the destructor and Clear that there is nothing
    // to undo or empty.
    if (fd < 0) return;
    close(fd);
    path_ = pattern;
    if (const char* before = std::getenv(kVariable)) previous_ = before;
    setenv(kVariable, path_.c_str(), 1);
}

OpenedAddresses::~OpenedAddresses()
{
    if (path_.empty()) return;
    // The variable goes back to what it named before, if it still names this file.
    const char* current = std::getenv(kVariable);
    if (current && path_ == current) {
        if (previous_.empty()) unsetenv(kVariable);
        else setenv(kVariable, previous_.c_str(), 1);
    }
    std::remove(path_.c_str());
}

std::vector<std::string> OpenedAddresses::List() const
{
    // Each address: its UTF-16 units and a terminating zero.
    std::ifstream in(path_, std::ios::binary);
    std::vector<A_u_short> units;
    for (A_u_short unit; in.read(reinterpret_cast<char*>(&unit), sizeof unit);) units.push_back(unit);
    std::vector<std::string> addresses;
    // Units after the last zero are not listed: a, 0, b gives one address.
    for (size_t start = 0, i = 0; i < units.size(); ++i) {
        if (units[i] != 0) continue;
        addresses.push_back(Utf16ToUtf8(units.data() + start));
        start = i + 1;
    }
    return addresses;
}

void OpenedAddresses::Clear()
{
    if (!path_.empty()) std::ofstream(path_, std::ios::binary | std::ios::trunc);
}

}  // namespace headless
