// Expected stored forms written field by field at their offsets, so that tests
// check the byte layout independently of the record structs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void PutU32(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(v >> (8 * i));
}

inline void PutF32(Bytes& b, size_t offset, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, offset, u);
}

template <class Record>
Bytes BytesOf(const Record& r)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    return Bytes(p, p + sizeof r);
}

template <class Record>
Record RecordOf(const Bytes& b)
{
    Record r;
    std::memcpy(&r, b.data(), sizeof r);
    return r;
}
