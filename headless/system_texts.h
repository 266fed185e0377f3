// What the effect hands the operating system outside the host, as the
// headless host sees it (platform/system_calls.h): outside Windows the effect
// appends each text (UTF-16 with its terminator) to a file that an
// environment variable names, and reads a few answers from the environment.
// The host names a fresh file, reads the texts back, and sets the answers.
#pragma once

#include <string>
#include <vector>

namespace headless {

// A fresh file in the temporary folder, named in the environment variable
// `variable` while this lives; the variable names what it named before
// afterwards, and the file is removed.
class SystemTextLog {
public:
    SystemTextLog(const char* variable, const char* file_prefix);
    ~SystemTextLog();
    SystemTextLog(const SystemTextLog&) = delete;
    SystemTextLog& operator=(const SystemTextLog&) = delete;

    // Every text appended, in order.
    std::vector<std::string> List() const;
    void Clear();

private:
    std::string variable_;
    std::string path_;
    std::string previous_;
};

// An environment variable set to a value while this lives, then put back.
class SystemAnswer {
public:
    SystemAnswer(const char* variable, const char* value);
    ~SystemAnswer();
    SystemAnswer(const SystemAnswer&) = delete;
    SystemAnswer& operator=(const SystemAnswer&) = delete;

    void Set(const char* value);

private:
    std::string variable_;
    std::string previous_;
    bool had_previous_ = false;
};

}  // namespace headless
