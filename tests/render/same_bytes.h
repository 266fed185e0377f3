// Whether two output worlds of the headless host hold the same pixels, byte
// for byte (row padding aside).
#pragma once

#include <cstring>

#include "headless/world.h"

inline bool SameBytes(const headless::World& a, const headless::World& b)
{
    if (a.def.width != b.def.width || a.def.height != b.def.height) return false;
    const int bytes = headless::BytesPerPixel(headless::WorldDepth(a.def)) * a.def.width;
    for (A_long y = 0; y < a.def.height; ++y)
        if (std::memcmp(static_cast<const char*>(a.def.data) + y * a.def.rowbytes,
                        static_cast<const char*>(b.def.data) + y * b.def.rowbytes, size_t(bytes)) != 0)
            return false;
    return true;
}
