// What the effect hands the operating system outside the host, as the
// headless host sees it (platform/system_calls.h): outside Windows the effect
// appends each text (UTF-16 with its terminator) to a file that an
// environment variable names, and reads a few answers from the environment.
// The host names a fresh file of its own, reads the texts back, and sets the
// answers.
#pragma once

#include <string>
#include <vector>

namespace headless {

// A fresh file with no name in any folder, open only in this process (a
// memory file, else an unnamed file in the temporary folder) and named in the
// environment variable `variable` as /proc/self/fd/N while this lives: the
// effect's appends reach it, and it is gone with its descriptor however the
// process ends, so no run leaves a log behind. Afterwards the variable names
// what it named before. With neither kind of file the texts are not kept.
class SystemTextLog {
public:
    // `name` names the memory file for a debugger's eyes (/proc/PID/fd).
    SystemTextLog(const char* variable, const char* name);
    ~SystemTextLog();
    SystemTextLog(const SystemTextLog&) = delete;
    SystemTextLog& operator=(const SystemTextLog&) = delete;

    // Every text appended, in order.
    std::vector<std::string> List() const;
    void Clear();

private:
    std::string variable_;
    std::string path_;  // the file's name in this process: /proc/self/fd/N
    std::string previous_;
    int fd_ = -1;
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
