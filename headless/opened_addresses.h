// The system's "open" as the headless host sees it. The effect asks the
// system to open web pages and report files with the user's default program;
// outside Windows it appends each address (UTF-16 with its terminator) to the
// file named by the environment variable ONDRAVELL_HEADLESS_OPENED
// (platform/system_calls.h).
// The host names a fresh file there and reads the addresses back.
#pragma once

#include <string>
#include <vector>

namespace headless {

class OpenedAddresses {
public:
    // Makes an empty file in the temporary folder and names it in the environment.
    OpenedAddresses();
    // Removes the file; the variable names what it named before.
    ~OpenedAddresses();
    OpenedAddresses(const OpenedAddresses&) = delete;
    OpenedAddresses& operator=(const OpenedAddresses&) = delete;

    // Every address the effect opened, in order.
    std::vector<std::string> List() const;
    void Clear();

private:
    std::string path_;
    std::string previous_;
};

}  // namespace headless
