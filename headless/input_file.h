// Files the host is given by name (scene files, layer images), read whole.
// A folder, anything but a regular file (a device or a pipe could block or
// never end), a file larger than its kind allows and a name holding a NUL
// byte are refused with a message that names the path. The file is opened
// without waiting and checked as opened, so a name given to a pipe after
// the check cannot make the read wait.
#pragma once

#include <cstddef>
#include <string>

namespace headless {

// Reads the file at `path`; `what` names its kind in messages ("scene file").
bool ReadInputFile(const std::string& path, const std::string& what, size_t max_bytes, std::string* bytes,
                   std::string* error);

}  // namespace headless
