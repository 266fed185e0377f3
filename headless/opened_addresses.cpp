#include "headless/opened_addresses.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace headless {

namespace {
constexpr char kVariable[] = "ONDRAVELL_HEADLESS_OPENED";
}

OpenedAddresses::OpenedAddresses()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ondravell-opened-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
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
    std::vector<std::string> lines;
    std::ifstream in(path_, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void OpenedAddresses::Clear()
{
    if (!path_.empty()) std::ofstream(path_, std::ios::binary | std::ios::trunc);
}

}  // namespace headless
