// Files the host is given by name (scene files, layer images), read whole.
// A folder, anything but a regular file (a device or a pipe could block or
// never end) and a file larger than its kind allows are refused with a
// message that names the path.
#pragma once

#include <cstddef>
#include <string>

namespace headless {

// Reads the file at `path`; `what` names its kind in messages ("scene file").
bool ReadInputFile(const std::string& path, const std::string& what, size_t max_bytes, std::string* bytes,
                   std::string* error);

}  // namespace headless
