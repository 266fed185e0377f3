#include "headless/system_texts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "headless/output_file.h"
#include "headless/project_services.h"

namespace headless {

SystemTextLog::SystemTextLog(const char* variable, const char* name) : variable_(variable)
{
    // Without such a file the texts are not kept: the effect's appends then
    // fail quietly, as they would on a full disk.
    fd_ = CreateUnnamedFile(name, nullptr);
    if (fd_ < 0) return;
    // The effect opens the name anew for appending, which reaches this very
    // file through the process's own descriptor.
    path_ = DescriptorPath(fd_);
    if (const char* before = std::getenv(variable)) previous_ = before;
    setenv(variable, path_.c_str(), 1);
}

SystemTextLog::~SystemTextLog()
{
    if (fd_ < 0) return;
    // The variable goes back to what it named before, if it still names this file.
    const char* current = std::getenv(variable_.c_str());
    if (current && path_ == current) {
        if (previous_.empty()) unsetenv(variable_.c_str());
        else setenv(variable_.c_str(), previous_.c_str(), 1);
    }
    close(fd_);
}

std::vector<std::string> SystemTextLog::List() const
{
    // The whole file from its start (the effect's appends move no offset of ours).
    const std::string bytes = fd_ >= 0 ? ReadWholeDescriptor(fd_) : std::string();
    // Each text: its UTF-16 units and a terminating zero.
    std::vector<A_u_short> units(bytes.size() / sizeof(A_u_short));
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * sizeof(A_u_short));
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
    // The effect appends, so its next text lands at the new end.
    if (fd_ < 0) return;
    while (ftruncate(fd_, 0) != 0 && errno == EINTR) {
    }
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
