#include "headless/system_texts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "headless/output_file.h"
#include "headless/project_services.h"

namespace headless {

SystemTextLog::SystemTextLog(const char* variable, const char* file_prefix) : variable_(variable)
{
    // Without a folder for temporary files the texts are not kept: the
    // effect's appends then fail quietly, as they would on a full disk.
    std::string folder, path;
    if (!TemporaryFolder(&folder, nullptr)) return;
    const int fd = CreateUniqueFile(folder, std::string(file_prefix) + "-", "", 0600, &path, nullptr);
    if (fd < 0) return;
    close(fd);
    path_ = path;
    if (const char* before = std::getenv(variable)) previous_ = before;
    setenv(variable, path_.c_str(), 1);
}

SystemTextLog::~SystemTextLog()
{
    if (path_.empty()) return;
    // The variable goes back to what it named before, if it still names this file.
    const char* current = std::getenv(variable_.c_str());
    if (current && path_ == current) {
        if (previous_.empty()) unsetenv(variable_.c_str());
        else setenv(variable_.c_str(), previous_.c_str(), 1);
    }
    std::remove(path_.c_str());
}

std::vector<std::string> SystemTextLog::List() const
{
    // Each text: its UTF-16 units and a terminating zero.
    std::ifstream in(path_, std::ios::binary);
    std::vector<A_u_short> units;
    for (A_u_short unit; in.read(reinterpret_cast<char*>(&unit), sizeof unit);) units.push_back(unit);
    std::vector<std::string> texts;
    for (size_t start = 0, i = 0; i < units.size(); ++i) {
        if (units[i] != 0) continue;
        texts.push_back(Utf16ToUtf8(units.data() + start));
        start = i + 1;
    }
    return texts;
}

void SystemTextLog::Clear()
{
    if (!path_.empty()) std::ofstream(path_, std::ios::binary | std::ios::trunc);
}

SystemAnswer::SystemAnswer(const char* variable, const char* value) : variable_(variable)
{
    if (const char* before = std::getenv(variable)) {
        previous_ = before;
        had_previous_ = true;
    }
    Set(value);
}

SystemAnswer::~SystemAnswer()
{
    if (had_previous_) setenv(variable_.c_str(), previous_.c_str(), 1);
    else unsetenv(variable_.c_str());
}

void SystemAnswer::Set(const char* value)
{
    setenv(variable_.c_str(), value, 1);
}

}  // namespace headless
